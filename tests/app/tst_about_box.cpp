// The about box against a small HTTP server this test starts on 127.0.0.1
// (Python's http.server), which prints one line per request it answers, so
// the test sees when the box asked and when it did not.
#include "app/about_box.h"
#include "app/icons.h"
#include "zira_version.h"

#include "../common_test/update_server.h"

#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace zira;

namespace {

// Looks up a named child as a T, which is a QLabel unless given. The result is null when no child
// has that object name or the child is not a T, so callers that dereference it at once assume the
// box always builds that widget.
template <typename T = QLabel>
T *Child(QWidget &box, const char *name)
{
    return box.findChild<T *>(QLatin1String(name));
}

// True only when the named widget exists and would be visible once the box is shown. isVisibleTo
// is measured against the box, so the answer does not depend on whether the box itself is on
// screen. A widget that does not exist counts as hidden.
bool Shown(QWidget &box, const char *name)
{
    QWidget *w = box.findChild<QWidget *>(QLatin1String(name));
    return w && w->isVisibleTo(&box);
}

} // namespace

// Each test builds its own TSobre from a settings file written into the temporary directory.
// Requests are counted as the growth of the server's log, so one showing's asks can be told apart
// from everything earlier.
class TstAboutBox : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Started once in initTestCase with the pair of version strings it publishes. Its request log
    // builds up across every test and row, which is why updateCheck compares counts before and
    // after.
    test::UpdateServer m_server;
    // Stays -1 until initTestCase reads the port the server bound.
    int m_port = -1;

    // The kinds the server answered, in order.
    QStringList requests() { return m_server.requests(); }

    // A settings file whose [Deploy] points at `service` ("kind/" on the
    // test server, or "@closed") and probes `probe` ("server" or "@closed").
    QString settings(const QString &service, const QString &probe, const QString &extra = {})
    {
        const QString base = QStringLiteral("http://127.0.0.1:%1/");
        const QString url = service == QLatin1String("@none")     ? QString()
                            : service == QLatin1String("@closed") ? base.arg(test::ClosedLoopbackPort())
                                                                  : base.arg(m_port) + service;
        const int probePort = probe == QLatin1String("@closed") ? test::ClosedLoopbackPort() : m_port;
        // The data tag is appended after the ".ini" extension. This still gives each row of a
        // data-driven test its own file.
        const QString path = m_dir.filePath(QStringLiteral("about-%1.ini").arg(QTest::currentTestFunction())
                                            + QTest::currentDataTag());
        QFile file(path);
        // When the file cannot be written, an empty path is returned and the test goes on with it
        // instead of failing here.
        if (!file.open(QIODevice::WriteOnly))
            return {};
        // extra is written verbatim after the two keys, so it must bring its own "Key=value\n"
        // lines, which then fall under [Deploy].
        file.write(QStringLiteral("[Deploy]\nWebServiceUrl=%1\nProbeHost=127.0.0.1:%2\n%3")
                       .arg(url)
                       .arg(probePort)
                       .arg(extra)
                       .toUtf8());
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Set before any box is built, so every box created later sees the temporary directory.
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        QString error;
        QVERIFY2(m_server.start(QStringLiteral("3.0.0.0"), QStringLiteral("3.1.0.0"), &error), qPrintable(error));
        m_port = m_server.port();
    }

    void texts()
    {
        // The probe points at a closed port, so no request reaches the server. This test only
        // needs checkFinished to fire so that the hidden state of the status widgets can be
        // checked.
        TSobre box(nullptr, settings(QStringLiteral("equal/"), QStringLiteral("@closed")), QStringLiteral("3.0.0.0"));
        QCOMPARE(box.windowTitle(), QStringLiteral("Sobre"));
        QCOMPARE(box.size(), QSize(320, 290));
        QCOMPARE(Child(box, "txProductName")->text(), QString::fromUtf8(version::InternalName));
        QCOMPARE(Child(box, "txFileDescription")->text(), QString::fromUtf8(version::FileDescription));
        QCOMPARE(Child(box, "txLegalCopyRight")->text(),
                 QStringLiteral("Copyright ") + QString::fromUtf8(version::LegalCopyRight));
        QVERIFY(!Child(box, "txComlCopyright")->text().isEmpty());
        QCOMPARE(Child(box, "appIcon")->size(), QSize(128, 128));
        QCOMPARE(Child<QPushButton>(box, "Button1")->text(), QStringLiteral("OK"));
        QCOMPARE(box.palette().color(QPalette::Window), QColor(Qt::white));
        // The spy is attached before show(), so the check that showing starts cannot finish
        // unobserved.
        QSignalSpy finished(&box, &TSobre::checkFinished);
        box.show();
        // Checked right after show(), before any event loop runs, so the version label is filled
        // in by the time the box is shown.
        QCOMPARE(Child(box, "txFileVersion")->text(), QStringLiteral("Versão 3.0.0.0"));
        // Waits at most 10 s. With the probe closed, every status widget listed below must end
        // hidden.
        QVERIFY(finished.wait(10000));
        for (const char *hidden : {"Loading", "Checking", "IconOk", "IconError", "IconDownload"})
            QVERIFY2(!Shown(box, hidden), hidden);
        // OK accepts the dialog, which both hides it and sets its result to Accepted.
        Child<QPushButton>(box, "Button1")->click();
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }

    void siteLink_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        // A missing key and a value that is not a web address both leave the label empty. A web
        // address becomes a link whose visible text drops the scheme and the trailing slash.
        QTest::newRow("no key") << "" << "";
        QTest::newRow("site") << "SiteUrl=https://www.exemplo.com.br/\n"
                              << "<a href=\"https://www.exemplo.com.br/\">www.exemplo.com.br</a>";
        QTest::newRow("not a web address") << "SiteUrl=javascript:alert(1)\n" << "";
    }
    void siteLink()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        TSobre box(nullptr, settings(QStringLiteral("equal/"), QStringLiteral("@closed"), key),
                   QStringLiteral("3.0.0.0"));
        QCOMPARE(Child(box, "urlLink")->text(), text);
    }

    // What the box shows after a check, and whether the next showing asks
    // again.
    void updateCheck_data()
    {
        QTest::addColumn<QString>("service");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<QString>("checking"); // Checking's text when shown; "" when hidden
        QTest::addColumn<bool>("loading");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("internet");
        QTest::addColumn<bool>("current");
        // asksAgain is true when hiding and showing the box again sends a second request to the
        // service.
        QTest::addColumn<bool>("asksAgain");
        // The service reports the same version: the check mark shows, ProgramaAtualizado is set,
        // and the next showing does not ask again.
        QTest::newRow("same version") << "equal/" << "server" << "" << false << true << false << true << true
                                      << false;
        // A newer version is published: Checking names it, IconError shows, and the next showing
        // asks once more.
        QTest::newRow("newer published") << "greater/" << "server" << "3.1.0.0 disponível!" << false << false << true
                                         << true << false << true;
        // The service port is closed: Loading stays visible and spinning under the checking text,
        // and the next showing starts another check.
        QTest::newRow("service unreachable") << "@closed" << "server" << "Verificando atualizações..." << true
                                             << false << false << true << false << true;
        // Nothing to ask: the failed check's text, with no indicator left spinning.
        QTest::newRow("no service configured") << "@none" << "server" << "Verificando atualizações..." << false
                                               << false << false << true << false << false;
        // The probe fails, so InternetDisponivel is false and every status widget stays hidden.
        QTest::newRow("no internet") << "equal/" << "@closed" << "" << false << false << false << false << false
                                     << false;
    }
    void updateCheck()
    {
        QFETCH(QString, service);
        QFETCH(QString, probe);
        QFETCH(QString, checking);
        QFETCH(bool, loading);
        QFETCH(bool, ok);
        QFETCH(bool, error);
        QFETCH(bool, internet);
        QFETCH(bool, current);
        QFETCH(bool, asksAgain);
        // The trailing slash is dropped to get the kind as the server logs it, so "equal/" becomes
        // "equal". The "@" values never reach the server, so their counts stay flat.
        const QString kind = service.chopped(1);
        // The log is shared by all rows and tests, so only growth past this count belongs to this
        // row.
        const qsizetype before = requests().count(kind);
        TSobre box(nullptr, settings(service, probe), QStringLiteral("3.0.0.0"));
        QSignalSpy finished(&box, &TSobre::checkFinished);
        box.show();
        QVERIFY(finished.wait(15000));
        QVERIFY(!box.isChecking());
        // A hidden Checking label compares as an empty string, which matches the "" used in the
        // table for hidden.
        QCOMPARE(Shown(box, "Checking") ? Child(box, "Checking")->text() : QString(), checking);
        QCOMPARE(Shown(box, "Loading"), loading);
        QCOMPARE(Shown(box, "IconOk"), ok);
        QCOMPARE(Shown(box, "IconError"), error);
        QVERIFY(!Shown(box, "IconDownload"));
        QCOMPARE(box.InternetDisponivel, internet);
        QCOMPARE(box.ProgramaAtualizado, current);
        if (loading)
            QVERIFY(Child<BusyIndicator>(box, "Loading")->isSpinning());
        // The check mark and the error mark take the loading indicator's place instead of sitting
        // beside it.
        for (const char *mark : {"IconOk", "IconError"})
            if (Shown(box, mark))
                QCOMPARE(Child(box, mark)->pos(), Child<QWidget>(box, "Loading")->pos());
        const qsizetype asked = requests().count(kind) - before;
        // Exactly one request is expected, and only when the probe found internet and the URL
        // points at the test server. For example, "same version" gives 1, while "service
        // unreachable" gives 0 because its service starts with '@'.
        QCOMPARE(asked, qsizetype(internet && !service.startsWith(QLatin1Char('@')) ? 1 : 0));

        // Hiding and then showing is the second showing. isChecking, read right after show(),
        // tells whether it started a new check.
        box.hide();
        box.show();
        // Without internet the next showing probes again, but asks nothing.
        const bool checksAgain = box.isChecking();
        // For example, "no internet" has asksAgain false but internet false, so a check must start
        // again. "same version" gives false || false, so no check starts.
        QCOMPARE(checksAgain, asksAgain || !internet);
        if (checksAgain)
            QVERIFY(finished.wait(15000));
        // Gives any late request 200 ms to land in the server's log before the totals are read.
        QTest::qWait(200);
        // Only rows served by the test server can be counted. Total growth must be the first ask
        // plus one more when asksAgain is set.
        if (!service.startsWith(QLatin1Char('@')))
            QCOMPARE(requests().count(kind) - before, asked + (asksAgain ? 1 : 0));
    }

    // The box keeps handling events while the service takes its time.
    void staysResponsive()
    {
        TSobre box(nullptr, settings(QStringLiteral("slow/"), QStringLiteral("server")), QStringLiteral("3.0.0.0"));
        QSignalSpy finished(&box, &TSobre::checkFinished);
        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        // A 10 ms timer records the longest gap between two timeouts. If the check blocked the
        // thread that runs the box, that gap would grow to about the service's delay.
        QTimer ticker;
        ticker.setInterval(10);
        connect(&ticker, &QTimer::timeout, [&] {
            longest = qMax(longest, clock.elapsed() - last);
            last = clock.elapsed();
        });
        clock.start();
        ticker.start();
        box.show();
        QVERIFY(box.isChecking());
        // The busy cursor is set while the check runs, and the arrow cursor is restored once it
        // finishes.
        QCOMPARE(box.cursor().shape(), Qt::BusyCursor);
        QVERIFY(finished.wait(15000));
        // If the service answered in under 1.4 s, a small longest gap would prove nothing, so the
        // test fails instead of passing weakly.
        QVERIFY2(clock.elapsed() >= 1400, "the service answered too early to tell");
        QVERIFY2(longest < 500, qPrintable(QStringLiteral("the event loop stalled for %1 ms").arg(longest)));
        QVERIFY(box.ProgramaAtualizado);
        QCOMPARE(box.cursor().shape(), Qt::ArrowCursor);
    }

    // Closing the program while a check is under way must not touch the
    // destroyed box.
    void destroyedWhileChecking()
    {
        // Created on the heap so it can be destroyed while its request to the slow service is
        // still waiting.
        auto box = std::make_unique<TSobre>(nullptr, settings(QStringLiteral("slow/"), QStringLiteral("server")),
                                            QStringLiteral("3.0.0.0"));
        box->show();
        QVERIFY(box->isChecking());
        // The box is destroyed mid-check. The 2 s wait then lets the slow answer arrive after the
        // box is gone, and the test fails if anything reaches the freed object.
        box.reset();
        QTest::qWait(2000);
    }
};

// QTEST_MAIN sets up the application object that widget tests need and runs every private slot in
// declaration order.
QTEST_MAIN(TstAboutBox)
#include "tst_about_box.moc"
