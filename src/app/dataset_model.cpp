/*
 * Turns stored values into the texts a grid shows or edits, and serves a dataset to Qt views as a
 * table. Visible fields become columns, rebuilt on each reset. Each row is read on demand and then
 * cached by row number. A SourceDataset fills a private buffer for any row; other datasets have
 * their current record moved to that row. The record being edited or inserted is read live. Edits
 * go back through edit, setValue and post. The navigator functions find four buttons by the
 * navigator's object name and move the view's current index. They re-enable the buttons when the
 * current index changes or the model resets, inserts or removes rows.
 */
#include "app/dataset_model.h"

#include "common/message.h"
#include "common/text.h"
#include "dataset/value_convert.h"
#include "sources/source_dataset.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QFont>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTableView>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace zira {

namespace {

// Float-like kinds are shown in general notation when the field has no picture; integer kinds
// without a picture fall through to the variant's own text.
bool IsFloatKind(FieldType t)
{
    switch (t) {
    case FieldType::Float: case FieldType::Single: case FieldType::Extended:
    case FieldType::Currency: case FieldType::BCD: case FieldType::FMTBcd:
        return true;
    default:
        return false;
    }
}

// Shortest text of a double in Brazilian notation, no grouping ("1234,5").
QString GeneralNumber(double v)
{
    // Fifteen significant digits; 1e-7 gives "1e-07", so fixed notation is used instead:
    // "0.000000100000000", trimmed below to "0,0000001".
    QString s = QString::number(v, 'g', 15);
    if (s.contains(QLatin1Char('e')))
        s = QString::number(v, 'f', 15);
    // Zeros are trimmed only after a decimal point, so "100" keeps its zeros.
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    s.replace(QLatin1Char('.'), QLatin1Char(','));
    // A negative zero such as -0.0 prints "-0" and is shown as "0".
    return s == u"-0" ? QStringLiteral("0") : s;
}

// A numeric picture as the display formats of the catalogue write them:
// "0" a digit always shown, "#" a digit shown when significant, "." the
// decimal mark, "," anywhere in the integer part turns grouping on, quoted
// text and any other character literal; ";" starts the negative section,
// which is not used (a minus sign is put in front instead).
QString FormatPicture(double v, const QString &picture)
{
    // Only the first section, up to an unquoted ';', is kept; quote characters stay in it so the
    // second pass can find literals again.
    QString section;
    bool quoted = false;
    QChar quote;
    for (const QChar c : picture) {
        if (quoted) {
            section += c;
            if (c == quote)
                quoted = false;
        } else if (c == u'"' || c == u'\'') {
            quoted = true;
            quote = c;
            section += c;
        } else if (c == u';') {
            break;
        } else {
            section += c;
        }
    }

    // Literal text before the first placeholder or decimal mark becomes the prefix and text after
    // it the suffix: "R$ #,##0" gives prefix "R$ ".
    QString prefix, suffix;
    int minInt = 0, minFrac = 0, maxFrac = 0;
    bool grouping = false, inFraction = false, seenDigit = false;
    quoted = false;
    for (const QChar c : section) {
        if (quoted) {
            if (c == quote)
                quoted = false;
            else
                (seenDigit ? suffix : prefix) += c;
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quoted = true;
            quote = c;
        } else if (c == u'0' || c == u'#') {
            if (!suffix.isEmpty()) // literal text between placeholders is not kept
                suffix.clear();
            seenDigit = true;
            // After the mark, every placeholder counts toward the maximum of decimals, and a '0'
            // raises the minimum to that count. "0.0#" gives minFrac 1 and maxFrac 2.
            if (inFraction) {
                ++maxFrac;
                if (c == u'0')
                    minFrac = maxFrac;
            } else if (c == u'0') {
                ++minInt;
            }
        } else if (c == u'.') {
            inFraction = true;
            seenDigit = true;
        } else if (c == u',') {
            if (!inFraction)
                grouping = true;
        } else {
            (seenDigit ? suffix : prefix) += c;
        }
    }

    // The magnitude is rounded to maxFrac decimals and the sign is handled separately. For -1234.5
    // with "#,###,##0.00" this gives "1234.50", with intPart "1234" and fracPart "50".
    QString digits = QString::number(std::fabs(v), 'f', maxFrac);
    QString intPart = digits.section(QLatin1Char('.'), 0, 0);
    QString fracPart = digits.section(QLatin1Char('.'), 1);
    // Trailing zeros go only down to the mandatory decimals: "50" stays at two digits because
    // minFrac is 2.
    while (fracPart.size() > minFrac && fracPart.endsWith(QLatin1Char('0')))
        fracPart.chop(1);
    // With no mandatory integer digit a lone zero is dropped, so "#.00" of 0.5 gives ",50".
    if (intPart == u"0" && minInt == 0)
        intPart.clear();
    while (intPart.size() < minInt)
        intPart.prepend(QLatin1Char('0'));
    if (grouping) {
        // Dots are inserted every three digits from the right: "1234567" becomes "1234.567" at 4
        // and "1.234.567" at 1.
        for (qsizetype at = intPart.size() - 3; at > 0; at -= 3)
            intPart.insert(at, QLatin1Char('.'));
    }
    QString number = intPart;
    if (!fracPart.isEmpty())
        number += QLatin1Char(',') + fracPart;
    // A picture such as "#" of 0 leaves both parts empty, so a single "0" is shown.
    if (number.isEmpty())
        number = QStringLiteral("0");
    // A value that rounds to zero shows no sign.
    const bool negative = v < 0 && std::any_of(number.cbegin(), number.cend(), [](QChar c) {
                              return c >= u'1' && c <= u'9';
                          });
    // The sign goes between prefix and number: -1234.5 with "R$ #,##0.00" gives "R$ -1.234,50".
    return prefix + (negative ? QStringLiteral("-") : QString()) + number + suffix;
}

QString DateText(const FieldDef &field, const QString &stored)
{
    // Dates are stored as text in kDateTimeFormat; text that does not parse is shown unchanged.
    const QDateTime dt = QDateTime::fromString(stored, QLatin1String(kDateTimeFormat));
    if (!dt.isValid())
        return stored;
    switch (field.type) {
    case FieldType::Date:
        return dt.toString(QStringLiteral("dd/MM/yyyy"));
    case FieldType::Time:
        return dt.toString(QStringLiteral("HH:mm:ss"));
    default:
        // DateTime and TimeStamp fields leave out the time when it is exactly midnight.
        return dt.time() == QTime(0, 0) ? dt.toString(QStringLiteral("dd/MM/yyyy"))
                                        : dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    }
}

QString BooleanText(const FieldDef &field, bool value)
{
    // The field's values hold "true text;false text": "SIM;Não" gives "SIM" for true. Any other
    // number of parts falls back to SimNao.
    const QStringList pair = field.values.split(QLatin1Char(';'));
    if (pair.size() == 2)
        return value ? pair[0] : pair[1];
    return SimNao(value);
}

bool IsDateKind(FieldType t)
{
    return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime || t == FieldType::TimeStamp;
}

} // namespace

