// Per-record cost of the staging table on Clientes as the validation run uses
// it, against the sqlite3 shell's `.import` of the same rows into a table
// keyed on the code, measured in this run by the project's baseline script.
//
//   new records:      search by key (not found), insert with the record
//                     rules, eleven fields, post with the change log;
//   existing records: a second pass over the same keys, each found, one
//                     field changed, post with the change log.
// The keys are tracked in memory, as the run tracks them.
//
// Both passes commit about once a second with a 64 MiB page cache, as the
// run does. Each side is the median of five runs, the baseline's taken one
// per round beside the staging run.
//
// Usage: bench_staging [records [--shuffle]]   (default 200000, in key order).
// Needs python3, sqlite3 and bc (the baseline script). Exit status 1 when new
// records cost more than 2 times `.import`, or existing ones more than 2.5.

#include "bench_common.h"
#include "common/codepage.h"
#include "db/connection.h"
#include "validation/periodic_commit.h"
#include "zir/tdados.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace zira;

namespace {

const QStringList &kFields = CustomerFields();

struct Times {
    double fresh = 0;    // seconds for the new records
    double existing = 0; // seconds for the second pass
};

Times stagingRun(const QString &path, const QList<QStringList> &source)
{
    TDados dados(DetectInstalledProviders());
    dados.StagingParameters.database = path;
    if (!dados.OpenAllDatabase(true))
        qFatal("cannot open %s", qPrintable(path));
    Database &db = dados.ConexaoBD();
    db.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    StagingTable *tab = dados.GetTTable(QStringLiteral("TabClientes"));
    QList<int> idx;
    for (const QString &f : kFields)
        idx.append(tab->fieldIndex(f));
    const QStringList key{QStringLiteral("cli_Codigo")};
    // As the run does: it is the table's only writer, so its keys are kept.
    tab->trackKeys({tab->fieldIndex(key[0])});
    Times out;
    // The rows as the run's reader hands them over: UTF-8 bytes laid out one
    // row after another, and the key as a value. Kept apart from the source's
    // strings, whose scattered memory would be timed as well.
    std::vector<char> bytes;
    std::vector<qsizetype> offsets{0};
    std::vector<QVariantList> keys;
    keys.reserve(source.size());
    for (const QStringList &r : source) {
        for (const QString &v : r) {
            const QByteArray b = v.toUtf8();
            bytes.insert(bytes.end(), b.begin(), b.end());
            offsets.push_back(qsizetype(bytes.size()));
        }
        keys.push_back({r[0]});
    }
    const qsizetype width = kFields.size();
    for (int pass = 0; pass < 2; ++pass) {
        QElapsedTimer t;
        t.start();
        PeriodicCommit commit(db); // the run's own commits
        commit.start();
        for (qsizetype row = 0; row < source.size(); ++row) {
            const bool found = tab->locate(key, keys[size_t(row)]);
            if (found != (pass == 1))
                qFatal("pass %d: record %s %s", pass, qPrintable(source[row][0]), found ? "found" : "missing");
            const qsizetype *at = &offsets[size_t(row * width)];
            // Text goes in as UTF-8 bytes, as the run assigns it; a field
            // that a rule checks takes the text through setValue.
            const auto assign = [&](int i, bool changed) {
                const char *p = bytes.data() + at[i];
                const qsizetype n = at[i + 1] - at[i];
                if (changed) {
                    char buf[64];
                    const qsizetype m = std::min<qsizetype>(n, sizeof buf - 1);
                    std::memcpy(buf, p, size_t(m));
                    buf[m] = '9';
                    if (!tab->setTextUtf8(idx[i], buf, m + 1))
                        tab->setValue(idx[i], source[row][i] + QLatin1Char('9'));
                } else if (!tab->setTextUtf8(idx[i], p, n)) {
                    tab->setValue(idx[i], source[row][i]);
                }
            };
            if (found) {
                tab->edit();
                // The second pass changes one field and assigns the rest unchanged.
                for (int i = 1; i < width; ++i)
                    assign(i, i == 7);
            } else {
                tab->insert();
                for (int i = 0; i < width; ++i)
                    assign(i, false);
            }
            tab->post();
            commit.tick();
        }
        commit.finish();
        (pass == 0 ? out.fresh : out.existing) = double(t.nsecsElapsed()) / 1e9;
    }
    QSqlQuery n = db.select(QStringLiteral("SELECT COUNT(*), SUM(cli_Fone LIKE '%9') FROM Clientes"));
    if (!n.next() || n.value(0).toInt() != source.size() || n.value(1).toInt() != source.size())
        qFatal("staging table stored %d rows, %d changed", n.value(0).toInt(), n.value(1).toInt());
    QSqlQuery log = db.select(QStringLiteral("SELECT COUNT(*) FROM LogDados"));
    if (!log.next() || log.value(0).toInt() != source.size())
        qFatal("change log holds %d rows", log.value(0).toInt());
    return out;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    ConfigureEmbeddedEngine(); // as the program starts
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int n = args.size() > 1 ? qMax(1, args[1].toInt()) : 200000;
    const bool shuffle = args.contains(QStringLiteral("--shuffle"));
    QTemporaryDir dir;
    qputenv("ZIRA_HOME", dir.path().toUtf8());

    const QString file = dir.filePath(QStringLiteral("clientes.txt"));
    QStringList gen{sharedBench() + QStringLiteral("/gen_clientes.py"), QString::number(n), file};
    if (shuffle)
        gen << QStringLiteral("--shuffle");
    run(QStringLiteral("python3"), gen);
    const QList<QStringList> source = ReadCustomerRows(file);

    // ZIRA_BENCH_ROUNDS=1 gives one round, for a profiler.
    const int rounds = qEnvironmentVariableIsSet("ZIRA_BENCH_ROUNDS") ? qMax(1, qEnvironmentVariableIntValue("ZIRA_BENCH_ROUNDS")) : 5;
    QList<double> imports, fresh, existing;
    for (int round = 0; round < rounds; ++round) {
        // One .import per round, next to the staging run: a drift of the
        // machine's speed then weighs on both sides alike.
        const QString baseline =
            run(QStringLiteral("bash"), {sharedBench() + QStringLiteral("/import_baseline.sh"), file, QStringLiteral("1")});
        const auto m = QRegularExpression(QStringLiteral("median ([0-9.]+) s")).match(baseline);
        if (!m.hasMatch())
            qFatal("baseline printed no median: %s", qPrintable(baseline));
        imports << m.captured(1).toDouble();
        const Times t = stagingRun(dir.filePath(QStringLiteral("staged%1.mdb").arg(round)), source);
        fresh << t.fresh;
        existing << t.existing;
        QFile::remove(dir.filePath(QStringLiteral("staged%1.mdb").arg(round)));
    }
    const double import = median(imports), f = median(fresh), e = median(existing);
    const double rows = double(source.size());
    std::printf("records: %d (%s)\n", int(source.size()), shuffle ? "shuffled" : "key order");
    std::printf(".import:          %.3f s  (%.2f us/record)\n", import, import * 1e6 / rows);
    std::printf("new records:      %.3f s  (%.2f us/record)  ratio %.2f (target 2.0)\n", f, f * 1e6 / rows, f / import);
    std::printf("existing records: %.3f s  (%.2f us/record)  ratio %.2f (target 2.5)\n", e, e * 1e6 / rows, e / import);
    return (f / import <= 2.0 && e / import <= 2.5) ? 0 : 1;
}
