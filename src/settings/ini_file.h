// The INI engine behind the settings file, the project registry, the project
// files and Schema.ini: Windows private-profile semantics over a file whose
// lines are kept as raw bytes, so a rewrite changes only the lines it names.
#pragma once

#include "common/codepage.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace zira {

class IniFile {
public:
    // The mode flush() gives a file it creates. Private files (the program's
    // own: settings, registry, project files) may hold passwords and get mode
    // 0600; shared files (a Schema.ini beside the customer's data) get the
    // mode the user's umask gives. An existing file always keeps its mode.
    enum class Access { Shared, Private };

    // An empty file held in memory only; flush() has nowhere to write.
    IniFile() = default;
    // Loads `path`. A missing file reads as empty and is created by the first
    // flush that has something to write. A file that exists but cannot be read
    // also reads as empty, and flush() then refuses to overwrite it.
    explicit IniFile(const QString &path, Access access = Access::Shared);

    // Parses `bytes` as the contents of an INI file (no disk involved).
    static IniFile fromBytes(const QByteArray &bytes);
    // The file as flush() would write it: untouched lines byte for byte.
    QByteArray toBytes() const;

    QString path() const { return m_path; }
    // False while the file is held as code page 1252 (it was not valid UTF-8);
    // a write may convert it to UTF-8 (see writeString).
    bool isUtf8() const { return m_utf8; }
    bool isModified() const { return m_modified; }

    // Writes the file atomically (temporary file + rename) when something
    // changed since the load or the last flush; does nothing otherwise.
    // Returns false, with errorString() set, when the file could not be written
    // (or could not be read at load, so writing would lose its contents).
    bool flush();
    QString errorString() const { return m_error; }

    // Reading. Section and key names are compared without letter case and
    // without surrounding blanks. When a section or key appears more than once,
    // the first one answers.

    // The value as written after "=", trimmed of blanks; `def` when the key is missing.
    QString readString(const QString &section, const QString &key, const QString &def = QString()) const;
    // The value as a decimal integer (optional sign); `def` when the key is
    // missing, the value is not an integer or does not fit.
    int readInteger(const QString &section, const QString &key, int def) const;
    // Any integer other than 0 is true, 0 is false; `def` when the key is
    // missing or the value is not an integer ("yes" gives `def`, "2" gives true).
    bool readBool(const QString &section, const QString &key, bool def) const;
    // Section names in file order, each once (spelled as its first occurrence).
    QStringList sections() const;
    // Key names of the section in file order, each once; empty when the section is missing.
    QStringList keys(const QString &section) const;
    bool sectionExists(const QString &section) const;
    bool keyExists(const QString &section, const QString &key) const;

    // Writing. A write changes only the line of its key: an existing key keeps
    // everything up to its "=", a new key is appended after the last entry of
    // its section, a new section is appended at the end of the file. Returns
    // false, changing nothing, when a name is empty or the line would not read
    // back as written (a line break anywhere, "=" in a key, a key starting with
    // "[" or ";"). New text takes the file's encoding; a code page 1252 file
    // that must take a character outside the code page becomes UTF-8 as a whole.
    bool writeString(const QString &section, const QString &key, const QString &value);
    bool writeInteger(const QString &section, const QString &key, int value);
    // Writes "1" or "0".
    bool writeBool(const QString &section, const QString &key, bool value);
    // Removes every line of `key` in the section that answers for `section`.
    void deleteKey(const QString &section, const QString &key);
    // Removes every section named `section`, duplicates included, with their lines.
    void eraseSection(const QString &section);

private:
    struct Line {
        enum Kind : quint8 { Other, Section, Key };
        QByteArray raw; // the line's bytes without its line break
        QByteArray eol; // "\n", "\r\n", "\r" (last line only) or empty
        Kind kind = Other;
        QString name;  // section or key name, trimmed
        QString value; // key value, trimmed
    };

    void parse(const QByteArray &bytes);
    void classify(Line &line) const;
    QString decode(const QByteArray &raw) const;
    void convertToUtf8();
    void settleEncoding();
    qsizetype findSection(const QString &section) const;
    qsizetype sectionEnd(qsizetype header) const;
    qsizetype findKey(qsizetype header, const QString &key) const;
    void terminate(qsizetype index);
    void insertLine(qsizetype index, const QByteArray &raw);

    QString m_path;
    Access m_access = Access::Shared;
    QByteArray m_bom;
    QList<Line> m_lines;
    QByteArray m_eol = "\n";
    bool m_utf8 = true;
    bool m_modified = false;
    bool m_unreadable = false;
    QString m_error;
};

} // namespace zira
