// The wizard's window and pages: controls, their names, captions and hints.
// What the controls do is in wizard.cpp and the page files.
#include "app/category_panel.h"
#include "app/icons.h"
#include "app/wizard.h"
#include "sources/structure.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace zira {

namespace {

// Sets the object name and returns the same pointer, so creating and naming a widget fit in one
// expression.
template <class W> W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// The accessible name is the caption without its '&' mnemonic markers: "&Cancelar" gives
// "Cancelar", while "< &Voltar" would give "< Voltar".
QPushButton *button(const QString &name, const QString &caption, QWidget *parent = nullptr)
{
    auto *b = named(new QPushButton(caption, parent), name);
    b->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    return b;
}

// The label's mnemonic moves focus to buddy, and buddy takes the caption, without '&', as its
// accessible name.
QLabel *buddyLabel(const QString &name, const QString &caption, QWidget *buddy)
{
    auto *l = named(new QLabel(caption), name);
    l->setBuddy(buddy);
    buddy->setAccessibleName(QString(caption).remove(QLatin1Char('&')));
    return l;
}

// A flat two-column list of origin and destination pairs. Uniform row heights let the view skip
// measuring each row, and both columns share the width equally.
QTreeWidget *relationView(const QString &name)
{
    auto *v = named(new QTreeWidget, name);
    v->setColumnCount(2);
    v->setHeaderLabels({QStringLiteral("Origem"), QStringLiteral("Destino")});
    v->setRootIsDecorated(false);
    v->setUniformRowHeights(true);
    v->header()->setSectionResizeMode(QHeaderView::Stretch);
    // A name too long for its half keeps its start and its extension.
    v->header()->setTextElideMode(Qt::ElideMiddle);
    return v;
}

// The record navigator of a grid: first, prior, next, last, then the
// editing buttons named in `extra` (Delete, Post, Cancel, Refresh).
QWidget *navigator(const QString &name, const QStringList &extra = {})
{
    auto *nav = named(new QWidget, name);
    auto *h = new QHBoxLayout(nav);
    h->setContentsMargins(0, 0, 0, 0);
    struct Button {
        const char *n, *t, *hint;
    };
    // Each entry holds an object-name suffix, the glyph shown and the tooltip, which also serves
    // as the accessible name.
    const Button buttons[] = {{"First", "|◀", "Primeiro registro"}, {"Prior", "◀", "Registro anterior"},
                              {"Next", "▶", "Próximo registro"},   {"Last", "▶|", "Último registro"},
                              {"Delete", "−", "Exclui registro"},   {"Post", "✓", "Grava registro"},
                              {"Cancel", "✗", "Cancela edição"},   {"Refresh", "↻", "Atualiza dados"}};
    for (const Button &b : buttons) {
        const QString which = QString::fromLatin1(b.n);
        // The four moving buttons are always created. Editing buttons appear only when named in
        // extra, and always in this table's order, whatever order extra uses.
        const bool moving = which == u"First" || which == u"Prior" || which == u"Next" || which == u"Last";
        if (!moving && !extra.contains(which))
            continue;
        // Buttons are named from the navigator's name, so "navFonte" gives "navFonteFirst",
        // "navFontePost" and so on.
        auto *tb = named(new QToolButton, name + which);
        tb->setText(QString::fromUtf8(b.t));
        tb->setToolTip(QString::fromUtf8(b.hint));
        tb->setAccessibleName(QString::fromUtf8(b.hint));
        // Every button starts disabled.
        tb->setEnabled(false);
        h->addWidget(tb);
    }
    // Keeps the buttons packed at the left.
    h->addStretch();
    return nav;
}
} // namespace

