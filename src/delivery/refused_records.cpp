/*
 * Collects refused records as CSV lines in memory and writes them once at the end of a load. The
 * constructor encodes the header, and add appends one encoded line per record and counts it. write
 * puts header and lines into the file through AtomicWrite. When nothing was refused or no path is
 * given, no file is written.
 */
#include "delivery/refused_records.h"

#include "common/codepage.h"
#include "common/delimited.h"
#include "common/file_io.h"

#include <QDir>
#include <QIODevice>

namespace zira {

namespace {

QByteArray LineBytes(const QStringList &cells)
{
    QString line;
    for (qsizetype i = 0; i < cells.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(';');
        // Separators go between cells only, so a line has one ";" fewer than cells. A cell is
        // quoted only when its content requires it.
        AppendDelimitedField(line, cells[i], QLatin1Char(';'), QuoteWhen::Needed);
    }
    // Characters outside code page 1252 are encoded lossily instead of failing the line.
    return EncodeCp1252Lossy(line) + "\r\n";
}

} // namespace

QString RefusedFilePath(const QString &projectFolder, const QString &table, const QDateTime &now)
{
    QDir().mkpath(projectFolder);
    return QDir(projectFolder)
        .filePath(QStringLiteral("%1_recusados_%2.csv").arg(table, now.toString(QStringLiteral("yyyyMMddHHmmss"))));
}

RefusedRecords::RefusedRecords(const QStringList &columns)
{
    m_header = LineBytes(columns + QStringList{QStringLiteral("Motivo")});
}

void RefusedRecords::add(const QList<QVariant> &values, const QString &reason)
{
    QStringList cells;
    cells.reserve(values.size() + 1);
    for (const QVariant &v : values)
        cells << (v.isNull() ? QString() : v.toString());
    // A server's message may run over lines; one record keeps one line.
    cells << QString(reason).replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
    m_bytes += LineBytes(cells);
    ++m_count;
}

void RefusedRecords::write(const QString &path) const
{
    if (m_count == 0 || path.isEmpty())
        return;
    // The write succeeds only if every byte of both the header and the lines was written.
    AtomicWrite(path, [&](QIODevice &file) {
        return file.write(m_header) == m_header.size() && file.write(m_bytes) == m_bytes.size();
    });
}

} // namespace zira
