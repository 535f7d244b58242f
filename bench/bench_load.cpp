// The deliveries to a server against LOAD DATA LOCAL INFILE of the same rows.
//
// The customers of gen_clientes.py are staged in a staging file and loaded
// into a database on the test MariaDB (scripts/start-services.sh, its
// ZIRA_TEST_MYSQL_* variables exported): through the direct load into
// Clientes and through the online load into ZIR_Clientes for one user, each
// in overwrite mode and then in update mode (every record found). Each case
// runs once straight and once through delay_proxy.py, which adds 1 ms to
// every chunk in each direction, the latency of a server in another city.
// The baseline is LOAD DATA LOCAL INFILE of the same rows through the same
// path, after emptying the rows (overwrite) or with REPLACE into the filled
// table (update). Each side is the median of the rounds, taken in turn.
//
// Usage: bench_load [--records N] [--rounds R]   (default 100000 records, 3
// rounds). Needs python3 and the mariadb client. Prints each case's times and ratio; exit status 1 when a load takes
// more than 4 times its baseline straight, or 3 times through the proxy.

#include "bench_common.h"
#include "common/codepage.h"
#include "common/message.h"
#include "db/connection.h"
#include "db/database.h"
#include "delivery/direct_load.h"
#include "delivery/online.h"
#include "schema/staging.h"
#include "zir/staging_table.h"
#include "zir/tdados.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSet>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace zira;

namespace {

// The column order of the generated file, which is also the column order written to the load file
// and named in the LOAD DATA column list, so the three stay aligned.
const QStringList &kFields = CustomerFields();
// The online owner: inserted into ZIR_Usuarios with kUserPassword, sent as the online sync id, and
// set as cli_ID by the online baseline.
const QString kUser = QStringLiteral("bench");
const QString kUserPassword = QStringLiteral("bench-pw");

// Drops progress updates and keeps each log line in `lines`, so a timed load writes nothing to the
// console.
class QuietProgress : public ProgressSink {
public:
    void showProgress(const ProgressView &) override {}
    void logLine(const QString &line) override { lines << line; }
    QStringList lines;
};

// Prints each message to standard error and answers OK, so any prompt while the schema is built or
// the staging file opened goes on without a user.
class QuietMessages : public MessageSink {
public:
    int ExibeMensagem(const QString &text, MessageKind, MessageButtons, int) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        return Btn::OK;
    }
};

// The same rows as LOAD DATA reads them: tab-separated, \N for an empty field.
void writeLoadFile(const QString &path, const QList<QStringList> &rows)
{
    // The row cells come in kFields order, matching the column list of the LOAD DATA statement in
    // baseline().
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(path));
    for (const QStringList &r : rows) {
        QStringList cells;
        for (const QString &v : r)
            cells << (v.isEmpty() ? QStringLiteral("\\N") : v);
        f.write(cells.join(QLatin1Char('\t')).toUtf8() + '\n');
    }
}

// The proxy, running until this program ends (its standard input closes).
class DelayProxy {
public:
    // Starts delay_proxy.py aimed at targetPort with a delay argument of 1, and waits up to 10 s
    // for its first output line, which it reads as the port the proxy listens on.
    explicit DelayProxy(int targetPort)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        {QStringLiteral(ZIRA_SOURCE_DIR "/bench/delay_proxy.py"), QString::number(targetPort),
                         QStringLiteral("1")});
        if (!m_process.waitForStarted() || !m_process.waitForReadyRead(10000))
            qFatal("the delaying proxy did not start");
        m_port = m_process.readLine().trimmed().toInt();
        if (m_port <= 0)
            qFatal("the delaying proxy gave no port");
    }
    ~DelayProxy()
    {
        // Closing the write channel closes the proxy's standard input, which ends it; it is killed
        // if it has not exited within 5 s.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    int port() const { return m_port; }

private:
    QProcess m_process;
    int m_port = 0;
};

