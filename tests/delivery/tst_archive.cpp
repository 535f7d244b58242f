// The archive delivery over a real staging database: the file it writes,
// the phases and log lines of the run, and the mail as the test SMTP sink
// (scripts/start-services.sh) receives it.
#include "../common_test/recording_progress.h"
#include "delivery/archive.h"

#include "settings/ini_file.h"
#include "zir/tdados.h"
#include "zira_version.h"

#include "../common_test/file_bytes.h"
#include "../common_test/recording_sink.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace zira;

namespace {

// What the Validation page would have shown and logged.
using zira::test::RecordingProgress;

// Connection details of the test mail sink, taken from the environment. Mail tests skip, or check
// nothing more, when any of the five values is empty.
struct SmtpSink {
    QString host = qEnvironmentVariable("ZIRA_TEST_SMTP_HOST");
    QString port = qEnvironmentVariable("ZIRA_TEST_SMTP_PORT");
    QString user = qEnvironmentVariable("ZIRA_TEST_SMTP_USER");
    QString password = qEnvironmentVariable("ZIRA_TEST_SMTP_PASSWORD");
    QString dir = qEnvironmentVariable("ZIRA_TEST_SMTP_DIR");
    bool available() const
    {
        return !host.isEmpty() && !port.isEmpty() && !user.isEmpty() && !password.isEmpty() && !dir.isEmpty();
    }

    // Messages whose subject or text holds `token`, as the sink describes them.
    QJsonArray received(const QString &token) const
    {
        // Runs the sink's helper script with "show", the mail directory and the token, and waits
        // up to 60 seconds. On a timeout or a non-zero exit it warns and returns an empty array,
        // so callers see no messages.
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral(ZIRA_FIXTURES "/../../scripts/smtp_sink.py"), QStringLiteral("show"), dir, token});
        if (!p.waitForFinished(60000) || p.exitCode() != 0) {
            qWarning() << "smtp_sink.py show failed:" << p.readAllStandardError();
            return {};
        }
        // Output that is not a JSON array also gives an empty array.
        return QJsonDocument::fromJson(p.readAllStandardOutput()).array();
    }
};

// The [Deploy] section as a settings file holds it; "$HOST", "$PORT",
// "$USER" and "$PASSWORD" stand for the sink's values.
DeploySettings deployFrom(const QString &iniText, const SmtpSink &sink)
{
    // Fills the placeholders one after another before parsing, so tests can start from a fixed
    // template such as kDeploy.
    QString text = iniText;
    text.replace(QLatin1String("$HOST"), sink.host)
        .replace(QLatin1String("$PORT"), sink.port)
        .replace(QLatin1String("$USER"), sink.user)
        .replace(QLatin1String("$PASSWORD"), sink.password);
    // Parses the text as a settings file's bytes, the same way a file on disk would be read.
    return ReadDeploySettings(IniFile::fromBytes(text.toUtf8()));
}

// Sets no SmtpFrom, so the sender falls back to SmtpUser. archiveMailed relies on this when it
// expects the mail to come from the sink's user.
const QString kDeploy = QStringLiteral("[SZIRA]\nIntro=1\n[Deploy]\nSmtpHost=$HOST\nSmtpPort=$PORT\nSmtpUser=$USER\n"
                                       "SmtpPassword=$PASSWORD\nSmtpTo=webmaster@zira.test\n");

// Fixed, so the archive name is predictable. Its 42 seconds do not appear, because the name stops
// at the minute.
const QDateTime kNow(QDate(2024, 1, 31), QTime(15, 30, 42));

// The archive's records as Python's csv module reads them (code page 1252,
// ";"): one line per record, fields joined by "|".
QStringList csvRecords(const QString &path)
{
    // The csv module removes the quotes around each ';'-separated field. A line such as "C1";"Ana"
    // therefore becomes C1|Ana, written out as UTF-8.
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import csv,sys\n"
                            "with open(sys.argv[1], newline='', encoding='cp1252') as f:\n"
                            "    for r in csv.reader(f, delimiter=';'):\n"
                            "        sys.stdout.buffer.write(('|'.join(r) + '\\n').encode('utf-8'))\n"),
             path});
    // Any failure gives an empty list, so the size checks in callers fail instead of reading stale
    // output.
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << "python csv failed:" << p.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

