// The pages between the source and the browser, driven through the real
// window: the source page's encoding, kind and dropped file, the structure
// editor, the data grid's editing, the relation page's keys and drops, the
// decision dialog, and one whole import from a cp1252 file to the browser.
#include "app/dataset_model.h"
#include "app/decision_dialog.h"
#include "app/find_replace_dialog.h"
#include "project/project_options.h"
#include "review/conclusion.h"
#include "settings/ini_file.h"

#include "wizard_harness.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStackedWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

using namespace zira;
using test::Harness;
using test::writeFile;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file fails the test's
// comparisons instead of stopping it.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Collects the text of every row in list order. An empty list gives an empty QStringList, so lists
// can be compared directly with QCOMPARE.
QStringList items(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Answers the decision dialog as it appears: one scripted button per
// question, ticking "Aplicar a mesma ação..." where asked.
struct DecisionAnswers {
    // One scripted reply. button is the object name of the push button to click inside the dialog,
    // and remember is the state set on chkException before the click.
    struct Answer {
        QString button;
        bool remember = false;
    };
    // Replies are taken from the front, one for each question shown.
    QList<Answer> script;
    QStringList asked; // "group title: message" of every question shown
    QStringList progress; // the page's progress text at every question
    // Polls for the modal dialog. The question opens while the test is still inside the click that
    // started the run, so a timer is the way to reach the dialog.
    QTimer timer;

    // Starts polling as soon as the object is built. It must therefore be created before the click
    // that starts the run, and it stops polling when it is destroyed at the end of the test
    // function. progressText is optional; without it, progress stays empty.
    explicit DecisionAnswers(const QLabel *progressText = nullptr)
    {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, progressText] {
            // The cast gives null when no modal widget is active or when the active one is some
            // other dialog, so those ticks do nothing.
            auto *dialog = qobject_cast<TTryException *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // The question is recorded before it is answered, because the click below closes the
            // dialog.
            asked << dialog->gbException->title() + QStringLiteral(": ") + dialog->txException->text();
            // Taking the label's text at the moment the question is shown lets the test match each
            // question to the record being processed.
            if (progressText)
                progress << progressText->text();
            // With the script used up, any further question is answered with bIgnore so the run
            // can finish. The extra question is still recorded in asked, so a check on the count
            // of asked fails.
            const Answer a = script.isEmpty() ? Answer{QStringLiteral("bIgnore")} : script.takeFirst();
            // Set before the click, because clicking a button ends the dialog and the box is read
            // at that point.
            dialog->chkException->setChecked(a.remember);
            QTest::mouseClick(dialog->findChild<QPushButton *>(a.button), Qt::LeftButton);
        });
        timer.start();
    }
};

} // namespace

// Each slot drives the real window through the harness, against files written into a fresh home
// folder prepared by init().
class TestWizardPages : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Resolves a name inside the current test's home folder, read back from the environment
    // variable that init() sets. path(QString()) gives the folder itself, which is where
    // Schema.ini is looked for.
    QString path(const QString &name) const { return QDir(QString::fromLocal8Bit(qgetenv("ZIRA_HOME"))).filePath(name); }