void TAssistente::buildWindow()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    Notebook = named(new QStackedWidget, QStringLiteral("Notebook"));
    // Pages are added in order 0 to kPageCount - 1, so a page's number is also its index in
    // Notebook.
    for (int p = 0; p < kPageCount; ++p)
        Notebook->addWidget(buildPage(p));
    layout->addWidget(Notebook, 1);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    auto *nav = new QHBoxLayout;
    nav->addStretch();
    Back = button(QStringLiteral("Back"), QStringLiteral("< &Voltar"));
    bCancel = button(QStringLiteral("bCancel"), QStringLiteral("&Cancelar"));
    Forward = button(QStringLiteral("Forward"), QStringLiteral("&Avançar >"));
    // Replaces the names that button took from the captions, which keep the "<" and ">" arrows.
    Back->setAccessibleName(QStringLiteral("Voltar"));
    Forward->setAccessibleName(QStringLiteral("Avançar"));
    // Auto-default is off so that Enter in a field does not press a navigation button. All three
    // buttons start hidden.
    for (QPushButton *b : {Back, bCancel, Forward}) {
        b->setMinimumWidth(96);
        b->setAutoDefault(false);
        b->setVisible(false);
        nav->addWidget(b);
    }
    layout->addLayout(nav);
    setCentralWidget(central);

    // The main menu's two items stand on the menu bar itself.
    mnConfig = menuBar()->addAction(QStringLiteral("Configuração"));
    mnConfig->setObjectName(QStringLiteral("mnConfig"));
    // The configuration item exists but starts hidden.
    mnConfig->setVisible(false);
    mnAbout = menuBar()->addAction(QStringLiteral("Sobre"));
    mnAbout->setObjectName(QStringLiteral("mnAbout"));
}

// Builds one page: a large title, the page text, and a content layout that the matching build
// function fills. The content layout is always a QVBoxLayout, which the casts in those functions
// rely on.
QWidget *TAssistente::buildPage(int p)
{
    auto *page = named(new QWidget, PageName(p));
    auto *v = new QVBoxLayout(page);
    Title[p] = named(new QLabel(PageTitle(p)), QStringLiteral("Title%1").arg(p));
    QFont f = Title[p]->font();
    // The title is 1.6 times the default size, so a 9-point font becomes 14.4 points, in bold.
    f.setPointSizeF(f.pointSizeF() * 1.6);
    f.setBold(true);
    Title[p]->setFont(f);
    Title[p]->setWordWrap(true);
    v->addWidget(Title[p]);
    Text[p] = named(new QLabel(LabelText(PageText(p))), QStringLiteral("Text%1").arg(p));
    Text[p]->setWordWrap(true);
    Text[p]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(Text[p]);
    auto *content = new QVBoxLayout;
    // Stretch 1 gives the content all the height left under the title and text.
    v->addLayout(content, 1);
    // A page number with no case here gets only its title and text.
    switch (p) {
    case PageDefault: buildDefaultPage(page, content); break;
    case PageInitialization: buildInitializationPage(page, content); break;
    case PageFormat: buildFormatPage(page, content); break;
    case PageTarget: buildTargetPage(page, content); break;
    case PageSource: buildSourcePage(page, content); break;
    case PageFields: buildFieldsPage(page, content); break;
    case PageMode: buildModePage(page, content); break;
    case PageRelation: buildRelationPage(page, content); break;
    case PageConfirmation: buildConfirmationPage(page, content); break;
    case PageValidation: buildValidationPage(page, content); break;
    case PageConclusion: buildConclusionPage(page, content); break;
    case PageBrowse: buildBrowsePage(page, content); break;
    }
    return page;
}

void TAssistente::buildDefaultPage(QWidget *, QLayout *content)
{
    auto *row = new QHBoxLayout;
    auto *icon = named(new QLabel, QStringLiteral("imgIntro"));
    icon->setPixmap(AppIcon(96));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);
    // The stretch keeps the icon at the left.
    row->addStretch();
    static_cast<QVBoxLayout *>(content)->addLayout(row);
    // Pushes the check box to the bottom of the page.
    static_cast<QVBoxLayout *>(content)->addStretch();
    chkNoIntro = named(new QCheckBox(QStringLiteral("Não mostrar esta página inicial novamente.")),
                       QStringLiteral("chkNoIntro"));
    content->addWidget(chkNoIntro);
}

