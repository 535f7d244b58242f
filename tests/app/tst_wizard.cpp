// The wizard window driven through its real widgets: start-up, the access
// code gate, RefreshPage's rules, the leave actions as the project file
// shows them, the destination page with its tests, the target and rules
// pages, and the validation page's buttons around a run.
#include "app/category_panel.h"
#include "app/wizard.h"
#include "settings/ini_file.h"
#include "settings/program_paths.h"
#include "db/database.h"
#include "validation/progress.h"
#include "zir/tdados.h"

#include "../common_test/mysql_test_db.h"
#include "wizard_harness.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

using namespace zira;

namespace {

using test::Harness;
using test::kCode;

// Reads one key of the SZIRA section from the program's settings file, opening the file afresh on
// each call.
QString settingsValue(const QString &key)
{
    return IniFile(SettingsFile()).readString(QStringLiteral("SZIRA"), key);
}

} // namespace

// m_dir is shared by every test; init gives each test function its own home folder inside it.
class TestWizard : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // The open session's project file, which the page leave actions write to.
    QString projectFile(TAssistente &w) const { return w.session.ProjectFile; }

private slots:
    // Runs before each test function and each data row. The home folder named after the function
    // is wiped and made again, so no settings or projects carry over from an earlier row or run,
    // and ZIRA_HOME points the wizard there.
    void init()
    {
        QVERIFY(m_dir.isValid());
        const QString home = m_dir.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction());
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        qputenv("ZIRA_HOME", home.toUtf8());
    }

    // On a fresh start the title carries the version, the window has twelve pages and the
    // configuration menu is hidden. After activation the first page shows Forward and the intro
    // box, with Back and Cancel hidden.
    void startUp()
    {
        Harness h;
        TAssistente &w = *h.w;
        QCOMPARE(w.windowTitle(), QStringLiteral("ZIR - Assistente de Importação versão ") + w.ProgramVersion);
        QCOMPARE(w.minimumSize(), QSize(800, 600));
        QCOMPARE(w.Notebook->count(), 12);
        QCOMPARE(h.find<QLabel>(QStringLiteral("Title4"))->text(), QStringLiteral("Definindo a origem dos dados"));
        QVERIFY(w.mnConfig && !w.mnConfig->isVisible());
        h.activate();
        QCOMPARE(w.currentPage(), int(PageDefault));
        QVERIFY(w.Forward->isEnabled() && !w.Forward->isHidden());
        QVERIFY(w.Back->isHidden() && w.bCancel->isHidden());
        QVERIFY(!w.chkNoIntro->isHidden());
        const QString text = w.Text[PageDefault]->text();
        QVERIFY(text.contains(QStringLiteral("Microsoft® Office Excel 97, 2000-2007 e 2010.")));
        QVERIFY(text.endsWith(QStringLiteral("\n\nClique Avançar para continuar.")));
        // The first start writes AutoBkp=1 before the user changes anything.
        QCOMPARE(settingsValue(QStringLiteral("AutoBkp")), QStringLiteral("1"));
        QCOMPARE(w.Forward->toolTip(), QStringLiteral("Início do projeto"));
    }

    // A restart opens no project until the user picks one, also when the
    // list takes the focus.
    void restartOpensNoProjectByItself()
    {
        {
            // The first wizard lives in its own block, so it is destroyed, leaving two saved
            // projects, before the second one starts in the same home.
            Harness first;
            first.activate();
            first.newProject(QStringLiteral("Alfa"));
            first.newProject(QStringLiteral("Beta"));
        }
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageInitialization));
        QCOMPARE(w.ProjectsList->count(), 2);
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Focus by Tab gives the list focus without choosing a row, so no session opens and
        // Forward stays off.
        w.ProjectsList->setFocus(Qt::TabFocusReason);
        QVERIFY(w.ProjectsList->hasFocus());
        QCOMPARE(w.ProjectsList->currentRow(), -1);
        QVERIFY(!w.session.isOpen());
        QVERIFY(!w.Forward->isEnabled());
    }

    void noProviderStillLetsForward()
    {
        // With an empty Providers set, the intro loses its closing "Clique Avançar" line and the
        // box to skip it, yet Forward still works.
        Harness h{Providers{}};
        h.activate();
        QVERIFY(!h.w->Text[PageDefault]->text().contains(QStringLiteral("Clique Avançar")));
        QVERIFY(h.w->chkNoIntro->isHidden());
        QVERIFY(h.w->Forward->isEnabled());
        QCOMPARE(h.w->Text[PageSource]->text(), QStringLiteral("Informe o arquivo fonte de dados para validação."));
    }

    void accessCodeGate_data()
    {
        // answers are what the access code prompt returns, one per call, and an empty list means
        // cancelling. intro is the Intro setting expected afterwards.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("intro");
        QTest::addColumn<QStringList>("messages");
        // The right code moves on to the project page and keeps Intro at 1. Cancelling, an empty
        // code or a wrong code stay on the first page and turn Intro to 0, and only the wrong code
        // shows a message.
        QTest::newRow("right code") << QStringList{kCode} << int(PageInitialization) << "1" << QStringList{};
        QTest::newRow("cancelled") << QStringList{} << int(PageDefault) << "0" << QStringList{};
        QTest::newRow("empty") << QStringList{QString()} << int(PageDefault) << "0" << QStringList{};
        QTest::newRow("wrong") << QStringList{QStringLiteral("1")} << int(PageDefault) << "0"
                               << QStringList{QStringLiteral("Senha inválida!")};
    }
    void accessCodeGate()
    {
        QFETCH(QStringList, answers);
        QFETCH(int, page);
        QFETCH(QString, intro);
        QFETCH(QStringList, messages);
        {
            // Intro and PwdReq are written and flushed before the wizard is built, so it starts
            // with the code required. PwdReq stays 1 in every row, and the intro box mirrors
            // Intro.
            IniFile ini(SettingsFile());
            ini.writeString(QStringLiteral("SZIRA"), QStringLiteral("Intro"), QStringLiteral("1"));
            ini.writeString(QStringLiteral("SZIRA"), QStringLiteral("PwdReq"), QStringLiteral("1"));
            QVERIFY(ini.flush());
        }
        Harness h;
        h.inputs = answers;
        h.activate();
        QCOMPARE(h.inputCaptions, QStringList{QStringLiteral("Acesso Restrito")});
        QCOMPARE(h.w->currentPage(), page);
        QCOMPARE(h.sink.messages, messages);
        QCOMPARE(settingsValue(QStringLiteral("Intro")), intro);
        QCOMPARE(settingsValue(QStringLiteral("PwdReq")), QStringLiteral("1"));
        QCOMPARE(h.w->chkNoIntro->isChecked(), intro == QLatin1String("1"));
        if (page == PageInitialization) {
            // Back to Format and Forward again: the gate guards only the step from Default.
            h.newProject(QStringLiteral("Gate"));
            h.click(QStringLiteral("Forward"));
            h.click(QStringLiteral("Back"));
            h.click(QStringLiteral("Forward"));
            // After going back and forward again, the prompt has still been shown only once.
            QCOMPARE(h.inputCaptions.count(QStringLiteral("Acesso Restrito")), 1);
        }
    }

    // The project page keeps Forward and the project buttons off until a project is open. A new
    // project gets a staging database whose file name is 40 characters long, and a folder named
    // after its section beside that file, with only the owner and user permission bits set.
    void projectPage()
    {
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageInitialization));
        QVERIFY(!w.Forward->isEnabled());
        for (const char *b : {"bProjectName", "bDelProject", "bProperties", "bClearTable"})
            QVERIFY(!h.find<QPushButton>(QLatin1String(b))->isEnabled());

        h.newProject(QStringLiteral("Alfa"));
        QCOMPARE(w.ProjectsList->count(), 1);
        QCOMPARE(w.ProjectsList->currentItem()->text(), QStringLiteral("Alfa"));
        QVERIFY(w.session.isOpen());
        QCOMPARE(QFileInfo(w.session.StagingDatabaseFile).fileName().size(), 40);
        // The project's own folder, beside its files in the program's folder.
        const QString ownFolder = QFileInfo(w.session.StagingDatabaseFile).absolutePath() + QLatin1Char('/')
            + w.session.ProjectSection;
        QCOMPARE(w.session.ProjectFolder, ownFolder);
        QCOMPARE(w.session.Settings.Project.Folder, ownFolder);
        QVERIFY(QFileInfo(ownFolder).isDir());
        QCOMPARE(QFileInfo(ownFolder).permissions(),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
                     | QFileDevice::WriteUser | QFileDevice::ExeUser);
        QVERIFY(w.Forward->isEnabled());
        for (const char *b : {"bProjectName", "bDelProject", "bProperties", "bClearTable"})
            QVERIFY(h.find<QPushButton>(QLatin1String(b))->isEnabled());
        QCOMPARE(h.w->Msg1->text(), QString());

        // A name differing only in letter case is refused.
        h.newProject(QStringLiteral("ALFA"));
        QCOMPARE(h.sink.messages.last(), QStringLiteral("Já existe um projeto \"ALFA\". Verifique!"));
        QCOMPARE(w.ProjectsList->count(), 1);
        // A refused name also leaves no project open until one is chosen in the list again.
        QVERIFY(!w.session.isOpen());

        w.ProjectsList->setCurrentRow(0);
        QVERIFY(w.session.isOpen());
        // The rename prompt takes the next queued input; the new name differs from the old only in
        // letter case and is accepted.
        h.inputs << QStringLiteral("alfa");
        h.click(QStringLiteral("bProjectName"));
        QCOMPARE(w.ProjectsList->item(0)->text(), QStringLiteral("alfa"));
        QCOMPARE(w.session.ProjectName, QStringLiteral("alfa"));

        // Deleting keeps the log file and leaves no project open.
        const QString log = w.session.ProjectLogFile;
        // A log file is written so the delete can be seen to keep it.
        test::writeFile(log, "linha\n");
        // Answering No to the delete question keeps the project and its open session.
        h.sink.answers << MsgResult::No;
        h.click(QStringLiteral("bDelProject"));
        QCOMPARE(w.ProjectsList->count(), 1);
        QVERIFY(w.session.isOpen());
        h.sink.answers << MsgResult::Yes;
        h.click(QStringLiteral("bDelProject"));
        QCOMPARE(h.sink.messages.last(), QStringLiteral("Excluir o projeto \"alfa\"?"));
        QCOMPARE(w.ProjectsList->count(), 0);
        QVERIFY(!w.session.isOpen());
        QVERIFY(QFile::exists(log));
        QVERIFY(!w.Forward->isEnabled());
    }

    // Neither destination is chosen on arrival, so Forward is off. Expanding a panel chooses it,
    // collapses the other and ticks the box in its caption. The archive needs nothing more to
    // enable Forward, while the online load stays off until its test passes.
    void destinationPanels()
    {
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Destino"));
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageFormat));
        QVERIFY(!w.Forward->isEnabled());
        QVERIFY(w.cpDatabase->isHidden());
        QCOMPARE(w.cpArchive->caption(), QStringLiteral("☐ Gerar arquivo KPX para envio à Morvane"));

        h.expand(QStringLiteral("cpArchive"));
        QVERIFY(w.DestArchive && !w.DestOnline);
        QVERIFY(w.Forward->isEnabled());
        QCOMPARE(w.cpArchive->caption(), QStringLiteral("☑ Gerar arquivo KPX para envio à Morvane"));

        h.expand(QStringLiteral("cpOnline"));
        QVERIFY(w.cpArchive->isCollapsed());
        QVERIFY(!w.DestArchive && w.DestOnline);
        QVERIFY(!w.Forward->isEnabled());
        QCOMPARE(w.cpOnline->caption(), QStringLiteral("☑ Carregar dados na base ZIR Online"));

        // The online test refuses blanks before it reaches any network.
        h.click(QStringLiteral("bOnlineTest"));
        QCOMPARE(h.sink.messages.last(), QStringLiteral("Nenhum usuário identificado!"));
        QTest::keyClicks(w.eSyncId, QStringLiteral("maria"));
        h.click(QStringLiteral("bOnlineTest"));
        QCOMPARE(h.sink.messages.last(), QStringLiteral("Senha requerida!"));

        // Leaving the page writes the destination, then Back and Forward:
        // arriving by Forward with a tested destination disables Forward.
        h.expand(QStringLiteral("cpArchive"));
        // Email sending is added to the archive. Leaving by Forward writes KPX Make and Send, and
        // also the Web Id typed earlier, although the online panel is no longer chosen.
        w.chkEmail->setChecked(true);
        h.click(QStringLiteral("Forward"));
        const IniFile ini(projectFile(w));
        QCOMPARE(ini.readString(QStringLiteral("KPX"), QStringLiteral("Make")), QStringLiteral("1"));
        QCOMPARE(ini.readString(QStringLiteral("KPX"), QStringLiteral("Send")), QStringLiteral("1"));
        QCOMPARE(ini.readString(QStringLiteral("Web"), QStringLiteral("Id")), QStringLiteral("maria"));
    }

    // The engine decides which connection fields are usable. SQLSERVER enables the server and
    // integrated security and shows the database list. MYSQL keeps integrated security checked but
    // disables it, with user and password still off. ACCESS swaps the server for a file path with
    // its locate button.
    void engineAndCredentialStates()
    {
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Motores"));
        h.click(QStringLiteral("Forward"));
        const QStringList engines = [&] {
            QStringList l;
            for (int i = 0; i < w.eEngine->count(); ++i)
                l << w.eEngine->itemText(i);
            return l;
        }();
        QVERIFY2(engines.contains(QStringLiteral("ACCESS")) && engines.contains(QStringLiteral("MYSQL"))
                     && engines.contains(QStringLiteral("SQLSERVER")),
                 qPrintable(engines.join(QLatin1Char(','))));
        QVERIFY(w.eDatabase->isHidden() && w.dbList->isHidden());

        w.eEngine->setCurrentText(QStringLiteral("SQLSERVER"));
        QVERIFY(w.eWIS->isEnabled() && w.eServer->isEnabled() && !w.dbList->isHidden());
        // Clicked 5 pixels from the left edge, half way down, so the click lands on the box
        // itself.
        QTest::mouseClick(w.eWIS, Qt::LeftButton, {}, QPoint(5, w.eWIS->height() / 2));
        QVERIFY(w.eWIS->isChecked());
        QVERIFY(!w.eUsername->isEnabled() && !w.ePassword->isEnabled());
        w.eEngine->setCurrentText(QStringLiteral("MYSQL"));
        QVERIFY(w.eWIS->isChecked() && !w.eWIS->isEnabled());
        QVERIFY(!w.eUsername->isEnabled() && !w.ePassword->isEnabled());
        w.eEngine->setCurrentText(QStringLiteral("ACCESS"));
        QVERIFY(!w.eServer->isEnabled() && !w.eDatabase->isHidden() && !w.bLocate->isHidden() && w.dbList->isHidden());

        // A click into eServer disables Forward; typing alone does not.
        w.Forward->setEnabled(true);
        // Setting the text from code, with no click, leaves Forward as it was.
        w.eServer->setText(QStringLiteral("outro"));
        QVERIFY(w.Forward->isEnabled());
        w.eEngine->setCurrentText(QStringLiteral("MYSQL"));
        w.Forward->setEnabled(true);
        // A mouse click into eServer does turn Forward off.
        QTest::mouseClick(w.eServer, Qt::LeftButton);
        QVERIFY(!w.Forward->isEnabled());

        // Picking a database copies it into eDatabase and disables Forward.
        w.Forward->setEnabled(true);
        // The item is added by hand; selecting it is what copies it into eDatabase.
        w.dbList->addItem(QStringLiteral("zir_loja"));
        w.dbList->setCurrentIndex(w.dbList->findText(QStringLiteral("zir_loja")));
        QCOMPARE(w.eDatabase->text(), QStringLiteral("zir_loja"));
        QVERIFY(!w.Forward->isEnabled());

        // With no engine chosen, the connection test only reports that.
        w.eEngine->setCurrentIndex(-1);
        h.click(QStringLiteral("bConnTest"));
        QCOMPARE(h.sink.messages.last(), QStringLiteral("Nenhum mecanismo selecionado!"));
    }

    void connectionTestOnSqliteFile()
    {
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Origem"));
        // The first project's staging database serves as an existing database file to connect to.
        const QString destination = w.session.StagingDatabaseFile;
        h.newProject(QStringLiteral("Teste"));
        h.click(QStringLiteral("Forward"));
        w.eEngine->setCurrentText(QStringLiteral("ACCESS"));
        w.eDatabase->setText(QDir(m_dir.path()).filePath(QStringLiteral("nao_existe.mdb")));
        // A missing path fails with an error, turns Forward off, and the failed test does not
        // create the file.
        h.click(QStringLiteral("bConnTest"));
        QCOMPARE(h.sink.kinds.last(), MessageKind::Error);
        QVERIFY(!w.Forward->isEnabled());
        QVERIFY(!QFile::exists(w.eDatabase->text()));

        w.eDatabase->setText(destination);
        // The existing file connects, shows the success notice and turns Forward on.
        h.click(QStringLiteral("bConnTest"));
        QCOMPARE(h.sink.plain.last(), QStringLiteral("Teste de conexão executado com sucesso!"));
        QVERIFY(w.Forward->isEnabled());
    }

    // Integrated security checked under SQLSERVER and then hidden by MYSQL
    // must not drop the user and password from the connection.
    void connectionTestOnMariaDbKeepsCredentials()
    {
        // Needs the MySQL test server and fails, rather than skips, when it cannot be reached.
        test::MySqlTestDb db;
        if (!db.ok())
            QFAIL(qPrintable(db.error()));
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Servidor"));
        h.click(QStringLiteral("Forward"));
        w.eEngine->setCurrentText(QStringLiteral("SQLSERVER"));
        // Integrated security is checked while SQLSERVER is the engine, then MYSQL keeps the check
        // but disables the box. The connection must still use the user and password typed and
        // succeed without any message.
        QTest::mouseClick(w.eWIS, Qt::LeftButton, {}, QPoint(5, w.eWIS->height() / 2));
        w.eEngine->setCurrentText(QStringLiteral("MYSQL"));
        QVERIFY(w.eWIS->isChecked() && !w.eWIS->isEnabled());
        w.eServer->setText(test::MySqlTestDb::server());
        w.eUsername->setText(test::MySqlTestDb::user());
        w.ePassword->setText(test::MySqlTestDb::password());
        w.eDatabase->setText(db.name());
        h.click(QStringLiteral("bConnTest"));
        QCOMPARE(h.sink.messages, QStringList());
        QCOMPARE(h.sink.plain.last(), QStringLiteral("Teste de conexão executado com sucesso!"));
        QVERIFY(w.Forward->isEnabled());

        // The database list, on focus, lists the server's databases.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.dbList->setFocus();
        // QTRY_VERIFY keeps polling until its timeout, since the list may fill only some time
        // after focus reaches it.
        QTRY_VERIFY(w.dbList->findText(db.name()) >= 0);
    }

    void onlineTestLogsIn_data()
    {
        // A right password logs in and turns Forward on; a wrong one reports invalid access and
        // leaves Forward off.
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::newRow("right password") << "pw1" << true;
        QTest::newRow("wrong password") << "pw2" << false;
    }
    void onlineTestLogsIn()
    {
        QFETCH(QString, password);
        QFETCH(bool, ok);
        // Builds the online tables on the test server: user 12 with password pw1 and active, and
        // one client whose code 000777 a successful login copies into the local Opcoes table. The
        // sync user id reaches OpcoesExtras whether or not the login succeeds.
        test::MySqlTestDb db;
        if (!db.ok())
            QFAIL(qPrintable(db.error()));
        Database admin;
        admin.open(db.connectionString());
        // Each statement runs without its result being checked.
        for (const char *sql : {"CREATE TABLE ZIR_Clientes (cli_ID VARCHAR(20), cli_Codigo VARCHAR(20))",
                                "INSERT INTO ZIR_Clientes VALUES ('12','000777')",
                                "CREATE TABLE ZIR_Pedidos (ped_ID VARCHAR(20), ped_Numero INT)",
                                "CREATE TABLE ZIR_Usuarios (usr_ID VARCHAR(20), usr_Senha VARCHAR(40), usr_Ativo TINYINT(1))",
                                "INSERT INTO ZIR_Usuarios VALUES ('12','pw1',1)",
                                "CREATE TABLE ZIR_Parametros (Versao_Minima VARCHAR(20))"})
            admin.exec(QString::fromUtf8(sql));
        // The internet check probes the test server itself.
        test::writeFile(SettingsFile(), (QStringLiteral("[Deploy]\r\nProbeHost=127.0.0.1:")
                                         + qEnvironmentVariable("ZIRA_TEST_MYSQL_PORT") + QStringLiteral("\r\n")
                                         + db.onlineDeployLines())
                                            .toUtf8());
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Online"));
        h.click(QStringLiteral("Forward"));
        h.expand(QStringLiteral("cpOnline"));
        QTest::keyClicks(w.eSyncId, QStringLiteral("12"));
        QTest::keyClicks(w.eSyncPwd, password);
        h.click(QStringLiteral("bOnlineTest"));
        QCOMPARE(w.Forward->isEnabled(), ok);
        if (ok) {
            QCOMPARE(h.sink.plain.last(), QStringLiteral("Teste de conexão executado com sucesso!"));
            // After a login, opc_MaiorCodCliente holds the client code read from the server.
            QSqlQuery &q = w.dados().SQLTmp(QStringLiteral("SELECT opc_MaiorCodCliente FROM Opcoes"));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("000777"));
        } else {
            QCOMPARE(h.sink.messages.last(), QStringLiteral("Acesso inválido!"));
        }
        QSqlQuery &extras = w.dados().SQLTmp(QStringLiteral("SELECT opc_Sync_ID FROM OpcoesExtras"));
        QVERIFY(extras.next());
        QCOMPARE(extras.value(0).toString(), QStringLiteral("12"));
        // Typing in the password after a test disables Forward again.
        QTest::keyClicks(w.eSyncPwd, QStringLiteral("x"));
        QVERIFY(!w.Forward->isEnabled());
    }

    void targetChoiceTitles_data()
    {
        // The relation header names the destination: Table.KPX for the archive, Table@Web for
        // online, Table@ with the file name alone for ACCESS, and Table@ with the server for
        // SQLSERVER.
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("title");
        QTest::newRow("archive") << "cpArchive" << "" << "Destino: Clientes.KPX";
        QTest::newRow("online") << "cpOnline" << "" << "Destino: Clientes@Web";
        QTest::newRow("access file") << "cpDatabase" << "ACCESS" << "Destino: Clientes@base.mdb";
        QTest::newRow("server") << "cpDatabase" << "SQLSERVER" << "Destino: Clientes@srv01";
    }
    void targetChoiceTitles()
    {
        QFETCH(QString, panel);
        QFETCH(QString, engine);
        QFETCH(QString, title);
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Alvo"));
        h.click(QStringLiteral("Forward"));
        w.eEngine->setCurrentText(engine);
        // Server and path are set in every row, and the chosen destination decides which of them
        // reaches the title: base.mdb without its folders for ACCESS, srv01 for SQLSERVER.
        w.eServer->setText(QStringLiteral("srv01"));
        w.eDatabase->setText(QStringLiteral("/dados/zir/base.mdb"));
        // The hidden database panel still works when a project chooses it.
        h.find<CategoryPanel>(panel)->setCollapsed(false);
        // Forward is forced on because the destination tests that would enable it are not run
        // here.
        w.Forward->setEnabled(true);
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageTarget));
        // The target page keeps Forward off until a table is chosen. Clientes then gives the
        // prefix cli_ and more than five target fields.
        QVERIFY(!w.Forward->isEnabled());
        h.chooseTable(QStringLiteral("Clientes"));
        QCOMPARE(w.TargetTable, QStringLiteral("Clientes"));
        QCOMPARE(w.TargetPrefix, QStringLiteral("cli_"));
        QCOMPARE(w.vlRelation->headerItem()->text(1), title);
        QVERIFY(w.lbTarget->count() > 5);
        QVERIFY(w.Forward->isEnabled());
    }

    void rulesPage()
    {
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Regras"));
        h.click(QStringLiteral("Forward"));
        h.expand(QStringLiteral("cpArchive"));
        h.click(QStringLiteral("Forward"));
        h.chooseTable(QStringLiteral("Clientes"));
        // The Mode page's rule, reached directly: not Produtos disables the bar code box.
        w.chkCodbar->setChecked(true);
        // LeftPageIndex is set to the Fields page before the direct switch, as if Mode were
        // reached from Fields.
        w.LeftPageIndex = PageFields;
        w.setCurrentPage(PageMode);
        // Clientes is not Produtos, so the bar code box is turned off and cleared although it was
        // checked.
        QVERIFY(!w.chkCodbar->isEnabled() && !w.chkCodbar->isChecked());
        QVERIFY(w.Forward->isEnabled());

        // Unchecking "Apenas atualizar" asks; No keeps it checked, Yes unchecks.
        h.sink.answers << MsgResult::No;
        QTest::mouseClick(w.chkUpdate, Qt::LeftButton, {}, QPoint(5, w.chkUpdate->height() / 2));
        QVERIFY(w.chkUpdate->isChecked());
        QVERIFY(h.sink.messages.last().startsWith(QStringLiteral("Os dados da tabela destino serão apagados")));
        h.sink.answers << MsgResult::Yes;
        QTest::mouseClick(w.chkUpdate, Qt::LeftButton, {}, QPoint(5, w.chkUpdate->height() / 2));
        QVERIFY(!w.chkUpdate->isChecked());

        // Leaving by Back writes the rules.
        h.click(QStringLiteral("Back"));
        const IniFile ini(projectFile(w));
        // UpdateOnly is 0 after the Yes answer, IgnoreEmpty is 1, and TimeStamp is written as a
        // non-empty value.
        QCOMPARE(ini.readString(QStringLiteral("Clientes"), QStringLiteral("UpdateOnly")), QStringLiteral("0"));
        QCOMPARE(ini.readString(QStringLiteral("Clientes"), QStringLiteral("IgnoreEmpty")), QStringLiteral("1"));
        QVERIFY(!ini.readString(QStringLiteral("Clientes"), QStringLiteral("TimeStamp")).isEmpty());
    }

    void barcodeNumber_data()
    {
        // The bar code start must fit a signed 64-bit integer. Leading zeros are kept, and
        // 9223372036854775807 is accepted. Twenty digits are refused with a message, cleared from
        // the box, and Forward stays off.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("refused");
        QTest::newRow("zeros") << "0000001" << "0000001" << false;
        QTest::newRow("int64 max") << "9223372036854775807" << "9223372036854775807" << false;
        QTest::newRow("20 digits") << "12345678901234567890" << "" << true;
    }
    void barcodeNumber()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(bool, refused);
        // Only Produtos enables the bar code box. Its number field stays off until the box is
        // checked, and checking it turns Forward off until a valid number is entered.
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Codbar"));
        h.click(QStringLiteral("Forward"));
        h.expand(QStringLiteral("cpArchive"));
        h.click(QStringLiteral("Forward"));
        h.chooseTable(QStringLiteral("Produtos"));
        w.LeftPageIndex = PageFields;
        w.setCurrentPage(PageMode);
        QVERIFY(w.chkCodbar->isEnabled() && !w.edCodbar->isEnabled());
        QTest::mouseClick(w.chkCodbar, Qt::LeftButton, {}, QPoint(5, w.chkCodbar->height() / 2));
        QVERIFY(w.edCodbar->isEnabled());
        QVERIFY(!w.Forward->isEnabled());
        w.edCodbar->setText(typed);
        QCOMPARE(w.edCodbar->text(), kept);
        QCOMPARE(h.sink.messages.contains(QStringLiteral("\"%1\" não é um número válido.").arg(typed)), refused);
        QCOMPARE(w.Forward->isEnabled(), !refused);
    }

    // Loading the rules on arrival at the Fields page is not a click: it asks
    // nothing, even when the stored rule is the overwrite mode.
    void loadingRulesAsksNothing()
    {
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Carga"));
        const QString source = QDir(m_dir.path()).filePath(QStringLiteral("clientes.csv"));
        test::writeFile(source, "CODIGO;NOME\n1;Ana\n2;Bruno\n");
        {
            // The project is written directly before going Forward: UpdateOnly 0 and the source
            // file under Clientes. Choosing Clientes then fills eFonte from that entry.
            IniFile ini(w.session.ProjectFile);
            ini.writeString(QStringLiteral("Clientes"), QStringLiteral("UpdateOnly"), QStringLiteral("0"));
            ini.writeString(QStringLiteral("Clientes"), QStringLiteral("Database"), source);
            QVERIFY(ini.flush());
        }
        h.click(QStringLiteral("Forward"));
        h.expand(QStringLiteral("cpArchive"));
        h.click(QStringLiteral("Forward"));
        h.chooseTable(QStringLiteral("Clientes"));
        QCOMPARE(w.eFonte->text(), source);
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageSource));
        QVERIFY(w.Forward->isEnabled());
        // The .csv source shows the text group, not the spreadsheet group.
        QVERIFY(!w.gbTexto->isHidden() && w.gbPlanilha->isHidden());
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageFields));
        // Two grid rows, one for each column in the file's header line.
        QCOMPARE(w.gridFields->rowCount(), 2);
        QVERIFY(w.Forward->isEnabled());
        QCOMPARE(w.Text[PageFields]->text(),
                 QStringLiteral("A estrutura do arquivo fonte não pode ser alterada no formato texto delimitado.\n"
                                "Um duplo clique na célula de dados permite sua edição."));
        // The stored overwrite mode leaves chkUpdate unchecked without asking anything.
        QVERIFY(!w.chkUpdate->isChecked());
        QCOMPARE(h.sink.messages, QStringList());
    }

    // The whole road from a project to a delivered archive, by the buttons.
    void runFromConfirmationToConclusion()
    {
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Corrida"));
        const QString source = QDir(m_dir.path()).filePath(QStringLiteral("corrida.csv"));
        test::writeFile(source, "CODIGO;DESCRICAO\nA1;Parafuso\nA2;Porca\nA3;Arruela\n");
        // Route: open project, archive destination, Produtos, the source file, Fields, Mode, then
        // Relation with its automatic-relation notice, and Confirmation.
        h.click(QStringLiteral("Forward"));
        h.expand(QStringLiteral("cpArchive"));
        h.click(QStringLiteral("Forward"));
        h.chooseTable(QStringLiteral("Produtos"));
        h.click(QStringLiteral("Forward"));
        w.eFonte->setText(source);
        h.click(QStringLiteral("Forward"));
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageMode));
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageRelation));
        QCOMPARE(h.sink.plain.last(), QStringLiteral("Relacionamento automático excutado!"));
        QVERIFY(w.vlRelation->topLevelItemCount() >= 2);
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageConfirmation));
        QCOMPARE(w.vlConfRelation->topLevelItemCount(), w.vlRelation->topLevelItemCount());

        // No to the confirmation stays on the page. Yes runs the validation, which has already
        // ended by the time the click returns.
        h.sink.answers << MsgResult::No;
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageConfirmation));
        h.sink.answers << MsgResult::Yes;
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageValidation));
        QVERIFY(!w.RunActive);
        QVERIFY2(w.LastRunComplete, qPrintable(w.mLog->toPlainText()));
        QVERIFY(!w.Back->isHidden() && w.bCancel->isHidden());
        QVERIFY(!w.Forward->isHidden() && w.Forward->isEnabled());
        // Three data lines in the source give three rows in Produtos; SQLTmp() without text reads
        // from the query just run.
        QCOMPARE(w.dados().SQLTmp(QStringLiteral("SELECT COUNT(*) FROM Produtos")).next(), true);
        QCOMPARE(w.dados().SQLTmp().value(0).toInt(), 3);

        // After the run any refresh (the about box) keeps the way out.
        w.MainMenuAboutClick();
        QVERIFY(!w.Back->isHidden() && w.bCancel->isHidden());
        QVERIFY(!w.Forward->isHidden() && w.Forward->isEnabled());

        // Leaving the page keeps the log, appended after what the file had.
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageConclusion));
        QVERIFY(w.Forward->isHidden());
        QFile log(w.session.ProjectLogFile);
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray saved = log.readAll();
        QVERIFY(saved.contains("Produtos.KPX"));
        // The saved log has exactly one newline more than the log pane's text, and it names the
        // delivered Produtos.KPX.
        QCOMPARE(saved.count('\n'), w.mLog->toPlainText().count(QLatin1Char('\n')) + 1);
    }

    // The next automatic bar code is kept when the page is left after a
    // delivered run, which ends in phase 99, not 9.
    void leavingValidationKeepsNextBarcode()
    {
        Harness h;
        const QString source = QDir(QString::fromLocal8Bit(qgetenv("ZIRA_HOME"))).filePath(QStringLiteral("p.csv"));
        // Two data lines with the bar code starting at 0001 take 0001 and 0002. Leaving the page
        // therefore keeps 0003, both in edCodbar and as CodbarStart in the project.
        test::writeFile(source, "CODIGO;DESCRICAO\nA1;Parafuso\nA2;Porca\n");
        h.upToSource(QStringLiteral("Barras"), QStringLiteral("Produtos"));
        TAssistente &w = *h.w;
        w.eFonte->setText(source);
        // Source to Fields, then Fields to Mode, where the bar code box is checked.
        h.click(QStringLiteral("Forward"));
        h.click(QStringLiteral("Forward"));
        h.click(QStringLiteral("chkCodbar"));
        QTest::keyClicks(w.edCodbar, QStringLiteral("0001"));
        // Mode to Relation, then Relation to Confirmation; the next Forward, answered Yes, starts
        // the run.
        for (int i = 0; i < 2; ++i)
            h.click(QStringLiteral("Forward"));
        h.sink.answers << MsgResult::Yes;
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageValidation));
        QCOMPARE(w.RunPhase, int(Phase::Complete));
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.edCodbar->text(), QStringLiteral("0003"));
        QCOMPARE(IniFile(w.session.ProjectFile).readString(QStringLiteral("Produtos"), QStringLiteral("CodbarStart")),
                 QStringLiteral("0003"));
    }

    void validationPageButtons_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<bool>("complete");
        QTest::newRow("during a run") << true << false;
        QTest::newRow("after a complete run") << false << true;
        QTest::newRow("after an incomplete run") << false << false;
    }
    void validationPageButtons()
    {
        // The run state is set by hand, with no run made. During a run only Cancelar shows.
        // Afterwards Back and Forward show, and Forward is enabled only when the run completed.
        QFETCH(bool, active);
        QFETCH(bool, complete);
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        w.RunActive = active;
        w.LastRunComplete = complete;
        // RunPhase and LeftPageIndex are set as they would be after a run reached from
        // Confirmation.
        w.RunPhase = Phase::Complete;
        w.LeftPageIndex = PageConfirmation;
        w.setCurrentPage(PageValidation);
        QCOMPARE(w.bCancel->isHidden(), !active);
        QCOMPARE(w.bCancel->isEnabled(), active);
        QCOMPARE(w.Back->isHidden(), active);
        QCOMPARE(w.Forward->isHidden(), active);
        QCOMPARE(w.Forward->isEnabled(), !active && complete);
        QCOMPARE(w.txProgress->text(), QStringLiteral("Aguarde..."));

        // Closing is refused while a run is active.
        w.close();
        // With no run active, the window closes.
        QCOMPARE(w.isVisible(), active);
        if (active) {
            // Cancel asks the run to stop and leaves RunActive to the run.
            h.click(QStringLiteral("bCancel"));
            QVERIFY(w.CancelRequested);
            QVERIFY(w.RunActive);
            QVERIFY(!w.Back->isHidden() && w.bCancel->isHidden());
            // RunActive is cleared by hand, as the run itself would do, after which closing
            // succeeds.
            w.RunActive = false;
            w.close();
            QVERIFY(!w.isVisible());
        }
    }

    void enterMovesForward()
    {
        // With the archive chosen, Return on the focused email box moves Forward, from the
        // destination page to the target page.
        Harness h;
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Teclado"));
        h.click(QStringLiteral("Forward"));
        h.expand(QStringLiteral("cpArchive"));
        w.activateWindow();
        w.chkEmail->setFocus();
        // Falls back to the window when no widget has focus.
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &w, Qt::Key_Return);
        QCOMPARE(w.currentPage(), int(PageTarget));
    }
};

QTEST_MAIN(TestWizard)
#include "tst_wizard.moc"
