// The direct load from a real staging database into a destination brought to
// the ZIR schema: a SQLite destination file and a database on the test
// MariaDB server (scripts/start-services.sh).
#include "../common_test/recording_progress.h"
#include "delivery/direct_load.h"

#include "db/connection.h"
#include "db/database.h"
#include "schema/staging.h"
#include "zir/tdados.h"

#include "../common_test/csv_rows.h"
#include "../common_test/mysql_test_db.h"
#include "../common_test/recording_sink.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zira;

namespace {

using zira::test::RecordingProgress;

// A row as "code|name|city"; an empty city is NULL.
using Rows = QStringList;

// Text that would break a statement built by pasting values into SQL.
const QString kHostile = QStringLiteral("x'; DROP TABLE Clientes;--\"\\%ç");

} // namespace

class TestDirectLoad : public QObject {
    Q_OBJECT

    QTemporaryDir m_templateDir;
    // Path of a staging database built once in initTestCase. Every test copies it, both as its
    // staging database and as the SQLite destination, since it already has the ZIR schema.
    QString m_template;
    // A fresh folder for each test, made in init and released in cleanup.
    std::unique_ptr<QTemporaryDir> m_dir;
    test::RecordingSink m_messages;
    // Owns the staging database opened by staged(); each call replaces the previous one.
    std::unique_ptr<TDados> m_dados;
    // Set only when a test uses the MariaDB destination.
    std::unique_ptr<test::MySqlTestDb> m_mysql;
    // Set by destination() and used, together with m_dest, to build the destination connection
    // string for both the load and the read-back.
    Providers m_providers;
    ConnectionFields m_dest;

    // Copies the template into the test folder, opens it as staging, and posts each
    // "code|name|city" row into TabClientes. An empty city is never set, so it stays NULL. qFatal
    // is used because QVERIFY can only return from a void function, and this one returns a
    // reference.
    StagingTable &staged(const Rows &rows)
    {
        m_dados = std::make_unique<TDados>(DetectInstalledProviders(), &m_messages);
        m_dados->StagingParameters.database = m_dir->filePath(QStringLiteral("p.mdb"));
        if (!QFile::copy(m_template, m_dados->StagingParameters.database) || !m_dados->OpenAllDatabase(true))
            qFatal("cannot open the staging database copy");
        // The returned table belongs to m_dados and stays valid until the next staged() call or
        // cleanup.
        StagingTable &t = *m_dados->GetTTable(QStringLiteral("TabClientes"));
        for (const QString &row : rows) {
            const QStringList p = row.split(QLatin1Char('|'));
            // Each record needs insert(), then its values, then post() before it counts as staged.
            t.insert();
            t.setValue(QStringLiteral("cli_Codigo"), p.at(0));
            t.setValue(QStringLiteral("cli_Nome"), p.at(1));
            if (!p.at(2).isEmpty())
                t.setValue(QStringLiteral("cli_Cidade"), p.at(2));
            t.post();
        }
        return t;
    }

    // A destination with the ZIR schema and the rows given; false with a
    // failure recorded when it cannot be made.
    bool destination(const QString &engine, const Rows &rows, const QString &extraSql = {})
    {
        // For MariaDB a new server database is created and given the ZIR tables. Any failure
        // returns false so the caller's QVERIFY stops the test.
        if (engine == QLatin1String("mysql")) {
            m_mysql = std::make_unique<test::MySqlTestDb>();
            if (!m_mysql->ok()) {
                qWarning() << m_mysql->error();
                return false;
            }
            m_providers = m_mysql->providers();
            m_dest = {EngineChoice::MySQL, test::MySqlTestDb::server(), false, test::MySqlTestDb::user(),
                      test::MySqlTestDb::password(), m_mysql->name()};
            Database db;
            bool newer = false;
            // Creates the ZIR schema on the server database. This local connection closes when the
            // branch ends, before the rows are written through the destination string.
            if (!OpenStagingString(db, m_mysql->connectionString(), m_messages, newer))
                return false;
        } else {
            m_providers = DetectInstalledProviders();
            const QString file = m_dir->filePath(QStringLiteral("destino.mdb"));
            // A SQLite destination is just another copy of the template, so it starts with the
            // same schema.
            if (!QFile::copy(m_template, file))
                return false;
            m_dest = {EngineChoice::Access, {}, false, {}, {}, file};
        }
        Database db;
        // Opens the destination through DestinationConnectionString, the same path the load itself
        // uses.
        db.open(DestinationConnectionString(m_providers, m_dest));
        for (const QString &row : rows) {
            const QStringList p = row.split(QLatin1Char('|'));
            db.exec(QStringLiteral("INSERT INTO Clientes (cli_Codigo, cli_Nome, cli_Cidade) VALUES (:c, :n, :d)"),
                    {{QStringLiteral("c"), p.at(0)},
                     {QStringLiteral("n"), p.at(1)},
                     {QStringLiteral("d"), p.at(2).isEmpty() ? QVariant() : QVariant(p.at(2))}});
        }
        // Runs after the rows are inserted, so a unique index or a dropped column applies to the
        // existing data too.
        if (!extraSql.isEmpty())
            db.exec(extraSql);
        return true;
    }

