/*
 * Builds the project's basic configuration dialog from three kinds of bound controls: check boxes,
 * line edits and radio groups, each registered with the name of the field it edits. On each
 * showing, loadRows fills the controls from TabOpcoes, falling back to TabOpcoesExtras, with
 * signals blocked, then snapshots them in m_loaded. Apply compares the current control values with
 * that snapshot and passes only the changed fields to SetProjectOptions, then reloads. The save
 * folder is not a bound field: it lives in m_folder and is taken from its edit only on a
 * successful Apply.
 */
#include "app/cfg_project.h"

#include "app/message_box.h"
#include "common/message.h"
#include "project/project_options.h"
#include "zir/tdados.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace zira {

namespace {

constexpr int kContentWidth = 600;

// Groups packed close, so the dialog fits a 600-pixel screen.
void Compact(QBoxLayout *layout)
{
    // Two pixels between rows, with 8-pixel side and 4-pixel top and bottom margins.
    layout->setSpacing(2);
    layout->setContentsMargins(8, 4, 8, 4);
}

} // namespace

ProjectHeader::ProjectHeader(const QString &explanation, int width, QWidget *parent) : QWidget(parent)
{
    txProjeto = new QLabel(this);
    txProjeto->setObjectName(QStringLiteral("txProjeto"));
    txProjeto->setWordWrap(true);
    // Plain text, so a name containing markup characters shows as typed.
    txProjeto->setTextFormat(Qt::PlainText);
    QFont bold = txProjeto->font();
    bold.setBold(true);
    txProjeto->setFont(bold);
    // A fixed width gives setProjectName a known width to measure wrapping against.
    txProjeto->setFixedWidth(width);
    m_explanation = new QLabel(explanation, this);
    m_explanation->setObjectName(QStringLiteral("txExplicacao"));
    m_explanation->setWordWrap(true);
    m_explanation->setFixedWidth(width);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(txProjeto);
    layout->addWidget(m_explanation);
}

void ProjectHeader::setProjectName(const QString &name)
{
    txProjeto->setText(name);
    // A name that wraps takes the explanation's room.
    const QFontMetrics metrics(txProjeto->font());
    // Measures the name wrapped at the label's width, with a 10000-pixel height cap. A name that
    // needs two lines is about twice metrics.height() tall, which hides the explanation.
    const QRect needed = metrics.boundingRect(QRect(0, 0, txProjeto->width(), 10000), Qt::TextWordWrap, name);
    m_explanation->setHidden(needed.height() > metrics.height());
}

QString ProjectHeader::projectName() const
{
    return txProjeto->text();
}

