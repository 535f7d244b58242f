// The project registry: listing, ids, and the rules of creating, renaming
// and deleting projects, with the messages a user sees.
#include "project/file_lock.h"
#include "project/registry.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "../common_test/file_bytes.h"
#include "../common_test/recording_sink.h"

using namespace zira;
using test::readAll;
using test::RecordingSink;
using test::writeAll;

namespace {

// Two registry entries, whose section names are the ids in kAlfa and kBeta.
const QByteArray kTwoProjects = "[AAAAAAAA-0000-0000-0000-000000000001]\nName=Alfa\n"
                                "[AAAAAAAA-0000-0000-0000-000000000002]\nName=Beta\n";
const QString kAlfa = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000001");
const QString kBeta = QStringLiteral("AAAAAAAA-0000-0000-0000-000000000002");

// Puts each entry as "id|name", so whole lists compare in one check.
QStringList Texts(const QList<ProjectEntry> &list)
{
    QStringList out;
    for (const ProjectEntry &e : list)
        out << e.id + QLatin1Char('|') + e.name;
    return out;
}

} // namespace

class TestProjectRegistry : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_registry;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        // The registry file sits in the temporary folder, next to the project files that PathsOf
        // places there.
        m_registry = m_dir.filePath("SZIRV.ini");
    }

    // QTest calls init before each test, so a test that writes no registry starts without one.
    void init() { QFile::remove(m_registry); }

    void loadProjectList_data()
    {
        QTest::addColumn<QByteArray>("content"); // "-" for no file
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no registry") << QByteArray("-") << QStringList{};
        // Entries keep the file's order and are not sorted.
        QTest::newRow("file order, names as written")
            << QByteArray("[Z1]\nName=zeta\n[A1]\nName=Alfa Beta\n") << QStringList{"Z1|zeta", "A1|Alfa Beta"};
        // A section without Name gets "(sem nome)". Key names match without case, so "name=y"
        // counts.
        QTest::newRow("no Name") << QByteArray("[X]\nOutra=1\n[Y]\nname=y\n")
                                 << QStringList{"X|(sem nome)", "Y|y"};
        // An empty Name stays empty; it does not become the placeholder.
        QTest::newRow("empty Name is a name") << QByteArray("[X]\nName=\n") << QStringList{"X|"};
        // Section names match without case, so [x] repeats [X] and only the first one counts.
        QTest::newRow("section repeated once") << QByteArray("[X]\nName=1\n[x]\nName=2\n") << QStringList{"X|1"};
    }
    void loadProjectList()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        if (content != "-")
            writeAll(m_registry, content);
        QCOMPARE(Texts(LoadProjectList(m_registry)), expected);
    }

    void newProjectId()
    {
        // Upper-case hexadecimal in the 8-4-4-4-12 groups, 36 characters in all.
        const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        QSet<QString> seen;
        for (int i = 0; i < 200; ++i) {
            const QString id = NewProjectId();
            QVERIFY2(form.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        // All 200 ids must differ.
        QCOMPARE(seen.size(), 200);
        const ProjectPaths paths = PathsOf(m_dir.path(), NewProjectId());
        // 40 characters: the 36 of the id plus ".mdb".
        QCOMPARE(QFileInfo(paths.StagingDatabaseFile).fileName().size(), 40);
        QVERIFY(paths.StagingDatabaseFile.endsWith(".mdb"));
        QVERIFY(paths.ProjectFile.endsWith(".ini"));
        QVERIFY(paths.ProjectLogFile.endsWith(".log"));
        // The project file is placed directly in the folder given to PathsOf.
        QCOMPARE(QFileInfo(paths.ProjectFile).absolutePath(), m_dir.path());
    }

    void createProject_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("storedName"); // empty: nothing created
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("new") << "Gama" << "Gama" << QStringList{};
        QTest::newRow("blanks trimmed") << "  Gama Dois \t" << "Gama Dois" << QStringList{};
        // Names are compared after trimming and without letter case. The message quotes the
        // trimmed name as typed, so " alfa " is reported as "alfa".
        QTest::newRow("same name") << "Alfa" << "" << QStringList{"Já existe um projeto \"Alfa\". Verifique!"};
        QTest::newRow("other letter case")
            << "bETA" << "" << QStringList{"Já existe um projeto \"bETA\". Verifique!"};
        QTest::newRow("duplicate after trimming")
            << " alfa " << "" << QStringList{"Já existe um projeto \"alfa\". Verifique!"};
        // A name that is empty or only blanks is refused without any message.
        QTest::newRow("empty") << "" << "" << QStringList{};
        QTest::newRow("blanks only") << "   " << "" << QStringList{};
        // Letter case is ignored but accents are not, so "Álfa" is not a duplicate of "Alfa".
        QTest::newRow("accented letters differ from plain ones") << "Álfa" << "Álfa" << QStringList{};
    }
    void createProject()
    {
        QFETCH(QString, name);
        QFETCH(QString, storedName);
        QFETCH(QStringList, messages);
        // Every row starts from the same two projects.
        writeAll(m_registry, kTwoProjects);
        RecordingSink sink;
        const QString id = CreateProject(m_registry, name, sink);
        QCOMPARE(sink.messages, messages);
        if (!messages.isEmpty())
            QCOMPARE(sink.kinds.first(), MessageKind::Warning);
        const QList<ProjectEntry> list = LoadProjectList(m_registry);
        if (storedName.isEmpty()) {
            QVERIFY(id.isEmpty());
            // A refused creation leaves the registry byte for byte as it was.
            QCOMPARE(readAll(m_registry), kTwoProjects);
            return;
        }
        QCOMPARE(id.size(), 36);
        // The new entry is added after the existing ones.
        QCOMPARE(Texts(list), (QStringList{kAlfa + "|Alfa", kBeta + "|Beta", id + "|" + storedName}));
        // Creating touches the registry only: the staging database comes
        // with the first opening, the project file with the first write.
        QVERIFY(!QFile::exists(PathsOf(m_dir.path(), id).StagingDatabaseFile));
        QVERIFY(!QFile::exists(PathsOf(m_dir.path(), id).ProjectFile));
    }

    void createProjectWithoutRegistry()
    {
        RecordingSink sink;
        const QString id = CreateProject(m_registry, "Primeiro", sink);
        QVERIFY(!id.isEmpty());
        // With no registry, one is created holding only the new section.
        QCOMPARE(readAll(m_registry), ("[" + id + "]\nName=Primeiro\n").toUtf8());
    }

    void createProjectWithFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("created");
        QTest::newRow("new") << " Gama " << true;
        QTest::newRow("duplicate") << "ALFA" << false;
        QTest::newRow("empty") << "  " << false;
    }
    void createProjectWithFolder()
    {
        QFETCH(QString, name);
        QFETCH(bool, created);
        // A program folder of its own, so every entry it ends up with can be listed and checked.
        QTemporaryDir program;
        const QString registry = program.filePath("SZIRV.ini");
        writeAll(registry, kTwoProjects);
        RecordingSink sink;
        const QString id = CreateProjectWithFolder(registry, program.path(), name, sink);
        if (!created) {
            QVERIFY(id.isEmpty());
            QCOMPARE(readAll(registry), kTwoProjects);
            // Nothing but the registry (and its lock when it was taken).
            QStringList left = QDir(program.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            // The lock may be left if it was taken; it is removed from the listing before
            // comparing.
            left.removeAll("SZIRV.lock");
            QCOMPARE(left, QStringList{"SZIRV.ini"});
            return;
        }
        QVERIFY(sink.messages.isEmpty());
        QCOMPARE(Texts(LoadProjectList(registry)).last(), id + "|Gama");
        const QString folder = program.path() + "/" + id;
        // Only the owner may read, write or enter the project folder, and it is named after the id
        // under the program folder.
        QCOMPARE(QFileInfo(folder).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser | QFileDevice::ExeUser);
        QVERIFY(QDir(folder).isEmpty());
        const ProjectPaths paths = PathsOf(program.path(), id);
        // The project file records the new folder as Folder, so the project keeps this path even
        // if the program moves.
        QCOMPARE(readAll(paths.ProjectFile), ("[Project]\nFolder=" + folder + "\n").toUtf8());
        QVERIFY(!QFile::exists(paths.StagingDatabaseFile));
    }

    void createProjectWithFolderFails()
    {
        // The program's folder cannot take the project's folder: nothing is registered.
        QTemporaryDir program;
        const QString registry = program.filePath("SZIRV.ini");
        writeAll(registry, kTwoProjects);
        RecordingSink sink;
        // The parent "falta" does not exist and is not made, so the project folder cannot be
        // created.
        const QString id = CreateProjectWithFolder(registry, program.filePath("falta/mais"), "Gama", sink);
        QVERIFY(id.isEmpty());
        QCOMPARE(sink.messages.size(), 1);
        QVERIFY2(sink.messages.first().startsWith("Não foi possível criar a pasta do projeto "),
                 qPrintable(sink.messages.first()));
        // When the folder fails, the project is not registered either.
        QCOMPARE(readAll(registry), kTwoProjects);
        // No part of the missing path is created along the way.
        QVERIFY(!QFile::exists(program.filePath("falta")));
    }

    void renameProject_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("newName");
        QTest::addColumn<bool>("written");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("new name") << kAlfa << " Gama " << true << QStringList{"Gama", "Beta"} << QStringList{};
        // A project may change the case of its own name; its own entry does not count as a
        // duplicate.
        QTest::newRow("own name in other case")
            << kAlfa << "ALFA" << true << QStringList{"ALFA", "Beta"} << QStringList{};
        QTest::newRow("own name unchanged") << kAlfa << "Alfa" << true << QStringList{"Alfa", "Beta"} << QStringList{};
        QTest::newRow("name of another project")
            << kAlfa << "beta" << false << QStringList{"Alfa", "Beta"}
            << QStringList{"Já existe um projeto \"beta\". Verifique!"};
        // A blank name writes nothing and shows no message.
        QTest::newRow("empty") << kAlfa << "  " << false << QStringList{"Alfa", "Beta"} << QStringList{};
        // An id that is no longer in the registry gets a message and changes nothing.
        QTest::newRow("project no longer listed")
            << QStringLiteral("FFFFFFFF-0000-0000-0000-000000000009") << "Gama" << false
            << QStringList{"Alfa", "Beta"} << QStringList{"O projeto não está mais no registro de projetos."};
    }
    void renameProject()
    {
        QFETCH(QString, id);
        QFETCH(QString, newName);
        QFETCH(bool, written);
        QFETCH(QStringList, names);
        QFETCH(QStringList, messages);
        writeAll(m_registry, kTwoProjects);
        RecordingSink sink;
        QCOMPARE(RenameProject(m_registry, id, newName, sink), written);
        QCOMPARE(sink.messages, messages);
        QStringList stored;
        for (const ProjectEntry &e : LoadProjectList(m_registry))
            stored << e.name;
        QCOMPARE(stored, names);
    }

    void deleteProject_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("filesThere");
        QTest::addColumn<bool>("deleted");
        // The answer column is an int, and the MsgResult value is stored as that int.
        QTest::newRow("yes") << MsgResult::Yes << true << true;
        QTest::newRow("no") << MsgResult::No << true << false;
        QTest::newRow("files already gone") << MsgResult::Yes << false << true;
    }
    void deleteProject()
    {
        QFETCH(int, answer);
        QFETCH(bool, filesThere);
        QFETCH(bool, deleted);
        writeAll(m_registry, kTwoProjects);
        const ProjectPaths alfa = PathsOf(m_dir.path(), kAlfa);
        const ProjectPaths beta = PathsOf(m_dir.path(), kBeta);
        // An output folder with a generated file. Deleting the project must leave it alone.
        const QString folder = m_dir.filePath("saida-alfa");
        QVERIFY(QDir().mkpath(folder));
        writeAll(folder + "/arquivo.kpx", "kpx");
        // Each file is removed, then written again only when the row wants it there, so "files
        // already gone" starts without them.
        for (const QString &path : {alfa.StagingDatabaseFile, alfa.StagingDatabaseFile + "-wal", alfa.ProjectFile,
                                    beta.StagingDatabaseFile, beta.ProjectFile}) {
            QFile::remove(path);
            if (filesThere)
                writeAll(path, "x");
        }
        // The log exists in every row and must survive the deletion.
        writeAll(alfa.ProjectLogFile, "log\n");

        RecordingSink sink;
        // The recorded sink gives this answer to the confirmation.
        sink.answers = {answer};
        QCOMPARE(DeleteProject(m_registry, m_dir.path(), {kAlfa, "Alfa"}, sink), deleted);
        QCOMPARE(sink.messages.value(0), QStringLiteral("Excluir o projeto \"Alfa\"?"));
        QCOMPARE(sink.kinds.value(0), MessageKind::Confirmation);
        QCOMPARE(sink.lastButtons, MessageButtons(Btn::Yes | Btn::No));
        // The confirmation is the only message, even when the files are already gone.
        QCOMPARE(sink.messages.size(), 1);

        // The staging database, its -wal file and the project file go only when the deletion is
        // confirmed.
        QCOMPARE(QFile::exists(alfa.StagingDatabaseFile), filesThere && !deleted);
        QCOMPARE(QFile::exists(alfa.StagingDatabaseFile + "-wal"), filesThere && !deleted);
        QCOMPARE(QFile::exists(alfa.ProjectFile), filesThere && !deleted);
        // The log and the output folder are kept even after a deletion.
        QCOMPARE(readAll(alfa.ProjectLogFile), QByteArray("log\n"));
        QCOMPARE(readAll(folder + "/arquivo.kpx"), QByteArray("kpx"));
        // The other project's files are never touched.
        QCOMPARE(QFile::exists(beta.StagingDatabaseFile), filesThere);
        QCOMPARE(QFile::exists(beta.ProjectFile), filesThere);
        QCOMPARE(Texts(LoadProjectList(m_registry)),
                 (deleted ? QStringList{kBeta + "|Beta"} : QStringList{kAlfa + "|Alfa", kBeta + "|Beta"}));
        if (deleted)
            QVERIFY(!QFile::exists(alfa.LockFile));
    }

    // A project open somewhere else keeps its files and its entry.
    void deleteProjectOpenElsewhere()
    {
        writeAll(m_registry, kTwoProjects);
        const ProjectPaths alfa = PathsOf(m_dir.path(), kAlfa);
        writeAll(alfa.StagingDatabaseFile, "db");
        bool busy = false;
        // Held here to stand for another process having the project open.
        FileLock other = FileLock::acquire(alfa.LockFile, FileLock::Wait::No, &busy);
        QVERIFY(other.isHeld());
        RecordingSink sink;
        sink.answers = {MsgResult::Yes};
        QVERIFY(!DeleteProject(m_registry, m_dir.path(), {kAlfa, "Alfa"}, sink));
        // The first message is the confirmation; the second reports that the project is busy.
        QCOMPARE(sink.messages.value(1), QStringLiteral("O projeto \"Alfa\" já está aberto em outro processo."));
        QCOMPARE(readAll(alfa.StagingDatabaseFile), QByteArray("db"));
        QCOMPARE(LoadProjectList(m_registry).size(), 2);
    }

    // Two holders of one lock exclude each other, in one process as in two;
    // a lock let go is free again.
    void lockExcludes()
    {
        const QString path = m_dir.filePath("x.lock");
        FileLock first = FileLock::acquire(path, FileLock::Wait::No);
        QVERIFY(first.isHeld());
        bool busy = false;
        QString error;
        // A second acquire fails even inside the same process, and it reports the lock as busy.
        QVERIFY(!FileLock::acquire(path, FileLock::Wait::No, &busy, &error).isHeld());
        QVERIFY(busy);
        // Moving hands the lock on: the source no longer holds it, and the lock stays taken.
        FileLock moved = std::move(first);
        QVERIFY(!first.isHeld());
        QVERIFY(!FileLock::acquire(path, FileLock::Wait::No, &busy).isHeld());
        moved.release();
        QVERIFY(FileLock::acquire(path, FileLock::Wait::No, &busy).isHeld());
        // Once released, the lock can be taken again, and busy is set back to false.
        QVERIFY(!busy);
    }

    void lockInAFolderThatDoesNotExist()
    {
        // Starts at true so the check below shows that the call clears it.
        bool busy = true;
        QString error;
        QVERIFY(!FileLock::acquire(m_dir.filePath("nao/existe.lock"), FileLock::Wait::No, &busy, &error).isHeld());
        // A path that cannot be created is a failure, not a busy lock: busy stays false and the
        // error text is set.
        QVERIFY(!busy);
        QVERIFY(!error.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestProjectRegistry)
#include "tst_project_registry.moc"
