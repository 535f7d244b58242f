// The destination page: engine and credential states, the panels, the
// connection test, the database list, the file locator and the online test.
// Tests that reach a server run on a worker thread with their own connection.
#include "app/background.h"
#include "app/category_panel.h"
#include "app/wizard.h"
#include "db/connection.h"
#include "db/database.h"
#include "delivery/deploy_settings.h"
#include "delivery/online.h"
#include "net/web.h"
#include "project/project_options.h"
#include "settings/ini_file.h"
#include "validation/run.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zira {

// Works out which destination controls apply to the chosen engine. An empty engine disables the
// server row and hides both eDatabase and dbList. EngineAccess shows the file box and its locate
// button instead of the database list. EngineSQLServer is the only engine that enables eWIS. Any
// other engine gets the server box and the list, with eWIS disabled.
void TAssistente::engineStates()
{
    const QString engine = eEngine->currentText();
    const bool server = !engine.isEmpty() && engine != EngineAccess;
    lServer->setEnabled(server);
    eServer->setEnabled(server);
    eWIS->setEnabled(engine == EngineSQLServer);
    eDatabase->setVisible(engine == EngineAccess);
    bLocate->setVisible(engine == EngineAccess);
    dbList->setVisible(server);
}

// Only the check state counts here, even when eWIS is disabled; integratedSecurity also requires
// the box to be enabled.
void TAssistente::credentialStates()
{
    const bool credentials = !eWIS->isChecked();
    for (QWidget *w : std::initializer_list<QWidget *>{lUsername, eUsername, lPassword, ePassword})
        w->setEnabled(credentials);
}

// A box the engine does not offer (checked under SQLSERVER, then MYSQL) does
// not take the user and password away from the connection.
bool TAssistente::integratedSecurity() const
{
    return eWIS->isChecked() && eWIS->isEnabled();
}

// Makes the three panels act as an accordion. The other panels collapse with their signals
// blocked, so any signal their collapse emits does not reach back into this handler.
void TAssistente::panelExpanded(CategoryPanel *panel)
{
    for (CategoryPanel *other : {cpArchive, cpDatabase, cpOnline}) {
        if (other != panel) {
            const QSignalBlocker block(other);
            other->setCollapsed(true);
        }
    }
    RefreshPage(panel);
}

// Forward is switched off first and turned back on only at the end, so every failed or cancelled
// test leaves the wizard unable to advance.
void TAssistente::bConnTestClick()
{
    Forward->setEnabled(false);
    const Providers &providers = m_dados->ProviderState;
    const QString conn = CreateStringConnection(providers, eEngine->currentText(), eServer->text(),
                                                integratedSecurity(), eUsername->text(), ePassword->text(),
                                                eDatabase->text());
    bool named = false;
    // Empty provider names are skipped, since every string contains the empty string. The test
    // passes only when the built string names an installed provider or driver.
    for (const QString &p : {providers.AccessProvider, providers.SQLServerProvider, providers.MySQLDriver})
        named = named || (!p.isEmpty() && conn.contains(p));
    if (!named) {
        m_messages->ExibeMensagem(QStringLiteral("Nenhum mecanismo selecionado!"), MessageKind::Error, Btn::OK);
        return;
    }
    QString error;
    DestinationCounters counters;
    // The lambda fills error and counters through references to these locals, which are read once
    // RunInBackground returns. The destination connection is its own, separate from the project's.
    RunInBackground([&] {
        try {
            Database destination;
            destination.open(conn, Database::OpenMode::MustExist);
            counters = ReadDestinationCounters(destination);
            destination.close();
        } catch (const std::exception &e) {
            error = ErrorMessage(e);
        }
    });
    if (!error.isEmpty()) {
        m_messages->ExibeMensagem(error, MessageKind::Error, Btn::OK);
        return;
    }
    // The destination's highest code and order reach the project's staging counters only while the
    // project database is open.
    if (m_dados->ConexaoBD().isOpen())
        RaiseStagingCounters(*m_dados, [&] { return counters.maxCode; }, [&] { return counters.maxOrder; });
    Forward->setEnabled(true);
    m_messages->ShowMessage(QStringLiteral("Teste de conexão executado com sucesso!"));
}

