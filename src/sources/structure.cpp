/*
 * Builds the Fields page's rows from an open dataset and, for a fixed-width text source, rewrites
 * the source's Schema.ini section from edited rows. The names of StructureTypes are the ones
 * TypeWordOf turns into Schema.ini words. StructureRows reads widths back from the same Col keys
 * that RewriteSchema writes, so both sides share the "Name Type Width N" form.
 */
#include "sources/structure.h"

#include "dataset/dataset.h"
#include "settings/ini_file.h"
#include "settings/shared_ini.h"

namespace zira {

QStringList StructureTypes()
{
    return {QStringLiteral("Texto"),    QStringLiteral("Inteiro"),   QStringLiteral("Lógico"),
            QStringLiteral("Numérico"), QStringLiteral("Data/Hora"), QStringLiteral("Memorando")};
}

bool StructureEditable(const SourceState &state)
{
    return state.SourceIsText && state.SourceFormat == u"FixedLength";
}

QList<StructureRow> StructureRows(const Dataset &source, const SourceState &state)
{
    QList<StructureRow> rows;
    if (!source.isOpen())
        return rows;
    const bool fixed = StructureEditable(state);
    QString section;
    // Only a fixed-width source needs the section; the others take their widths from the field
    // itself.
    const IniFile ini = fixed ? SchemaSectionFile(state, &section) : IniFile();
    const QList<FieldDef> &fields = source.fields();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        StructureRow row;
        row.name = fields[i].name;
        row.type = DataTypeTranslation(StandardDataType(fields[i].type));
        if (fixed) {
            const QString value = ini.readString(section, QStringLiteral("Col%1").arg(i + 1));
            // Takes the text after "Width " in any letter case, e.g. "Nome Text Width 40" gives
            // "40"; with no Col key or no Width the width stays empty.
            const qsizetype at = value.indexOf(QStringLiteral("Width "), 0, Qt::CaseInsensitive);
            if (at >= 0)
                row.width = value.mid(at + 6).trimmed();
        } else {
            row.width = GetDataSize(fields[i]);
        }
        rows.append(row);
    }
    return rows;
}

QString TypeWordOf(const QString &type, int width)
{
    // E.g. width 3 gives Byte, 4 or 5 gives Short, and 6 or more gives Long; a Numérico of width
    // 11 gives Double.
    if (type == u"Inteiro")
        return width <= 3 ? QStringLiteral("Byte") : width <= 5 ? QStringLiteral("Short") : QStringLiteral("Long");
    if (type == u"Lógico")
        return QStringLiteral("Bit");
    if (type == u"Numérico")
        return width <= 10 ? QStringLiteral("Single") : QStringLiteral("Double");
    if (type == u"Data/Hora")
        return QStringLiteral("DateTime");
    if (type == u"Memorando")
        return QStringLiteral("Memo");
    // Texto, and any name not listed above, becomes Text.
    return QStringLiteral("Text");
}

QString NewColumnName(int rowsAfterInsert, const QStringList &sourceFields)
{
    // Counts up from the row count, skipping names the source has in any letter case; e.g. 5 rows
    // with F5 taken gives F6.
    for (int n = rowsAfterInsert;; ++n) {
        const QString name = QStringLiteral("F%1").arg(n);
        if (!sourceFields.contains(name, Qt::CaseInsensitive))
            return name;
    }
}

QString RewriteSchema(const SourceState &state, const QList<StructureRow> &rows)
{
    const QString section = state.SchemaSection;
    QString note;
    // A locked read-modify-write: other processes change the file too.
    QString error;
    const bool written = ChangeSharedIni(state.SchemaIniPath, [&](IniFile &ini) {
        // What the user set in the section besides the columns outlives the rewrite.
        const QString characterSet = ini.readString(section, QStringLiteral("CharacterSet"), QStringLiteral("ANSI"));
        const QString header = ini.readString(section, QStringLiteral("ColNameHeader"));
        // The detected-CharacterSet mark is kept, so a detected encoding still counts as detected;
        // Format is written without its mark and so stands as a person's choice.
        const QString detectedCharset = ini.readString(section, QString::fromUtf16(DetectedCharacterSetKey));
        ini.eraseSection(section);
        ini.writeString(section, QStringLiteral("Format"), state.SourceFormat);
        ini.writeString(section, QStringLiteral("CharacterSet"), characterSet);
        if (!detectedCharset.isEmpty())
            ini.writeString(section, QString::fromUtf16(DetectedCharacterSetKey), detectedCharset);
        if (!header.isEmpty())
            ini.writeString(section, QStringLiteral("ColNameHeader"), header);

        int total = 0;
        QString joined;
        if (rows.isEmpty()) {
            // One default column per 50 characters, rounded up: a longest line of 120 gives 3
            // columns, 150 characters in all.
            const int n = (state.SourceLongestLine + DefaultColumnWidth - 1) / DefaultColumnWidth;
            for (int k = 1; k <= n; ++k)
                ini.writeString(section, QStringLiteral("Col%1").arg(k),
                                QStringLiteral("F%1 Text Width %2").arg(k).arg(DefaultColumnWidth));
            total = n * DefaultColumnWidth;
            note = QStringLiteral("Estrutura padrão refeita!");
        } else {
            QStringList names;
            for (qsizetype r = 0; r < rows.size(); ++r) {
                bool ok = false;
                int w = rows[r].width.trimmed().toInt(&ok);
                // A width that is empty, not a number, or not positive becomes 50.
                if (!ok || w <= 0)
                    w = DefaultColumnWidth;
                ini.writeString(section, QStringLiteral("Col%1").arg(r + 1),
                                QStringLiteral("%1 %2 Width %3").arg(rows[r].name, TypeWordOf(rows[r].type, w)).arg(w));
                total += w;
                names.append(rows[r].name);
            }
            joined = names.join(QLatin1Char('|'));
            // A filler column covers what the rows leave of the longest line: widths 10 and 20
            // against 45 give Col3 "F3 Text Width 15". Its number starts at rows+1 and moves up
            // while the joined names contain that text.
            if (total < state.SourceLongestLine) {
                int n = int(rows.size()) + 1;
                while (joined.contains(QStringLiteral("F%1").arg(n)))
                    ++n;
                ini.writeString(section, QStringLiteral("Col%1").arg(n),
                                QStringLiteral("F%1 Text Width %2").arg(n).arg(state.SourceLongestLine - total));
            }
        }
        return true;
    }, &error);
    // A failed write reports ChangeSharedIni's error text, and note is not returned.
    if (!written)
        throw DataError(error);
    return note;
}

} // namespace zira