TCfgProject::TCfgProject(TDados &dados, MessageSink &sink, QWidget *parent)
    : QDialog(parent), m_dados(dados), m_sink(sink)
{
    setObjectName(QStringLiteral("TCfgProject"));
    setWindowTitle(QStringLiteral("Configuração básica"));

    m_header = new ProjectHeader(QStringLiteral("Efetue a configuração básica do projeto."), kContentWidth, this);

    QWidget *evento = buildTextGroup(QStringLiteral("Evento"), QStringLiteral("opc_Evento"));
    QWidget *locatario = buildTextGroup(QStringLiteral("Locatário"), QStringLiteral("opc_Nome"));
    QWidget *usar = buildCheckGroup(
        QStringLiteral("Usar"),
        {{QStringLiteral("Unidade de Negócio"), QStringLiteral("opc_UnidadeNegocio")},
         {QStringLiteral("Código para Clientes (ou CPF/CNPJ)"), QStringLiteral("opc_ClienteCodigo")},
         {QStringLiteral("Conferência da Inscrição CPF/CNPJ"), QStringLiteral("opc_ChecarInscricao")},
         {QStringLiteral("Condição de Pagamento"), QStringLiteral("opc_Condicao")},
         {QStringLiteral("Transportadora"), QStringLiteral("opc_Transportadora")},
         {QStringLiteral("Ponto Decimal para Exportar Dados"), QStringLiteral("opc_PontoDecimal")}});
    // Radio ids are caption indexes, and the id is the stored value: "Tabela de Preços" is 0,
    // "Dois preços por produto" is 2.
    QWidget *precos = buildChoiceGroup(QStringLiteral("Preços"), QStringLiteral("opc_TabPreco"),
                                       {QStringLiteral("Tabela de Preços"), QStringLiteral("Preço único por produto"),
                                        QStringLiteral("Dois preços por produto")},
                                       false);
    // Here the id equals the number of decimal places, 0 to 4, laid out in one row.
    QWidget *casas = buildChoiceGroup(QStringLiteral("Casas Decimais"), QStringLiteral("opc_Preco"),
                                      {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                       QStringLiteral("3"), QStringLiteral("4")},
                                      true);
    QWidget *opcoes = buildCheckGroup(
        QStringLiteral("Opções"),
        {{QStringLiteral("Utilizar senha padrão nas liberações (senão as senhas deverão ser cadastradas)"),
          QStringLiteral("opc_SenhaPadrao")},
         {QStringLiteral("Permitir desconto comercial no pedido"), QStringLiteral("opc_DescontoComercial")},
         {QStringLiteral("Ratear desconto geral nos itens do pedido"), QStringLiteral("opc_DescRateio")},
         {QStringLiteral("Não utilizar o IPI no sistema (inclusive nos pedidos)"), QStringLiteral("opc_SemIPI")},
         {QStringLiteral("Usar a embalagem do produto como quantidade da caixa máster"),
          QStringLiteral("opc_UsaEmbMaster")},
         {QStringLiteral("Manter datas de disponibilidade de estoque para produtos com entrega diferenciada"),
          QStringLiteral("opc_EstoqueDif")}});

    auto *folderGroup = new QGroupBox(QStringLiteral("Salvar arquivos em"), this);
    folderGroup->setObjectName(QStringLiteral("gbFolder"));
    edFolder = new QLineEdit(folderGroup);
    edFolder->setObjectName(QStringLiteral("edFolder"));
    edFolder->setAccessibleName(folderGroup->title());
    bDir = new QPushButton(QStringLiteral("..."), folderGroup);
    bDir->setObjectName(QStringLiteral("bDir"));
    bDir->setToolTip(QStringLiteral("Selecionar pasta"));
    bDir->setAccessibleName(QStringLiteral("Selecionar pasta"));
    bDir->setFixedWidth(32);
    auto *folderRow = new QHBoxLayout(folderGroup);
    folderRow->addWidget(edFolder);
    folderRow->addWidget(bDir);

    // The helper creates the three buttons and stores them in bOk, bCancel and bApply.
    QHBoxLayout *buttons = OkCancelApplyRow(this, &bOk, &bCancel, &bApply);

    // Two columns: the short fields, the choices and the folder on the right
    // of the "Usar" boxes (so the dialog fits a 600-pixel screen); the long
    // "Opções" captions take the whole width.
    auto *grid = new QGridLayout;
    grid->addWidget(evento, 0, 0);
    grid->addWidget(locatario, 0, 1);
    // "Usar" spans rows 1 to 3 of the left column, beside the prices, the decimals and the folder.
    grid->addWidget(usar, 1, 0, 3, 1);
    grid->addWidget(precos, 1, 1);
    grid->addWidget(casas, 2, 1);
    grid->addWidget(folderGroup, 3, 1);
    // Equal stretch gives both columns the same width.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_header);
    layout->addLayout(grid);
    layout->addWidget(opcoes);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The folder edit only enables Apply. It is not in controlValues, so it is never sent to
    // SetProjectOptions.
    connect(edFolder, &QLineEdit::textChanged, this, &TCfgProject::AnyChange);
    connect(bDir, &QPushButton::clicked, this, &TCfgProject::bDirClick);
    connect(bApply, &QPushButton::clicked, this, &TCfgProject::bApplyClick);
    connect(bOk, &QPushButton::clicked, this, &TCfgProject::bOkClick);
    connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QWidget *TCfgProject::buildCheckGroup(const QString &title, const QList<QPair<QString, QString>> &boxes)
{
    auto *group = new QGroupBox(title, this);
    auto *layout = new QVBoxLayout(group);
    Compact(layout);
    for (const auto &[caption, field] : boxes) {
        auto *box = new QCheckBox(caption, group);
        box->setObjectName(field);
        layout->addWidget(box);
        // The pairing of box and field is what loadRows and controlValues iterate.
        m_checks.append({box, field});
        connect(box, &QCheckBox::toggled, this, &TCfgProject::AnyChange);
    }
    return group;
}

QWidget *TCfgProject::buildTextGroup(const QString &title, const QString &field)
{
    auto *group = new QGroupBox(title, this);
    auto *edit = new QLineEdit(group);
    edit->setObjectName(field);
    edit->setAccessibleName(title);
    auto *layout = new QVBoxLayout(group);
    Compact(layout);
    layout->addWidget(edit);
    // The field's stored size later becomes this edit's maximum length.
    m_texts.append({edit, field});
    connect(edit, &QLineEdit::textChanged, this, &TCfgProject::AnyChange);
    return group;
}

QWidget *TCfgProject::buildChoiceGroup(const QString &title, const QString &field, const QStringList &captions,
                                       bool oneRow)
{
    // The group box is the bound control, as a radio group is one control.
    auto *group = new QGroupBox(title, this);
    group->setObjectName(field);
    auto *buttons = new QButtonGroup(group);
    // A QHBoxLayout or a QVBoxLayout, held through their common base so the code below serves
    // both.
    QBoxLayout *layout = oneRow ? static_cast<QBoxLayout *>(new QHBoxLayout(group)) : new QVBoxLayout(group);
    Compact(layout);
    for (int i = 0; i < captions.size(); ++i) {
        auto *radio = new QRadioButton(captions[i], group);
        // Object names are the field plus the index, for example opc_Preco2.
        radio->setObjectName(field + QString::number(i));
        buttons->addButton(radio, i);
        layout->addWidget(radio);
    }
    if (oneRow)
        layout->addStretch();
    m_choices.append({buttons, field});
    // idToggled fires for the button losing its check and for the one gaining it. Only the gain is
    // passed on.
    connect(buttons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            AnyChange();
    });
    return group;
}

