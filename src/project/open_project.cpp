/*
 * Opens and closes a project session: the per-project lock, the staging database and the list of
 * tables offered to the user. OpenProject first closes any open session, then takes the lock
 * without waiting, opens the database, reads the options table and filters the table names. Only
 * once all of that succeeds does it move the lock and the project settings into the session. A
 * failure after the database opened closes it again, and the still-local lock is let go when it
 * leaves scope. CloseProject closes the database before it releases the lock.
 */
#include "project/open_project.h"

#include "dataset/dataset.h"
#include "project/project_log.h"
#include "zir/tdados.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace zira {

namespace {

// Case-insensitive, so "precos" matches "Precos".
bool Contains(const QStringList &list, const QString &name)
{
    return list.contains(name, Qt::CaseInsensitive);
}

// A missing field or a NULL value reads as false instead of failing.
bool Flag(const Dataset &ds, const char *field)
{
    const int i = ds.fieldIndex(QString::fromLatin1(field));
    return i >= 0 && !ds.isNull(i) && ds.value(i).toBool();
}

} // namespace

TableOptions ReadTableOptions(const Dataset &opcoes)
{
    TableOptions o;
    o.Condicao = Flag(opcoes, "opc_Condicao");
    o.DescontoComercial = Flag(opcoes, "opc_DescontoComercial");
    o.EstoqueDif = Flag(opcoes, "opc_EstoqueDif");
    o.Transportadora = Flag(opcoes, "opc_Transportadora");
    o.UnidadeNegocio = Flag(opcoes, "opc_UnidadeNegocio");
    o.SenhaPadrao = Flag(opcoes, "opc_SenhaPadrao");
    const int i = opcoes.fieldIndex(QStringLiteral("opc_TabPreco"));
    // A missing or NULL opc_TabPreco reads as 0.
    o.TabPreco = i >= 0 && !opcoes.isNull(i) ? opcoes.value(i).toInt() : 0;
    return o;
}

