// File safety shared by the readers that rewrite a customer's file and by
// the export writers: the one-time copy of the original bytes, canonical path
// comparison, and atomic replacement.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include <sys/types.h>

#include <sys/types.h>

class QIODevice;

namespace zira {

// Before the first rewrite of a customer's file: copies its bytes beside it
// as "<name>.original" unless that copy exists already (it is never
// overwritten). Throws DataError when the copy cannot be made, so the
// rewrite does not happen either.
void KeepOriginalCopy(const QString &path);

// Copies `from` onto `to` through AtomicWrite: an existing `to` is replaced
// whole or not at all. Throws DataError.
void CopyFileAtomically(const QString &from, const QString &to);

// Whether two paths name the same file: compared as canonical paths (links and
// ".." resolved); a missing file is compared by its cleaned absolute path.
bool SameFile(const QString &a, const QString &b);

// Writes `path` through `write` into a temporary file of the same folder, then
// renames it over `path`; the old file stays whole when anything fails. An
// existing file's permissions are kept. `write` returns false (or throws) to
// abandon. Throws DataError with the system's message on failure. A new
// file gets `newFileMode` when given, else 0666 less the umask.
void AtomicWrite(const QString &path, const std::function<bool(QIODevice &)> &write,
                 std::optional<mode_t> newFileMode = std::nullopt);

// Files the program writes hold customers' records and passwords: from the
// start of main() the process umask is 077, so every file and folder it
// creates (the embedded engine's journals included) is the user's alone.
// Keeps the umask the program was started with for UserFileMode().
void MakeCreatedFilesPrivate();

// The mode a new file that belongs to the customer's own folders gets (a
// source's Schema.ini): 0666 less the umask the user started the program
// with, or less the current umask when MakeCreatedFilesPrivate() never ran.
mode_t UserFileMode();

} // namespace zira
