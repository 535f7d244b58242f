/*
 * Checks the message helpers: the title and icon for each numeric message kind, the result codes
 * and captions of a button set, and the answer StderrMessageSink gives without asking anyone. Each
 * check compares one lookup with a fixed expected value.
 */
#include "common/message.h"

#include <QTest>

using namespace zira;

class TestMessage : public QObject {
    Q_OBJECT
private slots:
    void titlesAndIcons_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        QTest::newRow("warning") << 0 << "Atenção" << int(MessageIcon::Exclamation);
        QTest::newRow("error") << 1 << "Erro" << int(MessageIcon::Stop);
        QTest::newRow("information") << 2 << "Informação" << int(MessageIcon::Information);
        QTest::newRow("confirmation") << 3 << "Confirmação" << int(MessageIcon::Question);
        QTest::newRow("custom") << 4 << "ZIR - Assistente de Importação" << int(MessageIcon::Exclamation);
        // Kind 7, above the custom kind 4, keeps the custom title but gets no icon.
        QTest::newRow("above custom") << 7 << "ZIR - Assistente de Importação" << int(MessageIcon::None);
    }
    void titlesAndIcons()
    {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(int, icon);
        QCOMPARE(MessageTitle(kind), title);
        QCOMPARE(int(MessageIconFor(kind)), icon);
    }

    void buttonsOfASet()
    {
        // ButtonResults returns the result code of each button in the set as an ascending list.
        QCOMPARE(ButtonResults(Btn::Yes | Btn::No | Btn::All), (QList<int>{6, 7, 8}));
        QCOMPARE(ButtonResults(Btn::Yes | Btn::No | Btn::NoToAll | Btn::YesToAll), (QList<int>{6, 7, 9, 10}));
        // ButtonCaption maps a result code back to its caption.
        QCOMPARE(ButtonCaption(9), QStringLiteral("Não para todos"));
        QCOMPARE(ButtonCaption(10), QStringLiteral("Sim para todos"));
        QCOMPARE(ButtonCaption(2), QStringLiteral("Cancelar"));
        // A code past the known buttons gets an empty caption.
        QVERIFY(ButtonCaption(11).isEmpty());
    }

    void headlessPolicyAnswersOkOrYes()
    {
        StderrMessageSink sink;
        // Error and Warning messages both get an answer; the kind does not stop the sink from
        // choosing one.
        QCOMPARE(sink.ExibeMensagem("x", MessageKind::Error, Btn::OK), MsgResult::OK);
        QCOMPARE(sink.ExibeMensagem("x", MessageKind::Warning, Btn::Yes | Btn::No), MsgResult::Yes);
        // When neither OK nor Yes is offered, the sink picks Cancel from Retry and Cancel.
        QCOMPARE(sink.ExibeMensagem("x", MessageKind::Warning, Btn::Retry | Btn::Cancel), MsgResult::Cancel); // never retries for ever
    }
};

QTEST_GUILESS_MAIN(TestMessage)
#include "tst_message.moc"
