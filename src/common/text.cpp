/*
 * Implements the shared text helpers as stateless free functions, several built on each other:
 * LimpaNomeArquivo goes through RemoveAcentos and FiltraCaracteres, and ProximoCodigo through
 * ApenasDigitos and PreencheEsquerda.
 */
#include "common/text.h"

#include <algorithm>
#include <limits>

namespace zira {

QString RemoveAcentos(const QString &text)
{
    // Position i of `from` becomes position i of `to`.
    static const QString from = QStringLiteral("ÁÀÂÃÄÉÈÊËÍÌÎÏÓÒÔÕÖÚÙÛÜáàâãäéèêëíìîïóòôõöúùûüÇçºª");
    static const QString to = QStringLiteral("AAAAAEEEEIIIIOOOOOUUUUaaaaaeeeeiiiiooooouuuuCc.a");
    QString out = text;
    // Each character is looked up in `from` by a linear search; a character absent from it is left
    // as it is.
    for (QChar &ch : out) {
        const qsizetype i = from.indexOf(ch);
        if (i >= 0)
            ch = to.at(i);
    }
    return out;
}

QString LimpaNomeArquivo(const QString &text)
{
    QString out = RemoveAcentos(text);
    // Dots become blanks before filtering, so "Cond. Pagto" gives "Cond  Pagto" rather than losing
    // the gap.
    out.replace(QLatin1Char('.'), QLatin1Char(' '));
    return FiltraCaracteres(out, QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz _"));
}

QString ApenasDigitos(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text)
        if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
            out.append(ch);
    return out;
}

QString FiltraCaracteres(const QString &text, const QString &allowed, int maximum)
{
    QString out;
    out.reserve(text.size());
    for (QChar ch : text)
        if (allowed.contains(ch))
            out.append(ch);
    // The maximum counts UTF-16 units of the filtered text, not code points.
    if (maximum > 0 && out.size() > maximum)
        out.truncate(maximum);
    return out;
}

QString PreencheEsquerda(const QString &text, int width, QChar fill)
{
    if (width <= 0)
        return {};
    // Example: ("12345", 4) gives "1234"; ("7", 3, '0') gives "007".
    if (text.size() >= width)
        return text.left(width);
    return QString(width - text.size(), fill) + text;
}

QString PreencheDireita(const QString &text, int width, QChar fill)
{
    if (width <= 0)
        return {};
    if (text.size() >= width)
        return text.left(width);
    return text + QString(width - text.size(), fill);
}

QStringList SeparaTexto(const QString &text, QChar separator)
{
    // The separator and each character are case-folded before comparison, so a letter separator
    // matches both cases.
    const QChar sep = separator.toCaseFolded();
    QStringList items;
    QString current;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\r')) {
            items << current;
            current.clear();
            // CRLF is one break.
            if (i + 1 < n && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else if (ch == QLatin1Char('\n') || ch.toCaseFolded() == sep) {
            items << current;
            current.clear();
        } else {
            current.append(ch);
        }
        ++i;
    }
    // A break at the end closes the last item without opening another one.
    if (!current.isEmpty())
        items << current;
    return items;
}

// Adds one to a text of decimal digits of any length, exactly.
static QString incrementDigits(QString digits)
{
    // Walks back from the last digit, turning trailing 9s into 0s: "199" becomes "200", and "99"
    // becomes "00" and then "100" through the prepended 1.
    qsizetype i = digits.size() - 1;
    while (i >= 0 && digits.at(i) == QLatin1Char('9')) {
        digits[i] = QLatin1Char('0');
        --i;
    }
    if (i < 0)
        digits.prepend(QLatin1Char('1'));
    else
        digits[i] = QChar(digits.at(i).unicode() + 1);
    return digits;
}

QString ProximoCodigo(const QString &code)
{
    // Digits only (every counter of a run): counted on the digits in place,
    // which gives what the general way below gives.
    if (!code.isEmpty() && std::all_of(code.cbegin(), code.cend(), [](QChar ch) {
            return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
        })) {
        QString next = code;
        // Example: "0999" turns its last three 9s into 0s and the 0 into 1, giving "1000"; "999"
        // leaves the loop as "000" and takes a leading 1.
        for (qsizetype i = next.size() - 1; i >= 0; --i) {
            if (next[i] != QLatin1Char('9')) {
                next[i] = QChar(next[i].unicode() + 1);
                return next;
            }
            next[i] = QLatin1Char('0');
        }
        return QLatin1Char('1') + next;
    }
    // Leading zeros are stripped before the non-digits are dropped, so "A-07" keeps "07", which
    // reads as 7 and gives "8" before padding.
    QString w = code;
    while (w.startsWith(QLatin1Char('0')))
        w.remove(0, 1);
    w = ApenasDigitos(w);
    if (w.isEmpty())
        w = QStringLiteral("0");

    bool ok = false;
    const qlonglong value = w.toLongLong(&ok);
    // The maximum itself is excluded so that adding one cannot overflow; that value goes to the
    // digit counter instead.
    if (ok && value < std::numeric_limits<qlonglong>::max()) {
        w = QString::number(value + 1);
    } else {
        // Too long for 64 bits: going through a floating-point value would lose
        // the low digits (and give a code below the current one), so count on
        // the digits themselves.
        while (w.size() > 1 && w.startsWith(QLatin1Char('0')))
            w.remove(0, 1);
        w = incrementDigits(w);
    }

    // Padding never cuts: it runs only when the code is longer than the result, so "" gives "1".
    if (code.size() > w.size())
        w = PreencheEsquerda(w, int(code.size()), QLatin1Char('0'));
    return w;
}

qsizetype CodePointCountUtf8(const char *utf8, qsizetype length)
{
    // A byte counts unless its top two bits are 10, which marks a UTF-8 continuation byte; "é"
    // (0xC3 0xA9) counts once.
    qsizetype points = 0;
    for (qsizetype k = 0; k < length; ++k)
        points += (uchar(utf8[k]) & 0xC0) != 0x80;
    return points;
}

qsizetype CodePointCount(QStringView text)
{
    qsizetype n = text.size();
    // Each low surrogate directly after a high one takes one from the unit count; an unpaired
    // surrogate still counts as one.
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i].isLowSurrogate() && text[i - 1].isHighSurrogate())
            --n;
    }
    return n;
}

QString SimNao(bool value)
{
    return value ? QStringLiteral("Sim") : QStringLiteral("Não");
}

QDateTime DataNula()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

bool IsDataNula(const QDateTime &value)
{
    return value.isValid() && value.date() == QDate(1899, 12, 30) && value.time() == QTime(0, 0);
}

QString SenhaDoMomento(const QDateTime &when)
{
    // The sum ranges from 2 (1 January, 00:00) to 125 (31 December, 23:59). For example, 5 March
    // at 14:20 gives "42".
    const QDate d = when.date();
    const QTime t = when.time();
    return QString::number(d.day() + d.month() + t.hour() + t.minute());
}

QString SenhaDoMomento()
{
    return SenhaDoMomento(QDateTime::currentDateTime());
}

} // namespace zira