void TCfgProject::setProjectName(const QString &name)
{
    m_header->setProjectName(name);
}

void TCfgProject::setProjectFolder(const QString &folder)
{
    m_folder = folder;
    // Blocked so that setting the folder from outside does not enable Apply.
    const QSignalBlocker blocker(edFolder);
    edFolder->setText(folder);
}

void TCfgProject::showEvent(QShowEvent *event)
{
    // Reset on each showing and set by a successful Apply.
    m_hasChanged = false;
    loadRows();
    bApply->setEnabled(false);
    QDialog::showEvent(event);
}

QMap<QString, QString> TCfgProject::controlValues() const
{
    // Checks become "1" or "0", edits their text as typed, and radio groups the checked id, or an
    // empty string when none is chosen.
    QMap<QString, QString> values;
    for (const Check &c : m_checks)
        values.insert(c.field, c.box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    for (const Text &t : m_texts)
        values.insert(t.field, t.edit->text());
    for (const Choice &c : m_choices) {
        const int id = c.group->checkedId();
        values.insert(c.field, id < 0 ? QString() : QString::number(id));
    }
    return values;
}

bool TCfgProject::loadRows()
{
    try {
        StagingTable &opcoes = OpenOptionsTable(m_dados, QStringLiteral("TabOpcoes"));
        StagingTable &extras = OpenOptionsTable(m_dados, QStringLiteral("TabOpcoesExtras"));
        const auto value = [&](const QString &field) {
            // TabOpcoes is searched first. A field in neither table reads as a null QVariant:
            // unchecked, empty text, no choice.
            const Dataset &table = opcoes.hasField(field) ? opcoes : extras;
            return table.hasField(field) ? table.value(field) : QVariant();
        };
        for (const Check &c : m_checks) {
            const QSignalBlocker blocker(c.box);
            c.box->setChecked(value(c.field).toBool());
        }
        for (const Text &t : m_texts) {
            const QSignalBlocker blocker(t.edit);
            const Dataset &table = opcoes.hasField(t.field) ? opcoes : extras;
            if (table.hasField(t.field))
                t.edit->setMaxLength(table.field(t.field).size > 0 ? table.field(t.field).size : 32767);
            t.edit->setText(value(t.field).toString());
        }
        for (const Choice &c : m_choices) {
            const QSignalBlocker blocker(c.group);
            const QVariant stored = value(c.field);
            bool ok = false;
            const int id = stored.toInt(&ok);
            // For example, a stored 7 for "Casas Decimais" has no button 7, and non-numeric text
            // fails toInt. In both cases button is null.
            QAbstractButton *button = stored.isNull() || !ok ? nullptr : c.group->button(id);
            // A stored value outside the choices shows none chosen, as it is.
            c.group->setExclusive(false);
            // An exclusive group will not let its checked button be unchecked, so exclusivity is
            // off while each button is set.
            for (QAbstractButton *b : c.group->buttons()) {
                // Each button is blocked as well as the group, so the load reports no change from
                // either.
                const QSignalBlocker inner(b);
                b->setChecked(b == button);
            }
            c.group->setExclusive(true);
        }
        // The baseline that Apply diffs against.
        m_loaded = controlValues();
        return true;
    } catch (const std::exception &e) {
        m_sink.ExibeMensagem(ErrorMessage(e), MessageKind::Error, Btn::OK);
        // Even after a failed load, the baseline matches what the controls show, so Apply sends
        // only what the user changes afterwards.
        m_loaded = controlValues();
        return false;
    }
}

void TCfgProject::AnyChange()
{
    bApply->setEnabled(true);
}

bool TCfgProject::bApplyClick()
{
    QList<QPair<QString, QString>> assignments;
    const QMap<QString, QString> now = controlValues();
    // For example, toggling only opc_SemIPI from "0" to "1" gives one assignment. Iterating the
    // QMap yields the assignments in field-name order.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_loaded.value(it.key()) != it.value())
            assignments.append({it.key(), it.value()});
    if (!assignments.isEmpty()) {
        QString error;
        // On failure nothing is reloaded, Apply stays enabled and m_folder keeps its old value.
        if (!SetProjectOptions(m_dados, assignments, &error)) {
            m_sink.ExibeMensagem(error, MessageKind::Error, Btn::OK);
            return false;
        }
    }
    // Reloading refreshes the controls and m_loaded from the tables after the write; its result is
    // not checked.
    loadRows();
    m_folder = edFolder->text();
    // Set even when no field differed, for example when only the folder changed.
    m_hasChanged = true;
    bApply->setEnabled(false);
    return true;
}

void TCfgProject::bOkClick()
{
    // A failed save keeps the dialog open with the user's changes.
    if (bApply->isEnabled() && !bApplyClick())
        return;
    accept();
}

void TCfgProject::bDirClick()
{
    // The dialog starts at the current text. A cancelled dialog returns an empty string and leaves
    // the edit alone; a chosen folder fires textChanged and so enables Apply.
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Selecione o local de gravação dos arquivos do projeto:"), edFolder->text());
    if (!folder.isEmpty())
        edFolder->setText(folder);
}

} // namespace zira
