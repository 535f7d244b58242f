/*
 * Loads staged records into the online SZIR database and handles the login to it. OnlineConnection
 * wraps a MySQL Database built from the [Deploy] Online keys once OnlineSettingsError accepts
 * them; it sets utf8mb4 and, when a CA is named, requires a ciphered session. LoadOnline plans a
 * ZIR_<table> load with tenant and stamp columns, authenticates through AutenticaUsuarioOnline
 * inside the connect callback, and then leaves the writing to DeliverTable. ReadOnlineCounters and
 * AtualizarCtrlUltimos read the tenant's highest client code and order number to raise the staging
 * counters. In this file, values reach SQL only as bound parameters.
 */
#include "delivery/online.h"

#include "common/message.h"
#include "common/text.h"
#include "common/version.h"
#include "dataset/dataset.h"
#include "delivery/table_loader.h"
#include "validation/run.h"
#include "zir/staging_table.h"
#include "zir/tdados.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace zira {

namespace {

const QString kNotDefined = QStringLiteral("Configuração do banco online incompleta: [Deploy] %1 não definido no "
                                           "arquivo de configurações.");

// Prefers the server's own text and falls back to the driver's; passwords are masked in either
// case.
QString sqlErrorText(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return MaskPasswords(text);
}

// Identifiers come from the catalogue; anything else never reaches SQL text.
void checkIdentifier(const QString &name)
{
    // "ZIR_Clientes" passes. A name with a space, dot, quote or leading digit throws instead.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(name).hasMatch())
        throw DbError(QStringLiteral("Nome de tabela ou campo inválido: \"%1\".").arg(name));
}

// Runs a prepared statement with its values bound by name.
void execBound(QSqlQuery &q, const QString &sql, const QList<QPair<QString, QVariant>> &params)
{
    // finish releases any earlier result, so one query object can run several statements in turn.
    q.finish();
    if (!q.prepare(sql))
        throw DbError(sqlErrorText(q.lastError()));
    for (const auto &p : params)
        q.bindValue(QLatin1Char(':') + p.first, p.second);
    if (!q.exec())
        throw DbError(sqlErrorText(q.lastError()));
}

} // namespace

QString OnlineSettingsError(const DeploySettings &deploy)
{
    // Checked in this order, and the first value that is empty after trimming is reported.
    const QList<QPair<const char *, const QString *>> required = {
        {"OnlineHost", &deploy.onlineHost},
        {"OnlineUser", &deploy.onlineUser},
        {"OnlinePassword", &deploy.onlinePassword},
        {"OnlineDatabase", &deploy.onlineDatabase},
    };
    for (const auto &r : required) {
        if (r.second->trimmed().isEmpty())
            return kNotDefined.arg(QLatin1String(r.first));
    }
    bool ok = false;
    // An empty port means 3306 and is accepted. For example, "3307" passes, while "0" or "abc"
    // give the message.
    const int port = deploy.onlinePort.trimmed().isEmpty() ? 3306 : deploy.onlinePort.trimmed().toInt(&ok);
    if (!deploy.onlinePort.trimmed().isEmpty() && (!ok || port < 1 || port > 65535))
        return QStringLiteral("Configuração do banco online inválida: [Deploy] OnlinePort \"%1\" não é uma porta "
                              "(1 a 65535).")
            .arg(deploy.onlinePort);
    // A named CA must be an existing regular file; a folder is rejected.
    if (!deploy.onlineCaFile.isEmpty() && !QFileInfo(deploy.onlineCaFile).isFile())
        return QStringLiteral("Configuração do banco online inválida: [Deploy] OnlineCaFile: arquivo \"%1\" não "
                              "encontrado.")
            .arg(deploy.onlineCaFile);
    return {};
}

// ("Clientes", "cli_") gives "cli_ID". The options table is matched in any letter case and gives
// opc_Sync_ID whatever the prefix.
QString TenantColumn(const QString &targetTable, const QString &targetPrefix)
{
    // The options table keeps its own id in opc_ID; the tenant is opc_Sync_ID.
    if (targetTable.toLower() == QLatin1String("opcoesextras"))
        return QStringLiteral("opc_Sync_ID");
    return targetPrefix + QLatin1String("ID");
}

OnlineSyncValues MakeOnlineSyncValues(const QDateTime &now)
{
    OnlineSyncValues v;
    // Only LPStamp is set from `now`; LPSource and LPSync keep the struct's defaults.
    v.LPStamp = now;
    return v;
}

OnlineConnection::OnlineConnection() = default;

OnlineConnection::~OnlineConnection()
{
    close();
}