// Checks run in order: NULL, then booleans only when the variant is really a bool, then date kinds
// by field type whatever the variant type, then numbers. A picture wins over general notation, and
// anything else is shown as the variant's text.
QString DisplayText(const FieldDef &field, const QVariant &value)
{
    if (value.isNull())
        return {};
    if (field.type == FieldType::Boolean && value.typeId() == QMetaType::Bool)
        return BooleanText(field, value.toBool());
    if (IsDateKind(field.type))
        return DateText(field, value.toString());
    const bool number = value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong
                        || value.typeId() == QMetaType::Int;
    if (number && IsNumericType(field.type)) {
        if (!field.displayFormat.isEmpty())
            return FormatPicture(value.toDouble(), field.displayFormat);
        if (IsFloatKind(field.type))
            return GeneralNumber(value.toDouble());
    }
    return value.toString();
}

// Doubles go to general notation and long longs to plain digits, skipping the picture and grouping
// that DisplayText would add.
QString EditText(const FieldDef &field, const QVariant &value)
{
    if (value.typeId() == QMetaType::Double && IsNumericType(field.type))
        return GeneralNumber(value.toDouble());
    if (value.typeId() == QMetaType::LongLong && IsNumericType(field.type))
        return value.toString();
    return DisplayText(field, value);
}

DatasetModel::DatasetModel(QObject *parent) : QAbstractTableModel(parent)
{
    // Each row is inserted with cost 1, so the maximum cost is a count of rows.
    m_cache.setMaxCost(kDefaultCacheRows);
}

DatasetModel::~DatasetModel() = default;

