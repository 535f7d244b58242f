// Dotted version numbers ("2.9.8.0"): a normal form whose text order is the
// version order, their comparison, and the version of an executable file.
#pragma once

#include "common/text.h"

#include <QString>

namespace zira {

// The version as 16 digits: up to four dotted parts (missing parts are 0,
// parts after the fourth are checked but ignored), each written in decimal and
// brought to four characters by PreencheEsquerda, so "2.0.10" and "2.0.10.0"
// both give "0002000000100000". Blanks around the text are ignored and a
// final "." ends the text; "" gives sixteen zeros. A part of more than four
// digits is cut to its first four (10000 reads as 1000).
// Throws ConversionError when a part is empty ("1..2") or not a non-negative
// decimal integer.
QString NormalizaVersao(const QString &version);

// "LT", "GT" or "EQ": whether version a is lower than, greater than or equal
// to version b, comparing their normal forms ("1.0" equals "1.0.0.0").
// Throws ConversionError as NormalizaVersao does.
QString ComparaVersao(const QString &a, const QString &b);

// The file version of an executable, four dotted numbers. Linux executables
// carry no version block, so only the program's own executable has one: for
// the path of the running executable (or an empty path when no application
// object exists) this is zira::version::ProgramVersion; any other path gives
// "".
QString VersaoArquivo(const QString &path);

// The wizard window's caption, also the program's name in the archive's mail
// and in --version: "ZIR - Assistente de Importação versão " and this
// program's version (zira::version::ProgramVersion).
QString WindowCaption();

} // namespace zira
