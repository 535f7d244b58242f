// The shared data module: the staging connection ConexaoBD with its command
// and query, the provider state, one staging table dataset per table of the
// catalogue (TabClientes, TabProdutos, ...) with the record rules bound to
// their events, opening and closing of the staging database, and the key and
// display questions the run and the review pages ask about tables.
//
// Master-detail: the catalogue links TabPrecos and TabEstoques to
// TabProdutos, but every use the wizard makes of them (the run, the browse
// page) needs the whole table, so the datasets are not filtered by the
// current product; the link stays catalogue information (MasterDetailLinks).
#pragma once

#include "common/message.h"
#include "db/database.h"
#include "db/providers.h"
#include "schema/staging.h"
#include "db/sqlite_statement.h"
#include "zir/staging_table.h"

#include <QHash>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <memory>
#include <unordered_map>
#include <vector>

namespace zira {

class TDados {
public:
    // `providers` are the machine's (DetectInstalledProviders at start-up).
    // `sink` receives the messages of opening and of the rules that show
    // one (the discount checks); it must outlive the module. Without one,
    // messages go to standard error. `logDados` keeps the change log
    // (ProgramKeepsChangeLog of the running program).
    explicit TDados(const Providers &providers, MessageSink *sink = nullptr, bool logDados = true);
    ~TDados();
    TDados(const TDados &) = delete;
    TDados &operator=(const TDados &) = delete;

    // The staging connection, its parameters and the providers found.
    Database &ConexaoBD() { return m_conexao; }
    ConnectionFields StagingParameters = EmbeddedConnection(QStringLiteral("SZIR.mdb"));
    Providers ProviderState;
    // Version the schema is brought to; the program's version when empty.
    QString SystemVersion;

    // Runs one statement on the staging database (named parameters).
    // Throws DbError.
    void SQLCmd(const QString &sql, const QVariantMap &params = {});
    // The staging query: runs a query and keeps it as SQLTmp. Throws DbError.
    QSqlQuery &SQLTmp(const QString &sql, const QVariantMap &params = {});
    QSqlQuery &SQLTmp() { return m_sqlTmp; }

    // The newer-database flag of the last OpenAllDatabase.
    bool NewerDatabase() const { return m_newer; }

    // The table dataset of that component name ("TabClientes"; letter case
    // ignored), or nullptr.
    StagingTable *GetTTable(const QString &name);
    // Component names of the table datasets in opening order.
    static const QStringList &OpeningOrder();

    // Opens the staging database of StagingParameters (created and upgraded
    // as needed; failures are shown once through the sink) and, when the
    // upgrade succeeded, `includingTables` is set and the schema is not newer
    // than the program, every table dataset not yet open, in opening order.
    // Returns whether the connection is open at the end.
    bool OpenAllDatabase(bool includingTables);
    // Closes the open table datasets in the reverse order, the query and the
    // connection. Nothing to do when the connection is closed.
    void CloseAllDatabase();

    // Primary-key columns of a table in the staging database, in key order;
    // the catalogue's fixed list when the database reports none. Never throws.
    void GetPKFields(const QString &tableName, QStringList &indexFields);
    QStringList GetPKFields(const QString &tableName);
    // The first primary-key column of the table in the staging database, or
    // "" (no fallback). Never throws.
    QString GetKeyField(const QString &tableName);
    // Gives `dataset` the catalogue's labels, widths, visibility, order and
    // formats for the fields it shares with the table dataset of `tableName`.
    void GetFieldsDisplay(Dataset &dataset, const QString &tableName);

    // --- Record rules (bound to the datasets' events) -------------------
    // Null clearing before a post.
    void ClearNullsBeforePost(Dataset &dataset);
    // Change log after a post, with the dataset's update status.
    void StatusPosted(Dataset &dataset);
    // Change log before a delete.
    void StatusDeleted(Dataset &dataset);
    // Writes the change-log row of the dataset's current record. Errors are
    // swallowed.
    void RegistraLogDados(Dataset &dataset, UpdateStatus status);
    // Adds an "I" log row for a table and key when both are non-empty.
    // Errors are swallowed.
    void InsereLogDados(const QString &tabela, const QString &chave);
    // Whether `tableName` has a row whose `fieldName` equals `dataValue`
    // (text without letter case). Remembers the table and the result.
    // Throws DataError for a failing query.
    bool FindRecord(const QString &tableName, const QString &fieldName, const QVariant &dataValue);
    QString LastFindTable() const { return m_lastFindTable; }
    bool LastFindResult() const { return m_lastFindResult; }
    // Sets the display formats of percent and price fields from opc_Preco.
    void FormataPrecisaoCampos();
    // Price-table codes in use, rebuilt when TabPrecos opens.
    const QStringList &TabelasPreco() const { return m_tabelasPreco; }
    // The next opening of TabEstados keeps the table as it is, even empty:
    // an overwrite run that has just emptied it must not get the default
    // states back.
    void SkipDefaultStatesOnNextOpen() { m_skipDefaultStates = true; }
    // Whether the change log is kept, as given at construction.
    bool LogDadosAtivo() const { return m_logDados; }