void OnlineConnection::open(const DeploySettings &deploy, const ServerTimeouts &timeouts)
{
    // Closing first lets open be called again on the same object.
    close();
    const QString settingsError = OnlineSettingsError(deploy);
    if (!settingsError.isEmpty())
        throw DbError(settingsError);
    ConnectionTarget target;
    target.engine = Engine::MySQL;
    target.server = deploy.onlineHost.trimmed();
    // The unchecked toInt is sound here because OnlineSettingsError already accepted this text as
    // a port.
    target.port = deploy.onlinePort.trimmed().isEmpty() ? 3306 : deploy.onlinePort.trimmed().toInt();
    target.database = deploy.onlineDatabase.trimmed();
    target.user = deploy.onlineUser.trimmed();
    target.password = deploy.onlinePassword;
    if (!deploy.onlineCaFile.isEmpty())
        target.pairs.append({QStringLiteral("SSLCA"), deploy.onlineCaFile});
    // Timeouts are set before open so they apply to the connect itself.
    m_db.setServerTimeouts(timeouts);
    m_db.open(target);
    try {
        m_db.exec(QStringLiteral("SET NAMES utf8mb4"));
        // The driver may fall back to plain text when the server offers no
        // TLS; with a CA named, that is a refusal.
        if (!deploy.onlineCaFile.isEmpty()) {
            QSqlQuery q = m_db.select(QStringLiteral("SHOW STATUS LIKE 'Ssl_cipher'"));
            // Column 1 of SHOW STATUS holds the value; an empty cipher means the session is in
            // plain text.
            if (!q.next() || q.value(1).toString().isEmpty())
                throw DbError(QStringLiteral("O servidor do banco online não aceitou uma conexão cifrada (TLS)."));
        }
    } catch (const DbError &) {
        // A session that failed setup is closed before the error is rethrown, so callers never get
        // it half set up.
        m_db.close();
        throw;
    }
}

void OnlineConnection::close()
{
    m_db.close();
}

bool OnlineConnection::isOpen() const
{
    return m_db.isOpen();
}

QSqlDatabase OnlineConnection::handle() const
{
    return m_db.handle();
}

OnlineLoadOutcome LoadOnline(Dataset &target, const OnlineLoadRequest &request, ProgressSink &progress)
{
    // doneCountBefore is left at its default, so the count starts from that value.
    TableLoadLabels labels;
    labels.destination = QStringLiteral("base SZIR Online");
    labels.caption = request.tableCaption;
    labels.loadPhase = Phase::OnlineLoad;
    labels.password = request.deploy.onlinePassword;
    labels.elapsedBeforeMs = request.elapsedMs;
    labels.refusedFile = request.refusedFile;

    OnlineConnection conn;
    const auto connect = [&](TableLoadPlan &plan) -> Database & {
        const QString prefix = request.targetPrefix;
        // For example, "Clientes" becomes "ZIR_Clientes".
        plan.table = QStringLiteral("ZIR_") + request.targetTable;
        plan.updateOnly = request.updateOnly;
        // Index -1 marks a column whose value comes from the plan, here tenantValue bound as :ID,
        // rather than from the dataset.
        plan.tenant = {-1, TenantColumn(request.targetTable, prefix), QStringLiteral("ID")};
        plan.tenantValue = request.syncId;
        // With prefix "cli_", the columns are cli_LPStamp, cli_LPSource and cli_LPSync, bound as
        // :LPStamp, :LPSource and :LPSync.
        for (const char *stamp : {"LPStamp", "LPSource", "LPSync"})
            plan.stamps.append({-1, prefix + QLatin1String(stamp), QLatin1String(stamp)});
        // A function rather than values, so the stamps are made when the loader asks for them, not
        // when the plan is built.
        plan.stampValues = [] {
            const OnlineSyncValues sync = MakeOnlineSyncValues();
            return QVariantList{sync.LPStamp, sync.LPSource, sync.LPSync};
        };
        // The generated names are checked before any connection is made; a bad one throws DbError.
        checkIdentifier(plan.table);
        checkIdentifier(plan.tenant.column);
        for (const LoadColumn &stamp : plan.stamps)
            checkIdentifier(stamp.column);
        const QList<FieldDef> &fields = target.fields();
        for (int i = 0; i < fields.size(); ++i) {
            // Unlike the direct load, read-only fields are sent, and names come from the dataset
            // after checkIdentifier, not from the catalogue.
            if (fields.at(i).lookup || fields.at(i).type == FieldType::AutoInc)
                continue;
            checkIdentifier(fields.at(i).name);
            plan.fields.append({i, fields.at(i).name, ParameterName(fields.at(i).name, prefix)});
        }
        for (const QString &key : request.matchKeys) {
            checkIdentifier(key);
            const int index = target.fieldIndex(key);
            if (index < 0)
                throw LoadFailure{QStringLiteral("Campo %1 desconhecido na tabela %2.").arg(key, plan.table)};
            plan.keys.append({index, key, ParameterName(key, prefix)});
        }
        // Nothing is written for a user the server does not accept.
        QString loginMessage;
        // The login closes and reopens `conn`. A refusal becomes a LoadFailure with its line
        // breaks turned into spaces, so the logged message stays on one line.
        if (!AutenticaUsuarioOnline(conn, request.deploy, request.syncId, request.syncPassword,
                                    request.programVersion, loginMessage))
            throw LoadFailure{loginMessage.replace(QLatin1Char('\n'), QLatin1Char(' '))};
        // The reference stays valid because `conn` outlives DeliverTable and is closed only after
        // it.
        return conn.database();
    };
    const TableLoadReport report =
        DeliverTable(target, labels, progress, [&] { return progress.yieldToUser(); }, connect);
    conn.close();

    OnlineLoadOutcome out;
    out.phase = report.phase;
    out.doneCount = report.doneCount;
    out.eMessage = report.eMessage;
    out.cancelled = report.cancelled;
    out.refused = report.refused;
    out.refusedFile = report.refusedFile;
    return out;
}

