// The find & replace dialog driven through its own controls over a real
// source file: what reaches the search, where the grid is sent, what is
// written, and what the user is asked and told.
#include "app/find_replace_dialog.h"
#include "sources/source_dataset.h"
#include "sources/text_reader.h"

#include "../common_test/file_bytes.h"
#include "../common_test/recording_sink.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace zira;
using zira::test::RecordingSink;

namespace {

// The rows every case is built on. Record 1 holds "Rua" twice in one NOME value. Records 2, 3 and
// 5 hold Silva in three forms: inside a longer name, in upper case, and as the whole value.
// Records 2 and 4 hold the same city in different letter case. Record numbers match CODIGO, and
// each case compares the file's bytes against this array to show what was or was not written.
const QByteArray kClientes = "CODIGO;NOME;CIDADE\r\n"
                             "1;Rua das Flores, Rua 2;Santos\r\n"
                             "2;Maria Silva;S\xC3\xA3o Paulo\r\n"
                             "3;RUA SILVA;Campinas\r\n"
                             "4;Pedro;s\xC3\xA3o paulo\r\n"
                             "5;Silva;Santos\r\n";

// The text reader, counting the rewrites asked of it.
class CountingReader : public SourceReader {
public:
    // Forwards every call unchanged to the wrapped reader. Only flush also counts, through a
    // pointer to a counter the caller owns.
    explicit CountingReader(std::unique_ptr<SourceReader> inner, int *flushes) : m_inner(std::move(inner)), m_flushes(flushes) {}
    QList<FieldDef> columns() const override { return m_inner->columns(); }
    int rowCount() const override { return m_inner->rowCount(); }
    void readRow(int row, RecordBuffer &out) override { m_inner->readRow(row, out); }
    bool canWrite() const override { return m_inner->canWrite(); }
    void updateRow(int row, const RecordBuffer &values) override { m_inner->updateRow(row, values); }
    int appendRow(const RecordBuffer &values) override { return m_inner->appendRow(values); }
    void deleteRow(int row) override { m_inner->deleteRow(row); }
    // The count shows how often the file was rewritten: zero after any find, one after a single
    // replace, and one after replacing in every record.
    void flush() override
    {
        ++*m_flushes;
        m_inner->flush();
    }

private:
    std::unique_ptr<SourceReader> m_inner;
    int *m_flushes;
};

struct Source {
    QString path;
    // Declared before ds, so the members are destroyed ds first and only then the counter whose
    // address the reader was given.
    int flushes = 0;
    std::unique_ptr<SourceDataset> ds;

    explicit Source(const QString &file)
    {
        path = file;
        // The file must hold its rows before the reader is opened on it.
        zira::test::writeAll(path, kClientes);
        TextLayout layout;
        layout.delimiter = QLatin1Char(';');
        layout.codePage = 65001;
        // Three columns in file order. Their positions 0, 1 and 2 are the field numbers that
        // setSource takes and foundAt reports, so field 1 is NOME.
        layout.columns = {{QStringLiteral("CODIGO"), QStringLiteral("Long"), 0},
                          {QStringLiteral("NOME"), QStringLiteral("Text"), 40},
                          {QStringLiteral("CIDADE"), QStringLiteral("Text"), 40}};
        ds = std::make_unique<SourceDataset>(std::make_unique<CountingReader>(OpenTextReader(path, layout), &flushes),
                                             path, QStringLiteral("clientes#txt"));
        // Opened here so the dataset is usable before setSource moves it to the record a test asks
        // for.
        ds->open();
    }
};

// Clears the box and then types through key events rather than setting the text, so the dialog
// reacts as it would to a user; typing a single letter is what enables Localizar and Substituir.
void typeInto(QComboBox *box, const QString &text)
{
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), text);
}

// Clicks only when the state differs, because a click toggles. A failing QCOMPARE here returns
// from this helper alone, so the caller runs on, but the test is already marked failed.
void setChecked(QAbstractButton *button, bool on)
{
    if (button->isChecked() != on)
        QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(button->isChecked(), on);
}

} // namespace

class TestFindReplaceDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Grows with each newFile call, so every test and every data row gets its own file in the
    // shared folder: clientes1.txt, then clientes2.txt, and so on.
    int m_files = 0;

    QString newFile() { return m_dir->filePath(QStringLiteral("clientes%1.txt").arg(++m_files)); }

