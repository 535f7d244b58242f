// The project file: defaults, reading, writing only what changed while the
// keys of other parts stay, the keys the command line may set, and the
// destination a file chooses.
#include "project/project_file.h"

#include "settings/ini_file.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "../common_test/file_bytes.h"

#include <sys/stat.h>

using namespace zira;
using test::readAll;
using test::writeAll;

namespace {

// The program folder given to every read and write. A project file without a Folder key reads back
// with this path, which is why the defaults helper puts it in and why writing exactly this folder
// into a missing file creates nothing.
const QString kProgramFolder = QStringLiteral("/opt/zira");

// Every value of the struct as "Section.Key=value", booleans as 1/0.
QStringList Dump(const ProjectSettings &s)
{
    // Booleans become "1" or "0", so a dump can be compared line by line as text with the expected
    // lists.
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    // The global sections come first, in a fixed order. The engine goes through EngineChoiceName,
    // so an engine read as "mysql" dumps as "SZIR.Engine=MYSQL".
    QStringList out = {
        "Project.Folder=" + s.Project.Folder, "KPX.Make=" + b(s.KPX.Make), "KPX.Send=" + b(s.KPX.Send),
        "KPX.Load=" + b(s.KPX.Load), "Web.Load=" + b(s.Web.Load), "Web.Id=" + s.Web.Id, "Web.Pwd=" + s.Web.Pwd,
        "SZIR.Engine=" + EngineChoiceName(s.SZIR.Engine), "SZIR.Server=" + s.SZIR.Server, "SZIR.WinSecurity=" + b(s.SZIR.WinSecurity),
        "SZIR.Username=" + s.SZIR.Username, "SZIR.Password=" + s.SZIR.Password, "SZIR.Database=" + s.SZIR.Database,
    };
    // Only tables present in the map are dumped, so a table shows up only after a read found its
    // section or an assignment added it.
    for (auto it = s.Tables.cbegin(); it != s.Tables.cend(); ++it) {
        // The prefix is the table key and a dot. For "Clientes" every line starts "Clientes.",
        // e.g. "Clientes.Database=/f/c.csv".
        const QString t = it.key() + QLatin1Char('.');
        // Type, TimeStamp and the relation keys are not fields of the struct, so they never appear
        // in a dump, even when the file has them.
        out << t + "Database=" + it->Database << t + "Table=" + it->Table << t + "IgnoreEmpty=" + b(it->IgnoreEmpty)
            << t + "UpdateOnly=" + b(it->UpdateOnly) << t + "CodbarAuto=" + b(it->CodbarAuto)
            << t + "CodbarStart=" + it->CodbarStart;
    }
    return out;
}

// The defaults with some "Section.Key=value" replaced.
QStringList DefaultsWith(const QStringList &changes)
{
    // Default settings plus the program folder give the same dump as reading a missing or empty
    // file.
    ProjectSettings s;
    s.Project.Folder = kProgramFolder;
    QStringList out = Dump(s);
    for (const QString &change : changes) {
        // The key keeps its '=', so "KPX.Make=1" gives "KPX.Make=" and matches only the line for
        // exactly that key, not a longer key that starts the same way.
        const QString key = change.left(change.indexOf('=') + 1);
        bool replaced = false;
        // Every line starting with the key is replaced, not just the first.
        for (QString &line : out)
            if (line.startsWith(key)) {
                line = change;
                replaced = true;
            }
        // A key with no line in the defaults, such as any table key, is appended in the order
        // given. That is why the table rows list all six table keys in the dump's order.
        if (!replaced)
            out << change;
    }
    return out;
}

// Splits each "Section.Key=value" at its first '=' and then at the first dot before it, and passes
// the parts to AssignProjectKey. It stops at the first failure and returns false with that error;
// the assignments before it stay applied.
bool Assign(ProjectSettings &s, const QStringList &assignments, QString *error)
{
    for (const QString &a : assignments) {
        // Only the first '=' separates; the value keeps any later ones, so "Web.Pwd= a=b " has the
        // value " a=b ".
        const qsizetype eq = a.indexOf('=');
        const QString field = a.left(eq);
        // The dot is looked for in the field only: "Clientes.UpdateOnly=0" gives section
        // "Clientes" and key "UpdateOnly", whatever the value holds.
        const qsizetype dot = field.indexOf('.');
        if (!AssignProjectKey(s, field.left(dot), field.mid(dot + 1), a.mid(eq + 1), error))
            return false;
    }
    // An empty list succeeds without touching the settings, which the "nothing changed" row relies
    // on.
    return true;
}

} // namespace

class TestProjectFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the paths handed out, so each test gets a file name no earlier test used.
    int m_count = 0;

    // Pre-increment: the first path is p1.ini. A file left by one test can never be read by
    // another.
    QString freshPath() { return m_dir.filePath(QStringLiteral("p%1.ini").arg(++m_count)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before any test runs, so any lookup of ZIRA_HOME during the tests lands in the
        // temporary folder.
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
    }

    void read_data()
    {
        // "-" marks the missing file because an empty array is needed for the empty-file row.
        QTest::addColumn<QByteArray>("content"); // "-": no file
        QTest::addColumn<QStringList>("expected");
        // A missing file and an empty one both read as the defaults.
        QTest::newRow("no file") << QByteArray("-") << DefaultsWith({});
        QTest::newRow("empty file") << QByteArray() << DefaultsWith({});
        // Values are taken whole after the first '=', blanks, ';' and '#' included. Type,
        // TimeStamp and cli_Codigo are in the file but cannot appear in the expected dump.
        QTest::newRow("every key")
            << QByteArray("[Project]\nFolder=/dados/saida\n[KPX]\nMake=1\nSend=1\nLoad=1\n[Web]\nLoad=1\nId=u1\n"
                          "Pwd=s e=nha\n[SZIR]\nEngine=mysql\nServer=db:3307\nWinSecurity=1\nUsername=zir\n"
                          "Password=p;w\nDatabase=zir\n[Clientes]\nDatabase=/f/c.csv\nTable=c#csv\nType=1\n"
                          "TimeStamp=01/02/2024 10:00:00\nIgnoreEmpty=0\nUpdateOnly=0\nCodbarAuto=1\n"
                          "CodbarStart=789000\ncli_Codigo=CODIGO\n")
            << QStringList{"Project.Folder=/dados/saida", "KPX.Make=1", "KPX.Send=1", "KPX.Load=1", "Web.Load=1",
                           "Web.Id=u1", "Web.Pwd=s e=nha", "SZIR.Engine=MYSQL", "SZIR.Server=db:3307",
                           "SZIR.WinSecurity=1", "SZIR.Username=zir", "SZIR.Password=p;w", "SZIR.Database=zir",
                           "Clientes.Database=/f/c.csv", "Clientes.Table=c#csv", "Clientes.IgnoreEmpty=0",
                           "Clientes.UpdateOnly=0", "Clientes.CodbarAuto=1", "Clientes.CodbarStart=789000"};
        // Sections and keys match without letter case, and the table is stored under its own
        // spelling "Produtos". A found table section gets all the table defaults, with only the
        // key that was set changed.
        QTest::newRow("names without letter case")
            << QByteArray("[kpx]\nmake=1\n[PRODUTOS]\nupdateonly=0\n")
            << DefaultsWith({"KPX.Make=1", "Produtos.Database=", "Produtos.Table=", "Produtos.IgnoreEmpty=1",
                             "Produtos.UpdateOnly=0", "Produtos.CodbarAuto=0", "Produtos.CodbarStart="});
        // Make=2 and UpdateOnly=-1 read as true. Send=yes keeps the default 0 and IgnoreEmpty=sim
        // keeps the table default 1; on reading, "sim" is not a boolean.
        QTest::newRow("booleans: any integer but 0 is true, other text the default")
            << QByteArray("[KPX]\nMake=2\nSend=yes\n[Clientes]\nIgnoreEmpty=sim\nUpdateOnly=-1\n")
            << DefaultsWith({"KPX.Make=1", "Clientes.Database=", "Clientes.Table=", "Clientes.IgnoreEmpty=1",
                             "Clientes.UpdateOnly=1", "Clientes.CodbarAuto=0", "Clientes.CodbarStart="});
        // A Folder key that is present but empty reads as empty; only a missing key falls back to
        // the program folder.
        QTest::newRow("an empty Folder is not the default")
            << QByteArray("[Project]\nFolder=\n") << DefaultsWith({"Project.Folder="});
        // Pedidos and Outra are not target tables, so reading them adds no table entry.
        QTest::newRow("sections of other tables are not target tables")
            << QByteArray("[Pedidos]\nDatabase=x\n[Outra]\nDatabase=y\n") << DefaultsWith({});
    }
    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, expected);
        const QString path = freshPath();
        if (content != "-")
            writeAll(path, content);
        QCOMPARE(Dump(ReadProjectSettings(path, kProgramFolder)), expected);
    }

    // A table missing from the file still answers with the defaults: IgnoreEmpty and UpdateOnly
    // true, CodbarAuto false and empty texts, the same values the table rows of read_data expect.
    void tableDefaults()
    {
        const ProjectSettings s = ReadProjectSettings(freshPath(), kProgramFolder);
        const TableSettings t = s.table("Estados");
        QCOMPARE(t.IgnoreEmpty, true);
        QCOMPARE(t.UpdateOnly, true);
        QCOMPARE(t.CodbarAuto, false);
        QVERIFY(t.Database.isEmpty() && t.Table.isEmpty() && t.CodbarStart.isEmpty());
    }

    // Non-ASCII text, blanks, a backslash, '=' and ';' must survive a write followed by a read.
    void roundTrip()
    {
        ProjectSettings s;
        s.Project.Folder = "/home/u/saída";
        s.KPX = {true, true, true};
        s.Web.Load = true;
        s.Web.Id = "usuário";
        s.Web.Pwd = "senha com blanks";
        // The brace order follows the struct as the dump lists it: engine, server, WinSecurity,
        // user name, password, database.
        s.SZIR = {EngineChoice::SQLServer, "srv\\inst", true, "sa", "p=1;x", "ZIR"};
        // Table fields in order: Database, Table, IgnoreEmpty, UpdateOnly, CodbarAuto,
        // CodbarStart.
        s.Tables["Clientes"] = {"/f/clientes.xlsx", "Plan1", false, false, true, "0001"};
        s.Tables["Estados"] = {"", "", true, false, false, ""};
        const QString path = freshPath();
        QString error;
        QVERIFY2(WriteProjectSettings(path, s, kProgramFolder, &error), qPrintable(error));
        // The whole dump is compared, so a field that was not written or was read back wrongly
        // fails here.
        QCOMPARE(Dump(ReadProjectSettings(path, kProgramFolder)), Dump(s));

        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The file holds passwords, so only its owner may read or write it. Masking with 0777
        // drops the file-type bits from st_mode.
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    // Only keys that would read differently are written; the keys of other
    // parts (relations, Type, TimeStamp), comments and other sections stay.
    void store_data()
    {
        QTest::addColumn<QByteArray>("before"); // "-": no file
        QTest::addColumn<QStringList>("assignments");
        QTest::addColumn<QByteArray>("after");  // "-": no file

        // A hand-written comment, the default KPX.Make=0, Clientes keys outside the struct and an
        // unknown section. Each row checks that these bytes come back as they were.
        const QByteArray project = "; feito à mão\n[KPX]\nMake=0\n[Clientes]\nDatabase=/f/c.csv\nType=1\n"
                                   "TimeStamp=01/02/2024 10:00:00\ncli_Codigo=CODIGO\ncli_Nome=NOME\n[Outra]\nx=1\n";
        QTest::newRow("nothing changed") << project << QStringList{} << project;
        // A key already in the file is changed where it stands; nothing else moves.
        QTest::newRow("a key that is there")
            << project << QStringList{"KPX.Make=1"}
            << QByteArray(project).replace("Make=0", "Make=1");
        // Every value here equals its default, so a read would give the same result without it,
        // and none of these keys is added.
        QTest::newRow("a default not in the file stays out")
            << project << QStringList{"KPX.Send=0", "Clientes.UpdateOnly=1", "Web.Id="} << project;
        // A new key goes after the last key of its section, here after cli_Nome, not at the end of
        // the file.
        QTest::newRow("a new key goes to the end of its section")
            << project << QStringList{"Clientes.UpdateOnly=0"}
            << QByteArray(project).replace("cli_Nome=NOME\n", "cli_Nome=NOME\nUpdateOnly=0\n");
        // A new section goes at the end of the file, after a blank line.
        QTest::newRow("a new table section")
            << project << QStringList{"Produtos.CodbarAuto=1"} << project + "\n[Produtos]\nCodbarAuto=1\n";
        // With no file and nothing that reads differently from the defaults, no file is created.
        QTest::newRow("no file and nothing to write") << QByteArray("-") << QStringList{"KPX.Make=0"}
                                                     << QByteArray("-");
        QTest::newRow("no file") << QByteArray("-") << QStringList{"Web.Load=1"} << QByteArray("[Web]\nLoad=1\n");
        // A Folder equal to the program folder reads the same when absent, so it is not written.
        QTest::newRow("Folder as the default and not in the file")
            << QByteArray("-") << QStringList{"Project.Folder=/opt/zira"} << QByteArray("-");
    }
    void store()
    {
        QFETCH(QByteArray, before);
        QFETCH(QStringList, assignments);
        QFETCH(QByteArray, after);
        const QString path = freshPath();
        if (before != "-")
            writeAll(path, before);
        // The settings are read first, so the write compares against what the file currently
        // gives.
        ProjectSettings s = ReadProjectSettings(path, kProgramFolder);
        QString error;
        QVERIFY2(Assign(s, assignments, &error), qPrintable(error));
        QVERIFY2(WriteProjectSettings(path, s, kProgramFolder, &error), qPrintable(error));
        // "-" here means the file must still not exist.
        if (after == "-")
            QVERIFY(!QFile::exists(path));
        else
            QCOMPARE(readAll(path), after);
    }

    // The new project and the options dialog record the folder even when it
    // is the default, so the project keeps it if the program moves.
    void writeProjectFolder()
    {
        const QString path = freshPath();
        writeAll(path, "[KPX]\nMake=1\n");
        QVERIFY(WriteProjectFolder(path, kProgramFolder));
        // Folder is written even though it equals the default. It goes into a new Project section
        // after a blank line, and the existing keys stay.
        QCOMPARE(readAll(path), QByteArray("[KPX]\nMake=1\n\n[Project]\nFolder=/opt/zira\n"));
    }

    void assignProjectKey_data()
    {
        QTest::addColumn<QString>("assignment");
        // On success the column holds the dump line that must appear. On failure it holds the
        // exact error text.
        QTest::addColumn<QString>("result"); // the value read back, or the error
        QTest::newRow("boolean 1") << "KPX.Make=1" << "KPX.Make=1";
        // When assigning, "Sim" is accepted as true, unlike reading, where "sim" keeps the
        // default.
        QTest::newRow("boolean sim") << "Web.Load=Sim" << "Web.Load=1";
        QTest::newRow("boolean false") << "Clientes.IgnoreEmpty=false" << "Clientes.IgnoreEmpty=0";
        // Names typed in any case are stored under their canonical spelling.
        QTest::newRow("section and key without case") << "kpx.send=1" << "KPX.Send=1";
        QTest::newRow("table without case") << "clientes.updateonly=0" << "Clientes.UpdateOnly=0";
        QTest::newRow("engine in upper case") << "SZIR.Engine=mysql" << "SZIR.Engine=MYSQL";
        // An empty engine is accepted and dumps as an empty name.
        QTest::newRow("no engine") << "SZIR.Engine=" << "SZIR.Engine=";
        // Blanks around the value are trimmed; an '=' inside it stays.
        QTest::newRow("text as typed, blanks trimmed") << "Web.Pwd= a=b " << "Web.Pwd=a=b";
        QTest::newRow("bad boolean")
            << "KPX.Make=talvez" << "'talvez' não é um valor lógico válido para KPX.Make (use 1 ou 0).";
        QTest::newRow("bad engine")
            << "SZIR.Engine=oracle" << "'oracle' não é um mecanismo válido para SZIR.Engine (use ACCESS, SQLSERVER ou MYSQL).";
        QTest::newRow("unknown key") << "KPX.Nada=1" << "A seção KPX do arquivo do projeto não tem a chave Nada.";
        // Type is a key that files do have, but it cannot be set through an assignment.
        QTest::newRow("unknown table key")
            << "Clientes.Type=1" << "A seção Clientes do arquivo do projeto não tem a chave Type.";
        QTest::newRow("relation keys are not set here")
            << "Clientes.cli_Codigo=X" << "A seção Clientes do arquivo do projeto não tem a chave cli_Codigo.";
        // A section that exists in files but is not a target table is rejected like an unknown
        // one.
        QTest::newRow("table that is no target") << "Pedidos.Database=x"
                                                 << "Seção desconhecida do arquivo do projeto: Pedidos.";
        QTest::newRow("unknown section") << "Outra.Database=x" << "Seção desconhecida do arquivo do projeto: Outra.";
        // A line break would split the INI line, so it is refused.
        QTest::newRow("line break") << "Web.Id=a\nb" << "O valor de Web.Id não pode conter quebra de linha.";
    }
    void assignProjectKey()
    {
        QFETCH(QString, assignment);
        QFETCH(QString, result);
        ProjectSettings s;
        s.Project.Folder = kProgramFolder;
        // Captured before assigning, so a failure can be shown to leave the settings untouched.
        const QStringList before = Dump(s);
        QString error;
        if (Assign(s, {assignment}, &error)) {
            QVERIFY(error.isEmpty());
            // On failure the message shows the whole dump, so a value stored under the wrong key
            // can be seen.
            QVERIFY2(Dump(s).contains(result), qPrintable(Dump(s).join('\n')));
        } else {
            QCOMPARE(error, result);
            // A failed assignment must not change any field.
            QCOMPARE(Dump(s), before);
        }
    }

    void chooseDestination_data()
    {
        QTest::addColumn<bool>("make");
        QTest::addColumn<bool>("load");
        QTest::addColumn<bool>("web");
        QTest::addColumn<Destination>("expected");
        // The rows give the order of precedence: online over database over archive, and none when
        // no flag is set.
        QTest::newRow("none") << false << false << false << Destination::None;
        QTest::newRow("archive") << true << false << false << Destination::Archive;
        QTest::newRow("database") << false << true << false << Destination::Database;
        QTest::newRow("online") << false << false << true << Destination::Online;
        QTest::newRow("archive and online: online") << true << false << true << Destination::Online;
        QTest::newRow("archive and database: database") << true << true << false << Destination::Database;
        QTest::newRow("all three: online") << true << true << true << Destination::Online;
    }
    void chooseDestination()
    {
        QFETCH(bool, make);
        QFETCH(bool, load);
        QFETCH(bool, web);
        QFETCH(Destination, expected);
        const QString path = freshPath();
        // The flags go through a written file, so reading the booleans is part of what is tested;
        // each bool becomes 1 or 0 in the text.
        writeAll(path, QStringLiteral("[KPX]\nMake=%1\nLoad=%2\n[Web]\nLoad=%3\n").arg(make).arg(load).arg(web).toUtf8());
        QCOMPARE(ChooseDestination(ReadProjectSettings(path, kProgramFolder)), expected);
    }
};

// The tests need no GUI application object.
QTEST_GUILESS_MAIN(TestProjectFile)
#include "tst_project_file.moc"
