#include "zir/record_rules.h"

#include "common/text.h"
#include "zir/catalogue.h"
#include "zir/tdados.h"
#include "dataset/value_convert.h"

#include <QDateTime>
#include <QSqlError>

namespace zira {

// --- Rules without a database ---------------------------------------------

QString NextTableCode(const QVariant &maxCode, const QString &empty, int width)
{
    QString digits = maxCode.isNull() ? QString() : ApenasDigitos(maxCode.toString());
    if (digits.isEmpty())
        digits = empty;
    const QString next = ProximoCodigo(digits);
    return next.size() <= width ? next : QString();
}

QString NextClientCode(const QVariant &storedCounter, int width)
{
    const QString stored = storedCounter.isNull() ? QString() : storedCounter.toString();
    QString c = stored.trimmed();
    if (c.isEmpty())
        c = QStringLiteral("000000");
    c = ProximoCodigo(c);
    if (c.isEmpty() || c.size() > width)
        return {};
    // A counter holding letters, or one the next code would not pass, is not
    // moved: handing out its successor could repeat a code already given.
    if (PreencheEsquerda(stored, int(c.size()), QLatin1Char('0')).compare(c, Qt::CaseInsensitive) >= 0)
        return {};
    return c;
}

QString ClientCodeSeed(const QVariant &maxCode, const QVariant &storedCounter)
{
    const QString digits = maxCode.isNull() ? QString() : ApenasDigitos(maxCode.toString());
    if (digits.isEmpty())
        return {};
    const QString stored = storedCounter.isNull() ? QString() : storedCounter.toString();
    if (PreencheEsquerda(stored, int(digits.size()), QLatin1Char('0')).compare(digits, Qt::CaseInsensitive) >= 0)
        return {};
    return digits;
}

PrecisionFormats FormatsForPrecision(int decimals)
{
    const int p = qBound(0, decimals, 4);
    const QString part = p > 0 ? QStringLiteral(".") + QString(p, QLatin1Char('#')) : QString();
    PrecisionFormats f;
    f.percentDisplay = QStringLiteral("##0.####%");
    f.percentEdit = QStringLiteral("##0.####;1; ");
    f.priceDisplay = QStringLiteral("#,###,##0") + QString(part).replace(QLatin1Char('#'), QLatin1Char('0'));
    f.priceEdit = QStringLiteral("#######") + part + QStringLiteral(";1; ");
    f.totalDisplay = QStringLiteral("###,###,##0.00");
    f.totalEdit = QStringLiteral("#########.##;1; ");
    return f;
}

QList<QPair<QString, QString>> PercentFields()
{
    return {{QStringLiteral("Condicoes"), QStringLiteral("cp_Desconto")},
            {QStringLiteral("Condicoes"), QStringLiteral("cp_Acrescimo")},
            {QStringLiteral("Descontos"), QStringLiteral("desc_Percentual")},
            {QStringLiteral("Produtos"), QStringLiteral("pro_MaxDesconto")},
            {QStringLiteral("Produtos"), QStringLiteral("pro_DescAuto")}};
}

QList<QPair<QString, QString>> PriceFields()
{
    return {{QStringLiteral("Condicoes"), QStringLiteral("cp_ValorMinimo")},
            {QStringLiteral("Descontos"), QStringLiteral("desc_ValorMinimo")},
            {QStringLiteral("Produtos"), QStringLiteral("pro_Preco")},
            {QStringLiteral("Produtos"), QStringLiteral("pro_Preco2")},
            {QStringLiteral("Precos"), QStringLiteral("pre_Preco")}};
}

QList<QPair<QString, QString>> EstadosIniciais()
{
    return {
        {QStringLiteral("AC"), QStringLiteral("Acre")},
        {QStringLiteral("AL"), QStringLiteral("Alagoas")},
        {QStringLiteral("AP"), QStringLiteral("Amapá")},
        {QStringLiteral("AM"), QStringLiteral("Amazonas")},
        {QStringLiteral("BA"), QStringLiteral("Bahia")},
        {QStringLiteral("CE"), QStringLiteral("Ceará")},
        {QStringLiteral("DF"), QStringLiteral("Distrito Federal")},
        {QStringLiteral("ES"), QStringLiteral("Espírito Santo")},
        {QStringLiteral("GO"), QStringLiteral("Goiás")},
        {QStringLiteral("MA"), QStringLiteral("Maranhão")},
        {QStringLiteral("MT"), QStringLiteral("Mato Grosso")},
        {QStringLiteral("MS"), QStringLiteral("Mato Grosso do Sul")},
        {QStringLiteral("MG"), QStringLiteral("Minas Gerais")},
        {QStringLiteral("PA"), QStringLiteral("Pará")},
        {QStringLiteral("PB"), QStringLiteral("Paraíba")},
        {QStringLiteral("PR"), QStringLiteral("Paraná")},
        {QStringLiteral("PE"), QStringLiteral("Pernambuco")},
        {QStringLiteral("PI"), QStringLiteral("Piauí")},
        {QStringLiteral("RJ"), QStringLiteral("Rio de Janeiro")},
        {QStringLiteral("RN"), QStringLiteral("Rio Grande do Norte")},
        {QStringLiteral("RS"), QStringLiteral("Rio Grande do Sul")},
        {QStringLiteral("RO"), QStringLiteral("Rondônia")},
        {QStringLiteral("RR"), QStringLiteral("Roraima")},
        {QStringLiteral("SC"), QStringLiteral("Santa Catarina")},
        {QStringLiteral("SP"), QStringLiteral("São Paulo")},
        {QStringLiteral("SE"), QStringLiteral("Sergipe")},
        {QStringLiteral("TO"), QStringLiteral("Tocantins")},
    };
}

QString LogLetter(UpdateStatus status)
{
    switch (status) {
    case UpdateStatus::Inserted: return QStringLiteral("I");
    case UpdateStatus::Deleted: return QStringLiteral("E");
    default: return QStringLiteral("A");
    }
}

void ClearNulls(Dataset &ds)
{
    const QList<FieldDef> &fields = ds.fields();
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const FieldDef &f = fields[i];
        if (f.lookup)
            continue;
        const QVariant v = ds.value(int(i));
        switch (f.type) {
        case FieldType::String: case FieldType::FixedChar: case FieldType::WideString:
        case FieldType::Memo: case FieldType::FmtMemo:
            if (!v.isNull() && v.toString().isEmpty())
                ds.setRawValue(f.name, QVariant());
            break;
        case FieldType::SmallInt: case FieldType::Integer: case FieldType::LargeInt: case FieldType::Word:
            if (v.isNull())
                ds.setRawValue(f.name, QVariant(qlonglong(0)));
            break;
        case FieldType::Float: case FieldType::Currency: case FieldType::BCD: case FieldType::FMTBcd:
            if (v.isNull())
                ds.setRawValue(f.name, QVariant(0.0));
            break;
        case FieldType::Boolean:
            if (v.isNull())
                ds.setRawValue(f.name, QVariant(false));
            break;
        case FieldType::DateTime: case FieldType::TimeStamp:
            if (!v.isNull() && IsDataNula(ParseDateTimeText(v.toString())))
                ds.setRawValue(f.name, QVariant());
            break;
        default:
            break;
        }
    }
}