    // Rule bodies (tdados_rules.cpp), bound to the datasets' events when
    // the module is built; callers have no reason to call them.
    void clientesAfterInsert(Dataset &ds);
    void condicoesAfterInsert(Dataset &ds);
    void representantesAfterInsert(Dataset &ds);
    void transportadorasAfterInsert(Dataset &ds);
    void senhasAfterInsert(Dataset &ds);
    void produtosAfterInsert(Dataset &ds);
    void produtosBeforePost(Dataset &ds);
    void unidadesBeforePost(Dataset &ds);
    void descontosBeforePost(Dataset &ds);
    void precosAfterOpen(Dataset &ds);
    void precosAfterPost(Dataset &ds);
    void estadosAfterOpen(Dataset &ds);
    void opcoesAfterOpen(Dataset &ds);
    void opcoesAfterPost(Dataset &ds);
    void checkUnidadeNegocio(const QVariant &value);
    void checkPreco(const QVariant &value);

private:
    void createDatasets();
    void bindRules();
    void resetStatements();
    void showRuleMessage(const QString &text);
    StagingTable *opcoes();
    bool optionFlag(const QString &field);
    QVariant optionValue(const QString &field);
    void novoCodigo(Dataset &ds, const QString &field, const QString &table, const QString &empty, int width);
    QString reservaCodigoCliente();
    // A statement of a rule, prepared at its first use after an open.
    SqliteStatement &ruleStatement(const QString &sql);
    void writeBackCounter();
    void flushLogDados();
    void semeiaCodigoCliente();
    QString agoraTexto();

    MessageSink *m_sink;
    bool m_logDados;
    StderrMessageSink m_stderrSink;
    Database m_conexao;
    QSqlQuery m_sqlTmp;
    bool m_newer = false;
    bool m_skipDefaultStates = false;
    std::vector<std::unique_ptr<StagingTable>> m_tables;  // in opening order
    QHash<QString, QString> m_keyFields;                  // table (lower case) -> key field
    std::unordered_map<QString, SqliteStatement> m_findQueries;
    std::unordered_map<QString, SqliteStatement> m_ruleStatements;
    SqliteStatement m_logUpsert, m_logBatch, m_counterRead, m_counterWrite;
    struct LogGroup {
        QByteArray table, letter, date; // UTF-8
        QByteArray keys;                // a JSON array of the keys
        std::vector<std::pair<qsizetype, qsizetype>> items; // each key's text in `keys`
    };
    static void sortLogKeys(LogGroup &g);
    std::vector<LogGroup> m_logPending; // this transaction's change log, in order
    quint64 m_logPendingTransaction = 0;
    bool m_counterKnown = false;   // m_counterSeen is what this module last wrote
    QVariant m_counterSeen;
    // Inside a transaction the write lock is ours from the first reservation
    // to the commit: later codes are counted here and written back once.
    quint64 m_counterTransaction = 0; // Database::transactionId() of the reservation; 0: none
    QString m_counterPending;         // the last code handed out, not yet written
    int m_commitHook = -1;
    qint64 m_agoraSegundo = -1;
    QString m_agoraTexto;
    QByteArray m_agoraUtf8;
    struct LogTarget {
        QString tableName;
        QByteArray table;    // UTF-8
        int keyIndex = -1;   // the key field's position in the dataset
        qsizetype fieldCount = 0;
    };
    std::unordered_map<const Dataset *, LogTarget> m_logTargets;
    struct ClientFields {
        const Dataset *dataset = nullptr;
        qsizetype fieldCount = 0;
        int codigo = -1, novo = -1, restricao = -1, tabPreco = -1;
    } m_clientFields;
    StagingTable *m_tabOpcoes = nullptr; // the options dataset the rules read, found once
    QStringList m_tabelasPreco;
    QString m_lastFindTable;
    bool m_lastFindResult = false;
};

} // namespace zira
