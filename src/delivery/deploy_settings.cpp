/*
 * Turns the [Deploy] section into DeploySettings and checks its SMTP part. ReadDeploySettings
 * fills each field by key and supplies defaults for SmtpPort, SmtpFrom and OnlinePort when the key
 * is empty. SmtpSettingsError then checks the values in a fixed order and returns the message for
 * the first problem only. smtpPortNumber is the one place the port text becomes a number.
 */
#include "delivery/deploy_settings.h"

namespace zira {

static const QString kSection = QStringLiteral("Deploy");

int DeploySettings::smtpPortNumber() const
{
    bool ok = false;
    // Surrounding spaces are ignored. For example, " 587 " gives 587, while "0", "70000" or "abc"
    // give 0.
    const int port = smtpPort.trimmed().toInt(&ok);
    return ok && port >= 1 && port <= 65535 ? port : 0;
}

DeploySettings ReadDeploySettings(const IniFile &settings)
{
    DeploySettings d;
    d.smtpHost = settings.readString(kSection, QStringLiteral("SmtpHost"));
    d.smtpPort = settings.readString(kSection, QStringLiteral("SmtpPort"));
    // Only an empty value gets the default; a written text such as "abc" is kept so
    // SmtpSettingsError can quote it.
    if (d.smtpPort.isEmpty())
        d.smtpPort = QStringLiteral("587");
    d.smtpUser = settings.readString(kSection, QStringLiteral("SmtpUser"));
    d.smtpPassword = settings.readString(kSection, QStringLiteral("SmtpPassword"));
    d.smtpFrom = settings.readString(kSection, QStringLiteral("SmtpFrom"));
    // The vendor sends from the mailbox it logs in with.
    if (d.smtpFrom.isEmpty())
        d.smtpFrom = d.smtpUser;
    d.smtpTo = settings.readString(kSection, QStringLiteral("SmtpTo"));
    d.smtpCaFile = settings.readString(kSection, QStringLiteral("SmtpCaFile"));
    d.onlineHost = settings.readString(kSection, QStringLiteral("OnlineHost"));
    d.onlinePort = settings.readString(kSection, QStringLiteral("OnlinePort"));
    if (d.onlinePort.isEmpty())
        d.onlinePort = QStringLiteral("3306");
    d.onlineUser = settings.readString(kSection, QStringLiteral("OnlineUser"));
    d.onlinePassword = settings.readString(kSection, QStringLiteral("OnlinePassword"));
    d.onlineDatabase = settings.readString(kSection, QStringLiteral("OnlineDatabase"));
    d.onlineCaFile = settings.readString(kSection, QStringLiteral("OnlineCaFile"));
    d.webServiceUrl = settings.readString(kSection, QStringLiteral("WebServiceUrl"));
    d.probeHost = settings.readString(kSection, QStringLiteral("ProbeHost"));
    return d;
}

QString SmtpSettingsError(const DeploySettings &d)
{
    const auto missing = [](const char *key) {
        return QStringLiteral("Configuração de envio incompleta: [Deploy] %1 não definido no arquivo de configurações.")
            .arg(QLatin1String(key));
    };
    // Host, From and To count as missing when they are only spaces. User and password are not
    // trimmed, so a password of spaces counts as given.
    if (d.smtpHost.trimmed().isEmpty())
        return missing("SmtpHost");
    // The message quotes the port text as written, not the parsed number.
    if (d.smtpPortNumber() == 0)
        return QStringLiteral("Configuração de envio inválida: [Deploy] SmtpPort \"%1\" não é uma porta (1 a 65535).")
            .arg(d.smtpPort);
    if (d.smtpUser.isEmpty())
        return missing("SmtpUser");
    if (d.smtpPassword.isEmpty())
        return missing("SmtpPassword");
    if (d.smtpFrom.trimmed().isEmpty())
        return missing("SmtpFrom");
    if (d.smtpTo.trimmed().isEmpty())
        return missing("SmtpTo");
    // An empty string means every SMTP value passed.
    return {};
}

} // namespace zira
