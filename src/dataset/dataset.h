// The dataset: one current record over rows of a table or a query, with the
// state machine (browse, edit, insert), a typed record buffer (record_buffer.h)
// whose values read and write in their storage form (value_convert.h), and
// event hooks: the record rules' own, bound once, and a caller's.
// Implementations: StagingTable (a staging table), QueryDataset (a read-only
// query) and MemoryTable (rows in memory).
#pragma once

#include "common/data_error.h"
#include "dataset/field_type.h"
#include "dataset/record_buffer.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace zira {

// A record rule refused a value or a row. `shown` is true when the rule has
// already put its message in front of the user (the discount checks do).
class RuleError : public DataError {
public:
    explicit RuleError(const QString &message, bool shown = false) : DataError(message), m_shown(shown) {}
    bool shown() const { return m_shown; }

private:
    bool m_shown;
};

enum class DatasetState { Inactive, Browse, Edit, Insert };

class Dataset;

// The events a dataset fires, as the methods below describe. A hook may
// throw to refuse (RuleError); afterPost and afterOpen should not.
struct DatasetEvents {
    std::function<void(Dataset &)> afterOpen;
    std::function<void(Dataset &)> afterInsert;
    std::function<void(Dataset &, const FieldDef &, const QVariant &)> onFieldCheck;
    std::function<void(Dataset &)> beforePost;
    std::function<void(Dataset &)> afterPost;
    std::function<void(Dataset &)> beforeDelete;
};

// What happened to the current record by its last post or delete.
enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

// A caller's own hooks are the DatasetEvents a dataset is made of; the record
// rules' hooks are bound beside them (bindRules) and cannot be replaced.
class Dataset : public DatasetEvents {
public:
    explicit Dataset(const QString &name);
    virtual ~Dataset();
    Dataset(const Dataset &) = delete;
    Dataset &operator=(const Dataset &) = delete;

    // Component name ("TabClientes"); may be empty.
    QString name() const { return m_name; }
    // Table behind a table dataset ("Clientes"); empty for queries and memory tables.
    virtual QString tableName() const { return {}; }
    // The decimal mark that a source file's description fixes for its number
    // texts ("," or "."); none when its values must decide.
    virtual QChar decimalSymbol() const { return {}; }

    // Opens: fields are defined, the cursor stands on the first record (or at
    // the end when there is none), then afterOpen runs. Opening an open dataset
    // does nothing. Throws DataError.
    void open();
    // Closes, discarding pending changes. Closing a closed dataset does nothing.
    void close();
    bool isOpen() const { return m_state != DatasetState::Inactive; }
    // Re-reads the rows from storage, dropping pending changes; the current
    // record stays current when it still exists, else the first one is.
    void refresh();
    DatasetState state() const { return m_state; }

    // Navigation. first() stands on the first record in sort order; next()
    // moves on, and at the last record sets eof() and stays there. recNo() is
    // the 1-based position of the current record in that order, 0 when the
    // current record was reached otherwise (locate, insert) or there is none.
    // A pending edit or insert is posted before moving, as a grid would.
    void first();
    void next();
    bool eof() const { return m_eof; }
    // Random access, for datasets that can seek (source files, grids): makes
    // record `recNo` (1-based, in sort order) current. Returns false, moving
    // nothing, when it is out of range or the dataset cannot seek.
    bool moveTo(int recNo);
    bool canSeek() const { return doCanSeek(); }
    virtual int recordCount() const = 0;
    virtual int recNo() const = 0;
    // Whether there is a current record (or a new one being inserted).
    bool hasRecord() const { return m_hasRecord; }

    // Makes current the first record whose `fields` equal `values` (text
    // compared ignoring letter case; values converted to the fields' kinds
    // first). A NULL or empty value, a value that does not convert, or a
    // field list that does not match the value list never matches. Returns
    // whether a record was found; when not, the current record stays.
    bool locate(const QStringList &fields, const QVariantList &values);

    // Editing. edit() needs a current record; insert() starts a new record
    // with the columns' defaults, then afterInsert runs. post() runs
    // beforePost, checks required fields, writes, then afterPost; on any
    // failure it throws and the dataset stays in its edit or insert state.
    // cancel() drops pending changes (an insert returns to the record that
    // was current before). remove() deletes the current record after
    // beforeDelete and moves to the next one.
    void edit();
    void insert();
    void post();
    void cancel();
    void remove();
    // Status of the current record by its last post (Inserted or Modified),
    // Deleted inside beforeDelete, Unmodified otherwise.
    UpdateStatus updateStatus() const { return m_updateStatus; }
    // Whether the last post of an edit wrote a value that differed from the
    // stored one (false after an insert).
    bool lastPostChanged() const { return m_lastPostChanged; }

