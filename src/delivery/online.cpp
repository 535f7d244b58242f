#include "delivery/online.h"

#include "common/message.h"
#include "common/text.h"
#include "common/version.h"
#include "dataset/dataset.h"
#include "delivery/refused_records.h"
#include "validation/run.h"
#include "zir/staging_table.h"
#include "zir/tdados.h"

#include <QAtomicInteger>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace zira {

namespace {

const QString kNotDefined = QStringLiteral("Configuração do banco online incompleta: [Deploy] %1 não definido no "
                                           "arquivo de configurações.");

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
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!plain.match(name).hasMatch())
        throw DbError(QStringLiteral("Nome de tabela ou campo inválido: \"%1\".").arg(name));
}

// The parameter of a field: its name without the table prefix.
QString ParameterName(const QString &field, const QString &prefix)
{
    QString name = field;
    if (!prefix.isEmpty())
        name.remove(prefix, Qt::CaseInsensitive);
    return name;
}

bool containsKey(const QStringList &keys, const QString &field)
{
    return keys.contains(field, Qt::CaseInsensitive);
}

// Runs a prepared statement with its values bound by name.
void execBound(QSqlQuery &q, const QString &sql, const QList<QPair<QString, QVariant>> &params)
{
    q.finish();
    if (!q.prepare(sql))
        throw DbError(sqlErrorText(q.lastError()));
    for (const auto &p : params)
        q.bindValue(QLatin1Char(':') + p.first, p.second);
    if (!q.exec())
        throw DbError(sqlErrorText(q.lastError()));
}

// A failure of the transaction's own bookkeeping: the session cannot go on.
class SessionError : public DbError {
public:
    using DbError::DbError;
};

void execPlain(QSqlDatabase db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw SessionError(sqlErrorText(q.lastError()));
}

} // namespace

QString OnlineSettingsError(const DeploySettings &deploy)
{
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
    const int port = deploy.onlinePort.trimmed().isEmpty() ? 3306 : deploy.onlinePort.trimmed().toInt(&ok);
    if (!deploy.onlinePort.trimmed().isEmpty() && (!ok || port < 1 || port > 65535))
        return QStringLiteral("Configuração do banco online inválida: [Deploy] OnlinePort \"%1\" não é uma porta "
                              "(1 a 65535).")
            .arg(deploy.onlinePort);
    if (!deploy.onlineCaFile.isEmpty() && !QFileInfo(deploy.onlineCaFile).isFile())
        return QStringLiteral("Configuração do banco online inválida: [Deploy] OnlineCaFile: arquivo \"%1\" não "
                              "encontrado.")
            .arg(deploy.onlineCaFile);
    return {};
}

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
    v.LPStamp = now;
    return v;
}

OnlineConnection::OnlineConnection()
{
    static QAtomicInteger<quint64> counter;
    m_name = QStringLiteral("zira_online_%1").arg(counter.fetchAndAddRelaxed(1));
}

OnlineConnection::~OnlineConnection()
{
    close();
}

void OnlineConnection::open(const DeploySettings &deploy, const ServerTimeouts &timeouts)
{
    close();
    const QString settingsError = OnlineSettingsError(deploy);
    if (!settingsError.isEmpty())
        throw DbError(settingsError);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL")))
        throw DbError(QStringLiteral("O driver MySQL do Qt (QMYSQL) não está instalado; instale o pacote "
                                     "libqt6sql6-mysql."));
    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
        db.setHostName(deploy.onlineHost.trimmed());
        db.setPort(deploy.onlinePort.trimmed().isEmpty() ? 3306 : deploy.onlinePort.trimmed().toInt());
        db.setDatabaseName(deploy.onlineDatabase.trimmed());
        db.setUserName(deploy.onlineUser.trimmed());
        db.setPassword(deploy.onlinePassword);
        QString options = QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;"
                                         "MYSQL_OPT_WRITE_TIMEOUT=%2")
                              .arg(std::max(1, timeouts.connectSeconds))
                              .arg(std::max(1, timeouts.readWriteSeconds));
        // A named CA makes the driver verify the server's certificate with it.
        if (!deploy.onlineCaFile.isEmpty())
            options += QStringLiteral(";SSL_CA=") + deploy.onlineCaFile;
        db.setConnectOptions(options);
        if (!db.open()) {
            failure = sqlErrorText(db.lastError());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SET NAMES utf8mb4")))
                failure = sqlErrorText(q.lastError());
            // The driver may fall back to plain text when the server offers no
            // TLS; with a CA named, that is a refusal.
            if (failure.isEmpty() && !deploy.onlineCaFile.isEmpty()) {
                if (!q.exec(QStringLiteral("SHOW STATUS LIKE 'Ssl_cipher'")))
                    failure = sqlErrorText(q.lastError());
                else if (!q.next() || q.value(1).toString().isEmpty())
                    failure = QStringLiteral("O servidor do banco online não aceitou uma conexão cifrada (TLS).");
            }
            if (!failure.isEmpty())
                db.close();
        }
    }
    if (!failure.isEmpty()) {
        QSqlDatabase::removeDatabase(m_name);
        throw DbError(failure);
    }
}

