// Brazilian federal taxpayer numbers: the CPF of a person (11 digits) and the
// CNPJ of a company (14 digits), each ending in two modulo-11 check digits.
#pragma once

#include <QString>

namespace zira {

// Whether the check digits of a taxpayer number are right. Only the digits of
// `number` count (dots, slashes and hyphens are ignored). `kind` is "CPF",
// "CNPJ" or "": an empty kind means CNPJ for more than 11 digits, else CPF.
// False at once for kind "CPF" with more than 11 digits, kind "CNPJ" with more
// than 14, and any kind with fewer than 3. Leading zeros do not change the
// answer of a CPF. Any other kind text is taken as CPF without the upper
// length limit. No sequence is refused as such: eleven equal digits pass.
bool ValidaCPFCNPJ(const QString &number, const QString &kind = QString());

// A taxpayer number brought to its canonical length before it is checked:
// its digits only; 11 digits or fewer padded on the left with "0" to 11, 12 to
// 14 digits padded to 14, more than 14 digits stripped of leading "0"s until
// 14 remain or the first digit is not "0". No digits give "00000000000".
QString NormalizaRegFederal(const QString &number);

} // namespace zira
