// The page machine of the wizard: start-up, RefreshPage, page changes with
// the access-code gate and the leave actions, Forward, Back, Cancel, closing
// and the main menu, and the shared change handler AnyChange.
#include "app/wizard.h"

#include "app/about_box.h"
#include "app/category_panel.h"
#include "app/cfg_assist.h"
#include "app/find_replace_dialog.h"
#include "app/message_box.h"
#include "common/text.h"
#include "common/version.h"
#include "project/project_log.h"
#include "settings/ini_file.h"
#include "settings/program_paths.h"
#include "zir/catalogue.h"
#include "zira_version.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFile>
#include <QGroupBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeWidget>

namespace zira {

void SetQuietly(QCheckBox *box, bool checked)
{
    // Blocking signals keeps toggled from reaching AnyChange, so a value loaded from settings is
    // not taken for a user's click.
    const QSignalBlocker block(box);
    box->setChecked(checked);
}

TAssistente::TAssistente(const Providers &providers, WizardHooks hooks, QWidget *parent)
    : QMainWindow(parent), m_hooks(std::move(hooks))
{
    setObjectName(QStringLiteral("TAssistente"));
    // A sink from the hooks is used as given and is not owned; otherwise the window owns a
    // DialogMessageSink parented to itself, and m_messages points at whichever one applies.
    if (m_hooks.messages) {
        m_messages = m_hooks.messages;
    } else {
        m_ownMessages = std::make_unique<DialogMessageSink>(this);
        m_messages = m_ownMessages.get();
    }
    ProgramFolder = zira::ProgramFolder();
    ProgramName = zira::ProgramName();
    ProgramVersion = QString::fromLatin1(version::ProgramVersion);
    SettingsFile = zira::SettingsFile();
    IniProjects = zira::IniProjects();

    buildWindow();
    setWindowTitle(WindowCaption());
    setMinimumSize(800, 600);
    resize(800, 600);
    // The window is centred on the primary screen's available area; without a primary screen it
    // stays where Qt placed it.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // TDados receives the same sink, so its messages reach the user through the same boxes as the
    // window's own.
    m_dados = std::make_unique<TDados>(providers, m_messages, ProgramKeepsChangeLog());
    mLog->clear();
    loadProjectList();
    connectChanges();
    connect(Notebook, &QStackedWidget::currentChanged, this, &TAssistente::NotebookPageChanged);
    // Both dialogs are built once here and reused on every menu click.
    m_cfgAssist = std::make_unique<TCfgAssist>(initValues, SettingsFile, this);
    m_sobre = std::make_unique<TSobre>(this, SettingsFile, ProgramVersion);
}

TAssistente::~TAssistente()
{
    // Same teardown order as closeEvent: browse, then source, then the project.
    closeBrowse();
    closeSource();
    CloseProject(*m_dados, session);
}

int TAssistente::currentPage() const
{
    return Notebook->currentIndex();
}

void TAssistente::setCurrentPage(int page)
{
    Notebook->setCurrentIndex(page);
}

int TAssistente::execDialog(QDialog &dialog)
{
    // The hook lets a caller replace the blocking exec, which otherwise runs the dialog modally.
    return m_hooks.execDialog ? m_hooks.execDialog(dialog) : dialog.exec();
}

bool TAssistente::input(const QString &caption, const QString &prompt, bool masked, QString *value)
{
    if (m_hooks.input)
        return m_hooks.input(caption, prompt, masked, value);
    // The masked path goes to AskAccessCode, which uses its own fixed caption and prompt and
    // ignores the ones passed here.
    if (masked)
        return AskAccessCode(this, value);
    return InputBox(this, caption, prompt, value);
}

bool TAssistente::askAccessCode(QString *answer)
{
    // Cleared first, so a cancelled box leaves the answer empty; `answer` must not be null.
    answer->clear();
    return input(QStringLiteral("Acesso Restrito"), QStringLiteral("Senha"), true, answer);
}

// --- Start-up ----------------------------------------------------------------

void TAssistente::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // After the window is on screen, so that the gate's box has an owner.
    if (!m_activated)
        QTimer::singleShot(0, this, &TAssistente::FormActivate);
}

