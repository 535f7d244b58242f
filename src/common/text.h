// Small text routines every subsystem shares: accent removal, character
// filters, padding, splitting, the next value of a numeric code, and the
// null date. Free functions without state.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zira {

// "yyyy-MM-dd HH:mm:ss": how every date-time is stored and compared.
inline constexpr const char *kDateTimeFormat = "yyyy-MM-dd HH:mm:ss";

// A text that should hold a number and does not. The message is Portuguese and
// meant for the user ("'x' não é um valor inteiro válido").
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// Replaces the accented Portuguese letters (composed form) by plain ones, "º"
// by "." and "ª" by "a". Every other character, decomposed accents included,
// passes unchanged.
QString RemoveAcentos(const QString &text);

// A text usable as a file name: accents removed, each "." turned into a blank,
// then only ASCII letters, digits, blank and "_" kept. May return "".
QString LimpaNomeArquivo(const QString &text);

// The text without every character that is not one of the ASCII digits 0–9.
QString ApenasDigitos(const QString &text);

// The text without every character that does not occur in `allowed` (letter
// case counts); a maximum above 0 then keeps at most that many characters.
QString FiltraCaracteres(const QString &text, const QString &allowed, int maximum = 0);

// Pads the text on the left (PreencheEsquerda) or right (PreencheDireita) with
// `fill` to `width` characters. A text at least as long as the width is cut to
// its first `width` characters, so the result always has the width (a width
// of 0 or less gives "").
QString PreencheEsquerda(const QString &text, int width, QChar fill);
QString PreencheDireita(const QString &text, int width, QChar fill);

// Splits the text at every `separator` (letter case ignored) and at every
// line break already in it (LF, CR or CRLF, each one break). One item per
// piece; a break at the very end opens no further item, so "a;b;" gives two
// items, "a;;b" three with an empty middle one, and "" none.
QStringList SeparaTexto(const QString &text, QChar separator);

// The next value of a numeric code, keeping its width: the digits of the code
// are read as a number, one is added, and the result is padded on the left
// with "0" to the code's length. Other characters are dropped, so "00123"
// gives "00124", "0999" "1000", "A-07" "0008", "" "1". Codes of any number of
// digits are counted exactly.
QString ProximoCodigo(const QString &code);

// Characters of a text as a user counts them (code points: an emoji is one,
// though UTF-16 needs two units for it). Field sizes are in these.
qsizetype CodePointCount(QStringView text);
// The same for UTF-8 bytes (a record buffer's text): the bytes that start a
// character.
qsizetype CodePointCountUtf8(const char *utf8, qsizetype length);

// "Sim" for true, "Não" for false.
QString SimNao(bool value);

// The date-time that stands for an empty date: 30 December 1899, 00:00 (local
// time), the day count 0 of the databases this program talks to.
QDateTime DataNula();

// Whether a date-time is the null date: its date is 1899-12-30 and its time
// 00:00:00.000, whatever its time zone. An invalid date-time is not.
bool IsDataNula(const QDateTime &value);

// The restricted-access password of a moment: the decimal text of day of
// month + month + hour (0–23) + minute. It changes every minute. The overload
// without argument uses the current local time.
QString SenhaDoMomento(const QDateTime &when);
QString SenhaDoMomento();

} // namespace zira