void TAssistente::buildInitializationPage(QWidget *, QLayout *content)
{
    auto *row = new QHBoxLayout;
    // The project list takes the width, with the action buttons in a column on its right.
    ProjectsList = named(new QListWidget, QStringLiteral("ProjectsList"));
    ProjectsList->setAccessibleName(QStringLiteral("Projetos"));
    row->addWidget(ProjectsList, 1);
    auto *buttons = new QVBoxLayout;
    bNewProject = button(QStringLiteral("bNewProject"), QStringLiteral("Incluir NOVO"));
    bProjectName = button(QStringLiteral("bProjectName"), QStringLiteral("Alterar Nome"));
    bDelProject = button(QStringLiteral("bDelProject"), QStringLiteral("Excluir Projeto"));
    bProperties = button(QStringLiteral("bProperties"), QStringLiteral("Opções Básicas"));
    bClearTable = button(QStringLiteral("bClearTable"), QStringLiteral("Apagar Dados"));
    for (QPushButton *b : {bNewProject, bProjectName, bDelProject, bProperties, bClearTable}) {
        b->setAutoDefault(false);
        // Until a project is selected and open.
        b->setEnabled(b == bNewProject);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    row->addLayout(buttons);
    static_cast<QVBoxLayout *>(content)->addLayout(row, 1);
    // Msg1 is created empty, below the list.
    Msg1 = named(new QLabel, QStringLiteral("Msg1"));
    content->addWidget(Msg1);
}

// Builds the destination page as three collapsible panels: a KPX file, direct loading into a
// database, and loading online. panelExpanded keeps only one of them open.
void TAssistente::buildFormatPage(QWidget *, QLayout *content)
{
    cpArchive = new CategoryPanel(QStringLiteral("cpArchive"), QStringLiteral("Gerar arquivo KPX para envio à Morvane"));
    chkEmail = named(new QCheckBox(QStringLiteral("Enviar o arquivo via Internet automaticamente")),
                     QStringLiteral("chkEmail"));
    cpArchive->body()->addWidget(chkEmail);

    cpDatabase = new CategoryPanel(QStringLiteral("cpDatabase"), QStringLiteral("Carregar dados diretamente na base ZIR"));
    auto *form = new QGridLayout;
    eEngine = named(new QComboBox, QStringLiteral("eEngine"));
    eServer = named(new QLineEdit, QStringLiteral("eServer"));
    // eWIS gets its own row under the server, in the value columns only.
    eWIS = named(new QCheckBox(QStringLiteral("Usar segurança integrada do Windows")), QStringLiteral("eWIS"));
    eUsername = named(new QLineEdit, QStringLiteral("eUsername"));
    ePassword = named(new QLineEdit, QStringLiteral("ePassword"));
    ePassword->setEchoMode(QLineEdit::Password);
    eDatabase = named(new QLineEdit, QStringLiteral("eDatabase"));
    // bLocate and dbList are only shown or hidden by engineStates, never placed again, so the grid
    // cell they share must stay as set here.
    bLocate = button(QStringLiteral("bLocate"), QStringLiteral("..."));
    bLocate->setToolTip(QStringLiteral("Localizar"));
    bLocate->setAccessibleName(QStringLiteral("Localizar"));
    dbList = named(new QComboBox, QStringLiteral("dbList"));
    dbList->setEditable(true);
    bConnTest = button(QStringLiteral("bConnTest"), QStringLiteral("Testar Conexão"));
    auto *lEngine = buddyLabel(QStringLiteral("lEngine"), QStringLiteral("Mecanismo"), eEngine);
    lServer = buddyLabel(QStringLiteral("lServer"), QStringLiteral("Servidor"), eServer);
    lUsername = buddyLabel(QStringLiteral("lUsername"), QStringLiteral("Usuário"), eUsername);
    lPassword = buddyLabel(QStringLiteral("lPassword"), QStringLiteral("Senha"), ePassword);
    lDatabase = buddyLabel(QStringLiteral("lDatabase"), QStringLiteral("Banco de dados"), eDatabase);
    dbList->setAccessibleName(QStringLiteral("Banco de dados"));
    form->addWidget(lEngine, 0, 0);
    form->addWidget(eEngine, 0, 1, 1, 2);
    form->addWidget(lServer, 1, 0);
    form->addWidget(eServer, 1, 1, 1, 2);
    form->addWidget(eWIS, 2, 1, 1, 2);
    form->addWidget(lUsername, 3, 0);
    form->addWidget(eUsername, 3, 1, 1, 2);
    form->addWidget(lPassword, 4, 0);
    form->addWidget(ePassword, 4, 1, 1, 2);
    form->addWidget(lDatabase, 5, 0);
    // dbList lies over eDatabase and bLocate together; one of the two shows.
    form->addWidget(eDatabase, 5, 1);
    form->addWidget(bLocate, 5, 2);
    form->addWidget(dbList, 5, 1, 1, 2);
    // Column 1 takes the spare width, so the locate button stays narrow.
    form->setColumnStretch(1, 1);
    auto *testRow = new QHBoxLayout;
    testRow->addStretch();
    testRow->addWidget(bConnTest);
    cpDatabase->body()->addLayout(form);
    cpDatabase->body()->addLayout(testRow);

    cpOnline = new CategoryPanel(QStringLiteral("cpOnline"), QStringLiteral("Carregar dados na base ZIR Online"));
    auto *online = new QGridLayout;
    eSyncId = named(new QLineEdit, QStringLiteral("eSyncId"));
    eSyncPwd = named(new QLineEdit, QStringLiteral("eSyncPwd"));
    eSyncPwd->setEchoMode(QLineEdit::Password);
    online->addWidget(buddyLabel(QStringLiteral("lSyncId"), QStringLiteral("Usuário"), eSyncId), 0, 0);
    online->addWidget(eSyncId, 0, 1);
    online->addWidget(buddyLabel(QStringLiteral("lSyncPwd"), QStringLiteral("Senha"), eSyncPwd), 1, 0);
    online->addWidget(eSyncPwd, 1, 1);
    online->setColumnStretch(1, 1);
    bOnlineTest = button(QStringLiteral("bOnlineTest"), QStringLiteral("Testar Conexão"));
    auto *onlineRow = new QHBoxLayout;
    onlineRow->addStretch();
    onlineRow->addWidget(bOnlineTest);
    cpOnline->body()->addLayout(online);
    cpOnline->body()->addLayout(onlineRow);

    content->addWidget(cpArchive);
    content->addWidget(cpDatabase);
    content->addWidget(cpOnline);
    static_cast<QVBoxLayout *>(content)->addStretch();
    // The database panel starts hidden.
    cpDatabase->setVisible(false);
    // A password box shows "*", whatever the style's own mask.
    for (QLineEdit *e : {ePassword, eSyncPwd})
        e->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

// The table choices start empty and are added to the grid and the button group later. The
// exclusive group allows only one table to be checked.
void TAssistente::buildTargetPage(QWidget *, QLayout *content)
{
    rgTabela = named(new QGroupBox(QStringLiteral(" Selecione uma tabela ")), QStringLiteral("rgTabela"));
    rgTabelaLayout = new QGridLayout(rgTabela);
    rgTabelaButtons = new QButtonGroup(this);
    rgTabelaButtons->setExclusive(true);
    content->addWidget(rgTabela);
    static_cast<QVBoxLayout *>(content)->addStretch();
}

void TAssistente::buildSourcePage(QWidget *, QLayout *content)
{
    // The file box is always shown. Only one of the spreadsheet and text boxes is expected to
    // show, and both start hidden.
    auto *file = named(new QGroupBox(QStringLiteral("Arquivo")), QStringLiteral("gbArquivo"));
    auto *h = new QHBoxLayout(file);
    eFonte = named(new QLineEdit, QStringLiteral("eFonte"));
    eFonte->setAccessibleName(QStringLiteral("Arquivo"));
    bFonte = button(QStringLiteral("bFonte"), QStringLiteral("..."));
    bFonte->setToolTip(QStringLiteral("Localizar"));
    bFonte->setAccessibleName(QStringLiteral("Localizar"));
    h->addWidget(eFonte, 1);
    h->addWidget(bFonte);
    content->addWidget(file);

    gbPlanilha = named(new QGroupBox(QStringLiteral("Planilha")), QStringLiteral("gbPlanilha"));
    auto *pv = new QVBoxLayout(gbPlanilha);
    cbPlanilha = named(new QComboBox, QStringLiteral("cbPlanilha"));
    pv->addWidget(buddyLabel(QStringLiteral("lPlanilha"),
                             QStringLiteral("Selecione a planilha que contém os dados fontes para validação."),
                             cbPlanilha));
    pv->addWidget(cbPlanilha);
    content->addWidget(gbPlanilha);

    gbTexto = named(new QGroupBox(QStringLiteral("Formato")), QStringLiteral("gbTexto"));
    auto *tv = new QVBoxLayout(gbTexto);
    cbTexto = named(new QComboBox, QStringLiteral("cbTexto"));
    // The items are in a fixed order, so code that reads this box by index depends on it.
    cbTexto->addItems({QStringLiteral("Delimitado por tabulação"), QStringLiteral("Delimitado por vírgula"),
                       QStringLiteral("Delimitado por ponto-e-vírgula"), QStringLiteral("Delimitado por barra vertical"),
                       QStringLiteral("Largura fixa")});
    tv->addWidget(buddyLabel(QStringLiteral("lTexto"), QStringLiteral("Selecione o formato do arquivo texto fonte de dados."),
                             cbTexto));
    tv->addWidget(cbTexto);
    cbCodificacao = named(new QComboBox, QStringLiteral("cbCodificacao"));
    // Each encoding carries a data value beside its caption. The two are the same except for the
    // UTF-8 item.
    cbCodificacao->addItem(QStringLiteral("ANSI"), QStringLiteral("ANSI"));
    cbCodificacao->addItem(QStringLiteral("UTF-8"), QStringLiteral("65001"));
    cbCodificacao->addItem(QStringLiteral("Unicode"), QStringLiteral("Unicode"));
    cbCodificacao->addItem(QStringLiteral("OEM"), QStringLiteral("OEM"));
    tv->addWidget(buddyLabel(QStringLiteral("lCodificacao"), QStringLiteral("Codificação"), cbCodificacao));
    tv->addWidget(cbCodificacao);
    content->addWidget(gbTexto);
    gbPlanilha->setVisible(false);
    gbTexto->setVisible(false);
    static_cast<QVBoxLayout *>(content)->addStretch();
}

// Builds the fields page. The top half shows the source structure and an editor for its columns.
// The bottom half shows the source data with a navigator, a find and replace button, and a box for
// editing one cell. Every editing control starts disabled.
void TAssistente::buildFieldsPage(QWidget *, QLayout *content)
{
    gbSchema = named(new QGroupBox(QStringLiteral("Estrutura")), QStringLiteral("gbSchema"));
    auto *sh = new QHBoxLayout(gbSchema);
    // Starts with no rows and three columns, read-only, and selects whole rows.
    gridFields = named(new QTableWidget(0, 3), QStringLiteral("gridFields"));
    gridFields->setHorizontalHeaderLabels({QStringLiteral("Coluna"), QStringLiteral("Tipo"), QStringLiteral("Largura")});
    gridFields->setAccessibleName(QStringLiteral("Estrutura"));
    gridFields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridFields->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridFields->verticalHeader()->setDefaultSectionSize(20);
    sh->addWidget(gridFields, 1);
    auto *editor = new QGridLayout;
    edSchColName = named(new QLineEdit, QStringLiteral("edSchColName"));
    cbSchColType = named(new QComboBox, QStringLiteral("cbSchColType"));
    cbSchColType->addItems(StructureTypes());
    edSchColSize = named(new QLineEdit, QStringLiteral("edSchColSize"));
    // Zero to five digits. The empty text is accepted, so "" and "12345" pass but "123456" does
    // not.
    edSchColSize->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), edSchColSize));
    editor->addWidget(buddyLabel(QStringLiteral("lSchColName"), QStringLiteral("Coluna"), edSchColName), 0, 0);
    editor->addWidget(edSchColName, 0, 1);
    editor->addWidget(buddyLabel(QStringLiteral("lSchColType"), QStringLiteral("Tipo"), cbSchColType), 1, 0);
    editor->addWidget(cbSchColType, 1, 1);
    editor->addWidget(buddyLabel(QStringLiteral("lSchColSize"), QStringLiteral("Largura"), edSchColSize), 2, 0);
    editor->addWidget(edSchColSize, 2, 1);
    btSchInsert = button(QStringLiteral("btSchInsert"), QStringLiteral("Inserir"));
    btSchDelete = button(QStringLiteral("btSchDelete"), QStringLiteral("Excluir"));
    btSchPost = button(QStringLiteral("btSchPost"), QStringLiteral("Gravar"));
    btSchCancel = button(QStringLiteral("btSchCancel"), QStringLiteral("Cancelar"));
    auto *eb = new QGridLayout;
    eb->addWidget(btSchInsert, 0, 0);
    eb->addWidget(btSchDelete, 0, 1);
    eb->addWidget(btSchPost, 1, 0);
    eb->addWidget(btSchCancel, 1, 1);
    editor->addLayout(eb, 3, 0, 1, 2);
    // Row 4 takes the extra height and keeps the editor at the top.
    editor->setRowStretch(4, 1);
    sh->addLayout(editor);
    for (QWidget *w : std::initializer_list<QWidget *>{edSchColName, cbSchColType, edSchColSize, btSchInsert, btSchDelete,
                                                       btSchPost, btSchCancel})
        w->setEnabled(false);
    content->addWidget(gbSchema);

    gridFonte = named(new QTableView, QStringLiteral("gridFonte"));
    gridFonte->setAccessibleName(QStringLiteral("Dados"));
    gridFonte->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridFonte->verticalHeader()->setDefaultSectionSize(20);
    content->addWidget(gridFonte);
    auto *dataRow = new QHBoxLayout;
    edFieldData = named(new QLineEdit, QStringLiteral("edFieldData"));
    txFieldData = buddyLabel(QStringLiteral("txFieldData"),
                             QStringLiteral("Acione um duplo clique na célula de dados para seleção."), edFieldData);
    // The data navigator has every editing button; the browse page's has only Refresh.
    navFonte = navigator(QStringLiteral("navFonte"), {QStringLiteral("Delete"), QStringLiteral("Post"),
                                                      QStringLiteral("Cancel"), QStringLiteral("Refresh")});
    btFindReplace = button(QStringLiteral("btFindReplace"), QStringLiteral("Localizar e substituir"));
    // The edit box and its hint on a row of their own: beside the navigator
    // and the find button they had no room at the smallest window.
    dataRow->addWidget(navFonte);
    dataRow->addStretch();
    dataRow->addWidget(btFindReplace);
    auto *editRow = new QHBoxLayout;
    editRow->addWidget(txFieldData);
    editRow->addWidget(edFieldData, 1);
    static_cast<QVBoxLayout *>(content)->addLayout(dataRow);
    static_cast<QVBoxLayout *>(content)->addLayout(editRow);
    txFieldData->setEnabled(false);
    edFieldData->setEnabled(false);
    btFindReplace->setEnabled(false);
}

