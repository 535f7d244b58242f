/*
 * Builds the fixed-width normal form of dotted versions and compares versions as plain text of
 * that form. It also gives the running executable's version from the compiled-in ProgramVersion.
 */
#include "common/version.h"

#include "common/message.h"

#include "zira_version.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace zira {

// A version part as a non-negative decimal integer of at most 32 bits. A sign
// is refused: "00-1" would break the digit order the normal form relies on.
static int versionPart(const QString &part)
{
    bool digitsOnly = !part.isEmpty();
    for (QChar ch : part)
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            digitsOnly = false;
    bool ok = false;
    // toInt fails above 2147483647, so an oversized part throws like a non-digit one; digitsOnly
    // also refuses an empty part.
    const int value = digitsOnly ? part.toInt(&ok, 10) : 0;
    if (!ok)
        throw ConversionError(QStringLiteral("'%1' não é um valor inteiro válido").arg(part));
    return value;
}

QString NormalizaVersao(const QString &version)
{
    int parts[4] = {0, 0, 0, 0};
    QString rest = version.trimmed();
    int count = 0;
    while (!rest.isEmpty()) {
        const qsizetype dot = rest.indexOf(QLatin1Char('.'));
        QString part;
        if (dot >= 0) {
            part = rest.left(dot);
            rest.remove(0, dot + 1);
        } else {
            part = rest;
            rest.clear();
        }
        const int value = versionPart(part);
        // Parts past the fourth still go through versionPart, so "1.2.3.4.x" throws.
        if (count < 4)
            parts[count] = value;
        ++count;
    }
    QString out;
    for (int value : parts)
        out += PreencheEsquerda(QString::number(value), 4, QLatin1Char('0'));
    return out;
}

QString ComparaVersao(const QString &a, const QString &b)
{
    // Every normal form has sixteen digits, so text order equals numeric order: 2.0.10
    // ("0002000000100000") sorts after 2.0.9 ("0002000000090000").
    const int c = QString::compare(NormalizaVersao(a), NormalizaVersao(b), Qt::CaseSensitive);
    if (c < 0)
        return QStringLiteral("LT");
    if (c > 0)
        return QStringLiteral("GT");
    return QStringLiteral("EQ");
}

QString VersaoArquivo(const QString &path)
{
    // Without an application object the executable's path is unknown, so only the empty path gets
    // the version.
    if (!QCoreApplication::instance())
        return path.isEmpty() ? QString::fromUtf8(version::ProgramVersion) : QString();
    const QString self = QCoreApplication::applicationFilePath();
    if (path.isEmpty() || self.isEmpty())
        return {};
    if (path == self)
        return QString::fromUtf8(version::ProgramVersion);
    // The same file reached through another spelling or a link.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a missing file, hence the check before comparing.
    if (!canonical.isEmpty() && canonical == QFileInfo(self).canonicalFilePath())
        return QString::fromUtf8(version::ProgramVersion);
    return {};
}

QString WindowCaption()
{
    return MessageTitle(int(MessageKind::Custom)) + QStringLiteral(" versão ") + QString::fromUtf8(version::ProgramVersion);
}

} // namespace zira