void TAssistente::FormActivate()
{
    // showEvent can queue this more than once, for example after a hide and a show before the
    // timer fires; the flag makes every call after the first return at once.
    if (m_activated)
        return;
    m_activated = true;
    const Providers &providers = m_dados->ProviderState;
    extensions = MakeExtensionLists(providers);

    // The Default text is the page text, a blank line, then the notice; the Source text is
    // replaced only when it has a notice, otherwise the text set at window creation stays.
    QString defaultText = PageText(PageDefault) + QStringLiteral("\r\n\r\n") + EnvironmentNotice(providers, false);
    const QString sourceNotice = EnvironmentNotice(providers, true);
    if (!sourceNotice.isEmpty())
        Text[PageSource]->setText(LabelText(PageText(PageSource) + QStringLiteral("\r\n\r\n") + sourceNotice));
    // Forward starts enabled only with at least one provider, and only then is the sentence
    // inviting a click on Avançar added.
    Forward->setEnabled(HasAnyProvider(providers));
    if (Forward->isEnabled())
        defaultText += QStringLiteral("\r\n\r\nClique Avançar para continuar.");
    Text[PageDefault]->setText(LabelText(defaultText));

    {
        // Filling the engine box quietly keeps AnyChange(eEngine) from firing, which would disable
        // Forward and recompute the credential fields; index -1 leaves no engine chosen.
        const QSignalBlocker block(eEngine);
        eEngine->clear();
        eEngine->addItems(OfferedEngines(providers));
        eEngine->setCurrentIndex(-1);
    }
    RefreshPage(this);
    GetInitValues(initValues, InitSender::WizardWindow, SettingsFile);
    // Restored quietly, so the settings value is not written straight back by AnyChange.
    SetQuietly(chkNoIntro, initValues.noIntro);
    if (Forward->isEnabled() && chkNoIntro->isChecked())
        setCurrentPage(PageInitialization);
    // Sender `this` makes AnyChange run engineStates once with the filled engine list.
    AnyChange(this);
}

// --- RefreshPage ---------------------------------------------------------------