    // Reads the destination back, ordered by code, in the same "code|name|city" form. A NULL city
    // reads as empty, so it compares equal to rows written with an empty city.
    Rows destinationRows()
    {
        Database db;
        db.open(DestinationConnectionString(m_providers, m_dest));
        QSqlQuery q = db.select(QStringLiteral("SELECT cli_Codigo, cli_Nome, cli_Cidade FROM Clientes ORDER BY cli_Codigo"));
        Rows out;
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|') +
                       (q.value(2).isNull() ? QString() : q.value(2).toString());
        return out;
    }

    // The request's count starts at 5. The tests always expect counts that ignore it, which shows
    // the outcome's count is not taken from the request.
    DirectLoadRequest request(bool updateOnly) const
    {
        DirectLoadRequest r;
        r.destination = m_dest;
        r.targetTable = QStringLiteral("Clientes");
        r.targetPrefix = QStringLiteral("cli_");
        r.tableCaption = QStringLiteral("Clientes");
        r.matchKeys = {QStringLiteral("cli_Codigo")};
        r.updateOnly = updateOnly;
        r.doneCount = 5;
        // Kept in the test folder so the tests can check that the file appears only when records
        // are refused.
        r.refusedFile = m_dir->filePath(QStringLiteral("Clientes_recusados_20240131153005.csv"));
        return r;
    }

    // Returns at once for an empty password, since every string contains the empty string and the
    // check would always fail.
    static void noPasswordIn(const RecordingProgress &progress, const DirectLoadOutcome &out, const QString &password)
    {
        if (password.isEmpty())
            return;
        for (const QString &line : progress.lines)
            QVERIFY2(!line.contains(password), qPrintable(line));
        QVERIFY(!out.eMessage.contains(password));
    }

private slots:
    // Builds the template once with ZIRA_HOME pointing at its folder, then closes it so init can
    // copy it while it is not open.
    void initTestCase()
    {
        qputenv("ZIRA_HOME", m_templateDir.path().toUtf8());
        m_template = m_templateDir.filePath(QStringLiteral("template.mdb"));
        TDados dados(DetectInstalledProviders(), &m_messages);
        dados.StagingParameters.database = m_template;
        QVERIFY(dados.OpenAllDatabase(true));
        dados.CloseAllDatabase();
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Each test points ZIRA_HOME at its own folder, and the sink is emptied so messages from
        // earlier tests do not leak in.
        qputenv("ZIRA_HOME", m_dir->path().toUtf8());
        m_messages = test::RecordingSink();
    }
    void cleanup()
    {
        // The staging and server objects are released before their folder, so their files are
        // closed before it is removed.
        m_dados.reset();
        m_mysql.reset();
        m_dir.reset();
    }

