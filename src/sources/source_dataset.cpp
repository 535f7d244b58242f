/*
 * Adapts a SourceReader to the Dataset cursor. m_pos holds the zero-based reader row of the
 * current record, while Dataset record numbers start at 1. Every move ends in doSeek, which reads
 * the row and sets m_pos. Inserts, updates and deletes pass straight to the reader and flush it
 * unless a batch is open; endBatch flushes only when the batch count drops to zero.
 */
#include "sources/source_dataset.h"

#include <QFileInfo>

namespace zira {

SourceDataset::SourceDataset(std::unique_ptr<SourceReader> reader, const QString &path, const QString &tableName,
                             const QString &name)
    : Dataset(name), m_reader(std::move(reader)), m_path(path), m_tableName(tableName)
{
}

SourceDataset::~SourceDataset() = default;

int SourceDataset::recordCount() const
{
    return isOpen() ? m_reader->rowCount() : 0;
}

// The reader must allow writes, and both the file and its directory must be writable.
bool SourceDataset::canModify() const
{
    if (!m_reader->canWrite())
        return false;
    const QFileInfo file(m_path);
    return file.isFile() && file.isWritable() && QFileInfo(file.absolutePath()).isWritable();
}

void SourceDataset::readRow(int index, RecordBuffer &out)
{
    out.reset(int(fields().size()));
    m_reader->readRow(index, out);
}

void SourceDataset::endBatch()
{
    if (m_batch > 0 && --m_batch == 0)
        m_reader->flush();
}

void SourceDataset::flushUnlessBatch()
{
    if (m_batch == 0)
        m_reader->flush();
}

QList<FieldDef> SourceDataset::doOpen()
{
    m_pos = -1;
    return m_reader->columns();
}

bool SourceDataset::doFirst(RecordBuffer &row)
{
    return doSeek(1, row);
}

bool SourceDataset::doNext(RecordBuffer &row)
{
    // m_pos is zero-based, so the next record number is m_pos + 2. After doOpen sets m_pos to -1,
    // this gives record 1.
    return doSeek(m_pos + 2, row);
}

bool SourceDataset::doSeek(int recNo, RecordBuffer &row)
{
    if (recNo < 1 || recNo > m_reader->rowCount())
        return false;
    row.reset(int(fields().size()));
    m_reader->readRow(recNo - 1, row);
    m_pos = recNo - 1;
    return true;
}

bool SourceDataset::doLocate(const QList<int> &fieldList, const QVariantList &values, RecordBuffer &row)
{
    RecordBuffer candidate;
    const QList<FieldDef> &defs = fields();
    for (int r = 0, n = m_reader->rowCount(); r < n; ++r) {
        candidate.reset(int(defs.size()));
        m_reader->readRow(r, candidate);
        bool all = true;
        for (qsizetype k = 0; k < fieldList.size() && all; ++k)
            all = KeyValuesEqual(candidate.toVariant(fieldList[k], defs[fieldList[k]].type), values[k]);
        if (all) {
            m_pos = r;
            row.swap(candidate);
            return true;
        }
    }
    return false;
}

void SourceDataset::doDefaults(RecordBuffer &row)
{
    m_posBeforeInsert = m_pos;
    row.reset(int(fields().size()));
}

void SourceDataset::doInsert(RecordBuffer &row)
{
    const int index = m_reader->appendRow(row);
    try {
        flushUnlessBatch();
    } catch (...) {
        // When the flush fails, the appended row does not become current: m_pos returns to the
        // record that was current before doDefaults.
        m_pos = m_posBeforeInsert;
        throw;
    }
    m_pos = index;
}

void SourceDataset::doUpdate(RecordBuffer &row, const QList<int> &)
{
    m_reader->updateRow(m_pos, row);
    flushUnlessBatch();
}

void SourceDataset::doDelete(const RecordBuffer &)
{
    m_reader->deleteRow(m_pos);
    flushUnlessBatch();
}

bool SourceDataset::doAfterDelete(RecordBuffer &row)
{
    const int n = m_reader->rowCount();
    if (n == 0) {
        m_pos = -1;
        return false;
    }
    // Stays at the same index, which now holds the following row, or moves to the new last row.
    // Deleting row index 3 of 4 leaves n = 3, so it seeks record 3.
    return doSeek(qMin(m_pos, n - 1) + 1, row);
}

bool SourceDataset::doRefresh(RecordBuffer &row)
{
    if (m_pos >= 0 && m_pos < m_reader->rowCount())
        return doSeek(m_pos + 1, row);
    return doFirst(row);
}

} // namespace zira
