// Reading a customers text source through the text reader and the source
// dataset, every field of every record, against the sqlite3 shell's
// `.import` of the same rows, measured in this run by the project's baseline
// script. Both the delimited file and its fixed-width twin (Col keys from the
// Schema.ini section the generator writes) are read; each side is the median
// of five runs, the opening (indexing) included.
//
// Memory: the peak resident size above the program's idle size while one
// file is open and read (VmHWM, reset through /proc/self/clear_refs before
// each file).
//
// Usage: bench_source [lines...]   (default 100000 1000000)
// Needs python3, sqlite3 and bc. Exit status 1 when a read costs more than
// 0.5 times `.import`, or the peak above idle at 1,000,000 lines or more
// reaches 1.5 times the file's size.

#include "bench_common.h"
#include "dataset/dataset.h"
#include "sources/source_dataset.h"
#include "sources/text_reader.h"
#include "settings/ini_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace zira;

namespace {

// The Col keys of the file's Schema.ini section, read by the INI engine.
TextLayout fixedLayout(const QString &file)
{
    const QFileInfo info(file);
    const IniFile ini(info.dir().filePath(QStringLiteral("Schema.ini")));
    const QString section = info.fileName();
    TextLayout layout;
    layout.fixed = true;
    layout.header = ini.readBool(section, QStringLiteral("ColNameHeader"), false)
                    || ini.readString(section, QStringLiteral("ColNameHeader")).compare(u"true", Qt::CaseInsensitive) == 0;
    for (int n = 1;; ++n) {
        const QString value = ini.readString(section, QStringLiteral("Col%1").arg(n));
        if (value.isEmpty())
            break;
        // "NAME Type Width N"
        const QStringList parts = value.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (parts.size() < 4)
            qFatal("Col%d: %s", n, qPrintable(value));
        TextColumn c;
        c.name = parts.mid(0, parts.size() - 3).join(QLatin1Char(' '));
        c.typeWord = parts[parts.size() - 3];
        c.width = parts.last().toInt();
        layout.columns.append(c);
    }
    if (layout.columns.isEmpty())
        qFatal("no Col keys for %s", qPrintable(section));
    return layout;
}

struct Reading {
    double seconds = 0;
    qint64 records = 0;
    qint64 textBytes = 0; // every text value's bytes, so nothing is skipped
};

Reading readAll(const QString &file, const TextLayout &layout)
{
    QElapsedTimer t;
    t.start();
    SourceDataset ds(OpenTextReader(file, layout), file, QStringLiteral("clientes#txt"));
    ds.open();
    const int n = int(ds.fields().size());
    Reading r;
    for (ds.first(); !ds.eof(); ds.next()) {
        for (int i = 0; i < n; ++i) {
            const ValueSlot &s = ds.slot(i);
            if (s.kind == SlotKind::Text)
                r.textBytes += s.text.size();
        }
        ++r.records;
    }
    r.seconds = double(t.nsecsElapsed()) / 1e9;
    return r;
}

struct Result {
    double median = 0;
    qint64 peakAboveIdle = 0; // bytes
    qint64 fileSize = 0;
    qint64 records = 0;
};

Result measure(const QString &file, const TextLayout &layout, int rounds)
{
    Result out;
    out.fileSize = QFileInfo(file).size();
    resetPeak();
    const qint64 idle = statusKb("VmRSS");
    QList<double> times;
    qint64 bytes = -1;
    for (int round = 0; round < rounds; ++round) {
        const Reading r = readAll(file, layout);
        if (bytes >= 0 && r.textBytes != bytes)
            qFatal("round %d read %lld bytes of text, not %lld", round, r.textBytes, bytes);
        bytes = r.textBytes;
        out.records = r.records;
        times << r.seconds;
    }
    out.peakAboveIdle = (statusKb("VmHWM") - idle) * 1024;
    std::sort(times.begin(), times.end());
    out.median = times[times.size() / 2];
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> sizes;
    for (const QString &a : app.arguments().mid(1))
        sizes << qMax(1, a.toInt());
    if (sizes.isEmpty())
        sizes = {100000, 1000000};
    // ZIRA_BENCH_ROUNDS=1 gives one round, for a profiler.
    const int rounds = qEnvironmentVariableIsSet("ZIRA_BENCH_ROUNDS") ? qMax(1, qEnvironmentVariableIntValue("ZIRA_BENCH_ROUNDS")) : 5;

    bool ok = true;
    for (const int n : sizes) {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir(QStringLiteral("fixo"));
        const QString delimitedFile = dir.filePath(QStringLiteral("clientes.txt"));
        const QString fixedFile = dir.filePath(QStringLiteral("fixo/clientes.txt"));
        const QString gen = sharedBench() + QStringLiteral("/gen_clientes.py");
        run(QStringLiteral("python3"), {gen, QString::number(n), delimitedFile});
        run(QStringLiteral("python3"), {gen, QString::number(n), fixedFile, QStringLiteral("--fixed")});

        const QString baseline = run(QStringLiteral("bash"), {sharedBench() + QStringLiteral("/import_baseline.sh"), delimitedFile});
        const auto m = QRegularExpression(QStringLiteral("median ([0-9.]+) s")).match(baseline);
        if (!m.hasMatch())
            qFatal("baseline printed no median: %s", qPrintable(baseline));
        const double import = m.captured(1).toDouble();

        TextLayout delimited;
        delimited.delimiter = QLatin1Char(';');
        const Result d = measure(delimitedFile, delimited, rounds);
        const Result f = measure(fixedFile, fixedLayout(fixedFile), rounds);
        if (d.records != n || f.records != n)
            qFatal("read %lld and %lld records of %d", d.records, f.records, n);

        std::printf("lines: %d\n", n);
        std::printf("  .import (delimited):  %.3f s\n", import);
        for (const auto &[name, r] : {std::pair{"delimited", d}, std::pair{"fixed width", f}}) {
            const double ratio = r.median / import;
            const double memory = double(r.peakAboveIdle) / double(r.fileSize);
            std::printf("  %-12s %7.1f MB  read %.3f s  ratio %.2f (target 0.5)  peak above idle %.1f MB = %.2f x file%s\n",
                        name, double(r.fileSize) / 1e6, r.median, ratio, double(r.peakAboveIdle) / 1e6, memory,
                        n >= 1000000 ? " (target < 1.5)" : "");
            if (ratio > 0.5 || (n >= 1000000 && memory >= 1.5))
                ok = false;
        }
        std::fflush(stdout);
    }
    return ok ? 0 : 1;
}