    void parameterName_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("name");
        // The prefix is removed wherever it occurs, ignoring letter case. "pro_Codpro_Barras"
        // loses both "pro_" and gives "CodBarras". An empty prefix leaves the name unchanged.
        QTest::newRow("prefix") << "cli_Codigo" << "cli_" << "Codigo";
        QTest::newRow("letter case ignored") << "CLI_Nome" << "cli_" << "Nome";
        QTest::newRow("every occurrence") << "pro_Codpro_Barras" << "pro_" << "CodBarras";
        QTest::newRow("no prefix") << "cli_Codigo" << "" << "cli_Codigo";
    }
    void parameterName()
    {
        QFETCH(QString, field);
        QFETCH(QString, prefix);
        QFETCH(QString, name);
        QCOMPARE(ParameterName(field, prefix), name);
    }

    void load_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("updateOnly");
        QTest::addColumn<Rows>("before");
        QTest::addColumn<QString>("extraSql");
        QTest::addColumn<Rows>("stagedRows");
        QTest::addColumn<Rows>("after");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("rejections");

        // Every case runs on both engines, and each row name is prefixed with its engine.
        for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("mysql")}) {
            const QByteArray e = engine.toUtf8() + ": ";
            // An overwrite deletes A1 and Z9 before loading, so only the staged rows remain.
            QTest::newRow(e + "overwrite empties the table first")
                << engine << false << Rows{"A1|Antigo|Recife", "Z9|Outro|"} << QString()
                << Rows{"C1|Um|Natal", "C2|Dois|"} << Rows{"C1|Um|Natal", "C2|Dois|"} << 2 << 0;
            // In update mode, C1 gets its new name, but its NULL staged city leaves Recife in
            // place. C2 is inserted and the unstaged Z9 is left alone.
            QTest::newRow(e + "update: present updated, null city kept, new inserted")
                << engine << true << Rows{"C1|Velho|Recife", "Z9|Outro|Olinda"} << QString()
                << Rows{"C1|Novo|", "C2|Dois|"} << Rows{"C1|Novo|Recife", "C2|Dois|", "Z9|Outro|Olinda"} << 2 << 0;
            QTest::newRow(e + "hostile text arrives byte-exact")
                << engine << true << Rows{} << QString() << Rows{"C1|" + kHostile + "|" + kHostile}
                << Rows{"C1|" + kHostile + "|" + kHostile} << 1 << 0;
            // The unique index on the name makes a second row with an already-used name fail its
            // statement.
            const QString unique = QStringLiteral("CREATE UNIQUE INDEX ux_nome ON Clientes (cli_Nome)");
            // A1 is deleted first. C1 goes in, C2 repeats "Igual" and is refused, and C3 goes in:
            // 2 done and 1 refused of 3.
            QTest::newRow(e + "overwrite: a rejected insert is logged and skipped")
                << engine << false << Rows{"A1|Antigo|"} << unique << Rows{"C1|Igual|", "C2|Igual|", "C3|Outro|"}
                << Rows{"C1|Igual|", "C3|Outro|"} << 2 << 1;
            // A1 already holds "Igual", so inserting C1 is refused while C2 goes in: 1 done and 1
            // refused, and A1 is kept.
            QTest::newRow(e + "update: a rejected statement is logged and skipped")
                << engine << true << Rows{"A1|Igual|"} << unique << Rows{"C1|Igual|", "C2|Outro|"}
                << Rows{"A1|Igual|", "C2|Outro|"} << 1 << 1;
        }
        // A row that cannot be read back makes its record's lookup fail: the
        // record is skipped with the error in the log, the others go on.
        QTest::newRow("sqlite: update: a failed lookup is logged and skipped")
            << QStringLiteral("sqlite") << true << Rows{"C1|boom|"}
            << QStringLiteral("ALTER TABLE Clientes ADD COLUMN zz INTEGER GENERATED ALWAYS AS "
                              "(abs(CASE WHEN cli_Nome = 'boom' THEN -9223372036854775807 - 1 ELSE 0 END)) VIRTUAL")
            << Rows{"C1|Novo|", "C2|Outro|"} << Rows{"C1|boom|", "C2|Outro|"} << 1 << 1;
    }
    void load()
    {
        QFETCH(QString, engine);
        QFETCH(bool, updateOnly);
        QFETCH(Rows, before);
        QFETCH(QString, extraSql);
        QFETCH(Rows, stagedRows);
        QFETCH(Rows, after);
        QFETCH(int, done);
        QFETCH(int, rejections);
        QVERIFY(destination(engine, before, extraSql));
        StagingTable &t = staged(stagedRows);
        RecordingProgress progress;
        // Counts calls to the cancel callback. ++asked is never negative, so it never cancels, and
        // the final count shows it was asked once per staged record.
        int asked = 0;
        const DirectLoadRequest r = request(updateOnly);
        const DirectLoadOutcome out = DeliverToDatabase(m_providers, t, r, progress, [&] { return ++asked < 0; });
        // A refused record leaves the load incomplete.
        const QString message = rejections == 0 ? QStringLiteral("Base SZIR carregada!")
                                                : QStringLiteral("Carga da base SZIR incompleta: %1 de %2 registros "
                                                                 "recusados!")
                                                      .arg(rejections)
                                                      .arg(stagedRows.size());
        QCOMPARE(out.eMessage, message);
        QCOMPARE(out.phase, rejections == 0 ? int(Phase::Complete) : int(Phase::Undelivered));
        QCOMPARE(out.doneCount, done);
        QCOMPARE(out.refused, rejections);
        // The callback is consulted exactly once per staged record.
        QCOMPARE(asked, stagedRows.size());
        QCOMPARE(destinationRows(), after);
        QCOMPARE(QFile::exists(r.refusedFile), rejections > 0);
        QCOMPARE(out.refusedFile, rejections > 0 ? r.refusedFile : QString());
        if (rejections > 0)
            QCOMPARE(test::Cp1252CsvRows(r.refusedFile).size(), 1 + rejections);

        // Expected order of lines: the opening line, one line per rejection, "Processo
        // concluído!", the export count, the refused-file line only when records were refused, and
        // the final message.
        QStringList texts = progress.texts();
        QCOMPARE(texts.first(), QStringLiteral("Carregando base SZIR de Clientes"));
        QCOMPARE(texts.takeLast(), message);
        if (rejections > 0)
            QCOMPARE(texts.takeLast(), QStringLiteral("Registros recusados gravados em ") + r.refusedFile);
        QCOMPARE(texts.at(texts.size() - 2), QStringLiteral("Processo concluído!"));
        QVERIFY(texts.last().startsWith(QStringLiteral("Foram exportados %1 registros").arg(done)));
        // Between the first line and the summary only the rejections' messages.
        QCOMPARE(texts.size() - 3, rejections);
        // The progress views record the bar's text; the first one shown announces the load.
        QCOMPARE(progress.views.first().progressText,
                 QStringLiteral("Carregando dados na base SZIR de Clientes. Aguarde..."));
        noPasswordIn(progress, out, m_dest.password);
    }

    void cancel_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("updateOnly");
        QTest::addColumn<Rows>("after");
        QTest::addColumn<int>("done");
        for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("mysql")}) {
            const QByteArray e = engine.toUtf8() + ": ";
            // The cancel comes while the second record (in the table's
            // order, by name) is sent; that one still goes, the third not.
            QTest::newRow(e + "overwrite rolled back") << engine << false << Rows{"A1|Antigo|"} << 0;
            // In update mode C1 and C2 are kept. The cancel comes during C2, which is still sent,
            // and C3 is never sent: 2 done.
            QTest::newRow(e + "update keeps what was sent")
                << engine << true << Rows{"A1|Antigo|", "C1|Ana|", "C2|Bia|"} << 2;
        }
    }
    void cancel()
    {
        QFETCH(QString, engine);
        QFETCH(bool, updateOnly);
        QFETCH(Rows, after);
        QFETCH(int, done);
        QVERIFY(destination(engine, {"A1|Antigo|"}));
        StagingTable &t = staged({"C1|Ana|", "C2|Bia|", "C3|Caio|"});
        RecordingProgress progress;
        int asked = 0;
        // The callback answers true on its second call, which is the cancel request.
        const DirectLoadOutcome out =
            DeliverToDatabase(m_providers, t, request(updateOnly), progress, [&] { return ++asked == 2; });
        QCOMPARE(out.phase, int(Phase::Delivered));
        QVERIFY(out.cancelled);
        QCOMPARE(out.eMessage, QStringLiteral("Processo cancelado!"));
        QCOMPARE(out.doneCount, done);
        QCOMPARE(destinationRows(), after);
        QVERIFY(!progress.texts().contains(QStringLiteral("Base SZIR carregada!")));
        QCOMPARE(progress.views.last().progressText, QStringLiteral("Processo cancelado!"));
    }

    // The destination numbers its own rows: an overwrite after two old rows
    // goes on from 3, whatever the staged numbers are.
    void autoIncrementNotSent_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("mysql") << QStringLiteral("mysql");
    }
    // Two rows are inserted directly, taking numbers 1 and 2. The overwrite then empties the
    // table, and the staged rows receive 3 and 4 from the destination, not numbers sent by the
    // load.
    void autoIncrementNotSent()
    {
        QFETCH(QString, engine);
        QVERIFY(destination(engine, {}));
        {
            Database db;
            db.open(DestinationConnectionString(m_providers, m_dest));
            for (int i = 0; i < 2; ++i)
                db.exec(QStringLiteral("INSERT INTO Descontos (desc_Percentual, desc_ValorMinimo) VALUES (1, 1)"));
        }
        // Called only to get a fresh staging database; the Descontos rows are posted separately
        // below.
        staged({});
        StagingTable &t = *m_dados->GetTTable(QStringLiteral("TabDescontos"));
        for (const double minimo : {100.0, 200.0}) {
            t.insert();
            t.setValue(QStringLiteral("desc_Percentual"), 5.0);
            t.setValue(QStringLiteral("desc_ValorMinimo"), minimo);
            t.post();
        }
        DirectLoadRequest r = request(false);
        r.targetTable = QStringLiteral("Descontos");
        r.targetPrefix = QStringLiteral("desc_");
        r.matchKeys = {QStringLiteral("desc_Registro")};
        RecordingProgress progress;
        const DirectLoadOutcome out = DeliverToDatabase(m_providers, t, r, progress, [] { return false; });
        QCOMPARE(out.eMessage, QStringLiteral("Base SZIR carregada!"));
        QCOMPARE(out.doneCount, 2);
        Database db;
        db.open(DestinationConnectionString(m_providers, m_dest));
        QSqlQuery q = db.select(QStringLiteral("SELECT desc_Registro, desc_ValorMinimo FROM Descontos ORDER BY desc_Registro"));
        QStringList rows;
        while (q.next())
            rows << q.value(0).toString() + QLatin1Char('=') + QString::number(q.value(1).toDouble());
        // QString::number turns 100.0 into "100", so each row reads as "number=minimum".
        QCOMPARE(rows, (QStringList{QStringLiteral("3=100"), QStringLiteral("4=200")}));
    }

    // Dates serve as match keys and arrive as the destination's own values.
    void datesAsKeys_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("mysql") << QStringLiteral("mysql");
    }
    void datesAsKeys()
    {
        QFETCH(QString, engine);
        QVERIFY(destination(engine, {}));
        // One time carries seconds and one is midnight, so both parts of the time must survive the
        // trip as keys.
        const QDateTime first(QDate(2024, 1, 31), QTime(15, 30, 5));
        const QDateTime second(QDate(2024, 2, 1), QTime(0, 0, 0));
        {
            Database db;
            db.open(DestinationConnectionString(m_providers, m_dest));
            db.exec(QStringLiteral("INSERT INTO Produtos (pro_Codigo) VALUES ('P1')"));
            db.exec(QStringLiteral("INSERT INTO Estoques (est_Produto, est_Data, est_Estoque) VALUES ('P1', :d, 3)"),
                    {{QStringLiteral("d"), first}});
        }
        staged({});
        StagingTable &t = *m_dados->GetTTable(QStringLiteral("TabEstoques"));
        // The first staged row matches the existing stock row by product and time and updates its
        // quantity from 3 to 12. The second has no match and is inserted.
        for (const auto &[when, quantity] : {std::pair{first, 12}, std::pair{second, 20}}) {
            t.insert();
            t.setValue(QStringLiteral("est_Produto"), QStringLiteral("P1"));
            t.setValue(QStringLiteral("est_Data"), when);
            t.setValue(QStringLiteral("est_Estoque"), quantity);
            t.post();
        }
        DirectLoadRequest r = request(true);
        r.targetTable = QStringLiteral("Estoques");
        r.targetPrefix = QStringLiteral("est_");
        r.matchKeys = {QStringLiteral("est_Produto"), QStringLiteral("est_Data")};
        RecordingProgress progress;
        const DirectLoadOutcome out = DeliverToDatabase(m_providers, t, r, progress, [] { return false; });
        QCOMPARE(out.eMessage, QStringLiteral("Base SZIR carregada!"));
        QCOMPARE(out.doneCount, 2);
        Database db;
        db.open(DestinationConnectionString(m_providers, m_dest));
        QSqlQuery q = db.select(QStringLiteral("SELECT est_Data, est_Estoque FROM Estoques ORDER BY est_Data"));
        QList<QPair<QDateTime, int>> rows;
        while (q.next())
            rows.append({q.value(0).toDateTime(), q.value(1).toInt()});
        // Exactly two rows mean the first key matched the existing row instead of producing a
        // duplicate, and the exact QDateTime comparison means the values came back unchanged.
        QCOMPARE(rows, (QList<QPair<QDateTime, int>>{{first, 12}, {second, 20}}));
    }

    // A destination table without a column that is sent refuses the records
    // that carry it: they go to the refused file, each with its staged values
    // and the server's message, and the load is not complete.
    void refusedRecordsFile_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("updateOnly");
        for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("mysql")}) {
            QTest::newRow(qPrintable(engine + ": overwrite")) << engine << false;
            QTest::newRow(qPrintable(engine + ": update")) << engine << true;
        }
    }
    void refusedRecordsFile()
    {
        QFETCH(QString, engine);
        QFETCH(bool, updateOnly);
        // Without cli_Cidade, any record that carries a city is refused. C2 has no city and loads,
        // giving 1 done and 2 refused.
        QVERIFY(destination(engine, {}, QStringLiteral("ALTER TABLE Clientes DROP COLUMN cli_Cidade")));
        StagingTable &t = staged({"C1|" + kHostile + "|Recife", "C2|Sem cidade|", "C3|Três|Natal"});
        const DirectLoadRequest r = request(updateOnly);
        RecordingProgress progress;
        const DirectLoadOutcome out = DeliverToDatabase(m_providers, t, r, progress, [] { return false; });
        QCOMPARE(out.phase, int(Phase::Undelivered));
        QCOMPARE(out.doneCount, 1);
        QCOMPARE(out.refused, 2);
        QCOMPARE(out.eMessage, QStringLiteral("Carga da base SZIR incompleta: 2 de 3 registros recusados!"));
        QCOMPARE(out.refusedFile, r.refusedFile);
        {
            Database db;
            db.open(DestinationConnectionString(m_providers, m_dest));
            QSqlQuery q = db.select(QStringLiteral("SELECT cli_Codigo FROM Clientes"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("C2"));
            QVERIFY(!q.next());
        }

        // Expects a header plus the two refused records, read as CP-1252 text.
        const QList<QStringList> rows = test::Cp1252CsvRows(r.refusedFile);
        QCOMPARE(rows.size(), 3);
        const QStringList header = rows.at(0);
        // Every refused line ends with the reason in the "Motivo" column, and each reason names
        // the missing cli_Cidade.
        QCOMPARE(header.last(), QStringLiteral("Motivo"));
        const qsizetype code = header.indexOf(QStringLiteral("cli_Codigo"));
        const qsizetype name = header.indexOf(QStringLiteral("cli_Nome"));
        const qsizetype city = header.indexOf(QStringLiteral("cli_Cidade"));
        QVERIFY(code >= 0 && name >= 0 && city >= 0);
        QStringList sent; // "code|name|city" of each refused record, in code order
        for (const QStringList &row : rows.mid(1)) {
            // Each refused line has one value per header column, so a value containing separators
            // or quotes did not shift the columns.
            QCOMPARE(row.size(), header.size());
            sent << row.at(code) + QLatin1Char('|') + row.at(name) + QLatin1Char('|') + row.at(city);
            QVERIFY2(row.last().contains(QStringLiteral("cli_Cidade"), Qt::CaseInsensitive), qPrintable(row.last()));
        }
        // Sorted because the test does not rely on the file's row order.
        sent.sort();
        QCOMPARE(sent, QStringList({"C1|" + kHostile + "|Recife", "C3|Três|Natal"}));
        // Written under a temporary name and renamed: nothing else is left.
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("Clientes_recusados*")}, QDir::Files),
                 QStringList{QFileInfo(r.refusedFile).fileName()});
        QVERIFY(progress.texts().contains(QStringLiteral("Registros recusados gravados em ") + r.refusedFile));
        noPasswordIn(progress, out, m_dest.password);
    }

    // An overwrite whose every record the destination refused is undone: the
    // old rows stay, and the load is a failure, not a delivery.
    void everyRecordRefused_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("mysql") << QStringLiteral("mysql");
    }
    void everyRecordRefused()
    {
        QFETCH(QString, engine);
        // Both staged records carry a city and are refused. The overwrite is undone, so A1 and A2
        // stay and the phase stays DatabaseLoad.
        QVERIFY(destination(engine, {"A1|Antigo|", "A2|Velho|"},
                            QStringLiteral("ALTER TABLE Clientes DROP COLUMN cli_Cidade")));
        StagingTable &t = staged({"C1|Ana|Recife", "C2|Bia|Natal"});
        const DirectLoadRequest r = request(false);
        RecordingProgress progress;
        const DirectLoadOutcome out = DeliverToDatabase(m_providers, t, r, progress, [] { return false; });
        QCOMPARE(out.phase, int(Phase::DatabaseLoad));
        QCOMPARE(out.doneCount, 0);
        QCOMPARE(out.refused, 2);
        QCOMPARE(out.eMessage, QStringLiteral("Carga da base SZIR desfeita: todos os 2 registros foram recusados e "
                                              "a tabela ficou como estava!"));
        QCOMPARE(progress.texts().last(), out.eMessage);
        // Even when the load is undone, the refused file is written with a header plus both
        // records.
        QCOMPARE(test::Cp1252CsvRows(r.refusedFile).size(), 3);
        Database db;
        db.open(DestinationConnectionString(m_providers, m_dest));
        QSqlQuery q = db.select(QStringLiteral("SELECT cli_Codigo FROM Clientes ORDER BY cli_Codigo"));
        QStringList codes;
        while (q.next())
            codes << q.value(0).toString();
        QCOMPARE(codes, QStringList({"A1", "A2"}));
    }

    // The connection dies in the middle of an overwrite: the server rolls the
    // transaction back, so the destination keeps its old rows.
    void lostConnection()
    {
        QVERIFY(destination(QStringLiteral("mysql"), {"A1|Antigo|"}));
        StagingTable &t = staged({"C1|Ana|", "C2|Bia|", "C3|Caio|"});
        // A separate connection used to end the load's server session in the middle of the load.
        Database killer;
        killer.open(m_mysql->connectionString());
        RecordingProgress progress;
        int asked = 0;
        // On its second call, kills every other session on the test database, excluding its own
        // through CONNECTION_ID(). It then returns false, so the load is never cancelled and only
        // the lost connection stops it.
        const auto killLoad = [&] {
            if (++asked == 2) {
                QSqlQuery q = killer.select(QStringLiteral("SELECT ID FROM information_schema.PROCESSLIST "
                                                           "WHERE DB = :db AND ID <> CONNECTION_ID()"),
                                            {{QStringLiteral("db"), m_mysql->name()}});
                while (q.next())
                    killer.exec(QStringLiteral("KILL %1").arg(q.value(0).toLongLong()));
            }
            return false;
        };
        const DirectLoadOutcome out = DeliverToDatabase(m_providers, t, request(false), progress, killLoad);
        // No records count and the phase stays DatabaseLoad, since the server rolled back the
        // overwrite along with the delete.
        QCOMPARE(out.phase, int(Phase::DatabaseLoad));
        QCOMPARE(out.doneCount, 0);
        QVERIFY(!out.eMessage.isEmpty());
        QVERIFY(out.eMessage != QStringLiteral("Base SZIR carregada!"));
        QCOMPARE(destinationRows(), Rows{"A1|Antigo|"});
    }

    void connectionRefused_data()
    {
        QTest::addColumn<QString>("password");
        // A password mixing connection-string separators and a quote, alongside an empty one;
        // neither lets the login through.
        QTest::newRow("wrong password") << QStringLiteral("Senha;Errada'=PWD=x123");
        QTest::newRow("empty password") << QString();
    }
    void connectionRefused()
    {
        QFETCH(QString, password);
        QVERIFY(destination(QStringLiteral("mysql"), {"A1|Antigo|"}));
        // The correct fields are kept so destinationRows() can reconnect after the refused load.
        const ConnectionFields reachable = m_dest;
        m_dest.password = password;
        StagingTable &t = staged({"C1|Um|"});
        RecordingProgress progress;
        const DirectLoadOutcome out = DeliverToDatabase(m_providers, t, request(false), progress, [] { return false; });
        QCOMPARE(out.phase, int(Phase::DatabaseLoad));
        QVERIFY(!out.eMessage.isEmpty());
        // The error that ended the load is the last progress line as well as the outcome's
        // message.
        QCOMPARE(progress.texts().last(), out.eMessage);
        m_dest = reachable;
        QCOMPARE(destinationRows(), Rows{"A1|Antigo|"});
        // For the empty password this check returns at once.
        noPasswordIn(progress, out, password);
    }
};

// The .moc include below is needed because the Q_OBJECT test class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestDirectLoad)
#include "tst_direct_load.moc"