private slots:
    // Runs before every test function. Each function gets its own folder named after it. Removing
    // the folder first stops files from an earlier run of the same function from changing the
    // result, and the environment variable points the application at the folder.
    void init()
    {
        const QString home = m_dir.path() + QStringLiteral("/") + QString::fromLatin1(QTest::currentTestFunction());
        QDir(home).removeRecursively();
        QDir().mkpath(home);
        qputenv("ZIRA_HOME", home.toUtf8());
    }

    void sourcePageEncodingAndDrop()
    {
        Harness h;
        const QString utf8 = path(QStringLiteral("utf8.txt"));
        // The byte order mark is what lets the page detect UTF-8 for this file.
        writeFile(utf8, QByteArray("\xEF\xBB\xBF") + "CODIGO;NOME\r\n1;José\r\n");
        const QString ansi = path(QStringLiteral("ansi.csv"));
        // toLatin1 stores ç and ã as single bytes with no byte order mark, which is why this file
        // is detected as ANSI below.
        writeFile(ansi, QString::fromUtf8("CODIGO;NOME\r\n1;Conceição\r\n").toLatin1());
        h.upToSource(QStringLiteral("Fonte"), QStringLiteral("Clientes"));
        TAssistente &w = *h.w;
        QCOMPARE(w.currentPage(), int(PageSource));

        // A file dropped on the page becomes the source.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(utf8)});
        QWidget *page = w.Notebook->widget(PageSource);
        // The drag-enter event must be accepted, or the page would not take the drop that follows.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(page, &drop);
        // The page shows the dropped path with native separators, so the comparison converts the
        // expected path the same way.
        QCOMPARE(w.eFonte->text(), QDir::toNativeSeparators(utf8));
        QCOMPARE(w.cbCodificacao->currentText(), QStringLiteral("UTF-8"));
        QVERIFY(w.Forward->isEnabled());

        // The encoding chosen by the user is written and read back.
        w.eFonte->setText(ansi);
        QCOMPARE(w.cbCodificacao->currentText(), QStringLiteral("ANSI"));
        // Setting the index from code does not emit activated, which Qt emits only for user
        // choices. The signal is emitted by hand so that the page's handler writes the choice.
        w.cbCodificacao->setCurrentIndex(w.cbCodificacao->findText(QStringLiteral("UTF-8")));
        emit w.cbCodificacao->activated(w.cbCodificacao->currentIndex());
        const IniFile schema(QDir(path(QString())).filePath(QStringLiteral("Schema.ini")));
        // The section is the bare file name. "65001" is the value this test expects after the
        // UTF-8 choice.
        QCOMPARE(schema.readString(QStringLiteral("ansi.csv"), QStringLiteral("CharacterSet")), QStringLiteral("65001"));
        // ANSI is chosen again before moving on. The grid's "Conceição" below shows the Latin-1
        // bytes were read with the encoding that was written back.
        w.cbCodificacao->setCurrentIndex(w.cbCodificacao->findText(QStringLiteral("ANSI")));
        emit w.cbCodificacao->activated(w.cbCodificacao->currentIndex());
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageFields));
        auto *model = qobject_cast<DatasetModel *>(w.gridFonte->model());
        // The header line names the columns and is not counted as a record, so one data line gives
        // one row.
        QCOMPARE(model->rowCount(), 1);
        QCOMPARE(model->data(model->index(0, 1)).toString(), QStringLiteral("Conceição"));
    }

    // A path typed letter by letter is judged once it names a file or the
    // box is left, never at the first letters of its extension.
    void sourcePathTypedByHand()
    {
        Harness h;
        const QString csv = path(QStringLiteral("clientes.csv"));
        writeFile(csv, "CODIGO;NOME\r\n1;Ana\r\n");
        h.upToSource(QStringLiteral("Digitado"), QStringLiteral("Clientes"));
        TAssistente &w = *h.w;
        // Typed keys and the focus change that follows are only delivered reliably to an active
        // window, so the test waits until the window is active.
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.eFonte->setFocus();
        // Every prefix of the path is typed one character at a time. The empty message list shows
        // that incomplete names such as a partial extension raised no complaint.
        QTest::keyClicks(w.eFonte, csv);
        QCOMPARE(w.eFonte->text(), csv);
        QCOMPARE(h.sink.messages, QStringList());
        QVERIFY(w.Forward->isEnabled());
        // The extra letter turns the extension into one that names no file. Forward is disabled at
        // once, but the message is held back.
        QTest::keyClicks(w.eFonte, QStringLiteral("x"));
        QVERIFY(!w.Forward->isEnabled());
        QCOMPARE(h.sink.messages, QStringList());
        // Leaving the box is what triggers the judgment, and exactly one message follows.
        w.Back->setFocus();
        QCOMPARE(h.sink.messages, QStringList{QStringLiteral("Extensão ou tipo de arquivo não identificado!")});
    }

    // "Localizar" leaves the grid on the hit, and the dialog keeps its
    // history and options from one use to the next.
    void findShowsTheHit()
    {
        Harness h;
        const QString csv = path(QStringLiteral("clientes.csv"));
        writeFile(csv, QString::fromUtf8("CODIGO;NOME\r\n1;Ana\r\n2;Bia\r\n3;Brandão\r\n4;Caio\r\n").toLatin1());
        h.upToSource(QStringLiteral("Localizar"), QStringLiteral("Clientes"));
        TAssistente &w = *h.w;
        w.eFonte->setText(csv);
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageFields));
        QList<TFindReplace *> shown;
        QStringList history;
        // The harness hands each dialog to this hook, and the value returned is taken as the
        // dialog's result. Any dialog other than the find dialog is answered Rejected.
        h.dialogs = [&](QDialog &dialog) {
            auto *find = qobject_cast<TFindReplace *>(&dialog);
            if (!find)
                return int(QDialog::Rejected);
            shown << find;
            // The history is read again at each opening, so after the second opening it holds what
            // was kept from the first search.
            history.clear();
            for (int i = 0; i < find->cbWord->count(); ++i)
                history << find->cbWord->itemText(i);
            // Only the first opening searches. The second only records the dialog's state.
            if (shown.size() == 1) {
                // Shown first so that the clicks and edits below reach visible widgets.
                find->show();
                find->rbField->setChecked(true);
                find->cbField->setCurrentIndex(find->cbField->findText(QStringLiteral("NOME")));
                find->cbWord->setEditText(QStringLiteral("Brandão"));
                QTest::mouseClick(find->btFind, Qt::LeftButton);
            }
            return find->result();
        };
        h.click(QStringLiteral("btFindReplace"));
        QCOMPARE(shown.size(), 1);
        // Brandão is the third data line, so the current row is 2 when counting from 0.
        QCOMPARE(w.gridFonte->currentIndex().row(), 2);
        auto *model = qobject_cast<DatasetModel *>(w.gridFonte->model());
        QCOMPARE(model->data(w.gridFonte->currentIndex()).toString(), QStringLiteral("Brandão"));
        h.click(QStringLiteral("btFindReplace"));
        QCOMPARE(shown.size(), 2);
        // The same dialog object comes back at the second opening, which is how the word history
        // and the chosen field carry over.
        QCOMPARE(shown[1], shown[0]);
        QCOMPARE(history, QStringList{QStringLiteral("Brandão")});
        QCOMPARE(shown[1]->cbField->currentText(), QStringLiteral("NOME"));
    }

    // At the smallest window the data row's hint and edit box and the
    // relation list's titles are whole.
    void smallestWindow()
    {
        Harness h;
        const QString csv = path(QStringLiteral("clientes_pequeno.csv"));
        writeFile(csv, "CODIGO;NOME\r\n1;Ana\r\n");
        h.upToSource(QStringLiteral("Pequena"), QStringLiteral("Clientes"));
        TAssistente &w = *h.w;
        // The smallest size the test checks. The layout assertions below measure against it.
        w.resize(800, 600);
        w.eFonte->setText(csv);
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageFields));
        // The data row with its hint and edit box is what is measured, and it is only checked when
        // the source was opened writable.
        QVERIFY(w.TableReadWrite);
        // Lets the pending resize and layout run before widths are read.
        QApplication::processEvents();
        QVERIFY2(w.txFieldData->width() >= w.txFieldData->sizeHint().width(),
                 qPrintable(QStringLiteral("%1 < %2").arg(w.txFieldData->width()).arg(w.txFieldData->sizeHint().width())));
        QVERIFY2(w.edFieldData->width() >= 200, qPrintable(QString::number(w.edFieldData->width())));
        // The fields page to the next page and then to the relation page: two steps.
        h.click(QStringLiteral("Forward"));
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageRelation));
        QApplication::processEvents();
        QHeaderView *header = w.vlRelation->header();
        for (int c = 0; c < 2; ++c) {
            // A header section must fit its title's pixel width plus 12 pixels of slack. Columns 0
            // and 1 are both checked.
            const int needed = header->fontMetrics().horizontalAdvance(w.vlRelation->headerItem()->text(c)) + 12;
            QVERIFY2(header->sectionSize(c) >= needed,
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(c).arg(header->sectionSize(c)).arg(needed)));
        }
    }

    // Sheets are offered by their own names; the project keeps the table name.
    void sheetsByTheirNames()
    {
        Harness h;
        const QString book = path(QStringLiteral("clientes.xlsx"));
        // The workbook is copied into the test's own folder so the project refers to a file inside
        // this run's home.
        QVERIFY(QFile::copy(QStringLiteral(ZIRA_FIXTURES "/workbooks/clientes.xlsx"), book));
        h.upToSource(QStringLiteral("Planilhas"), QStringLiteral("Clientes"));
        TAssistente &w = *h.w;
        w.eFonte->setText(book);
        QStringList shown;
        for (int i = 0; i < w.cbPlanilha->count(); ++i)
            shown << w.cbPlanilha->itemText(i);
        // The combo lists the sheet names as stored in the workbook, in their order.
        QCOMPARE(shown, (QStringList{QStringLiteral("Plan1"), QStringLiteral("Minha planilha")}));
        w.cbPlanilha->setCurrentIndex(1);
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageFields));
        QVERIFY(w.gridFonte->model()->rowCount() > 0);
        // The project file stores the chosen sheet quoted and with a trailing $, not the plain
        // name shown in the combo.
        QCOMPARE(ReadProjectSettings(w.session.ProjectFile, w.ProgramFolder).table(QStringLiteral("Clientes")).Table,
                 QStringLiteral("'Minha planilha$'"));
    }

    void structureEditor()
    {
        Harness h;
        const QString fixed = path(QStringLiteral("fixo.txt"));
        // Two lines of 120 characters with no separator, which the page treats as fixed-width
        // text.
        writeFile(fixed, QByteArray(120, 'A') + "\r\n" + QByteArray(120, 'B') + "\r\n");
        h.upToSource(QStringLiteral("Estrutura"), QStringLiteral("Clientes"));
        TAssistente &w = *h.w;
        w.eFonte->setText(fixed);
        QCOMPARE(w.cbTexto->currentIndex(), int(TextFixed));
        h.click(QStringLiteral("Forward"));
        // The default structure has three rows, the second named F2.
        QCOMPARE(w.gridFields->rowCount(), 3);
        QCOMPARE(w.gridFields->item(1, 0)->text(), QStringLiteral("F2"));
        QVERIFY(w.btSchInsert->isEnabled());
        QVERIFY(w.Text[PageFields]->text().startsWith(QStringLiteral("Ajuste a estrutura")));

        // F2 becomes CODIGO, Inteiro, 6: a Long column and a filler up to the line.
        w.gridFields->setCurrentCell(1, 0);
        // Emitting the double-click signal is what opens the selected row for editing.
        emit w.gridFields->cellDoubleClicked(1, 0);
        QVERIFY(w.edSchColName->isEnabled() && w.btSchPost->isEnabled());
        w.edSchColName->setText(QStringLiteral("CODIGO"));
        w.cbSchColType->setCurrentIndex(w.cbSchColType->findText(QStringLiteral("Inteiro")));
        w.edSchColSize->setText(QStringLiteral("6"));
        h.click(QStringLiteral("btSchPost"));
        const IniFile schema(QDir(path(QString())).filePath(QStringLiteral("Schema.ini")));
        // Inteiro is written as Long. Col4 is the filler column the page adds so the widths still
        // reach the end of the line.
        QCOMPARE(schema.readString(QStringLiteral("fixo.txt"), QStringLiteral("Col2")), QStringLiteral("CODIGO Long Width 6"));
        QCOMPARE(schema.readString(QStringLiteral("fixo.txt"), QStringLiteral("Col4")), QStringLiteral("F4 Text Width 14"));
        // The added filler row brings the grid from 3 rows to 4.
        QCOMPARE(w.gridFields->rowCount(), 4);
        // Posting closes the editor again.
        QVERIFY(!w.edSchColName->isEnabled());

        // A first column as wide as the line needs no filler; deleting every
        // column then brings the default structure back, with its note.
        w.gridFields->setCurrentCell(0, 0);
        emit w.gridFields->cellDoubleClicked(0, 0);
        // 120 is the whole line length, so no filler column is added after this column.
        w.edSchColSize->setText(QStringLiteral("120"));
        h.click(QStringLiteral("btSchPost"));
        // Deleting at row 1 three times removes each row that moves up into that place, and row 0
        // goes last. Each deletion asks first, and the queued Yes answers it. Once the last column
        // is gone, the default three rows come back with their note.
        for (int row : {1, 1, 1, 0}) {
            w.gridFields->setCurrentCell(row, 0);
            h.sink.answers << MsgResult::Yes;
            h.click(QStringLiteral("btSchDelete"));
        }
        QCOMPARE(h.sink.plain, QStringList{QStringLiteral("Estrutura padrão refeita!")});
        QCOMPARE(w.gridFields->rowCount(), 3);
    }

    void dataEditingWritesTheSource()
    {
        Harness h;
        const QString csv = path(QStringLiteral("edicao.csv"));
        writeFile(csv, "CODIGO;NOME\r\n1;Ana\r\n2;Bruno\r\n");
        h.upToSource(QStringLiteral("Edicao"), QStringLiteral("Clientes"));
        TAssistente &w = *h.w;
        w.eFonte->setText(csv);
        h.click(QStringLiteral("Forward"));
        auto *model = qobject_cast<DatasetModel *>(w.gridFonte->model());
        // Row 1, column 1 is Bruno, the second record's NOME.
        const QModelIndex cell = model->index(1, 1);
        w.gridFields->setCurrentCell(1, 0);
        // The double-click on the data grid opens the edit box for that cell, labelled with the
        // column's name.
        emit w.gridFonte->doubleClicked(cell);
        QVERIFY(w.edFieldData->isEnabled());
        QCOMPARE(w.txFieldData->text(), QStringLiteral("NOME"));
        QCOMPARE(w.edFieldData->text(), QStringLiteral("Bruno"));
        w.edFieldData->setText(QStringLiteral("Bruna"));
        // The answer No to the confirmation leaves the file untouched, so "Bruno" is still in it.
        h.sink.answers << MsgResult::No;
        QTest::keyClick(w.edFieldData, Qt::Key_Return);
        QVERIFY(readFile(csv).contains("Bruno"));
        // With Yes, the change is written to the source file in the same format, CRLF endings and
        // all, and the edit box closes.
        h.sink.answers << MsgResult::Yes;
        QTest::keyClick(w.edFieldData, Qt::Key_Return);
        QCOMPARE(h.sink.messages.last(), QStringLiteral("Confirmar a alteração do registro corrente?"));
        QVERIFY(!w.edFieldData->isEnabled());
        QCOMPARE(readFile(csv), QByteArray("CODIGO;NOME\r\n1;Ana\r\n2;Bruna\r\n"));
        QCOMPARE(model->data(cell).toString(), QStringLiteral("Bruna"));

        // The navigator deletes the current record after its question.
        auto *remove = h.find<QAbstractButton>(QStringLiteral("navFonteDelete"));
        QVERIFY(!remove->isHidden() && remove->isEnabled());
        w.gridFonte->setCurrentIndex(model->index(0, 0));
        h.sink.answers << MsgResult::Yes;
        h.click(QStringLiteral("navFonteDelete"));
        QCOMPARE(h.sink.messages.last(), QStringLiteral("Excluir o registro corrente?"));
        QCOMPARE(model->rowCount(), 1);
        // Only the current first record goes; the header line and Bruna remain.
        QCOMPARE(readFile(csv), QByteArray("CODIGO;NOME\r\n2;Bruna\r\n"));
    }

    void relationPageKeysAndDrops()
    {
        Harness h;
        const QString csv = path(QStringLiteral("rel.csv"));
        // CODIGO and DESCRICAO are paired by themselves, as the two relations below show, which
        // leaves XYZ as the one unpaired source.
        writeFile(csv, "CODIGO;DESCRICAO;XYZ\r\nA1;Parafuso;1\r\n");
        h.upToSource(QStringLiteral("Relacao"), QStringLiteral("Produtos"));
        TAssistente &w = *h.w;
        w.eFonte->setText(csv);
        for (int i = 0; i < 3; ++i)
            h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageRelation));
        QCOMPARE(w.vlRelation->topLevelItemCount(), 2);
        QCOMPARE(items(w.lbSource), QStringList{QStringLiteral("XYZ")});

        // Enter with only a target selected asks for a source.
        w.lbSource->clearSelection();
        w.lbTarget->setCurrentRow(0);
        QTest::keyClick(w.lbTarget, Qt::Key_Return);
        QCOMPARE(h.sink.plain.last(), QStringLiteral("Selecione uma origem!"));
        // A drop of XYZ on a target pairs them.
        const QString target = w.lbTarget->item(0)->text();
        w.lbSource->setCurrentRow(0);
        // The drop handler is called directly with the centre of the first target's row as the
        // drop point, instead of a simulated drag.
        w.relationDrop(w.lbSource, w.lbTarget, w.lbTarget->visualItemRect(w.lbTarget->item(0)).center());
        QCOMPARE(w.vlRelation->topLevelItemCount(), 3);
        QCOMPARE(w.vlRelation->topLevelItem(2)->text(0), QStringLiteral("XYZ"));
        QCOMPARE(w.vlRelation->topLevelItem(2)->text(1), target);
        // A pair takes its names out of both lists: the source list is left empty, and the target
        // is gone from its list.
        QVERIFY(w.lbSource->count() == 0 && !items(w.lbTarget).contains(target));

        // Delete gives the pair back to both lists.
        w.vlRelation->setCurrentItem(w.vlRelation->topLevelItem(2));
        // The Delete key asks before undoing a pair; Yes lets it go ahead.
        h.sink.answers << MsgResult::Yes;
        QTest::keyClick(w.vlRelation, Qt::Key_Delete);
        QCOMPARE(w.vlRelation->topLevelItemCount(), 2);
        QCOMPARE(items(w.lbSource), QStringList{QStringLiteral("XYZ")});
        QCOMPARE(items(w.lbTarget).last(), target);

        // Back to the source and a file without the paired columns: the
        // target fields paired before are offered again, none has vanished.
        h.click(QStringLiteral("Back"));
        h.click(QStringLiteral("Back"));
        h.click(QStringLiteral("Back"));
        const QString other = path(QStringLiteral("outro.csv"));
        writeFile(other, "COD_X;DESC_X\r\nA1;Parafuso\r\n");
        w.eFonte->setText(other);
        h.click(QStringLiteral("Forward"));
        // The new file's columns match none of the earlier pairs, so the list starts empty.
        QCOMPARE(w.vlRelation->topLevelItemCount(), 0);
        // Every target field is offered again, including those paired before the source changed.
        QCOMPARE(w.lbTarget->count(), int(w.relations.targetFields.size()));

        // "Reiniciar" after pairing undoes everything.
        h.click(QStringLiteral("Forward"));
        h.click(QStringLiteral("Forward"));
        w.lbSource->setCurrentRow(0);
        w.lbTarget->setCurrentRow(0);
        // Enter with both a source and a target selected pairs them, and a single pair is enough
        // to enable Forward.
        QTest::keyClick(w.lbSource, Qt::Key_Return);
        QCOMPARE(w.vlRelation->topLevelItemCount(), 1);
        QVERIFY(w.Forward->isEnabled());
        h.sink.answers << MsgResult::Yes;
        // Reiniciar asks first. Once confirmed, it removes every pair, and Forward is disabled
        // again because no pair is left.
        h.click(QStringLiteral("btRestart"));
        QCOMPARE(w.vlRelation->topLevelItemCount(), 0);
        QVERIFY(!w.Forward->isEnabled());
    }

    // One row for each kind number. The row gives whether Change is shown, whether it is enabled,
    // whether Edit is enabled, and whether the "remember" box is shown.
    void decisionDialogByKind_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("change");
        QTest::addColumn<bool>("changeEnabled");
        QTest::addColumn<bool>("edit");
        QTest::addColumn<bool>("remember");
        QTest::newRow("1 too long") << 1 << true << true << true << true;
        QTest::newRow("4 duplicate") << 4 << true << true << true << true;
        QTest::newRow("6 code of another record") << 6 << false << false << true << true;
        QTest::newRow("7 misaligned") << 7 << false << false << false << true;
        QTest::newRow("11 auto-increment") << 11 << true << false << false << false;
        QTest::newRow("12 required") << 12 << false << false << false << false;
        QTest::newRow("99 refused") << 99 << true << false << false << false;
    }
    void decisionDialogByKind()
    {
        QFETCH(int, kind);
        QFETCH(bool, change);
        QFETCH(bool, changeEnabled);
        QFETCH(bool, edit);
        QFETCH(bool, remember);
        TTryException dialog;
        // The same value, field and reason texts are used for every kind, so only the kind changes
        // what the dialog offers.
        dialog.setRequest(DecisionFor(kind, QStringLiteral("valor"), QStringLiteral("Nome"), QStringLiteral("Recusado")));
        dialog.show();
        QCOMPARE(!dialog.bChange->isHidden(), change);
        QCOMPARE(dialog.bChange->isEnabled(), changeEnabled);
        QCOMPARE(dialog.bEdit->isEnabled(), edit);
        QCOMPARE(!dialog.chkException->isHidden(), remember);
        // Ignore and Cancel are checked as enabled for every kind in the table.
        QVERIFY(dialog.bIgnore->isEnabled() && dialog.bCancel->isEnabled());
        // Neither Escape nor the window's close leaves a question unanswered.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.close());
        QVERIFY(dialog.isVisible());
        QTest::mouseClick(dialog.bIgnore, Qt::LeftButton);
        // Ignore both records its decision and hides the dialog.
        QCOMPARE(dialog.decision(), int(Decide::Ignore));
        QVERIFY(!dialog.isVisible());
    }

    // A question about a stored record marks the fields the two rows differ in.
    void decisionDialogMarksDifferences()
    {
        // An in-memory table of three 40-character text fields, filled with two records.
        MemoryTable rows;
        for (const char *name : {"Codigo", "Nome", "Cidade"}) {
            FieldDef field;
            field.name = QString::fromLatin1(name);
            field.type = FieldType::String;
            field.size = 40;
            rows.addField(field);
        }
        rows.open();
        // The two records differ only in Nome, so column 1 is the only one expected in bold.
        const QList<QStringList> values = {{"001", "José", "Recife"}, {"001", "José Repetido", "Recife"}};
        for (const QStringList &row : values) {
            rows.insert();
            for (int i = 0; i < row.size(); ++i)
                rows.setValue(i, row[i]);
            rows.post();
        }
        DecisionRequest request = DecisionFor(Kind::Duplicate, {}, {}, {});
        request.rows = &rows;
        TTryException dialog;
        dialog.setRequest(request);
        // Every cell of both rows is checked: bold exactly where c is 1.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                QCOMPARE(dialog.gridException->item(r, c)->font().bold(), c == 1);
        // A question with the source record alone marks nothing.
        rows.first();
        rows.remove();
        dialog.setRequest(request);
        QCOMPARE(dialog.gridException->rowCount(), 1);
        QVERIFY(!dialog.gridException->item(0, 1)->font().bold());
    }

    // A run cancelled at a question: the bar stays where the records
    // stopped, and the log view, loaded with older lines, follows the run.
    void cancelledRun()
    {
        Harness h;
        const QString csv = path(QStringLiteral("clientes.csv"));
        // The repeated key 001 is the third of five records. It is the record at which the run
        // asks its question.
        writeFile(csv, "CODIGO;NOME\r\n001;Ana\r\n002;Bia\r\n001;Ana outra\r\n003;Caio\r\n004;Duda\r\n");
        h.upToSource(QStringLiteral("Cancelado"), QStringLiteral("Clientes"));
        TAssistente &w = *h.w;
        w.eFonte->setText(csv);
        h.click(QStringLiteral("Forward"));
        h.click(QStringLiteral("Forward"));
        h.sink.answers << MsgResult::Yes; // overwrite, so the repeated key is asked about
        h.click(QStringLiteral("chkUpdate"));
        h.click(QStringLiteral("Forward"));
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageConfirmation));
        QStringList older;
        // Three hundred older lines give the log a scroll range. Scrolling to the top makes any
        // later jump to the end visible.
        for (int i = 0; i < 300; ++i)
            older << QStringLiteral("2026-01-01T10:00:00-03:00 linha antiga %1").arg(i);
        w.mLog->setPlainText(older.join(QLatin1Char('\n')));
        w.mLog->verticalScrollBar()->setValue(0);

        DecisionAnswers answers;
        // The only reply cancels the run at the first question.
        answers.script = {{QStringLiteral("bCancel"), false}};
        h.sink.answers << MsgResult::Yes; // "Confirmar a execução?"
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageValidation));
        QCOMPARE(answers.asked.size(), 1);
        QCOMPARE(w.txProgress->text(), QStringLiteral("Processo cancelado!"));
        // The maximum is the five records. The value 3 is the record at which the run stopped, the
        // repeated 001.
        QCOMPARE(w.bProgress->maximum(), 5);
        QCOMPARE(w.bProgress->value(), 3);
        // The about box opened over the page leaves the progress as it was.
        w.MainMenuAboutClick();
        QCOMPARE(w.txProgress->text(), QStringLiteral("Processo cancelado!"));
        QCOMPARE(w.bProgress->value(), 3);
        QScrollBar *bar = w.mLog->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // After the run, the log sits at the bottom of its range, showing that it followed the
        // run's new lines despite starting at the top.
        QCOMPARE(bar->value(), bar->maximum());
    }

    // One import from a cp1252 file to the browser, with the run's questions
    // answered through the dialog's buttons.
    void wholeImport()
    {
        Harness h;
        const QString csv = path(QStringLiteral("clientes.csv"));
        const QString longName = QStringLiteral("Açougue e Mercearia São João da Boa Vista Ltda ME Filial");
        // Written in Latin-1. The five records are 001 with a number, 002 with the long name and
        // no number, 003 with a number, 001 repeated, and 004 with the long name plus " Outra".
        writeFile(csv, (QStringLiteral("CODIGO;NOME;REGFEDERAL\r\n001;José da Silva;11222333000181\r\n002;") + longName
                        + QStringLiteral(";\r\n003;Ana;12345678000100\r\n001;José Repetido;\r\n004;") + longName
                        + QStringLiteral(" Outra;\r\n"))
                           .toLatin1());
        h.activate();
        TAssistente &w = *h.w;
        h.newProject(QStringLiteral("Ponta"));
        QString error;
        // Options set on the open project before the run. Any error text is shown if setting them
        // fails.
        QVERIFY2(SetProjectOptions(w.dados(), {{QStringLiteral("opc_ClienteCodigo"), QStringLiteral("1")},
                                               {QStringLiteral("opc_ChecarInscricao"), QStringLiteral("1")}},
                                   &error),
                 qPrintable(error));
        h.click(QStringLiteral("Forward"));
        h.expand(QStringLiteral("cpArchive"));
        h.click(QStringLiteral("Forward"));
        h.chooseTable(QStringLiteral("Clientes"));
        h.click(QStringLiteral("Forward"));
        w.eFonte->setText(csv);
        h.click(QStringLiteral("Forward"));
        auto *grid = qobject_cast<DatasetModel *>(w.gridFonte->model());
        // All five data lines appear in the grid, the header excluded.
        QCOMPARE(grid->rowCount(), 5);
        QCOMPARE(grid->data(grid->index(0, 1)).toString(), QStringLiteral("José da Silva"));
        h.click(QStringLiteral("Forward"));
        h.sink.answers << MsgResult::Yes; // the overwrite question
        // The queued Yes answers the question that clicking the box raises, and the box ends up
        // unchecked.
        h.click(QStringLiteral("chkUpdate"));
        QVERIFY(!w.chkUpdate->isChecked());
        h.click(QStringLiteral("Forward"));
        // Three pairs are made without help before the run.
        QCOMPARE(w.vlRelation->topLevelItemCount(), 3);
        h.click(QStringLiteral("Forward"));

        DecisionAnswers answers(w.txProgress);
        answers.script = {{QStringLiteral("bChange"), true},   // 002: too long, truncate and remember
                          {QStringLiteral("bIgnore"), false},  // 003: invalid CNPJ, ignore
                          {QStringLiteral("bChange"), false}}; // 001 again: replace
        h.sink.answers << MsgResult::Yes; // "Confirmar a execução?"
        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageValidation));
        // Joined with newlines so a wrong count prints every question on its own line.
        QVERIFY2(answers.asked.size() == 3, qPrintable(answers.asked.join(QLatin1Char(10))));
        QVERIFY(answers.asked[0].startsWith(QStringLiteral("Exceção: Valor \"Açougue")));
        QVERIFY(answers.asked[1].startsWith(QStringLiteral("Validade: CPF/CNPJ \"12345678000100\"")));
        QCOMPARE(answers.asked[2], QStringLiteral("Duplicidade: O registro fonte já existe no arquivo destino."));
        // Each question stands beside the record it is about.
        QCOMPARE(answers.progress, (QStringList{QStringLiteral("Processando registro 2 de 5. Aguarde..."),
                                                QStringLiteral("Processando registro 3 de 5. Aguarde..."),
                                                QStringLiteral("Processando registro 4 de 5. Aguarde...")}));
        QVERIFY2(w.LastRunComplete, qPrintable(w.mLog->toPlainText()));
        // The end of the run keeps what its last phase showed.
        QCOMPARE(w.txProgress->text(), QStringLiteral("Processo concluído!"));
        QVERIFY(w.txTime->text().startsWith(QStringLiteral("tempo transcorrido [")));
        QVERIFY(w.bProgress->maximum() > 0 && w.bProgress->value() == w.bProgress->maximum());

        // Reads back what was stored, ordered by code, for comparison with what the run was told
        // to do.
        QSqlQuery &q = w.dados().SQLTmp(QStringLiteral("SELECT cli_Codigo, cli_Nome FROM Clientes ORDER BY cli_Codigo"));
        QStringList stored;
        while (q.next())
            stored << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        // longName has 56 characters, so left(50) ends with "ME " and the space after it. The name
        // of 004 is longer, but it is cut to the same 50 characters without a question, which fits
        // the "remember" tick given at 002. 003 is absent because it was ignored.
        QCOMPARE(stored, (QStringList{QStringLiteral("001|José Repetido"), QStringLiteral("002|") + longName.left(50),
                                      QStringLiteral("004|") + longName.left(50)}));

        h.click(QStringLiteral("Forward"));
        QCOMPARE(w.currentPage(), int(PageConclusion));
        // What the run did: 001, 002 and 004 new (001 replaced by its
        // repeat), 003 rejected, linked to its file; three in the archive.
        const QStringList rejected = QDir(w.session.ProjectFolder).entryList({QStringLiteral("Clientes_rejeitados_*.csv")});
        QCOMPARE(rejected.size(), 1);
        QVERIFY(!w.txCounts->isHidden());
        const QString rejectedLink =
            QUrl::fromLocalFile(QDir(w.session.ProjectFolder).filePath(rejected.first())).toString(QUrl::FullyEncoded);
        // The count of rejected records is a link to that file, encoded the same way as
        // QUrl::FullyEncoded.
        QCOMPARE(w.txCounts->text(), QStringLiteral("Novos: 3<br>Alterados: 0<br>Sem alteração: 0<br><a href=\"%1\">"
                                                    "Rejeitados: 1</a><br>Gravados no destino: 3<br>"
                                                    "Recusados pelo destino: 0")
                                         .arg(rejectedLink));
        QVERIFY(readFile(QDir(w.session.ProjectFolder).filePath(rejected.first())).contains("003;Ana"));
        const QStringList kpx = QDir(w.session.ProjectFolder).entryList({QStringLiteral("Clientes_*.KPX")});
        QCOMPARE(kpx.size(), 1);
        const QByteArray log = readFile(w.session.ProjectLogFile);
        // The log line names the record number and the source and target of the duplicate
        // question.
        QVERIFY(log.contains("Duplicidade (reg#4@clientes.csv>Clientes): O registro fonte"));
        // Clientes must be ticked in the table list after the run. If the name appears more than
        // once, the last match decides.
        bool checked = false;
        for (int i = 0; i < w.chkTables->count(); ++i)
            if (w.chkTables->item(i)->text() == QStringLiteral("Clientes"))
                checked = w.chkTables->item(i)->checkState() == Qt::Checked;
        QVERIFY(checked);
        // The list in its columns: as many distinct left edges as it asks for.
        QSet<int> lefts;
        for (int i = 0; i < w.chkTables->count(); ++i)
            lefts.insert(w.chkTables->visualItemRect(w.chkTables->item(i)).left());
        QCOMPARE(int(lefts.size()), CheckListColumns(w.chkTables->count()));

        // The browser: all records, then a filter that folds accents and case, then a sort.
        h.click(QStringLiteral("bViewRecords"));
        QCOMPARE(w.currentPage(), int(PageBrowse));
        QCOMPARE(w.cbTable->currentText(), QStringLiteral("Clientes"));
        // All three stored records are selected before any filter.
        QCOMPARE(w.gbFilter->title(), QStringLiteral("3 registros selecionados"));
        w.cbField->setCurrentIndex(w.cbField->findData(QStringLiteral("cli_Nome")));
        // As with the encoding combo, activated is emitted by hand so the page reacts to the field
        // chosen in code.
        emit w.cbField->activated(w.cbField->currentIndex());
        w.edValue->setText(QStringLiteral("josé"));
        h.click(QStringLiteral("chkFilter"));
        // "josé" in lower case matches the one stored name in which it appears, "José Repetido",
        // so one record is selected.
        QCOMPARE(w.gbFilter->title(), QStringLiteral("apenas 1 registro selecionado"));
        // Typing into the value box turns the filter off, and the full count comes back.
        QTest::keyClicks(w.edValue, QStringLiteral("x"));
        QVERIFY(!w.chkFilter->isChecked());
        QCOMPARE(w.gbFilter->title(), QStringLiteral("3 registros selecionados"));
        auto *browse = qobject_cast<DatasetModel *>(w.gridTable->model());
        // Finds the dataset index of cli_Codigo and maps it to the view's column. If the field is
        // missing, -1 is passed and the check below fails.
        const int codeColumn = browse->columnOf([&] {
            for (int i = 0; i < browse->dataset()->fields().size(); ++i)
                if (browse->dataset()->fields()[i].name == QLatin1String("cli_Codigo"))
                    return i;
            return -1;
        }());
        QVERIFY(codeColumn >= 0);
        // The same header is clicked twice. After the second click, the highest code, 004, is
        // first and the sort marker is on that column.
        emit w.gridTable->horizontalHeader()->sectionClicked(codeColumn);
        emit w.gridTable->horizontalHeader()->sectionClicked(codeColumn);
        QCOMPARE(browse->data(browse->index(0, codeColumn)).toString(), QStringLiteral("004"));
        QCOMPARE(browse->sortMarker(), codeColumn);

        // The conclusion page's jumps: another table, without any access code.
        h.click(QStringLiteral("Back"));
        // Going home from the conclusion page must not raise the restricted-access prompt.
        h.click(QStringLiteral("bHomeStart"));
        QCOMPARE(w.currentPage(), int(PageInitialization));
        QVERIFY(h.inputCaptions.count(QStringLiteral("Acesso Restrito")) == 0);
    }
};

// Builds a QApplication and runs every private slot of the class as a test.
QTEST_MAIN(TestWizardPages)
#include "tst_wizard_pages.moc"
