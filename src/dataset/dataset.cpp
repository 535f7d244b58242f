/*
 * Implements the record cursor that every dataset shares: a state machine of Inactive, Browse,
 * Edit and Insert over the current row m_row, with a subclass's do* hooks doing the reading and
 * writing. m_original keeps what a cancel must restore, and m_scratch receives each row a move
 * reads, so a failed move leaves the current row as it was. Bound rules and the instance's own
 * callbacks run around open, insert, post and delete. MemoryTable implements the hooks over rows
 * kept as QVariant lists, with an index cursor.
 */
#include "dataset/dataset.h"

#include "dataset/value_convert.h"
#include "common/text.h"

namespace zira {

Dataset::Dataset(const QString &name) : m_name(name) {}

Dataset::~Dataset() = default;

void Dataset::requireOpen() const
{
    if (m_state == DatasetState::Inactive)
        throw DataError(QStringLiteral("O conjunto de dados %1 não está aberto.").arg(m_name));
}

void Dataset::requireEditing() const
{
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        throw DataError(QStringLiteral("O conjunto de dados %1 não está em edição ou inclusão.").arg(m_name));
}

// Rules may be bound only once per dataset; a second call throws instead of replacing them.
void Dataset::bindRules(DatasetEvents rules)
{
    if (m_rulesBound)
        throw DataError(QStringLiteral("As regras de %1 já estão ligadas.").arg(m_name));
    m_rules = std::move(rules);
    m_rulesBound = true;
}

void Dataset::open()
{
    if (isOpen())
        return;
    // The field list comes from the subclass and sizes every buffer. doFirst then makes the first
    // row current, and an empty result starts at end of file.
    m_fields = doOpen();
    const int n = int(m_fields.size());
    m_row.reset(n);
    m_original.reset(n);
    m_scratch.reset(n);
    m_state = DatasetState::Browse;
    m_updateStatus = UpdateStatus::Unmodified;
    m_hasRecord = doFirst(m_row);
    m_row.clearChanged();
    m_eof = !m_hasRecord;
    // The bound rules run before the instance callback, here and in the other after-events.
    if (m_rules.afterOpen)
        m_rules.afterOpen(*this);
    if (afterOpen)
        afterOpen(*this);
}

void Dataset::close()
{
    if (!isOpen())
        return;
    doClose();
    m_state = DatasetState::Inactive;
    m_hasRecord = false;
    m_eof = true;
    m_row.reset(0);
    m_original.reset(0);
}

void Dataset::refresh()
{
    requireOpen();
    // Pending edits are discarded, not posted, before the row is read again.
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        cancel();
    m_updateStatus = UpdateStatus::Unmodified;
    m_hasRecord = doRefresh(m_row);
    m_row.clearChanged();
    m_eof = !m_hasRecord;
}

void Dataset::syncIfStale()
{
    // An edit in progress is left alone: its post finds the row gone and
    // says so, instead of dropping what was typed.
    if (m_state != DatasetState::Browse || !isStale())
        return;
    m_updateStatus = UpdateStatus::Unmodified;
    m_hasRecord = doRefresh(m_row);
    m_row.clearChanged();
    m_eof = !m_hasRecord;
}

// Any move first posts an edit or insert; if the post throws, the move does not happen.
void Dataset::postPendingForMove()
{
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        post();
}

void Dataset::first()
{
    requireOpen();
    postPendingForMove();
    m_updateStatus = UpdateStatus::Unmodified;
    m_hasRecord = doFirst(m_row);
    m_row.clearChanged();
    m_eof = !m_hasRecord;
}

void Dataset::next()
{
    requireOpen();
    postPendingForMove();
    syncIfStale();
    m_updateStatus = UpdateStatus::Unmodified;
    m_scratch.reset(int(m_fields.size()));
    // At the end, the last row stays current and m_hasRecord stays true; only m_eof is set.
    if (m_hasRecord && doNext(m_scratch)) {
        m_row.swap(m_scratch);
        m_row.clearChanged();
    } else {
        m_eof = true;
    }
}

bool Dataset::moveTo(int recNo)
{
    requireOpen();
    // Range and seek support are checked before any pending edit is posted, so a refused move
    // leaves that edit in place.
    if (!doCanSeek() || recNo < 1 || recNo > recordCount())
        return false;
    postPendingForMove();
    syncIfStale();
    m_updateStatus = UpdateStatus::Unmodified;
    m_scratch.reset(int(m_fields.size()));
    if (!doSeek(recNo, m_scratch))
        return false;
    m_row.swap(m_scratch);
    m_row.clearChanged();
    m_hasRecord = true;
    m_eof = false;
    return true;
}

bool Dataset::locate(const QStringList &names, const QVariantList &values)
{
    requireOpen();
    if (names.isEmpty() || names.size() != values.size())
        return false;
    // Kept lists: a run searches once per record.
    QList<int> &idx = m_locateFields;
    QVariantList &converted = m_locateValues;
    idx.clear();
    converted.clear();
    // Every value is converted and checked before posting or searching. An unknown field throws,
    // while a value the field cannot hold, a null or an empty text makes the search fail.
    for (qsizetype i = 0; i < names.size(); ++i) {
        const int f = fieldIndex(names[i]);
        if (f < 0)
            throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(names[i], m_name));
        QVariant v;
        try {
            v = ConvertValue(m_fields[f], values[i]);
        } catch (const ConversionError &) {
            return false; // a value the field cannot hold matches no row
        }
        if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isEmpty()))
            return false;
        idx.append(f);
        converted.append(v);
    }
    postPendingForMove();
    syncIfStale();
    m_scratch.reset(int(m_fields.size()));
    if (!doLocate(idx, converted, m_scratch))
        return false;
    m_row.swap(m_scratch);
    m_row.clearChanged();
    m_hasRecord = true;
    m_eof = false;
    m_updateStatus = UpdateStatus::Unmodified;
    return true;
}