// Builds the import rules page. Updating only and ignoring empty fields start checked. Barcode
// generation starts unchecked.
void TAssistente::buildModePage(QWidget *, QLayout *content)
{
    auto *rules = named(new QGroupBox(QStringLiteral("Regras")), QStringLiteral("gbRegras"));
    auto *v = new QVBoxLayout(rules);
    chkUpdate = named(new QCheckBox(QStringLiteral("Apenas atualizar. Caso contrário todos os dados serão sobrepostos "
                                                   "excluindo os já existentes no destino.")),
                      QStringLiteral("chkUpdate"));
    chkUpdate->setChecked(true);
    auto *codbar = new QHBoxLayout;
    chkCodbar = named(new QCheckBox(QStringLiteral("Nos produtos sem código de barras, gerar número sequencial "
                                                   "automático a partir de ")),
                      QStringLiteral("chkCodbar"));
    edCodbar = named(new QLineEdit, QStringLiteral("edCodbar"));
    // At most twenty digits, with the empty text also allowed. The leading zeros typed here carry
    // meaning, as the tooltip says, so the text is kept as typed.
    edCodbar->setMaxLength(20);
    edCodbar->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edCodbar));
    edCodbar->setToolTip(LabelText(QStringLiteral("Informe um número preenchido com zeros à esquerda\r"
                                                  "para definir o comprimento do código de barras.")));
    edCodbar->setAccessibleName(QStringLiteral("Número inicial do código de barras"));
    edCodbar->setMaximumWidth(180);
    codbar->addWidget(chkCodbar);
    codbar->addWidget(edCodbar);
    codbar->addStretch();
    chkIgnore = named(new QCheckBox(QStringLiteral("Ignorar campos vazios exceto quando for chave primária.")),
                      QStringLiteral("chkIgnore"));
    chkIgnore->setChecked(true);
    // Long captions wrap in a label beside a bare box would lose the click
    // target; the captions fit the minimum width, so plain boxes serve.
    v->addWidget(chkUpdate);
    v->addLayout(codbar);
    v->addWidget(chkIgnore);
    content->addWidget(rules);
    static_cast<QVBoxLayout *>(content)->addStretch();
}