void OnlineConnection::close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

bool OnlineConnection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase OnlineConnection::handle() const
{
    return QSqlDatabase::database(m_name, false);
}

OnlineLoadOutcome LoadOnline(Dataset &target, const OnlineLoadRequest &request, ProgressSink &progress)
{
    OnlineLoadOutcome out;
    QElapsedTimer clock;
    clock.start();
    const auto elapsed = [&] { return request.elapsedMs + clock.elapsed(); };

    ProgressView starting;
    starting.phase = Phase::OnlineLoad;
    starting.progressText =
        QStringLiteral("Carregando dados na base SZIR Online de %1. Aguarde...").arg(request.tableCaption);
    progress.showProgress(starting);
    LogLine(progress, QStringLiteral("Carregando base SZIR Online de %1").arg(request.tableCaption));
    out.cancelled = progress.yieldToUser();

    const QString table = QStringLiteral("ZIR_") + request.targetTable;
    const QString tenant = TenantColumn(request.targetTable, request.targetPrefix);
    const QString stampColumn = request.targetPrefix + QLatin1String("LPStamp");
    const QString sourceColumn = request.targetPrefix + QLatin1String("LPSource");
    const QString syncColumn = request.targetPrefix + QLatin1String("LPSync");

    OnlineConnection conn;
    bool inTransaction = false;
    const QList<FieldDef> fields = target.fields();
    // The fields a statement may send: the columns of the refused file.
    QList<int> sentFields;
    QStringList sentColumns;
    for (int i = 0; i < fields.size(); ++i) {
        if (!fields.at(i).lookup && fields.at(i).type != FieldType::AutoInc) {
            sentFields << i;
            sentColumns << fields.at(i).name;
        }
    }
    RefusedRecords refused(sentColumns);
    const auto refuse = [&](const QString &logText, const QString &reason) {
        LogLine(progress, logText);
        QList<QVariant> values;
        for (int i : sentFields)
            values << (target.isNull(i) ? QVariant() : target.value(i));
        refused.add(values, reason);
    };
    try {
        for (const QString &name : {table, tenant, stampColumn, sourceColumn, syncColumn})
            checkIdentifier(name);
        for (const QString &key : request.matchKeys)
            checkIdentifier(key);
        // Nothing is written for a user the server does not accept.
        QString loginMessage;
        if (!AutenticaUsuarioOnline(conn, request.deploy, request.syncId, request.syncPassword,
                                    request.programVersion, loginMessage))
            throw DbError(loginMessage.replace(QLatin1Char('\n'), QLatin1Char(' ')));
        QSqlDatabase db = conn.handle();
        QSqlQuery command(db);
        QSqlQuery lookup(db);

        // A statement inside the overwrite transaction: a rejection undoes only
        // itself, so the rest of the load stays.
        int savepoints = 0;
        const auto runStatement = [&](const QString &sql, const QList<QPair<QString, QVariant>> &params) {
            if (!inTransaction) {
                execBound(command, sql, params);
                return;
            }
            const QString sp = QStringLiteral("zira_sp%1").arg(++savepoints);
            execPlain(db, QStringLiteral("SAVEPOINT ") + sp);
            try {
                execBound(command, sql, params);
            } catch (const DbError &) {
                // A savepoint that cannot be rolled back means the session is gone.
                execPlain(db, QStringLiteral("ROLLBACK TO SAVEPOINT ") + sp);
                execPlain(db, QStringLiteral("RELEASE SAVEPOINT ") + sp);
                throw;
            }
            execPlain(db, QStringLiteral("RELEASE SAVEPOINT ") + sp);
        };

        if (!request.updateOnly) {
            if (!db.transaction())
                throw DbError(sqlErrorText(db.lastError()));
            inTransaction = true;
            runStatement(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE ") + tenant
                             + QStringLiteral(" = :ID"),
                         {{QStringLiteral("ID"), request.syncId}});
        }

        const int total = target.recordCount();
        for (const FieldDef &f : fields) {
            if (!f.lookup && f.type != FieldType::AutoInc)
                checkIdentifier(f.name);
        }
        const bool lookupFirst = request.updateOnly && !request.matchKeys.isEmpty();
        int current = 0;
        if (!out.cancelled)
            target.first();
        while (!out.cancelled && target.hasRecord() && !target.eof()) {
            ++current;
            ShowProgress(progress, Phase::OnlineLoad, current, total, elapsed(), false, out.doneCount,
                         request.tableCaption);
            if (progress.yieldToUser()) {
                out.cancelled = true;
                break;
            }
            int action = 0;
            if (lookupFirst) {
                QString sql = QStringLiteral("SELECT * FROM ") + table + QStringLiteral("\nWHERE ") + tenant
                    + QStringLiteral(" = :ID");
                QList<QPair<QString, QVariant>> params{{QStringLiteral("ID"), request.syncId}};
                for (const QString &key : request.matchKeys) {
                    const QString p = ParameterName(key, request.targetPrefix);
                    sql += QStringLiteral("\nAND ") + key + QStringLiteral(" = :") + p;
                    params.append({p, target.value(key)});
                }
                try {
                    execBound(lookup, sql, params);
                    action = lookup.next() ? 2 : 3;
                    lookup.finish();
                } catch (const DbError &e) {
                    refuse(QStringLiteral("Registro %1 não enviado: a consulta à base online falhou: %2")
                               .arg(current)
                               .arg(e.message()),
                           e.message());
                }
            } else {
                action = 3;
            }

            const OnlineSyncValues sync = MakeOnlineSyncValues();
            QString sql;
            QList<QPair<QString, QVariant>> params;
            if (action == 2) {
                sql = QStringLiteral("UPDATE ") + table;
                int added = 0;
                for (int i = 0; i < fields.size(); ++i) {
                    const FieldDef &f = fields.at(i);
                    if (f.lookup || f.type == FieldType::AutoInc || target.isNull(i)
                        || containsKey(request.matchKeys, f.name))
                        continue;
                    const QString p = ParameterName(f.name, request.targetPrefix);
                    sql += (added++ == 0 ? QStringLiteral(" SET ") : QStringLiteral(", ")) + f.name
                        + QStringLiteral(" = :") + p;
                    params.append({p, target.value(i)});
                }
                sql += added > 0 ? QStringLiteral(", ") : QStringLiteral(" SET ");
                sql += stampColumn + QStringLiteral(" = :LPStamp, ") + sourceColumn + QStringLiteral(" = :LPSource, ")
                    + syncColumn + QStringLiteral(" = :LPSync ");
                sql += QStringLiteral("WHERE ") + tenant + QStringLiteral(" = :ID");
                params.append({QStringLiteral("LPStamp"), sync.LPStamp});
                params.append({QStringLiteral("LPSource"), sync.LPSource});
                params.append({QStringLiteral("LPSync"), sync.LPSync});
                params.append({QStringLiteral("ID"), request.syncId});
                for (const QString &key : request.matchKeys) {
                    const QString p = ParameterName(key, request.targetPrefix);
                    sql += QStringLiteral(" AND ") + key + QStringLiteral(" = :") + p;
                    params.append({p, target.value(key)});
                }
            } else if (action == 3) {
                QString columns = tenant;
                QString values = QStringLiteral(":ID");
                params.append({QStringLiteral("ID"), request.syncId});
                for (int i = 0; i < fields.size(); ++i) {
                    const FieldDef &f = fields.at(i);
                    if (f.lookup || f.type == FieldType::AutoInc || target.isNull(i))
                        continue;
                    const QString p = ParameterName(f.name, request.targetPrefix);
                    columns += QStringLiteral(", ") + f.name;
                    values += QStringLiteral(", :") + p;
                    params.append({p, target.value(i)});
                }
                sql = QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + columns + QStringLiteral(", ")
                    + stampColumn + QStringLiteral(", ") + sourceColumn + QStringLiteral(", ") + syncColumn
                    + QStringLiteral(") VALUES (") + values + QStringLiteral(", :LPStamp, :LPSource, :LPSync)");
                params.append({QStringLiteral("LPStamp"), sync.LPStamp});
                params.append({QStringLiteral("LPSource"), sync.LPSource});
                params.append({QStringLiteral("LPSync"), sync.LPSync});
            }
            if (!sql.isEmpty()) {
                try {
                    runStatement(sql, params);
                    ++out.doneCount;
                } catch (const SessionError &) {
                    throw;
                } catch (const DbError &e) {
                    if (!db.isOpen())
                        throw;
                    refuse(e.message(), e.message());
                }
            }
            target.next();
            if (target.eof())
                break;
        }

        if (inTransaction) {
            if (out.cancelled) {
                // Half a replacement is worse than none: the user's rows stay as they were.
                db.rollback();
                out.doneCount = 0;
            } else if (!db.commit()) {
                throw DbError(sqlErrorText(db.lastError()));
            }
            inTransaction = false;
        }
        command.finish();
        lookup.finish();

        out.phase = Phase::Delivered;
        ShowProgress(progress, Phase::Delivered, current, total, elapsed(), out.cancelled, out.doneCount,
                     request.tableCaption);
        if (out.cancelled) {
            out.eMessage = QStringLiteral("Processo cancelado!");
        } else if (refused.count() > 0) {
            // Some records did not arrive: the load is not complete.
            out.phase = Phase::Undelivered;
            out.eMessage = QStringLiteral("Carga da base SZIR Online incompleta: %1 de %2 registros recusados!")
                               .arg(refused.count())
                               .arg(total);
        } else {
            out.phase = Phase::Complete;
            out.eMessage = QStringLiteral("Base SZIR Online carregada!");
        }
    } catch (const std::exception &e) {
        if (inTransaction && conn.isOpen()) {
            conn.handle().rollback();
            out.doneCount = 0;
        }
        out.phase = Phase::OnlineLoad;
        out.eMessage = MaskPasswords(ErrorMessage(e));
    }
    conn.close();
    if (refused.count() > 0) {
        out.refused = refused.count();
        try {
            refused.write(request.refusedFile);
            if (!request.refusedFile.isEmpty()) {
                out.refusedFile = request.refusedFile;
                LogLine(progress, QStringLiteral("Registros recusados gravados em %1").arg(out.refusedFile));
            }
        } catch (const DataError &e) {
            LogLine(progress, e.message());
        }
    }
    LogLine(progress, out.eMessage);
    return out;
}

