// A ProgressSink that keeps what a run or a delivery showed and logged.
#pragma once

#include "validation/progress.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace zira::test {

class RecordingProgress : public ProgressSink {
public:
    void showProgress(const ProgressView &view) override { views << view; }
    void logLine(const QString &line) override { lines << line; }
    bool yieldToUser() override
    {
        ++events;
        return false;
    }

    // The log lines without their time stamps; a line without one is kept
    // whole, so a wrong stamp shows up in the comparison.
    QStringList texts() const
    {
        static const QRegularExpression stamp(QStringLiteral(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d )"));
        QStringList out;
        for (QString line : lines)
            out << line.remove(stamp);
        return out;
    }
    // "phase|progress text" of every view shown.
    QStringList progressTexts() const
    {
        QStringList out;
        for (const ProgressView &v : views)
            out << QStringLiteral("%1|%2").arg(v.phase).arg(v.progressText);
        return out;
    }

    QList<ProgressView> views;
    QStringList lines;
    int events = 0;
};

} // namespace zira::test
