// What the benchmarks share: the shared generator and baseline scripts, and
// running a helper program to its end.
#pragma once

#include <QDir>
#include "common/codepage.h"

#include <QFile>
#include <QSet>
#include <QProcess>
#include <QString>
#include <QStringList>

// The folder of gen_clientes.py and import_baseline.sh.
inline QString sharedBench()
{
    return QDir(QStringLiteral(ZIRA_SOURCE_DIR)).absoluteFilePath(QStringLiteral("../shared/bench"));
}

// Runs a program and returns its standard output; a failure ends the benchmark.
inline QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// A line of /proc/self/status in kB.
inline qint64 statusKb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Makes VmHWM start again from the current resident size.
inline void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (!f.open(QIODevice::WriteOnly) || f.write("5") != 1)
        qFatal("cannot reset the peak resident size");
}

// The customer fields of the generated file, in its column order.
inline const QStringList &CustomerFields()
{
    static const QStringList fields{
        QStringLiteral("cli_Codigo"), QStringLiteral("cli_Nome"),  QStringLiteral("cli_Endereco1"),
        QStringLiteral("cli_Endereco2"), QStringLiteral("cli_Cidade"), QStringLiteral("cli_Estado"),
        QStringLiteral("cli_CEP"),    QStringLiteral("cli_Fone"),  QStringLiteral("cli_Email"),
        QStringLiteral("cli_RegFederal"), QStringLiteral("cli_Contato"),
    };
    return fields;
}

// The rows of a generated customers file, the first of each code kept (as
// the baselines keep them), cut to the fields' sizes (as a run stages them).
inline QList<QStringList> ReadCustomerRows(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(file));
    const int sizes[] = {20, 50, 75, 75, 40, 2, 10, 20, 100, 20, 50};
    QList<QStringList> rows;
    QSet<QString> seen;
    bool header = true;
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        if (header) {
            header = false;
            continue;
        }
        QStringList cells = zira::DecodeCp1252(line).split(QLatin1Char(';'));
        if (cells.size() != CustomerFields().size() || seen.contains(cells[0]))
            continue;
        seen.insert(cells[0]);
        for (int i = 0; i < cells.size(); ++i)
            cells[i] = cells[i].left(sizes[i]);
        rows.append(cells);
    }
    return rows;
}