// --- Rules of the data module ---------------------------------------------

namespace {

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
    StagingTable *op = GetTTable(QStringLiteral("TabOpcoes"));
    if (op && !op->isOpen() && m_conexao.isOpen())
        op->open();
    return op;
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

void TDados::bindRules()
{
    auto posted = [this](Dataset &ds) { StatusPosted(ds); };
    auto deleted = [this](Dataset &ds) { StatusDeleted(ds); };
    auto nulls = [this](Dataset &ds) { ClearNullsBeforePost(ds); };
    const QStringList logged{QStringLiteral("TabClientes"), QStringLiteral("TabCondicoes"),
                             QStringLiteral("TabDescontos"), QStringLiteral("TabEstoques"),
                             QStringLiteral("TabProdutos"), QStringLiteral("TabRepresentantes"),
                             QStringLiteral("TabSenhas"), QStringLiteral("TabTransportadoras"),
                             QStringLiteral("TabUnidadesNegocio")};
    for (const QString &name : logged) {
        if (StagingTable *t = GetTTable(name)) {
            t->afterPost = posted;
            t->beforeDelete = deleted;
        }
    }
    for (const QString &name : {QStringLiteral("TabClientes"), QStringLiteral("TabCondicoes"),
                                QStringLiteral("TabEstoques"), QStringLiteral("TabPrecos"),
                                QStringLiteral("TabRepresentantes"), QStringLiteral("TabSenhas"),
                                QStringLiteral("TabTransportadoras")}) {
        if (StagingTable *t = GetTTable(name))
            t->beforePost = nulls;
    }

    if (StagingTable *t = GetTTable(QStringLiteral("TabClientes"))) {
        t->afterInsert = [this](Dataset &ds) { clientesAfterInsert(ds); };
        // Clients are browsed by name, not by code.
        t->setSortOrder({QStringLiteral("cli_Nome")});
    }
    if (StagingTable *t = GetTTable(QStringLiteral("TabCondicoes"))) {
        t->afterInsert = [this](Dataset &ds) {
            novoCodigo(ds, QStringLiteral("cp_Codigo"), QStringLiteral("Condicoes"), QStringLiteral("0000"), 10);
            setIfPresent(ds, QStringLiteral("cp_Pagamentos"), 1);
        };
    }
    if (StagingTable *t = GetTTable(QStringLiteral("TabRepresentantes"))) {
        t->afterInsert = [this](Dataset &ds) {
            novoCodigo(ds, QStringLiteral("rep_Codigo"), QStringLiteral("Representantes"), QStringLiteral("0000"), 15);
        };
    }
    if (StagingTable *t = GetTTable(QStringLiteral("TabTransportadoras"))) {
        t->afterInsert = [this](Dataset &ds) {
            novoCodigo(ds, QStringLiteral("tra_Codigo"), QStringLiteral("Transportadoras"), QStringLiteral("0000"), 15);
        };
    }
    if (StagingTable *t = GetTTable(QStringLiteral("TabSenhas"))) {
        t->afterInsert = [](Dataset &ds) {
            for (const char *f : {"sen_LibCliente", "sen_LibEstoque", "sen_LibDesconto", "sen_Opcoes"})
                setIfPresent(ds, QString::fromLatin1(f), false);
        };
    }
    if (StagingTable *t = GetTTable(QStringLiteral("TabProdutos"))) {
        t->afterInsert = [this](Dataset &ds) { produtosAfterInsert(ds); };
        t->beforePost = [this](Dataset &ds) { produtosBeforePost(ds); };
        t->onFieldCheck = [this](Dataset &, const FieldDef &f, const QVariant &v) {
            if (f.name.compare(QLatin1String("pro_UnidadeNegocio"), Qt::CaseInsensitive) != 0)
                return;
            if (!optionFlag(QStringLiteral("opc_UnidadeNegocio")))
                return;
            if (isBlank(v) || !FindRecord(QStringLiteral("UnidadesNegocio"), QStringLiteral("un_Codigo"), v))
                throw RuleError(QStringLiteral("Indique uma unidade de negócia válida!"));
        };
    }
    if (StagingTable *t = GetTTable(QStringLiteral("TabUnidadesNegocio")))
        t->beforePost = [this](Dataset &ds) { unidadesBeforePost(ds); };
    if (StagingTable *t = GetTTable(QStringLiteral("TabDescontos")))
        t->beforePost = [this](Dataset &ds) { descontosBeforePost(ds); };
    if (StagingTable *t = GetTTable(QStringLiteral("TabPrecos"))) {
        t->afterOpen = [this](Dataset &ds) { precosAfterOpen(ds); };
        t->afterPost = [this](Dataset &ds) { precosAfterPost(ds); };
        t->beforeDelete = deleted;
        t->onFieldCheck = [](Dataset &, const FieldDef &f, const QVariant &v) {
            if (f.name.compare(QLatin1String("pre_Preco"), Qt::CaseInsensitive) != 0 || v.isNull())
                return;
            if (!(v.toDouble() >= 0))
                throw RuleError(QStringLiteral("Preço inválido!"));
        };
    }
    if (StagingTable *t = GetTTable(QStringLiteral("TabEstados")))
        t->afterOpen = [this](Dataset &ds) { estadosAfterOpen(ds); };
    if (StagingTable *t = GetTTable(QStringLiteral("TabOpcoes"))) {
        t->afterOpen = [this](Dataset &ds) { opcoesAfterOpen(ds); };
        t->afterPost = [this](Dataset &) { FormataPrecisaoCampos(); };
    }
}

void TDados::ClearNullsBeforePost(Dataset &dataset)
{
    ClearNulls(dataset);
}

void TDados::novoCodigo(Dataset &ds, const QString &field, const QString &table, const QString &empty, int width)
{
    QSqlQuery q = m_conexao.select(QStringLiteral("SELECT MAX(%1) AS MaxCodigo FROM %2").arg(field, table));
    const QVariant max = q.next() ? q.value(0) : QVariant();
    const QString code = NextTableCode(max, empty, width);
    if (!code.isEmpty())
        ds.setValue(field, code);
}

QString TDados::reservaCodigoCliente()
{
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
                if (m_counterRead.lastQuery().isEmpty())
                {
                    m_counterRead = m_conexao.prepare(QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes LIMIT 1"));
                    m_counterRead.setForwardOnly(true);
                }
                Database::execPrepared(m_counterRead);
                const bool hasRow = m_counterRead.next();
                stored = hasRow ? m_counterRead.value(0) : QVariant();
                m_counterRead.finish();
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
            if (m_counterWrite.lastQuery().isEmpty())
                m_counterWrite = m_conexao.prepare(QStringLiteral(
                    "UPDATE Opcoes SET opc_MaiorCodCliente = :Novo WHERE opc_MaiorCodCliente IS :Antigo"));
            m_counterWrite.bindValue(QStringLiteral(":Novo"), c);
            m_counterWrite.bindValue(QStringLiteral(":Antigo"), stored.isNull() ? QVariant() : QVariant(stored.toString()));
            Database::execPrepared(m_counterWrite);
            const int rows = m_counterWrite.numRowsAffected();
            m_counterWrite.finish();
            if (rows > 0) {
                m_counterKnown = true;
                m_counterSeen = c;
                StagingTable *op = GetTTable(QStringLiteral("TabOpcoes"));
                if (op && op->isOpen() && op->state() == DatasetState::Browse && op->hasRecord())
                    op->setRawValue(QStringLiteral("opc_MaiorCodCliente"), c);
                return c;
            }
        } catch (const DbError &) {
            m_counterRead.finish();
            m_counterWrite.finish();
        }
        if (!guess)
            ++failures;
        guess = false;
    }
    return {};
}

