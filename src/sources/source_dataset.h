// The source table: the dataset interface over a source reader, with random
// access for grids and the record navigator. Posts go to the file at once,
// except inside a batch (a replace-all), which writes the file once at its end.
#pragma once

#include "dataset/dataset.h"
#include "sources/source_reader.h"

#include <memory>

namespace zira {

class SourceDataset : public Dataset {
public:
    // `path` is the file the reader reads; `tableName` the source's table name
    // (clientes#txt, clientes, Plan1$).
    SourceDataset(std::unique_ptr<SourceReader> reader, const QString &path, const QString &tableName,
                  const QString &name = QStringLiteral("xTable"));
    ~SourceDataset() override;

    QString tableName() const override { return m_tableName; }
    QString path() const { return m_path; }
    QChar decimalSymbol() const override { return m_reader->decimalSymbol(); }
    int recordCount() const override;
    int recNo() const override { return hasRecord() && state() != DatasetState::Insert ? m_pos + 1 : 0; }

    // Whether records may be changed: the reader can write and the file and
    // its folder are writable (a rewrite replaces the file). Never probes by
    // writing.
    bool canModify() const;

    // Reads row `index` (0-based) without moving the cursor.
    void readRow(int index, RecordBuffer &out);

    // Posts inside a batch stay pending in the reader; endBatch() writes them
    // (throws DataError when that fails, the batch's edits then dropped).
    void beginBatch() { ++m_batch; }
    void endBatch();

    SourceReader &reader() { return *m_reader; }

    // Fields of the current record as the file holds them, and of the
    // header; -1 where the source does not tell (see SourceReader).
    int currentRecordFields() { return hasRecord() && m_pos >= 0 ? m_reader->recordFields(m_pos) : -1; }
    int headerFields() const { return m_reader->headerFields(); }

protected:
    QList<FieldDef> doOpen() override;
    void doClose() override {}
    bool doFirst(RecordBuffer &row) override;
    bool doNext(RecordBuffer &row) override;
    bool doCanSeek() const override { return true; }
    bool doSeek(int recNo, RecordBuffer &row) override;
    bool doLocate(const QList<int> &fields, const QVariantList &values, RecordBuffer &row) override;
    void doDefaults(RecordBuffer &row) override;
    void doInsert(RecordBuffer &row) override;
    void doUpdate(RecordBuffer &row, const QList<int> &changed) override;
    void doDelete(const RecordBuffer &row) override;
    bool doAfterDelete(RecordBuffer &row) override;
    bool doRefresh(RecordBuffer &row) override;
    void doCancelInsert() override { m_pos = m_posBeforeInsert; }
    bool isReadOnly() const override { return !canModify(); }

private:
    void flushUnlessBatch();

    std::unique_ptr<SourceReader> m_reader;
    QString m_path;
    QString m_tableName;
    int m_pos = -1;
    int m_posBeforeInsert = -1;
    int m_batch = 0;
};

} // namespace zira