void Dataset::edit()
{
    requireOpen();
    if (isReadOnly())
        throw DataError(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(m_name));
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        return;
    syncIfStale();
    if (!m_hasRecord)
        throw DataError(QStringLiteral("Não há registro atual em %1 para editar.").arg(m_name));
    // Changed flags start clear so that post writes only the fields set during this edit.
    m_row.clearChanged();
    m_state = DatasetState::Edit;
}

void Dataset::insert()
{
    requireOpen();
    if (isReadOnly())
        throw DataError(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(m_name));
    postPendingForMove();
    syncIfStale();
    // Saved so that cancel can restore the cursor exactly, including on a dataset that had no
    // record.
    m_savedHasRecord = m_hasRecord;
    m_savedEof = m_eof;
    m_original.swap(m_row); // the record to return to on cancel
    m_row.reset(int(m_fields.size()));
    doDefaults(m_row);
    m_row.clearChanged();
    m_hasRecord = true;
    m_eof = false;
    m_state = DatasetState::Insert;
    m_updateStatus = UpdateStatus::Unmodified;
    if (m_rules.afterInsert)
        m_rules.afterInsert(*this);
    if (afterInsert)
        afterInsert(*this);
}

// Lookup fields are computed and never stored, so they are exempt. This runs after the beforePost
// callbacks, which may still fill a required field.
void Dataset::checkRequired() const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const FieldDef &f = m_fields[i];
        if (f.required && !f.lookup && m_row.isNull(int(i)))
            throw DataError(QStringLiteral("O campo \"%1\" precisa ser preenchido.").arg(f.displayLabel()));
    }
}

void Dataset::post()
{
    requireOpen();
    requireEditing();
    // The instance callback runs before the bound rules here, the reverse of the after-events.
    if (beforePost)
        beforePost(*this);
    if (m_rules.beforePost)
        m_rules.beforePost(*this);
    checkRequired();
    // If doInsert or doUpdate throws, the state stays Insert or Edit with the typed values kept,
    // so the caller can correct them and post again.
    if (m_state == DatasetState::Insert) {
        doInsert(m_row);
        m_updateStatus = UpdateStatus::Inserted;
        m_lastPostChanged = false;
    } else {
        m_changedList.clear();
        for (int i = 0; i < m_row.size(); ++i) {
            if (m_row.changed(i) && !m_fields[i].lookup)
                m_changedList.append(i);
        }
        // With nothing changed no update is sent, yet the status still reads Modified;
        // m_lastPostChanged tells the two cases apart.
        if (!m_changedList.isEmpty())
            doUpdate(m_row, m_changedList);
        m_updateStatus = UpdateStatus::Modified;
        m_lastPostChanged = !m_changedList.isEmpty();
    }
    m_row.clearChanged();
    m_state = DatasetState::Browse;
    if (m_rules.afterPost)
        m_rules.afterPost(*this);
    if (afterPost)
        afterPost(*this);
}

void Dataset::cancel()
{
    requireOpen();
    // Insert put the previous row in m_original, so the swap brings it back whole. Edit swapped
    // only the slots of changed fields, and swapping them again restores their stored values.
    if (m_state == DatasetState::Insert) {
        m_row.swap(m_original);
        m_hasRecord = m_savedHasRecord;
        m_eof = m_savedEof;
        doCancelInsert();
    } else if (m_state == DatasetState::Edit) {
        for (int i = 0; i < m_row.size(); ++i) {
            if (m_row.changed(i))
                std::swap(m_row.slot(i), m_original.slot(i));
        }
    }
    m_row.clearChanged();
    m_state = DatasetState::Browse;
}