private slots:
    // Points ZIRA_HOME at the temporary folder once, before any dialog is built.
    void initTestCase()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        qputenv("ZIRA_HOME", m_dir->path().toLocal8Bit());
    }

    // Checks the captions, the defaults (whole value off, letter case on, whole file as target)
    // and the object names. It then checks how the target radios, the field list and the buttons
    // follow setSource and typing. setSource takes the dataset, the record to go to, the field
    // bound to the edit box (-1 for none) and whether the source may be written.
    void controlsAsTheUserFindsThem()
    {
        RecordingSink sink;
        TFindReplace dlg(sink);
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Procurar & Substituir"));
        QCOMPARE(dlg.chkWhole->text(), QStringLiteral("Coincidir palavra inteira"));
        QCOMPARE(dlg.chkCase->text(), QStringLiteral("Diferenciar maiúsculas/minúsculas"));
        QCOMPARE(dlg.rbFile->text(), QStringLiteral("Arquivo inteiro (todos os campos)"));
        QCOMPARE(dlg.rbField->text(), QStringLiteral("Campo"));
        QCOMPARE(dlg.btFind->text(), QStringLiteral("Localizar"));
        QCOMPARE(dlg.btReplace->text(), QStringLiteral("Substituir"));
        QCOMPARE(dlg.btReplaceAll->text(), QStringLiteral("Substituir todos"));
        QCOMPARE(dlg.btCancel->text(), QStringLiteral("Cancelar"));
        QVERIFY(!dlg.chkWhole->isChecked());
        QVERIFY(dlg.chkCase->isChecked());
        QVERIFY(dlg.rbFile->isChecked());
        // findChild looks each control up by object name, and the missing name is printed on
        // failure.
        for (const char *name : {"cbWord", "cbNew", "chkWhole", "chkCase", "rbFile", "rbField", "cbField", "btFind",
                                 "btReplace", "btReplaceAll", "btCancel"})
            QVERIFY2(dlg.findChild<QWidget *>(QLatin1String(name)), name);

        Source src(newFile());
        dlg.setSource(src.ds.get(), 1, -1, true);
        dlg.show();
        // All three fields are listed, yet none is chosen while the whole file is the target.
        QCOMPARE(dlg.cbField->count(), 3);
        QCOMPARE(dlg.cbField->currentIndex(), -1);
        // With an empty search box neither a search nor replace all is possible; Cancelar is
        // enabled regardless.
        QVERIFY(!dlg.btFind->isEnabled());
        QVERIFY(!dlg.btReplaceAll->isEnabled());
        QVERIFY(dlg.btCancel->isEnabled());
        typeInto(dlg.cbWord, QStringLiteral("x"));
        QVERIFY(dlg.btFind->isEnabled());
        QVERIFY(dlg.btReplace->isEnabled());

        // The field target takes the first field; choosing a field chooses the target.
        QTest::mouseClick(dlg.rbField, Qt::LeftButton);
        QCOMPARE(dlg.cbField->currentIndex(), 0);
        QTest::mouseClick(dlg.rbFile, Qt::LeftButton);
        QCOMPARE(dlg.cbField->currentIndex(), -1);
        // Moving down in the field list selects its first entry and also switches the target to
        // that field.
        QTest::keyClick(dlg.cbField, Qt::Key_Down);
        QVERIFY(dlg.rbField->isChecked());
        QCOMPARE(dlg.cbField->currentIndex(), 0);

        // Activation with the edit box bound to a field preselects it; a
        // read-only source keeps the replace buttons off.
        dlg.setSource(src.ds.get(), 1, 1, false);
        QVERIFY(dlg.rbField->isChecked());
        QCOMPARE(dlg.cbField->currentIndex(), 1);
        QVERIFY(dlg.btFind->isEnabled());
        QVERIFY(!dlg.btReplace->isEnabled());
        QVERIFY(!dlg.btReplaceAll->isEnabled());

        // Unbound: the last field chosen stays chosen.
        dlg.setSource(src.ds.get(), 1, -1, true);
        QCOMPARE(dlg.cbField->currentIndex(), 1);

        // Cancel hides the dialog with the Rejected result.
        QTest::mouseClick(dlg.btCancel, Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
    }

    // Each row searches from record start and expects the record where the search stops. Field 1
    // is NOME and -1 the whole file.
    void find_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("whole");
        QTest::addColumn<bool>("matchCase");
        QTest::addColumn<int>("field"); // -1: whole file
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("stopAt"); // 0: nothing found
        // SILVA in NOME from record 1 with letter case kept passes "Maria Silva" and stops at "RUA
        // SILVA", record 3. With letter case ignored, the next row stops one record earlier, at
        // record 2.
        QTest::newRow("field, letter case kept") << "SILVA" << false << true << 1 << 1 << 3;
        QTest::newRow("field, letter case ignored") << "SILVA" << false << false << 1 << 1 << 2;
        // With whole value on, "Maria Silva" in record 2 does not count, while record 5, whose
        // NOME is exactly Silva, does.
        QTest::newRow("whole value") << "Silva" << true << true << 1 << 1 << 5;
        // From record 3 the match in record 2 lies behind the start, so the search stops at record
        // 4.
        QTest::newRow("whole file from the current record") << "paulo" << false << false << -1 << 3 << 4;
        // Flores is only in record 1. Starting at record 2, the search runs past the last record
        // and wraps round to record 1.
        QTest::newRow("whole file wraps") << "Flores" << false << true << -1 << 2 << 1;
        QTest::newRow("nothing") << "Curitiba" << false << false << -1 << 1 << 0;
        // With whole value on and letter case ignored, "Silv" matches no NOME, although three of
        // them contain it.
        QTest::newRow("whole value is not containment") << "Silv" << true << false << 1 << 1 << 0;
    }
    // A find only reads. Whatever the outcome, it sends no dataChanged, asks nothing, flushes
    // nothing and leaves the file's bytes as they were. A hit emits foundAt once with the record
    // and the field searched, moves the dataset there and closes the dialog as accepted. A miss
    // shows a plain notice and keeps the dialog open on the starting record.
    void find()
    {
        QFETCH(QString, word);
        QFETCH(bool, whole);
        QFETCH(bool, matchCase);
        QFETCH(int, field);
        QFETCH(int, start);
        QFETCH(int, stopAt);
        Source src(newFile());
        RecordingSink sink;
        TFindReplace dlg(sink);
        dlg.setSource(src.ds.get(), start, field, true);
        dlg.show();
        // setSource's record argument positions the dataset before any search is made.
        QCOMPARE(src.ds->recNo(), start);
        typeInto(dlg.cbWord, word);
        setChecked(dlg.chkWhole, whole);
        setChecked(dlg.chkCase, matchCase);
        // The spies start after the setup, so only the click's signals are counted.
        QSignalSpy found(&dlg, &TFindReplace::foundAt);
        QSignalSpy changed(&dlg, &TFindReplace::dataChanged);
        QTest::mouseClick(dlg.btFind, Qt::LeftButton);

        QCOMPARE(changed.size(), 0);
        QVERIFY(sink.messages.isEmpty());
        if (stopAt == 0) {
            QCOMPARE(sink.plain, QStringList{QStringLiteral("Nenhuma ocorrência encontrada!")});
            QCOMPARE(found.size(), 0);
            QVERIFY(dlg.isVisible());
            QCOMPARE(src.ds->recNo(), start);
        } else {
            QVERIFY(sink.plain.isEmpty());
            QCOMPARE(found.size(), 1);
            QCOMPARE(found[0][0].toInt(), stopAt);
            QCOMPARE(found[0][1].toInt(), field);
            QCOMPARE(src.ds->recNo(), stopAt);
            QVERIFY(!dlg.isVisible());
            QCOMPARE(dlg.result(), int(QDialog::Accepted));
        }
        QCOMPARE(src.flushes, 0);
        QCOMPARE(zira::test::readAll(src.path), kClientes);
    }

    // Bound to NOME on record 1, Substituir changes that record and only the first "Rua" in its
    // value; "Rua 2" in the same value stays. It emits one dataChanged and one foundAt for record
    // 1, rewrites the file once, closes the dialog and puts the replacement at the top of its
    // history.
    void replaceTheCurrentHit()
    {
        Source src(newFile());
        RecordingSink sink;
        TFindReplace dlg(sink);
        dlg.setSource(src.ds.get(), 1, 1, true);
        dlg.show();
        typeInto(dlg.cbWord, QStringLiteral("Rua"));
        typeInto(dlg.cbNew, QStringLiteral("R."));
        QSignalSpy found(&dlg, &TFindReplace::foundAt);
        QSignalSpy changed(&dlg, &TFindReplace::dataChanged);
        QTest::mouseClick(dlg.btReplace, Qt::LeftButton);

        // On failure the message prints whatever the dialog asked.
        QVERIFY2(sink.messages.isEmpty() && sink.plain.isEmpty(), qPrintable(sink.messages.join('\n')));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0][0].toInt(), 1);
        QVERIFY(!dlg.isVisible());
        QByteArray expected = kClientes;
        expected.replace("1;Rua das Flores, Rua 2;", "1;R. das Flores, Rua 2;");
        QCOMPARE(zira::test::readAll(src.path), expected);
        QCOMPARE(src.flushes, 1);
        QCOMPARE(dlg.cbNew->itemText(0), QStringLiteral("R."));
    }

    // The answer the recording sink gives to the single confirmation.
    void replaceAll_data()
    {
        QTest::addColumn<int>("answer");
        QTest::newRow("yes") << MsgResult::Yes;
        QTest::newRow("no") << MsgResult::No;
    }
    // Starting on record 3, with the whole file as target and letter case ignored, "silva" is
    // replaced in records 2, 3 and 5. Record 2 is included although it lies before the start. Only
    // the matched text changes, and the replacement is written as typed, so "RUA SILVA" becomes
    // "RUA Souza".
    void replaceAll()
    {
        QFETCH(int, answer);
        Source src(newFile());
        RecordingSink sink;
        sink.answers = {answer};
        TFindReplace dlg(sink);
        dlg.setSource(src.ds.get(), 3, -1, true);
        dlg.show();
        typeInto(dlg.cbWord, QStringLiteral("silva"));
        typeInto(dlg.cbNew, QStringLiteral("Souza"));
        setChecked(dlg.chkCase, false);
        QSignalSpy changed(&dlg, &TFindReplace::dataChanged);
        QTest::mouseClick(dlg.btReplaceAll, Qt::LeftButton);

        // The one confirmation, with Yes and No buttons, comes before anything is written. After
        // No the dialog stays open, no signal is sent and the file is untouched.
        QCOMPARE(sink.messages, QStringList{QStringLiteral("Substituir todos?")});
        QCOMPARE(sink.kinds, QList<MessageKind>{MessageKind::Confirmation});
        QCOMPARE(sink.lastButtons, MessageButtons(Btn::Yes | Btn::No));
        if (answer != MsgResult::Yes) {
            QVERIFY(dlg.isVisible());
            QCOMPARE(changed.size(), 0);
            QCOMPARE(src.flushes, 0);
            QCOMPARE(zira::test::readAll(src.path), kClientes);
            return;
        }
        QVERIFY(!dlg.isVisible());
        QCOMPARE(changed.size(), 1);
        // Every record, from the first, in one rewrite of the file.
        QCOMPARE(src.flushes, 1);
        // After replacing everywhere the dataset is left at its end.
        QVERIFY(src.ds->eof());
        QByteArray expected = kClientes;
        expected.replace("Maria Silva", "Maria Souza").replace("RUA SILVA", "RUA Souza").replace("5;Silva;", "5;Souza;");
        QCOMPARE(zira::test::readAll(src.path), expected);
    }

    // Three searches for words absent from the file each show the not-found notice, yet the
    // history holds only two entries: searching Curitiba again moves it to the top instead of
    // adding it twice. The replacement history stays empty because only Localizar was used.
    void historyKeepsTheLatestOnTop()
    {
        Source src(newFile());
        RecordingSink sink;
        TFindReplace dlg(sink);
        dlg.setSource(src.ds.get(), 1, -1, true);
        dlg.show();
        for (const char *word : {"Curitiba", "Recife", "Curitiba"}) {
            typeInto(dlg.cbWord, QString::fromLatin1(word));
            QTest::mouseClick(dlg.btFind, Qt::LeftButton);
        }
        QCOMPARE(sink.plain.size(), 3);
        QCOMPARE(dlg.cbWord->count(), 2);
        QCOMPARE(dlg.cbWord->itemText(0), QStringLiteral("Curitiba"));
        QCOMPARE(dlg.cbWord->itemText(1), QStringLiteral("Recife"));
        QCOMPARE(dlg.cbWord->currentIndex(), 0);
        QCOMPARE(dlg.cbNew->count(), 0);
    }
};

QTEST_MAIN(TestFindReplaceDialog)
#include "tst_find_replace_dialog.moc"
