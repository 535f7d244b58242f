// Whole-or-nothing file replacement under a file-size limit: the old file
// stays as it was, no temporary file is left, and the error names the file
// and gives the system's reason.
#include "../common_test/file_bytes.h"
#include "../common_test/size_limit.h"

#include "common/data_error.h"
#include "common/file_io.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace zira;

// One temporary directory serves the whole class, so each test or data row uses its own file name
// inside it.
class TestFileIo : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void replacementUnderASizeLimit_data()
    {
        QTest::addColumn<int>("size");  // bytes written by the writer
        QTest::addColumn<bool>("fits"); // within the 100,000-byte limit
        QTest::newRow("fits") << 99000 << true;
        // 100100 bytes are 1001 writes of 100; only the last write crosses the 100,000-byte limit.
        QTest::newRow("only the last buffer passes the limit") << 100100 << false;
        QTest::newRow("far past the limit") << 1000000 << false;
    }
    void replacementUnderASizeLimit()
    {
        QFETCH(int, size);
        QFETCH(bool, fits);
        const QString path = m_dir.filePath(QStringLiteral("saida%1.txt").arg(size));
        zira::test::writeAll(path, "antigo\r\n");
        // Runs the writer under a 100,000-byte file-size limit and returns its string in
        // answer.text; answer.exited and answer.signal tell whether it ended normally.
        const zira::test::ChildAnswer answer = zira::test::UnderFileSizeLimit(100000, [&] {
            try {
                AtomicWrite(path, [&](QIODevice &out) {
                    const QByteArray line(100, 'x');
                    for (int written = 0; written < size; written += 100) {
                        // A short write becomes a DataError that names the path and the device's
                        // error; when the limit is hit that error is the system text for EFBIG.
                        if (out.write(line) != line.size())
                            throw DataError(QStringLiteral("Não foi possível gravar %1: %2").arg(path, out.errorString()));
                    }
                    // Returning true tells AtomicWrite the writer succeeded.
                    return true;
                });
                return QStringLiteral("ok");
            } catch (const DataError &e) {
                return e.message();
            }
        });
        // If the run was ended by a signal, the failure message reports the signal number.
        QVERIFY2(answer.exited, qPrintable(QStringLiteral("sinal %1").arg(answer.signal)));
        if (fits) {
            QCOMPARE(answer.text, QStringLiteral("ok"));
            QCOMPARE(QFileInfo(path).size(), qint64(size));
        } else {
            QCOMPARE(answer.text, QStringLiteral("Não foi possível gravar %1: %2")
                                      .arg(path, QString::fromLocal8Bit(std::strerror(EFBIG))));
            // A failed replacement must leave the old content byte for byte.
            QCOMPARE(zira::test::readAll(path), QByteArray("antigo\r\n"));
        }
        // Matches the target and any file whose name starts with it; only the target itself may
        // remain.
        const QStringList left = QDir(m_dir.path()).entryList({QStringLiteral("saida%1.txt*").arg(size)}, QDir::Files);
        QCOMPARE(left, QStringList{QFileInfo(path).fileName()});
    }

    // A replaced file keeps its mode; a new one is made as any other file.
    void modeKept()
    {
        const QString path = m_dir.filePath(QStringLiteral("modo.txt"));
        zira::test::writeAll(path, "x");
        // Gives the old file a mode other than the default, so keeping it can be checked.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0640) == 0);
        // The writer reports success only when all four bytes are written.
        AtomicWrite(path, [](QIODevice &out) { return out.write("novo") == 4; });
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The 07777 mask keeps the permission and special bits and drops the file-type bits.
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QCOMPARE(zira::test::readAll(path), QByteArray("novo"));
    }
};

QTEST_GUILESS_MAIN(TestFileIo)
#include "tst_file_io.moc"