// Clearing m_readFailed lets the first read failure after this reset be reported again.
void DatasetModel::setDataset(Dataset *dataset)
{
    beginResetModel();
    m_dataset = dataset;
    m_cache.clear();
    m_readFailed = false;
    rebuildColumns();
    endResetModel();
}

void DatasetModel::refresh()
{
    beginResetModel();
    m_cache.clear();
    m_readFailed = false;
    rebuildColumns();
    endResetModel();
}

void DatasetModel::invalidateRow(int row)
{
    // The row is removed from the cache before dataChanged, so the repaint reads it afresh. The
    // range check avoids building indexes for a row or column that is not there.
    m_cache.remove(row);
    if (row >= 0 && row < rowCount() && !m_columns.isEmpty())
        emit dataChanged(index(row, 0), index(row, int(m_columns.size()) - 1));
}

void DatasetModel::setCacheRows(int rows)
{
    // Zero or a negative count still keeps one row.
    m_cache.setMaxCost(qMax(1, rows));
}

// A null or closed dataset leaves no columns, and then rowCount answers 0.
void DatasetModel::rebuildColumns()
{
    m_columns.clear();
    if (!m_dataset || !m_dataset->isOpen())
        return;
    const QList<FieldDef> &fields = m_dataset->fields();
    for (int i = 0; i < int(fields.size()); ++i) {
        if (fields[i].visible)
            m_columns.append(i);
    }
}

void DatasetModel::setSortMarker(int column)
{
    // Both the old and new marked titles repaint; -1 or a column beyond the last is skipped.
    const int old = m_sortMarker;
    m_sortMarker = column;
    const int last = int(m_columns.size()) - 1;
    for (const int c : {old, column}) {
        if (c >= 0 && c <= last)
            emit headerDataChanged(Qt::Horizontal, c, c);
    }
}

int DatasetModel::fieldOf(int column) const
{
    return column >= 0 && column < m_columns.size() ? m_columns[column] : -1;
}

int DatasetModel::columnOf(int field) const
{
    return int(m_columns.indexOf(field));
}

bool DatasetModel::moveToRow(int row)
{
    if (!m_dataset || !m_dataset->isOpen() || row < 0 || row >= m_dataset->recordCount())
        return false;
    // Record numbers are 1-based, so row 4 is record 5.
    if (m_dataset->canSeek())
        return m_dataset->moveTo(row + 1);
    // Datasets that cannot seek are walked, forward from the current record
    // when it lies before the row.
    const int at = m_dataset->hasRecord() && !m_dataset->eof() ? m_dataset->recNo() - 1 : -1;
    // A walk starts over from the first record when the current one is unknown or past the target.
    // From record 5 (row 4) to row 7 it takes three next() calls; to row 2 it goes first(), then
    // two next() calls.
    if (at < 0 || at > row)
        m_dataset->first();
    while (m_dataset->hasRecord() && m_dataset->recNo() - 1 < row) {
        m_dataset->next();
        if (m_dataset->eof())
            return false;
    }
    return m_dataset->hasRecord() && m_dataset->recNo() - 1 == row;
}

int DatasetModel::currentRow() const
{
    // A record number of 0 or less means the position is unknown.
    if (!m_dataset || !m_dataset->isOpen() || !m_dataset->hasRecord() || m_dataset->recNo() <= 0)
        return -1;
    return m_dataset->recNo() - 1;
}

int DatasetModel::rowCount(const QModelIndex &parent) const
{
    // With every field hidden there are no columns, and no rows are reported either.
    if (parent.isValid() || !m_dataset || !m_dataset->isOpen() || m_columns.isEmpty())
        return 0;
    return m_dataset->recordCount();
}

int DatasetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// The record in edit or insert state is shown as typed, straight from the
// dataset: the cache keeps only what is stored.
bool DatasetModel::liveRow(int r) const
{
    const DatasetState s = m_dataset->state();
    // Only the dataset's current record can be in edit or insert state, so only its row is served
    // live.
    return (s == DatasetState::Edit || s == DatasetState::Insert) && m_dataset->recNo() - 1 == r;
}

DatasetModel::Row DatasetModel::makeRow(const QVariantList &values) const
{
    Row out;
    out.values = values;
    out.texts.reserve(values.size());
    const QList<FieldDef> &fields = m_dataset->fields();
    // Display texts are computed once per read, so repainting a cached row does not reformat it.
    for (qsizetype c = 0; c < values.size(); ++c)
        out.texts.append(DisplayText(fields[m_columns[c]], values[c]));
    return out;
}

