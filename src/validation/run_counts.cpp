/*
 * Turns a run's counts into report lines, each pairing a text with a file path in native
 * separators that is filled only when its count is above zero.
 */
#include "validation/run.h"

#include <QDir>

namespace zira {

QList<CountLine> RunCountLines(const RunCounts &c)
{
    QList<CountLine> lines = {{QStringLiteral("Novos: %1").arg(c.added), {}},
                              {QStringLiteral("Alterados: %1").arg(c.changed), {}},
                              {QStringLiteral("Sem alteração: %1").arg(c.unchanged), {}},
                              {QStringLiteral("Rejeitados: %1").arg(c.rejected),
                               c.rejected > 0 ? QDir::toNativeSeparators(c.rejectedFile) : QString()}};
    // Without delivery, only the four validation lines are returned; the mail line follows only
    // when mail was asked for.
    if (!c.deliveryRan)
        return lines;
    lines.append({QStringLiteral("Gravados no destino: %1").arg(c.written), {}});
    lines.append({QStringLiteral("Recusados pelo destino: %1").arg(c.refused),
                  c.refused > 0 ? QDir::toNativeSeparators(c.refusedFile) : QString()});
    if (c.mailAsked)
        lines.append({c.mailSent ? QStringLiteral("E-mail enviado.") : QStringLiteral("E-mail não enviado."), {}});
    return lines;
}

} // namespace zira