bool AutenticaUsuarioOnline(OnlineConnection &iConn, const DeploySettings &deploy, const QString &syncId,
                            const QString &syncPassword, const QString &programVersion,
                            QString &OnlineLoginMessage)
{
    // Every path that does not succeed closes iConn; a successful login leaves it open for the
    // caller.
    OnlineLoginMessage.clear();
    bool result = false;
    iConn.close();
    try {
        // Opened with the default timeouts; the error text already comes from OnlineSettingsError
        // or the driver.
        iConn.open(deploy);
    } catch (const DbError &e) {
        OnlineLoginMessage = QStringLiteral("Sem acesso online!\n") + e.message();
        return false;
    }
    try {
        QSqlQuery q(iConn.handle());
        execBound(q,
                  QStringLiteral("SELECT * FROM ZIR_Usuarios WHERE usr_ID = :usr_ID AND usr_Senha = :usr_Senha"),
                  {{QStringLiteral("usr_ID"), syncId}, {QStringLiteral("usr_Senha"), syncPassword}});
        if (!q.isActive()) {
            OnlineLoginMessage = QStringLiteral("Sem acesso online!");
            iConn.close();
            return false;
        }
        // No row means the id or password did not match; usr_Ativo is read through ServerBool.
        if (!q.next())
            OnlineLoginMessage = QStringLiteral("Acesso inválido!");
        else if (!ServerBool(q.value(QStringLiteral("usr_Ativo"))))
            OnlineLoginMessage = QStringLiteral("Usuário inativo!");
        else
            result = true;
        q.finish();
        if (result) {
            // Runs only for an accepted user. With no row in ZIR_Parametros, no minimum is
            // enforced.
            execBound(q, QStringLiteral("SELECT Versao_Minima FROM ZIR_Parametros LIMIT 1"), {});
            if (q.next()) {
                QString minimum = q.value(0).toString();
                // All whitespace is removed, so " 2.1 .0" is compared as "2.1.0".
                minimum.remove(QRegularExpression(QStringLiteral("\\s")));
                // "LT" from ComparaVersao means the running program is older than the minimum,
                // which refuses the login.
                if (ComparaVersao(programVersion, minimum) == QLatin1String("LT")) {
                    OnlineLoginMessage =
                        QStringLiteral("Este programa está desatualizado em relação ao banco de dados online!");
                    result = false;
                }
            }
            q.finish();
        }
    } catch (const std::exception &e) {
        // An exception after the open leaves result false; its text is masked before it is shown.
        OnlineLoginMessage = MaskPasswords(ErrorMessage(e));
    }
    if (!result)
        iConn.close();
    return result;
}

OnlineCounters ReadOnlineCounters(OnlineConnection &conn, const QString &id)
{
    OnlineCounters c;
    QSqlQuery q(conn.handle());
    // The id is a parameter: a quote in it is data, never SQL.
    execBound(q, QStringLiteral("SELECT MAX(cli_Codigo) AS MaxCodigo FROM ZIR_Clientes WHERE cli_ID = :ID"),
              {{QStringLiteral("ID"), id}});
    // MAX gives NULL when the tenant has no rows, and then the default is kept; a code keeps only
    // its digits.
    if (q.next() && !q.value(0).isNull())
        c.maxCodigo = ApenasDigitos(q.value(0).toString());
    execBound(q, QStringLiteral("SELECT MAX(ped_Numero) AS MaxNumero FROM ZIR_Pedidos WHERE ped_ID = :ID"),
              {{QStringLiteral("ID"), id}});
    if (q.next() && !q.value(0).isNull())
        c.maxNumero = q.value(0).toLongLong();
    return c;
}

// Opens only when the connection is closed, and closes only what it opened, so a caller's open
// session survives.
void AtualizarCtrlUltimos(TDados &dados, OnlineConnection &conn, const DeploySettings &deploy, const QString &id)
{
    bool openedHere = false;
    try {
        if (!conn.isOpen()) {
            conn.open(deploy);
            openedHere = true;
        }
        const OnlineCounters online = ReadOnlineCounters(conn, id);
        // An empty code or a negative number becomes a null QVariant, meaning no online value for
        // that counter.
        RaiseStagingCounters(
            dados, [&] { return online.maxCodigo.isEmpty() ? QVariant() : QVariant(online.maxCodigo); },
            [&] { return online.maxNumero < 0 ? QVariant() : QVariant(online.maxNumero); });
    } catch (const std::exception &) {
        // The counters are a convenience; a failure never stops the login.
    }
    if (openedHere)
        conn.close();
}

} // namespace zira
