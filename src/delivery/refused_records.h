// The records a destination refused during a load (a statement or its lookup
// failed): kept while the load runs and written at its end beside the
// rejected records, so the customer sees what did not arrive and why.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace zira {

// <table>_recusados_<yyyyMMddHHmmss>.csv in the project folder, which is made
// when missing.
QString RefusedFilePath(const QString &projectFolder, const QString &table,
                        const QDateTime &now = QDateTime::currentDateTime());

// The file: code page 1252, ";" between fields, CR LF after each line; a
// header of the columns sent and "Motivo", then one line per refused record
// with its staged values (empty for a null, which is not sent) and the
// server's message.
class RefusedRecords {
public:
    explicit RefusedRecords(const QStringList &columns);

    void add(const QList<QVariant> &values, const QString &reason);
    int count() const { return m_count; }

    // Writes the file to `path` through a temporary file renamed at the end;
    // nothing when no record was refused. Throws DataError.
    void write(const QString &path) const;

private:
    QByteArray m_bytes; // the lines after the header
    QByteArray m_header;
    int m_count = 0;
};

} // namespace zira
