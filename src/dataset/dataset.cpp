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

void Dataset::open()
{
    if (isOpen())
        return;
    m_fields = doOpen();
    m_state = DatasetState::Browse;
    m_updateStatus = UpdateStatus::Unmodified;
    m_hasRecord = doFirst(m_row);
    m_eof = !m_hasRecord;
    m_original = m_row;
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
    m_row.clear();
    m_original.clear();
}

void Dataset::refresh()
{
    requireOpen();
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        cancel();
    m_updateStatus = UpdateStatus::Unmodified;
    m_hasRecord = doRefresh(m_row);
    m_eof = !m_hasRecord;
    m_original = m_row;
}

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
    m_eof = !m_hasRecord;
    m_original = m_row;
}

void Dataset::next()
{
    requireOpen();
    postPendingForMove();
    m_updateStatus = UpdateStatus::Unmodified;
    QVariantList row;
    if (m_hasRecord && doNext(row)) {
        m_row = row;
        m_original = m_row;
    } else {
        m_eof = true;
    }
}

bool Dataset::locate(const QStringList &names, const QVariantList &values)
{
    requireOpen();
    if (names.isEmpty() || names.size() != values.size())
        return false;
    QList<int> idx;
    QVariantList converted;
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
    QVariantList row;
    if (!doLocate(idx, converted, row))
        return false;
    m_row = row;
    m_original = m_row;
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
    if (!m_hasRecord)
        throw DataError(QStringLiteral("Não há registro atual em %1 para editar.").arg(m_name));
    m_original = m_row;
    m_state = DatasetState::Edit;
}

void Dataset::insert()
{
    requireOpen();
    if (isReadOnly())
        throw DataError(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(m_name));
    postPendingForMove();
    m_savedHasRecord = m_hasRecord;
    m_savedEof = m_eof;
    m_original = m_row; // the record to return to on cancel
    m_row = doDefaults();
    m_hasRecord = true;
    m_eof = false;
    m_state = DatasetState::Insert;
    m_updateStatus = UpdateStatus::Unmodified;
    if (afterInsert)
        afterInsert(*this);
}

void Dataset::checkRequired() const
{
    for (qsizetype i = 0; i < m_fields.size(); ++i) {
        const FieldDef &f = m_fields[i];
        if (f.required && !f.lookup && m_row[i].isNull())
            throw DataError(QStringLiteral("O campo \"%1\" precisa ser preenchido.").arg(f.displayLabel()));
    }
}

void Dataset::post()
{
    requireOpen();
    requireEditing();
    if (beforePost)
        beforePost(*this);
    checkRequired();
    if (m_state == DatasetState::Insert) {
        doInsert(m_row);
        m_updateStatus = UpdateStatus::Inserted;
    } else {
        QList<int> changed;
        for (qsizetype i = 0; i < m_fields.size(); ++i) {
            if (m_fields[i].lookup)
                continue;
            const QVariant &a = m_row[i];
            const QVariant &b = m_original[i];
            if (a.isNull() != b.isNull() || (!a.isNull() && a != b))
                changed.append(int(i));
        }
        if (!changed.isEmpty())
            doUpdate(m_original, m_row, changed);
        m_updateStatus = UpdateStatus::Modified;
    }
    m_original = m_row;
    m_state = DatasetState::Browse;
    if (afterPost)
        afterPost(*this);
}

void Dataset::cancel()
{
    requireOpen();
    if (m_state == DatasetState::Insert) {
        m_row = m_original;
        m_hasRecord = m_savedHasRecord;
        m_eof = m_savedEof;
        doCancelInsert();
    } else if (m_state == DatasetState::Edit) {
        m_row = m_original;
    }
    m_state = DatasetState::Browse;
}

void Dataset::remove()
{
    requireOpen();
    if (isReadOnly())
        throw DataError(QStringLiteral("O conjunto de dados %1 é somente leitura.").arg(m_name));
    if (m_state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (m_state == DatasetState::Edit)
        cancel();
    if (!m_hasRecord)
        throw DataError(QStringLiteral("Não há registro atual em %1 para excluir.").arg(m_name));
    m_updateStatus = UpdateStatus::Deleted;
    try {
        if (beforeDelete)
            beforeDelete(*this);
        doDelete(m_row);
    } catch (...) {
        m_updateStatus = UpdateStatus::Unmodified;
        throw;
    }
    m_hasRecord = doAfterDelete(m_row);
    m_eof = !m_hasRecord;
    m_original = m_row;
    m_updateStatus = UpdateStatus::Unmodified;
}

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

FieldDef &Dataset::fieldForDisplay(const QString &name)
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(name, m_name));
    return m_fields[i];
}

