// "zirassist project rename/delete/clear/show/fields": the wizard's project
// page from the command line, under the project's lock.
#include "../common_test/file_bytes.h"
#include "../common_test/run_program.h"
#include "project/file_lock.h"
#include "project/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace zira;

// Each test starts a fresh temporary program folder through fresh() and runs the real program
// against it as a child process. m_home owns that folder, and replacing the pointer deletes the
// previous one.
class TestProjectManage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_home;

    // Passes the temporary folder for both folder arguments RunProgram takes. m_home must already
    // be set, so every test calls fresh() before its first run.
    test::ProgramResult run(const QStringList &args) { return test::RunProgram(args, m_home->path(), m_home->path()); }

    // A fresh program folder with the projects `names`; their ids.
    QStringList fresh(const QStringList &names)
    {
        // Replacing the pointer destroys the previous QTemporaryDir and its contents. Each call
        // therefore starts from an empty folder, and projects made by one test or data row never
        // reach the next.
        m_home = std::make_unique<QTemporaryDir>();
        QStringList ids;
        for (const QString &name : names)
            ids << run({"project", "new", name}).out.trimmed();
        return ids;
    }

    // Queries a project's staging database with the sqlite3 command-line tool and returns its
    // trimmed standard output, so a count comes back as text such as "2". Standard error is never
    // read, so a failing statement returns an empty string.
    QString sqlite(const QString &id, const QString &sql)
    {
        QProcess p;
        p.start("/usr/bin/sqlite3", {PathsOf(m_home->path(), id).StagingDatabaseFile, sql});
        // The wait's result is not checked. If the tool takes longer than 30 seconds, the result
        // is whatever output had arrived by then.
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }

    // The listing has one line per project: id, tab, name, newline. rename and deleteProject build
    // or search for exactly that form.
    QString list() { return run({"project", "list"}).out; }