// Builds the relation page: the origin and destination name lists, and the list of pairs made from
// them.
void TAssistente::buildRelationPage(QWidget *, QLayout *content)
{
    auto *row = new QHBoxLayout;
    auto *sourceBox = named(new QGroupBox(QStringLiteral("Origem")), QStringLiteral("gbSource"));
    auto *sv = new QVBoxLayout(sourceBox);
    lbSource = named(new QListWidget, QStringLiteral("lbSource"));
    lbSource->setAccessibleName(QStringLiteral("Origem"));
    sv->addWidget(lbSource);
    auto *targetBox = named(new QGroupBox(QStringLiteral("Destino")), QStringLiteral("gbTarget"));
    auto *tv = new QVBoxLayout(targetBox);
    lbTarget = named(new QListWidget, QStringLiteral("lbTarget"));
    lbTarget->setAccessibleName(QStringLiteral("Destino"));
    tv->addWidget(lbTarget);
    // Both lists drag and drop both ways, and drops copy by default, so a dragged name also stays
    // in its own list.
    for (QListWidget *l : {lbSource, lbTarget}) {
        l->setDragEnabled(true);
        l->setAcceptDrops(true);
        l->setDragDropMode(QAbstractItemView::DragDrop);
        l->setDefaultDropAction(Qt::CopyAction);
    }
    gbRelation = named(new QGroupBox(QStringLiteral("Relacionamento")), QStringLiteral("gbRelation"));
    auto *rv = new QVBoxLayout(gbRelation);
    // relationView is used again on the confirmation page, so both pages show their pairs the same
    // way.
    vlRelation = relationView(QStringLiteral("vlRelation"));
    vlRelation->setAccessibleName(QStringLiteral("Relacionamento"));
    rv->addWidget(vlRelation);
    btRestart = button(QStringLiteral("btRestart"), QStringLiteral("Reiniciar"));
    auto *rb = new QHBoxLayout;
    rb->addStretch();
    rb->addWidget(btRestart);
    rv->addLayout(rb);
    // The relation list's titles carry the file and table names: it gets
    // the room, the two name lists are short.
    row->addWidget(sourceBox, 1);
    row->addWidget(targetBox, 1);
    row->addWidget(gbRelation, 3);
    static_cast<QVBoxLayout *>(content)->addLayout(row, 1);
}

