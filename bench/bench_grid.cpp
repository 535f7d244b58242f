// The source grid over a large customers file: the text source opened as the
// source dataset, shown through DatasetModel in a QTableView (offscreen
// unless a platform is set), scrolled page by page to the end and back with
// every page painted.
//
// Prints the open (indexing) time, the scroll times per direction and per
// page, the model's own share (the same pages read without painting), a jump
// to the last row and back, and memory: the resident size the
// open source adds over the program's idle size (the reader's index and the
// file pages it touched), and the peak the grid adds above that while
// scrolling (VmHWM, reset through /proc/self/clear_refs after the open).
//
// Usage: bench_grid [lines]   (default 1000000)
// Needs python3. Exit status 1 when a painted page costs more than a frame at
// 60 Hz (16 ms) on average, the model's own reads more than 1 ms a page, or
// scrolling grows the heap by more than 64 MB.

#include "app/dataset_model.h"
#include "bench_common.h"
#include "sources/source_dataset.h"
#include "sources/text_reader.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>

using namespace zira;

namespace {

double mb(qint64 kb)
{
    return double(kb) / 1024.0;
}

// Scrolls by whole pages from the current position to the other end, painting
// each page; returns the pages painted.
int scrollPages(QTableView &view, int direction)
{
    QScrollBar *bar = view.verticalScrollBar();
    int pages = 0;
    for (;;) {
        const int before = bar->value();
        bar->setValue(before + direction * bar->pageStep());
        if (bar->value() == before)
            break;
        view.viewport()->repaint();
        ++pages;
    }
    return pages;
}

// The model alone, as the view reads it: every shown cell of `page` rows at a
// time, from the first row to the last and back, with a cold cache.
double readPagesSeconds(Dataset &ds, int page)
{
    DatasetModel model;
    model.setDataset(&ds);
    const int rows = model.rowCount();
    const int columns = model.columnCount();
    qint64 chars = 0;
    QElapsedTimer t;
    t.start();
    const auto readPage = [&](int first) {
        for (int r = first; r < qMin(rows, first + page); ++r) {
            for (int c = 0; c < columns; ++c)
                chars += model.data(model.index(r, c)).toString().size();
        }
    };
    for (int first = 0; first < rows; first += page)
        readPage(first);
    for (int first = ((rows - 1) / page) * page; first >= 0; first -= page)
        readPage(first);
    if (chars == 0)
        qFatal("nothing read");
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int lines = app.arguments().size() > 1 ? qMax(1, app.arguments().at(1).toInt()) : 1000000;

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("clientes.txt"));
    run(QStringLiteral("/usr/bin/python3"),
        {sharedBench() + QStringLiteral("/gen_clientes.py"), QString::number(lines), file});

    TextLayout layout;
    layout.delimiter = QLatin1Char(';');
    layout.codePage = 1252;

    const qint64 idle = statusKb("VmRSS");
    QElapsedTimer t;
    t.start();
    SourceDataset ds(OpenTextReader(file, layout), file, QStringLiteral("clientes#txt"));
    ds.open();
    const int records = ds.recordCount();
    const double openSeconds = double(t.nsecsElapsed()) / 1e9;
    if (records != lines)
        qFatal("read %d records of %d", records, lines);
    const qint64 afterOpen = statusKb("VmRSS");
    resetPeak();
    const qint64 base = statusKb("VmRSS");
    const qint64 baseAnon = statusKb("RssAnon");

    DatasetModel model;
    model.setDataset(&ds);
    QTableView view;
    view.setModel(&model);
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.resize(1200, 800);
    view.show();
    QApplication::processEvents();

    t.restart();
    view.viewport()->repaint();
    const double firstPaintMs = double(t.nsecsElapsed()) / 1e6;

    t.restart();
    const int pagesDown = scrollPages(view, +1);
    const double downSeconds = double(t.nsecsElapsed()) / 1e9;
    t.restart();
    const int pagesUp = scrollPages(view, -1);
    const double upSeconds = double(t.nsecsElapsed()) / 1e9;

    t.restart();
    view.scrollToBottom();
    view.viewport()->repaint();
    view.scrollToTop();
    view.viewport()->repaint();
    const double jumpMs = double(t.nsecsElapsed()) / 1e6;

    const qint64 peak = statusKb("VmHWM");
    const qint64 anon = statusKb("RssAnon");
    const double perPageMs = (downSeconds + upSeconds) * 1e3 / qMax(1, pagesDown + pagesUp);
    const int rowsPerPage = view.verticalScrollBar()->pageStep();
    const double modelSeconds = readPagesSeconds(ds, rowsPerPage);
    const double modelPerPageMs = modelSeconds * 1e3 / qMax(1, 2 * ((lines + rowsPerPage - 1) / rowsPerPage));

    std::printf("lines: %d (%.1f MB)\n", lines, double(QFileInfo(file).size()) / 1e6);
    std::printf("  open (index):           %.3f s\n", openSeconds);
    std::printf("  resident over idle after open: %.1f MB\n", mb(afterOpen - idle));
    std::printf("  first paint:            %.2f ms\n", firstPaintMs);
    std::printf("  scroll to the end:      %.3f s, %d pages\n", downSeconds, pagesDown);
    std::printf("  scroll back:            %.3f s, %d pages\n", upSeconds, pagesUp);
    std::printf("  per painted page:       %.3f ms, %d rows x %d columns (target < 16)\n", perPageMs, rowsPerPage,
                model.columnCount());
    std::printf("  model alone, end and back: %.3f s, %.3f ms per page (target < 1)\n", modelSeconds, modelPerPageMs);
    std::printf("  jump to the end and back: %.2f ms\n", jumpMs);
    std::printf("  rows cached:            %d (of at most %d)\n", model.cachedRows(), DatasetModel::kDefaultCacheRows);
    std::printf("  growth while scrolling: peak %.1f MB (file pages included), heap %.1f MB (target < 64)\n",
                mb(peak - base), mb(anon - baseAnon));
    std::fflush(stdout);
    return perPageMs < 16.0 && modelPerPageMs < 1.0 && mb(anon - baseAnon) < 64.0 ? 0 : 1;
}
