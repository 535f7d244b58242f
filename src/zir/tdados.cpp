/*
 * TDados keeps one StagingTable dataset per catalogue table that has one, all over a single
 * staging connection, and opens and closes them together with it. Datasets are created once, first
 * in OpeningOrder and then for the rest of the catalogue. OpenAllDatabase closes everything, opens
 * the staging database, and hooks a before-commit callback that flushes pending log rows and
 * writes back the counter. It opens the tables only when the database is up to date.
 * CloseAllDatabase closes tables in reverse creation order and drops cached statements and the
 * hook before closing the connection.
 */
#include "zir/tdados.h"

#include "zir/catalogue.h"
#include "db/connection.h"

#include <QSqlError>

#include <zira_version.h>

namespace zira {

TDados::TDados(const Providers &providers, MessageSink *sink, bool logDados)
    : ProviderState(providers), m_sink(sink), m_logDados(logDados)
{
    createDatasets();
    bindRules();
}

TDados::~TDados()
{
    // Exceptions from closing are swallowed so the destructor never throws; the datasets are
    // destroyed only after their connection has been closed.
    try {
        CloseAllDatabase();
    } catch (...) {
    }
    m_tables.clear();
}

const QStringList &TDados::OpeningOrder()
{
    // Datasets are created, and so opened, in this order and closed in the reverse; catalogue
    // tables not listed here follow in catalogue order.
    static const QStringList order{
        QStringLiteral("TabOpcoes"),         QStringLiteral("TabOpcoesExtras"),  QStringLiteral("TabTerminais"),
        QStringLiteral("TabRepresentantes"), QStringLiteral("TabTransportadoras"), QStringLiteral("TabEstados"),
        QStringLiteral("TabClientes"),       QStringLiteral("TabUnidadesNegocio"), QStringLiteral("TabCondicoes"),
        QStringLiteral("TabDescontos"),      QStringLiteral("TabProdutos"),      QStringLiteral("TabPrecos"),
        QStringLiteral("TabEstoques"),       QStringLiteral("TabPedidos"),       QStringLiteral("TabPedidosItens"),
        QStringLiteral("TabPedidosNegados"), QStringLiteral("TabPosicoes"),      QStringLiteral("TabEstacoes"),
        QStringLiteral("TabSenhas"),
    };
    return order;
}

void TDados::createDatasets()
{
    for (const QString &name : OpeningOrder()) {
        // mid(3) drops the "Tab" prefix, so "TabClientes" looks up "Clientes"; a name with no
        // definition, or one without a dataset, is skipped.
        const TableDef *def = FindTable(name.mid(3));
        if (def && def->hasDataset)
            m_tables.push_back(std::make_unique<StagingTable>(m_conexao, *def, TableLookups(def->name), name));
    }
    for (const TableDef &def : CatalogueTables()) {
        // Tables already created by the first loop are found here and skipped, so each table gets
        // exactly one dataset.
        if (def.hasDataset && !GetTTable(QStringLiteral("Tab") + def.name))
            m_tables.push_back(std::make_unique<StagingTable>(m_conexao, def, TableLookups(def.name),
                                                              QStringLiteral("Tab") + def.name));
    }
    m_tabOpcoes = GetTTable(QStringLiteral("TabOpcoes"));
}

StagingTable *TDados::GetTTable(const QString &name)
{
    // An exact name match wins over a case-insensitive one; within each pass the first dataset in
    // creation order is returned.
    for (const auto &t : m_tables) {
        if (t->name() == name)
            return t.get();
    }
    for (const auto &t : m_tables) {
        if (t->name().compare(name, Qt::CaseInsensitive) == 0)
            return t.get();
    }
    return nullptr;
}

void TDados::SQLCmd(const QString &sql, const QVariantMap &params)
{
    m_conexao.exec(sql, params);
}

QSqlQuery &TDados::SQLTmp(const QString &sql, const QVariantMap &params)
{
    // Each call replaces the one query held, so a reference returned earlier now sees this new
    // query.
    m_sqlTmp = m_conexao.select(sql, params);
    return m_sqlTmp;
}

void TDados::resetStatements()
{
    // Everything tied to the current connection is dropped, pending log rows and counter state
    // included, so nothing from one database carries into the next.
    m_sqlTmp = QSqlQuery();
    m_findQueries.clear();
    m_ruleStatements.clear();
    m_logUpsert = SqliteStatement();
    m_logBatch = SqliteStatement();
    m_logPending.clear();
    m_logPendingTransaction = 0;
    m_counterRead = SqliteStatement();
    m_counterWrite = SqliteStatement();
    m_keyFields.clear();
    m_logTargets.clear();
    m_clientFields = ClientFields();
    m_counterKnown = false;
    m_counterSeen = QVariant();
    m_counterTransaction = 0;
    m_counterPending.clear();
    if (m_commitHook >= 0)
        m_conexao.removeBeforeCommit(m_commitHook);
    m_commitHook = -1;
}

bool TDados::OpenAllDatabase(bool includingTables)
{
    // With no sink given, messages go to the standard-error sink.
    MessageSink &sink = m_sink ? *m_sink : static_cast<MessageSink &>(m_stderrSink);
    // A new open starts from a closed connection: datasets and statements of
    // the previous database must not outlive it.
    CloseAllDatabase();
    bool upToDate = false;
    // OpenStaging is given SystemVersion, or the program's build version when SystemVersion is
    // empty.
    const QString version = SystemVersion.isEmpty() ? QString::fromLatin1(version::ProgramVersion) : SystemVersion;
    const bool connected = OpenStaging(m_conexao, ProviderState, StagingParameters, sink, m_newer, &upToDate, version);
    if (!connected)
        return false;
    m_commitHook = m_conexao.addBeforeCommit([this] {
        flushLogDados();
        writeBackCounter();
    });
    // Tables open only when the database is up to date, the caller asked for them and the database
    // is not newer; otherwise the result is just whether the connection is open.
    if (upToDate && includingTables && !m_newer) {
        try {
            for (const auto &t : m_tables) {
                if (!t->isOpen())
                    t->open();
            }
        } catch (const std::exception &e) {
            // The connection stays open for what can be done without the
            // table, but the caller must know the open did not complete.
            sink.Beep();
            sink.ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
            return false;
        }
    }
    return m_conexao.isOpen();
}

void TDados::CloseAllDatabase()
{
    // With the connection already closed there is nothing to close on it, but the datasets and
    // statements are still cleared.
    if (!m_conexao.isOpen()) {
        for (const auto &t : m_tables)
            t->close();
        resetStatements();
        return;
    }
    for (auto it = m_tables.rbegin(); it != m_tables.rend(); ++it)
        (*it)->close();
    resetStatements();
    m_conexao.close();
}

void TDados::GetPKFields(const QString &tableName, QStringList &indexFields)
{
    indexFields.clear();
    if (m_conexao.isOpen()) {
        try {
            // The connection's primary key comes first; an error or an empty answer falls back to
            // FallbackPKFields.
            indexFields = m_conexao.primaryKey(tableName);
        } catch (...) {
            indexFields.clear();
        }
    }
    if (indexFields.isEmpty())
        indexFields = FallbackPKFields(tableName);
}

QStringList TDados::GetPKFields(const QString &tableName)
{
    QStringList fields;
    GetPKFields(tableName, fields);
    return fields;
}

QString TDados::GetKeyField(const QString &tableName)
{
    const QString key = tableName.toLower();
    const auto it = m_keyFields.constFind(key);
    if (it != m_keyFields.constEnd())
        return it.value();
    QString field;
    if (m_conexao.isOpen()) {
        try {
            const QStringList pk = m_conexao.primaryKey(tableName);
            if (!pk.isEmpty())
                field = pk.first();
        } catch (...) {
        }
        // Asked for every posted row: the answer is kept until the
        // connection closes.
        m_keyFields.insert(key, field);
    }
    return field;
}

void TDados::GetFieldsDisplay(Dataset &dataset, const QString &tableName)
{
    QList<FieldDef> source;
    for (const auto &t : m_tables) {
        // The first open dataset of that table supplies the attributes, and the catalogue
        // definition is used only when none is open.
        if (t->tableName().compare(tableName, Qt::CaseInsensitive) == 0 && t->isOpen()) {
            source = t->fields();
            break;
        }
    }
    if (source.isEmpty()) {
        if (const TableDef *def = FindTable(tableName))
            source = def->fields;
    }
    // Fields are moved to the front in catalogue order, and position counts only the fields the
    // dataset has.
    int position = 0;
    for (const FieldDef &cat : source) {
        if (!dataset.hasField(cat.name))
            continue;
        FieldDef &f = dataset.fieldForDisplay(cat.name);
        f.label = cat.label;
        f.displayWidth = cat.displayWidth;
        f.visible = cat.visible;
        if (IsNumericType(f.type) || f.type == FieldType::Date || f.type == FieldType::DateTime
            || f.type == FieldType::TimeStamp)
            f.displayFormat = cat.displayFormat;
        else if (f.type == FieldType::Boolean)
            f.values = cat.values;
        try {
            dataset.moveField(cat.name, position);
        } catch (const DataError &) {
            // Datasets that keep their own order keep it.
        }
        ++position;
    }
}

void TDados::showRuleMessage(const QString &text)
{
    MessageSink &sink = m_sink ? *m_sink : static_cast<MessageSink &>(m_stderrSink);
    sink.Beep();
    sink.ExibeMensagem(text, MessageKind::Error, Btn::OK);
}

} // namespace zira
