// Opening a project on the data module: the staging database created, the
// importable tables chosen by the options, the project file and the log's
// end read, and one process at a time.
#include "project/open_project.h"
#include "project/project_log.h"
#include "project/project_options.h"
#include "project/registry.h"
#include "zir/tdados.h"
#include "zira_version.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "../common_test/file_bytes.h"
#include "../common_test/recording_sink.h"

using namespace zira;
using test::RecordingSink;
using test::writeAll;

namespace {

// These are the tables a freshly created project offers, in sorted order. filterTableNames yields
// the same list for two prices per product with the default password.
const QStringList kDefaultTables = {"Clientes", "Estados", "Produtos", "Representantes"};

} // namespace

// Every test creates its own project in a registry inside a temporary folder, so no test sees
// another's staging database, log or lock.
class TestOpenProject : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_registry;
    // The providers are detected once in initTestCase, and every TDados the tests build receives
    // them.
    Providers m_providers;
    // Each project gets a distinct name from this count: Projeto 1, Projeto 2, and so on.
    int m_count = 0;

    ProjectEntry newProject()
    {
        RecordingSink sink;
        const QString name = QStringLiteral("Projeto %1").arg(++m_count);
        // The entry pairs the id CreateProject returns with the name it was given. The messages of
        // the creation are dropped with the local sink.
        return {CreateProject(m_registry, name, sink), name};
    }

    // Runs sql on the connection of dados and gives the first column of the first row, or a null
    // QVariant when there is no row.
    QVariant scalar(TDados &dados, const QString &sql)
    {
        // The query object belongs to dados, so the value is read here before another call can run
        // something else on it.
        QSqlQuery &q = dados.SQLTmp(sql);
        return q.next() ? q.value(0) : QVariant();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // ZIRA_HOME is set before anything reads it, so the files the code under test places by it
        // land in the temporary folder.
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        m_registry = m_dir.filePath("SZIRV.ini");
        m_providers = DetectInstalledProviders();
    }

    void opensANewProject()
    {
        const ProjectEntry entry = newProject();
        RecordingSink sink;
        TDados dados(m_providers, &sink);
        ProjectSession session;
        // A clean first opening must produce no message at all.
        QVERIFY(OpenProject(dados, session, entry, m_dir.path(), sink));
        QVERIFY(sink.messages.isEmpty());
        QVERIFY(session.isOpen());
        QCOMPARE(session.ProjectSection, entry.id);
        QCOMPARE(session.ProjectName, entry.name);
        QCOMPARE(QFileInfo(session.StagingDatabaseFile).fileName(), entry.id + ".mdb");
        QVERIFY(QFile::exists(session.StagingDatabaseFile));
        QVERIFY(!QFile::exists(session.ProjectFile)); // made by the first write
        QCOMPARE(session.ProjectFolder, m_dir.path());
        QCOMPARE(session.destination, Destination::None);
        QCOMPARE(session.TableNames, kDefaultTables);
        QVERIFY(session.LogLines.isEmpty());
        QVERIFY(!session.NewerDatabase);
        // The staging database is stamped with the running program's version; trim strips any
        // padding the column keeps.
        QCOMPARE(scalar(dados, "SELECT trim(Versao_Corrente) FROM Parametros").toString(),
                 QString::fromLatin1(version::ProgramVersion));

        // Opening with an empty entry fails and also closes what was open: the session and the
        // connection both end up closed.
        QVERIFY(!OpenProject(dados, session, {}, m_dir.path(), sink));
        QVERIFY(!session.isOpen());
        QVERIFY(!dados.ConexaoBD().isOpen());
    }

    void filterTableNames_data()
    {
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<TableOptions>("options");
        QTest::addColumn<QStringList>("expected");
        // Every table of a staging database, in no particular order, so the filter's sorting is
        // tested too.
        const QStringList all = {"Posicoes", "Opcoes", "Terminais", "Clientes", "Condicoes", "Descontos", "Produtos",
                                 "Representantes", "Pedidos", "PedidosItens", "Transportadoras", "Parametros",
                                 "Estacoes", "Precos", "Senhas", "UnidadesNegocio", "Estoques", "LogDados",
                                 "PedidosNegados", "Estados", "OpcoesExtras"};
        TableOptions none;
        // The fields run in this order: five booleans, then a price choice, then a
        // default-password flag. A price choice of 0 keeps Precos and 1 or 2 drop it; a false flag
        // keeps Senhas and true drops it.
        TableOptions every{true, true, true, true, true, 0, false};
        QTest::newRow("no option") << all << none
                                   << QStringList{"Clientes", "Estados", "Precos", "Produtos", "Representantes",
                                                  "Senhas"};
        QTest::newRow("every option")
            << all << every
            << QStringList{"Clientes", "Condicoes", "Descontos", "Estados", "Estoques", "Precos", "Produtos",
                           "Representantes", "Senhas", "Transportadoras", "UnidadesNegocio"};
        QTest::newRow("one price per product") << all << TableOptions{false, false, false, false, false, 1, false}
                                               << QStringList{"Clientes", "Estados", "Produtos", "Representantes",
                                                              "Senhas"};
        QTest::newRow("two prices, default password")
            << all << TableOptions{false, false, false, false, false, 2, true} << kDefaultTables;
        // Names match whatever their letter case and keep their input spelling. Zeta and alfa are
        // unknown to the filter and are kept, while opcoes is dropped just as Opcoes is in every
        // other row.
        QTest::newRow("names without letter case, sorted without it")
            << QStringList{"representantes", "ESTADOS", "opcoes", "Zeta", "alfa", "PRECOS", "condicoes"}
            << TableOptions{true, false, false, false, false, 0, true}
            << QStringList{"alfa", "condicoes", "ESTADOS", "PRECOS", "representantes", "Zeta"};
    }
    void filterTableNames()
    {
        QFETCH(QStringList, tables);
        QFETCH(TableOptions, options);
        QFETCH(QStringList, expected);
        QCOMPARE(FilterTableNames(tables, options), expected);
    }

    // The options as the staging database holds them decide the tables at
    // the next opening.
    void tableNamesFollowOptions_data()
    {
        QTest::addColumn<QString>("assignments");
        QTest::addColumn<QStringList>("expected");
        // An empty assignment list skips the UPDATE, so this row shows what a new project's own
        // options give.
        QTest::newRow("new project") << QString() << kDefaultTables;
        // Setting opc_TabPreco to 0 adds Precos to the default list, and setting opc_SenhaPadrao
        // to 0 adds Senhas, in the row after it.
        QTest::newRow("price tables") << "opc_TabPreco = 0"
                                      << QStringList{"Clientes", "Estados", "Precos", "Produtos", "Representantes"};
        QTest::newRow("passwords registered") << "opc_SenhaPadrao = 0"
                                              << QStringList{"Clientes", "Estados", "Produtos", "Representantes",
                                                             "Senhas"};
        QTest::newRow("payment terms and carriers")
            << "opc_Condicao = 1, opc_Transportadora = 1"
            << QStringList{"Clientes", "Condicoes", "Estados", "Produtos", "Representantes", "Transportadoras"};
        QTest::newRow("discounts, stock, business units")
            << "opc_DescontoComercial = 1, opc_EstoqueDif = 1, opc_UnidadeNegocio = 1"
            << QStringList{"Clientes", "Descontos", "Estados", "Estoques", "Produtos", "Representantes",
                           "UnidadesNegocio"};
        // NULL counts as off: here NULL gives the same tables that 0 gives for each of the three
        // options.
        QTest::newRow("NULL options are off")
            << "opc_Condicao = NULL, opc_TabPreco = NULL, opc_SenhaPadrao = NULL"
            << QStringList{"Clientes", "Estados", "Precos", "Produtos", "Representantes", "Senhas"};
    }
    void tableNamesFollowOptions()
    {
        QFETCH(QString, assignments);
        QFETCH(QStringList, expected);
        const ProjectEntry entry = newProject();
        RecordingSink sink;
        TDados dados(m_providers, &sink);
        ProjectSession session;
        QVERIFY(OpenProject(dados, session, entry, m_dir.path(), sink));
        if (!assignments.isEmpty())
            dados.SQLCmd("UPDATE Opcoes SET " + assignments);
        // Opening again through the same dados and session is allowed, and it rereads the options
        // just written. A second TDados would be refused, as secondOpenInThisProcess shows.
        QVERIFY(OpenProject(dados, session, entry, m_dir.path(), sink));
        QCOMPARE(session.TableNames, expected);
        QVERIFY(sink.messages.isEmpty());
    }

    void projectFileRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Destination>("destination");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("folder");
        QTest::newRow("archive") << QByteArray("[KPX]\nMake=1\n") << Destination::Archive << "" << m_dir.path();
        // Make under [KPX] alone means Archive, but once [Web] Load is set as well, Online wins.
        QTest::newRow("archive and online: online")
            << QByteArray("[KPX]\nMake=1\n[Web]\nLoad=1\n") << Destination::Online << "" << m_dir.path();
        // Here the engine text is stored in lowercase yet is expected back as ACCESS, which also
        // needs an Access provider to be detected.
        QTest::newRow("database, engine without case")
            << QByteArray("[KPX]\nLoad=1\n[SZIR]\nEngine=access\n") << Destination::Database << "ACCESS"
            << m_dir.path();
        // ORACLE is not an offered engine, so no engine is chosen and the destination stays None.
        // [Project] Folder replaces the default output folder.
        QTest::newRow("engine not offered")
            << QByteArray("[SZIR]\nEngine=ORACLE\n[Project]\nFolder=/saida\n") << Destination::None << ""
            << "/saida";
    }
    void projectFileRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(Destination, destination);
        QFETCH(QString, engine);
        QFETCH(QString, folder);
        const ProjectEntry entry = newProject();
        // The project file is written before the opening so that OpenProject finds and reads it.
        writeAll(PathsOf(m_dir.path(), entry.id).ProjectFile, content);
        RecordingSink sink;
        TDados dados(m_providers, &sink);
        ProjectSession session;
        QVERIFY(OpenProject(dados, session, entry, m_dir.path(), sink));
        QCOMPARE(session.destination, destination);
        QCOMPARE(EngineChoiceName(session.engine), engine);
        QCOMPARE(session.ProjectFolder, folder);
    }

    void chooseEngine_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QString>("expected");
        QTest::newRow("same") << "MYSQL" << QStringList{"ACCESS", "MYSQL"} << "MYSQL";
        QTest::newRow("other case") << "SqlServer" << QStringList{"ACCESS", "SQLSERVER"} << "SQLSERVER";
        QTest::newRow("not offered") << "SQLSERVER" << QStringList{"ACCESS", "MYSQL"} << "";
        QTest::newRow("none stored") << "" << QStringList{"ACCESS"} << "";
    }
    void chooseEngine()
    {
        QFETCH(QString, stored);
        QFETCH(QStringList, offered);
        QFETCH(QString, expected);
        // The stored text is parsed, matched against the offered names whatever their case, and
        // turned back into a name, which is empty when nothing matches.
        QCOMPARE(EngineChoiceName(ChooseEngine(ParseEngineChoice(stored), offered)), expected);
    }

    void offeredEngines()
    {
        Providers p;
        QVERIFY(OfferedEngines(p).isEmpty());
        // The offered order is ACCESS, SQLSERVER, MYSQL whatever order the providers were set in,
        // as the next two checks show.
        p.AccessProvider = EmbeddedProviderName;
        p.MySQLDriver = "MariaDB Unicode";
        QCOMPARE(OfferedEngines(p), (QStringList{"ACCESS", "MYSQL"}));
        p.SQLServerProvider = "FreeTDS";
        QCOMPARE(OfferedEngines(p), (QStringList{"ACCESS", "SQLSERVER", "MYSQL"}));
    }

    void logTailLoaded()
    {
        const ProjectEntry entry = newProject();
        QStringList lines;
        for (int i = 1; i <= kLogTailLines + 5; ++i)
            lines << QStringLiteral("linha %1").arg(i);
        QVERIFY(AppendLogLines(PathsOf(m_dir.path(), entry.id).ProjectLogFile, lines));
        RecordingSink sink;
        TDados dados(m_providers, &sink);
        ProjectSession session;
        QVERIFY(OpenProject(dados, session, entry, m_dir.path(), sink));
        QCOMPARE(session.LogLines.size(), kLogTailLines);
        QCOMPARE(session.LogLines.first(), QStringLiteral("linha 6"));
        QCOMPARE(session.LogLines.last(), QStringLiteral("linha %1").arg(kLogTailLines + 5));
    }

    // A staging database that does not open leaves the tables and the log of
    // the project open before, and no project locked.
    void failedOpenKeepsWhatWasShown()
    {
        const ProjectEntry good = newProject();
        AppendLogLines(PathsOf(m_dir.path(), good.id).ProjectLogFile, {"do primeiro"});
        const ProjectEntry bad = newProject();
        const ProjectPaths badPaths = PathsOf(m_dir.path(), bad.id);
        // Text repeated 100 times gives a file that exists and has content but is no database, so
        // only the opening of it can fail.
        writeAll(badPaths.StagingDatabaseFile, QByteArray("não é um banco de dados\n").repeated(100));

        RecordingSink sink;
        TDados dados(m_providers, &sink);
        ProjectSession session;
        QVERIFY(OpenProject(dados, session, good, m_dir.path(), sink));
        QVERIFY(!OpenProject(dados, session, bad, m_dir.path(), sink));
        QCOMPARE(sink.messages.size(), 1);
        QCOMPARE(sink.kinds.first(), MessageKind::Error);
        // ProjectSection already names the failed project, while the tables and the log still show
        // the good one. Nothing stays open.
        QCOMPARE(session.ProjectSection, bad.id);
        QCOMPARE(session.TableNames, kDefaultTables);
        QCOMPARE(session.LogLines, QStringList{"do primeiro"});
        QVERIFY(!session.isOpen());
        // Each lock can be taken from this process, so the failed opening released the good
        // project's lock and kept none for the bad one.
        for (const ProjectEntry &e : {good, bad})
            QVERIFY(FileLock::acquire(PathsOf(m_dir.path(), e.id).LockFile, FileLock::Wait::No).isHeld());
    }

    void secondOpenInThisProcess()
    {
        const ProjectEntry entry = newProject();
        RecordingSink sink;
        TDados first(m_providers, &sink), second(m_providers, &sink);
        ProjectSession a, b;
        QVERIFY(OpenProject(first, a, entry, m_dir.path(), sink));
        QVERIFY(!OpenProject(second, b, entry, m_dir.path(), sink));
        // A project open through another TDados in this same process is refused with exactly the
        // busy message and one entry in the sink.
        QCOMPARE(sink.messages, QStringList{ProjectBusyMessage(entry.name)});
        QVERIFY(!second.ConexaoBD().isOpen());
        // CloseProject closes the connection and gives up the project, so the refused TDados can
        // open it next.
        CloseProject(first, a);
        QVERIFY(!first.ConexaoBD().isOpen());
        QVERIFY(OpenProject(second, b, entry, m_dir.path(), sink));
    }

    // Another process holds the project (flock(1) takes the same kind of
    // lock); when that process ends, however it ends, the project is free.
    void lockHeldByAnotherProcess()
    {
        if (!QFile::exists("/usr/bin/flock"))
            QSKIP("flock(1) is not installed");
        const ProjectEntry entry = newProject();
        QProcess holder;
        // The shell keeps the locked descriptor and becomes the sleep, so
        // one process holds the lock and killing it lets it go.
        holder.start("/bin/sh", {"-c", "exec 9>>\"$0\" && flock -n 9 && echo preso && exec sleep 60",
                                 PathsOf(m_dir.path(), entry.id).LockFile});
        // Waiting for "preso" makes sure the lock is taken before OpenProject tries.
        QVERIFY(holder.waitForReadyRead(10000));
        QCOMPARE(holder.readAll(), QByteArray("preso\n"));

        RecordingSink sink;
        TDados dados(m_providers, &sink);
        ProjectSession session;
        QVERIFY(!OpenProject(dados, session, entry, m_dir.path(), sink));
        QCOMPARE(sink.messages, QStringList{QStringLiteral("O projeto \"%1\" já está aberto em outro processo.")
                                                .arg(entry.name)});
        // The lock is checked before anything is made, so the refused opening leaves no staging
        // database behind.
        QVERIFY(!QFile::exists(PathsOf(m_dir.path(), entry.id).StagingDatabaseFile));

        // A killed process still has its descriptors closed by the kernel, and that releases the
        // flock lock.
        holder.kill();
        QVERIFY(holder.waitForFinished(10000));
        QVERIFY(OpenProject(dados, session, entry, m_dir.path(), sink));
        // The sink still holds only the refusal, so the opening after the kill added no message.
        QCOMPARE(sink.messages.size(), 1);
    }

    void setProjectOptions_data()
    {
        QTest::addColumn<QStringList>("assignments"); // field=value
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("expected");         // the value read back, or the error
        QTest::newRow("boolean off") << QStringList{"opc_ClienteCodigo=0"}
                                     << "SELECT opc_ClienteCodigo FROM Opcoes" << "0";
        // Field names match whatever their case, and a word such as sim is stored as 1.
        QTest::newRow("boolean in words, name without case")
            << QStringList{"OPC_CHECARINSCRICAO=sim"} << "SELECT opc_ChecarInscricao FROM Opcoes" << "1";
        QTest::newRow("price choice") << QStringList{"opc_TabPreco=2"} << "SELECT opc_TabPreco FROM Opcoes"
                                      << "2";
        QTest::newRow("decimals") << QStringList{"opc_Preco=4"} << "SELECT opc_Preco FROM Opcoes" << "4";
        // opc_Evento and opc_Nome live in OpcoesExtras, not Opcoes, and text keeps its accented
        // letters.
        QTest::newRow("text of the other row")
            << QStringList{"opc_Evento=Feira de Março", "opc_Nome=Locatário"}
            << "SELECT opc_Evento || '|' || opc_Nome FROM OpcoesExtras" << "Feira de Março|Locatário";
        QTest::newRow("both rows at once")
            << QStringList{"opc_Condicao=1", "opc_Evento=X"}
            << "SELECT (SELECT opc_Condicao FROM Opcoes) || (SELECT opc_Evento FROM OpcoesExtras)" << "1X";
        // Assignments apply in order, so the later empty value wins and is stored as NULL.
        QTest::newRow("empty is NULL")
            << QStringList{"opc_Condicao=1", "opc_Condicao="}
            << "SELECT coalesce(opc_Condicao, 'NULL') FROM Opcoes" << "NULL";
        // Each failing row starts with a valid assignment, and the snapshot check then shows that
        // even that one was not written.
        QTest::newRow("unknown field")
            << QStringList{"opc_Condicao=1", "opc_Nada=1"} << ""
            << "O campo opc_Nada não existe nas opções do projeto (Opcoes, OpcoesExtras).";
        QTest::newRow("not a boolean")
            << QStringList{"opc_Condicao=1", "opc_SemIPI=talvez"} << ""
            << "'talvez' não é um valor lógico válido para o campo opc_SemIPI.";
        // opc_TabPreco accepts 0 to 2 and opc_Preco accepts 0 to 4. The message quotes the
        // rejected text and names the range.
        QTest::newRow("price choice out of range")
            << QStringList{"opc_Condicao=1", "opc_TabPreco=3"} << "" << "'3' não é uma opção de opc_TabPreco (de 0 a 2).";
        QTest::newRow("decimals out of range")
            << QStringList{"opc_Preco=5"} << "" << "'5' não é uma opção de opc_Preco (de 0 a 4).";
        // 51 characters are refused; the empty expected text means only that some error is given,
        // not its wording.
        QTest::newRow("text too long")
            << QStringList{"opc_Evento=" + QString(51, 'x')} << "" << "";
    }
    void setProjectOptions()
    {
        QFETCH(QStringList, assignments);
        QFETCH(QString, query);
        QFETCH(QString, expected);
        const ProjectEntry entry = newProject();
        RecordingSink sink;
        TDados dados(m_providers, &sink);
        ProjectSession session;
        QVERIFY(OpenProject(dados, session, entry, m_dir.path(), sink));
        // quote() tells NULL apart from a value, and the row count of OpcoesExtras shows whether a
        // row was added. Together they reveal any partial write after a failure.
        const QString snapshot = "SELECT (SELECT quote(opc_Condicao) || quote(opc_TabPreco) || quote(opc_Preco) "
                                 "FROM Opcoes) || (SELECT count(*) FROM OpcoesExtras)";
        const QString before = scalar(dados, snapshot).toString();

        QList<QPair<QString, QString>> pairs;
        for (const QString &a : assignments)
            pairs.append({a.section('=', 0, 0), a.section('=', 1)});
        QString error;
        const bool ok = SetProjectOptions(dados, pairs, &error);
        // An empty query marks a row that is expected to fail.
        QCOMPARE(ok, !query.isEmpty());
        if (ok) {
            QCOMPARE(scalar(dados, query).toString(), expected);
            // What was written is what the next opening reads.
            QVERIFY(OpenProject(dados, session, entry, m_dir.path(), sink));
            QCOMPARE(scalar(dados, query).toString(), expected);
        } else {
            if (!expected.isEmpty())
                QCOMPARE(error, expected);
            QVERIFY(!error.isEmpty());
            QCOMPARE(scalar(dados, snapshot).toString(), before);
        }
    }
};

// QTEST_GUILESS_MAIN builds main around a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestOpenProject)
#include "tst_open_project.moc"