bool DatasetModel::readRow(int r, QVariantList *values) const
{
    values->clear();
    const QList<FieldDef> &fields = m_dataset->fields();
    // A source reads any row aside, so painting never moves the record the
    // edit box is bound to.
    if (auto *source = dynamic_cast<SourceDataset *>(m_dataset)) {
        // The buffer is shared by every read and refilled each time; values are converted per
        // field index with the field's type.
        source->readRow(r, m_buffer);
        for (const int f : m_columns)
            values->append(m_buffer.toVariant(f, fields[f].type));
        return true;
    }
    // Others are moved; never while a record is being edited, which a move
    // would post.
    if (m_dataset->state() != DatasetState::Browse)
        return false;
    // Moving the record changes the dataset, though painting goes through const methods.
    if (!const_cast<DatasetModel *>(this)->moveToRow(r))
        return false;
    for (const int f : m_columns)
        values->append(m_dataset->value(f));
    return true;
}

const DatasetModel::Row *DatasetModel::row(int r) const
{
    if (liveRow(r)) {
        QVariantList values;
        for (const int f : m_columns)
            values.append(m_dataset->value(f));
        // m_live is rebuilt on every call, so the typed values show without ever entering the
        // cache.
        m_live = makeRow(values);
        return &m_live;
    }
    if (const Row *hit = m_cache.object(r))
        return hit;
    QVariantList values;
    try {
        if (!readRow(r, &values))
            return nullptr;
    } catch (const std::exception &e) {
        // Only the first failure since the last reset emits error(); later ones return null
        // silently, and the cells show empty.
        if (!m_readFailed) {
            m_readFailed = true;
            emit const_cast<DatasetModel *>(this)->error(ErrorMessage(e));
        }
        return nullptr;
    }
    auto *entry = new Row(makeRow(values));
    // The cache owns the entry and evicts the least recently used rows once the count is over its
    // maximum. data() uses the pointer at once, before another insert could evict it.
    m_cache.insert(r, entry, 1);
    return entry;
}

QVariant DatasetModel::data(const QModelIndex &index, int role) const
{
    // Indexes past the current columns or rows answer nothing, for views holding indexes from
    // before a reset.
    if (!index.isValid() || !m_dataset || index.column() >= m_columns.size() || index.row() >= rowCount())
        return {};
    const FieldDef &field = m_dataset->fields()[m_columns[index.column()]];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole: {
        const Row *r = row(index.row());
        if (!r)
            return {};
        // Display uses the cached texts; Edit formats the stored value afresh through EditText.
        return role == Qt::DisplayRole ? QVariant(r->texts[index.column()])
                                       : QVariant(EditText(field, r->values[index.column()]));
    }
    case Qt::TextAlignmentRole:
        if (IsNumericType(field.type))
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    default:
        return {};
    }
}

QVariant DatasetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || !m_dataset || section < 0 || section >= m_columns.size())
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return m_dataset->fields()[m_columns[section]].displayLabel();
    // A title clicked for the first time sorts ascending, whatever the style.
    if (role == Qt::InitialSortOrderRole)
        return int(Qt::AscendingOrder);
    if (role == Qt::FontRole && section == m_sortMarker) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    return {};
}

Qt::ItemFlags DatasetModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || !m_editable || !m_dataset)
        return f;
    const FieldDef &field = m_dataset->fields()[m_columns[index.column()]];
    // Lookup fields are never editable, even in an editable model.
    if (!field.readOnly && !field.lookup)
        f |= Qt::ItemIsEditable;
    return f;
}

bool DatasetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole || !m_editable || !index.isValid() || !m_dataset || index.column() >= m_columns.size()
        || index.row() >= rowCount())
        return false;
    const int field = m_columns[index.column()];
    try {
        if (!moveToRow(index.row()))
            return false;
        // The order is edit, set, then post. If any step throws, a dataset left in edit or insert
        // state is cancelled, back to browse, and no row is invalidated.
        m_dataset->edit();
        // The editor's value is handed over as text, and NULL stays NULL.
        m_dataset->setValue(field, value.isNull() ? QVariant() : QVariant(value.toString()));
        m_dataset->post();
    } catch (const std::exception &e) {
        if (m_dataset->isOpen() && m_dataset->state() != DatasetState::Browse)
            m_dataset->cancel();
        emit error(ErrorMessage(e));
        return false;
    }
    // The posted value may differ from what was typed, so the row is read back from the dataset.
    invalidateRow(index.row());
    return true;
}

