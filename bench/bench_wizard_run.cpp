// The wizard's run against the command line's on the same file: the wizard
// is driven offscreen from the project page to Forward on the confirmation
// page, and only the run is timed (from that Forward to the run's end); the
// command line's "zirassist run --default-decision ignore" is timed whole.
// At the first question of each kind the wizard's answer is "Ignorar" with
// "Aplicar a mesma ação em ocorrências semelhantes" ticked. Each side is the
// median of ROUNDS runs (5), each in a fresh program folder with a new
// project, the archive destination and no automatic backups.
// Usage: bench_wizard_run [RECORDS]   (default 100000). Exits 1 when the
// wizard takes more than 1.2 times the command line. Run by hand.
#include "app/decision_dialog.h"
#include "app/wizard.h"
#include "bench_common.h"
#include "common/message.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

using namespace zira;

namespace {

QString g_program;

// Yes to every question of the page machine, OK to every notice.
class YesSink : public MessageSink {
public:
    int ExibeMensagem(const QString &, MessageKind, MessageButtons buttons, int) override
    {
        return (buttons & Btn::Yes) ? MsgResult::Yes : MsgResult::OK;
    }
    void ShowMessage(const QString &) override {}
};

void newProject(const QString &home)
{
    QDir(home).removeRecursively();
    QDir().mkpath(home);
    qputenv("ZIRA_HOME", home.toUtf8());
    run(g_program, {QStringLiteral("project"), QStringLiteral("new"), QStringLiteral("Bench")});
    run(g_program, {QStringLiteral("project"), QStringLiteral("set"), QStringLiteral("Bench"),
                    QStringLiteral("opc_ClienteCodigo=1"), QStringLiteral("KPX.Make=1")});
    QFile settings(QDir(home).filePath(QStringLiteral("zirassist.ini")));
    if (!settings.open(QIODevice::WriteOnly) || settings.write("[SZIRA]\r\nAutoBkp=0\r\n") < 0)
        qFatal("cannot write the settings file");
}

double commandLineRun(const QString &home, const QString &file)
{
    newProject(home);
    QElapsedTimer clock;
    clock.start();
    run(g_program, {QStringLiteral("run"), QStringLiteral("--project"), QStringLiteral("Bench"), QStringLiteral("--table"),
                    QStringLiteral("Clientes"), QStringLiteral("--source"), file, QStringLiteral("--default-decision"),
                    QStringLiteral("ignore")});
    return clock.elapsed() / 1000.0;
}

void click(TAssistente &w, const QString &name)
{
    auto *b = w.findChild<QAbstractButton *>(name);
    if (!b || !b->isEnabled())
        qFatal("bench_wizard_run: %s is not there or not enabled on page %d", qPrintable(name), w.currentPage());
    b->click();
}

double wizardRun(const QString &home, const QString &file, int *questions)
{
    newProject(home);
    YesSink sink;
    WizardHooks hooks;
    hooks.messages = &sink;
    hooks.execDialog = [](QDialog &) { return int(QDialog::Rejected); };
    TAssistente w(DetectInstalledProviders(), hooks);
    w.show();
    w.FormActivate();
    // The wizard turns backups on at every start; the command line's run has none.
    w.initValues.autoBkp = false;
    click(w, QStringLiteral("Forward"));
    w.ProjectsList->setCurrentRow(0);
    click(w, QStringLiteral("Forward"));
    click(w, QStringLiteral("Forward"));
    click(w, QStringLiteral("rgTabela_Clientes"));
    click(w, QStringLiteral("Forward"));
    w.eFonte->setText(file);
    for (int i = 0; i < 4; ++i)
        click(w, QStringLiteral("Forward"));
    if (w.currentPage() != PageConfirmation)
        qFatal("bench_wizard_run: not on the confirmation page");

    QTimer answers;
    QObject::connect(&answers, &QTimer::timeout, [questions] {
        auto *dialog = qobject_cast<TTryException *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        ++*questions;
        dialog->chkException->setChecked(true);
        dialog->bIgnore->click();
    });
    answers.start(10);
    QElapsedTimer clock;
    clock.start();
    click(w, QStringLiteral("Forward"));
    const double seconds = clock.elapsed() / 1000.0;
    answers.stop();
    if (!w.LastRunComplete)
        qFatal("bench_wizard_run: the wizard's run did not complete");
    w.close();
    return seconds;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int records = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    const int rounds = qEnvironmentVariableIsSet("ROUNDS") ? qEnvironmentVariableIntValue("ROUNDS") : 5;
    g_program = QDir(QStringLiteral(ZIRA_SOURCE_DIR)).absoluteFilePath(QStringLiteral("build/zirassist"));
    if (qEnvironmentVariableIsSet("ZIRASSIST"))
        g_program = qEnvironmentVariable("ZIRASSIST");
    QTemporaryDir work;
    const QString file = QDir(work.path()).filePath(QStringLiteral("clientes.txt"));
    run(QStringLiteral("/usr/bin/python3"), {QDir(sharedBench()).filePath(QStringLiteral("gen_clientes.py")),
                                             QString::number(records), file});
    QList<double> cli, wizard;
    int questions = 0;
    for (int r = 0; r < rounds; ++r) {
        cli << commandLineRun(QDir(work.path()).filePath(QStringLiteral("cli")), file);
        int asked = 0;
        wizard << wizardRun(QDir(work.path()).filePath(QStringLiteral("wizard")), file, &asked);
        questions = asked;
        std::printf("round %d: command line %.2f s, wizard %.2f s\n", r + 1, cli.last(), wizard.last());
        std::fflush(stdout);
    }
    const double ratio = median(wizard) / median(cli);
    std::printf("%d records: command line %.2f s, wizard %.2f s (%d questions asked), ratio %.2f (target <= 1.2)\n",
                records, median(cli), median(wizard), questions, ratio);
    return ratio <= 1.2 ? 0 : 1;
}