QStringList FilterTableNames(const QStringList &userTables, const TableOptions &options)
{
    // Tables removed whatever the options say.
    static const QStringList never = {
        QStringLiteral("Estacoes"), QStringLiteral("LogDados"),       QStringLiteral("Opcoes"),
        QStringLiteral("OpcoesExtras"), QStringLiteral("Parametros"), QStringLiteral("Pedidos"),
        QStringLiteral("PedidosItens"), QStringLiteral("PedidosNegados"), QStringLiteral("Posicoes"),
        QStringLiteral("Terminais"),
    };
    QStringList removed = never;
    // Each pair is a table and whether the options offer it. Example: TabPreco 0 keeps Precos
    // while TabPreco 3 removes it; SenhaPadrao true removes Senhas.
    const std::pair<const char *, bool> optional[] = {
        {"Condicoes", options.Condicao},
        {"Descontos", options.DescontoComercial},
        {"Estoques", options.EstoqueDif},
        {"Transportadoras", options.Transportadora},
        {"UnidadesNegocio", options.UnidadeNegocio},
        {"Precos", options.TabPreco <= 0},
        {"Senhas", !options.SenhaPadrao},
    };
    for (const auto &[table, offered] : optional)
        if (!offered)
            removed << QString::fromLatin1(table);

    QStringList names;
    // Removal matches case-insensitively; the kept names keep their own spelling.
    for (const QString &table : userTables)
        if (!Contains(removed, table))
            names << table;
    // A stable sort keeps the input order of names that differ only in case.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

// The order is Access, SQL Server, MySQL; a provider or driver given as an empty string is not
// offered.
QStringList OfferedEngines(const Providers &providers)
{
    QStringList engines;
    if (!providers.AccessProvider.isEmpty())
        engines << EngineAccess;
    if (!providers.SQLServerProvider.isEmpty())
        engines << EngineSQLServer;
    if (!providers.MySQLDriver.isEmpty())
        engines << EngineMySQL;
    return engines;
}

EngineChoice ChooseEngine(EngineChoice stored, const QStringList &offered)
{
    // Example: a stored MySQL choice with no MySQL driver configured becomes None.
    return offered.contains(EngineChoiceName(stored)) ? stored : EngineChoice::None;
}

void CloseProject(TDados &dados, ProjectSession &session)
{
    // The database first: the next holder of the lock must find it closed.
    dados.CloseAllDatabase();
    session.lock.release();
}

bool OpenProject(TDados &dados, ProjectSession &session, const ProjectEntry &entry, const QString &programFolder,
                 MessageSink &sink)
{
    // The previous session is closed even when the new entry then turns out invalid.
    CloseProject(dados, session);
    // An empty id opens nothing and shows no message.
    if (entry.id.isEmpty())
        return false;

    const ProjectPaths paths = PathsOf(programFolder, entry.id);
    // These fields are set before the lock is tried, so they stay filled after a failed open.
    session.ProjectSection = entry.id;
    session.ProjectName = entry.name;
    session.StagingDatabaseFile = paths.StagingDatabaseFile;
    session.ProjectFile = paths.ProjectFile;
    session.ProjectLogFile = paths.ProjectLogFile;

    bool busy = false;
    QString error;
    // Wait::No: when another process holds the project, this fails at once instead of blocking.
    FileLock lock = FileLock::acquire(paths.LockFile, FileLock::Wait::No, &busy, &error);
    if (!lock.isHeld()) {
        // A held lock is a warning; any other failure is an error that names the lock file and the
        // system's reason.
        sink.ExibeMensagem(busy ? ProjectBusyMessage(entry.name)
                                : QStringLiteral("Não foi possível bloquear o projeto \"%1\" (%2): %3")
                                      .arg(entry.name, QDir::toNativeSeparators(paths.LockFile), error),
                           busy ? MessageKind::Warning : MessageKind::Error, Btn::OK);
        return false;
    }

    dados.StagingParameters = EmbeddedConnection(paths.StagingDatabaseFile);
    // On failure the local lock is let go when it leaves scope.
    if (!dados.OpenAllDatabase(false))
        return false;

    QStringList tableNames;
    try {
        tableNames = dados.ConexaoBD().userTables();
        StagingTable *opcoes = dados.GetTTable(QStringLiteral("TabOpcoes"));
        if (!opcoes)
            throw DataError(QStringLiteral("A tabela de opções não está disponível."));
        // A table already open is refreshed rather than opened again.
        if (opcoes->isOpen())
            opcoes->refresh();
        else
            opcoes->open();
        tableNames = FilterTableNames(tableNames, ReadTableOptions(*opcoes));
    } catch (const std::exception &e) {
        sink.ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
        dados.CloseAllDatabase();
        return false;
    }

    // The lock moves into the session only after everything above succeeded, and it stays held
    // until CloseProject.
    session.lock = std::move(lock);
    session.NewerDatabase = dados.NewerDatabase();
    session.TableNames = tableNames;
    session.Settings = ReadProjectSettings(paths.ProjectFile, programFolder);
    session.ProjectFolder = session.Settings.Project.Folder;
    session.destination = ChooseDestination(session.Settings);
    // The stored engine is kept only when a provider for it is configured.
    session.engine = ChooseEngine(session.Settings.SZIR.Engine, OfferedEngines(dados.ProviderState));
    session.LogLines.clear();
    if (QFileInfo::exists(paths.ProjectLogFile)) {
        error.clear();
        session.LogLines = LoadLogTail(paths.ProjectLogFile, kLogTailLines, 64 << 20, &error);
        // An unreadable log only warns, and the project still opens; an empty result with no error
        // shows nothing.
        if (session.LogLines.isEmpty() && !error.isEmpty())
            sink.ExibeMensagem(QStringLiteral("O log do projeto não pôde ser lido: %1").arg(error),
                               MessageKind::Warning, Btn::OK);
    }
    return true;
}

} // namespace zira
