// The deployment configuration of the e-mail delivery: the vendor's SMTP
// server, mailboxes and password. They differ per deployment and are never
// written in the code; they come from the [Deploy] section of the settings
// file:
//
//   [Deploy]
//   SmtpHost=smtp.example.com.br     server host name or address (required)
//   SmtpPort=587                     TCP port, 1 to 65535 (default 587)
//   SmtpUser=postmaster@example...   AUTH LOGIN user name (required)
//   SmtpPassword=...                 AUTH LOGIN password (required)
//   SmtpFrom=postmaster@example...   sender address (default: SmtpUser)
//   SmtpTo=webmaster@example...      the one recipient (required)
//   SmtpCaFile=/path/ca.pem          authorities trusted for STARTTLS
//                                    (optional; default: the system's)
#pragma once

#include "settings/ini_file.h"

#include <QString>

namespace zira {

struct DeploySettings {
    QString smtpHost;
    QString smtpPort; // as written; SmtpSettingsError checks it
    QString smtpUser;
    QString smtpPassword;
    QString smtpFrom; // SmtpUser when the key is missing or empty
    QString smtpTo;
    QString smtpCaFile;

    // The online MySQL database: OnlineHost, OnlinePort (3306), OnlineUser,
    // OnlinePassword, OnlineDatabase, OnlineCaFile (the server's CA: TLS is
    // used when it is named).
    QString onlineHost;
    QString onlinePort;
    QString onlineUser;
    QString onlinePassword;
    QString onlineDatabase;
    QString onlineCaFile;

    // The web service (WebServiceUrl) and the public host the internet
    // check probes by name (ProbeHost).
    QString webServiceUrl;
    QString probeHost;

    // The port as a number; 0 when the text is not a port.
    int smtpPortNumber() const;
};

// Reads the [Deploy] keys above from `settings`, trimmed; a missing key
// gives an empty value (SmtpPort: "587", SmtpFrom: SmtpUser).
DeploySettings ReadDeploySettings(const IniFile &settings);

// Empty when the SMTP values are complete; otherwise the message for the
// first missing or wrong one, e.g. "Configuração de envio incompleta:
// [Deploy] SmtpHost não definido no arquivo de configurações.". Never
// quotes the password.
QString SmtpSettingsError(const DeploySettings &settings);

} // namespace zira
