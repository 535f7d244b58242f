// What the benchmarks share: the shared generator and baseline scripts, and
// running a helper program to its end.
#pragma once

#include <QDir>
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