void TAssistente::buildConfirmationPage(QWidget *, QLayout *content)
{
    gbConfRelation = named(new QGroupBox(QStringLiteral("Relacionamento")), QStringLiteral("gbConfRelation"));
    auto *v = new QVBoxLayout(gbConfRelation);
    vlConfRelation = relationView(QStringLiteral("vlConfRelation"));
    vlConfRelation->setAccessibleName(QStringLiteral("Relacionamento"));
    v->addWidget(vlConfRelation);
    content->addWidget(gbConfRelation);
}

// The progress box has no title, and the log takes all the spare height.
void TAssistente::buildValidationPage(QWidget *, QLayout *content)
{
    gbProgress = named(new QGroupBox(QString()), QStringLiteral("gbProgress"));
    auto *pv = new QVBoxLayout(gbProgress);
    txProgress = named(new QLabel(QStringLiteral("Aguarde...")), QStringLiteral("txProgress"));
    bProgress = named(new QProgressBar, QStringLiteral("bProgress"));
    bProgress->setAccessibleName(QStringLiteral("Progresso"));
    txTime = named(new QLabel, QStringLiteral("txTime"));
    pv->addWidget(txProgress);
    pv->addWidget(bProgress);
    pv->addWidget(txTime);
    gbLog = named(new QGroupBox(QStringLiteral("Log")), QStringLiteral("gbLog"));
    auto *lv = new QVBoxLayout(gbLog);
    mLog = named(new QPlainTextEdit, QStringLiteral("mLog"));
    mLog->setReadOnly(true);
    // Log lines do not wrap, so each entry stays on one line and scrolls sideways.
    mLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    mLog->setAccessibleName(QStringLiteral("Log"));
    lv->addWidget(mLog);
    content->addWidget(gbProgress);
    content->addWidget(gbLog);
    static_cast<QVBoxLayout *>(content)->setStretchFactor(gbLog, 1);
}

