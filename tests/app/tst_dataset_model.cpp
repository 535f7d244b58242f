// The grid model over real source files: what the grid shows, rows read on
// demand far apart without the cache growing, edits written to the file or
// refused with the core's message, and the navigator it drives.
#include "app/dataset_model.h"
#include "sources/find_replace.h"
#include "sources/source_dataset.h"
#include "sources/text_reader.h"

#include "../common_test/file_bytes.h"
#include "../common_test/recording_sink.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace zira;

namespace {

QString fixture(const QString &name)
{
    // ZIRA_FIXTURES must be a string-literal macro, because it is joined to "/text/" by literal
    // concatenation inside QStringLiteral.
    return QStringLiteral(ZIRA_FIXTURES "/text/") + name;
}

TextLayout clientesLayout(int codePage)
{
    // Semicolon-delimited with four columns. The third value of each column is 30 for the two text
    // fields and 0 for the numeric ones. codePage sets how the file's bytes are decoded: 1252 for
    // the fixture copy, 65001 for the UTF-8 file that randomAccessFarFromTheCache writes.
    TextLayout layout;
    layout.delimiter = QLatin1Char(';');
    layout.codePage = codePage;
    layout.columns = {{QStringLiteral("CODIGO"), QStringLiteral("Long"), 0},
                      {QStringLiteral("NOME"), QStringLiteral("Text"), 30},
                      {QStringLiteral("CIDADE"), QStringLiteral("Text"), 30},
                      {QStringLiteral("VALOR"), QStringLiteral("Double"), 0}};
    return layout;
}

// The texts of a row as the grid shows them, joined by "|".
QString shownRow(const QAbstractItemModel &model, int row)
{
    // Cells follow the model's columns, so a hidden field leaves no cell at all. An empty last
    // value shows up as a trailing "|".
    QStringList cells;
    for (int c = 0; c < model.columnCount(); ++c)
        cells << model.data(model.index(row, c)).toString();
    return cells.join(QLatin1Char('|'));
}

FieldDef field(FieldType type, const QString &format = {}, const QString &values = {})
{
    // A standalone field named "F". Only its type, display picture and value list change from row
    // to row.
    FieldDef f;
    f.name = QStringLiteral("F");
    f.type = type;
    f.displayFormat = format;
    f.values = values;
    return f;
}

} // namespace

