/*
 * Qt Test suite for the database layer: each slot opens Database objects on files in a fresh
 * temporary folder and checks what they report. init creates that folder and points ZIRA_HOME at
 * it before every test function and data row, and cleanup deletes it afterwards, so no test sees
 * another's files. The slots cover journal modes, parameter binding, prepared statements, schema
 * queries, transactions, Portuguese constraint messages, damaged or unreachable files, read-only
 * opens, file creation, compaction and server connection strings. Server cases need no real
 * server: they use a loopback listener that never answers, or a port with nobody listening.
 */
#include "db/connection.h"
#include "db/database.h"
#include "db/providers.h"
#include "db/sqlite_statement.h"
#include "loopback.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace zira;

namespace {

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // An empty array writes zero bytes and still passes, leaving an empty file. A failed check
    // returns from this helper only, so the calling slot keeps running with the test already
    // marked failed.
    QCOMPARE(f.write(bytes), qint64(bytes.size()));
}

// Returns the first column of the first row as an int, or -1 when no row comes back, so a
// comparison with a real count cannot pass on an empty result. Text values go through
// QVariant::toInt, which is how the text '42' compares equal to 42 in preparedStatements.
int scalar(Database &db, const QString &sql, const QVariantMap &params = {})
{
    QSqlQuery q = db.select(sql, params);
    return q.next() ? q.value(0).toInt() : -1;
}

// A loopback port with nobody listening: bound by the kernel, then released.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The address and port are stored in network byte order, hence htonl here and ntohs when the
    // port is read back.
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    // getsockname uses len both as input and output and writes the kernel-chosen port back into
    // addr.
    socklen_t len = sizeof addr;
    int port = 0;
    // Both calls must succeed for a port to be reported; otherwise port stays 0, which callers
    // reject with a port > 0 check.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

} // namespace

// Each private slot is a test function run by Qt Test in declaration order. A slot ending in _data
// supplies rows to the slot of the same name, which then runs once per row with init and cleanup
// around each run.
class TestDatabase : public QObject {
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // Builds a path inside the current test's temporary folder; valid only between init and
    // cleanup, because m_dir is null outside that window.
    QString path(const QString &name) const { return m_dir->filePath(name); }

private slots:
    void init()
    {
        // A new folder for every test function and data row, so names such as p.mdb or c.mdb, used
        // by several tests, never collide.
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        // ZIRA_HOME is reset to the new folder for every test, so it never points at a folder that
        // an earlier cleanup deleted.
        qputenv("ZIRA_HOME", m_dir->path().toUtf8());
    }
    void cleanup()
    {
        // QTemporaryDir removes its folder on destruction, taking every file the test wrote,
        // including -wal and -shm files.
        delete m_dir;
        m_dir = nullptr;
    }

