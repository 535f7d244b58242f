/*
 * Reads and writes the project's option rows in the staging tables TabOpcoes and TabOpcoesExtras.
 * OpenOptionsTable fetches a table from the data module and opens it, or re-reads it if it is
 * already open. SetProjectOptions opens both tables and puts each assignment into a pending edit
 * or insert. It posts both tables under one transaction only after every assignment has been
 * placed and checked. Any exception cancels the pending edits and becomes the returned error text.
 */
#include "project/project_options.h"

#include "common/message.h"
#include "zir/tdados.h"

namespace zira {

namespace {

// Fields the dialog offers as a fixed choice, and the largest choice.
int LargestChoice(const QString &field)
{
    // Returns the highest allowed value for a field that offers a fixed set of choices. The name
    // matches whatever its letter case; -1 means the field has no such limit.
    if (field.compare(QLatin1String("opc_TabPreco"), Qt::CaseInsensitive) == 0)
        return 2;
    if (field.compare(QLatin1String("opc_Preco"), Qt::CaseInsensitive) == 0)
        return 4;
    return -1;
}

} // namespace

StagingTable &OpenOptionsTable(TDados &dados, const QString &name)
{
    StagingTable *table = dados.GetTTable(name);
    if (!table)
        throw DataError(QStringLiteral("A tabela %1 não está disponível.").arg(name));
    // Refreshing an open table picks up what other code posted since it was opened, so the checks
    // below see the current row.
    if (table->isOpen())
        table->refresh();
    else
        table->open();
    return *table;
}

bool SetProjectOptions(TDados &dados, const QList<QPair<QString, QString>> &assignments, QString *error)
{
    StagingTable *opcoes = nullptr;
    StagingTable *extras = nullptr;
    try {
        opcoes = &OpenOptionsTable(dados, QStringLiteral("TabOpcoes"));
        extras = &OpenOptionsTable(dados, QStringLiteral("TabOpcoesExtras"));
        for (const auto &[field, value] : assignments) {
            // Opcoes is searched first, so a field name present in both tables is written to
            // Opcoes.
            StagingTable *table = opcoes->hasField(field) ? opcoes : extras->hasField(field) ? extras : nullptr;
            if (!table)
                throw DataError(QStringLiteral("O campo %1 não existe nas opções do projeto (Opcoes, OpcoesExtras).")
                                    .arg(field));
            // Edit or insert starts only from Browse; later fields of the same table join the
            // record already pending, so one post saves them all.
            if (table->state() == DatasetState::Browse) {
                if (table->hasRecord())
                    table->edit();
                else
                    table->insert();
            }
            table->setValue(field, value);
            const int largest = LargestChoice(field);
            // The check runs after setValue, so it sees the field's converted value. For
            // opc_TabPreco, "3" becomes 3, which is greater than 2 and throws; a NULL value is not
            // checked.
            if (largest >= 0 && !table->isNull(field)) {
                const int choice = table->value(field).toInt();
                if (choice < 0 || choice > largest)
                    throw DataError(QStringLiteral("'%1' não é uma opção de %2 (de 0 a %3).")
                                        .arg(value, table->field(field).name)
                                        .arg(largest));
            }
        }
        // Posting starts only once every assignment has been placed without an exception.
        TransactionGuard transaction(dados.ConexaoBD());
        for (StagingTable *table : {opcoes, extras})
            if (table->state() != DatasetState::Browse)
                table->post();
        transaction.commit();
        return true;
    } catch (const std::exception &e) {
        // Either pointer is still null if opening that table threw; any table left in edit or
        // insert is cancelled.
        for (StagingTable *table : {opcoes, extras})
            if (table && table->isOpen() && table->state() != DatasetState::Browse)
                table->cancel();
        if (error)
            *error = ErrorMessage(e);
        return false;
    }
}

} // namespace zira