// Test object for the archive delivery. m_templateDir lives for the whole run, while m_dir and
// m_dados are rebuilt for each test.
class TestArchive : public QObject {
    Q_OBJECT

    QTemporaryDir m_templateDir;
    QString m_template; // a staging database created once, copied for each test
    // Recreated in init and destroyed in cleanup after m_dados, so the database files are released
    // before their directory is removed.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Receives everything TDados and DeliverArchive report. It is cleared in init, and most tests
    // expect it to stay empty.
    test::RecordingSink m_messages;
    // Replaced each time clientes runs, so one test can switch to a fresh staging database.
    std::unique_ptr<TDados> m_dados;

    // A project's staging database with the clients given ("code=name").
    StagingTable &clientes(const QStringList &rows)
    {
        // Any previous TDados is destroyed here, before the new copy of the database is opened.
        m_dados = std::make_unique<TDados>(DetectInstalledProviders(), &m_messages);
        m_dados->StagingParameters.database = m_dir->filePath(QStringLiteral("p.mdb"));
        // qFatal is used because QVERIFY returns without a value and cannot be used in a function
        // that returns a reference. A failure here aborts the whole run.
        if (!QFile::copy(m_template, m_dados->StagingParameters.database) || !m_dados->OpenAllDatabase(true))
            qFatal("cannot open the staging database copy");
        StagingTable &t = *m_dados->GetTTable(QStringLiteral("TabClientes"));
        for (const QString &row : rows) {
            t.insert();
            // The code is the text before the first '='; the name is everything after it, so a
            // name may itself contain '='.
            t.setValue(QStringLiteral("cli_Codigo"), row.section(QLatin1Char('='), 0, 0));
            t.setValue(QStringLiteral("cli_Nome"), row.section(QLatin1Char('='), 1));
            t.post();
        }
        return t;
    }

    // Builds the request every test starts from.
    ArchiveRequest request(const QString &folder) const
    {
        ArchiveRequest r;
        r.projectFolder = folder;
        r.targetTable = QStringLiteral("Clientes");
        r.projectName = QStringLiteral("Padaria");
        r.tableCaption = QStringLiteral("Clientes");
        r.now = kNow;
        // runStart is taken from the real clock, not from r.now. Every expected log line shows
        // 00h01'05", which is the 65 seconds set here.
        r.runStart = QDateTime::currentDateTime().addSecs(-65);
        // Left at 7 when nothing is written (emptyTableSendsNothing) and replaced by the record
        // count when something is.
        r.doneCount = 7;
        r.programName = QStringLiteral("ZIRASSIST");
        return r;
    }

private slots:
    void initTestCase()
    {
        // The template is built under its own home directory, before init starts giving each test
        // a separate one.
        qputenv("ZIRA_HOME", m_templateDir.path().toUtf8());
        m_template = m_templateDir.filePath(QStringLiteral("template.mdb"));
        TDados dados(DetectInstalledProviders(), &m_messages);
        dados.StagingParameters.database = m_template;
        // The template file does not exist yet; opening with true must leave a staging database at
        // that path for clientes to copy.
        QVERIFY(dados.OpenAllDatabase(true));
        // Closed so that clientes can copy the file.
        dados.CloseAllDatabase();
        // Building the template must not report anything.
        QCOMPARE(m_messages.messages, QStringList());
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Each test gets its own ZIRA_HOME, so files written under the home do not carry over
        // between tests.
        qputenv("ZIRA_HOME", m_dir->path().toUtf8());
        m_messages = test::RecordingSink();
    }
    void cleanup()
    {
        m_dados.reset();
        m_dir.reset();
    }

