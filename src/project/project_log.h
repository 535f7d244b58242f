// The project's run log (<id>.log): lines of UTF-8 text ended by "\n". New
// lines are appended, never rewriting what is there; opening a project
// reads only the end of the file, however large it has grown.
#pragma once

#include <QString>
#include <QStringList>

namespace zira {

// How many lines of the log a project shows when it opens.
inline constexpr int kLogTailLines = 20000;

// Appends `lines` to the log, each followed by "\n"; a missing file is
// created. A file whose last line has no line break gets one first, so the
// old last line and the first new one stay apart. A line break inside a
// line makes two lines of it when read back. Returns false, with the file
// and the system's reason in `error`, when not everything was written; what
// was written stays (on a full disk, the lines that fitted).
bool AppendLogLines(const QString &logFile, const QStringList &lines, QString *error = nullptr);

// The last `maxLines` lines of the log, oldest first, without their line
// breaks ("\r\n" too). Reads backwards from the end, and never more than
// the last `maxBytes` bytes: past that the oldest, cut line is left out.
// Each line is UTF-8, or code page 1252 when it is not valid UTF-8. A
// missing or unreadable file gives no lines (`error` set when unreadable).
QStringList LoadLogTail(const QString &logFile, int maxLines = kLogTailLines, qint64 maxBytes = 64 << 20,
                        QString *error = nullptr);

} // namespace zira
