// The wizard's small dialogs driven as a user drives them: the message and
// input boxes, the wizard options against a real settings file, and the
// project options and table clearing against a real staging database.
#include "app/cfg_assist.h"
#include "app/cfg_project.h"
#include "app/del_tbl_data.h"
#include "app/message_box.h"
#include "app/wizard_main.h"
#include "project/open_project.h"
#include "project/project_options.h"
#include "project/registry.h"
#include "settings/ini_file.h"
#include "zir/tdados.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "../common_test/recording_sink.h"

using namespace zira;
using test::RecordingSink;

namespace {

const QString kAppTitle = QStringLiteral("ZIR - Assistente de Importação");

// Runs `act` on the modal dialog as soon as one is up; the caller then
// opens it and blocks.
void WhenModal(std::function<void(QWidget *)> act)
{
    // The timer is parented to qApp rather than owned by the caller, because the caller goes
    // straight into a blocking dialog after this returns. The timer keeps firing every 10 ms from
    // inside that dialog's own event loop until a modal widget shows up.
    auto *timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Before the dialog opens there is no modal widget, or it is not yet shown, so the tick is
        // skipped and polling goes on.
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The timer stops before `act` runs, so a second tick cannot answer the same dialog twice.
        // deleteLater is used because this code runs inside the timer's own timeout signal.
        timer->stop();
        timer->deleteLater();
        // `act` runs inside the dialog's nested event loop. Whatever it captured by reference is
        // read by the caller only after the blocking call returns.
        act(modal);
    });
    timer->start();
}

// Matches the caption exactly and returns the first match, or nullptr when no push button carries
// that text.
QPushButton *ButtonCaptioned(QWidget *dialog, const QString &caption)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>())
        if (button->text() == caption)
            return button;
    return nullptr;
}

// "click:<caption>", "escape", "close" (the window's close button), or
// "done" (the dialog ended by a result none of its buttons gives).
void Answer(QWidget *dialog, const QString &action)
{
    if (action.startsWith(QLatin1String("click:"))) {
        QPushButton *button = ButtonCaptioned(dialog, action.mid(6));
        // A missing caption fails the test here and returns before any click.
        QVERIFY2(button, qPrintable(action));
        button->click();
    } else if (action == QLatin1String("escape")) {
        // Escape is sent as a real key press, so the dialog's own escape handling picks the
        // result.
        QTest::keyClick(dialog, Qt::Key_Escape);
    } else if (action == QLatin1String("close")) {
        // close() goes through the same close event as the title-bar button.
        dialog->close();
    } else if (action == QLatin1String("done")) {
        // 4242 is only a code that no standard button returns. The "a foreign result" row expects
        // the sink to map it to No.
        static_cast<QDialog *>(dialog)->done(4242);
    }
}

// The captions of the push buttons as they stand, left to right.
QStringList CaptionsInOrder(QWidget *dialog)
{
    // findChildren gives no on-screen order. The buttons are therefore sorted by the x of their
    // top-left corner, mapped into the dialog's coordinates, so nested layouts compare on one
    // axis.
    QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
    std::sort(buttons.begin(), buttons.end(), [dialog](QPushButton *a, QPushButton *b) {
        return a->mapTo(dialog, QPoint()).x() < b->mapTo(dialog, QPoint()).x();
    });
    QStringList captions;
    for (QPushButton *button : buttons)
        if (button->isVisible())
            captions << button->text();
    return captions;
}

} // namespace