void TAssistente::RefreshPage(QObject *sender)
{
    // Activating the layout first brings widget geometry up to date before the page-specific code
    // reads it.
    if (QLayout *l = centralWidget()->layout())
        l->activate();
    const int page = currentPage();
    switch (page) {
    case PageDefault:
        // The no-intro box is shown only if Forward was enabled on arrival, and Forward is then
        // enabled on this page.
        chkNoIntro->setVisible(Forward->isEnabled());
        Forward->setEnabled(true);
        break;
    case PageInitialization: {
        // Renaming and deleting need a selected row, Properties and clearing a table also need an
        // open connection, and Forward needs only the connection.
        const bool selected = ProjectsList->currentRow() >= 0;
        const bool open = selected && m_dados->ConexaoBD().isOpen();
        bProjectName->setEnabled(selected);
        bDelProject->setEnabled(selected);
        bProperties->setEnabled(open);
        bClearTable->setEnabled(open);
        Forward->setEnabled(m_dados->ConexaoBD().isOpen());
        break;
    }
    case PageFormat: {
        for (CategoryPanel *panel : {cpArchive, cpDatabase, cpOnline}) {
            QString caption = panel->caption();
            // A caption already carrying a box mark loses its first two characters (the mark and a
            // space) before the current mark is added, so repeated refreshes never stack marks; an
            // expanded panel captioned "☐ X" becomes "☑ X".
            if (caption.startsWith(QStringLiteral("☐ ")) || caption.startsWith(QStringLiteral("☑ ")))
                caption = caption.mid(2);
            panel->setCaption((panel->isCollapsed() ? QStringLiteral("☐ ") : QStringLiteral("☑ ")) + caption);
        }
        // At most one destination flag ends up true, by priority archive, then database, then
        // online; all three are false when every panel is collapsed.
        DestArchive = !cpArchive->isCollapsed();
        DestDatabase = cpArchive->isCollapsed() && !cpDatabase->isCollapsed();
        DestOnline = cpArchive->isCollapsed() && cpDatabase->isCollapsed() && !cpOnline->isCollapsed();
        // Forward follows DestArchive only when the refresh comes from Forward or a panel; other
        // senders leave it as it was, so a database or online choice alone leaves Forward disabled
        // after a panel change.
        if (sender == Forward || sender == cpArchive || sender == cpDatabase || sender == cpOnline)
            Forward->setEnabled(DestArchive);
        break;
    }
    case PageTarget:
        // checkedId() is -1 while no radio button is checked.
        Forward->setEnabled(rgTabelaButtons->checkedId() >= 0);
        break;
    case PageSource:
        PrepareSourcePage();
        break;
    case PageFields:
        refreshFieldsPage();
        break;
    case PageMode:
        // Automatic bar codes are offered only for the PRODUTOS table, compared
        // case-insensitively; for any other table the box is unticked quietly.
        chkCodbar->setEnabled(TargetTable.toUpper() == QLatin1String("PRODUTOS"));
        if (!chkCodbar->isEnabled())
            SetQuietly(chkCodbar, false);
        edCodbar->setEnabled(chkCodbar->isChecked());
        // With automatic bar codes ticked, a blank or all-space start number keeps Forward
        // disabled.
        Forward->setEnabled(!edCodbar->text().trimmed().isEmpty() || !chkCodbar->isChecked());
        break;
    case PageRelation:
        // Automatic relating runs only on arrival through Forward with no pairs, so arriving
        // through Back, or a list the user emptied, is left alone until the next Forward.
        if (sender == Forward && relations.pairs.isEmpty()) {
            if (AutoRelate(relations, relationLists)) {
                fillRelationWidgets();
                m_messages->ShowMessage(kAutoRelated);
            }
        }
        Forward->setEnabled(!relations.pairs.isEmpty());
        break;
    case PageConfirmation: {
        // The confirmation list is rebuilt on every refresh, and Forward needs at least one row.
        const ConfirmationCopy copy = MakeConfirmationCopy(relations, relationLists);
        gbConfRelation->setTitle(copy.caption);
        vlConfRelation->setHeaderLabels({copy.sourceTitle, copy.targetTitle});
        vlConfRelation->clear();
        for (const Relation &r : copy.rows)
            vlConfRelation->addTopLevelItem(new QTreeWidgetItem({r.source, r.target}));
        Forward->setEnabled(!copy.rows.isEmpty());
        break;
    }
    case PageValidation:
        // The progress starts afresh on arrival and when a run starts; a
        // menu opened over the page leaves what the last run showed.
        if (sender == Notebook || sender == Forward || sender == this) {
            txProgress->setText(QStringLiteral("Aguarde..."));
            // A negative record count is clamped to 0, and with no table the range is 0 to 0,
            // which QProgressBar shows as a busy bar.
            bProgress->setRange(0, m_xTable ? std::max(0, m_xTable->recordCount()) : 0);
            bProgress->setValue(0);
            txTime->clear();
        }
        bCancel->setEnabled(RunActive);
        // After a run the page keeps a way out: Forward once the run has
        // validated everything and delivered what it was given.
        Forward->setEnabled(!RunActive && LastRunComplete);
        break;
    case PageConclusion:
        layoutCheckList();
        break;
    case PageBrowse:
        fillBrowseTables();
        break;
    }
    const bool onValidation = page == PageValidation;
    // Cancel shows only during a run on Validation; Back needs page 1 or later and Cancel hidden;
    // Forward shows before Validation, or on it without a run, so Conclusion and Browse never show
    // it.
    bCancel->setVisible(onValidation && RunActive);
    Back->setVisible(page >= 1 && bCancel->isHidden());
    Forward->setVisible(page < PageValidation || (onValidation && !RunActive));
    // Tooltips name the neighbouring pages: on Mode, Back names the Fields title and Forward the
    // Relation title.
    Back->setToolTip(Back->isHidden() ? QString() : PageTitle(page - 1));
    Forward->setToolTip(Forward->isHidden() ? QString() : PageTitle(page + 1));
}

// --- Page changes --------------------------------------------------------------

bool TAssistente::passwordGate()
{
    QString answer;
    const bool given = askAccessCode(&answer);
    const QString code = m_hooks.accessCode ? m_hooks.accessCode() : SenhaDoMomento();
    // Only a non-empty answer equal to the current code opens the gate; a cancelled box or an
    // empty answer fails silently, and a wrong one also shows the error box.
    if (given && !answer.isEmpty() && answer == code)
        return true;
    if (given && !answer.isEmpty())
        m_messages->ExibeMensagem(QStringLiteral("Senha inválida!"), MessageKind::Error, Btn::OK);
    return false;
}

void TAssistente::NotebookPageChanged(int page)
{
    // The gate applies only when coming from a lower page into Initialization with a password
    // required, so returning from Format through Back (LeftPageIndex 2) asks nothing.
    if (page == PageInitialization && page > LeftPageIndex && initValues.pwdReq) {
        if (!passwordGate()) {
            // On failure, the no-intro choice is cleared and saved so the next start shows the
            // intro page; setCurrentPage re-enters this slot with page 0, which passes the gate
            // test and refreshes Default.
            LeftPageIndex = 0;
            SetQuietly(chkNoIntro, false);
            initValues.noIntro = false;
            SetInitValues(initValues, SettingsFile);
            setCurrentPage(PageDefault);
            return;
        }
    }
    // The new page is refreshed before the page just left saves its data.
    RefreshPage(Notebook);
    leavePage(LeftPageIndex);
}

