/*
 * Lists the staging tables returned by TablesWithRecords as checkable rows and empties the ones
 * the user ticks and confirms. Each showing rebuilds the list through fillList. m_tables runs in
 * parallel with the rows, so row i stands for m_tables.at(i). Ticking a row enables "Apagar".
 * bApagarClick asks for confirmation, passes the ticked names in list order to DeleteTableRecords,
 * unticks the rows for the tables it emptied, and lists again.
 */
#include "app/del_tbl_data.h"

#include "app/cfg_project.h"
#include "common/message.h"
#include "review/table_data.h"
#include "zir/catalogue.h"
#include "zir/tdados.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace zira {

namespace {
// One width is shared by the header text and the list so that they line up.
constexpr int kContentWidth = 360;
}

TDelTblData::TDelTblData(TDados &dados, MessageSink &sink, const QStringList &tableNames, QWidget *parent)
    : QDialog(parent), m_dados(dados), m_sink(sink), m_tableNames(tableNames)
{
    setObjectName(QStringLiteral("TDelTblData"));
    setWindowTitle(QStringLiteral("Apagamento de dados"));

    m_header = new ProjectHeader(QStringLiteral("Selecione a(s) tabela(s) que deseja apagar os dados existentes."),
                                 kContentWidth, this);
    chkTabelas = new QListWidget(this);
    chkTabelas->setObjectName(QStringLiteral("chkTabelas"));
    chkTabelas->setAccessibleName(QStringLiteral("Tabelas"));
    chkTabelas->setFixedSize(kContentWidth, 220);
    bApagar = new QPushButton(QStringLiteral("Apagar"), this);
    bApagar->setObjectName(QStringLiteral("bApagar"));
    bApagar->setEnabled(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bApagar);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addWidget(chkTabelas);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(chkTabelas, &QListWidget::itemChanged, this, &TDelTblData::chkTabelasClickCheck);
    connect(bApagar, &QPushButton::clicked, this, &TDelTblData::bApagarClick);
}

void TDelTblData::setProjectName(const QString &name)
{
    m_header->setProjectName(name);
}

void TDelTblData::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    fillList();
}

void TDelTblData::fillList()
{
    {
        // Signals are blocked while clearing and refilling, so itemChanged does not run
        // chkTabelasClickCheck for each row. The button state is reset by hand instead.
        const QSignalBlocker blocker(chkTabelas);
        chkTabelas->clear();
    }
    bApagar->setEnabled(false);
    m_tables = TablesWithRecords(m_dados, m_tableNames, m_sink);
    const QSignalBlocker blocker(chkTabelas);
    for (const QString &table : std::as_const(m_tables)) {
        auto *item = new QListWidgetItem(FullTableName(table), chkTabelas);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    if (m_tables.isEmpty()) {
        // Queued, so the box comes up over the dialog rather than before it.
        QTimer::singleShot(0, this, [this] {
            m_sink.ExibeMensagem(QStringLiteral("Nenhuma tabela possui dados!"), MessageKind::Warning, Btn::OK);
        });
    }
}

void TDelTblData::chkTabelasClickCheck()
{
    // The loop stops at the first ticked row. "Apagar" stays enabled while at least one row is
    // ticked.
    bool any = false;
    for (int i = 0; i < chkTabelas->count() && !any; ++i)
        any = chkTabelas->item(i)->checkState() == Qt::Checked;
    bApagar->setEnabled(any);
}

void TDelTblData::bApagarClick()
{
    if (m_sink.ExibeMensagem(QStringLiteral("Confirmar o apagamento de dados das tabelas selecionadas?"),
                             MessageKind::Confirmation, Btn::Yes | Btn::No)
        != MsgResult::Yes)
        return;
    QStringList ticked;
    QList<QListWidgetItem *> items;
    // Row i names table m_tables.at(i), so `ticked` and `items` both keep the list's order.
    for (int i = 0; i < chkTabelas->count(); ++i) {
        if (chkTabelas->item(i)->checkState() == Qt::Checked) {
            ticked << m_tables.at(i);
            items << chkTabelas->item(i);
        }
    }
    const int emptied = DeleteTableRecords(m_dados, ticked, m_sink);
    // The first `emptied` items are unticked, one for each table DeleteTableRecords reports
    // cleared. For example, three ticked tables with a return of 1 untick only the first row.
    for (int i = 0; i < emptied; ++i)
        items.at(i)->setCheckState(Qt::Unchecked);
    fillList();
}

} // namespace zira
