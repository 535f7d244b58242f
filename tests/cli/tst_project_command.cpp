// "zirassist project list/new/set": the program run as a user runs it.
#include "../common_test/run_program.h"
#include "project/file_lock.h"
#include "project/registry.h"
#include "zira_version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "../common_test/file_bytes.h"

#include <sys/stat.h>

using namespace zira;
using test::readAll;

// Runs the project commands through the built program and checks their effects with sqlite3, the
// registry file and the project files.
class TestProjectCommand : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    using Result = zira::test::ProgramResult;

    // For processes started directly rather than through RunProgram: ZIRA_HOME points at the
    // temporary folder and the display variables are removed.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ZIRA_HOME", m_dir.path());
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        return env;
    }

    Result run(const QStringList &args) { return zira::test::RunProgram(args, m_dir.path(), m_dir.path()); }

    QString sqlite3(const QString &path, const QString &sql)
    {
        QProcess p;
        p.start("/usr/bin/sqlite3", {path, sql});
        if (!p.waitForFinished(30000))
            return QString();
        return p.exitCode() == 0 ? QString::fromUtf8(p.readAllStandardOutput()).trimmed()
                                 : QStringLiteral("erro: ") + QString::fromUtf8(p.readAllStandardError());
    }

    // The registry of projects; usage errors and refused names must leave its bytes unchanged.
    QString registry() const { return m_dir.filePath("SZIRV.ini"); }

    // Creates a project through the command; its id.
    QString create(const QString &name)
    {
        const Result r = run({"project", "new", name});
        // A failure only warns and yields empty text, which callers check with
        // QVERIFY(!id.isEmpty()).
        if (r.exitCode != 0)
            qWarning("%s", qPrintable(r.err));
        return r.out.trimmed();
    }

    // What `set` may change: both option rows and the project file.
    QString state(const QString &id)
    {
        // Both option tables' rows plus the project file's bytes, so any change by a refused set
        // shows as a difference.
        const ProjectPaths paths = PathsOf(m_dir.path(), id);
        return sqlite3(paths.StagingDatabaseFile, "SELECT * FROM Opcoes; SELECT * FROM OpcoesExtras") + "\n"
            + QString::fromUtf8(readAll(paths.ProjectFile));
    }