    void archiveWithoutMail_data()
    {
        QTest::addColumn<QString>("subfolder");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        // Every record has the code and name, then 14 empty quoted fields, then the fixed tail
        // ending in CR LF.
        const QByteArray empty14 = QByteArray("\"\";").repeated(14);
        const QByteArray tail = "F;\"\";00000.00;0001;F;\"\";\"\";\"\";\"\";\"\"\r\n";
        // The expected bytes are in code page 1252: \xE3 is ã and \xE9 is é.
        QTest::newRow("two clients") << QStringLiteral("arquivos") << kNow
                                     << QStringList{QStringLiteral("C1=Padaria São João"), QStringLiteral("C2=Zé")}
                                     << QStringLiteral("Clientes_202401311530.KPX")
                                     << QByteArray("\"C1\";\"Padaria S\xE3o Jo\xE3o\";") + empty14 + tail +
                                            QByteArray("\"C2\";\"Z\xE9\";") + empty14 + tail;
        // The time 00:01:59 gives 0001 in the name, so seconds are dropped rather than rounded.
        // The trailing '/' on the folder must not double the separator in the path.
        QTest::newRow("folder with a trailing separator, one minute past midnight")
            << QStringLiteral("arquivos/") << QDateTime(QDate(2023, 12, 5), QTime(0, 1, 59))
            << QStringList{QStringLiteral("9=Nove")} << QStringLiteral("Clientes_202312050001.KPX")
            << QByteArray("\"9\";\"Nove\";") + empty14 + tail;
    }
    void archiveWithoutMail()
    {
        QFETCH(QString, subfolder);
        QFETCH(QDateTime, now);
        QFETCH(QStringList, rows);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        StagingTable &target = clientes(rows);
        // The expected folder is written without the trailing separator, so both data rows must
        // end in the same normalized path.
        const QString folder = m_dir->filePath(QStringLiteral("arquivos"));
        QVERIFY(QDir().mkpath(folder));
        ArchiveRequest r = request(m_dir->filePath(subfolder));
        r.now = now;
        RecordingProgress progress;

        const ArchiveOutcome out = DeliverArchive(*m_dados, target, r, progress, &m_messages);

        const QString path = folder + QLatin1Char('/') + fileName;
        const QString created = QStringLiteral("Arquivo %1 criado!").arg(path);
        QCOMPARE(out.archivePath, path);
        QCOMPARE(test::readAll(path), content);
        QCOMPARE(out.phase, Phase::Complete);
        // doneCount becomes the number of records written, replacing the 7 from request().
        QCOMPARE(out.doneCount, int(rows.size()));
        QCOMPARE(out.eMessage, created);
        // The log runs: start, completion, the count and elapsed time, and last the created-file
        // line that is also the outcome's message.
        QCOMPARE(progress.texts(),
                 (QStringList{QStringLiteral("Gerando arquivo ") + path, QStringLiteral("Processo concluído!"),
                              QStringLiteral("Foram exportados %1 registros em 00h01'05\" para Clientes.").arg(rows.size()),
                              created}));
        QCOMPARE(progress.progressTexts(),
                 (QStringList{QStringLiteral("1|Gerando arquivo \"Clientes.KPX\". Aguarde..."), QStringLiteral("1|") + created,
                              QStringLiteral("19|Processo concluído!")}));
        // At least one progress event must have been sent while the run went on.
        QVERIFY(progress.events > 0);
        QCOMPARE(m_messages.messages, QStringList());
        QCOMPARE(m_messages.plain, QStringList());
    }