void Dataset::remove()
{
    requireOpen();
    if (isReadOnly())
        throw DataError(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(m_name));
    // Deleting during an insert only abandons the new row. During an edit, the unsaved changes are
    // dropped and the stored record is deleted.
    if (m_state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (m_state == DatasetState::Edit)
        cancel();
    syncIfStale();
    if (!m_hasRecord)
        throw DataError(QStringLiteral("Não há registro atual em %1 para excluir.").arg(m_name));
    // The status reads Deleted while the before-delete callbacks run. It goes back to Unmodified
    // if any of them or doDelete throws.
    m_updateStatus = UpdateStatus::Deleted;
    try {
        if (beforeDelete)
            beforeDelete(*this);
        if (m_rules.beforeDelete)
            m_rules.beforeDelete(*this);
        doDelete(m_row);
    } catch (...) {
        m_updateStatus = UpdateStatus::Unmodified;
        throw;
    }
    m_hasRecord = doAfterDelete(m_row);
    m_row.clearChanged();
    m_eof = !m_hasRecord;
    m_updateStatus = UpdateStatus::Unmodified;
}

// The first exact match wins. Only when there is none does the case-blind pass run, and its first
// match wins; -1 means not found.
int Dataset::fieldIndex(const QString &name) const
{
    // Callers nearly always spell the name as the field does: the exact
    // comparison is much cheaper than the case-blind one.
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name == name)
            return int(i);
    }
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

const FieldDef &Dataset::field(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(name, m_name));
    return m_fields[i];
}

// Unlike field(), returns a mutable reference, so display properties can be changed in place.
FieldDef &Dataset::fieldForDisplay(const QString &name)
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(name, m_name));
    return m_fields[i];
}

// An unknown name, an index out of range or no change returns silently; a subclass whose
// doMoveField refuses makes it throw.
void Dataset::moveField(const QString &name, int newIndex)
{
    const int i = fieldIndex(name);
    if (i < 0 || newIndex < 0 || newIndex >= m_fields.size() || i == newIndex)
        return;
    if (!doMoveField(i, newIndex))
        throw DataError(QStringLiteral("A ordem dos campos de %1 não pode ser alterada.").arg(m_name));
    // Values move with their fields: through the storage form, as rarely
    // as a grid reorders its columns.
    const QVariantList row = m_row.toList(m_fields);
    const QVariantList original = m_original.toList(m_fields);
    m_fields.move(i, newIndex);
    auto moved = [&](QVariantList list) {
        // A list of another size, such as the empty one of a closed dataset, is left as it is.
        if (list.size() == m_fields.size())
            list.move(i, newIndex);
        return list;
    };
    m_row.fromList(moved(row));
    m_original.fromList(moved(original));
    m_scratch.reset(int(m_fields.size()));
}

QVariant Dataset::value(int index) const
{
    if (index < 0 || index >= m_fields.size())
        throw DataError(QStringLiteral("Campo de índice %1 não existe em %2.").arg(index).arg(m_name));
    // An index inside the field list with no current record gives a null value rather than an
    // error.
    if (!m_hasRecord || index >= m_row.size())
        return {};
    // Lookup fields hold nothing in the row; doLookup computes them, and the base version returns
    // null.
    if (m_fields[index].lookup)
        return doLookup(index, m_row);
    return m_row.toVariant(index, m_fields[index].type);
}

QVariant Dataset::value(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(name, m_name));
    return value(i);
}

bool Dataset::isNull(int index) const
{
    if (index < 0 || index >= m_fields.size())
        throw DataError(QStringLiteral("Campo de índice %1 não existe em %2.").arg(index).arg(m_name));
    if (!m_hasRecord || index >= m_row.size())
        return true;
    if (m_fields[index].lookup)
        return doLookup(index, m_row).isNull();
    return m_row.isNull(index);
}

bool Dataset::isNull(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(name, m_name));
    return isNull(i);
}

// In Edit, the first write to a field swaps its stored value into m_original, and the flag is then
// set only when the new value differs from it. Example: a field holding "A" set to "B" is marked
// changed; set back to "A", it is cleared, so post leaves it out. In Insert every write marks the
// field.
template <typename Write>
void Dataset::storeWith(int i, Write &&write)
{
    const bool editing = m_state == DatasetState::Edit;
    if (editing && !m_row.changed(i))
        std::swap(m_row.slot(i), m_original.slot(i));
    write(m_row);
    // Set back to the stored value (a rule clearing an empty text to the NULL
    // the row holds): nothing to write after all.
    m_row.setChanged(i, !editing || !m_row.slot(i).sameAs(m_original.slot(i)));
}