// Builds the conclusion page: the tables validated, with the follow-up actions and a result label
// beside them.
void TAssistente::buildConclusionPage(QWidget *, QLayout *content)
{
    auto *row = new QHBoxLayout;
    gbTables = named(new QGroupBox(QStringLiteral("Tabelas validadas")), QStringLiteral("gbTables"));
    auto *tv = new QVBoxLayout(gbTables);
    // The object name, "chkTabelas", differs from the member's name.
    chkTables = named(new QListWidget, QStringLiteral("chkTabelas"));
    // Mouse and other events on the list's viewport pass first through this window's eventFilter.
    // With no selection, the rows show state without highlighting.
    chkTables->viewport()->installEventFilter(this);
    chkTables->setAccessibleName(QStringLiteral("Tabelas"));
    chkTables->setSelectionMode(QAbstractItemView::NoSelection);
    tv->addWidget(chkTables);
    gbOptions = named(new QGroupBox(QString()), QStringLiteral("gbOptions"));
    auto *ov = new QVBoxLayout(gbOptions);
    bViewRecords = button(QStringLiteral("bViewRecords"), QStringLiteral("Visualizar registros"));
    bRunAnother = button(QStringLiteral("bRunAnother"), QStringLiteral("Importar outra tabela"));
    bHomeStart = button(QStringLiteral("bHomeStart"), QStringLiteral("Voltar à tela inicial"));
    bExitApplication = button(QStringLiteral("bExitApplication"), QStringLiteral("Sair do Assistente"));
    for (QPushButton *b : {bViewRecords, bRunAnother, bHomeStart, bExitApplication}) {
        b->setAutoDefault(false);
        ov->addWidget(b);
    }
    ov->addStretch();
    txCounts = named(new QLabel, QStringLiteral("txCounts"));
    txCounts->setAccessibleName(QStringLiteral("Resultado"));
    // The result label allows clicking links and selecting text, and starts hidden.
    txCounts->setTextInteractionFlags(Qt::TextBrowserInteraction);
    txCounts->setVisible(false);
    ov->addWidget(txCounts);
    row->addWidget(gbTables, 1);
    row->addWidget(gbOptions);
    static_cast<QVBoxLayout *>(content)->addLayout(row, 1);
}

