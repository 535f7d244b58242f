/*
 * Implements "source show". It checks the file, detects its kind by extension as run does, and
 * opens it. It then prints the kind, format, text notes, sheet names and column structure, a blank
 * line, a tab-separated header, and up to the asked number of rows. RunSourceCommand parses the
 * options after "show" and calls show; Escaped and Shown fit each value into one tab-separated
 * cell.
 */
#include "cli/source_command.h"

#include "cli/help.h"
#include "cli/output.h"
#include "common/message.h"
#include "db/providers.h"
#include "sources/sheet_names.h"
#include "sources/source_detect.h"
#include "sources/structure.h"

#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>

namespace zira {

namespace {

int usage()
{
    return UsageError(QStringLiteral("source"));
}

// Backslash is escaped along with tab, newline and carriage return, so a cell never breaks a row
// or a column and can be read back. For example, a value a<TAB>b prints as a\t b without the
// space, and a\b prints as a\\b.
QString Escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

// A value as the command prints it: numbers without grouping and with "."
// as the decimal point, dates in ISO order (the time only when there is one).
QString Shown(const FieldDef &field, const QVariant &value)
{
    // Null prints as an empty cell, the same as empty text.
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
        // Uses the shortest form that reads back to the same double, always with "." as the
        // decimal point whatever the locale; for example, 0.1 prints as 0.1.
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::LongLong:
    case QMetaType::Int:
        // Int and LongLong both go through toLongLong, so neither is cut short.
        return QString::number(value.toLongLong());
    default:
        break;
    }
    QString text = value.toString();
    // Only for date fields, a trailing " 00:00:00" (9 characters) is cut, leaving the date; any
    // other time stays.
    if (field.type == FieldType::DateTime || field.type == FieldType::Date) {
        if (text.endsWith(QStringLiteral(" 00:00:00")))
            text.chop(9);
    }
    return Escaped(text);
}

QString KindOf(const SourceState &state)
{
    if (state.SourceIsExcel)
        return QStringLiteral("Planilha Excel");
    if (state.SourceIsDBase)
        return QStringLiteral("Tabela dBase IV");
    return QStringLiteral("Texto");
}

QString FormatOf(const SourceState &state)
{
    // Any Excel extension other than xlsx is reported as Excel 8.0.
    if (state.SourceIsExcel)
        return state.SourceExt == u"xlsx" ? QStringLiteral("Excel 12.0 Xml") : QStringLiteral("Excel 8.0");
    if (state.SourceIsDBase)
        return QStringLiteral("dBASE IV");
    return state.SourceFormat;
}

int show(const QString &path, const QString &sheet, int rows, int layout)
{
    if (!QFileInfo(path).isFile()) {
        PrintLine(stderr, QStringLiteral("Arquivo não encontrado: %1").arg(path));
        return 1;
    }
    if (QFileInfo(path).size() == 0) {
        PrintLine(stderr, QStringLiteral("O arquivo %1 está vazio.").arg(path));
        return 1;
    }
    const Providers providers = DetectInstalledProviders();
    const ExtensionLists lists = MakeExtensionLists(providers);
    SourceState state;
    CommandSink sink;
    // An extension the program does not know is refused, as run refuses it.
    if (DetectSource(state, path, lists, sheet, &sink) != ExtensionCheck::Known || sink.failed)
        return 1;
    if (state.SourceIsExcel && !sheet.isEmpty())
        state.sheet = SheetTableName(state.sheets, sheet);
    // --layout applies to this read only; if it cannot be applied, the error is printed and show
    // returns 1.
    if (layout >= 0) {
        try {
            UseTextEntryOnce(state, layout);
        } catch (const std::exception &e) {
            PrintLine(stderr, ErrorMessage(e));
            return 1;
        }
    }
    std::unique_ptr<SourceDataset> table;
    if (!OpenSource(state, path, providers, table, &sink))
        return 1;

    PrintLine(stdout, QStringLiteral("Tipo: %1").arg(KindOf(state)));
    PrintLine(stdout, QStringLiteral("Formato: %1").arg(FormatOf(state)));
    if (state.SourceIsText) {
        for (const QString &note : {state.LayoutNote, state.EncodingNote, state.SchemaNote}) {
            if (!note.isEmpty())
                PrintLine(stdout, Escaped(note));
        }
    }
    if (state.SourceIsExcel) {
        QStringList sheets;
        for (const QString &s : state.sheets)
            sheets << SheetDisplayName(s);
        PrintLine(stdout, QStringLiteral("Planilhas: %1").arg(sheets.join(QStringLiteral(", "))));
    }
    const QList<FieldDef> &fields = table->fields();
    PrintLine(stdout, QStringLiteral("Colunas: %1").arg(fields.size()));
    for (const StructureRow &row : StructureRows(*table, state))
        PrintLine(stdout, QStringLiteral("%1\t%2\t%3").arg(row.name, row.type, row.width));
    PrintLine(stdout, QString());
    QStringList names;
    for (const FieldDef &f : fields)
        names.append(Escaped(f.name));
    PrintLine(stdout, names.join(QLatin1Char('\t')));
    try {
        // Rows start at 1. The loop ends after the asked count or at the first row moveTo cannot
        // reach, so --rows 0 prints the header only.
        for (int r = 1; r <= rows && table->moveTo(r); ++r) {
            QStringList values;
            for (int i = 0; i < int(fields.size()); ++i) {
                // A number the reader could not read by its column's mark is shown as it stands.
                const ValueSlot &slot = table->slot(i);
                values.append(slot.kind == SlotKind::Text && IsNumericType(fields[i].type)
                                  ? Escaped(QString::fromUtf8(slot.text))
                                  : Shown(fields[i], table->value(i)));
            }
            PrintLine(stdout, values.join(QLatin1Char('\t')));
        }
    } catch (const std::exception &e) {
        PrintLine(stderr, ErrorMessage(e));
        return 1;
    }
    // The flush result is checked, so a failed write to standard output, such as a closed pipe,
    // returns 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int RunSourceCommand(const QStringList &args)
{
    // The first argument must be show and something must follow it, so "source" or "source show"
    // alone is a usage error.
    if (args.value(0) != QLatin1String("show") || args.size() < 2)
        return usage();
    QString path, sheet;
    // Ten rows unless --rows says otherwise; a layout of -1 means none was given.
    int rows = 10, layout = -1;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString &a = args[i];
        // An option without its value falls through to the "--" branch and is a usage error, and
        // so is a second path, as in "show a.csv b.csv".
        if (a == QLatin1String("--sheet") && i + 1 < args.size()) {
            sheet = args[++i];
        } else if (a == QLatin1String("--rows") && i + 1 < args.size()) {
            bool ok = false;
            rows = args[++i].toInt(&ok);
            if (!ok || rows < 0)
                return usage();
        } else if (a == QLatin1String("--layout") && i + 1 < args.size()) {
            layout = TextEntryOfName(args[++i]);
            if (layout < 0)
                return usage();
        } else if (a.startsWith(QLatin1String("--")) || !path.isEmpty()) {
            return usage();
        } else {
            path = a;
        }
    }
    if (path.isEmpty())
        return usage();
    return show(path, sheet, rows, layout);
}

} // namespace zira
