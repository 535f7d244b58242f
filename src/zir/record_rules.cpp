/*
 * Computes record values for the import target tables without touching a database: the next code
 * of a table and of the client-code counter, the format strings of a price precision, fixed lists
 * of formatted fields and of states, the change-log letter, and the filling or clearing of empty
 * values. Each function depends only on its arguments, except ClearNulls, which reads and writes
 * the dataset's current record.
 */
#include "zir/record_rules.h"

#include "common/text.h"
#include "dataset/value_convert.h"

#include <QDateTime>

namespace zira {

// --- Rules without a database ---------------------------------------------

QString NextTableCode(const QVariant &maxCode, const QString &empty, int width)
{
    // A NULL or digit-less greatest code falls back to `empty`, so a table with no codes still
    // gets its first code from ProximoCodigo.
    QString digits = maxCode.isNull() ? QString() : ApenasDigitos(maxCode.toString());
    if (digits.isEmpty())
        digits = empty;
    const QString next = ProximoCodigo(digits);
    // With width 4, a five-character result gives an empty string rather than a longer code.
    return next.size() <= width ? next : QString();
}

QString NextClientCode(const QVariant &storedCounter, int width)
{
    const QString stored = storedCounter.isNull() ? QString() : storedCounter.toString();
    QString c = stored.trimmed();
    // An empty or blank counter starts from six zeros.
    if (c.isEmpty())
        c = QStringLiteral("000000");
    c = ProximoCodigo(c);
    // ProximoCodigo giving nothing, or more than `width` characters, leaves the counter unmoved.
    if (c.isEmpty() || c.size() > width)
        return {};
    // A counter holding letters, or one the next code would not pass, is not
    // moved: handing out its successor could repeat a code already given.
    if (PreencheEsquerda(stored, int(c.size()), QLatin1Char('0')).compare(c, Qt::CaseInsensitive) >= 0)
        return {};
    // Reached only when the padded counter sorts before the candidate: a stored "000123" precedes
    // a candidate "000124", which is returned. Letters sort after digits here, so a counter such
    // as "000abc" is never passed by a digit candidate of its length.
    return c;
}

QString ClientCodeSeed(const QVariant &maxCode, const QVariant &storedCounter)
{
    const QString digits = maxCode.isNull() ? QString() : ApenasDigitos(maxCode.toString());
    // With no digits in the greatest code there is nothing to seed.
    if (digits.isEmpty())
        return {};
    const QString stored = storedCounter.isNull() ? QString() : storedCounter.toString();
    // The seed is kept only when it sorts after the stored counter padded to its length: digits
    // "00124" over a stored "00123" are returned, over a stored "00124" nothing is.
    if (PreencheEsquerda(stored, int(digits.size()), QLatin1Char('0')).compare(digits, Qt::CaseInsensitive) >= 0)
        return {};
    return digits;
}

PrecisionFormats FormatsForPrecision(int decimals)
{
    // The precision is clamped to 0…4: 7 gives four places, -1 none.
    const int p = qBound(0, decimals, 4);
    // `part` is a point followed by one '#' per place, and is empty at precision 0.
    const QString part = p > 0 ? QStringLiteral(".") + QString(p, QLatin1Char('#')) : QString();
    PrecisionFormats f;
    f.percentDisplay = QStringLiteral("##0.####%");
    f.percentEdit = QStringLiteral("##0.####;1; ");
    // A copy is changed so that `part` keeps its '#' for the edit format: two places give
    // "#,###,##0.00" for display and "#######.##;1; " for editing.
    f.priceDisplay = QStringLiteral("#,###,##0") + QString(part).replace(QLatin1Char('#'), QLatin1Char('0'));
    f.priceEdit = QStringLiteral("#######") + part + QStringLiteral(";1; ");
    f.totalDisplay = QStringLiteral("###,###,##0.00");
    f.totalEdit = QStringLiteral("#########.##;1; ");
    return f;
}

QList<QPair<QString, QString>> PercentFields()
{
    // Five (table, field) pairs take the percent formats.
    return {{QStringLiteral("Condicoes"), QStringLiteral("cp_Desconto")},
            {QStringLiteral("Condicoes"), QStringLiteral("cp_Acrescimo")},
            {QStringLiteral("Descontos"), QStringLiteral("desc_Percentual")},
            {QStringLiteral("Produtos"), QStringLiteral("pro_MaxDesconto")},
            {QStringLiteral("Produtos"), QStringLiteral("pro_DescAuto")}};
}

QList<QPair<QString, QString>> PriceFields()
{
    // Five (table, field) pairs take the price formats built from the precision.
    return {{QStringLiteral("Condicoes"), QStringLiteral("cp_ValorMinimo")},
            {QStringLiteral("Descontos"), QStringLiteral("desc_ValorMinimo")},
            {QStringLiteral("Produtos"), QStringLiteral("pro_Preco")},
            {QStringLiteral("Produtos"), QStringLiteral("pro_Preco2")},
            {QStringLiteral("Precos"), QStringLiteral("pre_Preco")}};
}

QList<QPair<QString, QString>> EstadosIniciais()
{
    // 27 pairs of state code and name, in this order.
    return {
        {QStringLiteral("AC"), QStringLiteral("Acre")},
        {QStringLiteral("AL"), QStringLiteral("Alagoas")},
        {QStringLiteral("AP"), QStringLiteral("Amapá")},
        {QStringLiteral("AM"), QStringLiteral("Amazonas")},
        {QStringLiteral("BA"), QStringLiteral("Bahia")},
        {QStringLiteral("CE"), QStringLiteral("Ceará")},
        {QStringLiteral("DF"), QStringLiteral("Distrito Federal")},
        {QStringLiteral("ES"), QStringLiteral("Espírito Santo")},
        {QStringLiteral("GO"), QStringLiteral("Goiás")},
        {QStringLiteral("MA"), QStringLiteral("Maranhão")},
        {QStringLiteral("MT"), QStringLiteral("Mato Grosso")},
        {QStringLiteral("MS"), QStringLiteral("Mato Grosso do Sul")},
        {QStringLiteral("MG"), QStringLiteral("Minas Gerais")},
        {QStringLiteral("PA"), QStringLiteral("Pará")},
        {QStringLiteral("PB"), QStringLiteral("Paraíba")},
        {QStringLiteral("PR"), QStringLiteral("Paraná")},
        {QStringLiteral("PE"), QStringLiteral("Pernambuco")},
        {QStringLiteral("PI"), QStringLiteral("Piauí")},
        {QStringLiteral("RJ"), QStringLiteral("Rio de Janeiro")},
        {QStringLiteral("RN"), QStringLiteral("Rio Grande do Norte")},
        {QStringLiteral("RS"), QStringLiteral("Rio Grande do Sul")},
        {QStringLiteral("RO"), QStringLiteral("Rondônia")},
        {QStringLiteral("RR"), QStringLiteral("Roraima")},
        {QStringLiteral("SC"), QStringLiteral("Santa Catarina")},
        {QStringLiteral("SP"), QStringLiteral("São Paulo")},
        {QStringLiteral("SE"), QStringLiteral("Sergipe")},
        {QStringLiteral("TO"), QStringLiteral("Tocantins")},
    };
}

QString LogLetter(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::Inserted: return QStringLiteral("I");
    case UpdateStatus::Deleted: return QStringLiteral("E");
    // Modified, unchanged and any other status all log as "A".
    default: return QStringLiteral("A");
    }
}