// All slots share one TDados connection and one ProjectSession. Each test that needs a database
// calls openNewProject, which moves both onto a fresh project, so triggers and rows left by one
// test stay in that test's own project.
class TstDialogs : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the project registry file inside the temporary folder. CreateProject writes new
    // projects into it.
    QString m_registry;
    // Detected once in initTestCase and handed to TDados.
    Providers m_providers;
    // Held by pointer so it can be built in initTestCase, after the providers are known.
    std::unique_ptr<TDados> m_dados;
    ProjectSession m_session;
    // Collects the messages from creating and opening projects, kept apart from the per-test sinks
    // that the dialogs report to.
    RecordingSink m_openSink;
    // Numbers the project names so that no two tests create the same one.
    int m_count = 0;

    // A new project, open on m_dados, with a staging database of its own.
    bool openNewProject()
    {
        // The pre-increment makes the first name "Projeto 1", the next "Projeto 2", and so on.
        const QString name = QStringLiteral("Projeto %1").arg(++m_count);
        // An empty id from CreateProject means creation failed. The && on the next line then skips
        // OpenProject and returns false.
        const ProjectEntry entry{CreateProject(m_registry, name, m_openSink), name};
        return !entry.id.isEmpty() && OpenProject(*m_dados, m_session, entry, m_dir.path(), m_openSink);
    }

    QString scalar(const QString &sql)
    {
        // The query is read right away, one row and one column, before any other SQL runs through
        // m_dados.
        QSqlQuery &q = m_dados->SQLTmp(sql);
        // "<no row>" keeps an empty result apart from a row whose value is an empty string.
        return q.next() ? q.value(0).toString() : QStringLiteral("<no row>");
    }

    // Every column of both option rows, as text.
    QString optionRows()
    {
        // Builds one string of name=value pairs for every row of Opcoes, then of OpcoesExtras.
        // Tests compare a snapshot taken before with one taken after to prove that nothing was
        // written.
        QString out;
        for (const char *table : {"Opcoes", "OpcoesExtras"}) {
            QSqlQuery &q = m_dados->SQLTmp(QStringLiteral("SELECT * FROM ") + QLatin1String(table));
            while (q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    out += q.record().fieldName(i) + '=' + q.value(i).toString() + ';';
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        // Everything below puts its files in this folder, so the test cannot go on without it.
        QVERIFY(m_dir.isValid());
        // Set before TDados or any project exists, so code that reads ZIRA_HOME finds the
        // temporary folder.
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        m_registry = m_dir.filePath(QStringLiteral("SZIRV.ini"));
        m_providers = DetectInstalledProviders();
        // The connection reports to m_openSink and is reused by every later test.
        m_dados = std::make_unique<TDados>(m_providers, &m_openSink);
    }

    void cleanupTestCase()
    {
        // Closes whatever project the last openNewProject or OpenProject left on the session.
        CloseProject(*m_dados, m_session);
    }

    // --- Message box -----------------------------------------------------

    void messageBoxLooks_data()
    {
        // The kind numbers pass straight to BuildMessageBox. The rows show 0 to 3 giving their own
        // title and icon, 4 the application title with a warning icon, and 5, above the custom
        // kind, the application title with no icon.
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QStringList>("captions");
        // "captions" lists the visible buttons left to right, in Portuguese.
        QTest::newRow("error, OK") << 1 << int(Btn::OK) << "Erro" << int(QMessageBox::Critical) << QStringList{"OK"};
        QTest::newRow("confirmation, Yes No") << 3 << int(Btn::Yes | Btn::No) << "Confirmação"
                                              << int(QMessageBox::Question) << QStringList{"Sim", "Não"};
        QTest::newRow("warning, Yes No All") << 0 << int(Btn::Yes | Btn::No | Btn::All) << "Atenção"
                                             << int(QMessageBox::Warning) << QStringList{"Sim", "Não", "Todos"};
        QTest::newRow("information, OK Cancel") << 2 << int(Btn::OK | Btn::Cancel) << "Informação"
                                                << int(QMessageBox::Information) << QStringList{"OK", "Cancelar"};
        // The two "to all" captions are the long ones; the test body also checks their width.
        QTest::newRow("custom, the to-all buttons")
            << 4 << int(Btn::Yes | Btn::No | Btn::NoToAll | Btn::YesToAll) << kAppTitle << int(QMessageBox::Warning)
            << QStringList{"Sim", "Não", "Não para todos", "Sim para todos"};
        QTest::newRow("error, Abort Retry Ignore") << 1 << int(Btn::Abort | Btn::Retry | Btn::Ignore) << "Erro"
                                                   << int(QMessageBox::Critical)
                                                   << QStringList{"Abortar", "Repetir", "Ignorar"};
        QTest::newRow("above custom: no icon") << 5 << int(Btn::OK) << kAppTitle << int(QMessageBox::NoIcon)
                                               << QStringList{"OK"};
        // A mask holding only Help still yields a box with a single OK button.
        QTest::newRow("help only: OK") << 1 << int(Btn::Help) << "Erro" << int(QMessageBox::Critical)
                                       << QStringList{"OK"};
    }
    void messageBoxLooks()
    {
        QFETCH(int, kind);
        QFETCH(int, buttons);
        QFETCH(QString, title);
        QFETCH(int, icon);
        QFETCH(QStringList, captions);
        // The box is built without exec, so it can be shown and inspected without anyone answering
        // it.
        const std::unique_ptr<QMessageBox> box =
            BuildMessageBox(nullptr, QStringLiteral("Texto"), kind, MessageButtons(buttons));
        box->show();
        // Waiting for exposure lets the layout settle, so the button positions used for ordering
        // and the widths checked below are final.
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));
        QCOMPARE(box->windowTitle(), title);
        QCOMPARE(int(box->icon()), icon);
        QCOMPARE(box->text(), QStringLiteral("Texto"));
        QCOMPARE(CaptionsInOrder(box.get()), captions);
        // Only the wide captions that are present are checked. Each must be at least 100 pixels
        // wide so its text fits.
        for (const QString &caption : {QStringLiteral("Não para todos"), QStringLiteral("Sim para todos")})
            if (QPushButton *wide = ButtonCaptioned(box.get(), caption))
                QVERIFY2(wide->width() >= 100, qPrintable(caption));
    }

    void messageBoxAnswers_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("result");
        // The rows show how a dismissal is mapped. With Yes/No, Escape, close and a foreign result
        // all give No. Once Cancel is present they give Cancel, and with OK alone they give OK.
        const int yesNo = Btn::Yes | Btn::No;
        // "result" is the MsgResult value that ExibeMensagem must return.
        QTest::newRow("Sim") << yesNo << "click:Sim" << MsgResult::Yes;
        QTest::newRow("Não") << yesNo << "click:Não" << MsgResult::No;
        QTest::newRow("Yes No, Escape") << yesNo << "escape" << MsgResult::No;
        QTest::newRow("Yes No, close button") << yesNo << "close" << MsgResult::No;
        QTest::newRow("Yes No, a foreign result") << yesNo << "done" << MsgResult::No;
        QTest::newRow("Yes No Cancel, Escape") << int(Btn::Yes | Btn::No | Btn::Cancel) << "escape"
                                               << MsgResult::Cancel;
        QTest::newRow("Yes No Cancel, close button") << int(Btn::Yes | Btn::No | Btn::Cancel) << "close"
                                                     << MsgResult::Cancel;
        QTest::newRow("OK Cancel, Escape") << int(Btn::OK | Btn::Cancel) << "escape" << MsgResult::Cancel;
        QTest::newRow("OK, Escape") << int(Btn::OK) << "escape" << MsgResult::OK;
        QTest::newRow("OK, close button") << int(Btn::OK) << "close" << MsgResult::OK;
        QTest::newRow("Sim para todos") << int(Btn::Yes | Btn::No | Btn::NoToAll | Btn::YesToAll)
                                        << "click:Sim para todos" << MsgResult::YesToAll;
    }
    void messageBoxAnswers()
    {
        QFETCH(int, buttons);
        QFETCH(QString, action);
        QFETCH(int, result);
        QString title;
        // Registered before the blocking call. The title is copied out because the box no longer
        // exists once ExibeMensagem returns.
        WhenModal([&](QWidget *box) {
            title = box->windowTitle();
            Answer(box, action);
        });
        // ExibeMensagem blocks in a modal box until the WhenModal callback answers it.
        DialogMessageSink sink;
        QCOMPARE(sink.ExibeMensagem(QStringLiteral("Continuar?"), MessageKind::Confirmation, MessageButtons(buttons)),
                 result);
        // Every row passes MessageKind::Confirmation, so every row expects the same title.
        QCOMPARE(title, QStringLiteral("Confirmação"));
    }

    void plainMessage()
    {
        QString title;
        int icon = -1;
        QStringList captions;
        WhenModal([&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            title = box->windowTitle();
            icon = box->icon();
            captions = CaptionsInOrder(box);
            Answer(box, QStringLiteral("click:OK"));
        });
        // ShowMessage takes no kind or buttons. The checks below show it uses the application
        // title, no icon and a single OK.
        DialogMessageSink(nullptr).ShowMessage(QStringLiteral("Concluído."));
        QCOMPARE(title, kAppTitle);
        QCOMPARE(icon, int(QMessageBox::NoIcon));
        QCOMPARE(captions, QStringList{"OK"});
    }

    // --- Input boxes -------------------------------------------------------

    void inputBoxes_data()
    {
        QTest::addColumn<bool>("accessCode");
        // The edit is cleared before typing, so the start value never mixes with the typed text.
        QTest::addColumn<QString>("typed");   // replaces the start value
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("accepted");
        // "antes" is the value passed in, so rows expecting it mean the dialog left the answer
        // untouched.
        QTest::addColumn<QString>("value");   // afterwards
        QTest::newRow("access code, OK") << true << "1234" << "click:OK" << true << "1234";
        QTest::newRow("access code, Cancelar") << true << "1234" << "click:Cancelar" << false << "antes";
        QTest::newRow("access code, Escape") << true << "1234" << "escape" << false << "antes";
        QTest::newRow("access code, close button") << true << "1234" << "close" << false << "antes";
        QTest::newRow("name, OK") << false << "Novo nome" << "click:OK" << true << "Novo nome";
        QTest::newRow("name, Escape") << false << "Novo nome" << "escape" << false << "antes";
    }
    void inputBoxes()
    {
        QFETCH(bool, accessCode);
        QFETCH(QString, typed);
        QFETCH(QString, action);
        QFETCH(bool, accepted);
        QFETCH(QString, value);
        QString title, prompt, startText, shown;
        QStringList captions;
        WhenModal([&](QWidget *dialog) {
            // Both prompts share one dialog class, found by this object name.
            QCOMPARE(dialog->objectName(), QStringLiteral("InputBox"));
            title = dialog->windowTitle();
            prompt = dialog->findChild<QLabel *>()->text();
            captions = CaptionsInOrder(dialog);
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("edInput"));
            QVERIFY(edit);
            startText = edit->text();
            // Typing key by key, rather than setText, lets the echo mode show in displayText.
            edit->clear();
            QTest::keyClicks(edit, typed);
            // For the access code the echo hides the text, so "1234" displays as "****". The name
            // box shows the text as typed.
            shown = edit->displayText();
            Answer(dialog, action);
        });
        // The access code box ignores this start value and opens empty. The name box opens with
        // it.
        QString answer = QStringLiteral("antes");
        if (accessCode) {
            QCOMPARE(AskAccessCode(nullptr, &answer), accepted);
            QCOMPARE(title, QStringLiteral("Acesso Restrito"));
            QCOMPARE(prompt, QStringLiteral("Senha"));
            QCOMPARE(startText, QString());
            QCOMPARE(shown, QString(typed.size(), QLatin1Char('*')));
        } else {
            DialogInputPrompt input;
            QCOMPARE(input.prompt(QStringLiteral("Alteração de Projeto"), QStringLiteral("Nome"), &answer), accepted);
            QCOMPARE(title, QStringLiteral("Alteração de Projeto"));
            QCOMPARE(prompt, QStringLiteral("Nome"));
            QCOMPARE(startText, QStringLiteral("antes"));
            QCOMPARE(shown, typed);
        }
        QCOMPARE(captions, (QStringList{"OK", "Cancelar"}));
        QCOMPARE(answer, value);
    }

    // --- Wizard options ------------------------------------------------------

    void cfgAssist_data()
    {
        QTest::addColumn<QStringList>("clicks");
        // The file column holds what was written, for example "0,0" after AutoBkp is switched off
        // and applied. "autoBkp" and "pwdReq" are the InitValues fields after the clicks.
        QTest::addColumn<QString>("file"); // "AutoBkp,PwdReq" as written; "" when no file was written
        QTest::addColumn<bool>("autoBkp"); // the in-memory copy afterwards
        QTest::addColumn<bool>("pwdReq");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("applyEnabled");
        // The rows imply a default-constructed InitValues starting with autoBkp true and pwdReq
        // false. A click alone changes neither the copy nor the file.
        QTest::newRow("a click enables Aplicar") << QStringList{"chkPwdReq"} << "" << true << false << true << true;
        QTest::newRow("Aplicar writes and stays open")
            << QStringList{"chkAutoBkp", "bApply"} << "0,0" << false << false << true << false;
        QTest::newRow("OK applies and closes")
            << QStringList{"chkPwdReq", "bOk"} << "1,1" << true << true << false << false;
        // OK with no pending change writes no file at all, so the expected text stays empty.
        QTest::newRow("OK with nothing pending writes nothing") << QStringList{"bOk"} << "" << true << false << false
                                                                << false;
        QTest::newRow("Cancelar writes nothing")
            << QStringList{"chkAutoBkp", "chkPwdReq", "bCancel"} << "" << true << false << false << true;
        // PwdReq is applied and written as "1,1". The later AutoBkp click is cancelled, so both
        // the file and the copy keep autoBkp true.
        QTest::newRow("Cancelar keeps what was applied")
            << QStringList{"chkPwdReq", "bApply", "chkAutoBkp", "bCancel"} << "1,1" << true << true << false << true;
    }
    void cfgAssist()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, file);
        QFETCH(bool, autoBkp);
        QFETCH(bool, pwdReq);
        QFETCH(bool, open);
        QFETCH(bool, applyEnabled);
        // Each row gets its own settings file, named from its data tag, so no row reads a file
        // another row wrote.
        const QString settings = m_dir.filePath(QStringLiteral("cfg-%1.ini").arg(QTest::currentDataTag()));
        InitValues values;
        TCfgAssist dialog(values, settings);
        dialog.show();
        // Aplicar starts disabled and only a change enables it.
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("bApply"))->isEnabled());
        for (const QString &name : clicks)
            dialog.findChild<QAbstractButton *>(name)->click();
        QString written;
        // When no file exists, written stays empty and matches the rows that expect nothing.
        if (QFile::exists(settings)) {
            const IniFile ini(settings);
            // Both keys are read from the SZIRA section and joined with a comma, in the order the
            // file column uses.
            written = ini.readString(QStringLiteral("SZIRA"), QStringLiteral("AutoBkp")) + ','
                + ini.readString(QStringLiteral("SZIRA"), QStringLiteral("PwdReq"));
        }
        QCOMPARE(written, file);
        QCOMPARE(values.autoBkp, autoBkp);
        QCOMPARE(values.pwdReq, pwdReq);
        QCOMPARE(dialog.isVisible(), open);
        // A dialog still open is judged by Aplicar. A closed one is judged by its result: Accepted
        // only when the last click was bOk.
        if (open)
            QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("bApply"))->isEnabled(), applyEnabled);
        else
            QCOMPARE(dialog.result(), clicks.last() == QLatin1String("bOk") ? int(QDialog::Accepted)
                                                                            : int(QDialog::Rejected));
    }

    // Every showing starts from the in-memory copy, whatever the boxes held.
    void cfgAssistShowsTheCopy()
    {
        // These values are the opposite of the defaults the cfgAssist rows imply.
        InitValues values;
        values.autoBkp = false;
        values.pwdReq = true;
        TCfgAssist dialog(values, m_dir.filePath(QStringLiteral("cfg-show.ini")));
        auto *autoBkp = dialog.findChild<QCheckBox *>(QStringLiteral("chkAutoBkp"));
        auto *pwdReq = dialog.findChild<QCheckBox *>(QStringLiteral("chkPwdReq"));
        auto *apply = dialog.findChild<QPushButton *>(QStringLiteral("bApply"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Configuração"));
        QCOMPARE(autoBkp->text(), QStringLiteral("Backup automático"));
        QCOMPARE(pwdReq->text(), QStringLiteral("Senha requerida"));
        // Both boxes are flipped and then cancelled each time. The second showing proves that show
        // reloads from `values` rather than keeping what the boxes held.
        for (int showing = 0; showing < 2; ++showing) {
            dialog.show();
            QVERIFY(!autoBkp->isChecked());
            QVERIFY(pwdReq->isChecked());
            QVERIFY(!apply->isEnabled());
            autoBkp->click();
            pwdReq->click();
            dialog.findChild<QPushButton *>(QStringLiteral("bCancel"))->click();
            QVERIFY(!dialog.isVisible());
        }
    }

    // --- Project options ---------------------------------------------------

    // The options dialog fits a screen of 600 pixels with its title bar.
    void cfgProjectFitsTheSmallestScreen()
    {
        // The options dialog reads its rows through m_dados, so a project must be open first.
        QVERIFY(openNewProject());
        RecordingSink sink;
        TCfgProject dialog(*m_dados, sink);
        dialog.show();
        // 560 leaves 40 of the 600 pixels for the title bar.
        QVERIFY2(dialog.height() <= 560, qPrintable(QString::number(dialog.height())));
    }

    void cfgProjectCancel()
    {
        QVERIFY(openNewProject());
        // Snapshot of every option column, compared after the cancel.
        const QString before = optionRows();
        RecordingSink sink;
        TCfgProject dialog(*m_dados, sink);
        // Set before show so that edFolder starts with this folder.
        dialog.setProjectFolder(m_dir.path());
        dialog.show();
        dialog.findChild<QAbstractButton *>(QStringLiteral("opc_Condicao"))->click();
        dialog.findChild<QAbstractButton *>(QStringLiteral("opc_TabPreco2"))->click();
        // Typed key by key so the text box raises its edit signals as it would for a user.
        QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("opc_Evento")), QStringLiteral("Feira"));
        dialog.findChild<QLineEdit *>(QStringLiteral("edFolder"))->setText(m_dir.filePath(QStringLiteral("outra")));
        // Two radio clicks, typing and a folder change together must have enabled Aplicar.
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("bApply"))->isEnabled());
        dialog.findChild<QPushButton *>(QStringLiteral("bCancel"))->click();
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        // Cancel must leave the rows, the folder, the changed flag and the sink just as they were.
        QCOMPARE(optionRows(), before);
        QCOMPARE(dialog.projectFolder(), m_dir.path());
        QVERIFY(!dialog.hasChanged());
        QVERIFY(sink.messages.isEmpty());
    }

    // Each kind of bound control, changed and applied, reaches its field;
    // the dialog stays open with "Aplicar" disabled again.
    void cfgProjectApply_data()
    {
        QTest::addColumn<QString>("control");
        // An empty "typed" means the control is clicked instead of typed into.
        QTest::addColumn<QString>("typed"); // for a text box; a click otherwise
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("stored");
        // For the radio rows, the suffix of the control name is the value stored: opc_Preco3
        // stores 3 in opc_Preco.
        QTest::newRow("single price") << "opc_TabPreco1" << "" << "SELECT opc_TabPreco FROM Opcoes" << "1";
        QTest::newRow("decimal places") << "opc_Preco3" << "" << "SELECT opc_Preco FROM Opcoes" << "3";
        QTest::newRow("check box") << "opc_SemIPI" << "" << "SELECT opc_SemIPI FROM Opcoes" << "1";
        QTest::newRow("event") << "opc_Evento" << "Feira 2026" << "SELECT opc_Evento FROM OpcoesExtras"
                               << "Feira 2026";
        QTest::newRow("lessee") << "opc_Nome" << "Locadora Ltda" << "SELECT opc_Nome FROM OpcoesExtras"
                                << "Locadora Ltda";
    }
    void cfgProjectApply()
    {
        QFETCH(QString, control);
        QFETCH(QString, typed);
        QFETCH(QString, query);
        QFETCH(QString, stored);
        QVERIFY(openNewProject());
        // Start from values the change moves away from.
        QString error;
        // The preset makes each click a real change: TabPreco 0 to 1, Preco 2 to 3, SemIPI 0 to 1.
        // On failure `error` carries the reason into the test output.
        QVERIFY2(SetProjectOptions(*m_dados, {{"opc_TabPreco", "0"}, {"opc_Preco", "2"}, {"opc_SemIPI", "0"}},
                                   &error),
                 qPrintable(error));
        RecordingSink sink;
        TCfgProject dialog(*m_dados, sink);
        dialog.setProjectFolder(m_dir.path());
        dialog.show();
        auto *apply = dialog.findChild<QPushButton *>(QStringLiteral("bApply"));
        QVERIFY(!apply->isEnabled());
        // Clicking works for both radio and check boxes; line edits take typed text.
        if (typed.isEmpty())
            dialog.findChild<QAbstractButton *>(control)->click();
        else
            QTest::keyClicks(dialog.findChild<QLineEdit *>(control), typed);
        QVERIFY(apply->isEnabled());
        apply->click();
        QVERIFY(sink.messages.isEmpty());
        QCOMPARE(scalar(query), stored);
        // hasChanged turns true on apply, while the dialog is still open.
        QVERIFY(dialog.hasChanged());
        QVERIFY(dialog.isVisible());
        QVERIFY(!apply->isEnabled());
        // What was applied is what the next showing reads.
        dialog.reject();
        dialog.show();
        if (typed.isEmpty())
            QVERIFY(dialog.findChild<QAbstractButton *>(control)->isChecked());
        else
            QCOMPARE(dialog.findChild<QLineEdit *>(control)->text(), typed);
        // A new showing clears hasChanged even though the earlier apply set it.
        QVERIFY(!dialog.hasChanged());
    }

    void cfgProjectSinglePriceDropsPrecos()
    {
        QVERIFY(openNewProject());
        QString error;
        // TabPreco 0 is set first, so that reopening the project lists Precos.
        QVERIFY2(SetProjectOptions(*m_dados, {{"opc_TabPreco", "0"}}, &error), qPrintable(error));
        // Same section and name as the open session, so the same project is reopened.
        const ProjectEntry entry{m_session.ProjectSection, m_session.ProjectName};
        // The reopen makes TableNames reflect the option just stored.
        QVERIFY(OpenProject(*m_dados, m_session, entry, m_dir.path(), m_openSink));
        QVERIFY(m_session.TableNames.contains(QStringLiteral("Precos")));
        RecordingSink sink;
        TCfgProject dialog(*m_dados, sink);
        dialog.show();
        auto *single = dialog.findChild<QRadioButton *>(QStringLiteral("opc_TabPreco1"));
        QCOMPARE(single->text(), QStringLiteral("Preço único por produto"));
        // The stored 0 shows as the opc_TabPreco0 radio being checked.
        QVERIFY(dialog.findChild<QRadioButton *>(QStringLiteral("opc_TabPreco0"))->isChecked());
        single->click();
        dialog.findChild<QPushButton *>(QStringLiteral("bOk"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.hasChanged());
        // After OK stores the single price, a new reopen no longer lists Precos.
        QVERIFY(OpenProject(*m_dados, m_session, entry, m_dir.path(), m_openSink));
        QVERIFY(!m_session.TableNames.contains(QStringLiteral("Precos")));
    }

    void cfgProjectFolderOnly()
    {
        QVERIFY(openNewProject());
        const QString before = optionRows();
        const QString folder = m_dir.filePath(QStringLiteral("arquivos"));
        RecordingSink sink;
        TCfgProject dialog(*m_dados, sink);
        // Only the name and folder are set, so the folder is the one change this test makes.
        dialog.setProjectName(m_session.ProjectName);
        dialog.setProjectFolder(m_dir.path());
        dialog.show();
        QCOMPARE(dialog.findChild<QLineEdit *>(QStringLiteral("edFolder"))->text(), m_dir.path());
        dialog.findChild<QLineEdit *>(QStringLiteral("edFolder"))->setText(folder);
        dialog.findChild<QPushButton *>(QStringLiteral("bOk"))->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(dialog.hasChanged());
        QCOMPARE(dialog.projectFolder(), folder);
        // The folder is kept by the dialog, not in the option rows, which stay identical.
        QCOMPARE(optionRows(), before);
    }

    // A save the database refuses is reported with its own message; OK then
    // keeps the dialog open with the change still pending.
    void cfgProjectSaveError()
    {
        QVERIFY(openNewProject());
        // The trigger aborts every UPDATE on Opcoes with this message. It lives only in this
        // test's project.
        m_dados->SQLCmd(QStringLiteral(
            "CREATE TRIGGER recusa BEFORE UPDATE ON Opcoes BEGIN SELECT RAISE(ABORT, 'alteração recusada'); END"));
        const QString before = optionRows();
        RecordingSink sink;
        TCfgProject dialog(*m_dados, sink);
        dialog.show();
        // Clicking this control produces a change that must be saved to Opcoes, so the trigger
        // fires.
        dialog.findChild<QAbstractButton *>(QStringLiteral("opc_Transportadora"))->click();
        dialog.findChild<QPushButton *>(QStringLiteral("bOk"))->click();
        // Exactly one message, carrying the database's own text, shown as an error with only OK.
        // The dialog stays open with Aplicar still enabled, hasChanged false and the rows
        // untouched.
        QCOMPARE(sink.messages.size(), 1);
        QVERIFY2(sink.messages.first().contains(QStringLiteral("alteração recusada")),
                 qPrintable(sink.messages.first()));
        QCOMPARE(sink.kinds.first(), MessageKind::Error);
        QCOMPARE(sink.lastButtons, Btn::OK);
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.findChild<QPushButton *>(QStringLiteral("bApply"))->isEnabled());
        QVERIFY(!dialog.hasChanged());
        QCOMPARE(optionRows(), before);
    }

    void projectNameLine_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("explained");
        QTest::newRow("short") << "Feira de Verão" << true;
        // Five repeats give a name long enough to wrap; the explanation line is then hidden.
        QTest::newRow("wraps") << QStringLiteral("Convenção nacional de revendedores ").repeated(5) << false;
    }
    void projectNameLine()
    {
        QFETCH(QString, name);
        QFETCH(bool, explained);
        RecordingSink sink;
        TCfgProject options(*m_dados, sink);
        // An empty table list is enough here, since only the name labels are checked.
        TDelTblData clearing(*m_dados, sink, {});
        options.setProjectName(name);
        clearing.setProjectName(name);
        // Both dialogs use the same label names, so one loop checks them both.
        for (QDialog *dialog : {static_cast<QDialog *>(&options), static_cast<QDialog *>(&clearing)}) {
            QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("txProjeto"))->text(), name);
            // isHidden is used because the dialogs are never shown, and isVisible would be false
            // for every row.
            QCOMPARE(!dialog->findChild<QLabel *>(QStringLiteral("txExplicacao"))->isHidden(), explained);
        }
    }

    // --- Table clearing ------------------------------------------------------

    void delTblDataAllEmpty()
    {
        QVERIFY(openNewProject());
        // All four tables are emptied, so the dialog has nothing to list.
        const QStringList tables{"Clientes", "Condicoes", "Estados", "Representantes"};
        for (const QString &table : tables)
            m_dados->SQLCmd(QStringLiteral("DELETE FROM ") + table);
        RecordingSink sink;
        TDelTblData dialog(*m_dados, sink, tables);
        dialog.show();
        // QTRY_COMPARE polls the event loop, since the warning may come only after show has
        // returned.
        QTRY_COMPARE(sink.messages, QStringList{"Nenhuma tabela possui dados!"});
        QCOMPARE(sink.kinds.first(), MessageKind::Warning);
        QCOMPARE(sink.lastButtons, Btn::OK);
        // With no table listed, the list is empty, Apagar stays disabled and the dialog remains
        // open.
        QCOMPARE(dialog.findChild<QListWidget *>(QStringLiteral("chkTabelas"))->count(), 0);
        QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("bApagar"))->isEnabled());
        QVERIFY(dialog.isVisible());
    }

    void delTblData_data()
    {
        QTest::addColumn<QStringList>("checked");
        QTest::addColumn<int>("answer");
        // "refused" names the table that gets a trigger aborting its DELETE; empty means no
        // trigger.
        QTest::addColumn<QString>("refused"); // a table whose DELETE the database refuses
        QTest::addColumn<QStringList>("remaining");
        // Clientes and Condicoes are cleared and only Representantes keeps rows.
        QTest::newRow("two of three") << QStringList{"Clientes", "Condicoes"} << MsgResult::Yes << ""
                                      << QStringList{"Representantes"};
        QTest::newRow("answered Não") << QStringList{"Clientes", "Condicoes"} << MsgResult::No << ""
                                      << QStringList{"Clientes", "Condicoes", "Representantes"};
        // Clientes is cleared and Condicoes is refused. The row expects Representantes, though
        // checked, to keep its data and stay listed.
        QTest::newRow("refused in the middle")
            << QStringList{"Clientes", "Condicoes", "Representantes"} << MsgResult::Yes << "Condicoes"
            << QStringList{"Condicoes", "Representantes"};
    }
    void delTblData()
    {
        QFETCH(QStringList, checked);
        QFETCH(int, answer);
        QFETCH(QString, refused);
        QFETCH(QStringList, remaining);
        QVERIFY(openNewProject());
        const QStringList tables{"Clientes", "Condicoes", "Estados", "Representantes"};
        // Estados is emptied so that it drops out of the list. Condicoes is emptied and then
        // refilled with exactly one known row.
        m_dados->SQLCmd(QStringLiteral("DELETE FROM Estados"));
        m_dados->SQLCmd(QStringLiteral("DELETE FROM Condicoes"));
        // Clientes gets two rows, Condicoes and Representantes one each, so all three have data to
        // delete.
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Clientes (cli_Codigo) VALUES ('1'), ('2')"));
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Condicoes (cp_Codigo) VALUES ('1')"));
        m_dados->SQLCmd(QStringLiteral("INSERT INTO Representantes (rep_Codigo) VALUES ('1')"));
        if (!refused.isEmpty())
            m_dados->SQLCmd(QStringLiteral("CREATE TRIGGER recusa BEFORE DELETE ON %1 "
                                           "BEGIN SELECT RAISE(ABORT, 'exclusão recusada'); END")
                                .arg(refused));

        RecordingSink sink;
        // The sink answers the first confirmation with `answer` instead of opening a box.
        sink.answers = {answer};
        TDelTblData dialog(*m_dados, sink, tables);
        dialog.show();
        auto *list = dialog.findChild<QListWidget *>(QStringLiteral("chkTabelas"));
        auto *apagar = dialog.findChild<QPushButton *>(QStringLiteral("bApagar"));
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) {
            shown << list->item(i)->text();
            QCOMPARE(list->item(i)->checkState(), Qt::Unchecked);
        }
        // Estados is missing because it is empty, and Condicoes is shown by its caption "Condições
        // de Pagamento". The order follows `tables`.
        QCOMPARE(shown, (QStringList{"Clientes", "Condições de Pagamento", "Representantes"}));
        QVERIFY(!apagar->isEnabled());
        for (const QString &table : checked)
            list->item(dialog.listedTables().indexOf(table))->setCheckState(Qt::Checked);
        QVERIFY(apagar->isEnabled());
        apagar->click();

        // value(0) yields an empty string rather than failing when no message was sent.
        QCOMPARE(sink.messages.value(0), QStringLiteral("Confirmar o apagamento de dados das tabelas selecionadas?"));
        QCOMPARE(sink.kinds.value(0), MessageKind::Confirmation);
        if (refused.isEmpty()) {
            QCOMPARE(sink.messages.size(), 1);
            QCOMPARE(sink.lastButtons, MessageButtons(Btn::Yes | Btn::No));
        } else {
            // With a refusal, a second message follows the confirmation: an error carrying the
            // trigger's text.
            QCOMPARE(sink.messages.size(), 2);
            QVERIFY2(sink.messages[1].contains(QStringLiteral("exclusão recusada")), qPrintable(sink.messages[1]));
            QCOMPARE(sink.kinds[1], MessageKind::Error);
        }
        QCOMPARE(dialog.listedTables(), remaining);
        QCOMPARE(list->count(), remaining.size());
        // Each table still has rows exactly when it is still listed, for example Condicoes in the
        // refused row.
        for (const char *table : {"Clientes", "Condicoes", "Representantes"})
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM ") + QLatin1String(table)) != QLatin1String("0"),
                     remaining.contains(QLatin1String(table)));
        // Não leaves the ticks as they were; clearing fills the list anew.
        QCOMPARE(apagar->isEnabled(), answer != MsgResult::Yes);
    }

    // The standard dialogs speak Brazilian Portuguese once the wizard's
    // start-up has loaded Qt's own texts.
    void standardDialogsInPortuguese()
    {
        // The Portuguese texts are only available after LoadStandardTranslations succeeds.
        QVERIFY(LoadStandardTranslations());
        // QFileDialog and QPlatformTheme are Qt's own translation contexts, so these strings come
        // from Qt's translations.
        QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Procurar em:"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancelar"));
    }
};

// QTEST_MAIN builds the QApplication that the widgets and the modal polling need, then runs the
// private slots, initTestCase first.
QTEST_MAIN(TstDialogs)
#include "tst_dialogs.moc"