    // Fields, in dataset order.
    const QList<FieldDef> &fields() const { return m_fields; }
    // Position of a field (name compared ignoring case), -1 when unknown.
    int fieldIndex(const QString &name) const;
    bool hasField(const QString &name) const { return fieldIndex(name) >= 0; }
    // The field of that name; throws DataError for an unknown name.
    const FieldDef &field(const QString &name) const;
    // Display attributes may be changed after open (labels, formats, order of
    // the grid); the kind and size of a field may not.
    FieldDef &fieldForDisplay(const QString &name);
    // Moves a field to another position (grid order); throws DataError when
    // the dataset cannot reorder its fields (staging tables keep catalogue order).
    void moveField(const QString &name, int newIndex);

    // Value of a field of the current record in storage form (text, qlonglong,
    // double, bool, date-time text); a null QVariant for NULL or no record.
    QVariant value(const QString &name) const;
    QVariant value(int index) const;
    bool isNull(const QString &name) const;
    bool isNull(int index) const;
    // The typed value of a stored field of the current record, for rules on
    // the hot path that would otherwise build a QVariant per field.
    const ValueSlot &slot(int index) const { return m_row.slot(index); }
    // Assigns a value in edit or insert state: converted to the field's kind
    // (ConversionError when it does not convert), then onFieldCheck runs
    // (RuleError refuses the assignment and the old value stays). Read-only
    // and lookup fields refuse every assignment.
    void setValue(const QString &name, const QVariant &value);
    // The same by field position, for callers that resolved the name once.
    void setValue(int index, const QVariant &value);
    void clear(const QString &name) { setValue(name, QVariant()); }
    // The same assignment for text held as UTF-8 bytes (a source's slot),
    // without building a QString: a text field not checked by any rule takes
    // it with setValue's size check. Returns false, storing nothing, when
    // the field needs setValue instead.
    bool setTextUtf8(int index, const char *utf8, qsizetype length);
    // Stores a value without conversion or checks: for rules that normalise
    // a record before it is written (null clearing), and for values the
    // database already holds after a statement outside the dataset wrote
    // them (browse state: the value becomes the stored one).
    void setRawValue(const QString &name, const QVariant &value);
    void setRawValue(int index, const QVariant &value);

    // The record rules' hooks. Bound once: a second binding throws, so no
    // caller can unbind a rule. Rules run before the caller's hooks, but for
    // beforePost and beforeDelete, where the caller's run first and the
    // rules see the record as it will be written.
    void bindRules(DatasetEvents rules);
    bool hasRules() const { return m_rulesBound; }

    // A caller about to read every record once, first() to eof(), says so
    // (WholePass below): a dataset may then read them in a way that is slower
    // to give the first records and faster for the whole pass. The records
    // and their order stay the same.
    void setWholePass(bool on) { m_wholePass = on; }

protected:
    // Storage of an implementation. Rows are whatever the implementation
    // keeps; the base owns the record buffer. A buffer handed to an
    // implementation has one slot per field; lookup fields stay NULL.
    virtual QList<FieldDef> doOpen() = 0;  // returns the fields
    virtual void doClose() = 0;
    // Loads the first record into `row`; false when there is none.
    virtual bool doFirst(RecordBuffer &row) = 0;
    // Loads the next record; false at the end (`row` is then undefined and
    // the base keeps the current record).
    virtual bool doNext(RecordBuffer &row) = 0;
    // Finds a record; the values are already converted and non-empty.
    virtual bool doLocate(const QList<int> &fields, const QVariantList &values, RecordBuffer &row) = 0;
    // New record's initial values (defaults).
    virtual void doDefaults(RecordBuffer &row) = 0;
    // Writes a new row; may update `row` (auto-numbers). Throws DataError.
    virtual void doInsert(RecordBuffer &row) = 0;
    // Writes the `changed` fields of the current row. Throws DataError, also
    // when the row is no longer stored.
    virtual void doUpdate(RecordBuffer &row, const QList<int> &changed) = 0;
    virtual void doDelete(const RecordBuffer &row) = 0;
    // After a delete: the record that is now current, false when none.
    virtual bool doAfterDelete(RecordBuffer &row) = 0;
    // Loads record `recNo` (1-based) for moveTo; only called when doCanSeek().
    virtual bool doCanSeek() const { return false; }
    virtual bool doSeek(int recNo, RecordBuffer &row);
    // Re-reads storage; loads the record that is current afterwards.
    virtual bool doRefresh(RecordBuffer &row) { return doFirst(row); }
    // Whether the rows this dataset read may have changed under it (a
    // rollback of its connection): the base then re-reads before moving or
    // editing.
    virtual bool isStale() const { return false; }
    // Current record position restored by cancel() of an insert.
    virtual void doCancelInsert() {}
    // Value of a lookup field for the row, computed on demand.
    virtual QVariant doLookup(int fieldIndex, const RecordBuffer &row) const;
    // Rejects editing (read-only datasets).
    virtual bool isReadOnly() const { return false; }
    // Moves a column of the stored rows with its field; false when the
    // implementation cannot reorder its fields.
    virtual bool doMoveField(int from, int to);

