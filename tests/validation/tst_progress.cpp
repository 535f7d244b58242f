// Phase texts, times and log lines of a run.
#include "validation/progress.h"

#include <QTest>

using namespace zira;

// Checks the text helpers of the progress display: the time zone suffix, the time-stamped log
// line, clock and compact times, the remaining-time estimate, and the view built for each run
// phase.
class TestProgress : public QObject {
    Q_OBJECT

private slots:
    // The bias is in minutes, with the sign opposite to the suffix's. 180 gives 3 hours behind,
    // "-03:00", and -330 gives 5 h 30 ahead, "+05:30". The 570 row checks that a half hour keeps
    // its minutes.
    void timeZoneSuffix_data()
    {
        QTest::addColumn<int>("bias");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("Brasília") << 180 << "-03:00";
        QTest::newRow("India") << -330 << "+05:30";
        QTest::newRow("UTC") << 0 << "+00:00";
        QTest::newRow("Marquesas") << 570 << "-09:30";
    }
    void timeZoneSuffix()
    {
        QFETCH(int, bias);
        QFETCH(QString, suffix);
        QCOMPARE(TimeZoneSuffix(bias), suffix);
    }

    // The time stamp has no fractional seconds and is followed directly by the current zone's
    // suffix, then one space and the message; only the start of the line is compared.
    void logLineStartsWithItsTimeStamp()
    {
        const QString line = LogLineText(QDateTime(QDate(2015, 3, 2), QTime(9, 5, 3)), QStringLiteral("Processo concluído!"));
        QVERIFY(line.startsWith(QStringLiteral("2015-03-02T09:05:03") + TimeZoneSuffix() + QStringLiteral(" Processo concluído!")));
    }

    void times()
    {
        QCOMPARE(ClockText(65 * 1000), QStringLiteral("00:01:05"));
        QCOMPARE(ClockText(25 * 3600 * 1000), QStringLiteral("01:00:00")); // hours wrap at 24
        QCOMPARE(CompactTime(65 * 1000), QStringLiteral("00h01'05"));
        // 40 of 100 records in 2 minutes: 3 minutes to go.
        QCOMPARE(ClockText(RemainingMilliseconds(120000, 40, 100)), QStringLiteral("00:03:00"));
        // With no total records there is nothing to estimate, and the expected result is 0.
        QCOMPARE(RemainingMilliseconds(5000, 0, 0), 0);
    }

    // Every row uses 40 of 100 records, 120000 ms elapsed and 7 done. 120000 ms shows as 00h02'00"
    // in a summary and as 00:02:00 in the cancel line. Only a completed validation fills the
    // summary.
    void phases_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("cancelled");
        QTest::addColumn<QString>("progress");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("summary");
        QTest::newRow("validating") << int(Phase::Validating) << false << "Processando registro 40 de 100. Aguarde..."
                                    << QStringList{} << "";
        QTest::newRow("exporting") << int(Phase::Archive) << false << "Exportando registro 40 de 100. Aguarde..."
                                   << QStringList{} << "";
        QTest::newRow("validated") << int(Phase::Validated) << false << "Processo concluído!"
                                   << QStringList{"Processo concluído!", "Foram validados 7 registros em 00h02'00\" para Clientes."}
                                   << "Foram validados 7 registros em 00h02'00\" para Clientes.";
        QTest::newRow("cancelled") << int(Phase::Validated) << true << "Processo cancelado!"
                                   << QStringList{"Processo cancelado! tempo transcorrido [00:02:00]"} << "";
        QTest::newRow("delivered") << int(Phase::Delivered) << false << "Processo concluído!"
                                   << QStringList{"Processo concluído!", "Foram exportados 7 registros em 00h02'00\" para Clientes."}
                                   << "";
        QTest::newRow("incomplete") << int(Phase::Undelivered) << false << "Processo incompleto!" << QStringList{} << "";
    }
    void phases()
    {
        QFETCH(int, phase);
        QFETCH(bool, cancelled);
        QFETCH(QString, progress);
        QFETCH(QStringList, lines);
        QFETCH(QString, summary);
        QStringList logged;
        // The arguments, in order, are the phase, the current record, the total, the elapsed
        // milliseconds, the cancelled flag, the records done, the table caption and the list that
        // receives the logged lines.
        const ProgressView v = MakeProgressView(phase, 40, 100, 120000, cancelled, 7, QStringLiteral("Clientes"), &logged);
        QCOMPARE(v.progressText, progress);
        QCOMPARE(logged, lines);
        QCOMPARE(v.summary, summary);
        // Only the validating phase is checked for the estimate: 120000 ms for 40 records leaves
        // 60 records at 3000 ms each, which is 3 minutes.
        if (phase == Phase::Validating)
            QCOMPARE(v.timeText, QStringLiteral("tempo restante [00:03:00]"));
    }
};

// Creates only a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestProgress)
#include "tst_progress.moc"
