// The project file (<id>.ini): the destination, its connection and login,
// the project's folder, and per import target table the source file and
// the rules of the Mode page. Read with the defaults of a missing key;
// written key by key through the INI engine, so the keys other parts keep
// there (the field relations, Type, TimeStamp) and unknown sections stay as
// they are. The file holds passwords: created with mode 0600.
#pragma once

#include "db/connection.h"

#include <QMap>
#include <QString>
#include <QStringList>

namespace zira {

class IniFile;

// Section of an import target table ("Clientes").
struct TableSettings {
    QString Database;          // source file last used for the table
    QString Table;             // table inside the source (a workbook's sheet)
    bool IgnoreEmpty = true;   // ignore empty fields except primary keys
    bool UpdateOnly = true;    // update only; otherwise existing data is overwritten
    bool CodbarAuto = false;   // sequential bar codes for products without one
    QString CodbarStart;       // first (or next) automatic bar code
    bool operator==(const TableSettings &) const = default;
};

struct ProjectSettings {
    struct ProjectKeys {
        QString Folder; // where runs write backups and archives; ProgramFolder by default
        bool operator==(const ProjectKeys &) const = default;
    } Project;
    struct KpxKeys {
        bool Make = false; // archive destination
        bool Send = false; // e-mail the archive
        bool Load = false; // direct load into the customer's database
        bool operator==(const KpxKeys &) const = default;
    } KPX;
    struct WebKeys {
        bool Load = false; // online destination
        QString Id, Pwd;
        bool operator==(const WebKeys &) const = default;
    } Web;
    // The customer's database of the direct load.
    struct SzirKeys {
        EngineChoice Engine = EngineChoice::None;
        QString Server;
        bool WinSecurity = false;
        QString Username, Password, Database;
        ConnectionFields connection() const;
        bool operator==(const SzirKeys &) const = default;
    } SZIR;
    // Sections of import target tables, by the catalogue's spelling of the
    // table. Reading fills the tables whose section exists; writing writes
    // the tables listed here.
    QMap<QString, TableSettings> Tables;

    // The table's settings, the defaults when it has no section.
    TableSettings table(const QString &tableName) const;
    bool operator==(const ProjectSettings &) const = default;
};

// Reads the project file; a missing file or key gives the defaults, with
// Folder = `programFolder`.
ProjectSettings ReadProjectSettings(const QString &projectFile, const QString &programFolder);
ProjectSettings ReadProjectSettings(const IniFile &ini, const QString &programFolder);

// Writes into `ini` each key whose value would read back differently from
// the file as it stands (the defaults included): a key left at its default
// and not in the file stays out of it. Other keys and sections are kept.
// False, with `error` set, for a value the file cannot hold (a line break).
bool StoreProjectSettings(IniFile &ini, const ProjectSettings &settings, const QString &programFolder,
                          QString *error = nullptr);

// StoreProjectSettings on the file, then flush. False, with `error` set,
// when the file could not be written.
bool WriteProjectSettings(const QString &projectFile, const ProjectSettings &settings, const QString &programFolder,
                          QString *error = nullptr);

// Writes Project.Folder as it stands, whatever the default: what the
// options dialog's change and a new project record.
bool WriteProjectFolder(const QString &projectFile, const QString &folder, QString *error = nullptr);

// One key given as text, "KPX.Make" = "1": the catalogue's spelling of a
// table section and key, booleans read as "1"/"0", "sim"/"não",
// "true"/"false", Engine as ACCESS, SQLSERVER, MYSQL or empty. False, with
// a Portuguese `error` and `settings` untouched, for an unknown section or
// key or a value the key cannot take.
bool AssignProjectKey(ProjectSettings &settings, const QString &section, const QString &key, const QString &value,
                      QString *error);

// The destination the project file chooses: the last of archive (KPX.Make),
// database (KPX.Load) and online (Web.Load) that is set.
// The keys AssignProjectKey takes: outside the table sections written
// "Section.Key" ("KPX.Make"; SZIR.Engine among them), and in a table's
// section the bare key ("UpdateOnly"); each with whether it is a boolean.
struct ProjectKeyName {
    QString name;
    bool boolean = false;
};
QList<ProjectKeyName> ProjectFileKeys();
QList<ProjectKeyName> TableSectionKeys();

enum class Destination { None, Archive, Database, Online };
Destination ChooseDestination(const ProjectSettings &settings);

// Where a run delivers, with what that delivery needs: the one form of the
// destination that the wizard, the command line, the relation title and the
// deliveries share.
struct DeliveryDestination {
    Destination kind = Destination::None;
    ConnectionFields database;    // the customer's database (Database)
    QString syncId, syncPassword; // the online user (Online)
    bool sendEmail = false;       // e-mail the archive (Archive)
};
DeliveryDestination DestinationOf(const ProjectSettings &settings);

} // namespace zira
