/*
 * Maps between workbook table names and sheet names. SheetDisplayName strips the surrounding
 * quotes, undoing doubled quotes inside, and then a trailing "$". SheetTableName first looks for a
 * table name equal to the input, ignoring case, and only then compares display names.
 */
#include "sources/sheet_names.h"

namespace zira {

QString SheetDisplayName(const QString &table)
{
    QString name = table;
    if (name.size() >= 2 && name.startsWith(QLatin1Char('\'')) && name.endsWith(QLatin1Char('\''))) {
        name = name.mid(1, name.size() - 2);
        name.replace(QStringLiteral("''"), QStringLiteral("'"));
    }
    if (name.endsWith(QLatin1Char('$')))
        name.chop(1);
    return name;
}

QString SheetTableName(const QStringList &tables, const QString &given)
{
    const QString wanted = given.trimmed();
    for (const QString &t : tables) {
        if (t.compare(wanted, Qt::CaseInsensitive) == 0)
            return t;
    }
    // In the second pass, "clientes sp" matches "'Clientes SP$'" once both are reduced to their
    // display names.
    const QString name = SheetDisplayName(wanted);
    for (const QString &t : tables) {
        if (SheetDisplayName(t).compare(name, Qt::CaseInsensitive) == 0)
            return t;
    }
    return given;
}

} // namespace zira