void Dataset::moveField(const QString &name, int newIndex)
{
    const int i = fieldIndex(name);
    if (i < 0 || newIndex < 0 || newIndex >= m_fields.size() || i == newIndex)
        return;
    if (!doMoveField(i, newIndex))
        throw DataError(QStringLiteral("A ordem dos campos de %1 não pode ser alterada.").arg(m_name));
    m_fields.move(i, newIndex);
    if (m_row.size() == m_fields.size())
        m_row.move(i, newIndex);
    if (m_original.size() == m_fields.size())
        m_original.move(i, newIndex);
}

QVariant Dataset::value(int index) const
{
    if (index < 0 || index >= m_fields.size())
        throw DataError(QStringLiteral("Campo de índice %1 não existe em %2.").arg(index).arg(m_name));
    if (!m_hasRecord || index >= m_row.size())
        return {};
    if (m_fields[index].lookup)
        return doLookup(index, m_row);
    return m_row[index];
}

QVariant Dataset::value(const QString &name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(name, m_name));
    return value(i);
}

bool Dataset::isNull(const QString &name) const
{
    return value(name).isNull();
}

void Dataset::setValue(const QString &name, const QVariant &v)
{
    requireOpen();
    requireEditing();
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(name, m_name));
    const FieldDef &f = m_fields[i];
    if (f.readOnly || f.lookup)
        throw DataError(QStringLiteral("O campo \"%1\" não pode ser modificado.").arg(f.displayLabel()));
    const QVariant converted = ConvertValue(f, v);
    if (onFieldCheck)
        onFieldCheck(*this, f, converted);
    m_row[i] = converted;
}

void Dataset::setRawValue(const QString &name, const QVariant &v)
{
    requireOpen();
    const int i = fieldIndex(name);
    if (i < 0)
        throw DataError(QStringLiteral("Campo %1 não encontrado em %2.").arg(name, m_name));
    if (!m_hasRecord)
        return;
    m_row[i] = v;
    if (m_state == DatasetState::Browse)
        m_original[i] = v;
}

QVariant Dataset::doLookup(int, const QVariantList &) const
{
    return {};
}

bool Dataset::doMoveField(int, int)
{
    return false;
}

// ---------------------------------------------------------------------------

bool KeyValuesEqual(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return false;
    const bool aText = a.typeId() == QMetaType::QString;
    const bool bText = b.typeId() == QMetaType::QString;
    if (aText && bText)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
    if (!aText && !bText)
        return QVariant::compare(a, b) == QPartialOrdering::Equivalent;
    return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0;
}

MemoryTable::MemoryTable(const QString &name) : Dataset(name) {}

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

bool MemoryTable::doFirst(QVariantList &row)
{
    if (m_rows.isEmpty()) {
        m_pos = -1;
        return false;
    }
    m_pos = 0;
    row = m_rows[0];
    return true;
}

bool MemoryTable::doNext(QVariantList &row)
{
    if (m_pos + 1 >= m_rows.size())
        return false;
    ++m_pos;
    row = m_rows[m_pos];
    return true;
}

bool MemoryTable::doLocate(const QList<int> &fields, const QVariantList &values, QVariantList &row)
{
    for (qsizetype r = 0; r < m_rows.size(); ++r) {
        bool all = true;
        for (qsizetype k = 0; k < fields.size() && all; ++k)
            all = KeyValuesEqual(m_rows[r][fields[k]], values[k]);
        if (all) {
            m_pos = int(r);
            row = m_rows[r];
            return true;
        }
    }
    return false;
}

QVariantList MemoryTable::doDefaults()
{
    m_posBeforeInsert = m_pos;
    return QVariantList(fields().size());
}

void MemoryTable::doInsert(QVariantList &row)
{
    m_rows.append(row);
    m_pos = int(m_rows.size()) - 1;
}

void MemoryTable::doUpdate(const QVariantList &, QVariantList &row, const QList<int> &)
{
    if (m_pos >= 0 && m_pos < m_rows.size())
        m_rows[m_pos] = row;
}

void MemoryTable::doDelete(const QVariantList &)
{
    if (m_pos >= 0 && m_pos < m_rows.size())
        m_rows.removeAt(m_pos);
}

bool MemoryTable::doMoveField(int from, int to)
{
    m_defs.move(from, to);
    for (QVariantList &r : m_rows)
        r.move(from, to);
    return true;
}

bool MemoryTable::doAfterDelete(QVariantList &row)
{
    if (m_rows.isEmpty()) {
        m_pos = -1;
        return false;
    }
    if (m_pos >= m_rows.size())
        m_pos = int(m_rows.size()) - 1;
    row = m_rows[m_pos];
    return true;
}

} // namespace zira
