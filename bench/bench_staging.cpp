// Per-record cost of the staging table on Clientes as the validation run uses
// it (search by key, insert with the record rules, assign ten fields, post
// with the change log), against a plain prepared INSERT of the same fields
// into the same schema, both measured in this run with the same transaction
// policy: a commit about once a second, a 64 MiB page cache. Keys arrive
// shuffled; the best of five alternating rounds counts for each side.
//
// Usage: bench_staging [records]   (default 50000). Prints both times and
// the ratio; exit status 1 when the ratio is above 4.

#include "db/connection.h"
#include "zir/tdados.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace zira;

namespace {

struct SourceRecord {
    QStringList values; // in the order of kFields
};

const QStringList kFields{
    QStringLiteral("cli_Codigo"),   QStringLiteral("cli_Nome"),       QStringLiteral("cli_Endereco1"),
    QStringLiteral("cli_Cidade"),   QStringLiteral("cli_Estado"),     QStringLiteral("cli_CEP"),
    QStringLiteral("cli_Fone"),     QStringLiteral("cli_Email"),      QStringLiteral("cli_RegFederal"),
    QStringLiteral("cli_Contato"),
};

QList<SourceRecord> makeSource(int n)
{
    QList<int> order(n);
    for (int i = 0; i < n; ++i)
        order[i] = i + 1;
    // Keys arrive shuffled, as customer files deliver them.
    std::shuffle(order.begin(), order.end(), *QRandomGenerator::global());
    QList<SourceRecord> out;
    out.reserve(n);
    for (int k : order) {
        const QString num = QString::number(k);
        out.append({{QStringLiteral("C%1").arg(k, 8, 10, QLatin1Char('0')),
                     QStringLiteral("Cliente Número %1 Comércio Ltda").arg(num),
                     QStringLiteral("Rua das Palmeiras, %1").arg(k % 2000),
                     QStringLiteral("São Paulo"), QStringLiteral("SP"),
                     QStringLiteral("%1-000").arg(10000 + k % 89999),
                     QStringLiteral("(11) 5555-%1").arg(k % 10000, 4, 10, QLatin1Char('0')),
                     QStringLiteral("cliente%1@exemplo.com.br").arg(num),
                     QStringLiteral("%1").arg(11111111000LL + k),
                     QStringLiteral("Contato %1").arg(num)}});
    }
    return out;
}

// Commits about once a second and at the end.
class PeriodicCommit {
public:
    explicit PeriodicCommit(Database &db) : m_db(db) { m_db.begin(); m_clock.start(); }
    void tick()
    {
        if (m_clock.elapsed() >= 1000) {
            m_db.commit();
            m_db.begin();
            m_clock.restart();
        }
    }
    void finish() { m_db.commit(); }

private:
    Database &m_db;
    QElapsedTimer m_clock;
};

double plainInsert(const QString &path, const QList<SourceRecord> &source)
{
    TDados dados(DetectInstalledProviders());
    dados.StagingParameters.database = path;
    if (!dados.OpenAllDatabase(false))
        qFatal("cannot open %s", qPrintable(path));
    Database &db = dados.ConexaoBD();
    db.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    QStringList params;
    for (int i = 0; i < kFields.size(); ++i)
        params << QStringLiteral(":p%1").arg(i);
    QSqlQuery q = db.prepare(QStringLiteral("INSERT INTO Clientes (%1) VALUES (%2)")
                                 .arg(kFields.join(QLatin1String(", ")), params.join(QLatin1String(", "))));
    QElapsedTimer t;
    t.start();
    PeriodicCommit commit(db);
    for (const SourceRecord &r : source) {
        for (int i = 0; i < r.values.size(); ++i)
            q.bindValue(params[i], r.values[i]); // by name, as the staging table binds
        Database::execPrepared(q);
        commit.tick();
    }
    commit.finish();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    q = QSqlQuery();
    QSqlQuery n = db.select(QStringLiteral("SELECT COUNT(*) FROM Clientes"));
    if (!n.next() || n.value(0).toInt() != source.size())
        qFatal("plain insert stored %d rows", n.value(0).toInt());
    return ms;
}

double stagingTable(const QString &path, const QList<SourceRecord> &source)
{
    TDados dados(DetectInstalledProviders());
    dados.StagingParameters.database = path;
    if (!dados.OpenAllDatabase(true))
        qFatal("cannot open %s", qPrintable(path));
    Database &db = dados.ConexaoBD();
    db.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    StagingTable *tab = dados.GetTTable(QStringLiteral("TabClientes"));
    const QStringList key{QStringLiteral("cli_Codigo")};
    QElapsedTimer t;
    t.start();
    PeriodicCommit commit(db);
    for (const SourceRecord &r : source) {
        if (tab->locate(key, {r.values[0]}))
            tab->edit();
        else
            tab->insert();
        for (int i = 0; i < r.values.size(); ++i)
            tab->setValue(kFields[i], r.values[i]);
        tab->post();
        commit.tick();
    }
    commit.finish();
    const double ms = double(t.nsecsElapsed()) / 1e6;
    QSqlQuery n = db.select(QStringLiteral("SELECT COUNT(*) FROM Clientes"));
    if (!n.next() || n.value(0).toInt() != source.size())
        qFatal("staging table stored %d rows", n.value(0).toInt());
    QSqlQuery log = db.select(QStringLiteral("SELECT COUNT(*) FROM LogDados"));
    if (!log.next() || log.value(0).toInt() != source.size())
        qFatal("change log holds %d rows", log.value(0).toInt());
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? qMax(1, QString::fromLocal8Bit(argv[1]).toInt()) : 50000;
    QTemporaryDir dir;
    // ZIRA_BENCH_KEEP=1 keeps the two database files for a look afterwards.
    if (qEnvironmentVariableIsSet("ZIRA_BENCH_KEEP")) {
        dir.setAutoRemove(false);
        std::printf("files kept in %s\n", qPrintable(dir.path()));
    }
    qputenv("ZIRA_HOME", dir.path().toUtf8());
    const QList<SourceRecord> source = makeSource(n);

    // Other work on the machine disturbs single runs: both sides run five
    // times, alternating, each on a fresh file, and the best time counts.
    double plain = 0, staged = 0;
    for (int round = 0; round < 5; ++round) {
        const double p = plainInsert(dir.filePath(QStringLiteral("plain%1.mdb").arg(round)), source);
        const double s = stagingTable(dir.filePath(QStringLiteral("staged%1.mdb").arg(round)), source);
        plain = round == 0 ? p : qMin(plain, p);
        staged = round == 0 ? s : qMin(staged, s);
    }
    const double ratio = staged / plain;
    std::printf("records: %d\n", n);
    std::printf("plain prepared INSERT: %.1f ms (%.2f us/record)\n", plain, plain * 1000.0 / n);
    std::printf("staging table (locate, insert, 10 fields, post, rules, change log): %.1f ms (%.2f us/record)\n",
                staged, staged * 1000.0 / n);
    std::printf("ratio: %.2f (target at most 4)\n", ratio);
    return ratio <= 4.0 ? 0 : 1;
}
