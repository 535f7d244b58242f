// The wizard window TAssistente: twelve pages shown one at a time, the
// navigation bar, the main menu, and the page machine that decides after
// every event what is enabled and shown (RefreshPage), what happens when a
// page is left, and how Forward, Back, Cancel and closing behave. Page
// handlers call the core and set controls; no rule of the data lives here.
#pragma once
#include "app/page_texts.h"
#include "common/message.h"
#include "db/providers.h"
#include "sources/source_detect.h"
#include "sources/structure.h"
#include "project/open_project.h"
#include "relations/relations.h"
#include "review/browse.h"
#include "settings/wizard_options.h"
#include "validation/run.h"
#include "zir/query_dataset.h"
#include "zir/tdados.h"

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QTableWidget;
class QTreeWidget;
class QGridLayout;

namespace zira {

class CategoryPanel;
class DatasetModel;
class TCfgAssist;
class TCfgProject;
class TDelTblData;
class TSobre;
class TFindReplace;

// What the window asks of the person in front of it. Every field has a
// dialog as its default; tests put scripted answers in their place.
struct WizardHooks {
    MessageSink *messages = nullptr;
    // An input box: caption, prompt, masked input; *value holds the start
    // value and takes the answer. False when cancelled.
    std::function<bool(const QString &caption, const QString &prompt, bool masked, QString *value)> input;
    // Shows a modal dialog of the wizard and returns its result code.
    std::function<int(QDialog &)> execDialog;
    // The access code of this moment (SenhaDoMomento by default).
    std::function<QString()> accessCode;
    // The file the Locate button picks; empty when cancelled.
    std::function<QString(const QString &startPath)> locateDatabase;
    // The source file bFonte picks (start folder, proposed file, filter
    // index); empty when cancelled.
    std::function<QString(const QString &folder, const QString &file, int filter)> locateSource;
};

// The relation page's lists: what is not yet paired, in the order the page
// offers it, the current pair and the titles of both columns. The pairs are
// the RelationSet's; each function below does the set's operation and moves
// the entries of the lists with it.
struct RelationLists {
    QStringList sources;  // source columns not yet paired
    QStringList targets;  // target display names not yet paired
    int currentRow = -1;  // current pair; -1: none
    QString sourceTitle = QStringLiteral("Origem");
    QString targetTitle = QStringLiteral("Destino");
};

// Choosing a target table: the set's ChooseTarget, every target offered in
// field order, the second title set.
void ChooseTarget(RelationSet &set, RelationLists &lists, const QString &table, const QList<TargetField> &fields,
                  const QString &targetTitle);
// Filling the source side: every column offered in source order, the first
// title set from the file name. The targets stay as earlier pairing left them.
void FillSource(RelationSet &set, RelationLists &lists, const QStringList &sourceColumns,
                const QString &sourceFileName);
// Opening the source: FillSource, then the stored pairs leave both lists.
void RestoreRelations(RelationSet &set, RelationLists &lists, const IniFile &project,
                      const QStringList &sourceColumns, const QString &sourceFileName);
// The entries at `sourceIndex` and `targetIndex` (-1 or out of range: none
// chosen) become the last pair, which turns current, and leave their lists.
AddResult AddRelation(RelationSet &set, RelationLists &lists, int sourceIndex, int targetIndex,
                      MessageSink *sink = nullptr);
// A deleted pair's names go back to the ends of both lists.
bool DeleteRelation(RelationSet &set, RelationLists &lists, int row, MessageSink &sink);
// Undone pairs refill both lists completely in their first order.
bool RestartRelations(RelationSet &set, RelationLists &lists, MessageSink &sink);
// The pairs made leave both lists; the first turns current.
bool AutoRelate(RelationSet &set, RelationLists &lists);
// The confirmation copy under the page's titles.
ConfirmationCopy MakeConfirmationCopy(const RelationSet &set, const RelationLists &lists);

// Sets a box the way a loaded value does: not a user's click, so none of the
// box's handlers run.
void SetQuietly(QCheckBox *box, bool checked);

class TAssistente : public QMainWindow {
    Q_OBJECT
public:
    explicit TAssistente(const Providers &providers, WizardHooks hooks = {}, QWidget *parent = nullptr);
    ~TAssistente() override;

    // --- Wizard state ----------------------------------------------------
    QString ProgramFolder, ProgramName, ProgramVersion, SettingsFile, IniProjects;
    int LeftPageIndex = 0;
    bool RunActive = false;
    bool CancelRequested = false;
    int RunPhase = 0;
    bool DestArchive = false, DestDatabase = false, DestOnline = false;
    QString TargetTable, TargetPrefix;
    bool TableReadWrite = false;
    // Whether the last run validated every record and completed the delivery
    // it was given; what Forward on the Validation page waits for.
    bool LastRunComplete = false;
    // A run ended since the Validation page was entered, with the next bar
    // code it left.
    bool RunEndedOnPage = false;
    QString NextBarcode;

