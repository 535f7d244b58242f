// The record rules of the staging tables that need the database, as members
// of the data module, and the table that binds them to the datasets' events.
#include "zir/tdados.h"

#include "common/codepage.h"

#include <utility>
#include "common/text.h"
#include "dataset/value_convert.h"
#include "zir/catalogue.h"
#include "zir/record_rules.h"

#include <QDateTime>

namespace zira {

// --- Rules of the data module ---------------------------------------------

namespace {

// Keys that travel in a batch as JSON strings: valid UTF-8 without control
// characters. Any other key is written on its own, so it is never lost to a
// batch the JSON reader refuses.
bool batchableKey(const QByteArray &utf8)
{
    for (const char c : utf8) {
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return IsValidUtf8(utf8);
}

// A JSON string of a batchable key: quotes and backslashes escaped.
void appendJsonString(QByteArray &out, const QByteArray &utf8)
{
    out += '"';
    for (const char c : utf8) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    out += '"';
}

bool isBlank(const QVariant &v)
{
    return v.isNull() || v.toString().trimmed().isEmpty();
}

// Assigns a field the rules set only when the dataset has it: a staging file
// of an older schema may lack a column the rule knows.
void setIfPresent(Dataset &ds, const QString &field, const QVariant &value)
{
    if (ds.hasField(field))
        ds.setValue(field, value);
}

} // namespace

StagingTable *TDados::opcoes()
{
    if (m_tabOpcoes && !m_tabOpcoes->isOpen() && m_conexao.isOpen())
        m_tabOpcoes->open();
    return m_tabOpcoes;
}

QVariant TDados::optionValue(const QString &field)
{
    StagingTable *op = opcoes();
    if (!op || !op->isOpen() || !op->hasRecord() || !op->hasField(field))
        return {};
    return op->value(field);
}

bool TDados::optionFlag(const QString &field)
{
    return optionValue(field).toBool();
}

namespace {

enum class RuleEvent { AfterOpen, AfterInsert, BeforePost, AfterPost, BeforeDelete };

// One rule of one table dataset: which event runs which rule body.
struct RuleBinding {
    const char *dataset;
    RuleEvent event;
    void (TDados::*handler)(Dataset &);
};

// A field check: the rule body refuses a value with a RuleError.
struct FieldCheckBinding {
    const char *dataset;
    const char *field;
    void (TDados::*check)(const QVariant &);
};

const RuleBinding kRules[] = {
    // The change log of the tables the devices synchronise.
    {"TabClientes", RuleEvent::AfterPost, &TDados::StatusPosted},
    {"TabCondicoes", RuleEvent::AfterPost, &TDados::StatusPosted},
    {"TabDescontos", RuleEvent::AfterPost, &TDados::StatusPosted},
    {"TabEstoques", RuleEvent::AfterPost, &TDados::StatusPosted},
    {"TabProdutos", RuleEvent::AfterPost, &TDados::StatusPosted},
    {"TabRepresentantes", RuleEvent::AfterPost, &TDados::StatusPosted},
    {"TabSenhas", RuleEvent::AfterPost, &TDados::StatusPosted},
    {"TabTransportadoras", RuleEvent::AfterPost, &TDados::StatusPosted},
    {"TabUnidadesNegocio", RuleEvent::AfterPost, &TDados::StatusPosted},
    {"TabPrecos", RuleEvent::AfterPost, &TDados::precosAfterPost},
    {"TabClientes", RuleEvent::BeforeDelete, &TDados::StatusDeleted},
    {"TabCondicoes", RuleEvent::BeforeDelete, &TDados::StatusDeleted},
    {"TabDescontos", RuleEvent::BeforeDelete, &TDados::StatusDeleted},
    {"TabEstoques", RuleEvent::BeforeDelete, &TDados::StatusDeleted},
    {"TabProdutos", RuleEvent::BeforeDelete, &TDados::StatusDeleted},
    {"TabRepresentantes", RuleEvent::BeforeDelete, &TDados::StatusDeleted},
    {"TabSenhas", RuleEvent::BeforeDelete, &TDados::StatusDeleted},
    {"TabTransportadoras", RuleEvent::BeforeDelete, &TDados::StatusDeleted},
    {"TabUnidadesNegocio", RuleEvent::BeforeDelete, &TDados::StatusDeleted},
    {"TabPrecos", RuleEvent::BeforeDelete, &TDados::StatusDeleted},
    // Null clearing and the defaults of a record before it is written.
    {"TabClientes", RuleEvent::BeforePost, &TDados::ClearNullsBeforePost},
    {"TabCondicoes", RuleEvent::BeforePost, &TDados::ClearNullsBeforePost},
    {"TabEstoques", RuleEvent::BeforePost, &TDados::ClearNullsBeforePost},
    {"TabPrecos", RuleEvent::BeforePost, &TDados::ClearNullsBeforePost},
    {"TabRepresentantes", RuleEvent::BeforePost, &TDados::ClearNullsBeforePost},
    {"TabSenhas", RuleEvent::BeforePost, &TDados::ClearNullsBeforePost},
    {"TabTransportadoras", RuleEvent::BeforePost, &TDados::ClearNullsBeforePost},
    {"TabProdutos", RuleEvent::BeforePost, &TDados::produtosBeforePost},
    {"TabUnidadesNegocio", RuleEvent::BeforePost, &TDados::unidadesBeforePost},
    {"TabDescontos", RuleEvent::BeforePost, &TDados::descontosBeforePost},
    // New records: codes and initial values.
    {"TabClientes", RuleEvent::AfterInsert, &TDados::clientesAfterInsert},
    {"TabCondicoes", RuleEvent::AfterInsert, &TDados::condicoesAfterInsert},
    {"TabRepresentantes", RuleEvent::AfterInsert, &TDados::representantesAfterInsert},
    {"TabTransportadoras", RuleEvent::AfterInsert, &TDados::transportadorasAfterInsert},
    {"TabSenhas", RuleEvent::AfterInsert, &TDados::senhasAfterInsert},
    {"TabProdutos", RuleEvent::AfterInsert, &TDados::produtosAfterInsert},
    // Opening: price tables in use, the states list, the options row.
    {"TabPrecos", RuleEvent::AfterOpen, &TDados::precosAfterOpen},
    {"TabEstados", RuleEvent::AfterOpen, &TDados::estadosAfterOpen},
    {"TabOpcoes", RuleEvent::AfterOpen, &TDados::opcoesAfterOpen},
    {"TabOpcoes", RuleEvent::AfterPost, &TDados::opcoesAfterPost},
};

const FieldCheckBinding kFieldChecks[] = {
    {"TabProdutos", "pro_UnidadeNegocio", &TDados::checkUnidadeNegocio},
    {"TabPrecos", "pre_Preco", &TDados::checkPreco},
};

void chain(std::function<void(Dataset &)> &slot, std::function<void(Dataset &)> next)
{
    if (!slot) {
        slot = std::move(next);
        return;
    }
    slot = [first = std::move(slot), second = std::move(next)](Dataset &ds) {
        first(ds);
        second(ds);
    };
}

} // namespace

void TDados::bindRules()
{
    for (const auto &t : m_tables) {
        DatasetEvents events;
        for (const RuleBinding &r : kRules) {
            if (t->name() != QLatin1String(r.dataset))
                continue;
            std::function<void(Dataset &)> h = [this, f = r.handler](Dataset &ds) { (this->*f)(ds); };
            switch (r.event) {
            case RuleEvent::AfterOpen: chain(events.afterOpen, std::move(h)); break;
            case RuleEvent::AfterInsert: chain(events.afterInsert, std::move(h)); break;
            case RuleEvent::BeforePost: chain(events.beforePost, std::move(h)); break;
            case RuleEvent::AfterPost: chain(events.afterPost, std::move(h)); break;
            case RuleEvent::BeforeDelete: chain(events.beforeDelete, std::move(h)); break;
            }
        }
        QList<const FieldCheckBinding *> checks;
        for (const FieldCheckBinding &c : kFieldChecks) {
            if (t->name() == QLatin1String(c.dataset))
                checks.append(&c);
        }
        if (!checks.isEmpty()) {
            events.onFieldCheck = [this, checks](Dataset &, const FieldDef &f, const QVariant &v) {
                for (const FieldCheckBinding *c : checks) {
                    if (f.name.compare(QLatin1String(c->field), Qt::CaseInsensitive) == 0)
                        (this->*(c->check))(v);
                }
            };
        }
        t->bindRules(std::move(events));
    }
    // Clients are browsed by name, not by code.
    if (StagingTable *t = GetTTable(QStringLiteral("TabClientes")))
        t->setSortOrder({QStringLiteral("cli_Nome")});
}

void TDados::checkUnidadeNegocio(const QVariant &v)
{
    if (!optionFlag(QStringLiteral("opc_UnidadeNegocio")))
        return;
    if (isBlank(v) || !FindRecord(QStringLiteral("UnidadesNegocio"), QStringLiteral("un_Codigo"), v))
        throw RuleError(QStringLiteral("Indique uma unidade de negócia válida!"));
}

void TDados::checkPreco(const QVariant &v)
{
    if (!v.isNull() && !(v.toDouble() >= 0))
        throw RuleError(QStringLiteral("Preço inválido!"));
}

void TDados::condicoesAfterInsert(Dataset &ds)
{
    novoCodigo(ds, QStringLiteral("cp_Codigo"), QStringLiteral("Condicoes"), QStringLiteral("0000"), 10);
    setIfPresent(ds, QStringLiteral("cp_Pagamentos"), 1);
}

void TDados::representantesAfterInsert(Dataset &ds)
{
    novoCodigo(ds, QStringLiteral("rep_Codigo"), QStringLiteral("Representantes"), QStringLiteral("0000"), 15);
}

void TDados::transportadorasAfterInsert(Dataset &ds)
{
    novoCodigo(ds, QStringLiteral("tra_Codigo"), QStringLiteral("Transportadoras"), QStringLiteral("0000"), 15);
}

void TDados::senhasAfterInsert(Dataset &ds)
{
    for (const char *f : {"sen_LibCliente", "sen_LibEstoque", "sen_LibDesconto", "sen_Opcoes"})
        setIfPresent(ds, QString::fromLatin1(f), false);
}

void TDados::opcoesAfterPost(Dataset &)
{
    FormataPrecisaoCampos();
}

void TDados::ClearNullsBeforePost(Dataset &dataset)
{
    ClearNulls(dataset);
}

SqliteStatement &TDados::ruleStatement(const QString &sql)
{
    auto it = m_ruleStatements.find(sql);
    if (it == m_ruleStatements.end())
        it = m_ruleStatements.emplace(sql, SqliteStatement(m_conexao, sql)).first;
    return it->second;
}

void TDados::novoCodigo(Dataset &ds, const QString &field, const QString &table, const QString &empty, int width)
{
    // Prepared once per open: a run inserts many records of one table.
    SqliteStatement &q = ruleStatement(QStringLiteral("SELECT MAX(\"%1\") FROM \"%2\"").arg(field, table));
    const QVariant max = q.step() && !q.isNull(0) ? QVariant(q.text(0)) : QVariant();
    q.reset();
    const QString code = NextTableCode(max, empty, width);
    if (!code.isEmpty())
        ds.setValue(field, code);
}

QString TDados::reservaCodigoCliente()
{
    // Inside a transaction begun IMMEDIATE the first reservation holds the
    // database's write lock until the commit, so no other station can move
    // the counter: the next codes are counted in memory and written back
    // once, just before the commit.
    const quint64 tx = m_conexao.transactionId();
    if (tx != 0 && tx == m_counterTransaction) {
        const QString c = NextClientCode(m_counterPending);
        if (c.isEmpty())
            return {};
        m_counterPending = c;
        return c;
    }
    // The counter is moved with a compare-and-set on the value last seen, so
    // stations sharing one database never hand out the same code. The value
    // this module wrote last is tried first without reading; when another
    // station got in between, or a write failed, the row is read again and
    // the write retried: three failed writes give up.
    bool guess = m_counterKnown;
    QVariant stored = m_counterSeen;
    m_counterKnown = false;
    int failures = 0;
    while (failures < 3) {
        try {
            if (!guess) {
                if (!m_counterRead.isValid())
                    m_counterRead = SqliteStatement(m_conexao, QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes LIMIT 1"));
                const bool hasRow = m_counterRead.step();
                stored = hasRow && !m_counterRead.isNull(0) ? QVariant(m_counterRead.text(0)) : QVariant();
                m_counterRead.reset();
                if (!hasRow)
                    return {};
            }
            const QString c = NextClientCode(stored);
            if (c.isEmpty()) {
                if (guess) {
                    guess = false;
                    continue;
                }
                return {};
            }
            if (!m_counterWrite.isValid())
                m_counterWrite = SqliteStatement(m_conexao, QStringLiteral(
                    "UPDATE Opcoes SET opc_MaiorCodCliente = ?1 WHERE opc_MaiorCodCliente IS ?2"));
            m_counterWrite.bindText(1, c);
            if (stored.isNull())
                m_counterWrite.bindNull(2);
            else
                m_counterWrite.bindText(2, stored.toString());
            if (m_counterWrite.exec() > 0) {
                m_counterKnown = true;
                m_counterSeen = c;
                if (tx != 0) {
                    m_counterTransaction = tx;
                    m_counterPending = c;
                }
                StagingTable *op = m_tabOpcoes;
                if (op && op->isOpen() && op->state() == DatasetState::Browse && op->hasRecord())
                    op->setRawValue(QStringLiteral("opc_MaiorCodCliente"), c);
                return c;
            }
        } catch (const DbError &) {
            m_counterRead.reset();
        }
        if (!guess)
            ++failures;
        guess = false;
    }
    return {};
}

void TDados::writeBackCounter()
{
    // Runs before every commit of the staging connection.
    const quint64 tx = m_conexao.transactionId();
    if (tx == 0 || tx != m_counterTransaction)
        return;
    m_counterTransaction = 0;
    if (m_counterPending == m_counterSeen.toString())
        return;
    m_counterWrite.bindText(1, m_counterPending);
    m_counterWrite.bindText(2, m_counterSeen.toString());
    // The lock has been ours since the reservation: a miss means the file
    // was changed behind SQLite's back, and the commit must not go on.
    if (m_counterWrite.exec() != 1)
        throw DbError(QStringLiteral("O contador de códigos de clientes foi alterado durante a transação."));
    m_counterSeen = m_counterPending;
    StagingTable *op = m_tabOpcoes;
    if (op && op->isOpen() && op->state() == DatasetState::Browse && op->hasRecord())
        op->setRawValue(QStringLiteral("opc_MaiorCodCliente"), m_counterPending);
}

void TDados::clientesAfterInsert(Dataset &ds)
{
    // Runs for every new client of a run: the fields are looked up once.
    ClientFields &f = m_clientFields;
    if (f.dataset != &ds || f.fieldCount != ds.fields().size()) {
        f.dataset = &ds;
        f.fieldCount = ds.fields().size();
        f.codigo = ds.fieldIndex(QStringLiteral("cli_Codigo"));
        f.novo = ds.fieldIndex(QStringLiteral("cli_Novo"));
        f.restricao = ds.fieldIndex(QStringLiteral("cli_Restricao"));
        f.tabPreco = ds.fieldIndex(QStringLiteral("cli_TabPreco"));
    }
    opcoes();
    const QString code = reservaCodigoCliente();
    if (!code.isEmpty() && f.codigo >= 0)
        ds.setValue(f.codigo, code);
    if (f.novo >= 0)
        ds.setValue(f.novo, true);
    if (f.restricao >= 0)
        ds.setValue(f.restricao, false);
    if (f.tabPreco >= 0)
        ds.setValue(f.tabPreco, 1);
}

void TDados::produtosAfterInsert(Dataset &ds)
{
    novoCodigo(ds, QStringLiteral("pro_Codigo"), QStringLiteral("Produtos"), QStringLiteral("000000"), 20);
    setIfPresent(ds, QStringLiteral("pro_Quantidade"), 1);
    setIfPresent(ds, QStringLiteral("pro_Multiplo"), false);
    setIfPresent(ds, QStringLiteral("pro_PrazoEntregaDif"), false);
    setIfPresent(ds, QStringLiteral("pro_MaxDesconto"), 100);
    setIfPresent(ds, QStringLiteral("pro_DescRateio"), optionFlag(QStringLiteral("opc_DescRateio")));
}

void TDados::produtosBeforePost(Dataset &ds)
{
    ClearNullsBeforePost(ds);
    if (ds.isNull(QStringLiteral("pro_Reduzida"))) {
        const QVariant d = ds.value(QStringLiteral("pro_Descricao"));
        const QString reduzida =
            PreencheDireita(d.isNull() ? QString() : d.toString(), 20, QLatin1Char(' ')).trimmed();
        if (!reduzida.isEmpty())
            ds.setValue(QStringLiteral("pro_Reduzida"), reduzida);
    }
    if (ds.isNull(QStringLiteral("pro_Unidade")))
        ds.setValue(QStringLiteral("pro_Unidade"), QStringLiteral("UN"));
    if (ds.value(QStringLiteral("pro_Quantidade")).toDouble() <= 0)
        ds.setValue(QStringLiteral("pro_Quantidade"), 1);
}

void TDados::unidadesBeforePost(Dataset &ds)
{
    ClearNullsBeforePost(ds);
    if (ds.isNull(QStringLiteral("un_Nome")))
        ds.setValue(QStringLiteral("un_Nome"), QStringLiteral("UN-") + ds.value(QStringLiteral("un_Codigo")).toString());
}

void TDados::descontosBeforePost(Dataset &ds)
{
    const QVariant minimo = ds.value(QStringLiteral("desc_ValorMinimo"));
    const QVariant registro = ds.value(QStringLiteral("desc_Registro"));
    bool exists = false;
    if (!minimo.isNull()) {
        SqliteStatement &q = ruleStatement(
            QStringLiteral("SELECT 1 FROM Descontos WHERE desc_ValorMinimo = ?1 AND desc_Registro <> ?2 LIMIT 1"));
        q.bindDouble(1, minimo.toDouble());
        q.bindInt64(2, registro.isNull() ? 0 : registro.toLongLong());
        exists = q.step();
        q.reset();
    }
    QString refusal;
    if (exists)
        refusal = QStringLiteral("Valor Mínimo já cadastrado!");
    else if (!(minimo.toDouble() > 0))
        refusal = QStringLiteral("Valor Mínimo inválido!");
    if (refusal.isEmpty())
        return;
    showRuleMessage(refusal);
    throw RuleError(refusal, true);
}

bool TDados::FindRecord(const QString &tableName, const QString &fieldName, const QVariant &dataValue)
{
    // Names come from the catalogue only: they go into the statement's text.
    const FieldDef *field = FindField(tableName, fieldName);
    const TableDef *table = FindTable(tableName);
    if (!table || !field || field->lookup)
        throw DataError(QStringLiteral("Campo %1 da tabela %2 não é conhecido.").arg(fieldName, tableName));
    const QString key = table->name + QLatin1Char('.') + field->name;
    bool found = false;
    try {
        auto it = m_findQueries.find(key);
        if (it == m_findQueries.end()) {
            auto quote = [](const QString &n) { return QLatin1Char('"') + n + QLatin1Char('"'); };
            it = m_findQueries.emplace(key, SqliteStatement(m_conexao, QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ?1 LIMIT 1")
                                                                           .arg(quote(table->name), quote(field->name)))).first;
        }
        SqliteStatement &q = it->second;
        if (dataValue.isNull() || (dataValue.typeId() == QMetaType::QString && dataValue.toString().isNull()))
            q.bindNull(1);
        else if (dataValue.typeId() == QMetaType::Bool)
            q.bindInt64(1, dataValue.toBool() ? 1 : 0);
        else if (dataValue.typeId() == QMetaType::LongLong || dataValue.typeId() == QMetaType::Int)
            q.bindInt64(1, dataValue.toLongLong());
        else if (dataValue.typeId() == QMetaType::Double)
            q.bindDouble(1, dataValue.toDouble());
        else
            q.bindText(1, dataValue.toString());
        found = q.step();
        q.reset();
    } catch (const DbError &e) {
        throw DataError(e.message());
    }
    m_lastFindTable = tableName;
    m_lastFindResult = found;
    return found;
}

void TDados::precosAfterOpen(Dataset &)
{
    m_tabelasPreco.clear();
    const QVariant tabPreco = optionValue(QStringLiteral("opc_TabPreco"));
    const int n = tabPreco.isNull() ? 0 : tabPreco.toInt();
    if (n < 1) {
        QSqlQuery q = m_conexao.select(QStringLiteral("SELECT DISTINCT pre_Codigo FROM Precos ORDER BY pre_Codigo"));
        while (q.next())
            m_tabelasPreco.append(q.value(0).toString());
    } else {
        m_tabelasPreco.append(QStringLiteral("1"));
        if (n > 1)
            m_tabelasPreco.append(QStringLiteral("2"));
    }
}

void TDados::precosAfterPost(Dataset &ds)
{
    const QVariant codigo = ds.value(QStringLiteral("pre_Codigo"));
    if (!codigo.isNull() && !m_tabelasPreco.contains(codigo.toString()))
        m_tabelasPreco.append(codigo.toString());
    StatusPosted(ds);
}

void TDados::estadosAfterOpen(Dataset &ds)
{
    if (std::exchange(m_skipDefaultStates, false) || ds.recordCount() > 0)
        return;
    for (const auto &[sigla, nome] : EstadosIniciais()) {
        ds.insert();
        ds.setValue(QStringLiteral("uf_Sigla"), sigla);
        ds.setValue(QStringLiteral("uf_Nome"), nome);
        ds.post();
    }
    ds.first();
}

void TDados::opcoesAfterOpen(Dataset &ds)
{
    if (ds.recordCount() == 0) {
        ds.insert();
        setIfPresent(ds, QStringLiteral("opc_Impressora"), QStringLiteral("A"));
        setIfPresent(ds, QStringLiteral("opc_Copias"), 1);
        setIfPresent(ds, QStringLiteral("opc_ImpressaoPropria"), true);
        setIfPresent(ds, QStringLiteral("opc_Preco"), 2);
        setIfPresent(ds, QStringLiteral("opc_PontoDecimal"), true);
        setIfPresent(ds, QStringLiteral("opc_DiasEntrega"), 7);
        setIfPresent(ds, QStringLiteral("opc_Marca"), true);
        setIfPresent(ds, QStringLiteral("opc_ChecarInscricao"), true);
        setIfPresent(ds, QStringLiteral("opc_ConsultaProduto"), true);
        setIfPresent(ds, QStringLiteral("opc_DescontoIPI"), true);
        setIfPresent(ds, QStringLiteral("opc_TabPreco"), 1);
        setIfPresent(ds, QStringLiteral("opc_LegendaEntrega"), QStringLiteral("Entrega"));
        setIfPresent(ds, QStringLiteral("opc_SenhaPadrao"), true);
        setIfPresent(ds, QStringLiteral("opc_ImpCliCodBar"), -1);
        ds.post();
    }
    if (ds.isNull(QStringLiteral("opc_MaiorCodCliente")))
        semeiaCodigoCliente();
    FormataPrecisaoCampos();
}

void TDados::semeiaCodigoCliente()
{
    StagingTable *op = m_tabOpcoes;
    QVariant maxCode;
    {
        QSqlQuery q = m_conexao.select(QStringLiteral("SELECT MAX(length(cli_Codigo)) AS MaxComprimento FROM Clientes"));
        const QVariant len = q.next() ? q.value(0) : QVariant();
        if (len.isNull())
            return;
        QSqlQuery m = m_conexao.select(
            QStringLiteral("SELECT MAX(cli_Codigo) AS MaxCodigo FROM Clientes WHERE length(cli_Codigo) >= :MaxComprimento"),
            {{QStringLiteral("MaxComprimento"), len}});
        maxCode = m.next() ? m.value(0) : QVariant();
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const QString seed = ClientCodeSeed(maxCode, op->value(QStringLiteral("opc_MaiorCodCliente")));
        if (seed.isEmpty() || seed.size() > op->field(QStringLiteral("opc_MaiorCodCliente")).size)
            return;
        try {
            op->edit();
            op->setValue(QStringLiteral("opc_MaiorCodCliente"), seed);
            op->post();
            return;
        } catch (const DataError &) {
            op->cancel();
            op->refresh();
        }
    }
}

void TDados::FormataPrecisaoCampos()
{
    const QVariant p = optionValue(QStringLiteral("opc_Preco"));
    const PrecisionFormats f = FormatsForPrecision(p.isNull() ? 0 : p.toInt());
    auto apply = [this](const QList<QPair<QString, QString>> &list, const QString &format) {
        for (const auto &[table, field] : list) {
            StagingTable *t = GetTTable(QStringLiteral("Tab") + table);
            if (t && t->isOpen() && t->hasField(field))
                t->fieldForDisplay(field).displayFormat = format;
        }
    };
    apply(PercentFields(), f.percentDisplay);
    apply(PriceFields(), f.priceDisplay);
}

void TDados::StatusPosted(Dataset &dataset)
{
    RegistraLogDados(dataset, dataset.updateStatus());
}

void TDados::StatusDeleted(Dataset &dataset)
{
    RegistraLogDados(dataset, UpdateStatus::Deleted);
}

void TDados::RegistraLogDados(Dataset &dataset, UpdateStatus status)
{
    if (!LogDadosAtivo())
        return;
    try {
        // What the log needs of a dataset is worked out once: its table's
        // name in UTF-8 and where its key field stands.
        const QString tableName = dataset.tableName();
        auto it = m_logTargets.find(&dataset);
        if (it == m_logTargets.end() || it->second.fieldCount != dataset.fields().size()
            || it->second.tableName != tableName) {
            LogTarget target;
            target.tableName = tableName;
            target.table = tableName.toUtf8();
            const QString keyField = target.table.isEmpty() ? QString() : GetKeyField(dataset.tableName());
            target.keyIndex = keyField.isEmpty() ? -1 : dataset.fieldIndex(keyField);
            target.fieldCount = dataset.fields().size();
            it = m_logTargets.insert_or_assign(&dataset, target).first;
        }
        const LogTarget &target = it->second;
        if (target.table.isEmpty())
            return;
        static const QByteArray letters[] = {QByteArrayLiteral("I"), QByteArrayLiteral("E"), QByteArrayLiteral("A")};
        static const QByteArray none = QByteArrayLiteral("");
        const QByteArray &letter = letters[status == UpdateStatus::Inserted ? 0 : status == UpdateStatus::Deleted ? 1 : 2];
        const ValueSlot empty;
        const ValueSlot &slot = target.keyIndex >= 0 && dataset.hasRecord() ? dataset.slot(target.keyIndex) : empty;
        QByteArray number;
        if (slot.kind == SlotKind::Integer)
            number = QByteArray::number(slot.integer);
        else if (slot.kind == SlotKind::Real)
            number = dataset.value(target.keyIndex).toString().toUtf8();
        const QByteArray &key = slot.kind == SlotKind::Text ? slot.text : slot.kind == SlotKind::Null ? none : number;
        agoraTexto();
        // Inside a transaction the rows wait for the commit and go in one
        // statement: the per-row statement costs as much as the record's own
        // insert. Outside one, each row is written at once.
        if (m_conexao.transactionId() != 0 && batchableKey(key)) {
            if (m_logPendingTransaction != m_conexao.transactionId()) {
                m_logPending.clear();
                m_logPendingTransaction = m_conexao.transactionId();
            }
            // Rows of one table, letter and second share a group: the keys
            // are all that differs, and a run writes long stretches of them.
            if (m_logPending.empty() || m_logPending.back().table != target.table
                || m_logPending.back().letter != letter || m_logPending.back().date != m_agoraUtf8) {
                m_logPending.push_back({target.table, letter, m_agoraUtf8, QByteArray(), {}});
                m_logPending.back().keys.reserve(4096);
            }
            QByteArray &keys = m_logPending.back().keys;
            keys += keys.isEmpty() ? '[' : ',';
            const qsizetype start = keys.size();
            appendJsonString(keys, key);
            m_logPending.back().items.emplace_back(start, keys.size() - start);
            return;
        }
        flushLogDados(); // rows logged before this one go first
        // One row per table and key: the unique index on both makes a later
        // change of the same record update its row in the same statement.
        if (!m_logUpsert.isValid())
            m_logUpsert = SqliteStatement(m_conexao, QStringLiteral(
                "INSERT INTO LogDados (log_Tabela, log_Registro, log_Chave, log_Data) VALUES (?1, ?2, ?3, ?4) "
                "ON CONFLICT (log_Tabela, log_Chave) DO UPDATE SET log_Registro = excluded.log_Registro, "
                "log_Data = excluded.log_Data"));
        m_logUpsert.bindStaticText(1, target.table);
        m_logUpsert.bindStaticText(2, letter);
        m_logUpsert.bindStaticText(3, key);
        m_logUpsert.bindStaticText(4, m_agoraUtf8);
        m_logUpsert.exec();
    } catch (...) {
        // The change log never stops a post or a delete.
    }
}

// A group's keys in the order of the log's index (ASCII letters folded, as
// its NOCASE columns compare), so the batch walks the index forward instead
// of all over it. Keys the index holds as one keep their order: the later
// change still wins.
void TDados::sortLogKeys(LogGroup &g)
{
    const char *text = g.keys.constData();
    const auto folded = [](char c) { return KeyFoldByte(static_cast<unsigned char>(c)); };
    const auto less = [&](const auto &a, const auto &b) {
        const qsizetype n = std::min(a.second, b.second);
        for (qsizetype i = 0; i < n; ++i) {
            const unsigned char x = folded(text[a.first + i]), y = folded(text[b.first + i]);
            if (x != y)
                return x < y;
        }
        return a.second < b.second;
    };
    // A file in key order gives its keys in order already.
    if (std::is_sorted(g.items.begin(), g.items.end(), less)) {
        g.keys += ']';
        g.items.clear();
        return;
    }
    std::stable_sort(g.items.begin(), g.items.end(), less);
    QByteArray sorted;
    sorted.reserve(g.keys.size() + 1);
    sorted += '[';
    for (size_t k = 0; k < g.items.size(); ++k) {
        if (k > 0)
            sorted += ',';
        sorted.append(text + g.items[k].first, g.items[k].second);
    }
    sorted += ']';
    g.keys = sorted;
    g.items.clear();
}

void TDados::flushLogDados()
{
    // Runs before every commit, and before a row is logged outside the batch.
    const quint64 tx = m_conexao.transactionId();
    if (m_logPending.empty() || tx == 0 || tx != m_logPendingTransaction) {
        m_logPending.clear();
        return;
    }
    try {
        // Groups and the keys within them apply in order: a later change of
        // a key updates the row an earlier one inserted.
        if (!m_logBatch.isValid())
            m_logBatch = SqliteStatement(m_conexao, QStringLiteral(
                "INSERT INTO LogDados (log_Tabela, log_Registro, log_Chave, log_Data) "
                "SELECT ?1, ?2, value, ?3 FROM json_each(?4) WHERE true "
                "ON CONFLICT (log_Tabela, log_Chave) DO UPDATE SET log_Registro = excluded.log_Registro, "
                "log_Data = excluded.log_Data"));
        for (LogGroup &g : m_logPending) {
            sortLogKeys(g);
            m_logBatch.bindStaticText(1, g.table);
            m_logBatch.bindStaticText(2, g.letter);
            m_logBatch.bindStaticText(3, g.date);
            m_logBatch.bindStaticText(4, g.keys);
            m_logBatch.exec();
        }
    } catch (...) {
        // The change log never stops a commit.
    }
    m_logPending.clear();
}

QString TDados::agoraTexto()
{
    // The text changes once a second; formatting it costs more than a post.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != m_agoraSegundo) {
        m_agoraSegundo = second;
        m_agoraTexto = CanonicalDateTime(QDateTime::currentDateTime());
        m_agoraUtf8 = m_agoraTexto.toUtf8();
    }
    return m_agoraTexto;
}

void TDados::InsereLogDados(const QString &tabela, const QString &chave)
{
    if (tabela.isEmpty() || chave.isEmpty() || !LogDadosAtivo())
        return;
    flushLogDados(); // rows logged before this one go first
    try {
        m_conexao.exec(QStringLiteral("INSERT INTO LogDados (log_Tabela, log_Registro, log_Chave, log_Data) "
                                      "VALUES (:Tabela, :Registro, :Chave, :Data) ON CONFLICT (log_Tabela, log_Chave) "
                                      "DO UPDATE SET log_Registro = excluded.log_Registro, log_Data = excluded.log_Data"),
                       {{QStringLiteral("Tabela"), tabela}, {QStringLiteral("Registro"), QStringLiteral("I")},
                        {QStringLiteral("Chave"), chave},
                        {QStringLiteral("Data"), agoraTexto()}});
    } catch (...) {
    }
}

} // namespace zira