// Each test opens its own copy of the customers fixture, or writes its own file, so edits never
// leak into another test.
class TestDatasetModel : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;

    // A writable copy of the customers fixture in code page 1252.
    QString copyOfClientes()
    {
        // The static counter gives every call a fresh name, such as clientes1.txt then
        // clientes2.txt, so no two tests ever write to the same copy.
        static int n = 0;
        const QString path = m_dir->filePath(QStringLiteral("clientes%1.txt").arg(++n));
        if (!QFile::copy(fixture(QStringLiteral("clientes_1252.txt")), path))
            return {};
        // QFile::copy keeps the source's permissions, which may be read-only. Owner read and write
        // let edits reach the copy.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
        return path;
    }

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Set before any dataset is opened, so everything later sees the temporary directory.
        qputenv("ZIRA_HOME", m_dir->path().toLocal8Bit());
    }

    void headersAndValues()
    {
        const QString path = copyOfClientes();
        SourceDataset ds(OpenTextReader(path, clientesLayout(1252)), path, QStringLiteral("clientes#txt"));
        ds.open();
        DatasetModel model;
        model.setDataset(&ds);
        // The three data records become rows. The first line of the file holds the column names
        // and is not a row.
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 4);
        QStringList headers;
        for (int c = 0; c < model.columnCount(); ++c)
            headers << model.headerData(c, Qt::Horizontal).toString();
        QCOMPARE(headers, (QStringList{"CODIGO", "NOME", "CIDADE", "VALOR"}));
        QCOMPARE(shownRow(model, 0), QStringLiteral("123|José da Conceição|São Paulo|1234,56"));
        // A value holding both the delimiter and quotes still fills a single cell, with the quotes
        // kept.
        QCOMPARE(shownRow(model, 1), QStringLiteral("124|Açougue \"Bom Preço\"; Ltda|Maceió|10"));
        // Row 2 has no city and no value, and both show as empty strings.
        QCOMPARE(shownRow(model, 2), QStringLiteral("125|Ânia Gonçalves||"));
        // Numeric columns are right-aligned and vertically centred.
        QCOMPARE(model.data(model.index(0, 3), Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));

        // A hidden field has no column; labels stand for names.
        ds.fieldForDisplay(QStringLiteral("CIDADE")).visible = false;
        ds.fieldForDisplay(QStringLiteral("NOME")).label = QStringLiteral("Razão social");
        // The model does not notice field-definition changes on its own, so refresh() is needed
        // before it drops the hidden column.
        model.refresh();
        QCOMPARE(model.columnCount(), 3);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Razão social"));
        QCOMPARE(shownRow(model, 2), QStringLiteral("125|Ânia Gonçalves|"));
        // With CIDADE hidden, model column 2 maps to field 3 (VALOR), and field 2 has no column,
        // which is reported as -1.
        QCOMPARE(model.fieldOf(2), 3);
        QCOMPARE(model.columnOf(2), -1);
    }

    void displayText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("values");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("edited");
        // A null value gives empty text both in the grid and in the editor.
        QTest::newRow("null") << int(FieldType::Float) << "" << "" << QVariant() << "" << "";
        QTest::newRow("float, general") << int(FieldType::Float) << "" << "" << QVariant(1234.5) << "1234,5" << "1234,5";
        // Shown text groups with "." and rounds to two decimals, so 1234567.891 becomes
        // 1.234.567,89. Edit text keeps the full value with a decimal comma.
        QTest::newRow("price picture") << int(FieldType::Currency) << "#,###,##0.00" << "" << QVariant(1234567.891)
                                       << "1.234.567,89" << "1234567,891";
        // -0.001 rounded to two places shows as 0,00 without a minus sign. The editor still gets
        // -0,001.
        QTest::newRow("negative rounding to zero") << int(FieldType::Float) << "0.00" << "" << QVariant(-0.001)
                                                   << "0,00" << "-0,001";
        // The "%" in the picture is literal, so 12.5 shows as 12,5% and is not scaled to 1250%.
        QTest::newRow("percent is literal") << int(FieldType::Float) << "##0.####%" << "" << QVariant(12.5) << "12,5%"
                                            << "12,5";
        QTest::newRow("integer grouped") << int(FieldType::Integer) << "#,##0" << "" << QVariant(qlonglong(-1234567))
                                         << "-1.234.567" << "-1234567";
        // The value list holds the true text then the false text, split at ';', so false gives the
        // second one.
        QTest::newRow("boolean pair") << int(FieldType::Boolean) << "" << "SIM;Não" << QVariant(false) << "Não" << "Não";
        // With no value list, true shows as "Sim".
        QTest::newRow("boolean") << int(FieldType::Boolean) << "" << "" << QVariant(true) << "Sim" << "Sim";
        // A midnight time is left out and only the date shows. Any other time, as in the next row,
        // is shown.
        QTest::newRow("date at midnight") << int(FieldType::DateTime) << "" << "" << QVariant("2024-03-05 00:00:00")
                                          << "05/03/2024" << "05/03/2024";
        QTest::newRow("date and time") << int(FieldType::DateTime) << "" << "" << QVariant("2024-03-05 14:07:09")
                                       << "05/03/2024 14:07:09" << "05/03/2024 14:07:09";
        // Text that cannot be read as a number passes through unchanged in a numeric column.
        QTest::newRow("text in a number column stays") << int(FieldType::Float) << "0.00" << "" << QVariant("abc")
                                                        << "abc" << "abc";
    }
    void displayText()
    {
        QFETCH(int, type);
        QFETCH(QString, format);
        QFETCH(QString, values);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QFETCH(QString, edited);
        const FieldDef f = field(FieldType(type), format, values);
        // DisplayText is what the grid shows. EditText is what an editor starts from.
        QCOMPARE(DisplayText(f, value), shown);
        QCOMPARE(EditText(f, value), edited);
    }

    void randomAccessFarFromTheCache()
    {
        const int rows = 20000;
        const QString path = m_dir->filePath(QStringLiteral("muitos.txt"));
        QByteArray bytes = "CODIGO;NOME;CIDADE;VALOR\r\n";
        // Written as UTF-8 with CRLF line ends, which is why the layout below uses code page
        // 65001.
        for (int i = 1; i <= rows; ++i)
            bytes += QStringLiteral("%1;Conceição %1;Maceió;%1,5\r\n").arg(i).toUtf8();
        zira::test::writeAll(path, bytes);
        SourceDataset ds(OpenTextReader(path, clientesLayout(65001)), path, QStringLiteral("muitos#txt"));
        ds.open();
        DatasetModel model;
        model.setDataset(&ds);
        QCOMPARE(model.rowCount(), rows);

        // Reads jump from the end to the start, the middle, near the start and near the end. Each
        // must still decode to its own line; for example, r = 19999 gives "20000|Conceição
        // 20000|Maceió|20000,5".
        for (const int r : {rows - 1, 0, rows / 2, 1, rows - 2}) {
            const QString n = QString::number(r + 1);
            QCOMPARE(shownRow(model, r), n + QStringLiteral("|Conceição ") + n + QStringLiteral("|Maceió|") + n
                                             + QStringLiteral(",5"));
        }
        // Every row is touched once. The cache must stay within kDefaultCacheRows instead of
        // growing to all 20000 rows.
        for (int r = 0; r < rows; ++r)
            model.data(model.index(r, 1));
        QVERIFY(model.cachedRows() <= DatasetModel::kDefaultCacheRows);
        // A row read early is still correct after the full sweep.
        QCOMPARE(shownRow(model, 7), QStringLiteral("8|Conceição 8|Maceió|8,5"));
        // Reading rows never moved the source's current record.
        QCOMPARE(ds.recNo(), 1);
    }

    void edit_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown"); // empty: refused
        // An empty expected row means the edit is refused.
        QTest::newRow("accented text") << 2 << 2 << "Niterói" << "125|Ânia Gonçalves|Niterói|";
        QTest::newRow("decimal in Brazilian notation") << 0 << 3 << "99,75" << "123|José da Conceição|São Paulo|99,75";
        QTest::newRow("emptied number") << 1 << 3 << "" << "124|Açougue \"Bom Preço\"; Ltda|Maceió|";
        // "abc" cannot become an integer, and 31 characters do not fit the 30-character NOME
        // field.
        QTest::newRow("no integer") << 0 << 0 << "abc" << "";
        QTest::newRow("longer than the field") << 2 << 1 << QString(31, QLatin1Char('x')) << "";
    }
    void edit()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        const QString path = copyOfClientes();
        const QByteArray before = zira::test::readAll(path);
        QString shownBefore;
        {
            SourceDataset ds(OpenTextReader(path, clientesLayout(1252)), path, QStringLiteral("clientes#txt"));
            ds.open();
            DatasetModel model;
            model.setDataset(&ds);
            const QModelIndex cell = model.index(row, column);
            // The model starts read-only: the cell has no editable flag and setData is refused
            // until setEditable(true).
            QVERIFY(!(model.flags(cell) & Qt::ItemIsEditable));
            QVERIFY(!model.setData(cell, text));
            model.setEditable(true);
            QVERIFY(model.flags(cell) & Qt::ItemIsEditable);

            shownBefore = shownRow(model, row);
            QSignalSpy errors(&model, &DatasetModel::error);
            QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
            // setData returns true only when the core accepted the edit. Either way, the dataset
            // ends back in Browse.
            QCOMPARE(model.setData(cell, text), !shown.isEmpty());
            QCOMPARE(ds.state(), DatasetState::Browse);
            if (shown.isEmpty()) {
                // A refused edit emits exactly one error and leaves both the row shown and the
                // file's bytes unchanged.
                QCOMPARE(errors.size(), 1);
                // The core's message names the field.
                const QString field = model.headerData(column, Qt::Horizontal).toString();
                QVERIFY2(errors[0][0].toString().contains(field), qPrintable(errors[0][0].toString()));
                QCOMPARE(shownRow(model, row), shownBefore);
                QCOMPARE(zira::test::readAll(path), before);
                return;
            }
            QCOMPARE(errors.size(), 0);
            // An accepted edit emits exactly one dataChanged.
            QCOMPARE(changed.size(), 1);
            QCOMPARE(shownRow(model, row), shown);
        }
        // The file holds the change: a fresh reader sees it, the other rows as they were.
        SourceDataset again(OpenTextReader(path, clientesLayout(1252)), path, QStringLiteral("clientes#txt"));
        again.open();
        DatasetModel model;
        model.setDataset(&again);
        QCOMPARE(shownRow(model, row), shown);
        QCOMPARE(model.rowCount(), 3);
        // Checks a neighbouring row: row 1 when row 0 was edited, otherwise row 0.
        QCOMPARE(shownRow(model, row == 0 ? 1 : 0),
                 row == 0 ? QStringLiteral("124|Açougue \"Bom Preço\"; Ltda|Maceió|10")
                          : QStringLiteral("123|José da Conceição|São Paulo|1234,56"));
    }

    void recordBeingEditedIsShownAsTypedAndNotPosted()
    {
        const QString path = copyOfClientes();
        const QByteArray before = zira::test::readAll(path);
        SourceDataset ds(OpenTextReader(path, clientesLayout(1252)), path, QStringLiteral("clientes#txt"));
        ds.open();
        DatasetModel model;
        model.setDataset(&ds);
        QCOMPARE(shownRow(model, 1), QStringLiteral("124|Açougue \"Bom Preço\"; Ltda|Maceió|10"));
        // moveTo counts from 1, so record 2 is grid row 1.
        QVERIFY(ds.moveTo(2));
        ds.edit();
        ds.setValue(QStringLiteral("CIDADE"), QStringLiteral("Arapiraca"));
        // The record in Edit state shows the typed city even though nothing was posted, and the
        // other rows are unaffected.
        QCOMPARE(shownRow(model, 1), QStringLiteral("124|Açougue \"Bom Preço\"; Ltda|Arapiraca|10"));
        QCOMPARE(shownRow(model, 0), QStringLiteral("123|José da Conceição|São Paulo|1234,56"));
        QCOMPARE(ds.state(), DatasetState::Edit);
        // cancel() brings back the stored city and leaves the file's bytes as they were.
        ds.cancel();
        QCOMPARE(shownRow(model, 1), QStringLiteral("124|Açougue \"Bom Preço\"; Ltda|Maceió|10"));
        QCOMPARE(zira::test::readAll(path), before);
    }

    void refreshAfterAnOutsideChange()
    {
        const QString path = copyOfClientes();
        SourceDataset ds(OpenTextReader(path, clientesLayout(1252)), path, QStringLiteral("clientes#txt"));
        ds.open();
        DatasetModel model;
        model.setDataset(&ds);
        QCOMPARE(shownRow(model, 0), QStringLiteral("123|José da Conceição|São Paulo|1234,56"));

        zira::test::RecordingSink sink;
        // ReplaceAll goes through the dataset without the model, changing one record's city. The
        // insert and post below add a fourth record the same way.
        const SearchOutcome out = RunSearch(ds, {QStringLiteral("São Paulo"), QStringLiteral("Recife"), true, true, 2},
                                            SearchAction::ReplaceAll, &sink);
        QCOMPARE(out.recordsChanged, 1);
        ds.insert();
        ds.setValue(QStringLiteral("CODIGO"), QStringLiteral("126"));
        ds.setValue(QStringLiteral("NOME"), QStringLiteral("Íris Brandão"));
        ds.post();

        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        // refresh() resets the model once. Afterwards it sees four rows, with the new record last
        // and no city or value.
        model.refresh();
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 4);
        QCOMPARE(shownRow(model, 0), QStringLiteral("123|José da Conceição|Recife|1234,56"));
        QCOMPARE(shownRow(model, 3), QStringLiteral("126|Íris Brandão||"));
    }

    void sortingIsAskedForAndMarked()
    {
        const QString path = copyOfClientes();
        SourceDataset ds(OpenTextReader(path, clientesLayout(1252)), path, QStringLiteral("clientes#txt"));
        ds.open();
        DatasetModel model;
        model.setDataset(&ds);
        QTableView view;
        view.setModel(&model);
        view.setSortingEnabled(true);
        QSignalSpy asked(&model, &DatasetModel::sortRequested);
        QSignalSpy headers(&model, &QAbstractItemModel::headerDataChanged);
        // setSortingEnabled(true) makes the view sort at once, which may already emit
        // sortRequested. Clearing here leaves only the clicks' requests.
        asked.clear();

        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QHeaderView *header = view.horizontalHeader();
        const auto clickTitle = [&](int c) {
            // Clicks the middle of the section, in header viewport coordinates.
            const QPoint at(header->sectionViewportPosition(c) + header->sectionSize(c) / 2, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        };
        // The first click asks for ascending order, each further click on
        // the same title flips it; another title starts ascending again.
        for (const int c : {1, 1, 1, 2})
            clickTitle(c);
        QList<std::pair<int, Qt::SortOrder>> requests;
        for (const QList<QVariant> &args : asked)
            requests.append({args[0].toInt(), args[1].value<Qt::SortOrder>()});
        QCOMPARE(requests, (QList<std::pair<int, Qt::SortOrder>>{{1, Qt::AscendingOrder},
                                                                 {1, Qt::DescendingOrder},
                                                                 {1, Qt::AscendingOrder},
                                                                 {2, Qt::AscendingOrder}}));
        // Nothing was reordered by the model itself.
        QCOMPARE(shownRow(model, 0), QStringLiteral("123|José da Conceição|São Paulo|1234,56"));

        // The sort marker is shown as a bold header font.
        const auto bold = [&](int c) { return model.headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().bold(); };
        model.setSortMarker(1);
        QVERIFY(bold(1));
        QVERIFY(!bold(0));
        model.setSortMarker(3);
        QVERIFY(bold(3));
        QVERIFY(!bold(1));
        // Three header changes: marking column 1, then unmarking column 1 and marking column 3.
        QCOMPARE(headers.size(), 3); // marked, then unmarked and marked
        // The marker survives another dataset.
        model.setDataset(&ds);
        QVERIFY(bold(3));
    }

    void navigator_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("row");
        // One character per button, First Prior Next Last, where '1' means enabled.
        QTest::addColumn<QString>("enabled"); // First Prior Next Last, after the move
        QTest::newRow("next from the first") << 4 << 0 << "Next" << 1 << "1111";
        // From row 1, Last moves to row 3. At the end, Next and Last are disabled, which gives
        // "1100".
        QTest::newRow("last") << 4 << 1 << "Last" << 3 << "1100";
        QTest::newRow("prior") << 4 << 3 << "Prior" << 2 << "1111";
        QTest::newRow("first") << 4 << 2 << "First" << 0 << "0011";
        // An empty button means no click. With one record, all four buttons are disabled.
        QTest::newRow("one record") << 1 << 0 << "" << 0 << "0000";
    }
    void navigator()
    {
        QFETCH(int, rows);
        QFETCH(int, start);
        QFETCH(QString, button);
        QFETCH(int, row);
        QFETCH(QString, enabled);
        // A table that cannot seek: rows are reached by walking.
        MemoryTable table;
        FieldDef f;
        f.name = QStringLiteral("N");
        f.type = FieldType::Integer;
        table.addField(f);
        table.open();
        for (int i = 1; i <= rows; ++i) {
            table.insert();
            // Values run from 1 to rows, so row r holds r + 1.
            table.setValue(0, i);
            table.post();
        }
        DatasetModel model;
        model.setDataset(&table);
        QWidget window;
        auto *layout = new QHBoxLayout(&window);
        auto *nav = new QWidget;
        nav->setObjectName(QStringLiteral("navTable"));
        auto *navLayout = new QHBoxLayout(nav);
        for (const char *which : {"First", "Prior", "Next", "Last"}) {
            auto *b = new QToolButton;
            // Each button is named after the navigator widget plus First, Prior, Next or Last. The
            // test later looks buttons up by these names.
            b->setObjectName(QStringLiteral("navTable") + QLatin1String(which));
            navLayout->addWidget(b);
        }
        auto *view = new QTableView;
        layout->addWidget(nav);
        layout->addWidget(view);
        view->setModel(&model);
        BindNavigator(nav, view);
        window.show();
        view->setCurrentIndex(model.index(start, 0));
        if (!button.isEmpty())
            QTest::mouseClick(nav->findChild<QToolButton *>(QStringLiteral("navTable") + button), Qt::LeftButton);
        QCOMPARE(view->currentIndex().row(), row);
        QCOMPARE(model.data(view->currentIndex()).toString(), QString::number(row + 1));
        QString states;
        for (const char *which : {"First", "Prior", "Next", "Last"})
            states += nav->findChild<QToolButton *>(QStringLiteral("navTable") + QLatin1String(which))->isEnabled()
                          ? QLatin1Char('1')
                          : QLatin1Char('0');
        QCOMPARE(states, enabled);
        // The view's row becomes the dataset's record on request.
        QVERIFY(model.moveToRow(row));
        QCOMPARE(table.value(0).toInt(), row + 1);
        QCOMPARE(model.currentRow(), row);
    }
};

// QTEST_MAIN sets up the application object that widget tests need and runs every private slot in
// declaration order.
QTEST_MAIN(TestDatasetModel)
#include "tst_dataset_model.moc"
