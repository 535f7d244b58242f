/*
 * Checks how the wizard's start-up options are read from and saved to the settings file through
 * GetInitValues and SetInitValues. ZIRA_HOME points at a temporary folder so that SettingsFile()
 * resolves inside it, and each test starts with no file there. A read for the wizard window is
 * expected to fill in defaults, set AutoBkp back to 1 and write it, creating the file with
 * owner-only permissions. Reads for the config menu or any other sender must leave the file as it
 * was. SetInitValues is expected to change only the three keys and keep every other byte.
 */
#include "settings/ini_file.h"
#include "settings/program_paths.h"
#include "settings/wizard_options.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "../common_test/file_bytes.h"

#include <sys/stat.h>

using namespace zira;

using test::readAll;
using test::writeAll;

class TestWizardOptions : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path from SettingsFile(), resolved once ZIRA_HOME points at m_dir; every test reads and
    // writes this one file.
    QString m_file;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Must be set before SettingsFile() is called, otherwise the path would not fall under
        // m_dir and the startsWith check fails.
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
        m_file = SettingsFile();
        QVERIFY(m_file.startsWith(m_dir.path()));
    }

    void init()
    {
        // Gives each test a first start with no file on disk; removing a file that is already
        // missing just returns false.
        QFile::remove(m_file);
    }

    void firstStartWithoutFile()
    {
        InitValues v;
        v.noIntro = true; // whatever the boxes held, the file decides
        v.autoBkp = false;
        v.pwdReq = true;
        GetInitValues(v, InitSender::WizardWindow, m_file);
        QCOMPARE(v.noIntro, false);
        QCOMPARE(v.autoBkp, true);
        QCOMPARE(v.pwdReq, false);
        // The file holds AutoBkp=1 before the user changed anything, and only that.
        QCOMPARE(readAll(m_file), QByteArray("[SZIRA]\nAutoBkp=1\n"));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(m_file).constData(), &st), 0);
        // Masking with 0777 drops the file-type bits of st_mode, leaving only the permission bits,
        // which must be owner read and write.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }

    void autoBackupIsOnAtEveryStart()
    {
        InitValues saved;
        saved.autoBkp = false;
        QVERIFY(SetInitValues(saved, m_file));
        // Booleans are stored as the strings "0" and "1".
        QCOMPARE(IniFile(m_file).readString("SZIRA", "AutoBkp"), QStringLiteral("0"));

        InitValues v;
        GetInitValues(v, InitSender::ConfigMenu, m_file);
        QCOMPARE(v.autoBkp, false); // the menu reads what was saved

        GetInitValues(v, InitSender::WizardWindow, m_file);
        QCOMPARE(v.autoBkp, true); // a new start turns it back on
        QCOMPARE(IniFile(m_file).readString("SZIRA", "AutoBkp"), QStringLiteral("1"));
    }

    // Each row pairs file content with the values it should give. Section and key names match
    // without case, and values are trimmed and read as integers, any nonzero one counting as true.
    // A non-integer or a missing key gives the default: false, or true for AutoBkp. The middle
    // column is the AutoBkp the menu sees, because the wizard read always reports true.
    void storedValuesRead_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("noIntro");
        QTest::addColumn<bool>("autoBkpFromMenu");
        QTest::addColumn<bool>("pwdReq");

        QTest::newRow("all set") << QByteArray("[SZIRA]\nIntro=1\nAutoBkp=0\nPwdReq=1\n") << true << false << true;
        QTest::newRow("names without case") << QByteArray("[szira]\nintro=1\nautobkp=0\npwdreq=1\n") << true << false << true;
        QTest::newRow("PwdReq=yes is not an integer") << QByteArray("[SZIRA]\nPwdReq=yes\n") << false << true << false;
        QTest::newRow("PwdReq=2 is true") << QByteArray("[SZIRA]\nPwdReq=2\n") << false << true << true;
        QTest::newRow("blanks around 1") << QByteArray("[SZIRA]\nIntro = 1 \n") << true << true << false;
        QTest::newRow("AutoBkp=no gives its default") << QByteArray("[SZIRA]\nAutoBkp=no\n") << false << true << false;
        QTest::newRow("other section") << QByteArray("[Other]\nIntro=1\nPwdReq=1\n") << false << true << false;
        // The explicit length of 22 keeps the embedded NUL byte and everything after it in the
        // array; unreadable content like this must give all defaults.
        QTest::newRow("garbage") << QByteArray("\xFF\xFE\0[SZIRA\n==\n[SZIRA]]\x80", 22) << false << true << false;
        QTest::newRow("empty") << QByteArray() << false << true << false;
    }
    void storedValuesRead()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, noIntro);
        QFETCH(bool, autoBkpFromMenu);
        QFETCH(bool, pwdReq);

        writeAll(m_file, content);
        InitValues v;
        v.noIntro = !noIntro; // the menu does not read Intro
        GetInitValues(v, InitSender::ConfigMenu, m_file);
        QCOMPARE(v.noIntro, !noIntro);
        QCOMPARE(v.autoBkp, autoBkpFromMenu);
        QCOMPARE(v.pwdReq, pwdReq);
        QCOMPARE(readAll(m_file), content); // reading from the menu writes nothing

        // A fresh InitValues shows that the wizard read sets each field from the file, except
        // AutoBkp, which it forces to true.
        InitValues start;
        GetInitValues(start, InitSender::WizardWindow, m_file);
        QCOMPARE(start.noIntro, noIntro);
        QCOMPARE(start.autoBkp, true);
        QCOMPARE(start.pwdReq, pwdReq);
    }

    void intoProjectPageWithAccessCode()
    {
        // The CRLF line endings must survive the rewrite; only the AutoBkp value changes, from 0
        // to 1.
        writeAll(m_file, "[SZIRA]\r\nIntro=1\r\nAutoBkp=0\r\nPwdReq=1\r\n");
        InitValues v;
        GetInitValues(v, InitSender::WizardWindow, m_file);
        QVERIFY(v.noIntro);
        QVERIFY(v.pwdReq);
        QCOMPARE(readAll(m_file), QByteArray("[SZIRA]\r\nIntro=1\r\nAutoBkp=1\r\nPwdReq=1\r\n"));
    }

    // InitSender::Other is expected to leave the defaults (false, true, false) in place and not
    // touch the file, even when the file holds other values.
    void otherSenderReadsNothing()
    {
        writeAll(m_file, "[SZIRA]\nIntro=1\nAutoBkp=0\nPwdReq=1\n");
        InitValues v;
        GetInitValues(v, InitSender::Other, m_file);
        QCOMPARE(v.noIntro, false);
        QCOMPARE(v.autoBkp, true);
        QCOMPARE(v.pwdReq, false);
        QCOMPARE(readAll(m_file), QByteArray("[SZIRA]\nIntro=1\nAutoBkp=0\nPwdReq=1\n"));

        QFile::remove(m_file);
        GetInitValues(v, InitSender::Other, m_file);
        GetInitValues(v, InitSender::ConfigMenu, m_file);
        QVERIFY(!QFile::exists(m_file)); // only the wizard window's read writes
    }

    // A cancelled dialog is undone by reading again as the config menu, which must overwrite the
    // edited boxes with the file's values and write nothing.
    void cancelledDialogIsReadBack()
    {
        InitValues v;
        GetInitValues(v, InitSender::WizardWindow, m_file);
        const QByteArray before = readAll(m_file);
        v.autoBkp = false; // boxes changed in the dialog, then "Cancelar"
        v.pwdReq = true;
        GetInitValues(v, InitSender::ConfigMenu, m_file);
        QCOMPARE(v.autoBkp, true);
        QCOMPARE(v.pwdReq, false);
        QCOMPARE(readAll(m_file), before);
    }

    // Keys are written in the order Intro, AutoBkp, PwdReq; a default InitValues is stored as 0,
    // 1, 0.
    void setWritesTheThreeKeysInOrder()
    {
        InitValues v;
        v.noIntro = true;
        v.autoBkp = false;
        v.pwdReq = true;
        QVERIFY(SetInitValues(v, m_file));
        QCOMPARE(readAll(m_file), QByteArray("[SZIRA]\nIntro=1\nAutoBkp=0\nPwdReq=1\n"));

        v = InitValues();
        QVERIFY(SetInitValues(v, m_file));
        QCOMPARE(readAll(m_file), QByteArray("[SZIRA]\nIntro=0\nAutoBkp=1\nPwdReq=0\n"));
    }

    // Expected: comments and other sections are kept byte for byte, and only the first section
    // matching SZIRA without case is edited. There the existing PWDREQ line keeps its spelling and
    // the text up to the equals sign, and only its value is replaced. The bare "Intro" line has no
    // equals sign, so it does not count as the key. Missing keys are added after the section's
    // last non-blank line. The later [SZIRA] section is left alone.
    void unknownContentKept()
    {
        const QByteArray original(
            "; deployment\r\n"
            "[Deploy]\r\n"
            "SmtpPassword = s3=cr;et \r\n"
            "\r\n"
            "[szira]\r\n"
            "  PWDREQ = yes\r\n"
            "Window=10,20\r\n"
            "Intro\r\n"
            "\r\n"
            "[SZIRA]\r\n"
            "Intro=1\r\n"
            "[Zzz]\r\n"
            "x=1");
        writeAll(m_file, original);
        InitValues v;
        v.noIntro = true;
        v.autoBkp = false;
        v.pwdReq = true;
        QVERIFY(SetInitValues(v, m_file));
        QCOMPARE(readAll(m_file), QByteArray(
            "; deployment\r\n"
            "[Deploy]\r\n"
            "SmtpPassword = s3=cr;et \r\n"
            "\r\n"
            "[szira]\r\n"
            "  PWDREQ =1\r\n"
            "Window=10,20\r\n"
            "Intro\r\n"
            "Intro=1\r\n"
            "AutoBkp=0\r\n"
            "\r\n"
            "[SZIRA]\r\n"
            "Intro=1\r\n"
            "[Zzz]\r\n"
            "x=1"));
        // The values come from the first [szira] section; the later duplicate section does not
        // change them.
        InitValues back;
        GetInitValues(back, InitSender::ConfigMenu, m_file);
        QCOMPARE(back.autoBkp, false);
        QCOMPARE(back.pwdReq, true);
    }

    // The folder does not exist and is not created. The wizard read still returns defaults without
    // throwing, and SetInitValues reports the failure by returning false.
    void unwritableFileFallsBackQuietly()
    {
        const QString nowhere = m_dir.filePath("missing-folder/zirassist.ini");
        InitValues v;
        GetInitValues(v, InitSender::WizardWindow, nowhere);
        QCOMPARE(v.noIntro, false);
        QCOMPARE(v.autoBkp, true);
        QCOMPARE(v.pwdReq, false);
        QVERIFY(!SetInitValues(v, nowhere));
    }
};

QTEST_GUILESS_MAIN(TestWizardOptions)
#include "tst_wizard_options.moc"