    // Names code page 1252 cannot hold go as their nearest letters ("?" only
    // where there is none), each change logged: 100 lines, then a count.
    void nearestCharactersLogged()
    {
        QStringList rows;
        // 103 generated names plus one more give 104 records. Each generated name has four letters
        // that code page 1252 lacks (Ł, Ż, ł, ć), but it counts as one changed field. ó exists in
        // 1252 and is kept.
        for (int i = 1; i <= 103; ++i)
            rows << QStringLiteral("C%1=Łukasz Żółć %1").arg(i);
        rows << QStringLiteral("C999=José Ωmega");
        StagingTable &target = clientes(rows);
        RecordingProgress progress;
        const ArchiveOutcome out = DeliverArchive(*m_dados, target, request(m_dir->path()), progress, &m_messages);
        QCOMPARE(out.phase, Phase::Complete);

        const QStringList read = csvRecords(out.archivePath);
        QCOMPARE(read.size(), 104);
        // The pattern is anchored at "code|", so "C1" does not also match C10 or C100. The first
        // match's second field is the name.
        const auto record = [&](const char *code) {
            return read.filter(QRegularExpression(QStringLiteral("^%1\\|").arg(QLatin1String(code)))).value(0).section(QLatin1Char('|'), 1, 1);
        };
        QCOMPARE(record("C1"), QStringLiteral("Lukasz Zólc 1"));
        // Ω has no nearest letter in code page 1252, so it becomes "?".
        QCOMPARE(record("C999"), QStringLiteral("José ?mega"));

        // Records are numbered in the archive's order (by name: José first).
        const QStringList changed = progress.texts().filter(QStringLiteral("gravado como"));
        // 104 fields changed. Only 100 are logged one by one, and the remaining 4 are summed up in
        // the "Mais 4" line checked below.
        QCOMPARE(changed.size(), 100);
        QCOMPARE(changed.first(), QStringLiteral("Registro 1, campo Nome: \"José Ωmega\" gravado como \"José ?mega\" no arquivo."));
        // Names sort as text, so "…1" comes before "…10" and record 2 is client C1.
        QCOMPARE(changed.at(1), QStringLiteral("Registro 2, campo Nome: \"Łukasz Żółć 1\" gravado como \"Lukasz Zólc 1\" no arquivo."));
        QVERIFY(progress.texts().contains(QStringLiteral("Mais 4 campos gravados com caracteres aproximados no arquivo.")));
    }

