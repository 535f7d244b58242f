// Changing an INI file that other processes of this program change too.
#pragma once

#include "settings/ini_file.h"

#include <QString>

#include <functional>

namespace zira {

// A read-modify-write of a file other processes change too (Schema.ini):
// under the exclusive lock of its folder the file is read again, `change`
// applied and, when something changed, written (a temporary file renamed
// over it, its mode kept). `change` returns false to write nothing. False,
// with `error` set, when the folder cannot be locked or the file written.
// `access` is the mode of a file this creates (a customer's folder: Shared).
bool ChangeSharedIni(const QString &path, const std::function<bool(IniFile &)> &change, QString *error = nullptr,
                     IniFile::Access access = IniFile::Access::Shared);

} // namespace zira
