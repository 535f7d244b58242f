/*
 * Maps the project file's INI keys onto ProjectSettings through two key tables: one for the fixed
 * sections and one for the keys of each import target table's section. Reading, storing, listing
 * and assigning keys all walk these tables, so each key is described once. ReadProjectSettings
 * starts from the defaults, reads each listed key, then the engine by name, then the sections of
 * catalogue tables that exist. StoreProjectSettings writes only values that would read back
 * differently, and WriteProjectSettings adds the flush. AssignProjectKey sets one key from text,
 * and ChooseDestination and DestinationOf derive the delivery from the destination flags.
 */
#include "project/project_file.h"

#include "dataset/value_convert.h"
#include "settings/ini_file.h"
#include "zir/catalogue.h"

namespace zira {

namespace {

// Each key of the file once, with where its value lives in the struct;
// a key is either a flag or a text.
template <typename S>
struct KeyDef {
    // When empty, ReadKeys and StoreKeys use the section passed to them, the table's name,
    // instead.
    const char *section; // empty for the keys of a table section
    const char *key;
    // Every entry shown sets exactly one of flag and text; each returns a pointer into the struct
    // it is given, so one entry can reach both the target and the defaults.
    bool *(*flag)(S &);
    QString *(*text)(S &);
};

using TopKey = KeyDef<ProjectSettings>;
using TableKey = KeyDef<TableSettings>;

// SZIR.Engine is absent because it is an enum, not a flag or text; it is read, stored and assigned
// separately. The order here is the order ProjectFileKeys lists.
const TopKey kTopKeys[] = {
    {"Project", "Folder", nullptr, [](ProjectSettings &s) { return &s.Project.Folder; }},
    {"KPX", "Make", [](ProjectSettings &s) { return &s.KPX.Make; }, nullptr},
    {"KPX", "Send", [](ProjectSettings &s) { return &s.KPX.Send; }, nullptr},
    {"KPX", "Load", [](ProjectSettings &s) { return &s.KPX.Load; }, nullptr},
    {"Web", "Load", [](ProjectSettings &s) { return &s.Web.Load; }, nullptr},
    {"Web", "Id", nullptr, [](ProjectSettings &s) { return &s.Web.Id; }},
    {"Web", "Pwd", nullptr, [](ProjectSettings &s) { return &s.Web.Pwd; }},
    {"SZIR", "Server", nullptr, [](ProjectSettings &s) { return &s.SZIR.Server; }},
    {"SZIR", "WinSecurity", [](ProjectSettings &s) { return &s.SZIR.WinSecurity; }, nullptr},
    {"SZIR", "Username", nullptr, [](ProjectSettings &s) { return &s.SZIR.Username; }},
    {"SZIR", "Password", nullptr, [](ProjectSettings &s) { return &s.SZIR.Password; }},
    {"SZIR", "Database", nullptr, [](ProjectSettings &s) { return &s.SZIR.Database; }},
};

// All sections are empty, so one table serves every import target table's section.
const TableKey kTableKeys[] = {
    {"", "Database", nullptr, [](TableSettings &t) { return &t.Database; }},
    {"", "Table", nullptr, [](TableSettings &t) { return &t.Table; }},
    {"", "IgnoreEmpty", [](TableSettings &t) { return &t.IgnoreEmpty; }, nullptr},
    {"", "UpdateOnly", [](TableSettings &t) { return &t.UpdateOnly; }, nullptr},
    {"", "CodbarAuto", [](TableSettings &t) { return &t.CodbarAuto; }, nullptr},
    {"", "CodbarStart", nullptr, [](TableSettings &t) { return &t.CodbarStart; }},
};

// The defaults are what a default-constructed struct holds, but for Folder.
ProjectSettings Defaults(const QString &programFolder)
{
    // Everything but Folder keeps its default-constructed value.
    ProjectSettings s;
    s.Project.Folder = programFolder;
    return s;
}

// The accessors take a non-const S&, hence the mutable copy `def` to point into for each key's
// default.
template <typename S>
void ReadKeys(const IniFile &ini, const QString &section, S &target, const S &defaults,
              const KeyDef<S> *begin, const KeyDef<S> *end)
{
    S def = defaults;
    for (const KeyDef<S> *k = begin; k != end; ++k) {
        // A key of kTopKeys such as Folder uses "Project"; a table key uses `section`, e.g.
        // "Clientes".
        const QString sec = *k->section ? QString::fromLatin1(k->section) : section;
        const QString key = QString::fromLatin1(k->key);
        if (k->flag)
            *k->flag(target) = ini.readBool(sec, key, *k->flag(def));
        else
            *k->text(target) = ini.readString(sec, key, *k->text(def));
    }
}

template <typename S>
bool StoreKeys(IniFile &ini, const QString &section, const S &source, const S &defaults,
               const KeyDef<S> *begin, const KeyDef<S> *end, QString *error)
{
    S value = source;
    S def = defaults;
    for (const KeyDef<S> *k = begin; k != end; ++k) {
        const QString sec = *k->section ? QString::fromLatin1(k->section) : section;
        const QString key = QString::fromLatin1(k->key);
        bool ok = true;
        if (k->flag) {
            const bool v = *k->flag(value);
            // A missing key reads as its default, so a value equal to the default and absent from
            // the file is not written.
            if (ini.readBool(sec, key, *k->flag(def)) != v)
                ok = ini.writeBool(sec, key, v);
        } else {
            const QString &v = *k->text(value);
            // A value that reads back as it stands needs no write: QString's
            // trimmed() drops more than the file's reader does (a no-break
            // space), and the value may hold what a new line cannot (a CR).
            const QString stored = ini.readString(sec, key, *k->text(def));
            // Example: `v` is "abc " and the file holds "abc"; stored equals v.trimmed(), so
            // nothing is written.
            if (stored != v && stored != v.trimmed())
                ok = ini.writeString(sec, key, v);
        }
        // Stops at the first failed key; keys already written before it stay in `ini`.
        if (!ok) {
            if (error)
                *error = QStringLiteral("O valor de %1.%2 não pode ser gravado no arquivo do projeto.").arg(sec, key);
            return false;
        }
    }
    return true;
}

QString CanonicalTable(const QString &section)
{
    // Empty when the name is unknown or not an import target; otherwise the catalogue's spelling,
    // whatever case or spaces `section` had.
    const TableDef *def = FindTable(section.trimmed());
    return def && def->importTarget ? def->name : QString();
}

bool Fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// The engine is read into its value here, once; a name the program does not
// know reads as none.
const QString kSzir = QStringLiteral("SZIR");
const QString kEngine = QStringLiteral("Engine");

} // namespace

// Linear, case-insensitive scan, because the map's own lookup compares case; no match gives the
// defaults (IgnoreEmpty and UpdateOnly true).
TableSettings ProjectSettings::table(const QString &tableName) const
{
    for (auto it = Tables.cbegin(); it != Tables.cend(); ++it)
        if (it.key().compare(tableName, Qt::CaseInsensitive) == 0)
            return it.value();
    return TableSettings();
}

ProjectSettings ReadProjectSettings(const QString &projectFile, const QString &programFolder)
{
    return ReadProjectSettings(IniFile(projectFile, IniFile::Access::Private), programFolder);
}

ProjectSettings ReadProjectSettings(const IniFile &ini, const QString &programFolder)
{
    const ProjectSettings defaults = Defaults(programFolder);
    ProjectSettings s = defaults;
    ReadKeys(ini, QString(), s, defaults, std::begin(kTopKeys), std::end(kTopKeys));
    // Parsed from text rather than through kTopKeys.
    s.SZIR.Engine = ParseEngineChoice(ini.readString(kSzir, kEngine, QString()));
    // Only catalogue import target tables whose section exists get an entry, each read against
    // TableSettings defaults.
    for (const QString &table : ImportTargetTables()) {
        if (!ini.sectionExists(table))
            continue;
        TableSettings t;
        ReadKeys(ini, table, t, TableSettings(), std::begin(kTableKeys), std::end(kTableKeys));
        s.Tables.insert(table, t);
    }
    return s;
}

bool StoreProjectSettings(IniFile &ini, const ProjectSettings &settings, const QString &programFolder,
                          QString *error)
{
    if (!StoreKeys(ini, QString(), settings, Defaults(programFolder), std::begin(kTopKeys), std::end(kTopKeys),
                   error))
        return false;
    // Compares parsed engines, so a stored spelling that parses to the same engine is left as it
    // is.
    if (ParseEngineChoice(ini.readString(kSzir, kEngine, QString())) != settings.SZIR.Engine
        && !ini.writeString(kSzir, kEngine, EngineChoiceName(settings.SZIR.Engine)))
        return Fail(error, QStringLiteral("O valor de SZIR.Engine não pode ser gravado no arquivo do projeto."));
    // Only tables in the map are written; other table sections in the file are not touched.
    for (auto it = settings.Tables.cbegin(); it != settings.Tables.cend(); ++it)
        if (!StoreKeys(ini, it.key(), it.value(), TableSettings(), std::begin(kTableKeys), std::end(kTableKeys),
                       error))
            return false;
    return true;
}

bool WriteProjectSettings(const QString &projectFile, const ProjectSettings &settings, const QString &programFolder,
                          QString *error)
{
    IniFile ini(projectFile, IniFile::Access::Private);
    if (!StoreProjectSettings(ini, settings, programFolder, error))
        return false;
    // Nothing reaches the disk until the flush; its failure text becomes `error`.
    if (ini.flush())
        return true;
    return Fail(error, ini.errorString());
}

bool WriteProjectFolder(const QString &projectFile, const QString &folder, QString *error)
{
    IniFile ini(projectFile, IniFile::Access::Private);
    // Written unconditionally, unlike StoreProjectSettings, which would skip a folder equal to the
    // program folder.
    if (!ini.writeString(QStringLiteral("Project"), QStringLiteral("Folder"), folder))
        return Fail(error, QStringLiteral("A pasta \"%1\" não pode ser gravada no arquivo do projeto.").arg(folder));
    if (ini.flush())
        return true;
    return Fail(error, ini.errorString());
}

QList<ProjectKeyName> ProjectFileKeys()
{
    QList<ProjectKeyName> keys;
    for (const TopKey &k : kTopKeys)
        keys.append({QString::fromLatin1(k.section) + QLatin1Char('.') + QString::fromLatin1(k.key), k.flag != nullptr});
    keys.append({kSzir + QLatin1Char('.') + kEngine, false});
    return keys;
}

QList<ProjectKeyName> TableSectionKeys()
{
    QList<ProjectKeyName> keys;
    for (const TableKey &k : kTableKeys)
        keys.append({QString::fromLatin1(k.key), k.flag != nullptr});
    return keys;
}

bool AssignProjectKey(ProjectSettings &settings, const QString &section, const QString &key, const QString &value,
                      QString *error)
{
    const QString sec = section.trimmed();
    const QString name = key.trimmed();
    // Checked on the raw value, so a break is refused even at either end, where trimming would
    // otherwise drop it.
    if (value.contains(QLatin1Char('\n')) || value.contains(QLatin1Char('\r')))
        return Fail(error, QStringLiteral("O valor de %1.%2 não pode conter quebra de linha.").arg(sec, name));
    // Writes through `flag` or `text` only after the value parsed, so a failure leaves `settings`
    // as it was.
    auto assign = [&](const char *keyName, bool *flag, QString *text) {
        const QString label = sec + QLatin1Char('.') + QString::fromLatin1(keyName);
        if (flag) {
            bool ok = false;
            const bool b = ParseBoolean(value, &ok);
            if (!ok)
                return Fail(error, QStringLiteral("'%1' não é um valor lógico válido para %2 (use 1 ou 0).")
                                       .arg(value, label));
            *flag = b;
            return true;
        }
        QString v = value.trimmed();
        *text = v;
        return true;
    };

    // Handled first because SZIR.Engine is not in kTopKeys.
    if (sec.compare(kSzir, Qt::CaseInsensitive) == 0 && name.compare(kEngine, Qt::CaseInsensitive) == 0) {
        bool known = false;
        const EngineChoice engine = ParseEngineChoice(value, &known);
        if (!known)
            return Fail(error, QStringLiteral("'%1' não é um mecanismo válido para %2 (use ACCESS, SQLSERVER ou MYSQL).")
                                   .arg(value, QStringLiteral("SZIR.Engine")));
        settings.SZIR.Engine = engine;
        return true;
    }
    for (const TopKey &k : kTopKeys) {
        if (sec.compare(QLatin1String(k.section), Qt::CaseInsensitive) != 0
            || name.compare(QLatin1String(k.key), Qt::CaseInsensitive) != 0)
            continue;
        return assign(k.key, k.flag ? k.flag(settings) : nullptr, k.text ? k.text(settings) : nullptr);
    }
    // A fixed section with an unknown key is reported as such here; otherwise it would fall
    // through to the table lookup and read as an unknown section.
    for (const char *known : {"Project", "KPX", "Web", "SZIR"})
        if (sec.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return Fail(error, QStringLiteral("A seção %1 do arquivo do projeto não tem a chave %2.")
                                   .arg(QLatin1String(known), name));

    // Stored under the catalogue's spelling, so " clientes" and "Clientes" reach one entry.
    const QString table = CanonicalTable(sec);
    if (table.isEmpty())
        return Fail(error, QStringLiteral("Seção desconhecida do arquivo do projeto: %1.").arg(sec));
    for (const TableKey &k : kTableKeys) {
        if (name.compare(QLatin1String(k.key), Qt::CaseInsensitive) != 0)
            continue;
        // Starts from the table's current settings, or its defaults, so its other keys keep their
        // values; the copy is inserted back only on success.
        TableSettings t = settings.table(table);
        if (!assign(k.key, k.flag ? k.flag(t) : nullptr, k.text ? k.text(t) : nullptr))
            return false;
        settings.Tables.insert(table, t);
        return true;
    }
    return Fail(error, QStringLiteral("A seção %1 do arquivo do projeto não tem a chave %2.").arg(table, name));
}

ConnectionFields ProjectSettings::SzirKeys::connection() const
{
    // Field order follows ConnectionFields' aggregate initialisation.
    return ConnectionFields{Engine, Server, WinSecurity, Username, Password, Database};
}

DeliveryDestination DestinationOf(const ProjectSettings &settings)
{
    DeliveryDestination d;
    d.kind = ChooseDestination(settings);
    d.database = settings.SZIR.connection();
    d.syncId = settings.Web.Id;
    d.syncPassword = settings.Web.Pwd;
    d.sendEmail = settings.KPX.Send;
    return d;
}

Destination ChooseDestination(const ProjectSettings &settings)
{
    // The panels open in this order and each collapses the others, so the
    // last one set is the one left open.
    Destination d = Destination::None;
    // Example: KPX.Make and Web.Load both set gives Online, the last one checked.
    if (settings.KPX.Make)
        d = Destination::Archive;
    if (settings.KPX.Load)
        d = Destination::Database;
    if (settings.Web.Load)
        d = Destination::Online;
    return d;
}

} // namespace zira