    InitValues initValues;
    ProjectSession session;
    RelationSet relations;
    RelationLists relationLists;
    ExtensionLists extensions;
    SourceState source;

    TDados &dados() { return *m_dados; }
    MessageSink &messages() { return *m_messages; }

    // --- The page machine --------------------------------------------------
    int currentPage() const;
    void setCurrentPage(int page);
    void RefreshPage(QObject *sender);
    void AnyChange(QObject *sender);
    void ForwardClick();
    void BackClick();
    void bCancelClick();
    // The first-activation steps; run once, at the first showing.
    void FormActivate();

    // --- Page handlers -------------------------------------------------------
    void OpenProject();
    void bNewProjectClick();
    void bProjectNameClick();
    void bDelProjectClick();
    void bPropertiesClick();
    void bClearTableClick();
    void showProjectOptions();
    void bConnTestClick();
    void bOnlineTestClick();
    void bLocateClick();
    void dbListEnter();
    void MainMenuConfigClick();
    void MainMenuAboutClick();

    // The text of the relation list's second column for a target table.
    QString relationTargetTitle() const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildWindow();
    QWidget *buildPage(int page);
    void buildDefaultPage(QWidget *page, QLayout *content);
    void buildInitializationPage(QWidget *page, QLayout *content);
    void buildFormatPage(QWidget *page, QLayout *content);
    void buildTargetPage(QWidget *page, QLayout *content);
    void buildSourcePage(QWidget *page, QLayout *content);
    void buildFieldsPage(QWidget *page, QLayout *content);
    void buildModePage(QWidget *page, QLayout *content);
    void buildRelationPage(QWidget *page, QLayout *content);
    void buildConfirmationPage(QWidget *page, QLayout *content);
    void buildValidationPage(QWidget *page, QLayout *content);
    void buildConclusionPage(QWidget *page, QLayout *content);
    void buildBrowsePage(QWidget *page, QLayout *content);
    void connectChanges();

