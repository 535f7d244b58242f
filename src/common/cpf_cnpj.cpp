#include "common/cpf_cnpj.h"

#include "common/text.h"

namespace zira {

// Modulo-11 check digit of the first `length` digits of `digits`, weighted
// from the right starting at 2. With `cycle` the weight returns to 2 after 9
// (CNPJ); without it the weights keep growing (CPF).
static int checkDigit(const QString &digits, qsizetype length, bool cycle)
{
    long long sum = 0;
    int weight = 2;
    for (qsizetype i = length - 1; i >= 0; --i) {
        sum += (digits.at(i).unicode() - '0') * static_cast<long long>(weight);
        weight = (cycle && weight == 9) ? 2 : weight + 1;
    }
    const int r = int(sum % 11);
    return r < 2 ? 0 : 11 - r;
}

bool ValidaCPFCNPJ(const QString &number, const QString &kind)
{
    const QString d = ApenasDigitos(number);
    const qsizetype n = d.size();
    QString k = kind;
    if (k.isEmpty())
        k = n > 11 ? QStringLiteral("CNPJ") : QStringLiteral("CPF");

    if ((k == QLatin1String("CPF") && n > 11) || (k == QLatin1String("CNPJ") && n > 14) || n < 3)
        return false;

    const bool cycle = k == QLatin1String("CNPJ") || n > 11;
    const int c1 = d.at(n - 2).unicode() - '0';
    const int c2 = d.at(n - 1).unicode() - '0';
    if (checkDigit(d, n - 2, cycle) != c1)
        return false;
    return checkDigit(d, n - 1, cycle) == c2;
}

QString NormalizaRegFederal(const QString &number)
{
    QString d = ApenasDigitos(number);
    if (d.size() <= 11)
        return PreencheEsquerda(d, 11, QLatin1Char('0'));
    if (d.size() <= 14)
        return PreencheEsquerda(d, 14, QLatin1Char('0'));
    while (d.size() > 14 && d.startsWith(QLatin1Char('0')))
        d.remove(0, 1);
    return d;
}

} // namespace zira
