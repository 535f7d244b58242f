// Opening a project: the one process that may work on it takes its lock,
// its staging database is opened on the data module (created and upgraded
// as needed), the tables it may import are chosen by its options, and its
// project file and the end of its log are read. Headless: the wizard and
// the command line show the result.
#pragma once

#include "common/message.h"
#include "db/providers.h"
#include "project/file_lock.h"
#include "project/project_file.h"
#include "project/registry.h"

#include <QString>
#include <QStringList>

namespace zira {

class Dataset;
class TDados;

// The wizard state of the open project.
struct ProjectSession {
    QString ProjectSection; // the project id
    QString ProjectName;
    QString ProjectFolder;  // Project.Folder
    QString StagingDatabaseFile, ProjectFile, ProjectLogFile;
    ProjectSettings Settings;
    Destination destination = Destination::None; // the panel left open
    EngineChoice engine = EngineChoice::None; // Settings.SZIR.Engine when it is offered here
    QStringList TableNames;  // tables the project may import, sorted
    QStringList LogLines;    // the end of the run log
    bool NewerDatabase = false; // the staging schema is newer than the program
    FileLock lock;           // held for as long as the project is open here

    bool isOpen() const { return lock.isHeld(); }
};

// The options of the staging Opcoes row that decide which tables a project
// may import.
struct TableOptions {
    bool Condicao = false;          // opc_Condicao
    bool DescontoComercial = false; // opc_DescontoComercial
    bool EstoqueDif = false;        // opc_EstoqueDif
    bool Transportadora = false;    // opc_Transportadora
    bool UnidadeNegocio = false;    // opc_UnidadeNegocio
    int TabPreco = 0;               // opc_TabPreco: 0 price tables, 1 one price, 2 two prices
    bool SenhaPadrao = false;       // opc_SenhaPadrao
};

// The options of the current row of an open Opcoes dataset; NULL and
// missing fields read as false and 0.
TableOptions ReadTableOptions(const Dataset &opcoes);

// The importable tables among a staging database's user tables: the
// order-side and internal tables never; Condicoes, Descontos, Estoques,
// Transportadoras and UnidadesNegocio only when their option is set;
// Precos only with price tables (TabPreco 0); Senhas only without the
// default password. Names compared without letter case; the result sorted
// without letter case.
QStringList FilterTableNames(const QStringList &userTables, const TableOptions &options);

// Engines the destination page offers, in its order: "ACCESS", "SQLSERVER",
// "MYSQL", each only when its provider or driver was found.
QStringList OfferedEngines(const Providers &providers);
// `stored` when it is among the offered engines; None otherwise.
EngineChoice ChooseEngine(EngineChoice stored, const QStringList &offered);

// Opens `entry` on `dados`, closing what `session` had open first (the
// staging database and the lock). An entry without id only closes. The
// project's identity and file paths are set at once; a project another
// process holds open is refused with ProjectBusyMessage; then the staging
// database <id>.mdb is opened (OpenAllDatabase without tables: failures
// are reported by it) and its Opcoes dataset opened or re-read. Only when
// all that worked are TableNames, the settings, the destination, the
// engine and the log's last kLogTailLines lines replaced; otherwise they
// keep what they held, the lock is let go and the result is false.
bool OpenProject(TDados &dados, ProjectSession &session, const ProjectEntry &entry, const QString &programFolder,
                 MessageSink &sink);

// Closes the staging database, then lets the project's lock go.
void CloseProject(TDados &dados, ProjectSession &session);

// Closes an opened project when it goes out of scope, on every way out.
struct ProjectCloser {
    TDados &dados;
    ProjectSession &session;
    ~ProjectCloser() { CloseProject(dados, session); }
};

} // namespace zira