void TAssistente::leavePage(int page)
{
    // With no project open, leaving a page saves nothing.
    if (!session.isOpen())
        return;
    switch (page) {
    case PageInitialization:
        // A missing log file empties the view and resets its saved count to 0, so later lines are
        // appended to a fresh file.
        if (!QFile::exists(session.ProjectLogFile))
            setLogLines({});
        break;
    case PageFormat:
        saveDestination();
        break;
    case PageSource: {
        if (TargetTable.isEmpty())
            break;
        // Each save opens its own IniFile on the project file and reports a failed flush in an
        // error box.
        IniFile ini(session.ProjectFile, IniFile::Access::Private);
        SaveSourceChoice(ini, TargetTable, source, eFonte->text());
        if (!ini.flush())
            m_messages->ExibeMensagem(ini.errorString(), MessageKind::Error, Btn::OK);
        break;
    }
    case PageMode:
        saveRules();
        break;
    case PageRelation: {
        if (TargetTable.isEmpty())
            break;
        IniFile ini(session.ProjectFile, IniFile::Access::Private);
        if (!SaveRelations(ini, TargetTable, relations.pairs))
            m_messages->ExibeMensagem(ini.errorString(), MessageKind::Error, Btn::OK);
        break;
    }
    case PageValidation:
        // Whatever phase the run ended in, its next bar code and its log are
        // kept once it has ended.
        if (RunEndedOnPage) {
            RunEndedOnPage = false;
            // The next bar code is written only when it differs from the box; it is set quietly so
            // that barcodeNumberChanged does not react to it.
            if (!TargetTable.isEmpty() && edCodbar->text() != NextBarcode) {
                {
                    const QSignalBlocker block(edCodbar);
                    edCodbar->setText(NextBarcode);
                }
                IniFile ini(session.ProjectFile, IniFile::Access::Private);
                ini.writeString(TargetTable, QStringLiteral("CodbarStart"), NextBarcode);
                ini.writeString(TargetTable, QStringLiteral("TimeStamp"),
                                QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
                if (!ini.flush())
                    m_messages->ExibeMensagem(ini.errorString(), MessageKind::Error, Btn::OK);
            }
        }
        // The log is saved on every departure from Validation, whether or not a run ended there.
        saveLog();
        break;
    default:
        break;
    }
}

void TAssistente::saveDestination()
{
    // Works on a copy whose table entries are emptied for the write; afterwards the session's own
    // tables are put back, so only the destination fields change in memory.
    ProjectSettings settings = session.Settings;
    settings.Tables.clear();
    settings.Project.Folder = session.ProjectFolder;
    settings.KPX.Make = DestArchive;
    settings.KPX.Send = chkEmail->isChecked();
    settings.KPX.Load = DestDatabase;
    settings.Web.Load = DestOnline;
    settings.Web.Id = eSyncId->text();
    settings.Web.Pwd = eSyncPwd->text();
    settings.SZIR.Engine = ParseEngineChoice(eEngine->currentText());
    settings.SZIR.Server = eServer->text();
    settings.SZIR.WinSecurity = eWIS->isChecked();
    settings.SZIR.Username = eUsername->text();
    settings.SZIR.Password = ePassword->text();
    settings.SZIR.Database = eDatabase->text();
    QString error;
    if (!WriteProjectSettings(session.ProjectFile, settings, ProgramFolder, &error))
        m_messages->ExibeMensagem(error, MessageKind::Error, Btn::OK);
    // The run follows what the page shows, also when the file could not take it.
    settings.Tables = session.Settings.Tables;
    session.Settings = settings;
}

void TAssistente::saveRules()
{
    // With no target table there is no section to write to, so nothing is saved.
    if (TargetTable.isEmpty())
        return;
    IniFile ini(session.ProjectFile, IniFile::Access::Private);
    ini.writeBool(TargetTable, QStringLiteral("IgnoreEmpty"), chkIgnore->isChecked());
    ini.writeBool(TargetTable, QStringLiteral("UpdateOnly"), chkUpdate->isChecked());
    ini.writeBool(TargetTable, QStringLiteral("CodbarAuto"), chkCodbar->isChecked());
    ini.writeString(TargetTable, QStringLiteral("CodbarStart"), edCodbar->text());
    // The time stamp is written as day/month/year with 24-hour time.
    ini.writeString(TargetTable, QStringLiteral("TimeStamp"),
                    QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
    if (!ini.flush())
        m_messages->ExibeMensagem(ini.errorString(), MessageKind::Error, Btn::OK);
}

void TAssistente::loadRules()
{
    const TableSettings rules = ReadProjectSettings(session.ProjectFile, ProgramFolder).table(TargetTable);
    // Setting the boxes from the file is not a user's click: no question.
    SetQuietly(chkIgnore, rules.IgnoreEmpty);
    SetQuietly(chkUpdate, rules.UpdateOnly);
    SetQuietly(chkCodbar, rules.CodbarAuto);
    // The start number is shown only when automatic bar codes are on; otherwise the box is
    // emptied.
    edCodbar->setText(rules.CodbarAuto ? rules.CodbarStart : QString());
}

// The log view holds the tail read when the project opened and what runs
// added since; only the lines not yet in the file are appended to it.
void TAssistente::saveLog()
{
    const QStringList lines = logLines();
    const int saved = mLog->property("savedLines").toInt();
    if (lines.size() <= saved || session.ProjectLogFile.isEmpty())
        return;
    QString error;
    if (!AppendLogLines(session.ProjectLogFile, lines.mid(saved), &error)) {
        m_messages->ExibeMensagem(error, MessageKind::Error, Btn::OK);
        return;
    }
    mLog->setProperty("savedLines", lines.size());
}

void TAssistente::setLogLines(const QStringList &lines)
{
    mLog->setPlainText(lines.join(QLatin1Char('\n')));
    // Everything passed in is taken as already in the file.
    mLog->setProperty("savedLines", lines.size());
}

QStringList TAssistente::logLines() const
{
    const QString text = mLog->toPlainText();
    // An empty view gives no lines, since splitting an empty string would give one empty line.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

// --- Navigation ----------------------------------------------------------------

void TAssistente::ForwardClick()
{
    // Enter also reaches this method through keyPressEvent, so a hidden or disabled Forward is
    // checked again here.
    if (!Forward->isEnabled() || Forward->isHidden())
        return;
    int page = currentPage();
    if (page == PageConfirmation
        && m_messages->ExibeMensagem(QStringLiteral("Confirmar a execução?"), MessageKind::Warning, Btn::Yes | Btn::No)
               != MsgResult::Yes)
        return;
    // On the last page there is no next page and only the refresh runs. LeftPageIndex is set
    // before the page changes because NotebookPageChanged reads it while setCurrentPage is still
    // running.
    if (page < kPageCount - 1) {
        LeftPageIndex = page;
        setCurrentPage(page + 1);
    }
    // A second refresh, now with Forward as sender, runs the Forward-only steps: automatic
    // relating, resetting the progress display, and enabling Forward on Format.
    RefreshPage(Forward);
    // The run starts only if the page really is Validation; a failed access-code gate sends the
    // wizard back to Default instead.
    if (currentPage() == PageValidation)
        runValidation();
}

void TAssistente::BackClick()
{
    if (Back->isHidden())
        return;
    const int page = currentPage();
    if (page > 0) {
        LeftPageIndex = page;
        setCurrentPage(page - 1);
    }
    RefreshPage(Back);
    // Coming back from Conclusion, Validation is shown as finished: a full bar, Back visible and
    // Forward enabled.
    if (currentPage() == PageValidation) {
        txProgress->setText(QStringLiteral("Processo de validação concluído!"));
        bProgress->setValue(bProgress->maximum());
        Back->setVisible(true);
        bCancel->setVisible(false);
        Forward->setEnabled(true);
        Forward->setVisible(true);
    }
}

void TAssistente::bCancelClick()
{
    // Disabled at once, so further clicks do nothing while the run winds down.
    bCancel->setEnabled(false);
    // The run leaves at its next check of CancelRequested and clears
    // RunActive itself on its way out; this handler runs nested inside it.
    if (RunActive)
        CancelRequested = true;
    RefreshPage(bCancel);
    Back->setVisible(true);
    bCancel->setVisible(false);
    // Removes the override cursor from the application's stack.
    QApplication::restoreOverrideCursor();
}

void TAssistente::closeEvent(QCloseEvent *event)
{
    if (RunActive) {
        // Closing is refused while a run is active.
        event->ignore();
        return;
    }
    // leavePage does not run at close, so a pending Validation log is saved here.
    if (currentPage() == PageValidation)
        saveLog();
    closeBrowse();
    closeSource();
    CloseProject(*m_dados, session);
    // The start-up settings are written on every close.
    SetInitValues(initValues, SettingsFile);
    event->accept();
}

void TAssistente::keyPressEvent(QKeyEvent *event)
{
    // Enter moves Forward, unless the focused control uses Enter itself.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        QWidget *focus = QApplication::focusWidget();
        // Item views and plain-text edits keep Enter for themselves; every other focus widget lets
        // Enter act as Forward.
        const bool usesEnter = qobject_cast<QAbstractItemView *>(focus) || qobject_cast<QPlainTextEdit *>(focus);
        if (!usesEnter && Forward->isVisible() && Forward->isEnabled()) {
            ForwardClick();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

// --- Main menu -----------------------------------------------------------------

void TAssistente::MainMenuConfigClick()
{
    QString answer;
    // The code is asked for whether or not the settings require it; a cancelled box or an empty
    // answer does nothing.
    if (askAccessCode(&answer) && !answer.isEmpty()) {
        const QString code = m_hooks.accessCode ? m_hooks.accessCode() : SenhaDoMomento();
        if (answer != code) {
            m_messages->ExibeMensagem(QStringLiteral("Senha inválida!"), MessageKind::Error, Btn::OK);
        } else {
            // The settings are written only when the dialog is accepted, but they are read back
            // either way.
            if (execDialog(*m_cfgAssist) == QDialog::Accepted)
                SetInitValues(initValues, SettingsFile);
            GetInitValues(initValues, InitSender::ConfigMenu, SettingsFile);
        }
    }
    // mnConfig is not among the senders that reset Validation's progress, so a run's result stays
    // on screen.
    RefreshPage(mnConfig);
}

void TAssistente::MainMenuAboutClick()
{
    execDialog(*m_sobre);
    RefreshPage(mnAbout);
}

// --- AnyChange -----------------------------------------------------------------

void TAssistente::connectChanges()
{
    // Builds a slot that passes its own sender to AnyChange and drops the signal's arguments.
    auto on = [this](QObject *sender) { return [this, sender] { AnyChange(sender); }; };
    // The boxes' "click" handlers follow every toggle the user makes (the
    // mouse, the keyboard, a screen reader); loaded values are set quietly.
    connect(chkNoIntro, &QCheckBox::toggled, this, on(chkNoIntro));
    connect(ProjectsList, &QListWidget::currentRowChanged, this, [this] {
        // m_loading keeps row changes made while the list is being filled from opening projects.
        if (!m_loading)
            AnyChange(ProjectsList);
    });
    connect(eEngine, &QComboBox::currentIndexChanged, this, on(eEngine));
    eServer->installEventFilter(this);
    connect(eWIS, &QCheckBox::toggled, this, on(eWIS));
    for (QLineEdit *e : {eUsername, ePassword, eDatabase, eSyncId, eSyncPwd, edCodbar, eFonte})
        connect(e, &QLineEdit::textChanged, this, on(e));
    connect(dbList, &QComboBox::currentTextChanged, this, on(dbList));
    // A choice made by mouse, keyboard or a screen reader's toggle.
    connect(rgTabelaButtons, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked && !m_loading)
            AnyChange(rgTabela);
    });
    for (QCheckBox *c : {chkUpdate, chkCodbar, chkIgnore})
        connect(c, &QCheckBox::toggled, this, on(c));
    connect(edSchColName, &QLineEdit::textChanged, this, on(edSchColName));
    connect(cbSchColType, &QComboBox::currentIndexChanged, this, on(cbSchColType));
    connect(edSchColSize, &QLineEdit::textChanged, this, on(edSchColSize));
    connect(cbTable, &QComboBox::currentIndexChanged, this, on(cbTable));
    // activated fires only on a user's choice, not when the program sets the index.
    connect(cbField, &QComboBox::activated, this, on(cbField));
    connect(edValue, &QLineEdit::textChanged, this, on(edValue));
    connect(chkFilter, &QCheckBox::toggled, this, on(chkFilter));

    connect(Forward, &QPushButton::clicked, this, &TAssistente::ForwardClick);
    connect(Back, &QPushButton::clicked, this, &TAssistente::BackClick);
    connect(bCancel, &QPushButton::clicked, this, &TAssistente::bCancelClick);
    // The dialogs open once the menu has returned, so whoever triggered the
    // item (the mouse, a key, a screen reader) gets its answer first.
    connect(mnConfig, &QAction::triggered, this, [this] { QTimer::singleShot(0, this, &TAssistente::MainMenuConfigClick); });
    connect(mnAbout, &QAction::triggered, this, [this] { QTimer::singleShot(0, this, &TAssistente::MainMenuAboutClick); });

    connect(bNewProject, &QPushButton::clicked, this, &TAssistente::bNewProjectClick);
    connect(bProjectName, &QPushButton::clicked, this, &TAssistente::bProjectNameClick);
    connect(bDelProject, &QPushButton::clicked, this, &TAssistente::bDelProjectClick);
    connect(bProperties, &QPushButton::clicked, this, &TAssistente::bPropertiesClick);
    connect(bClearTable, &QPushButton::clicked, this, &TAssistente::bClearTableClick);
    connect(bConnTest, &QPushButton::clicked, this, &TAssistente::bConnTestClick);
    connect(bOnlineTest, &QPushButton::clicked, this, &TAssistente::bOnlineTestClick);
    connect(bLocate, &QPushButton::clicked, this, &TAssistente::bLocateClick);
    dbList->installEventFilter(this);
    connectRelationPage();
    connectStructureEditor();
    connectReviewPages();
    connectSourcePage();
    connectFieldsPage();
    for (CategoryPanel *panel : {cpArchive, cpDatabase, cpOnline}) {
        // Expanding a panel goes to panelExpanded; collapsing one only refreshes the page.
        connect(panel, &CategoryPanel::expanded, this, [this, panel] { panelExpanded(panel); });
        connect(panel, &CategoryPanel::collapsed, this, [this, panel] { RefreshPage(panel); });
    }
}

bool TAssistente::eventFilter(QObject *watched, QEvent *event)
{
    // eServer reports a click, not its text changes.
    if (watched == eServer && event->type() == QEvent::MouseButtonPress)
        AnyChange(eServer);
    if (watched == dbList && event->type() == QEvent::FocusIn)
        dbListEnter();
    // The check list's columns follow its width, also when a scroll bar
    // takes some of it.
    if (watched == chkTables->viewport() && event->type() == QEvent::Resize)
        layoutCheckList();
    // The earlier checks never consume an event; only the page handlers can stop it by returning
    // true.
    if (relationEvent(watched, event) || sourcePageEvent(watched, event) || fieldsPageEvent(watched, event))
        return true;
    return QMainWindow::eventFilter(watched, event);
}

void TAssistente::AnyChange(QObject *sender)
{
    if (sender == chkNoIntro) {
        initValues.noIntro = chkNoIntro->isChecked();
        SetInitValues(initValues, SettingsFile);
    }
    if (sender == ProjectsList)
        OpenProject();
    // One sender can match several branches: eEngine recomputes the engine and credential fields
    // and disables Forward.
    if (sender == eEngine || sender == this)
        engineStates();
    if (sender == eWIS || sender == eEngine)
        credentialStates();
    // Any change to the connection or online fields disables Forward.
    if (sender == eEngine || sender == eServer || sender == eWIS || sender == eUsername || sender == ePassword
        || sender == eDatabase || sender == dbList)
        Forward->setEnabled(false);
    // The text is set only when it differs, because each setText raises textChanged and so another
    // AnyChange from eDatabase.
    if (sender == dbList && eDatabase->text() != dbList->currentText())
        eDatabase->setText(dbList->currentText());
    if (sender == eSyncId || sender == eSyncPwd)
        Forward->setEnabled(false);
    if (sender == rgTabela)
        targetChoice();
    if (sender == eFonte)
        sourceFileChanged(false);
    if (sender == edSchColName || sender == cbSchColType || sender == edSchColSize)
        structureEditorStates();
    if (sender == chkUpdate)
        overwriteQuestion();
    if (sender == chkCodbar)
        barcodeBoxClicked();
    if (sender == edCodbar)
        barcodeNumberChanged();
    if (sender == cbTable || sender == cbField || sender == edValue || sender == chkFilter)
        browseChange(sender);
}

// --- Target and rules pages ----------------------------------------------------

QString TAssistente::relationTargetTitle() const
{
    return RelationTargetTitle(TargetTable, DestinationOf(session.Settings));
}

void TAssistente::fillTargetChoices()
{
    // The old radio buttons are removed from the group and deleted before the new list is built.
    for (QAbstractButton *b : rgTabelaButtons->buttons()) {
        rgTabelaButtons->removeButton(b);
        delete b;
    }
    const QStringList &names = session.TableNames;
    // Three columns for exactly 3 names or 11 and more, otherwise two. For example, 5 names give 2
    // columns of 3 rows, and name 3 lands at row 0, column 1.
    const int columns = (names.size() == 3 || names.size() >= 11) ? 3 : 2;
    const int rows = (int(names.size()) + columns - 1) / columns;
    for (int i = 0; i < names.size(); ++i) {
        auto *b = new QRadioButton(FullTableName(names[i]), rgTabela);
        b->setObjectName(QStringLiteral("rgTabela_") + names[i]);
        rgTabelaButtons->addButton(b, i);
        // Filled column by column, as a radio group lays out its items.
        rgTabelaLayout->addWidget(b, i % rows, i / rows);
    }
    // The new buttons start with none checked, so no target stays chosen.
    TargetTable.clear();
    TargetPrefix.clear();
}

void TAssistente::targetChoice()
{
    const int index = rgTabelaButtons->checkedId();
    // No checked button, or an index beyond the names, clears the source path and disables
    // Forward.
    if (index < 0 || index >= session.TableNames.size()) {
        eFonte->clear();
        Forward->setEnabled(false);
        return;
    }
    TargetTable = session.TableNames[index];
    TargetPrefix = zira::TargetPrefix(TargetTable);
    // The source path comes from the Database value saved for this table.
    eFonte->setText(ReadProjectSettings(session.ProjectFile, ProgramFolder).table(TargetTable).Database);
    ChooseTarget(relations, relationLists, TargetTable, zira::TargetFields(TargetTable), relationTargetTitle());
    fillRelationWidgets();
    Forward->setEnabled(true);
}

void TAssistente::fillRelationWidgets()
{
    lbSource->clear();
    lbSource->addItems(relationLists.sources);
    lbTarget->clear();
    lbTarget->addItems(relationLists.targets);
    vlRelation->clear();
    vlRelation->setHeaderLabels({relationLists.sourceTitle, relationLists.targetTitle});
    vlRelation->headerItem()->setToolTip(0, relationLists.sourceTitle);
    vlRelation->headerItem()->setToolTip(1, relationLists.targetTitle);
    for (const Relation &r : relations.pairs)
        vlRelation->addTopLevelItem(new QTreeWidgetItem({r.source, r.target}));
    // The saved current row is restored only when it is still in range.
    if (relationLists.currentRow >= 0 && relationLists.currentRow < vlRelation->topLevelItemCount())
        vlRelation->setCurrentItem(vlRelation->topLevelItem(relationLists.currentRow));
}

void TAssistente::overwriteQuestion()
{
    // Asks only on Mode when UpdateOnly is being unticked; any answer but Yes ticks it again
    // quietly, so the question does not repeat.
    if (currentPage() != PageMode || chkUpdate->isChecked())
        return;
    const int answer = m_messages->ExibeMensagem(
        QStringLiteral("Os dados da tabela destino serão apagados antes da inclusão dos dados fontes válidos. "
                       "Confirmar?"),
        MessageKind::Warning, Btn::Yes | Btn::No);
    if (answer != MsgResult::Yes)
        SetQuietly(chkUpdate, true);
}

void TAssistente::barcodeBoxClicked()
{
    edCodbar->setEnabled(chkCodbar->isChecked());
    // Focus moves to the box only when it is enabled and visible on Mode; otherwise it is cleared,
    // and the clear raises textChanged, which runs barcodeNumberChanged again.
    if (edCodbar->isEnabled() && currentPage() == PageMode && edCodbar->isVisible())
        edCodbar->setFocus();
    else
        edCodbar->clear();
    RefreshPage(chkCodbar);
}

void TAssistente::barcodeNumberChanged()
{
    const QString text = edCodbar->text();
    if (!text.isEmpty()) {
        bool ok = false;
        // The text must convert as a base-10 64-bit integer. For example, "12a" fails: the box is
        // cleared, and the clear re-enters here with empty text, which skips the check.
        text.toLongLong(&ok, 10);
        if (!ok) {
            m_messages->ExibeMensagem(QStringLiteral("\"%1\" não é um número válido.").arg(text), MessageKind::Error,
                                      Btn::OK);
            edCodbar->clear();
            return;
        }
    }
    // Same rule as RefreshPage applies for Mode: Forward needs a non-blank number while automatic
    // bar codes are ticked.
    Forward->setEnabled(!text.trimmed().isEmpty() || !chkCodbar->isChecked());
}

} // namespace zira