void Dataset::store(int i, const QVariant &converted)
{
    storeWith(i, [&](RecordBuffer &row) { row.setVariant(i, converted); });
}

// Every assignment passes through this: the dataset must be open and editing, and read-only or
// lookup fields refuse a value.
const FieldDef &Dataset::assignableField(int i) const
{
    requireOpen();
    requireEditing();
    if (i < 0 || i >= m_fields.size())
        throw DataError(QStringLiteral("Campo de índice %1 não existe em %2.").arg(i).arg(m_name));
    const FieldDef &f = m_fields[i];
    if (f.readOnly || f.lookup)
        throw DataError(QStringLiteral("O campo \"%1\" não pode ser modificado.").arg(f.displayLabel()));
    return f;
}

void Dataset::setValue(int i, const QVariant &v)
{
    const FieldDef &f = assignableField(i);
    // Text into a text field, unchecked by any rule: the common case of a
    // run, stored without building the converted value first.
    if (IsTextType(f.type) && v.typeId() == QMetaType::QString && !m_rules.onFieldCheck && !onFieldCheck) {
        const QString &text = *static_cast<const QString *>(v.constData());
        // A size of 0 sets no limit. The costlier code-point count runs only when the UTF-16
        // length already exceeds the size.
        if (f.size > 0 && text.size() > f.size && CodePointCount(text) > f.size)
            ConvertValue(f, v); // throws the size message
        // A null text becomes NULL, while an empty non-null text is stored as text.
        if (text.isNull())
            store(i, QVariant());
        else
            storeWith(i, [&](RecordBuffer &row) { row.setText(i, text); });
        return;
    }
    const QVariant converted = ConvertValue(f, v);
    if (m_rules.onFieldCheck)
        m_rules.onFieldCheck(*this, f, converted);
    if (onFieldCheck)
        onFieldCheck(*this, f, converted);
    store(i, converted);
}

bool Dataset::setTextUtf8(int i, const char *utf8, qsizetype length)
{
    const FieldDef &f = assignableField(i);
    // False means the fast path does not apply, and the caller must pass the value through
    // setValue instead.
    if (!IsTextType(f.type) || m_rules.onFieldCheck || onFieldCheck)
        return false;
    // A text never has more code points than bytes, so a byte length within the size needs no
    // counting.
    if (f.size > 0 && length > f.size && CodePointCountUtf8(utf8, length) > f.size)
        ConvertValue(f, QString::fromUtf8(utf8, length)); // throws the size message
    storeWith(i, [&](RecordBuffer &row) { row.setText(i, utf8, length); });
    return true;
}

void Dataset::setValue(const QString &name, const QVariant &v)
{
    const int i = fieldIndex(name);
    if (i < 0) {
        // Checked first so that a closed dataset reports that it is not open rather than a missing
        // field.
        requireOpen();
        throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(name, m_name));
    }
    setValue(i, v);
}

// Bypasses conversion, rules and the read-only check. Without a current record the value is
// silently dropped.
void Dataset::setRawValue(int i, const QVariant &v)
{
    requireOpen();
    if (i < 0 || i >= m_fields.size())
        throw DataError(QStringLiteral("Campo de índice %1 não existe em %2.").arg(i).arg(m_name));
    if (!m_hasRecord)
        return;
    // In Browse the row takes the value without a changed flag, so no later post writes it. During
    // an edit or insert it is stored and marked like any assignment.
    if (m_state == DatasetState::Browse)
        m_row.setVariant(i, v); // the stored value, as the database now holds it
    else
        store(i, v);
}

void Dataset::setRawValue(const QString &name, const QVariant &v)
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(name, m_name));
    setRawValue(i, v);
}

QVariant Dataset::doLookup(int, const RecordBuffer &) const
{
    return {};
}

bool Dataset::doSeek(int, RecordBuffer &)
{
    return false;
}

bool Dataset::doMoveField(int, int)
{
    return false;
}

// ---------------------------------------------------------------------------

bool KeyTextEqual(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == y)
            continue;
        // Only ASCII letters are folded, by adding 32: "ABC" equals "abc", but "É" and "é" differ.
        if (x >= 'A' && x <= 'Z')
            x += 32;
        if (y >= 'A' && y <= 'Z')
            y += 32;
        if (x != y)
            return false;
    }
    return true;
}

