// Runs the program as a user runs it: its own ZIRA_HOME, no display.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace zira::test {

struct ProgramResult {
    int exitCode = -1; // -1 when it crashed or was killed
    QString out;
    QString err;
};

// `extraEnv` adds to (or replaces in) the test's environment; `input` is all
// the program reads on standard input, which is closed after it.
inline ProgramResult RunProgram(const QStringList &args, const QString &home, const QString &workingDir = QString(),
                                const QString &stdoutFile = QString(),
                                const QProcessEnvironment &extraEnv = QProcessEnvironment(),
                                const QByteArray &input = QByteArray())
{
    QProcess p;
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ZIRA_HOME", home);
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    for (const QString &name : extraEnv.keys())
        env.insert(name, extraEnv.value(name));
    p.setProcessEnvironment(env);
    if (!workingDir.isEmpty())
        p.setWorkingDirectory(workingDir);
    p.start(ZIRA_BINARY, args);
    if (p.waitForStarted()) {
        p.write(input);
        p.closeWriteChannel();
    }
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
    }
    ProgramResult r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

} // namespace zira::test