// Builds the record browser: a filter made of table, field, value and an enable box, a read-only
// grid, and a navigator whose only editing button is Refresh.
void TAssistente::buildBrowsePage(QWidget *, QLayout *content)
{
    gbFilter = named(new QGroupBox(QString()), QStringLiteral("gbFilter"));
    auto *g = new QGridLayout(gbFilter);
    cbTable = named(new QComboBox, QStringLiteral("cbTable"));
    cbField = named(new QComboBox, QStringLiteral("cbField"));
    edValue = named(new QLineEdit, QStringLiteral("edValue"));
    chkFilter = named(new QCheckBox(QStringLiteral("Habilitar")), QStringLiteral("chkFilter"));
    g->addWidget(buddyLabel(QStringLiteral("lTable"), QStringLiteral("Tabela"), cbTable), 0, 0);
    g->addWidget(cbTable, 0, 1);
    g->addWidget(buddyLabel(QStringLiteral("lField"), QStringLiteral("Buscar em"), cbField), 0, 2);
    g->addWidget(cbField, 0, 3);
    g->addWidget(buddyLabel(QStringLiteral("lValue"), QStringLiteral("Conteúdo"), edValue), 1, 0);
    g->addWidget(edValue, 1, 1, 1, 2);
    g->addWidget(chkFilter, 1, 3);
    // Columns 1 and 3, the table and the field boxes, share the spare width equally.
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);
    content->addWidget(gbFilter);
    gridTable = named(new QTableView, QStringLiteral("gridTable"));
    gridTable->setAccessibleName(QStringLiteral("Registros"));
    gridTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridTable->verticalHeader()->setDefaultSectionSize(20);
    content->addWidget(gridTable);
    auto *row = new QHBoxLayout;
    navTable = navigator(QStringLiteral("navTable"), {QStringLiteral("Refresh")});
    txRecords = named(new QLabel, QStringLiteral("txRecords"));
    row->addWidget(navTable);
    row->addStretch();
    // txRecords sits at the right end of the navigator row.
    row->addWidget(txRecords);
    static_cast<QVBoxLayout *>(content)->addLayout(row);
}

} // namespace zira