// One path to the server: straight, or through the proxy.
struct Path {
    QString name;
    QString host;
    int port = 0;
    double target = 0; // the greatest ratio allowed
};

// The constructor writes the load file, creates the server database and fills the staging file
// once; every later direct, online or baseline call loads those same rows into that database and
// checks the row count; the destructor drops the database.
class Bench {
public:
    Bench(const QList<QStringList> &rows, const QString &work) : m_rows(rows), m_work(work)
    {
        // The ODBC driver named in the environment is the only MySQL driver offered;
        // connectionString() hands these providers to CreateStringConnection.
        m_providers.MySQLDriver = qEnvironmentVariable("ZIRA_TEST_MYSQL_DRIVER");
        m_providers.odbcNames << m_providers.MySQLDriver;
        m_providers.HasMySQL = true;
        // A fresh database per run: the 32-bit random value as 8 zero-padded hex digits, e.g.
        // 0x1a2b gives zir_bench_00001a2b.
        m_database = QStringLiteral("zir_bench_%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        m_loadFile = QDir(work).filePath(QStringLiteral("clientes.tsv"));
        writeLoadFile(m_loadFile, rows);
        // makeDatabase() needs m_providers and m_database, so those are set before it runs.
        makeDatabase();
        stage();
    }
    ~Bench()
    {
        // A destructor must not throw, so a failed drop is ignored.
        try {
            Database admin;
            // No database is named, so the connection does not select the one being dropped.
            admin.open(connectionString(host(), port(), QString()));
            admin.exec(QStringLiteral("DROP DATABASE IF EXISTS `%1`").arg(m_database));
        } catch (const DbError &) {
        }
    }

    static QString host() { return qEnvironmentVariable("ZIRA_TEST_MYSQL_HOST"); }
    static int port() { return qEnvironmentVariable("ZIRA_TEST_MYSQL_PORT").toInt(); }

    // Seconds of one direct load.
    double direct(const Path &path, bool update)
    {
        DirectLoadRequest r;
        r.destination = {EngineChoice::MySQL, path.host + QLatin1Char(':') + QString::number(path.port), false,
                         qEnvironmentVariable("ZIRA_TEST_MYSQL_USER"), qEnvironmentVariable("ZIRA_TEST_MYSQL_PASSWORD"),
                         m_database};
        r.targetTable = QStringLiteral("Clientes");
        r.targetPrefix = QStringLiteral("cli_");
        r.tableCaption = QStringLiteral("Clientes");
        r.matchKeys = {QStringLiteral("cli_Codigo")};
        r.updateOnly = update;
        QuietProgress progress;
        QElapsedTimer t;
        t.start();
        // Only the delivery call is timed; the count check below runs after the clock is read.
        const DirectLoadOutcome out = DeliverToDatabase(m_providers, *m_staged, r, progress, [] { return false; });
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        // Every staged row must be reported sent, and checkCount() then confirms the table holds
        // exactly that many.
        if (out.phase != Phase::Complete || out.doneCount != m_rows.size())
            qFatal("direct load: %s (%d sent)", qPrintable(out.eMessage), out.doneCount);
        checkCount(QStringLiteral("Clientes"));
        return seconds;
    }

    // Seconds of one online load.
    double online(const Path &path, bool update)
    {
        OnlineLoadRequest r;
        r.targetTable = QStringLiteral("Clientes");
        r.targetPrefix = QStringLiteral("cli_");
        r.tableCaption = QStringLiteral("Clientes");
        // These credentials match the row makeDatabase() inserts into ZIR_Usuarios.
        r.syncId = kUser;
        r.syncPassword = kUserPassword;
        r.matchKeys = {QStringLiteral("cli_Codigo")};
        r.updateOnly = update;
        r.deploy.onlineHost = path.host;
        r.deploy.onlinePort = QString::number(path.port);
        r.deploy.onlineUser = qEnvironmentVariable("ZIRA_TEST_MYSQL_USER");
        r.deploy.onlinePassword = qEnvironmentVariable("ZIRA_TEST_MYSQL_PASSWORD");
        r.deploy.onlineDatabase = m_database;
        QuietProgress progress;
        QElapsedTimer t;
        t.start();
        const OnlineLoadOutcome out = LoadOnline(*m_staged, r, progress);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        if (out.phase != Phase::Complete || out.doneCount != m_rows.size())
            qFatal("online load: %s (%d sent)", qPrintable(out.eMessage), out.doneCount);
        checkCount(QStringLiteral("ZIR_Clientes"));
        return seconds;
    }

    // Seconds of LOAD DATA LOCAL INFILE of the same rows, through the same
    // path, by the server's own client (Qt's driver cannot send a local file).
    double baseline(const Path &path, bool online, bool update)
    {
        const QString table = online ? QStringLiteral("ZIR_Clientes") : QStringLiteral("Clientes");
        // %2 is REPLACE in update mode, so rows whose key already exists are replaced instead of
        // rejected as duplicates; in overwrite mode it is empty.
        QString load = QStringLiteral("LOAD DATA LOCAL INFILE '%1' %2 INTO TABLE %3 CHARACTER SET utf8mb4 (%4)")
                           .arg(m_loadFile, update ? QStringLiteral("REPLACE") : QString(), table,
                                kFields.join(QStringLiteral(", ")));
        // The file carries only the customer columns, so the online table's owner, stamp, source
        // and sync columns are filled here.
        if (online)
            load += QStringLiteral(" SET cli_ID = '%1', cli_LPStamp = NOW(), cli_LPSource = 'V', cli_LPSync = 0")
                        .arg(kUser);
        QString sql = load + QLatin1Char(';');
        // Overwrite wraps the load in one transaction after the delete, e.g. "START TRANSACTION;
        // DELETE FROM Clientes; LOAD DATA ... (cli_Codigo, ...); COMMIT;"; the online delete
        // touches only kUser's rows.
        if (!update)
            sql = QStringLiteral("START TRANSACTION; %1; %2 COMMIT;")
                      .arg(online ? QStringLiteral("DELETE FROM ZIR_Clientes WHERE cli_ID = '%1'").arg(kUser)
                                  : QStringLiteral("DELETE FROM Clientes"),
                           sql);
        QProcess client;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // MYSQL_PWD gives the client the password without putting it on its command line.
        env.insert(QStringLiteral("MYSQL_PWD"), qEnvironmentVariable("ZIRA_TEST_MYSQL_PASSWORD"));
        client.setProcessEnvironment(env);
        client.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer t;
        // The time includes starting the client process, as the loads include opening their
        // connections.
        t.start();
        // --local-infile=1 lets the client send the local file, and --protocol=TCP forces the host
        // and port to be used, so the proxy path goes through the proxy.
        client.start(QStringLiteral("mariadb"),
                     {QStringLiteral("--local-infile=1"), QStringLiteral("--protocol=TCP"),
                      QStringLiteral("--default-character-set=utf8mb4"), QStringLiteral("-h"), path.host,
                      QStringLiteral("-P"), QString::number(path.port), QStringLiteral("-u"),
                      qEnvironmentVariable("ZIRA_TEST_MYSQL_USER"), m_database, QStringLiteral("-e"), sql});
        if (!client.waitForFinished(-1) || client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
            qFatal("baseline: the mariadb client failed");
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        checkCount(table);
        return seconds;
    }

private:
    QString connectionString(const QString &h, int p, const QString &database) const
    {
        return CreateStringConnection(m_providers, EngineMySQL, h + QLatin1Char(':') + QString::number(p), false,
                                      qEnvironmentVariable("ZIRA_TEST_MYSQL_USER"),
                                      qEnvironmentVariable("ZIRA_TEST_MYSQL_PASSWORD"), database);
    }

    // Creates the database through a connection with no database, then has OpenStagingString build
    // the ZIR schema inside it before the online tables are added.
    void makeDatabase()
    {
        Database admin;
        admin.open(connectionString(host(), port(), QString()));
        admin.exec(QStringLiteral("CREATE DATABASE `%1` CHARACTER SET utf8mb4").arg(m_database));
        Database db;
        QuietMessages messages;
        bool newer = false;
        if (!OpenStagingString(db, connectionString(host(), port(), m_database), messages, newer))
            qFatal("cannot bring the bench database to the ZIR schema");
        // The online table: the same columns, the owner's id and the sync columns.
        for (const char *sql : {
                 "CREATE TABLE ZIR_Clientes LIKE Clientes",
                 "ALTER TABLE ZIR_Clientes ADD cli_ID VARCHAR(20) NOT NULL DEFAULT '', ADD cli_LPStamp DATETIME NULL, "
                 "ADD cli_LPSource VARCHAR(1) NULL, ADD cli_LPSync INT NULL, DROP PRIMARY KEY, "
                 "ADD PRIMARY KEY (cli_ID, cli_Codigo)",
                 "CREATE TABLE ZIR_Usuarios (usr_ID VARCHAR(20), usr_Senha VARCHAR(40), usr_Ativo TINYINT(1))",
                 "CREATE TABLE ZIR_Parametros (Versao_Minima VARCHAR(20))",
             })
            db.exec(QString::fromUtf8(sql));
        db.exec(QStringLiteral("INSERT INTO ZIR_Usuarios VALUES (:id, :pw, 1)"),
                {{QStringLiteral("id"), kUser}, {QStringLiteral("pw"), kUserPassword}});
    }

    void stage()
    {
        // The staging file staged.mdb lives in the work folder, so it goes when the temporary
        // folder goes.
        m_dados = std::make_unique<TDados>(DetectInstalledProviders(), &m_messages);
        m_dados->StagingParameters.database = QDir(m_work).filePath(QStringLiteral("staged.mdb"));
        if (!m_dados->OpenAllDatabase(true))
            qFatal("cannot open the staging file");
        m_staged = m_dados->GetTTable(QStringLiteral("TabClientes"));
        QList<int> index;
        // Field positions are looked up once by name and then reused for every row.
        for (const QString &f : kFields)
            index << m_staged->fieldIndex(f);
        Database &db = m_dados->ConexaoBD();
        // One transaction around all inserts, committed before the count check.
        db.begin();
        for (const QStringList &r : m_rows) {
            m_staged->insert();
            for (int i = 0; i < kFields.size(); ++i) {
                // An empty cell is never set, so the staged field keeps whatever insert() gives
                // it.
                if (!r.at(i).isEmpty())
                    m_staged->setValue(index.at(i), r.at(i));
            }
            m_staged->post();
        }
        db.commit();
        if (m_staged->recordCount() != m_rows.size())
            qFatal("staged %d of %d records", m_staged->recordCount(), int(m_rows.size()));
    }

    // Always counts through the straight host and port, whichever path was timed.
    void checkCount(const QString &table)
    {
        Database db;
        db.open(connectionString(host(), port(), m_database));
        QSqlQuery q = db.select(QStringLiteral("SELECT COUNT(*) FROM ") + table);
        if (!q.next() || q.value(0).toInt() != m_rows.size())
            qFatal("%s holds %d rows, not %d", qPrintable(table), q.value(0).toInt(), int(m_rows.size()));
    }

    // A reference: the rows passed in must outlive the Bench, as main's rows do.
    const QList<QStringList> &m_rows;
    QString m_work;
    Providers m_providers;
    QString m_database;
    QString m_loadFile;
    QuietMessages m_messages;
    std::unique_ptr<TDados> m_dados;
    // Set by stage() in the constructor; every load reads through it.
    StagingTable *m_staged = nullptr;
};

// Takes its own copy and returns the upper middle for an even count: {3, 1, 2, 4} sorts to 1, 2,
// 3, 4 and gives v[2] = 3.
double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int records = 100000;
    int rounds = 3;
    const QStringList args = app.arguments();
    // Each option takes the next argument as its value; anything else ends the program with the
    // usage line.
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--records") && i + 1 < args.size())
            records = args.at(++i).toInt();
        else if (args.at(i) == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = args.at(++i).toInt();
        else
            qFatal("usage: bench_load [--records N] [--rounds R]");
    }
    if (records <= 0 || rounds <= 0)
        qFatal("usage: bench_load [--records N] [--rounds R]");
    for (const char *var : {"ZIRA_TEST_MYSQL_HOST", "ZIRA_TEST_MYSQL_PORT", "ZIRA_TEST_MYSQL_USER",
                            "ZIRA_TEST_MYSQL_PASSWORD", "ZIRA_TEST_MYSQL_DRIVER"}) {
        if (qEnvironmentVariable(var).isEmpty())
            qFatal("%s is not set: start the test MariaDB with scripts/start-services.sh and export what it writes",
                   var);
    }

    QTemporaryDir work;
    // Set before any staging code runs, so it points at the temporary work folder.
    qputenv("ZIRA_HOME", work.path().toUtf8());
    const QString file = work.filePath(QStringLiteral("clientes.txt"));
    run(QStringLiteral("python3"), {sharedBench() + QStringLiteral("/gen_clientes.py"), QString::number(records), file});
    // Duplicate codes are dropped and cells cut to field sizes, so rows.size() can be below
    // `records`; every count check uses rows.size().
    const QList<QStringList> rows = ReadCustomerRows(file);
    Bench bench(rows, work.path());
    // Declared after bench, so the proxy is stopped before the database is dropped.
    DelayProxy proxy(Bench::port());
    const QList<Path> paths{{QStringLiteral("straight"), Bench::host(), Bench::port(), 4.0},
                            {QStringLiteral("1 ms proxy"), QStringLiteral("127.0.0.1"), proxy.port(), 3.0}};

    std::printf("bench_load: %lld records, median of %d\n", qlonglong(rows.size()), rounds);
    std::printf("%-12s %-8s %-10s %10s %10s %7s %7s\n", "path", "load", "mode", "load s", "LOAD DATA", "ratio",
                "target");
    bool missed = false;
    for (const Path &path : paths) {
        for (const bool online : {false, true}) {
            // Indexed by the update flag: [0] overwrite, [1] update.
            QList<double> ours[2], base[2];
            // Each round times our load and then its baseline in turn, so slow drift over the run
            // reaches both sides alike.
            for (int round = 0; round < rounds; ++round) {
                // Overwrite first: it leaves every record in place for the update.
                for (const bool update : {false, true}) {
                    // The overwrite baseline empties and refills the table, so the update that
                    // follows again finds every record in place.
                    ours[update] << (online ? bench.online(path, update) : bench.direct(path, update));
                    base[update] << bench.baseline(path, online, update);
                }
            }
            for (const bool update : {false, true}) {
                const double o = median(ours[update]), b = median(base[update]);
                // E.g. a median load of 2.0 s against 0.8 s for LOAD DATA gives 2.5, within both
                // the straight target of 4 and the proxy target of 3.
                const double ratio = o / b;
                const bool ok = ratio <= path.target;
                missed = missed || !ok;
                std::printf("%-12s %-8s %-10s %10.3f %10.3f %7.2f %7.1f%s\n", qPrintable(path.name),
                            online ? "online" : "direct", update ? "update" : "overwrite", o, b, ratio, path.target,
                            ok ? "" : "  MISSED");
                std::fflush(stdout);
            }
        }
    }
    // Exit status 1 when any case's ratio passed its path's target.
    return missed ? 1 : 0;
}