bool KeyBytesEqual(QByteArrayView a, QByteArrayView b)
{
    // Lengths must be equal; each byte pair is then compared through KeyFoldByte.
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (KeyFoldByte(static_cast<unsigned char>(a[i])) != KeyFoldByte(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool KeyValuesEqual(const QVariant &a, const QVariant &b)
{
    // A null never matches, not even another null. Two non-texts compare as values; if either is
    // text, both compare as text, so 7 and "7" match.
    if (a.isNull() || b.isNull())
        return false;
    const bool aText = a.typeId() == QMetaType::QString;
    const bool bText = b.typeId() == QMetaType::QString;
    if (!aText && !bText)
        return QVariant::compare(a, b) == QPartialOrdering::Equivalent;
    return KeyTextEqual(a.toString(), b.toString());
}

MemoryTable::MemoryTable(const QString &name) : Dataset(name) {}

// Field definitions can change only while the table is closed; clearFields drops the rows too,
// since they follow the old layout.
void MemoryTable::addField(const FieldDef &field)
{
    if (isOpen())
        throw DataError(QStringLiteral("Campos só podem ser definidos com %1 fechado.").arg(name()));
    m_defs.append(field);
}

void MemoryTable::clearFields()
{
    if (isOpen())
        throw DataError(QStringLiteral("Campos só podem ser definidos com %1 fechado.").arg(name()));
    m_defs.clear();
    m_rows.clear();
}

QList<FieldDef> MemoryTable::doOpen()
{
    m_pos = -1;
    return m_defs;
}

void MemoryTable::doClose()
{
    // Rows stay with the table: a closed memory table opens again with them,
    // unless clearFields() empties it.
    m_pos = -1;
}

// m_pos is the index in m_rows of the current row, or -1 when there is none.
bool MemoryTable::doFirst(RecordBuffer &row)
{
    if (m_rows.isEmpty()) {
        m_pos = -1;
        return false;
    }
    m_pos = 0;
    row.fromList(m_rows[0]);
    return true;
}

bool MemoryTable::doNext(RecordBuffer &row)
{
    if (m_pos + 1 >= m_rows.size())
        return false;
    ++m_pos;
    row.fromList(m_rows[m_pos]);
    return true;
}

bool MemoryTable::doSeek(int recNo, RecordBuffer &row)
{
    if (recNo < 1 || recNo > m_rows.size())
        return false;
    m_pos = recNo - 1;
    row.fromList(m_rows[m_pos]);
    return true;
}

// A linear scan that returns the first row whose every listed field matches by KeyValuesEqual.
bool MemoryTable::doLocate(const QList<int> &fields, const QVariantList &values, RecordBuffer &row)
{
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        bool all = true;
        for (qsizetype k = 0; k < fields.size() && all; ++k)
            all = KeyValuesEqual(m_rows[r][fields[k]], values[k]);
        if (all) {
            m_pos = int(r);
            row.fromList(m_rows[r]);
            return true;
        }
    }
    return false;
}

void MemoryTable::doDefaults(RecordBuffer &row)
{
    // Remembers the cursor from before the insert; the new row starts with every field null.
    m_posBeforeInsert = m_pos;
    row.reset(int(fields().size()));
}

void MemoryTable::doInsert(RecordBuffer &row)
{
    // A new row is always appended and becomes current, whichever row was current before.
    m_rows.append(row.toList(fields()));
    m_pos = int(m_rows.size()) - 1;
}

void MemoryTable::doUpdate(RecordBuffer &row, const QList<int> &)
{
    // The whole row is rewritten, so the list of changed fields is not needed.
    if (m_pos >= 0 && m_pos < m_rows.size())
        m_rows[m_pos] = row.toList(fields());
}

void MemoryTable::doDelete(const RecordBuffer &)
{
    if (m_pos >= 0 && m_pos < m_rows.size())
        m_rows.removeAt(m_pos);
}

bool MemoryTable::doMoveField(int from, int to)
{
    // Definitions and every stored row move together, so columns keep their values.
    m_defs.move(from, to);
    for (QVariantList &r : m_rows)
        r.move(from, to);
    return true;
}

bool MemoryTable::doAfterDelete(RecordBuffer &row)
{
    if (m_rows.isEmpty()) {
        m_pos = -1;
        return false;
    }
    // The cursor keeps its index, which now names the following row. Deleting the last of three
    // rows (index 2) moves it back to index 1.
    if (m_pos >= m_rows.size())
        m_pos = int(m_rows.size()) - 1;
    row.fromList(m_rows[m_pos]);
    return true;
}

} // namespace zira
