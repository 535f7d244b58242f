#include "sources/workbook_reader.h"

#include "dataset/dataset.h"
#include "dataset/value_convert.h"
#include "sources/workbook_cells.h"
#include "sources/workbook_formats.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace zira {

namespace {

enum class Format { Xls, Xlsx };

// The format by content, so a workbook saved with the other extension opens.
Format DetectFormat(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        throw DataError(QStringLiteral("O arquivo %1 não foi encontrado.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        workbook::Fail(path, file.errorString());
    const QByteArray head = file.read(8);
    if (head.startsWith("PK"))
        return Format::Xlsx;
    if (head == QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))
        return Format::Xls;
    workbook::Fail(path, QStringLiteral("o arquivo não é uma pasta de trabalho do Excel (xls ou xlsx)"));
}

QStringList SheetNames(const QString &path, Format format)
{
    return format == Format::Xls ? workbook::XlsSheetNames(path) : workbook::XlsxSheetNames(path);
}

bool IsIdentifier(const QString &name)
{
    if (name.isEmpty() || !(name.at(0).isLetter() || name.at(0) == u'_'))
        return false;
    return std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
}

// The table name of a sheet as project files keep it: "Plan1$", or quoted
// when the name is not an identifier ("'Minha planilha$'", quotes inside doubled).
QString DriverName(const QString &sheet)
{
    if (IsIdentifier(sheet))
        return sheet + u'$';
    QString quoted = sheet;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + QStringLiteral("$'");
}

// Which sheet a caller means: its table name, the quoted form or the bare
// name, letter case ignored. -1 when none.
int FindSheet(const QStringList &sheets, const QString &wanted)
{
    QString name = wanted.trimmed();
    if (name.size() >= 2 && name.startsWith(u'\'') && name.endsWith(u'\'')) {
        name = name.mid(1, name.size() - 2);
        name.replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    const auto find = [&](const QString &n) -> int {
        for (int i = 0; i < sheets.size(); ++i) {
            if (sheets[i].compare(n, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };
    if (name.endsWith(u'$')) {
        const int i = find(name.chopped(1));
        if (i >= 0)
            return i;
    }
    return find(name);
}

} // namespace

QStringList ListWorkbookSheets(const QString &path)
{
    QStringList names = SheetNames(path, DetectFormat(path));
    for (QString &n : names)
        n = DriverName(n);
    return names;
}

std::unique_ptr<SourceReader> OpenWorkbookReader(const QString &path, const QString &sheet)
{
    const Format format = DetectFormat(path);
    const int index = FindSheet(SheetNames(path, format), sheet);
    if (index < 0)
        throw DataError(QStringLiteral("Planilha \"%1\" não encontrada em %2.").arg(sheet, QFileInfo(path).fileName()));
    workbook::SheetCells cells =
        format == Format::Xls ? workbook::ReadXlsSheet(path, index) : workbook::ReadXlsxSheet(path, index);
    return workbook::MakeSheetReader(std::move(cells));
}

} // namespace zira