private slots:
    // Each row gives the arguments after "project rename", the expected exit code, the two names
    // listed afterwards joined by a comma, and text the error output must contain. An empty err
    // matches any output.
    void rename_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("names"); // the names listed afterwards
        QTest::addColumn<QString>("err");
        // The project is found by its name in another letter case. The surrounding spaces of the
        // new name are gone from the listing, so the name is stored trimmed.
        QTest::newRow("new name") << QStringList{"ana", "  Carla "} << 0 << "Carla,Bia" << "";
        // Renaming a project to its own name in other capitals is not a clash with itself: it
        // succeeds, and the listing shows the new capitals.
        QTest::newRow("own name in other letter case") << QStringList{"Ana", "ANA"} << 0 << "ANA,Bia" << "";
        // A clash with another project is found regardless of case. The refusal quotes the name as
        // it was typed, not as it is stored.
        QTest::newRow("name of another") << QStringList{"Ana", "bia"} << 1 << "Ana,Bia"
                                         << "Já existe um projeto \"bia\". Verifique!";
        QTest::newRow("no such project") << QStringList{"Zé", "Carla"} << 1 << "Ana,Bia" << "Projeto \"Zé\" não encontrado.";
    }
    // Always starts from two projects and checks the whole listing. Whatever the outcome, the
    // first project created is still listed first, so a rename never changes the order.
    void rename()
    {
        QFETCH(QStringList, args);
        QFETCH(int, exitCode);
        QFETCH(QString, names);
        QFETCH(QString, err);
        const QStringList ids = fresh({"Ana", "Bia"});
        const auto r = run(QStringList{"project", "rename"} + args);
        QCOMPARE(r.exitCode, exitCode);
        QVERIFY2(r.err.contains(err), qPrintable(r.err));
        // Splitting the names column gives the expected name for the first id and then for the
        // second, e.g. "Carla,Bia" yields two entries.
        const QStringList listed = names.split(',');
        QCOMPARE(list(), ids.at(0) + "\t" + listed.at(0) + "\n" + ids.at(1) + "\t" + listed.at(1) + "\n");
    }

    void deleteProject_data()
    {
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("--yes") << QStringList{"--yes"} << 0;
        // Standard input is a pipe here, not a terminal that could answer.
        QTest::newRow("unconfirmed off a terminal") << QStringList() << 1;
    }
    // A log line is written into the project before the delete. This shows that deletion removes
    // the staging database and the project file but keeps the log and the project's folder.
    void deleteProject()
    {
        QFETCH(QStringList, extra);
        QFETCH(int, exitCode);
        const QStringList ids = fresh({"Ana", "Bia"});
        const ProjectPaths paths = PathsOf(m_home->path(), ids.at(0));
        test::writeAll(paths.ProjectLogFile, "2026-01-01T00:00:00-03:00 x\n");
        // The name is given in lower case, so deletion also looks projects up regardless of case.
        const auto r = run(QStringList{"project", "delete", "ana"} + extra);
        QCOMPARE(r.exitCode, exitCode);
        // The expected outcome follows from the row's exit code. With 0, the two files must be
        // gone and the listing must lack the name; with 1, all of them must still be there.
        const bool deleted = exitCode == 0;
        QCOMPARE(QFileInfo::exists(paths.StagingDatabaseFile), !deleted);
        QCOMPARE(QFileInfo::exists(paths.ProjectFile), !deleted);
        QVERIFY(QFileInfo::exists(paths.ProjectLogFile));
        QVERIFY(QFileInfo(QDir(m_home->path()).filePath(ids.at(0))).isDir());
        QCOMPARE(list().contains("\tAna\n"), !deleted);
        // An unconfirmed delete must point the user to --yes as the way to confirm without a
        // terminal.
        if (!deleted)
            QVERIFY2(r.err.contains("--yes"), qPrintable(r.err));
    }

    // Fills two tables, then checks three cases. A clear naming an unknown table empties nothing,
    // and neither does one without --yes. A confirmed clear empties only the table named.
    void clear()
    {
        const QString id = fresh({"Ana"}).value(0);
        // The batch ends with a SELECT, so the same call that inserts also confirms the two rows.
        QCOMPARE(sqlite(id, "INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES ('1', 'A'), ('2', 'B');"
                            "INSERT INTO Representantes (rep_Codigo, rep_Nome) VALUES ('9', 'R');"
                            "SELECT count(*) FROM Clientes"),
                 "2");
        // A table the project does not offer changes nothing.
        auto r = run({"project", "clear", "Ana", "clientes", "Bogus", "--yes"});
        // The whole command fails before any table is touched. The valid table named in the same
        // call still has its 2 rows afterwards.
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("\"Bogus\""), qPrintable(r.err));
        QCOMPARE(sqlite(id, "SELECT count(*) FROM Clientes"), "2");
        // Without --yes, and with standard input not a terminal, the clear is unconfirmed and the
        // rows stay.
        r = run({"project", "clear", "Ana", "clientes"});
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(sqlite(id, "SELECT count(*) FROM Clientes"), "2");

        // The table is named in lower case here as well, so table names are matched regardless of
        // case.
        r = run({"project", "clear", "Ana", "clientes", "--yes"});
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(sqlite(id, "SELECT count(*) FROM Clientes"), "0");
        // The other table's single row is untouched: clearing is limited to the tables listed.
        QCOMPARE(sqlite(id, "SELECT count(*) FROM Representantes"), "1");
    }

    // Every command that changes or opens a project waits for no one: a
    // project another process holds is refused and left as it was.
    void refusedWhileOpenElsewhere_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("rename") << QStringList{"rename", "Ana", "Carla"};
        QTest::newRow("delete") << QStringList{"delete", "Ana", "--yes"};
        QTest::newRow("clear") << QStringList{"clear", "Ana", "Clientes", "--yes"};
        QTest::newRow("show") << QStringList{"show", "Ana"};
    }
    // This test process takes the project's lock, then runs the command. The command must exit 1
    // with the busy message and leave the listing, the staging file and its rows unchanged.
    void refusedWhileOpenElsewhere()
    {
        QFETCH(QStringList, args);
        const QString id = fresh({"Ana"}).value(0);
        sqlite(id, "INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES ('1', 'A')");
        const QString before = list();
        // Wait::No keeps the test from blocking. held stays in scope for the rest of the function,
        // so the lock is held while the child runs.
        FileLock held = FileLock::acquire(PathsOf(m_home->path(), id).LockFile, FileLock::Wait::No);
        QVERIFY(held.isHeld());
        const auto r = run(QStringList{"project"} + args);
        QCOMPARE(r.exitCode, 1);
        // ProjectBusyMessage builds the text the program prints, so the expected wording comes
        // from the same code as the program's.
        QVERIFY2(r.err.contains(ProjectBusyMessage("Ana")), qPrintable(r.err));
        QCOMPARE(list(), before);
        QVERIFY(QFileInfo::exists(PathsOf(m_home->path(), id).StagingDatabaseFile));
        QCOMPARE(sqlite(id, "SELECT count(*) FROM Clientes"), "1");
    }

    void show()
    {
        const QString id = fresh({"Ana"}).value(0);
        // The settings file turns backups off, so the run below leaves only the project's own
        // files.
        test::writeAll(QDir(m_home->path()).filePath("zirassist.ini"), "[SZIRA]\r\nAutoBkp=0\r\n");
        const QString source = QDir(m_home->path()).filePath("c.csv");
        test::writeAll(source, "cli_Codigo;cli_Nome\r\n1;Ana\r\n2;Bia\r\n");
        // These settings appear in the show output checked below: the destination line without
        // mailing, and the rules line of the table.
        QCOMPARE(run({"project", "set", "Ana", "opc_ClienteCodigo=1", "KPX.Make=1", "Clientes.UpdateOnly=0"}).exitCode, 0);
        // Before any run, the last execution is reported as none.
        auto r = run({"project", "show", "Ana"});
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains("Última execução: (nenhuma)\n"), qPrintable(r.out));
        // One run over the two-record source gives show a last execution to report. Its validation
        // lines are among the expected texts.
        QVERIFY(run({"run", "--project", "Ana", "--table", "Clientes", "--source", source}).exitCode == 0);

        r = run({"project", "show", "Ana"});
        QCOMPARE(r.exitCode, 0);
        const ProjectPaths paths = PathsOf(m_home->path(), id);
        // Each block only has to appear somewhere in the output. Their order relative to each
        // other is not checked.
        for (const QString &expected :
             {"Projeto: Ana\nId: " + id + "\nDestino: arquivo KPX; enviar por e-mail: não\n",
              "\n  Clientes\n    Fonte: " + source + " [c#csv]\n    Regras: sobrepor todos os dados; campos vazios ignorados\n"
                  "    Relações: cli_Codigo=cli_Codigo, cli_Nome=cli_Nome\n",
              QString("Iniciando validação de 2 registros"), QString("Foram validados 2 registros"),
              "  Base do projeto: " + paths.StagingDatabaseFile + "\n", "  Log: " + paths.ProjectLogFile + "\n",
              "  Pasta: " + QDir(m_home->path()).filePath(id) + "\n"})
            QVERIFY2(r.out.contains(expected), qPrintable(expected + "\n---\n" + r.out));
    }

    // What "fields" lists, "set" takes: every line given a value of its kind.
    void fieldsAreWhatSetTakes_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("options") << "options";
        QTest::newRow("Clientes") << "Clientes";
        QTest::newRow("Produtos") << "produtos";
    }
    // For every field that "fields" prints, builds an assignment with a value of the field's kind.
    // It then checks that "set" accepts them all in one call.
    void fieldsAreWhatSetTakes()
    {
        QFETCH(QString, what);
        fresh({"Ana"});
        const auto r = run({"project", "fields", what});
        QCOMPARE(r.exitCode, 0);
        QStringList assignments;
        // Field lines are name, tab, kind. Lines starting with '#' are headings.
        for (const QString &line : r.out.split('\n', Qt::SkipEmptyParts)) {
            // The relation fields are checked by the relation tests of "set".
            if (line.startsWith("# Relações"))
                break;
            if (line.startsWith('#'))
                continue;
            const QString name = line.section('\t', 0, 0);
            const QString kind = line.section('\t', 1);
            // "1" serves for every kind not matched below. Text fields ending in Folder get a
            // folder name, text fields otherwise get "x", ACCESS-kind fields get the engine name
            // MYSQL, and date fields get an ISO date.
            QString value = "1";
            if (kind.startsWith("texto"))
                value = name.endsWith("Folder") ? "pasta" : "x";
            else if (kind.startsWith("ACCESS"))
                value = "MYSQL";
            else if (kind == "data")
                value = "2026-01-02";
            assignments << name + "=" + value;
        }
        // Requiring more than five assignments catches output that parsed to almost nothing, which
        // would let the set pass trivially.
        QVERIFY(assignments.size() > 5);
        const auto set = run(QStringList{"project", "set", "Ana"} + assignments);
        // The assignments are printed with the error, so the rejected one can be found.
        QVERIFY2(set.exitCode == 0, qPrintable(set.err + assignments.join(' ')));
    }

    void fieldsOfAnUnknownTable()
    {
        // An empty program folder is enough, since no project is involved. The error lists valid
        // choices, including a table name and "options".
        fresh({});
        const auto r = run({"project", "fields", "Bogus"});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains("Clientes") && r.err.contains("options"), qPrintable(r.err));
    }
};

QTEST_GUILESS_MAIN(TestProjectManage)
#include "tst_project_manage.moc"
