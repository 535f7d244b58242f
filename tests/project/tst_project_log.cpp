// The run log: appending never rewrites what is there, and opening reads
// only the end of the file.
#include "project/project_log.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "../common_test/file_bytes.h"
#include "../common_test/size_limit.h"

#include <cerrno>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

using namespace zira;
using test::readAll;
using test::writeAll;

class TestProjectLog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counts the paths handed out, so each test writes a log of its own.
    int m_count = 0;

    QString freshPath() { return m_dir.filePath(QStringLiteral("log%1.log").arg(++m_count)); }

    // Lines "linha i" from `from` to `to` inclusive, each ending in '\n', so a tail can be checked
    // by its first and last numbers.
    static QByteArray numberedLines(int from, int to)
    {
        QByteArray bytes;
        for (int i = from; i <= to; ++i)
            bytes += "linha " + QByteArray::number(i) + '\n';
        return bytes;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qputenv("ZIRA_HOME", m_dir.path().toUtf8());
    }

    void append_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("after");

        // A missing log is created and holds only the new lines.
        QTest::newRow("missing file is created") << false << QByteArray() << QStringList{"a", "b"}
                                                 << QByteArray("a\nb\n");
        QTest::newRow("empty file") << true << QByteArray() << QStringList{"a"} << QByteArray("a\n");
        QTest::newRow("after a final break") << true << QByteArray("x\ny\n") << QStringList{"z"}
                                             << QByteArray("x\ny\nz\n");
        // A last line without a break is ended first, so "y" and "z" do not run together on one
        // line.
        QTest::newRow("last line without break is ended first")
            << true << QByteArray("x\ny") << QStringList{"z"} << QByteArray("x\ny\nz\n");
        // Existing CRLF endings are not touched, and the new lines end with '\n' only.
        QTest::newRow("CRLF lines kept as they are")
            << true << QByteArray("x\r\ny\r\n") << QStringList{"z"} << QByteArray("x\r\ny\r\nz\n");
        // Bytes already in the log are not recoded; only the new text is UTF-8.
        QTest::newRow("cp1252 bytes kept, new text in UTF-8")
            << true << QByteArray("Jo\xE3o\n") << QStringList{"João €"} << QByteArray("Jo\xE3o\nJo\xC3\xA3o \xE2\x82\xAC\n");
        // Each empty string still writes its own break.
        QTest::newRow("empty lines are lines") << true << QByteArray("x\n") << QStringList{"", ""}
                                               << QByteArray("x\n\n\n");
        // An empty list writes nothing, and does not even end the last line.
        QTest::newRow("nothing to append") << true << QByteArray("x") << QStringList{} << QByteArray("x");
    }
    void append()
    {
        QFETCH(bool, exists);
        QFETCH(QByteArray, before);
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, after);
        const QString path = freshPath();
        if (exists)
            writeAll(path, before);
        QString error;
        QVERIFY2(AppendLogLines(path, lines, &error), qPrintable(error));
        QCOMPARE(readAll(path), after);
    }

    // An append does not replace the file: a second name for the same file
    // (a hard link) sees the new lines too, and the old bytes are untouched.
    void appendWritesInPlace()
    {
        const QString path = freshPath();
        const QString link = path + QStringLiteral(".link");
        writeAll(path, "antes\n");
        // A hard link gives a second name for the same file. If the append wrote a new file and
        // renamed it over the old one, the link would still show only "antes".
        QCOMPARE(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()), 0);
        QVERIFY(AppendLogLines(path, {"depois"}));
        QCOMPARE(readAll(link), QByteArray("antes\ndepois\n"));
    }

    void appendToAFolderFails()
    {
        QString error;
        QVERIFY(!AppendLogLines(m_dir.path(), {"x"}, &error));
        // A folder cannot be opened as a log; the call fails and says why.
        QVERIFY(!error.isEmpty());
    }

    // Past the file-size limit the lines that fitted stay, and the error
    // names the log and gives the system's reason.
    void appendPastTheSizeLimit()
    {
        const QString path = freshPath();
        writeAll(path, "antes\n");
        QStringList lines;
        QByteArray expected = "antes\n";
        for (int i = 0; i < 300; ++i) {
            // Each line is "linha NNN " plus 90 x's: 100 characters, 101 bytes with its break. The
            // 300 lines come to 30,300 bytes, far past the limit of 10,000.
            lines << QStringLiteral("linha %1 ").arg(i, 3, 10, QLatin1Char('0')) + QString(90, QLatin1Char('x'));
            expected += lines.last().toUtf8() + '\n';
        }
        // By default, going past a file-size limit raises SIGXFSZ. The run must end by a normal
        // exit for AppendLogLines to report EFBIG instead of the process being killed.
        const zira::test::ChildAnswer answer = zira::test::UnderFileSizeLimit(10000, [&] {
            QString error;
            return AppendLogLines(path, lines, &error) ? QStringLiteral("ok") : error;
        });
        QVERIFY2(answer.exited, qPrintable(QStringLiteral("sinal %1").arg(answer.signal)));
        QCOMPARE(answer.text, QStringLiteral("Não foi possível gravar %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
        // The file ends exactly at the limit: the 6 bytes of "antes\n", 98 whole new lines (9,898
        // bytes) and the first 96 bytes of the 99th.
        QCOMPARE(readAll(path), expected.left(10000));
    }

    void tail_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QStringList>("expected");

        // One MiB, far more than any small row, so only the line count limits these rows.
        const qint64 big = 1 << 20;
        QTest::newRow("empty file") << QByteArray() << 5 << big << QStringList{};
        QTest::newRow("last two") << QByteArray("a\nb\nc\n") << 2 << big << QStringList{"b", "c"};
        QTest::newRow("last two, no final break") << QByteArray("a\nb\nc") << 2 << big << QStringList{"b", "c"};
        QTest::newRow("fewer lines than asked") << QByteArray("a\nb\n") << 5 << big << QStringList{"a", "b"};
        QTest::newRow("exactly as many") << QByteArray("a\nb\n") << 2 << big << QStringList{"a", "b"};
        QTest::newRow("one") << QByteArray("a\nb\n") << 1 << big << QStringList{"b"};
        QTest::newRow("none asked") << QByteArray("a\nb\n") << 0 << big << QStringList{};
        // A lone break is one empty line, not none.
        QTest::newRow("only a break is one empty line") << QByteArray("\n") << 5 << big << QStringList{""};
        QTest::newRow("empty lines kept") << QByteArray("a\n\n\nb\n") << 3 << big << QStringList{"", "", "b"};
        QTest::newRow("CRLF") << QByteArray("a\r\nb\r\nc\r\n") << 2 << big << QStringList{"b", "c"};
        // Each line is decoded on its own: the first as UTF-8, the second as cp1252. Both give
        // "João".
        QTest::newRow("UTF-8 and cp1252 lines")
            << QByteArray("Jo\xC3\xA3o\nJo\xE3o\n") << 2 << big << QStringList{"João", "João"};
        // Twelve bytes from the end reach only part of "segunda", so that partial line is left out
        // rather than shown cut.
        QTest::newRow("byte limit drops the cut line")
            << QByteArray("primeira\nsegunda\nterceira\n") << 10 << qint64(12) << QStringList{"terceira"};
        // Here the byte limit ends exactly at the start of "segunda", so that line is whole and
        // kept.
        QTest::newRow("byte limit right after a break keeps the line")
            << QByteArray("primeira\nsegunda\nterceira\n") << 10 << qint64(16) << QStringList{"segunda", "terceira"};
        // When even the last line does not fit, its last bytes are returned instead of nothing.
        QTest::newRow("one line longer than the limit gives its end")
            << QByteArray("abcdefghij\n") << 10 << qint64(4) << QStringList{"ghij"};

        // Lines that straddle the 64 KiB blocks the reader walks back in.
        QByteArray many;
        QStringList lastOnes;
        // Each line is about 100 bytes, so 3,000 of them span several 64 KiB blocks, and block
        // edges fall inside lines.
        for (int i = 1; i <= 3000; ++i) {
            const QByteArray line = "registro " + QByteArray::number(i) + ' ' + QByteArray(90, 'x');
            many += line + '\n';
            if (i > 500)
                lastOnes << QString::fromLatin1(line);
        }
        QTest::newRow("across blocks") << many << 2500 << big << lastOnes;
    }
    void tail()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, maxLines);
        QFETCH(qint64, maxBytes);
        QFETCH(QStringList, expected);
        const QString path = freshPath();
        writeAll(path, content);
        QString error;
        QCOMPARE(LoadLogTail(path, maxLines, maxBytes, &error), expected);
        // A successful tail leaves the error empty.
        QVERIFY(error.isEmpty());
    }

    void missingFileGivesNothing()
    {
        QString error;
        QVERIFY(LoadLogTail(m_dir.filePath("nao-existe.log"), 10, 1 << 20, &error).isEmpty());
        // A missing log is not an error; it just has no lines.
        QVERIFY(error.isEmpty());
    }

    // What a project shows when it opens: the last 20,000 lines.
    void defaultIsTheLast20000Lines()
    {
        const QString path = freshPath();
        writeAll(path, numberedLines(1, 25000));
        const QStringList lines = LoadLogTail(path);
        QCOMPARE(lines.size(), 20000);
        QCOMPARE(lines.first(), QStringLiteral("linha 5001"));
        QCOMPARE(lines.last(), QStringLiteral("linha 25000"));
    }

    // A log of a gigabyte (sparse: no disk is used) is not read into memory
    // to show its end.
    void hugeLogReadFromTheEnd()
    {
        const QString path = freshPath();
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Resizing extends the file with zero bytes; on most file systems a sparse file like
            // this uses no disk.
            QVERIFY(f.resize(qint64(1) << 30));
        }
        QVERIFY(AppendLogLines(path, {"um", "dois", "três", "quatro", "cinco"}));
        // 1 is the break added because the zero-filled file does not end with one. 27 is the UTF-8
        // bytes of the five lines with their breaks ("três" takes 5 bytes).
        QCOMPARE(QFileInfo(path).size(), (qint64(1) << 30) + 1 + 27);

        struct rusage before {}, after {};
        QCOMPARE(getrusage(RUSAGE_SELF, &before), 0);
        QCOMPARE(LoadLogTail(path, 3), (QStringList{"três", "quatro", "cinco"}));
        // More lines than the file ends with: the reading stops at the byte
        // limit, and the line it cuts is left out.
        QCOMPARE(LoadLogTail(path, 100), (QStringList{"um", "dois", "três", "quatro", "cinco"}));
        QCOMPARE(getrusage(RUSAGE_SELF, &after), 0);
        // ru_maxrss is counted in kilobytes on Linux, so the bound is 256 MiB, a quarter of the
        // file.
        QVERIFY2(after.ru_maxrss - before.ru_maxrss < 256 * 1024,
                 qPrintable(QStringLiteral("peak grew by %1 KiB").arg(after.ru_maxrss - before.ru_maxrss)));
    }
};

QTEST_GUILESS_MAIN(TestProjectLog)
#include "tst_project_log.moc"
