#include "sources/find_replace.h"

#include "common/message.h"
#include "common/text.h"
#include "dataset/dataset.h"
#include "dataset/value_convert.h"
#include "sources/source_dataset.h"

#include <optional>

namespace zira {

namespace {

struct Term {
    int field = -1;
    bool text = false;
    QVariant value; // the search text in the field's storage form (non-text kinds)
};

Qt::CaseSensitivity CaseOf(const SearchOptions &o)
{
    return o.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

// The search text in a field's kind; nothing when it does not convert, and
// the field is then left out of the search.
std::optional<Term> TermFor(const FieldDef &field, int index, const QString &word)
{
    Term term;
    term.field = index;
    term.text = IsTextType(field.type) || field.type == FieldType::Memo || field.type == FieldType::FmtMemo
                || field.type == FieldType::WideMemo;
    if (term.text)
        return term;
    FieldDef unlimited = field;
    unlimited.size = 0;
    try {
        term.value = ConvertValue(unlimited, word);
    } catch (const ConversionError &) {
        return std::nullopt;
    }
    if (term.value.isNull())
        return std::nullopt;
    return term;
}

QString TextOf(const Dataset &ds, int field)
{
    return ds.value(field).toString();
}

bool TermMatches(const Dataset &ds, const Term &term, const SearchOptions &o)
{
    if (ds.isNull(term.field))
        return false;
    if (term.text) {
        const QString value = TextOf(ds, term.field);
        return o.wholeWord ? value.compare(o.word, CaseOf(o)) == 0 : value.contains(o.word, CaseOf(o));
    }
    const QVariant value = ds.value(term.field);
    if (value.typeId() == QMetaType::Bool || term.value.typeId() == QMetaType::Bool)
        return value.toBool() == term.value.toBool();
    if (value.typeId() == QMetaType::QString || term.value.typeId() == QMetaType::QString)
        return value.toString() == term.value.toString();
    return value.toDouble() == term.value.toDouble();
}

bool RecordSelected(const Dataset &ds, const QList<Term> &terms, const SearchOptions &o)
{
    for (const Term &t : terms) {
        if (TermMatches(ds, t, o))
            return true;
    }
    return false;
}

bool SameRecord(const QVariantList &a, const QVariantList &b)
{
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i].isNull() != b[i].isNull())
            return false;
        if (!a[i].isNull() && a[i] != b[i])
            return false;
    }
    return true;
}

QVariantList RecordValues(const Dataset &ds)
{
    QVariantList values;
    for (int i = 0, n = int(ds.fields().size()); i < n; ++i)
        values.append(ds.value(i));
    return values;
}

// Replaces in the current record; returns whether it posted a change. A
// refused assignment or post cancels the record's edit.
bool ReplaceInRecord(Dataset &ds, const QList<Term> &terms, const SearchOptions &o, int *refused)
{
    QList<std::pair<int, QString>> changes;
    for (const Term &t : terms) {
        if (!TermMatches(ds, t, o))
            continue;
        const QString old = TextOf(ds, t.field);
        QString value = old;
        if (o.wholeWord) {
            value = o.replacement;
        } else {
            const qsizetype at = value.indexOf(o.word, 0, CaseOf(o));
            if (at < 0)
                continue;
            // Only the matched part changes; the rest keeps its letters as they were.
            value.replace(at, o.word.size(), o.replacement);
        }
        if (value != old)
            changes.append({t.field, value});
    }
    if (changes.isEmpty())
        return false;
    try {
        ds.edit();
        for (const auto &[field, text] : changes)
            ds.setValue(field, text);
        ds.post();
        return true;
    } catch (const std::exception &) {
        if (ds.state() == DatasetState::Edit)
            ds.cancel();
        ++*refused;
        return false;
    }
}

// Makes record `recNo` current, walking from the first record where the
// dataset cannot seek.
void GoTo(Dataset &ds, int recNo)
{
    if (ds.moveTo(recNo))
        return;
    ds.first();
    for (int k = 1; k < recNo && !ds.eof(); ++k)
        ds.next();
}

} // namespace

SearchOutcome RunSearch(Dataset &source, const SearchOptions &options, SearchAction action, MessageSink *sink)
{
    SearchOutcome outcome;
    const auto notFound = [&]() {
        if (sink)
            sink->ShowMessage(QStringLiteral("Nenhuma ocorrência encontrada!"));
    };
    if (!source.isOpen() || options.word.isEmpty())
        return outcome;

    const QList<FieldDef> &fields = source.fields();
    QList<Term> terms;
    for (int i = 0; i < int(fields.size()); ++i) {
        if (options.field >= 0 && i != options.field)
            continue;
        if (auto term = TermFor(fields[i], i, options.word))
            terms.append(*term);
    }

    SourceDataset *batched = action == SearchAction::ReplaceAll ? dynamic_cast<SourceDataset *>(&source) : nullptr;
    bool inBatch = false;
    try {
        if (source.state() != DatasetState::Browse)
            source.cancel();
        const int startRecNo = source.hasRecord() && !source.eof() ? source.recNo() : 0;
        const bool pastEnd = source.eof();

        // The selection's first record, in file order.
        QVariantList firstSelected;
        source.first();
        while (source.hasRecord() && !source.eof()) {
            if (RecordSelected(source, terms, options)) {
                firstSelected = RecordValues(source);
                break;
            }
            source.next();
        }
        if (firstSelected.isEmpty()) {
            if (startRecNo > 0)
                GoTo(source, startRecNo);
            notFound();
            return outcome;
        }
        outcome.found = true;

        const int count = source.recordCount();
        const bool fromFirst = action == SearchAction::ReplaceAll || (pastEnd && startRecNo != 1) || startRecNo == 0;
        int recNo = fromFirst ? 1 : startRecNo;
        // Find and Replace in one field go to the first selected record;
        // Replace all changes every selected record, not only the copies of
        // the first one.
        const auto isHit = [&]() {
            return options.field >= 0 && action != SearchAction::ReplaceAll
                       ? SameRecord(RecordValues(source), firstSelected)
                       : RecordSelected(source, terms, options);
        };
        if (batched) {
            batched->beginBatch();
            inBatch = true;
        }
        for (int visited = 0; visited < count; ++visited) {
            GoTo(source, recNo);
            if (isHit()) {
                if (action != SearchAction::Find && ReplaceInRecord(source, terms, options, &outcome.recordsRefused))
                    ++outcome.recordsChanged;
                if (action != SearchAction::ReplaceAll) {
                    outcome.stoppedOnHit = true;
                    break;
                }
            }
            if (++recNo > count) {
                if (fromFirst)
                    break;
                recNo = 1;
            }
        }
        if (inBatch) {
            inBatch = false;
            batched->endBatch();
        }
        if (action == SearchAction::ReplaceAll)
            source.next(); // past the last record, as a walk over the whole file ends
        if (!outcome.stoppedOnHit && action != SearchAction::ReplaceAll)
            notFound();
    } catch (const std::exception &e) {
        if (source.isOpen() && source.state() != DatasetState::Browse)
            source.cancel();
        if (inBatch) {
            // The replacements of an unfinished batch are dropped with it.
            try {
                batched->endBatch();
            } catch (const std::exception &) {
            }
        }
        if (batched) {
            // A failed batch leaves the file as it was: show what it holds.
            outcome.recordsChanged = 0;
            try {
                source.refresh();
            } catch (const std::exception &) {
            }
        }
        if (sink)
            sink->ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
    }
    return outcome;
}

} // namespace zira
