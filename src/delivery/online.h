// The online database of the vendor: the load of a run's staged records into
// this user's rows of the online table "ZIR_<table>", the online login, and
// the order counters read from the online tables. The server, its user and
// password come from the [Deploy] section of the settings file.
#pragma once

#include "db/database.h"
#include "delivery/deploy_settings.h"
#include "validation/progress.h"
#include "zira_version.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace zira {

class Dataset;
class TDados;

// Empty when the online values of `deploy` are complete; otherwise the
// message for the first missing or wrong one, e.g. "Configuração do banco
// online incompleta: [Deploy] OnlineHost não definido no arquivo de
// configurações.". Never quotes the password.
QString OnlineSettingsError(const DeploySettings &deploy);

// The column of an online table that holds the online user's id:
// "opc_Sync_ID" for OpcoesExtras (any letter case), else prefix + "ID".
QString TenantColumn(const QString &targetTable, const QString &targetPrefix);

// What every update and insert writes into the synchronisation columns
// prefix + "LPStamp", "LPSource" and "LPSync".
struct OnlineSyncValues {
    QDateTime LPStamp;                  // the local date and time of the statement
    QString LPSource = QStringLiteral("V");
    int LPSync = 0;
};
OnlineSyncValues MakeOnlineSyncValues(const QDateTime &now = QDateTime::currentDateTime());

// A connection to the online database, opened from [Deploy]. With
// OnlineCaFile set the connection is TLS, verified against that CA, and an
// unencrypted session is refused. Closed by the destructor.
class OnlineConnection {
public:
    OnlineConnection();
    ~OnlineConnection();
    OnlineConnection(const OnlineConnection &) = delete;
    OnlineConnection &operator=(const OnlineConnection &) = delete;

    // Closes any open connection first. Throws DbError with the settings
    // error or the driver's message (passwords masked).
    void open(const DeploySettings &deploy, const ServerTimeouts &timeouts = {});
    void close();
    bool isOpen() const;
    QSqlDatabase handle() const;
    Database &database() { return m_db; }

private:
    Database m_db;
};

struct OnlineLoadRequest {
    QString targetTable;    // TargetTable, e.g. "Clientes"
    QString targetPrefix;   // TargetPrefix, e.g. "cli_"
    QString tableCaption;   // the chosen table's caption
    QString syncId;         // the online user's id, the ID of the online queries
    QString syncPassword;   // that user's password, for the login the load starts with
    QString programVersion = QString::fromLatin1(version::ProgramVersion); // checked against Versao_Minima
    QStringList matchKeys;  // MatchKeys
    bool updateOnly = true; // update only: never insert a record the destination lacks; false: overwrite
    DeploySettings deploy;
    qint64 elapsedMs = 0;   // of the run so far, for the progress view
    // Where the records the server refuses go (RefusedFilePath); none when empty.
    QString refusedFile;
};

struct OnlineLoadOutcome {
    int phase = Phase::OnlineLoad; // 3 not loaded, 13 records refused, 19 cancelled, 99 loaded
    int doneCount = 0;             // statements that arrived (0 after a rollback)
    bool cancelled = false;
    QString eMessage;              // the last log line of the load
    int refused = 0;               // records whose statement or lookup the server refused
    QString refusedFile;           // the file they were written to, when it was written
};

// Logs request.syncId in (AutenticaUsuarioOnline): a refused login ends the
// load in phase 3 with the login's message, before any row is touched. Then
// loads `target` (open) into "ZIR_" + targetTable for request.syncId: an
// UPDATE when update mode finds the match keys among this user's rows, else
// an INSERT; null and auto-increment fields are never sent. Overwrite mode
// first deletes this user's rows, all in one transaction with a savepoint per
// statement: a cancel, a lost connection or a refusal of every record rolls
// everything back. Other users' rows are never touched. Rejected statements
// and failed lookups are logged and skipped, their records written to
// request.refusedFile; the load then ends in phase 13 with a message that
// counts them, never as loaded. progress.yieldToUser() is the cancel, asked
// once per record; the record in hand still goes.
OnlineLoadOutcome LoadOnline(Dataset &target, const OnlineLoadRequest &request, ProgressSink &progress);

// The online login of `syncId` with `syncPassword` on `iConn` (opened here
// from `deploy`, left open after a successful login). OnlineLoginMessage
// gets the reason of a refusal: "Sem acesso online!" (with the settings or
// connection error on the next line), "Acesso inválido!", "Usuário
// inativo!", "Este programa está desatualizado em relação ao banco de dados
// online!" (ZIR_Parametros.Versao_Minima above programVersion), or the
// database error's message. A failed login leaves iConn closed.
bool AutenticaUsuarioOnline(OnlineConnection &iConn, const DeploySettings &deploy, const QString &syncId,
                            const QString &syncPassword, const QString &programVersion,
                            QString &OnlineLoginMessage);

// The greatest customer code (digits only) and order number among the online
// rows of `id`; empty / -1 when there are none. Throws DbError.
struct OnlineCounters {
    QString maxCodigo;
    qlonglong maxNumero = -1;
};
OnlineCounters ReadOnlineCounters(OnlineConnection &conn, const QString &id);

// Brings opc_MaiorCodCliente and opc_Pedido of the staging options up to the
// online rows of `id` (opening `conn` from `deploy` when it is closed, and
// closing it again then). Never reports an error.
void AtualizarCtrlUltimos(TDados &dados, OnlineConnection &conn, const DeploySettings &deploy, const QString &id);

} // namespace zira
