/*
 * Builds what the decision dialog shows for one exception kind and lists the answers each kind
 * accepts. DecisionFor starts every request as an "Exceção" with a "Substituir" change answer,
 * then lets each kind replace the title, message or caption. The change, edit and remember options
 * are enabled only for kinds 1 to 9. AllowedDecisions mirrors those choices, so a kind whose
 * change button is disabled also leaves Change out of its answers.
 */
#include "validation/decisions.h"

namespace zira {

DecisionRequest DecisionFor(int kind, const QString &sourceValue, const QString &targetLabel, const QString &message)
{
    DecisionRequest r;
    r.kind = kind;
    r.groupTitle = QStringLiteral("Exceção");
    r.changeCaption = QStringLiteral("Substituir");
    switch (kind) {
    case Kind::TooLong:
        r.message = QStringLiteral("Valor \"%1\" do arquivo fonte excede o tamanho do campo \"%2\" destino.")
                        .arg(sourceValue, targetLabel);
        r.changeCaption = QStringLiteral("Truncar");
        break;
    case Kind::CodeIsBarcode:
        r.groupTitle = QStringLiteral("Duplicidade");
        r.message = QStringLiteral("Código \"%1\" do arquivo fonte já está cadastrado como Código de Barras de outro produto.")
                        .arg(sourceValue);
        break;
    case Kind::BarcodeIsCode:
        r.groupTitle = QStringLiteral("Duplicidade");
        r.message =
            QStringLiteral("Código de Barras \"%1\" do arquivo fonte já está cadastrado como Código pricipal de outro produto.")
                .arg(sourceValue);
        break;
    case Kind::Duplicate:
    case Kind::ChangedKeyStaged:
        r.groupTitle = QStringLiteral("Duplicidade");
        r.message = QStringLiteral("O registro fonte já existe no arquivo destino.");
        break;
    case Kind::InvalidTaxpayer:
        r.groupTitle = QStringLiteral("Validade");
        r.message = QStringLiteral("CPF/CNPJ \"%1\" do arquivo fonte é inválido.").arg(sourceValue);
        r.changeCaption = QStringLiteral("Limpar");
        break;
    case Kind::CodeTaken:
        r.groupTitle = QStringLiteral("Duplicidade");
        r.message = QStringLiteral("Código \"%1\" do arquivo fonte já pertence a outro registro do destino.").arg(sourceValue);
        r.changeCaption.clear();
        break;
    case Kind::AutoIncrement:
        r.message = QStringLiteral("O campo \"%1\" destino é autoincremental.").arg(targetLabel);
        break;
    case Kind::Required:
        r.message = QStringLiteral("O campo \"%1\" destino é requerido.").arg(targetLabel);
        r.changeCaption.clear();
        break;
    case Kind::Misaligned:
        r.message = message;
        break;
    default:
        r.message = message;
        if (!r.message.endsWith(QLatin1Char('.')) && !r.message.endsWith(QLatin1Char('!')))
            r.message += QLatin1Char('.');
        break;
    }
    // Kinds 1 to 9 get the full dialog. Kinds outside that range, such as AutoIncrement (11),
    // Required (12) or a refused post (99), get neither change, edit nor remember, even when a
    // caption was set above. CodeTaken is in the range, but its caption was cleared, so its change
    // stays disabled.
    const bool small = kind >= 1 && kind <= 9;
    r.changeEnabled = small && !r.changeCaption.isEmpty();
    r.editEnabled = small;
    r.rememberOffered = small;
    // Misaligned (7) falls inside 1 to 9, so its change and edit settings have to be undone after
    // the range rule has set them.
    if (kind == Kind::Misaligned) {
        // Only leaving the record out makes sense: nothing in it can be changed into place.
        r.changeCaption.clear();
        r.changeEnabled = false;
        r.editEnabled = false;
    }
    return r;
}

QList<int> AllowedDecisions(int kind)
{
    // Misaligned and CodeTaken are tested before the range check because both lie within 1 to 9
    // and would otherwise get all four answers.
    if (kind == Kind::Misaligned)
        return {Decide::Cancel, Decide::Ignore};
    if (kind == Kind::CodeTaken)
        return {Decide::Cancel, Decide::Edit, Decide::Ignore};
    if (kind >= 1 && kind <= 9)
        return {Decide::Change, Decide::Cancel, Decide::Edit, Decide::Ignore};
    return {Decide::Cancel, Decide::Ignore};
}

} // namespace zira