void TDados::clientesAfterInsert(Dataset &ds)
{
    opcoes();
    const QString code = reservaCodigoCliente();
    if (!code.isEmpty())
        ds.setValue(QStringLiteral("cli_Codigo"), code);
    setIfPresent(ds, QStringLiteral("cli_Novo"), true);
    setIfPresent(ds, QStringLiteral("cli_Restricao"), false);
    setIfPresent(ds, QStringLiteral("cli_TabPreco"), 1);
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
        QSqlQuery q = m_conexao.select(
            QStringLiteral("SELECT * FROM Descontos WHERE desc_ValorMinimo = :PAR AND desc_Registro <> :REC"),
            {{QStringLiteral("PAR"), minimo}, {QStringLiteral("REC"), registro.isNull() ? 0 : registro.toLongLong()}});
        exists = q.next();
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
    const QString key = tableName.toLower() + QLatin1Char('.') + fieldName.toLower();
    bool found = false;
    try {
        auto it = m_findQueries.find(key);
        if (it == m_findQueries.end()) {
            it = m_findQueries.insert(key, m_conexao.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = :PARAM LIMIT 1")
                                                                 .arg(tableName, fieldName)));
        }
        QSqlQuery &q = it.value();
        q.bindValue(QStringLiteral(":PARAM"), dataValue.typeId() == QMetaType::Bool ? QVariant(dataValue.toBool() ? 1 : 0) : dataValue);
        Database::execPrepared(q);
        found = q.next();
        q.finish();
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
    if (ds.recordCount() > 0)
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
    StagingTable *op = GetTTable(QStringLiteral("TabOpcoes"));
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
        const QString table = dataset.tableName();
        if (table.isEmpty())
            return;
        QString key;
        const QString keyField = GetKeyField(table);
        if (!keyField.isEmpty() && dataset.hasField(keyField)) {
            const QVariant v = dataset.value(keyField);
            key = v.typeId() == QMetaType::Bool ? QString::number(v.toBool() ? 1 : 0) : v.toString();
        }
        const QString letter = LogLetter(status);
        const QString now = agoraTexto();
        if (m_logUpdate.lastQuery().isEmpty()) {
            m_logUpdate = m_conexao.prepare(QStringLiteral(
                "UPDATE LogDados SET log_Registro = :Registro, log_Data = :Data "
                "WHERE log_Tabela = :Tabela AND log_Chave = :Chave"));
            m_logInsert = m_conexao.prepare(QStringLiteral(
                "INSERT INTO LogDados (log_Tabela, log_Registro, log_Chave, log_Data) "
                "VALUES (:Tabela, :Registro, :Chave, :Data)"));
        }
        auto update = [&] {
            m_logUpdate.bindValue(QStringLiteral(":Registro"), letter);
            m_logUpdate.bindValue(QStringLiteral(":Data"), now);
            m_logUpdate.bindValue(QStringLiteral(":Tabela"), table);
            m_logUpdate.bindValue(QStringLiteral(":Chave"), key);
            Database::execPrepared(m_logUpdate);
            const int rows = m_logUpdate.numRowsAffected();
            m_logUpdate.finish();
            return rows > 0;
        };
        // The update finds the row of this table and key when there is one
        // (through the index on both); only a first change adds a row.
        if (!update()) {
            m_logInsert.bindValue(QStringLiteral(":Tabela"), table);
            m_logInsert.bindValue(QStringLiteral(":Registro"), letter);
            m_logInsert.bindValue(QStringLiteral(":Chave"), key);
            m_logInsert.bindValue(QStringLiteral(":Data"), now);
            Database::execPrepared(m_logInsert);
            m_logInsert.finish();
        }
    } catch (...) {
        // The change log never stops a post or a delete.
    }
}

QString TDados::agoraTexto()
{
    // The text changes once a second; formatting it costs more than a post.
    const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (second != m_agoraSegundo) {
        m_agoraSegundo = second;
        m_agoraTexto = CanonicalDateTime(QDateTime::currentDateTime());
    }
    return m_agoraTexto;
}

void TDados::InsereLogDados(const QString &tabela, const QString &chave)
{
    if (tabela.isEmpty() || chave.isEmpty() || !LogDadosAtivo())
        return;
    try {
        m_conexao.exec(QStringLiteral("INSERT INTO LogDados (log_Tabela, log_Registro, log_Chave, log_Data) "
                                      "VALUES (:Tabela, :Registro, :Chave, :Data)"),
                       {{QStringLiteral("Tabela"), tabela}, {QStringLiteral("Registro"), QStringLiteral("I")},
                        {QStringLiteral("Chave"), chave},
                        {QStringLiteral("Data"), agoraTexto()}});
    } catch (...) {
    }
}

} // namespace zira