    void openCreatesAWalFile()
    {
        const QString file = path("proj.mdb");
        Database db;
        QVERIFY(!db.isOpen());
        db.open(EmbeddedConnectionString(file));
        QVERIFY(db.isOpen());
        QCOMPARE(db.engine(), Engine::Embedded);
        // connectionString reports the same string that was passed to open, and engine reports
        // Embedded for it.
        QCOMPARE(db.connectionString(), EmbeddedConnectionString(file));
        QVERIFY(QFile::exists(file));
        // Opening leaves the journal as the file has it; the WAL is asked for.
        QSqlQuery q = db.select("PRAGMA journal_mode");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("delete"));
        // Assigning an empty QSqlQuery drops the earlier statement before the journal mode
        // changes, so no statement from the first query is still open on the connection.
        q = QSqlQuery();
        db.useWalJournal();
        q = db.select("PRAGMA journal_mode");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        // Foreign key enforcement stays off after open; constraintErrorsInPortuguese has to turn
        // it on explicitly.
        QCOMPARE(scalar(db, "PRAGMA foreign_keys"), 0);
        // isEmbeddedFileOpen is a static check by path: true while this Database holds the file,
        // false again once it is closed.
        QVERIFY(Database::isEmbeddedFileOpen(file));
        db.close();
        QVERIFY(!db.isOpen());
        QVERIFY(!Database::isEmbeddedFileOpen(file));
    }

    void connectionsAreIndependent()
    {
        Database a;
        Database b;
        a.open(EmbeddedConnectionString(path("a.mdb")));
        b.open(EmbeddedConnectionString(path("b.mdb")));
        a.exec("CREATE TABLE ta (x INT)");
        QVERIFY(a.hasTable("ta"));
        QVERIFY(!b.hasTable("ta"));
        // Each Database registers its own named QSqlDatabase connection, so two open objects never
        // share one.
        QVERIFY(a.handle().connectionName() != b.handle().connectionName());
        const QString name = a.handle().connectionName();
        a.close();
        // close also removes the named connection from Qt's registry, not only the open state.
        QVERIFY(!QSqlDatabase::contains(name));
    }

    void execAndSelectWithParameters()
    {
        Database db;
        db.open(EmbeddedConnectionString(path("p.mdb")));
        // cli_Codigo is COLLATE NOCASE, which the later lookups with 'a1' and 'B2' rely on to find
        // the rows stored as 'A1' and 'b2'.
        db.exec("CREATE TABLE Clientes (cli_Codigo VARCHAR(20) COLLATE NOCASE PRIMARY KEY, "
                "cli_Nome VARCHAR(50), cli_Limite MONEY DEFAULT 0)");
        // Map keys bind with or without the leading colon: 'cli_Codigo' and ':v' both reach their
        // placeholders.
        db.exec("INSERT INTO Clientes (cli_Codigo, cli_Nome, cli_Limite) VALUES (:cli_Codigo, :cli_Nome, :v)",
                {{"cli_Codigo", "A1"}, {"cli_Nome", "José da Conceição"}, {":v", 12.5}});
        // An invalid QVariant binds SQL NULL, which the isNull check on cli_Nome confirms further
        // down.
        db.exec("INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES (:c, :n)", {{"c", "b2"}, {"n", QVariant()}});
        // A value that looks like SQL stays a value.
        db.exec("INSERT INTO Clientes (cli_Codigo, cli_Nome) VALUES (:c, :n)",
                {{"c", "x'); DROP TABLE Clientes; --"}, {"n", "x"}});
        // A count of 3 shows the table still exists and the third row went in as an ordinary key
        // value.
        QCOMPARE(scalar(db, "SELECT count(*) FROM Clientes"), 3);

        // :c appears twice and one map entry binds both places. With 'a1' the NOCASE key matches
        // 'A1' and no name matches, so exactly one row comes back.
        QSqlQuery q = db.select("SELECT cli_Nome, cli_Limite FROM Clientes WHERE cli_Codigo = :c OR cli_Nome = :c",
                                {{"c", "a1"}});
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("José da Conceição"));
        QCOMPARE(q.value(1).toDouble(), 12.5);
        QVERIFY(!q.next());
        // 'B2' finds the row stored as 'b2' through NOCASE; its cli_Limite was never given, so the
        // column default 0 filled it.
        QSqlQuery n = db.select("SELECT cli_Nome, cli_Limite FROM Clientes WHERE cli_Codigo = 'B2'");
        QVERIFY(n.next());
        QVERIFY(n.value(0).isNull());
        QCOMPARE(n.value(1).toInt(), 0);
    }

    void preparedStatements()
    {
        Database db;
        db.open(EmbeddedConnectionString(path("p.mdb")));
        db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
        // prepare returns a reusable QSqlQuery; each loop pass rebinds both values and
        // execPrepared runs it, giving 50 rows with v equal to twice k.
        QSqlQuery ins = db.prepare("INSERT INTO t (k, v) VALUES (:k, :v)");
        for (int i = 1; i <= 50; ++i) {
            ins.bindValue(":k", i);
            ins.bindValue(":v", QString::number(i * 2));
            Database::execPrepared(ins);
        }
        QCOMPARE(scalar(db, "SELECT count(*) FROM t"), 50);
        // Row 21 holds the text '42', which scalar converts to 42.
        QCOMPARE(scalar(db, "SELECT v FROM t WHERE k = :k", {{"k", 21}}), 42);
        // Only :k is rebound; :v keeps its last value '100', so this insert fails on the primary
        // key alone.
        ins.bindValue(":k", 1);
        try {
            Database::execPrepared(ins);
            QFAIL("duplicate key accepted");
        } catch (const DbError &e) {
            // The duplicate-key message names the column in table.column form, here t.k.
            QCOMPARE(e.message(), QStringLiteral("Já existe outro registro com o mesmo valor em t.k."));
        }
        // A statement against a missing table throws already at prepare, before any execution.
        QVERIFY_THROWS_EXCEPTION(DbError, db.prepare("INSERT INTO nowhere VALUES (:x)"));
    }

    // The engine's constraint messages reach the user in Portuguese, on the
    // driver's path and on prepared statements of the C API alike.
    void constraintErrorsInPortuguese_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("message");
        // The row k=1, v='a' already exists, so a second 'a' breaks UNIQUE on v.
        QTest::newRow("unique") << "INSERT INTO f (k, v, p) VALUES (2, 'a', 1)"
                                << "Já existe outro registro com o mesmo valor em f.v.";
        // The NOT NULL message names the column as f.v.
        QTest::newRow("not null") << "INSERT INTO f (k, v, p) VALUES (2, NULL, 1)" << "O campo f.v não pode ficar vazio.";
        // The CHECK message names the constraint positivo, not the column, which is why the
        // constraint is named in the CREATE TABLE.
        QTest::newRow("check") << "INSERT INTO f (k, v, n, p) VALUES (2, 'b', -1, 1)"
                               << "Um valor do registro não atende à regra positivo da tabela.";
        // p=9 has no matching row in m; this message names neither table nor column.
        QTest::newRow("foreign key") << "INSERT INTO f (k, v, p) VALUES (2, 'b', 9)"
                                     << "O registro se refere a outro registro que não existe (chave estrangeira).";
    }
    void constraintErrorsInPortuguese()
    {
        QFETCH(QString, sql);
        QFETCH(QString, message);
        Database db;
        db.open(EmbeddedConnectionString(path("c.mdb")));
        db.exec("PRAGMA foreign_keys = ON");
        db.exec("CREATE TABLE m (id INTEGER PRIMARY KEY)");
        db.exec("CREATE TABLE f (k INTEGER PRIMARY KEY, v TEXT NOT NULL UNIQUE, n INT CONSTRAINT positivo CHECK (n >= 0), "
                "p INT REFERENCES m (id))");
        db.exec("INSERT INTO m VALUES (1)");
        db.exec("INSERT INTO f (k, v, p) VALUES (1, 'a', 1)");
        // Pass 0 goes through Database::exec and pass 1 through SqliteStatement; both must throw
        // the same translated message.
        for (int way = 0; way < 2; ++way) {
            try {
                if (way == 0)
                    db.exec(sql);
                else
                    SqliteStatement(db, sql).exec();
                QFAIL("no error");
            } catch (const DbError &e) {
                // QFAIL ends the test when no exception came, so only a thrown DbError with the
                // expected text passes.
                QCOMPARE(e.message(), message);
            }
        }
    }

    void errorsCarryTheDriverText()
    {
        Database db;
        db.open(EmbeddedConnectionString(path("e.mdb")));
        try {
            db.exec("SELECT * FROM NaoExiste");
            QFAIL("no error");
        } catch (const DbError &e) {
            // Errors without a Portuguese translation keep the driver's English text; contains is
            // used because other text may surround it.
            QVERIFY2(e.message().contains("no such table: NaoExiste"), qPrintable(e.message()));
            // what() holds the same text as message(), read back here through std::string.
            QCOMPARE(QString::fromStdString(e.what()), e.message());
        }
        QVERIFY(db.isOpen()); // the connection survives a failed statement
        // A successful CREATE after the failure shows the connection still accepts statements.
        db.exec("CREATE TABLE ok (x INT)");

        // A Database that was never opened throws on both exec and select instead of returning an
        // empty result.
        Database closed;
        QVERIFY_THROWS_EXCEPTION(DbError, closed.exec("SELECT 1"));
        QVERIFY_THROWS_EXCEPTION(DbError, closed.select("SELECT 1"));
    }

    void columnsAndKeys()
    {
        Database db;
        db.open(EmbeddedConnectionString(path("c.mdb")));
        // The primary key lists prc_Tabela before prc_Seq, the reverse of the column order, which
        // primaryKey and pkPosition must both reflect.
        db.exec("CREATE TABLE Precos (prc_Seq INT NOT NULL, prc_Tabela VARCHAR(10) NOT NULL COLLATE NOCASE, "
                "prc_Valor MONEY DEFAULT 0, prc_Ativo BIT DEFAULT 1, prc_Obs VARCHAR(20) DEFAULT 'x', "
                "prc_Data DATETIME, PRIMARY KEY (prc_Tabela, prc_Seq))");
        // AUTOINCREMENT makes SQLite create its sqlite_sequence table, which userTables must leave
        // out.
        db.exec("CREATE TABLE LogDados (log_ID INTEGER PRIMARY KEY AUTOINCREMENT, log_Texto TEXT NOT NULL)");
        db.exec("CREATE TABLE Semchave (a INT)");
        // An INTEGER PRIMARY KEY without AUTOINCREMENT still counts as not auto-increment in
        // columns.
        db.exec("CREATE TABLE Rowid (id INTEGER PRIMARY KEY, b INT)");

        // The expected list follows creation order.
        QCOMPARE(db.userTables(), (QStringList{"Precos", "LogDados", "Semchave", "Rowid"})); // no sqlite_sequence
        // hasTable ignores case but needs the whole name: PRECOS matches, Preco does not.
        QVERIFY(db.hasTable("PRECOS"));
        QVERIFY(!db.hasTable("Preco"));

        // Key columns come in key order, and the table name's case does not matter.
        QCOMPARE(db.primaryKey("Precos"), (QStringList{"prc_Tabela", "prc_Seq"}));
        QCOMPARE(db.primaryKey("precos"), (QStringList{"prc_Tabela", "prc_Seq"}));
        QCOMPARE(db.primaryKey("LogDados"), QStringList{"log_ID"});
        QVERIFY(db.primaryKey("Semchave").isEmpty());
        // A table without a key and a missing table both give an empty list, not an exception.
        QVERIFY(db.primaryKey("NaoExiste").isEmpty());

        const QList<ColumnInfo> cols = db.columns("Precos");
        QCOMPARE(cols.size(), 6);
        QCOMPARE(cols[0].name, QStringLiteral("prc_Seq"));
        QCOMPARE(cols[0].declaredType, QStringLiteral("INT"));
        QVERIFY(cols[0].notNull);
        // pkPosition is the column's 1-based place in the key and 0 for columns outside it:
        // prc_Seq is second, prc_Tabela first.
        QCOMPARE(cols[0].pkPosition, 2);
        // declaredType keeps the size suffix, as in VARCHAR(10).
        QCOMPARE(cols[1].declaredType, QStringLiteral("VARCHAR(10)"));
        QCOMPARE(cols[1].pkPosition, 1);
        QCOMPARE(cols[2].declaredType, QStringLiteral("MONEY"));
        QVERIFY(!cols[2].notNull);
        QVERIFY(cols[2].hasDefault);
        // defaultValue is the default's SQL text: numbers appear bare, while the prc_Obs check
        // expects the string default with its quotes, 'x'.
        QCOMPARE(cols[2].defaultValue, QStringLiteral("0"));
        QCOMPARE(cols[3].declaredType, QStringLiteral("BIT"));
        QCOMPARE(cols[3].defaultValue, QStringLiteral("1"));
        QCOMPARE(cols[4].defaultValue, QStringLiteral("'x'"));
        QCOMPARE(cols[5].declaredType, QStringLiteral("DATETIME"));
        QVERIFY(!cols[5].hasDefault);
        QCOMPARE(cols[5].pkPosition, 0);
        // Only AUTOINCREMENT sets autoIncrement, so no Precos column has it.
        for (const ColumnInfo &c : cols)
            QVERIFY(!c.autoIncrement);

        const QList<ColumnInfo> log = db.columns("LogDados");
        QVERIFY(log[0].autoIncrement);
        QVERIFY(!log[1].autoIncrement);
        QVERIFY(log[1].notNull);
        QVERIFY(!db.columns("Rowid")[0].autoIncrement);
        // A missing table gives an empty column list.
        QVERIFY(db.columns("NaoExiste").isEmpty());
    }

    void transactions()
    {
        Database db;
        db.open(EmbeddedConnectionString(path("t.mdb")));
        db.exec("CREATE TABLE t (x INT)");

        db.begin();
        QVERIFY(db.inTransaction());
        // Transactions do not nest: a second begin while one is open throws.
        QVERIFY_THROWS_EXCEPTION(DbError, db.begin());
        db.exec("INSERT INTO t VALUES (1)");
        db.rollback();
        QVERIFY(!db.inTransaction());
        QCOMPARE(scalar(db, "SELECT count(*) FROM t"), 0);

        db.begin();
        db.exec("INSERT INTO t VALUES (2)");
        db.commit();
        QCOMPARE(scalar(db, "SELECT count(*) FROM t"), 1);
        // commit with no open transaction throws, unlike rollback.
        QVERIFY_THROWS_EXCEPTION(DbError, db.commit());
        db.rollback(); // nothing to roll back: no error

        {
            // The insert inside this scope is undone when the guard is destroyed without commit,
            // so the count stays at 1.
            TransactionGuard guard(db);
            db.exec("INSERT INTO t VALUES (3)");
        }
        QCOMPARE(scalar(db, "SELECT count(*) FROM t"), 1);
        {
            TransactionGuard guard(db);
            db.exec("INSERT INTO t VALUES (4)");
            // An explicit commit makes the insert survive the guard's destruction, raising the
            // count to 2.
            guard.commit();
        }
        QCOMPARE(scalar(db, "SELECT count(*) FROM t"), 2);

        // A transaction left open when the connection closes is not kept.
        db.begin();
        // The insert of 5 is still uncommitted when close runs.
        db.exec("INSERT INTO t VALUES (5)");
        db.close();
        db.open(EmbeddedConnectionString(path("t.mdb")));
        // A reopened connection starts outside any transaction, and the count of 2 shows the
        // insert of 5 was dropped.
        QVERIFY(!db.inTransaction());
        QCOMPARE(scalar(db, "SELECT count(*) FROM t"), 2);
    }

    // A BIT column's bytes are bits; the byte 0 is false although
    // QVariant::toBool takes any other text than "0" or "false" for true.
    void serverBool_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        // A single byte 0 reads false and a single byte 1 reads true.
        QTest::newRow("bit byte 0") << QVariant(QByteArray(1, '\0')) << false;
        QTest::newRow("bit byte 1") << QVariant(QByteArray(1, '\1')) << true;
        // Two bytes are true when any byte is nonzero: 00 00 gives false, 00 80 gives true.
        QTest::newRow("bit bytes 0 0") << QVariant(QByteArray(2, '\0')) << false;
        QTest::newRow("bit bytes 0 80") << QVariant(QByteArray("\0\x80", 2)) << true;
        // The same bytes arriving as a one-character QString are read the same way.
        QTest::newRow("bit as text 0") << QVariant(QString(QChar(0))) << false;
        QTest::newRow("bit as text 1") << QVariant(QString(QChar(1))) << true;
        // Ints and ordinary text keep their usual meanings, and a null QVariant reads false.
        QTest::newRow("int 0") << QVariant(0) << false;
        QTest::newRow("int 1") << QVariant(1) << true;
        QTest::newRow("text 0") << QVariant(QStringLiteral("0")) << false;
        QTest::newRow("text 1") << QVariant(QStringLiteral("1")) << true;
        QTest::newRow("text false") << QVariant(QStringLiteral("false")) << false;
        QTest::newRow("null") << QVariant() << false;
    }
    void serverBool()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        QCOMPARE(ServerBool(value), expected);
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("keep"); // bytes of a real database kept; -1: use content
        // A text file and a block of repeated filler bytes are not databases at all.
        QTest::newRow("text file") << QByteArray("Codigo;Nome\n1;Ana\n2;Bruno\n").repeated(40) << -1;
        QTest::newRow("random bytes") << QByteArray(8192, '\xa5') << -1;
        // keep=100 keeps only the 100-byte SQLite file header; keep=6000 cuts the file partway
        // through its pages.
        QTest::newRow("header only") << QByteArray() << 100;
        QTest::newRow("truncated") << QByteArray() << 6000;
    }
    void badFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, keep);
        const QString file = path("bad.mdb");
        // For rows with keep set, a real database is built first and then cut down to its first
        // keep bytes.
        if (keep >= 0) {
            {
                Database good;
                good.open(EmbeddedConnectionString(file));
                // Rollback journal mode leaves all committed data in the main file after close, so
                // the cut copy has no WAL file holding rows.
                good.exec("PRAGMA journal_mode=DELETE");
                good.exec("CREATE TABLE t (a INT, b TEXT)");
                good.begin();
                // 500 rows of 100 characters make the file well over 6000 bytes, which the size
                // check below needs.
                for (int i = 0; i < 500; ++i)
                    good.exec("INSERT INTO t VALUES (:a, :b)", {{"a", i}, {"b", QString(100, 'x')}});
                good.commit();
            }
            QFile f(file);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.size() > keep);
            content = f.read(keep);
            f.close();
        }
        // The file is rewritten with only the chosen bytes; a row with empty content leaves an
        // empty file.
        writeFile(file, content);

        QString message;
        try {
            Database db;
            // The failure may come at open or at select; either way a DbError with a non-blank
            // message is expected.
            db.open(EmbeddedConnectionString(file));
            QSqlQuery q = db.select("SELECT count(*), sum(length(b)) FROM t");
            // Every row is stepped through, so damage found only while reading also surfaces.
            while (q.next()) {
            }
            QFAIL("a damaged file was read without error");
        } catch (const DbError &e) {
            message = e.message();
        }
        QVERIFY(!message.trimmed().isEmpty());
    }

    void notAFolder()
    {
        // 'plain' is a regular file, so plain/sub.mdb puts a file where a folder should be.
        writeFile(path("plain"), "x");
        Database db;
        try {
            db.open(EmbeddedConnectionString(path("plain/sub.mdb")));
            QFAIL("opened under a regular file");
        } catch (const DbError &e) {
            // The message is expected to contain 'unable to open', matched without regard to case.
            QVERIFY2(e.message().contains("unable to open", Qt::CaseInsensitive), qPrintable(e.message()));
        }
        QVERIFY(!db.isOpen());
        // The Database can be used again afterwards.
        db.open(EmbeddedConnectionString(path("ok.mdb")));
        // The earlier failure left no state behind that would stop a later open.
        QVERIFY(db.isOpen());
    }

    // The user learns which file could not be opened, and why.
    void openErrorsNameTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a database") << "texto.mdb" << QByteArray("Codigo;Nome\n").repeated(100);
        QTest::newRow("under a regular file") << "plain/sub.mdb" << QByteArray();
    }
    void openErrorsNameTheFile()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        // A row with empty content creates the regular file 'plain' so its name lies beneath a
        // file; otherwise the content is written at the named path itself.
        writeFile(content.isEmpty() ? path("plain") : path(name), content.isEmpty() ? "x" : content);
        // Each open error must start with this Portuguese prefix, which holds the full path.
        const QString prefix = "Não foi possível abrir o banco de dados " + path(name) + ": ";
        try {
            Database db;
            db.open(EmbeddedConnectionString(path(name)));
            QFAIL("opened");
        } catch (const DbError &e) {
            QVERIFY2(e.message().startsWith(prefix), qPrintable(e.message()));
            // More than five characters must follow the prefix, so a reason is given and not just
            // the path.
            QVERIFY2(e.message().size() > prefix.size() + 5, qPrintable(e.message()));
        }
    }

    // An in-memory database keeps nothing: writing a project to it would
    // report success and lose everything.
    void memoryDatabaseIsRefused()
    {
        Database db;
        try {
            db.open(EmbeddedConnectionString(":memory:"));
            QFAIL("opened an in-memory database");
        } catch (const DbError &e) {
            // The refusal names :memory: so the user sees what was asked for.
            QVERIFY2(e.message().contains(":memory:"), qPrintable(e.message()));
        }
        QVERIFY(!db.isOpen());
        QVERIFY(!QFile::exists(":memory:"));
    }

    // A read-only open never writes the file and creates nothing beside it:
    // journal files made by another user would lock the file's owner out.
    void readOnlyOpenLeavesNoTrace_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::newRow("wal file") << true;
        QTest::newRow("rollback journal file") << false;
    }
    void readOnlyOpenLeavesNoTrace()
    {
        QFETCH(bool, wal);
        const QString file = path("ro.mdb");
        {
            Database owner;
            owner.open(EmbeddedConnectionString(file));
            // In the WAL row the owner leaves the file in WAL mode, which SQLite records in the
            // file header, so the reader meets a WAL file.
            if (wal)
                owner.useWalJournal();
            owner.exec("CREATE TABLE t (a INT)");
            owner.exec("INSERT INTO t VALUES (1)");
        }
        // Once the owner closes, no -wal file remains before the reader starts.
        QVERIFY(!QFile::exists(file + "-wal"));
        // The file's bytes are captured so the later comparison proves the read-only open changed
        // nothing.
        const QByteArray before = [&] {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        {
            Database reader;
            reader.setReadOnly(true);
            reader.open(EmbeddedConnectionString(file));
            // setReadOnly is called before open, and isReadOnly reports it afterwards.
            QVERIFY(reader.isReadOnly());
            QCOMPARE(scalar(reader, "SELECT count(*) FROM t"), 1);
            QVERIFY_THROWS_EXCEPTION(DbError, reader.exec("INSERT INTO t VALUES (2)"));
            reader.useWalJournal(); // nothing to do on a read-only file
            QCOMPARE(scalar(reader, "SELECT count(*) FROM t"), 1);
            // No WAL, shared-memory or rollback journal file may appear while the reader is open.
            for (const char *suffix : {"-wal", "-shm", "-journal"})
                QVERIFY2(!QFile::exists(file + suffix), suffix);
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        f.close();

        // A normal open afterwards is read-write again; the sum 1 + 3 = 4 shows the new row
        // landed.
        Database owner;
        owner.open(EmbeddedConnectionString(file));
        QVERIFY(!owner.isReadOnly());
        owner.exec("INSERT INTO t VALUES (3)");
        QCOMPARE(scalar(owner, "SELECT sum(a) FROM t"), 4);
    }

    // While a writer works on a WAL file, a read-only reader sees what it
    // committed.
    void readOnlyReaderSeesAWritersCommits()
    {
        const QString file = path("vivo.mdb");
        Database writer;
        writer.open(EmbeddedConnectionString(file));
        writer.useWalJournal();
        writer.exec("CREATE TABLE t (a INT)");
        writer.exec("INSERT INTO t VALUES (5)");
        // The -wal file is present while the writer stays open, so the reader must work alongside
        // it.
        QVERIFY(QFile::exists(file + "-wal"));
        Database reader;
        reader.setReadOnly(true);
        reader.open(EmbeddedConnectionString(file));
        // 5 comes from the writer's first insert.
        QCOMPARE(scalar(reader, "SELECT sum(a) FROM t"), 5);
        writer.exec("INSERT INTO t VALUES (6)");
        // 5 + 6 = 11: a new select on the reader sees the writer's latest commit.
        QCOMPARE(scalar(reader, "SELECT sum(a) FROM t"), 11);
    }

    void readOnlyMissingFile()
    {
        Database db;
        db.setReadOnly(true);
        // A read-only open never creates a missing file; it throws and leaves nothing behind.
        QVERIFY_THROWS_EXCEPTION(DbError, db.open(EmbeddedConnectionString(path("nao.mdb"))));
        QVERIFY(!QFile::exists(path("nao.mdb")));
    }

    // The permission half of the read-only decision: a file, or a folder,
    // this user cannot write.
    void unwritableFileOpensReadOnly_data()
    {
        QTest::addColumn<bool>("lockFolder");
        QTest::newRow("file") << false;
        QTest::newRow("folder") << true;
    }
    void unwritableFileOpensReadOnly()
    {
        QFETCH(bool, lockFolder);
        if (::geteuid() == 0)
            QSKIP("root writes whatever the permissions say; readOnlyOpenLeavesNoTrace covers the read-only open");
        const QString folder = path("ro");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + "/r.mdb";
        {
            Database db;
            db.open(EmbeddedConnectionString(file));
            db.useWalJournal();
            db.exec("CREATE TABLE t (a INT)");
            db.exec("INSERT INTO t VALUES (1)");
        }
        // Either the file itself or its folder loses write permission; a folder without write
        // stops -wal and -shm files from being created beside the file.
        const QString locked = lockFolder ? folder : file;
        const auto permissions = QFile::permissions(locked);
        // Owner read and execute only; execute on the folder still lets the file inside be
        // reached.
        QVERIFY(QFile::setPermissions(locked, QFile::ReadOwner | QFile::ExeOwner));
        bool readOnly = false;
        int rows = -1;
        bool writeFailed = false;
        // Results are collected into locals instead of asserted, so permissions are restored
        // before any QVERIFY can return early.
        try {
            Database db;
            db.open(EmbeddedConnectionString(file));
            // setReadOnly is never called here: the open itself has to notice that the file cannot
            // be written.
            readOnly = db.isReadOnly();
            rows = scalar(db, "SELECT count(*) FROM t");
            // useWalJournal on such a file must not throw; if it did, writeFailed would stay false
            // and the test would fail.
            db.useWalJournal();
            try {
                db.exec("INSERT INTO t VALUES (2)");
            } catch (const DbError &) {
                writeFailed = true;
            }
        } catch (const DbError &e) {
            // A failed open is only logged; the checks below then fail on readOnly and rows.
            qWarning("%s", qPrintable(e.message()));
        }
        // Traces are looked for while the file or folder is still locked.
        const bool traces = QFile::exists(file + "-wal") || QFile::exists(file + "-shm");
        QFile::setPermissions(locked, permissions);
        QVERIFY(readOnly);
        QCOMPARE(rows, 1);
        QVERIFY(writeFailed);
        QVERIFY(!traces);
    }

    void lockedFile()
    {
        const QString file = path("locked.mdb");
        {
            // A plain Qt SQLite connection named holder, separate from Database, takes the lock.
            QSqlDatabase other = QSqlDatabase::addDatabase("QSQLITE", "holder");
            other.setDatabaseName(file);
            QVERIFY(other.open());
            QSqlQuery q(other);
            // Rollback journal mode, so the exclusive transaction with a pending insert locks the
            // whole file against other connections.
            QVERIFY(q.exec("PRAGMA journal_mode=DELETE"));
            QVERIFY(q.exec("CREATE TABLE t (a INT)"));
            QVERIFY(q.exec("BEGIN EXCLUSIVE"));
            QVERIFY(q.exec("INSERT INTO t VALUES (1)"));

            Database db;
            // A 100 ms busy timeout makes the open give up quickly instead of waiting on the lock.
            db.setBusyTimeout(100);
            try {
                db.open(EmbeddedConnectionString(file));
                QFAIL("opened a file locked by another connection");
            } catch (const DbError &e) {
                QVERIFY2(e.message().contains("locked"), qPrintable(e.message()));
            }
            // The lock is released so the holder connection can close cleanly.
            QVERIFY(q.exec("ROLLBACK"));
            other.close();
        }
        // removeDatabase runs only after the block ends, once no QSqlDatabase or QSqlQuery for
        // holder is still alive.
        QSqlDatabase::removeDatabase("holder");
    }

    void missingFileWhenItMustExist()
    {
        const QString file = path("nao.mdb");
        Database db;
        try {
            // MustExist turns a missing file into an error instead of creating it; the message is
            // the exact Portuguese text with the path.
            db.open(EmbeddedConnectionString(file), Database::OpenMode::MustExist);
            QFAIL("opened a missing file");
        } catch (const DbError &e) {
            QCOMPARE(e.message(), "Arquivo " + file + " não encontrado.");
        }
        QVERIFY(!QFile::exists(file));
    }

    void stringsThatOpenNothing_data()
    {
        QTest::addColumn<QString>("cs");
        // An empty Provider names no engine.
        QTest::newRow("no provider") << "Provider=;Data Source=" + QDir::tempPath() + "/zira_none.mdb;";
        // A provider this build does not use.
        QTest::newRow("windows provider") << "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=x.mdb;";
        // The embedded provider with no Data Source gives no file to open.
        QTest::newRow("embedded without file") << "Provider=ZIRA.Embedded.1;";
        QTest::newRow("empty") << "";
        // Strings whose password a careless message would show.
        QTest::newRow("unclosed driver") << "DRIVER={MariaDB Unicode;SERVER=127.0.0.1;UID=u;PWD=segredo1";
        // Here the driver name's brace swallows the rest of the string, including the braced
        // password.
        QTest::newRow("driver name holding the rest") << "DRIVER={FreeTDS;SERVER=h;PWD={segredo1};DATABASE=d;";
        QTest::newRow("unknown driver") << "DRIVER={Nao Existe};SERVER=h;UID=u;PWD=segredo1;";
    }
    void stringsThatOpenNothing()
    {
        QFETCH(QString, cs);
        Database db;
        try {
            db.open(cs);
            QFAIL("opened");
        } catch (const DbError &e) {
            QVERIFY(!e.message().isEmpty());
            // Whatever the failure, the password text must not appear in the error message.
            QVERIFY2(!e.message().contains("segredo1"), qPrintable(e.message()));
        }
        QVERIFY(!db.isOpen());
        // After a failed open the engine reads None, not the engine the string asked for.
        QCOMPARE(db.engine(), Engine::None);
    }

    void createAccessDatabaseReplacesTheFile()
    {
        const QString file = path("novo.mdb");
        writeFile(file, "not a database at all");
        // A leftover -wal file full of junk bytes sits beside the target; the new database must
        // still open with no tables.
        writeFile(file + "-wal", QByteArray(4096, '\x01'));
        CreateAccessDatabase(file);
        Database db;
        db.open(EmbeddedConnectionString(file), Database::OpenMode::MustExist);
        QVERIFY(db.userTables().isEmpty());
        QSqlQuery q = db.select("PRAGMA journal_mode");
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("wal"));
        q = db.select("PRAGMA page_size");
        QVERIFY(q.next());
        // A newly created file uses WAL and 16384-byte pages.
        QCOMPARE(q.value(0).toInt(), 16384);
        db.exec("CREATE TABLE t (a INT)");
        db.close();

        CreateAccessDatabase(file); // a database there is replaced too
        db.open(EmbeddedConnectionString(file), Database::OpenMode::MustExist);
        QVERIFY(db.userTables().isEmpty());
        // Never pulls a file from under an open connection.
        QVERIFY_THROWS_EXCEPTION(DbError, CreateAccessDatabase(file));
        // A missing folder is an error; CreateAccessDatabase does not create folders.
        QVERIFY_THROWS_EXCEPTION(DbError, CreateAccessDatabase(path("no/such/folder/x.mdb")));
    }

    void compactMissingFile()
    {
        const QString file = path("sumiu.mdb");
        bool hasError = false;
        // hasError starts false and message non-empty, so the call must set both.
        QString message = "old";
        CompactMDB(file, hasError, message);
        QVERIFY(hasError);
        QCOMPARE(message, "Arquivo " + file + " não encontrado.");
        QVERIFY(!QFile::exists(file));
        // No temporary copy with the _Temp suffix is left behind on failure.
        QVERIFY(!QFile::exists(file + "_Temp"));
    }

    void compactKeepsTheData()
    {
        const QString file = path("proj.mdb");
        {
            Database db;
            db.open(EmbeddedConnectionString(file));
            db.exec("CREATE TABLE t (k INTEGER PRIMARY KEY, v TEXT)");
            db.begin();
            // 2000 rows of 200 characters in one transaction; all but keys 0 to 9 are then
            // deleted, leaving mostly free pages.
            for (int i = 0; i < 2000; ++i)
                db.exec("INSERT INTO t VALUES (:k, :v)", {{"k", i}, {"v", QString(200, QChar('a' + i % 26))}});
            db.commit();
            db.exec("DELETE FROM t WHERE k >= 10");
            // A TRUNCATE checkpoint copies the WAL into the main file and empties it, so the size
            // read below covers all the data.
            db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        // A stale _Temp file from an earlier run must not stop compaction.
        writeFile(file + "_Temp", "stale copy");
        const qint64 before = QFileInfo(file).size();

        // hasError starts true to prove that a success sets it to false.
        bool hasError = true;
        QString message = "old";
        CompactMDB(file, hasError, message);
        QVERIFY2(!hasError, qPrintable(message));
        QVERIFY(message.isEmpty());
        QVERIFY(!QFile::exists(file + "_Temp"));
        // Only 10 of 2000 rows remain, so the compacted file must be below a quarter of its old
        // size.
        QVERIFY(QFileInfo(file).size() < before / 4);

        Database db;
        db.open(EmbeddedConnectionString(file), Database::OpenMode::MustExist);
        QCOMPARE(scalar(db, "SELECT count(*) FROM t"), 10);
        QSqlQuery q = db.select("SELECT v FROM t WHERE k = 3");
        QVERIFY(q.next());
        // k=3 was written with 'a' + 3 % 26 = 'd', repeated 200 times.
        QCOMPARE(q.value(0).toString(), QString(200, 'd'));
    }

    void compactRefusesAnOpenFile()
    {
        const QString file = path("aberto.mdb");
        Database db;
        db.open(EmbeddedConnectionString(file));
        db.exec("CREATE TABLE t (a INT)");
        db.exec("INSERT INTO t VALUES (7)");
        bool hasError = false;
        QString message;
        CompactMDB(file, hasError, message);
        QVERIFY(hasError);
        // The exact message reports that the file could not be deleted, with its path.
        QCOMPARE(message, "Arquivo " + file + " não pôde ser apagado.");
        db.exec("INSERT INTO t VALUES (8)");
        db.close();
        db.open(EmbeddedConnectionString(file));
        // 7 + 8 = 15: the open connection kept working and nothing was lost.
        QCOMPARE(scalar(db, "SELECT sum(a) FROM t"), 15);
    }

    void compactReportsADamagedFile()
    {
        const QString file = path("lixo.mdb");
        const QByteArray junk = QByteArray("isto não é um banco de dados\n").repeated(100);
        writeFile(file, junk);
        bool hasError = false;
        QString message;
        CompactMDB(file, hasError, message);
        QVERIFY(hasError);
        QVERIFY(!message.isEmpty());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // A failed compaction leaves the original bytes untouched.
        QCOMPARE(f.readAll(), junk);
    }

    void execDBCommand()
    {
        Database db;
        ExecDBCommand(db, "CREATE TABLE a (x INT)"); // closed: nothing happens, no error
        db.open(EmbeddedConnectionString(path("cmd.mdb")));
        // An empty command is accepted without error.
        ExecDBCommand(db, QString());
        // Several statements separated by ';': the insert into a missing table fails without
        // stopping the ones after it, including the CREATE TABLE b spread over several lines.
        ExecDBCommand(db, "CREATE TABLE a (x INT);INSERT INTO nada VALUES (1);\nCREATE TABLE b (\n  y INT\n);"
                          "INSERT INTO a VALUES (1);INSERT INTO b VALUES (2);");
        // Only a and b exist, in creation order.
        QCOMPARE(db.userTables(), (QStringList{"a", "b"}));
        QCOMPARE(scalar(db, "SELECT x FROM a"), 1);
        QCOMPARE(scalar(db, "SELECT y FROM b"), 2);
    }

    void databasesOnServerWithoutAServer()
    {
        const Providers p = DetectProviders({EmbeddedProviderName}, {"FreeTDS", "MariaDB Unicode"}, true);
        const QString file = path("lista.mdb");
        // An ACCESS string is embedded, so there is no server to list; the result is empty and no
        // file is created.
        QVERIFY(DatabasesOnServer(p, CreateStringConnection(p, "ACCESS", "", false, "", "", file)).isEmpty());
        QVERIFY(!QFile::exists(file)); // no connection was made
        const Providers none;
        // With no providers detected, a server string also yields an empty list.
        QVERIFY(DatabasesOnServer(none, "DRIVER={MariaDB Unicode};SERVER=127.0.0.1;").isEmpty());
    }

    void testConnectionEmbedded()
    {
        const Providers p = DetectInstalledProviders();
        const QString file = path("teste.mdb");
        // A missing file fails the test connection.
        QVERIFY(!TestConnection(p, "ACCESS", "", false, "", "", file));
        QVERIFY(!QFile::exists(file)); // testing does not create the file
        CreateAccessDatabase(file);
        QVERIFY(TestConnection(p, "ACCESS", "", false, "", "", file));
        QVERIFY(!TestConnection(p, "access", "", false, "", "", file)); // names no provider
        writeFile(path("lixo.mdb"), QByteArray(4096, 'z'));
        // A file of filler bytes is not a database, so the test connection fails.
        QVERIFY(!TestConnection(p, "ACCESS", "", false, "", "", path("lixo.mdb")));
    }

    // A server that accepts the connection and never answers fails the open
    // after the connect limit instead of holding the program. There is no SQL
    // Server here, so for FreeTDS only the login limit can be tried, against
    // this listener; its limit on an open session's reads is not tested.
    void silentServerFailsTheOpenInTime_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::newRow("mysql") << "MYSQL";
        QTest::newRow("freetds") << "SQLSERVER";
    }
    void silentServerFailsTheOpenInTime()
    {
        QFETCH(QString, engine);
        test::SilentListener server;
        QVERIFY(server.port() > 0);
        const Providers p = DetectInstalledProviders();
        const QString cs = CreateStringConnection(p, engine, QStringLiteral("127.0.0.1:%1").arg(server.port()), false,
                                                  "u", "segredo1", "ZIR");
        // Both engines are expected to produce a DRIVER= string.
        QVERIFY2(cs.startsWith("DRIVER="), qPrintable(cs));
        Database db;
        // Short server limits are set so the open fails long before the 12-second check.
        db.setServerTimeouts({2, 2});
        QElapsedTimer timer;
        timer.start();
        try {
            db.open(cs);
            QFAIL("opened a connection to a silent server");
        } catch (const DbError &e) {
            QVERIFY2(!e.message().contains("segredo1"), qPrintable(e.message()));
        }
        // The whole open, limits included, must finish within 12 seconds.
        QVERIFY2(timer.elapsed() < 12000, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(!db.isOpen());
    }

    // No SQL Server here: a connection to a closed port fails with FreeTDS's
    // own message, quickly.
    void freeTdsClosedPort()
    {
        const Providers p = DetectInstalledProviders();
        // The test requires FreeTDS as the detected provider for SQLSERVER.
        QCOMPARE(p.SQLServerProvider, QStringLiteral("FreeTDS"));
        const int port = closedPort();
        QVERIFY(port > 0);
        const QString server = QStringLiteral("127.0.0.1:%1").arg(port);
        QElapsedTimer timer;
        timer.start();
        // TestConnection reports false for the closed port instead of throwing.
        QVERIFY(!TestConnection(p, "SQLSERVER", server, false, "sa", "x", "ZIR"));
        Database db;
        try {
            db.open(CreateStringConnection(p, "SQLSERVER", server, false, "sa", "x", "ZIR"));
            QFAIL("connected to a closed port");
        } catch (const DbError &e) {
            // Either of two phrases in the driver's own text is accepted as the connection error.
            QVERIFY2(e.message().contains("Unable to connect", Qt::CaseInsensitive)
                         || e.message().contains("Adaptive Server", Qt::CaseInsensitive),
                     qPrintable(e.message()));
        }
        QVERIFY(!db.isOpen());
        // TestConnection and open together must finish within 20 seconds.
        QVERIFY(timer.elapsed() < 20000);
        // Listing databases on an unreachable server gives an empty list rather than throwing.
        QVERIFY(DatabasesOnServer(p, CreateStringConnection(p, "SQLSERVER", server, false, "sa", "x", "")).isEmpty());
    }
};

// QTEST_GUILESS_MAIN builds a main that runs the tests under a QCoreApplication; the moc include
// supplies the Q_OBJECT code for a class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