// Refills the database list from the server, using a connection string with no database in it. The
// typed text is saved and put back, and signals are blocked so that listeners do not see the clear
// and the refill.
void TAssistente::dbListEnter()
{
    const Providers providers = m_dados->ProviderState;
    const QString conn = CreateStringConnection(providers, eEngine->currentText(), eServer->text(),
                                                integratedSecurity(), eUsername->text(), ePassword->text(), QString());
    QStringList names;
    RunInBackground([&] { names = DatabasesOnServer(providers, conn); });
    const QString text = dbList->currentText();
    const QSignalBlocker block(dbList);
    dbList->clear();
    dbList->addItems(names);
    dbList->setEditText(text);
}

void TAssistente::bLocateClick()
{
    const QString current = eDatabase->text();
    // With an empty box the dialog starts at SZIR.mdb in the program folder.
    const QString start = current.isEmpty() ? QFileInfo(ProgramFolder, QStringLiteral("SZIR.mdb")).filePath() : current;
    QString chosen;
    // A locateDatabase hook, when set, replaces the file dialog.
    if (m_hooks.locateDatabase) {
        chosen = m_hooks.locateDatabase(start);
    } else {
        QFileDialog dialog(this, QString(), start,
                           QStringLiteral("Banco de dados Microsoft® Access (*.mdb) (*.mdb *.MDB)"));
        dialog.setObjectName(QStringLiteral("dlgLocate"));
        dialog.setDefaultSuffix(QStringLiteral("mdb"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.selectFile(start);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            chosen = dialog.selectedFiles().first();
    }
    // A cancelled choice comes back empty and leaves the box unchanged.
    if (!chosen.isEmpty())
        eDatabase->setText(chosen);
}

// The steps run in this order: the id and password checks, the Internet probe, storing the
// credentials in the project, then the login and the counters. A failure at any step stops the
// test.
void TAssistente::bOnlineTestClick()
{
    Forward->setEnabled(false);
    const QString id = eSyncId->text();
    const QString pwd = eSyncPwd->text();
    // Whitespace-only entries are rejected, but the untrimmed values are the ones stored and sent.
    if (id.trimmed().isEmpty()) {
        m_messages->ExibeMensagem(QStringLiteral("Nenhum usuário identificado!"), MessageKind::Error, Btn::OK);
        return;
    }
    if (pwd.trimmed().isEmpty()) {
        m_messages->ExibeMensagem(QStringLiteral("Senha requerida!"), MessageKind::Error, Btn::OK);
        return;
    }
    const DeploySettings deploy = ReadDeploySettings(IniFile(SettingsFile));
    bool online = false;
    RunInBackground([&] { online = TemConexaoInternet(deploy.probeHost); });
    if (!online) {
        m_messages->ExibeMensagem(QStringLiteral("Não conexão ativa à Internet!"), MessageKind::Error, Btn::OK);
        return;
    }
    QString error;
    // The credentials are stored before the login is tried, so they are kept even when
    // authentication fails. Failing to store them stops the test.
    if (m_dados->ConexaoBD().isOpen()
        && !SetProjectOptions(*m_dados, {{QStringLiteral("opc_Sync_ID"), id}, {QStringLiteral("opc_Sync_Senha"), pwd}},
                              &error)) {
        m_messages->ExibeMensagem(error, MessageKind::Error, Btn::OK);
        return;
    }
    bool ok = false;
    QString message;
    OnlineCounters counters;
    RunInBackground([&] {
        try {
            OnlineConnection iConn;
            ok = AutenticaUsuarioOnline(iConn, deploy, id, pwd, ProgramVersion, message);
            if (ok)
                counters = ReadOnlineCounters(iConn, id);
            iConn.close();
        } catch (const std::exception &e) {
            // The login worked; the counters are a convenience.
            if (!ok)
                message = ErrorMessage(e);
        }
    });
    if (!ok) {
        m_messages->ExibeMensagem(message, MessageKind::Error, Btn::OK);
        return;
    }
    // An empty maxCodigo or a negative maxNumero becomes a null QVariant instead of a counter
    // value.
    if (m_dados->ConexaoBD().isOpen())
        RaiseStagingCounters(
            *m_dados,
            [&] { return counters.maxCodigo.isEmpty() ? QVariant() : QVariant(counters.maxCodigo); },
            [&] { return counters.maxNumero < 0 ? QVariant() : QVariant(counters.maxNumero); });
    Forward->setEnabled(true);
    m_messages->ShowMessage(QStringLiteral("Teste de conexão executado com sucesso!"));
}

} // namespace zira
