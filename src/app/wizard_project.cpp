// The project page: the list of projects and its five buttons, and reading
// an opened project's choices into the wizard.
#include "app/category_panel.h"
#include "app/cfg_project.h"
#include "app/del_tbl_data.h"
#include "app/wizard.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

namespace zira {

// Reads the projects from IniProjects and shows them in the same order, so a list row is also the
// index into m_projects that the other handlers check against.
void TAssistente::loadProjectList()
{
    m_projects = LoadProjectList(IniProjects);
    m_loading = true;
    ProjectsList->clear();
    for (const ProjectEntry &p : m_projects)
        ProjectsList->addItem(p.name);
    // Through the view, so that focus arriving later does not make the first
    // project current (and open it) without the user choosing it.
    ProjectsList->setCurrentIndex(QModelIndex());
    m_loading = false;
}

void TAssistente::OpenProject()
{
    const int row = ProjectsList->currentRow();
    // Both grids let go of their datasets before the project is closed or replaced, whichever way
    // this goes.
    closeSource();
    closeBrowse();
    // No valid row, as after bNewProjectClick clears the selection, closes the open project and
    // only refreshes the page.
    if (row < 0 || row >= m_projects.size()) {
        CloseProject(*m_dados, session);
        RefreshPage(ProjectsList);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Forward->setEnabled(false);
    Msg1->setText(QStringLiteral("Abrindo banco de dados do projeto..."));
    // Lets the wait cursor and the message paint before the open, which blocks until it ends.
    QApplication::processEvents();
    ProjectEntry entry = m_projects[row];
    entry.name = ProjectsList->item(row)->text();
    const bool opened = zira::OpenProject(*m_dados, session, entry, ProgramFolder, *m_messages);
    // Only a successful open fills the destination and target pages; on failure the page is still
    // refreshed and the cursor restored.
    if (opened) {
        Msg1->setText(QStringLiteral("Recuperando informações..."));
        QApplication::processEvents();
        loadDestination();
        fillTargetChoices();
        eFonte->clear();
        Msg1->clear();
        setLogLines(session.LogLines);
    }
    RefreshPage(ProjectsList);
    QApplication::restoreOverrideCursor();
}

void TAssistente::loadDestination()
{
    const ProjectSettings &s = session.Settings;
    m_loading = true;
    DestArchive = s.KPX.Make;
    DestDatabase = s.KPX.Load;
    DestOnline = s.Web.Load;
    // The blockers keep each widget's change handler quiet until the function returns, so filling
    // them does not count as a user edit.
    const QSignalBlocker b1(chkEmail), b2(eSyncId), b3(eSyncPwd), b4(eEngine), b5(eServer), b6(eWIS), b7(eUsername),
        b8(ePassword), b9(eDatabase), b10(dbList);
    chkEmail->setChecked(s.KPX.Send);
    eSyncId->setText(s.Web.Id);
    eSyncPwd->setText(s.Web.Pwd);
    // If the engine's name is not in the box, findText gives -1 and the box is left with no
    // choice.
    eEngine->setCurrentIndex(eEngine->findText(EngineChoiceName(session.engine)));
    eServer->setText(s.SZIR.Server);
    eWIS->setChecked(s.SZIR.WinSecurity);
    eUsername->setText(s.SZIR.Username);
    ePassword->setText(s.SZIR.Password);
    eDatabase->setText(s.SZIR.Database);
    for (CategoryPanel *panel : {cpArchive, cpDatabase, cpOnline}) {
        const QSignalBlocker block(panel);
        panel->setCollapsed(true);
    }
    // Expanding one collapses the others, so the last set flag wins.
    CategoryPanel *open = s.Web.Load ? cpOnline : s.KPX.Load ? cpDatabase : s.KPX.Make ? cpArchive : nullptr;
    // For example, with Web.Load and KPX.Load both set only cpOnline opens; with none set all
    // three stay collapsed.
    if (open) {
        const QSignalBlocker block(open);
        open->setCollapsed(false);
    }
    dbList->clear();
    dbList->setEditText(eDatabase->text());
    engineStates();
    credentialStates();
    m_loading = false;
}

void TAssistente::bNewProjectClick()
{
    m_loading = true;
    // Clearing the current row makes the OpenProject below close whatever project is open before
    // the name is asked.
    ProjectsList->setCurrentRow(-1);
    m_loading = false;
    OpenProject();
    QString name;
    if (!input(QStringLiteral("Inclusão de Projeto"), QStringLiteral("Nome"), false, &name))
        return;
    const QString id = CreateProjectWithFolder(IniProjects, ProgramFolder, name, *m_messages);
    // An empty id means the project was not created.
    if (id.isEmpty())
        return;
    loadProjectList();
    // The new project is found by its id after the reload; if it is missing, row stays -1 and
    // OpenProject leaves nothing open.
    int row = -1;
    for (int i = 0; i < m_projects.size(); ++i)
        if (m_projects[i].id == id)
            row = i;
    m_loading = true;
    ProjectsList->setCurrentRow(row);
    m_loading = false;
    OpenProject();
    // The options dialog follows only if the new project opened.
    if (session.isOpen())
        showProjectOptions();
}

void TAssistente::bProjectNameClick()
{
    const int row = ProjectsList->currentRow();
    if (row < 0 || row >= m_projects.size())
        return;
    QString name = ProjectsList->item(row)->text();
    if (!input(QStringLiteral("Alteração de Projeto"), QStringLiteral("Nome"), false, &name))
        return;
    // The trimmed name reaches m_projects and the list only when the rename succeeds.
    if (RenameProject(IniProjects, m_projects[row].id, name, *m_messages)) {
        m_projects[row].name = name.trimmed();
        ProjectsList->item(row)->setText(name.trimmed());
    }
    // The session takes the name from the list, so after a failed rename it keeps the old one.
    session.ProjectName = ProjectsList->item(row)->text();
    RefreshPage(bProjectName);
}

void TAssistente::bDelProjectClick()
{
    const int row = ProjectsList->currentRow();
    if (row < 0 || row >= m_projects.size())
        return;
    const ProjectEntry entry{m_projects[row].id, ProjectsList->item(row)->text()};
    closeSource();
    closeBrowse();
    CloseProject(*m_dados, session);
    if (!DeleteProject(IniProjects, ProgramFolder, entry, *m_messages)) {
        // Answered No (or refused): the project stays and is open again.
        OpenProject();
        return;
    }
    // The reloaded list has no current row, so this OpenProject closes rather than opens.
    loadProjectList();
    OpenProject();
}

void TAssistente::bPropertiesClick()
{
    if (session.isOpen())
        showProjectOptions();
}

// The project options dialog; a change of the folder is written to the
// project file and the project opened again with its new options.
void TAssistente::showProjectOptions()
{
    TCfgProject dialog(*m_dados, *m_messages, this);
    dialog.setProjectName(session.ProjectName);
    dialog.setProjectFolder(session.ProjectFolder);
    execDialog(dialog);
    if (dialog.hasChanged()) {
        QString error;
        // A failed write is shown, yet the project is still opened again from the list's current
        // row.
        if (!WriteProjectFolder(session.ProjectFile, dialog.projectFolder(), &error))
            m_messages->ExibeMensagem(error, MessageKind::Error, Btn::OK);
        OpenProject();
    }
}

void TAssistente::bClearTableClick()
{
    if (!session.isOpen())
        return;
    TDelTblData dialog(*m_dados, *m_messages, session.TableNames, this);
    dialog.setProjectName(session.ProjectName);
    execDialog(dialog);
}

} // namespace zira