void ClearNulls(Dataset &ds)
{
    // Typed: it runs before every post and looks at every field.
    const QList<FieldDef> &fields = ds.fields();
    // With no current record there is nothing to clear.
    if (!ds.hasRecord())
        return;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldDef &f = fields[i];
        if (f.lookup)
            continue;
        const ValueSlot &v = ds.slot(int(i));
        switch (f.type) {
        case FieldType::String: case FieldType::FixedChar: case FieldType::WideString:
        case FieldType::Memo: case FieldType::FmtMemo:
            // Only a text slot holding an empty string becomes NULL; a text field that is already
            // NULL stays NULL.
            if (v.kind == SlotKind::Text && v.text.isEmpty())
                ds.setRawValue(int(i), QVariant());
            break;
        // Integers of every width become the 64-bit 0, reals 0.0 and booleans false, and only when
        // NULL; a value that is set is never changed.
        case FieldType::SmallInt: case FieldType::Integer: case FieldType::LargeInt: case FieldType::Word:
            if (v.isNull())
                ds.setRawValue(int(i), QVariant(qlonglong(0)));
            break;
        case FieldType::Float: case FieldType::Currency: case FieldType::BCD: case FieldType::FMTBcd:
            if (v.isNull())
                ds.setRawValue(int(i), QVariant(0.0));
            break;
        case FieldType::Boolean:
            if (v.isNull())
                ds.setRawValue(int(i), QVariant(false));
            break;
        case FieldType::DateTime: case FieldType::TimeStamp:
            // A non-null date or timestamp whose text parses to a date that IsDataNula accepts is
            // stored as NULL; other values stay.
            if (!v.isNull() && IsDataNula(ParseDateTimeText(ds.value(int(i)).toString())))
                ds.setRawValue(int(i), QVariant());
            break;
        // Every other kind, Date and Time among them, is left as it is.
        default:
            break;
        }
    }
}

} // namespace zira