void DatasetModel::sort(int column, Qt::SortOrder order)
{
    // Columns out of range are ignored; nothing is sorted here.
    if (column >= 0 && column < m_columns.size())
        emit sortRequested(column, order);
}

void RefreshNavigator(QWidget *nav, QTableView *view)
{
    const QString name = nav->objectName();
    const auto button = [&](const char *which) {
        // Buttons are found by name: a navigator named "nav" has a child named "navFirst".
        return nav->findChild<QAbstractButton *>(name + QLatin1String(which));
    };
    QAbstractItemModel *model = view->model();
    const int rows = model ? model->rowCount() : 0;
    const QModelIndex current = view->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    bool editing = false;
    if (auto *dm = qobject_cast<DatasetModel *>(model); dm && dm->dataset() && dm->dataset()->isOpen())
        editing = dm->dataset()->state() == DatasetState::Edit || dm->dataset()->state() == DatasetState::Insert;
    // With 5 rows and row 0 current, First and Prior are off and Next and Last are on. With one
    // row, or no valid current index and any number of rows, First and Prior are off.
    const bool back = !editing && rows > 1 && row > 0;
    const bool forward = !editing && rows > 1 && row < rows - 1;
    for (const auto &[which, on] : {std::pair{"First", back}, std::pair{"Prior", back}, std::pair{"Next", forward},
                                    std::pair{"Last", forward}}) {
        // Buttons the navigator lacks are skipped.
        if (QAbstractButton *b = button(which))
            b->setEnabled(on);
    }
}

namespace {

void MoveCurrent(QTableView *view, int row)
{
    QAbstractItemModel *model = view->model();
    // Out-of-range targets are ignored, such as Last on an empty model, which asks for row -1.
    if (!model || row < 0 || row >= model->rowCount())
        return;
    // The current column is kept, or column 0 when there is no current index.
    const int column = qMax(0, view->currentIndex().column());
    const QModelIndex target = model->index(row, column);
    view->setCurrentIndex(target);
    view->scrollTo(target);
}

} // namespace

void BindNavigator(QWidget *nav, QTableView *view)
{
    // The guards make slots that fire after the navigator or view is destroyed do nothing.
    const QPointer<QWidget> guardNav(nav);
    const QPointer<QTableView> guardView(view);
    const auto refresh = [guardNav, guardView] {
        if (guardNav && guardView)
            RefreshNavigator(guardNav, guardView);
    };
    const auto step = [guardView](int (*target)(int current, int rows)) {
        return [guardView, target] {
            if (!guardView || !guardView->model())
                return;
            const int rows = guardView->model()->rowCount();
            const QModelIndex current = guardView->currentIndex();
            // With no current index the row is -1: Next goes to qMin(rows - 1, 0), which is 0, and
            // Prior goes to 0.
            MoveCurrent(guardView, target(current.isValid() ? current.row() : -1, rows));
        };
    };
    const QString name = nav->objectName();
    const struct {
        const char *which;
        int (*target)(int, int);
    } moves[] = {
        {"First", [](int, int) { return 0; }},
        {"Prior", [](int at, int) { return qMax(0, at - 1); }},
        {"Next", [](int at, int rows) { return qMin(rows - 1, at + 1); }},
        {"Last", [](int, int rows) { return rows - 1; }},
    };
    for (const auto &m : moves) {
        if (auto *b = nav->findChild<QAbstractButton *>(name + QLatin1String(m.which)))
            QObject::connect(b, &QAbstractButton::clicked, view, step(m.target));
    }

    // Only the selection model and model the view has at this call are connected.
    if (QItemSelectionModel *sel = view->selectionModel())
        QObject::connect(sel, &QItemSelectionModel::currentChanged, view, refresh);
    if (QAbstractItemModel *model = view->model()) {
        QObject::connect(model, &QAbstractItemModel::modelReset, view, refresh);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, view, refresh);
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, view, refresh);
    }
    // The buttons get correct states at once, before any signal arrives.
    refresh();
}

} // namespace zira