bool AutenticaUsuarioOnline(OnlineConnection &iConn, const DeploySettings &deploy, const QString &syncId,
                            const QString &syncPassword, const QString &programVersion,
                            QString &OnlineLoginMessage)
{
    OnlineLoginMessage.clear();
    bool result = false;
    iConn.close();
    try {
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
        if (!q.next())
            OnlineLoginMessage = QStringLiteral("Acesso inválido!");
        else if (!ServerBool(q.value(QStringLiteral("usr_Ativo"))))
            OnlineLoginMessage = QStringLiteral("Usuário inativo!");
        else
            result = true;
        q.finish();
        if (result) {
            execBound(q, QStringLiteral("SELECT Versao_Minima FROM ZIR_Parametros LIMIT 1"), {});
            if (q.next()) {
                QString minimum = q.value(0).toString();
                minimum.remove(QRegularExpression(QStringLiteral("\\s")));
                if (ComparaVersao(programVersion, minimum) == QLatin1String("LT")) {
                    OnlineLoginMessage =
                        QStringLiteral("Este programa está desatualizado em relação ao banco de dados online!");
                    result = false;
                }
            }
            q.finish();
        }
    } catch (const std::exception &e) {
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
    if (q.next() && !q.value(0).isNull())
        c.maxCodigo = ApenasDigitos(q.value(0).toString());
    execBound(q, QStringLiteral("SELECT MAX(ped_Numero) AS MaxNumero FROM ZIR_Pedidos WHERE ped_ID = :ID"),
              {{QStringLiteral("ID"), id}});
    if (q.next() && !q.value(0).isNull())
        c.maxNumero = q.value(0).toLongLong();
    return c;
}

void AtualizarCtrlUltimos(TDados &dados, OnlineConnection &conn, const DeploySettings &deploy, const QString &id)
{
    bool openedHere = false;
    try {
        if (!conn.isOpen()) {
            conn.open(deploy);
            openedHere = true;
        }
        const OnlineCounters online = ReadOnlineCounters(conn, id);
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