private slots:
    // ZIRA_HOME in this process lets the in-process PathsOf, FileLock and LoadProjectList calls
    // see the same folder.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        QVERIFY(QFile::exists("/usr/bin/sqlite3"));
    }

    // An empty registry lists nothing; the blanks around the name are dropped, and the id is an
    // upper-case GUID of 8-4-4-4-12 hex digits.
    void newAndList()
    {
        const Result empty = run({"project", "list"});
        QCOMPARE(empty.exitCode, 0);
        QCOMPARE(empty.out, QString());

        const Result first = run({"project", "new", "  Feira São Paulo "});
        QVERIFY2(first.exitCode == 0, qPrintable(first.err));
        const QString id = first.out.trimmed();
        QCOMPARE(first.out, id + "\n");
        QVERIFY(QRegularExpression("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$").match(id).hasMatch());

        const ProjectPaths paths = PathsOf(m_dir.path(), id);
        // Checks only the staging database's file name length, 40 characters.
        QCOMPARE(QFileInfo(paths.StagingDatabaseFile).fileName().size(), 40);
        QCOMPARE(sqlite3(paths.StagingDatabaseFile, "SELECT trim(Versao_Corrente) FROM Parametros"),
                 QString::fromLatin1(version::ProgramVersion));
        QCOMPARE(sqlite3(paths.StagingDatabaseFile, "SELECT count(*) FROM Opcoes"), QStringLiteral("1"));
        // Each project has a folder of its own; its files stay in the program's folder.
        QCOMPARE(readAll(paths.ProjectFile), ("[Project]\nFolder=" + m_dir.path() + "/" + id + "\n").toUtf8());
        // stat gives the raw mode; masking with 0777 keeps only permission bits: 0600 for the
        // project file, 0700 for its empty folder.
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(paths.ProjectFile).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(::stat(QFile::encodeName(m_dir.filePath(id)).constData(), &st), 0);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 0777, 0700u);
        QCOMPARE(QDir(m_dir.filePath(id)).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

        const QString second = create("Outro");
        const Result list = run({"project", "list"});
        QCOMPARE(list.exitCode, 0);
        // Listing is one "id<TAB>name" line per project in creation order.
        QCOMPARE(list.out, id + "\tFeira São Paulo\n" + second + "\tOutro\n");
        QVERIFY(list.err.isEmpty());
    }

    // Names are compared ignoring case: "DUPLICADO" clashes with "Duplicado", the run exits 1 and
    // the registry stays as it was.
    void duplicateName()
    {
        create("Duplicado");
        const QByteArray before = readAll(registry());
        const Result r = run({"project", "new", "DUPLICADO"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.contains("Já existe um projeto \"DUPLICADO\". Verifique!"), qPrintable(r.err));
        QCOMPARE(readAll(registry()), before);
    }

    // In the combined row, "||" joins two option values: "0" and "nao" stored as 0 give "00", and
    // "mysql" is written as "MYSQL". The relative folder saida/../arquivos resolves to
    // <home>/arquivos.
    void set_data()
    {
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QString>("query"); // on the staging database; empty: none
        QTest::addColumn<QString>("value");
        QTest::addColumn<QByteArray>("fileHas"); // in the project file; empty: nothing to check
        QTest::newRow("customer code off") << QStringList{"opc_ClienteCodigo=0"}
                                           << "SELECT opc_ClienteCodigo FROM Opcoes" << "0" << QByteArray();
        QTest::newRow("taxpayer check on") << QStringList{"opc_ChecarInscricao=1"}
                                           << "SELECT opc_ChecarInscricao FROM Opcoes" << "1" << QByteArray();
        QTest::newRow("event of the other row") << QStringList{"opc_Evento=Feira 2024"}
                                                << "SELECT opc_Evento FROM OpcoesExtras" << "Feira 2024"
                                                << QByteArray();
        QTest::newRow("archive destination") << QStringList{"KPX.Make=1"} << "" << ""
                                             << QByteArray("\n[KPX]\nMake=1\n");
        QTest::newRow("table rule") << QStringList{"Clientes.UpdateOnly=0"} << "" << ""
                                    << QByteArray("\n[Clientes]\nUpdateOnly=0\n");
        QTest::newRow("options and keys together")
            << QStringList{"opc_TabPreco=0", "SZIR.Engine=mysql", "opc_SenhaPadrao=nao"}
            << "SELECT opc_TabPreco || opc_SenhaPadrao FROM Opcoes" << "00" << QByteArray("[SZIR]\nEngine=MYSQL\n");
        QTest::newRow("relative folder made absolute") << QStringList{"Project.Folder=saida/../arquivos"} << "" << ""
                                                       << QByteArray("/arquivos\n");
    }
    // Each row gets its own project, named by its data tag and addressed in upper case, so set
    // also matches names ignoring case; a successful set prints nothing.
    void set()
    {
        QFETCH(QStringList, assignments);
        QFETCH(QString, query);
        QFETCH(QString, value);
        QFETCH(QByteArray, fileHas);
        const QString name = QStringLiteral("Ajustes %1").arg(QTest::currentDataTag());
        const QString id = create(name);
        QVERIFY(!id.isEmpty());
        const Result r = run(QStringList{"project", "set", name.toUpper()} + assignments);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.out, QString());
        const ProjectPaths paths = PathsOf(m_dir.path(), id);
        if (!query.isEmpty())
            QCOMPARE(sqlite3(paths.StagingDatabaseFile, query), value);
        if (!fileHas.isEmpty())
            QVERIFY2(readAll(paths.ProjectFile).contains(fileHas), readAll(paths.ProjectFile).constData());
        // The full expected folder depends on the temporary folder's path, known only at run time,
        // so it is checked here rather than in the row.
        if (QByteArray(QTest::currentDataTag()) == "relative folder made absolute")
            QVERIFY(readAll(paths.ProjectFile).contains(("Folder=" + m_dir.path() + "/arquivos\n").toUtf8()));
    }

    // A value "-" is read from standard input, one line per "-" in order, so
    // that passwords need not stand among the arguments.
    void setFromStandardInput_data()
    {
        // Rows cover a password with blanks and ";", two "-" values read in order from CRLF lines,
        // a last line without a break, and "-x-" kept as a literal value.
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArrayList>("fileHas");
        QTest::newRow("password with blanks and ;") << QStringList{"SZIR.Password=-"} << QByteArray("s3gr;e do \xC3\xA7\n")
                                                  << QByteArrayList{"\nPassword=s3gr;e do \xC3\xA7\n"};
        QTest::newRow("two values, CR LF") << QStringList{"SZIR.Password=-", "Web.Pwd=-"} << QByteArray("um\r\ndois\r\n")
                                           << QByteArrayList{"\nPassword=um\n", "\nPwd=dois\n"};
        QTest::newRow("last line without a break") << QStringList{"Web.Id=loja", "Web.Pwd=-"} << QByteArray("abc")
                                                   << QByteArrayList{"\nId=loja\n", "\nPwd=abc\n"};
        QTest::newRow("a value with a dash in it is itself") << QStringList{"Web.Pwd=-x-"} << QByteArray("nada\n")
                                                             << QByteArrayList{"\nPwd=-x-\n"};
    }
    void setFromStandardInput()
    {
        QFETCH(QStringList, assignments);
        QFETCH(QByteArray, input);
        QFETCH(QByteArrayList, fileHas);
        const QString name = QStringLiteral("Entrada %1").arg(QTest::currentDataTag());
        const QString id = create(name);
        QVERIFY(!id.isEmpty());
        // Same as run(), but with bytes fed to standard input.
        const Result r = zira::test::RunProgram(QStringList{"project", "set", name} + assignments, m_dir.path(),
                                                m_dir.path(), QString(), QProcessEnvironment(), input);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QByteArray file = readAll(PathsOf(m_dir.path(), id).ProjectFile);
        for (const QByteArray &line : fileHas)
            QVERIFY2(file.contains(line), file.constData());
    }

    // A refused value leaves everything as it was, also the values before it.
    void setRefused_data()
    {
        // Every row puts a valid assignment before the refused one, so an equal state afterwards
        // shows nothing was written partway. Bad values exit 1; an assignment without "=" or
        // without a field exits 2.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown field") << QStringList{"opc_Condicao=1", "opc_Inexistente=1"} << 1
                                       << "O campo opc_Inexistente não existe";
        QTest::newRow("bad boolean") << QStringList{"opc_Condicao=1", "opc_ChecarInscricao=talvez"} << 1
                                     << "'talvez' não é um valor lógico válido";
        QTest::newRow("choice out of range") << QStringList{"KPX.Make=1", "opc_TabPreco=9"} << 1
                                             << "'9' não é uma opção de opc_TabPreco";
        QTest::newRow("unknown key after a good option") << QStringList{"opc_Condicao=1", "KPX.Nada=1"} << 1
                                                         << "não tem a chave Nada";
        QTest::newRow("bad key value") << QStringList{"opc_Condicao=1", "Web.Load=x"} << 1
                                       << "'x' não é um valor lógico válido para Web.Load";
        QTest::newRow("dash without input") << QStringList{"opc_Condicao=1", "SZIR.Password=-"} << 1
                                            << "Falta na entrada padrão a linha com o valor de SZIR.Password";
        QTest::newRow("no equals") << QStringList{"opc_Condicao"} << 2 << "uso:";
        QTest::newRow("no field") << QStringList{"=1"} << 2 << "uso:";
    }
    void setRefused()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        const QString name = QStringLiteral("Recusa %1").arg(QTest::currentDataTag());
        const QString id = create(name);
        QVERIFY(!id.isEmpty());
        const QString before = state(id);
        const Result r = run(QStringList{"project", "set", name} + args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        QCOMPARE(state(id), before);
    }

    // Malformed command lines exit 2; an unknown project exits 1. No row may touch the registry.
    void usage_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("no action") << QStringList{"project"} << 2;
        QTest::newRow("unknown action") << QStringList{"project", "remove", "x"} << 2;
        QTest::newRow("list with argument") << QStringList{"project", "list", "x"} << 2;
        QTest::newRow("new without name") << QStringList{"project", "new"} << 2;
        QTest::newRow("new with blank name") << QStringList{"project", "new", "  "} << 2;
        QTest::newRow("new with two names") << QStringList{"project", "new", "a", "b"} << 2;
        QTest::newRow("set without fields") << QStringList{"project", "set", "x"} << 2;
        QTest::newRow("set of an unknown project") << QStringList{"project", "set", "Não Existe", "KPX.Make=1"} << 1;
    }
    void usage()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        const QByteArray before = readAll(registry());
        const Result r = run(args);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.out, QString());
        QVERIFY(!r.err.trimmed().isEmpty());
        QCOMPARE(readAll(registry()), before);
    }

    // While this process holds the project, the command refuses it.
    void projectOpenInAnotherProcess()
    {
        // The lock is taken in this process without waiting, on the project's lock file, so the
        // child must find the project busy.
        const QString id = create("Ocupado");
        QVERIFY(!id.isEmpty());
        const QString before = state(id);
        FileLock lock = FileLock::acquire(PathsOf(m_dir.path(), id).LockFile, FileLock::Wait::No);
        QVERIFY(lock.isHeld());
        // The project is named in lower case and the refused run includes an option row too;
        // neither may be written.
        const Result r = run({"project", "set", "ocupado", "KPX.Make=1", "opc_Condicao=1"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("O projeto \"Ocupado\" já está aberto em outro processo."), qPrintable(r.err));
        QCOMPARE(state(id), before);
        lock.release();
        // Once the lock is released, the same command succeeds.
        QCOMPARE(run({"project", "set", "ocupado", "KPX.Make=1"}).exitCode, 0);
    }

    // Processes creating projects at the same moment all keep theirs.
    void concurrentCreation()
    {
        // All six processes start before any is waited on, so their registry writes can overlap.
        QList<QProcess *> processes;
        for (int i = 0; i < 6; ++i) {
            auto *p = new QProcess(this);
            p->setProcessEnvironment(environment());
            p->start(ZIRA_BINARY, {"project", "new", QStringLiteral("Paralelo %1").arg(i)});
            processes << p;
        }
        QSet<QString> ids;
        for (QProcess *p : processes) {
            // waitForFinished() is false for a process already reaped while
            // the loop waited for another one; only a run still going is a failure.
            if (p->state() != QProcess::NotRunning)
                QVERIFY2(p->waitForFinished(60000) || p->state() == QProcess::NotRunning, qPrintable(p->errorString()));
            // Each must end normally with exit 0 and print its own id.
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
            ids.insert(QString::fromUtf8(p->readAllStandardOutput()).trimmed());
            delete p;
        }
        // Six distinct ids and six matching registry entries show no creation was lost or merged.
        QCOMPARE(ids.size(), 6);
        int listed = 0;
        for (const ProjectEntry &e : LoadProjectList(registry()))
            if (e.name.startsWith("Paralelo ")) {
                QVERIFY(ids.contains(e.id));
                ++listed;
            }
        QCOMPARE(listed, 6);
    }
};

// Starts a QCoreApplication only, so this suite runs without a display.
QTEST_GUILESS_MAIN(TestProjectCommand)
#include "tst_project_command.moc"