    void setEof(bool eof) { m_eof = eof; }
    bool wholePass() const { return m_wholePass; }

private:
    void requireOpen() const;
    void requireEditing() const;
    // The field an assignment may change; throws DataError otherwise.
    const FieldDef &assignableField(int index) const;
    void checkRequired() const;
    void postPendingForMove();
    void syncIfStale();
    // Writes field `index` of the current record through `write` and keeps
    // its changed bit: in an edit, the first change puts the old value aside
    // for cancel(), and a value equal to the stored one is no change.
    template <typename Write>
    void storeWith(int index, Write &&write);
    void store(int index, const QVariant &converted);

    QString m_name;
    QList<FieldDef> m_fields;
    DatasetState m_state = DatasetState::Inactive;
    UpdateStatus m_updateStatus = UpdateStatus::Unmodified;
    bool m_lastPostChanged = false;
    bool m_eof = true;
    bool m_hasRecord = false;
    RecordBuffer m_row;       // current values; changed bits mark what an edit touched
    // Edit: the values a changed field had before (cancel puts them back).
    // Insert: the record that was current before (cancel returns to it).
    RecordBuffer m_original;
    RecordBuffer m_scratch;   // a record being loaded, kept when it is found
    QList<int> m_locateFields;     // the current search's fields and values
    QVariantList m_locateValues;
    QList<int> m_changedList; // reused by post()
    bool m_savedHasRecord = false;
    bool m_savedEof = true;
    DatasetEvents m_rules;
    bool m_rulesBound = false;
    bool m_wholePass = false;
};

// Marks a dataset for a whole pass while in scope.
class WholePass {
public:
    explicit WholePass(Dataset &data) : m_data(data) { m_data.setWholePass(true); }
    ~WholePass() { m_data.setWholePass(false); }
    WholePass(const WholePass &) = delete;
    WholePass &operator=(const WholePass &) = delete;

private:
    Dataset &m_data;
};

// Rows held in memory: the decision dialog's table of two rows, and any small
// table a caller builds. Fields are added before open(); key searches compare
// text as the staging tables do (KeyValuesEqual).
class MemoryTable : public Dataset {
public:
    explicit MemoryTable(const QString &name = {});
    // Adds a field definition; only while closed.
    void addField(const FieldDef &field);
    // Removes all field definitions and rows; only while closed.
    void clearFields();
    int recordCount() const override { return int(m_rows.size()); }
    int recNo() const override { return m_pos + 1; }

protected:
    QList<FieldDef> doOpen() override;
    void doClose() override;
    bool doFirst(RecordBuffer &row) override;
    bool doNext(RecordBuffer &row) override;
    // The rows are in memory: any record is one step away (grids scroll
    // back without walking from the first).
    bool doCanSeek() const override { return true; }
    bool doSeek(int recNo, RecordBuffer &row) override;
    bool doLocate(const QList<int> &fields, const QVariantList &values, RecordBuffer &row) override;
    void doDefaults(RecordBuffer &row) override;
    void doInsert(RecordBuffer &row) override;
    void doUpdate(RecordBuffer &row, const QList<int> &changed) override;
    void doDelete(const RecordBuffer &row) override;
    bool doAfterDelete(RecordBuffer &row) override;
    void doCancelInsert() override { m_pos = m_posBeforeInsert; }
    bool doMoveField(int from, int to) override;

    // Read by datasets that fill the rows themselves (the query dataset).
    QList<FieldDef> m_defs;
    QList<QVariantList> m_rows;
    int m_pos = -1;

private:
    int m_posBeforeInsert = -1;
};

// Whether two stored values are equal the way a key search compares them, the
// staging tables' rule everywhere: text with the ASCII letters folded (as
// SQLite's NOCASE does; "É" and "é" differ), numbers by value, NULL never
// equal. Searches a user types fold every letter; keys never do.
bool KeyValuesEqual(const QVariant &a, const QVariant &b);
// The text half of that rule.
bool KeyTextEqual(QStringView a, QStringView b);
// The same on UTF-8 bytes, as the staging tables store keys: one byte folded,
// and two byte strings compared.
inline unsigned char KeyFoldByte(unsigned char b)
{
    return b >= 'A' && b <= 'Z' ? static_cast<unsigned char>(b + 32) : b;
}
bool KeyBytesEqual(QByteArrayView a, QByteArrayView b);

} // namespace zira