    // A price or a stock line names its product (a hidden field) in its
    // dataset position; the customers' archive keeps its columns.
    void linesNameTheirProduct_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("insert");
        QTest::addColumn<QString>("expected");
        // Numbers are written at fixed width: code 1 becomes 0001 and price 10.5 becomes 00010.50.
        QTest::newRow("Precos") << "Precos" << "INSERT INTO Precos (pre_Codigo, pre_Produto, pre_Preco) VALUES (1, 'P7', 10.5)"
                                << "0001|P7|00010.50";
        QTest::newRow("Estoques") << "Estoques"
                                  << "INSERT INTO Estoques (est_Produto, est_Data, est_Estoque) VALUES ('P7', '2024-01-31 00:00:00', 10)"
                                  << "P7|20240131000000|0010";
    }
    void linesNameTheirProduct()
    {
        QFETCH(QString, table);
        QFETCH(QString, insert);
        QFETCH(QString, expected);
        // Creates the TDados and its staging database. The client row itself is not used by the
        // price and stock archives.
        clientes({QStringLiteral("C1=Ana")});
        // The row goes in through the raw connection, behind the staging table's back.
        m_dados->ConexaoBD().exec(insert);
        StagingTable &target = *m_dados->GetTTable(QStringLiteral("Tab") + table);
        target.close();
        target.open();
        ArchiveRequest r = request(m_dir->path());
        r.targetTable = table;
        RecordingProgress progress;
        const ArchiveOutcome out = DeliverArchive(*m_dados, target, r, progress, &m_messages);
        QCOMPARE(out.phase, Phase::Complete);
        QCOMPARE(csvRecords(out.archivePath), QStringList{expected});

        StagingTable &customers = *m_dados->GetTTable(QStringLiteral("TabClientes"));
        customers.close();
        customers.open();
        r.targetTable = QStringLiteral("Clientes");
        // The same progress recorder is reused; only the archive's columns are checked here.
        const ArchiveOutcome other = DeliverArchive(*m_dados, customers, r, progress, &m_messages);
        QCOMPARE(csvRecords(other.archivePath).value(0).count(QLatin1Char('|')), 25); // 26 columns
    }

    // What is at the archive's name before the run decides where it goes:
    // only an archive this project wrote, still as it wrote it, is replaced.
    void archiveNameTaken_data()
    {
        QTest::addColumn<QString>("before"); // "own", "foreign", "own then changed", "foreign CSV"
        QTest::addColumn<QString>("written"); // the name the second archive takes
        QTest::newRow("own archive of the minute replaced") << "own" << "Clientes_202401311530.KPX";
        QTest::newRow("another project's archive kept") << "foreign" << "Clientes_202401311530-2.KPX";
        QTest::newRow("own name, another file now") << "own then changed" << "Clientes_202401311530-2.KPX";
        QTest::newRow("a CSV of that name kept") << "foreign CSV" << "Clientes_202401311530-2.KPX";
    }
    void archiveNameTaken()
    {
        QFETCH(QString, before);
        QFETCH(QString, written);
        const QString folder = m_dir->filePath(QStringLiteral("pasta"));
        QVERIFY(QDir().mkpath(folder));
        // The name the first run takes for the fixed minute of kNow.
        const QString first = folder + QStringLiteral("/Clientes_202401311530.KPX");
        const QString projectFile = m_dir->filePath(QStringLiteral("projeto.ini"));
        const QString otherProject = m_dir->filePath(QStringLiteral("outro.ini"));
        ArchiveRequest r = request(folder);
        // With a project file set, the run records the archive it wrote in that file, which the
        // final check reads.
        r.projectFile = projectFile;
        QByteArray kept; // the bytes that must survive at `first` (or the CSV)
        // A CSV with the archive's base name counts as taking the name, even though the extension
        // differs. clientes({}) only sets up the database here.
        if (before == QLatin1String("foreign CSV")) {
            kept = "alheio\r\n";
            test::writeAll(folder + QStringLiteral("/Clientes_202401311530.CSV"), kept);
            clientes({});
        } else {
            // A first archive, by this project or by another one.
            ArchiveRequest earlier = r;
            // For "foreign", the first archive is written under another project file, so this
            // project has no record of it.
            earlier.projectFile = before == QLatin1String("foreign") ? otherProject : projectFile;
            RecordingProgress progress;
            QCOMPARE(DeliverArchive(*m_dados, clientes({QStringLiteral("A1=Antigo")}), earlier, progress, &m_messages)
                         .archivePath,
                     first);
            if (before == QLatin1String("own then changed")) {
                // Someone put another file under the name.
                QVERIFY(QFile::remove(first));
                test::writeAll(first, "substituto\r\n");
            }
            // Snapshot of what sits at the name before the second run, to compare after it.
            kept = test::readAll(first);
            m_dados.reset();
            m_dados = std::make_unique<TDados>(DetectInstalledProviders(), &m_messages);
            m_dados->StagingParameters.database = m_dir->filePath(QStringLiteral("p2.mdb"));
            QVERIFY(QFile::copy(m_template, m_dados->StagingParameters.database));
            QVERIFY(m_dados->OpenAllDatabase(true));
        }
        StagingTable &target = *m_dados->GetTTable(QStringLiteral("TabClientes"));
        target.insert();
        target.setValue(QStringLiteral("cli_Codigo"), QStringLiteral("N1"));
        target.setValue(QStringLiteral("cli_Nome"), QStringLiteral("Novo"));
        target.post();
        RecordingProgress progress;
        const ArchiveOutcome out = DeliverArchive(*m_dados, target, r, progress, &m_messages);
        QCOMPARE(out.phase, Phase::Complete);
        QCOMPARE(out.archivePath, folder + QLatin1Char('/') + written);
        QVERIFY(test::readAll(out.archivePath).startsWith("\"N1\";\"Novo\";"));
        QCOMPARE(test::readAll(out.archivePath).count("\r\n"), 1);
        // Whenever the archive moves to "-2", the file at the original name must keep its bytes.
        // The first log line must then say the file was not written by this project.
        if (written.endsWith(QLatin1String("-2.KPX"))) {
            const QString keptPath = before == QLatin1String("foreign CSV")
                ? folder + QStringLiteral("/Clientes_202401311530.CSV")
                : first;
            QCOMPARE(test::readAll(keptPath), kept);
            QVERIFY2(progress.texts().first().contains(QStringLiteral("não foi gravado por este projeto")),
                     qPrintable(progress.texts().first()));
        }
        // The project file lists the archive it wrote.
        QVERIFY(test::readAll(projectFile).contains(("=" + out.archivePath + "\n").toUtf8()));
    }

    // Nothing to write: the export's own message ends the log, the phase
    // stays at the archive's and nothing is mailed.
    void emptyTableSendsNothing()
    {
        const SmtpSink sink;
        StagingTable &target = clientes({});
        // A unique token in the project name makes the sink's search match only this run's mail.
        const QString token = QUuid::createUuid().toString(QUuid::Id128);
        ArchiveRequest r = request(m_dir->path());
        r.projectName = token;
        r.sendEmail = true;
        r.deploy = deployFrom(kDeploy, sink);
        RecordingProgress progress;

        const ArchiveOutcome out = DeliverArchive(*m_dados, target, r, progress, &m_messages);

        // With no records, the phase stays at Archive and doneCount keeps the 7 from the request.
        QCOMPARE(out.phase, Phase::Archive);
        QCOMPARE(out.doneCount, 7);
        QVERIFY(!out.eMessage.isEmpty());
        QCOMPARE(progress.texts(), (QStringList{QStringLiteral("Gerando arquivo ") + out.archivePath, out.eMessage}));
        // The absence of mail is only checked when a sink is configured.
        if (sink.available())
            QCOMPARE(sink.received(token).size(), 0);
    }

    void archiveMailed_data()
    {
        QTest::addColumn<QString>("evento");
        QTest::addColumn<QString>("nome");
        QTest::addColumn<bool>("optionsRow"); // whether OpcoesExtras holds its row
        QTest::newRow("event and tenant") << QStringLiteral("Convenção de Vendas 2024")
                                          << QStringLiteral("Padaria São João Ltda") << true;
        QTest::newRow("empty tenant") << QStringLiteral("Feira") << QString() << true;
        QTest::newRow("options never saved") << QString() << QString() << false;
    }
    void archiveMailed()
    {
        QFETCH(QString, evento);
        QFETCH(QString, nome);
        QFETCH(bool, optionsRow);
        const SmtpSink sink;
        if (!sink.available())
            QSKIP("The test SMTP sink is not configured (ZIRA_TEST_SMTP_* not set): run ./test.sh or scripts/start-services.sh");
        StagingTable &target = clientes({QStringLiteral("C1=Padaria São João"), QStringLiteral("C2=Zé")});
        // Changed after the options were read: the mail must read them again.
        StagingTable &extras = *m_dados->GetTTable(QStringLiteral("TabOpcoesExtras"));
        extras.open();
        // The copied template starts with no options row; only the data rows with optionsRow add
        // one.
        QCOMPARE(extras.recordCount(), 0);
        if (optionsRow)
            m_dados->SQLCmd(QStringLiteral("INSERT INTO OpcoesExtras (opc_Evento, opc_Nome) VALUES (:e, :n)"),
                            {{QStringLiteral("e"), evento}, {QStringLiteral("n"), nome.isNull() ? QVariant() : QVariant(nome)}});
        // The token makes both the project name and the sink search unique to this run.
        const QString token = QStringLiteral("Projeto ") + QUuid::createUuid().toString(QUuid::Id128);
        ArchiveRequest r = request(m_dir->path());
        r.projectName = token;
        r.sendEmail = true;
        r.deploy = deployFrom(kDeploy, sink);
        RecordingProgress progress;

        const ArchiveOutcome out = DeliverArchive(*m_dados, target, r, progress, &m_messages);

        const QString sent = QStringLiteral("E-mail (com o arquivo KPX anexo) foi enviado à Orlenda do Brasil!");
        const QString created = QStringLiteral("Arquivo %1 criado!").arg(out.archivePath);
        QCOMPARE(out.eMessage, sent);
        QCOMPARE(out.phase, Phase::Complete);
        QCOMPARE(out.doneCount, 2);
        QCOMPARE(progress.texts(),
                 (QStringList{QStringLiteral("Gerando arquivo ") + out.archivePath, QStringLiteral("Processo concluído!"),
                              QStringLiteral("Foram exportados 2 registros em 00h01'05\" para Clientes."), created, sent}));

        const QJsonArray found = sink.received(token);
        QCOMPARE(found.size(), 1);
        const QJsonObject m = found[0].toObject();
        // The subject is the program name in brackets, then the archive's file name.
        QCOMPARE(m["subject"].toString(), QStringLiteral("[ZIRASSIST] Clientes_202401311530.KPX"));
        // kDeploy has no SmtpFrom, so the sender is the SMTP user.
        QCOMPARE(m["from"].toString(), sink.user);
        QCOMPARE(m["envelope_to"].toString(), QStringLiteral("webmaster@zira.test"));
        QCOMPARE(m["texts"].toArray().size(), 1);
        // Line endings are normalized before the body is split. The empty string stands for the
        // blank line before the closing line.
        QCOMPARE(m["texts"][0].toString().replace(QLatin1String("\r\n"), QLatin1String("\n")).split(QLatin1Char('\n')),
                 (QStringList{QStringLiteral("Evento: ") + evento, QStringLiteral("Locatário: ") + nome,
                              QStringLiteral("Projeto: ") + token, QStringLiteral("Tabela: Clientes"), QString(),
                              QStringLiteral("Mensagem enviada do ZIR - Assistente de Importação versão ") +
                                  QString::fromLatin1(version::ProgramVersion)}));
        const QJsonArray files = m["attachments"].toArray();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files[0]["filename"].toString(), QStringLiteral("Clientes_202401311530.KPX"));
        QCOMPARE(files[0]["content_type"].toString(), QStringLiteral("application/octet-stream"));
        const QByteArray archive = test::readAll(out.archivePath);
        QVERIFY(archive.startsWith("\"C1\";\"Padaria S\xE3o Jo\xE3o\";"));
        // The attachment's base64 data must decode to exactly the bytes of the archive on disk.
        QCOMPARE(QByteArray::fromBase64(files[0]["data"].toString().toLatin1()), archive);
    }

    // A mail that cannot go: the archive stays, the phase stays at 19, the
    // error is the last log line, and no password shows anywhere.
    void mailFails_data()
    {
        QTest::addColumn<QString>("deploy");
        QTest::addColumn<bool>("needsSink");
        QTest::addColumn<QString>("expected"); // the last line, or a part of it after "~"
        // Removes the "KEY=value" line, together with the newline before it, from kDeploy.
        const auto without = [](const char *key) {
            QString text = kDeploy;
            return text.remove(QRegularExpression(QStringLiteral("\n%1=[^\n]*").arg(QLatin1String(key))));
        };
        const QString incomplete = QStringLiteral("Configuração de envio incompleta: [Deploy] %1 não definido no arquivo de configurações.");
        QTest::newRow("refused login") << QString(kDeploy).replace(QLatin1String("$PASSWORD"), QLatin1String("senha-errada-9x7"))
                                       << true << QStringLiteral("~535 5.7.8 Authentication credentials invalid");
        QTest::newRow("refused recipient")
            << QString(kDeploy).replace(QLatin1String("webmaster@"), QLatin1String("recusado@")) << true
            << QStringLiteral("~550 5.1.1");
        QTest::newRow("no SmtpHost") << without("SmtpHost") << false << incomplete.arg(QLatin1String("SmtpHost"));
        QTest::newRow("no SmtpUser") << without("SmtpUser") << false << incomplete.arg(QLatin1String("SmtpUser"));
        QTest::newRow("empty SmtpPassword") << QString(kDeploy).replace(QLatin1String("$PASSWORD"), QString()) << false
                                            << incomplete.arg(QLatin1String("SmtpPassword"));
        QTest::newRow("no SmtpTo") << without("SmtpTo") << false << incomplete.arg(QLatin1String("SmtpTo"));
        QTest::newRow("no [Deploy] section") << QStringLiteral("[SZIRA]\nIntro=1\n") << false
                                             << incomplete.arg(QLatin1String("SmtpHost"));
        QTest::newRow("port that is not a number")
            << QString(kDeploy).replace(QLatin1String("$PORT"), QLatin1String("25a")) << false
            << QStringLiteral("Configuração de envio inválida: [Deploy] SmtpPort \"25a\" não é uma porta (1 a 65535).");
    }
    void mailFails()
    {
        QFETCH(QString, deploy);
        QFETCH(bool, needsSink);
        QFETCH(QString, expected);
        SmtpSink sink;
        if (needsSink && !sink.available())
            QSKIP("The test SMTP sink is not configured (ZIRA_TEST_SMTP_* not set): run ./test.sh or scripts/start-services.sh");
        // These cases must fail before any connection. Port 9 on the loopback address gives them a
        // closed target, and a known password lets the leak check at the end look for it.
        if (!needsSink) {
            // Nothing may reach a server in these cases: a closed port makes sure.
            sink.host = QStringLiteral("127.0.0.1");
            sink.port = QStringLiteral("9");
            sink.user = QStringLiteral("postmaster@zira.test");
            sink.password = QStringLiteral("segredo-de-teste-5k2");
        }
        StagingTable &target = clientes({QStringLiteral("C1=Um"), QStringLiteral("C2=Dois")});
        ArchiveRequest r = request(m_dir->path());
        r.sendEmail = true;
        r.deploy = deployFrom(deploy, sink);
        RecordingProgress progress;

        const ArchiveOutcome out = DeliverArchive(*m_dados, target, r, progress, &m_messages);

        // When the mail fails, the phase is Delivered, not Complete, and the archive file stays on
        // disk.
        QCOMPARE(out.phase, Phase::Delivered);
        QCOMPARE(out.doneCount, 2);
        QVERIFY(QFile::exists(out.archivePath));
        const QStringList texts = progress.texts();
        QCOMPARE(texts.mid(0, 4), (QStringList{QStringLiteral("Gerando arquivo ") + out.archivePath,
                                               QStringLiteral("Processo concluído!"),
                                               QStringLiteral("Foram exportados 2 registros em 00h01'05\" para Clientes."),
                                               QStringLiteral("Arquivo %1 criado!").arg(out.archivePath)}));
        // The four lines up to the created-file line are the same as in a successful run; the
        // fifth and last one is the mail error.
        QCOMPARE(texts.size(), 5);
        QCOMPARE(texts.last(), out.eMessage);
        if (expected.startsWith(QLatin1Char('~')))
            QVERIFY2(out.eMessage.contains(expected.mid(1)), qPrintable(out.eMessage));
        else
            QCOMPARE(out.eMessage, expected);

        // Gathers every piece of text the run produced, both the log and the messages.
        QStringList everything = progress.lines + progress.progressTexts() + m_messages.messages + m_messages.plain;
        for (const QString &password : {sink.password, r.deploy.smtpPassword}) {
            // An empty password is skipped because every string contains the empty string, which
            // would fail the check.
            if (password.isEmpty())
                continue;
            for (const QString &text : everything)
                QVERIFY2(!text.contains(password), qPrintable(text));
        }
    }

    void readDeploySettings_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QStringList>("expected"); // host, port, user, password, from, to, CA file
        QTest::newRow("complete") << QByteArray("[Deploy]\nSmtpHost = smtp.example.com.br \nSmtpPort=2525\n"
                                                "SmtpUser=postmaster@example.com.br\nSmtpPassword=abc123def4\n"
                                                "SmtpFrom=envio@example.com.br\nSmtpTo=webmaster@example.com.br\n"
                                                "SmtpCaFile=/etc/ssl/vendor.pem\n")
                                  << QStringList{"smtp.example.com.br", "2525", "postmaster@example.com.br", "abc123def4",
                                                 "envio@example.com.br", "webmaster@example.com.br", "/etc/ssl/vendor.pem"};
        QTest::newRow("port and sender by default")
            << QByteArray("[deploy]\r\nsmtphost=mail\r\nsmtpuser=pm@x.com\r\nsmtppassword=p\r\nsmtpto=wm@x.com\r\n")
            << QStringList{"mail", "587", "pm@x.com", "p", "pm@x.com", "wm@x.com", ""};
        QTest::newRow("empty sender is the user")
            << QByteArray("[Deploy]\nSmtpUser=pm@x.com\nSmtpFrom=\n")
            << QStringList{"", "587", "pm@x.com", "", "pm@x.com", "", ""};
        QTest::newRow("other sections ignored") << QByteArray("[SZIRA]\nSmtpHost=errado\n")
                                                << QStringList{"", "587", "", "", "", "", ""};
    }
    void readDeploySettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, expected);
        const DeploySettings d = ReadDeploySettings(IniFile::fromBytes(ini));
        // The fields are compared in the same order as the expected column: host, port, user,
        // password, sender, recipient, CA file.
        QCOMPARE((QStringList{d.smtpHost, d.smtpPort, d.smtpUser, d.smtpPassword, d.smtpFrom, d.smtpTo, d.smtpCaFile}),
                 expected);
    }
};

// Builds a main() for a test that needs no GUI application object.
QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