    void NotebookPageChanged(int page);
    bool passwordGate();
    bool askAccessCode(QString *answer);
    void leavePage(int page);
    void saveDestination();
    void saveRules();
    void saveLog();
    void loadRules();
    void engineStates();
    void credentialStates();
    void targetChoice();
    void fillTargetChoices();
    void fillRelationWidgets();
    void connectRelationPage();
    void connectStructureEditor();
    void connectReviewPages();
    void showSourceData();
    void closeSource();
    void closeBrowse();
    void btOptionClick(QObject *sender);
    void rebuildCheckList();
    void layoutCheckList();
    void showCounts(const RunCounts &counts);
    void showBrowseData();
    void browseChange(QObject *sender);
    void gridTableTitleClick(int column);
    void fillStructureGrid(const QList<StructureRow> &rows);
    void structureEditorStates();
    void btSchCancelClick();
    void rewriteSchema();
    void openSourceOnFieldsPage();
    void addRelation(MessageSink *sink);
    bool relationEvent(QObject *watched, QEvent *event);
public:
    // A drag from one relation list dropped on the other at `at` (viewport
    // coordinates of `onto`).
    void relationDrop(QListWidget *from, QListWidget *onto, const QPoint &at);
private:
    void fillBrowseTables();
    void PrepareSourcePage();
    void sourceFileChanged(bool complete);
    void connectSourcePage();
    void connectFieldsPage();
    void refreshDataEditing();
    void btFindReplaceClick();
    void postFieldData();
    void cancelFieldData();
    bool fieldsPageEvent(QObject *watched, QEvent *event);
    void bFonteClick();
    bool sourcePageEvent(QObject *watched, QEvent *event);
    void runValidation();
    void refreshFieldsPage();
    void barcodeBoxClicked();
    void barcodeNumberChanged();
    void overwriteQuestion();
    void panelExpanded(CategoryPanel *panel);
    void loadProjectList();
    void loadDestination();
    void setLogLines(const QStringList &lines);
    QStringList logLines() const;
    int execDialog(QDialog &dialog);
    bool input(const QString &caption, const QString &prompt, bool masked, QString *value);
    // The connection fields as they count for a connection string: a checked
    // but disabled eWIS does not count.
    bool integratedSecurity() const;

public:
    // Controls, by their component names (objectName is the same).
    QStackedWidget *Notebook = nullptr;
    QPushButton *Back = nullptr, *Forward = nullptr, *bCancel = nullptr;
    QAction *mnConfig = nullptr, *mnAbout = nullptr;
    QLabel *Title[kPageCount] = {};
    QLabel *Text[kPageCount] = {};
    // Default
    QCheckBox *chkNoIntro = nullptr;
    // Initialization
    QListWidget *ProjectsList = nullptr;
    QPushButton *bNewProject = nullptr, *bProjectName = nullptr, *bDelProject = nullptr, *bProperties = nullptr,
                *bClearTable = nullptr;
    QLabel *Msg1 = nullptr;
    // Format
    CategoryPanel *cpArchive = nullptr, *cpDatabase = nullptr, *cpOnline = nullptr;
    QCheckBox *chkEmail = nullptr;
    QComboBox *eEngine = nullptr;
    QLabel *lServer = nullptr, *lUsername = nullptr, *lPassword = nullptr, *lDatabase = nullptr;
    QLineEdit *eServer = nullptr, *eUsername = nullptr, *ePassword = nullptr, *eDatabase = nullptr;
    QCheckBox *eWIS = nullptr;
    QPushButton *bLocate = nullptr, *bConnTest = nullptr;
    QComboBox *dbList = nullptr;
    QLineEdit *eSyncId = nullptr, *eSyncPwd = nullptr;
    QPushButton *bOnlineTest = nullptr;
    // Target
    QGroupBox *rgTabela = nullptr;
    QButtonGroup *rgTabelaButtons = nullptr;
    QGridLayout *rgTabelaLayout = nullptr;
    // Source
    QLineEdit *eFonte = nullptr;
    QPushButton *bFonte = nullptr;
    QGroupBox *gbPlanilha = nullptr, *gbTexto = nullptr;
    QComboBox *cbPlanilha = nullptr, *cbTexto = nullptr, *cbCodificacao = nullptr;
    // Fields
    QGroupBox *gbSchema = nullptr;
    QTableWidget *gridFields = nullptr;
    QLineEdit *edSchColName = nullptr, *edSchColSize = nullptr;
    QComboBox *cbSchColType = nullptr;
    QPushButton *btSchInsert = nullptr, *btSchDelete = nullptr, *btSchPost = nullptr, *btSchCancel = nullptr;
    QTableView *gridFonte = nullptr;
    QLabel *txFieldData = nullptr;
    QLineEdit *edFieldData = nullptr;
    QWidget *navFonte = nullptr;
    QPushButton *btFindReplace = nullptr;
    // Mode
    QCheckBox *chkUpdate = nullptr, *chkCodbar = nullptr, *chkIgnore = nullptr;
    QLineEdit *edCodbar = nullptr;
    // Relation
    QListWidget *lbSource = nullptr, *lbTarget = nullptr;
    QTreeWidget *vlRelation = nullptr;
    QGroupBox *gbRelation = nullptr;
    QPushButton *btRestart = nullptr;
    // Confirmation
    QGroupBox *gbConfRelation = nullptr;
    QTreeWidget *vlConfRelation = nullptr;
    // Validation
    QGroupBox *gbProgress = nullptr, *gbLog = nullptr;
    QLabel *txProgress = nullptr, *txTime = nullptr;
    QProgressBar *bProgress = nullptr;
    QPlainTextEdit *mLog = nullptr;
    // Conclusion
    QGroupBox *gbOptions = nullptr, *gbTables = nullptr;
    QListWidget *chkTables = nullptr;
    QLabel *txCounts = nullptr; // what the last run did, in numbers
    QPushButton *bViewRecords = nullptr, *bRunAnother = nullptr, *bHomeStart = nullptr, *bExitApplication = nullptr;
    // Browse
    QGroupBox *gbFilter = nullptr;
    QComboBox *cbTable = nullptr, *cbField = nullptr;
    QLineEdit *edValue = nullptr;
    QCheckBox *chkFilter = nullptr;
    QLabel *txRecords = nullptr;
    QTableView *gridTable = nullptr;
    QWidget *navTable = nullptr;

private:
    WizardHooks m_hooks;
    std::unique_ptr<MessageSink> m_ownMessages;
    MessageSink *m_messages = nullptr;
    std::unique_ptr<TDados> m_dados;
    std::unique_ptr<TCfgAssist> m_cfgAssist;
    std::unique_ptr<TSobre> m_sobre;
    std::unique_ptr<TFindReplace> m_findReplace; // made at first use; keeps its history
    bool m_activated = false;
    bool m_loading = false; // values are being loaded: no question, no save
    QList<ProjectEntry> m_projects;
    QString m_lastSourceConnection;
    QString m_detectedPath; // the path whose kind was last told to the user
    std::unique_ptr<SourceDataset> m_xTable;
    DatasetModel *m_sourceModel = nullptr;
    DatasetModel *m_browseModel = nullptr;
    std::unique_ptr<QueryDataset> m_browseData;
    BrowseSort m_browseSort;
    int m_boundField = -1; // the field edFieldData is bound to
    int m_editRow = -1;    // the grid row being edited; -1: not editing
};

} // namespace zira
