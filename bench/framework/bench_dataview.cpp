// The data view over 200,000 rows: time to first paint and memory against a plain QTableView
// over the same data set, footer sums, and a title-click sort against std::sort of the values.
// Arguments: [rows] [plain|grid] — the second runs only one of the two views (for heaptrack or
// perf, so the other's allocations do not mix in).
#include "frame_DataView.h"

#include <platform/clientdataset.h>
#include <platform/datasetmodel.h>
#include <platform/dbgrideh.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTableView>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <random>

using namespace platform;

// Takes the second number of statm, the resident pages, and turns it into megabytes at 4096 bytes
// a page. Gives 0 when the file cannot be read.
static double rssMb() {
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * 4096.0 / (1024 * 1024) : 0;
}

// Bytes the allocator hands out right now: unlike the resident set it does not depend on
// what an earlier view left in the heap's free lists.
static double heapMb() {
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd) / (1024 * 1024);
}

// Builds the rows both views show; the caller owns the result and must delete it. The fixed seed
// repeats the same amounts on each run. Field numbers follow the createDataSet list, so 2 is the
// money that the footer and the sort use later.
static ClientDataSet* makeData(int rows) {
    auto* cds = new ClientDataSet;
    cds->createDataSet({FieldDef{"SITE_NAME", FieldType::String}, FieldDef{"BALANCE_TYPE", FieldType::String},
                        FieldDef{"BALANCE_CONFIRM_MONEY", FieldType::Float},
                        FieldDef{"BALANCE_ORDER", FieldType::Integer}, FieldDef{"REMARK", FieldType::String}});
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> money(-500, 500);
    // Controls stay disabled over the whole loop and are enabled again after the last change, so
    // attached views need not follow each row.
    cds->disableControls();
    for (int i = 0; i < rows; ++i) {
        cds->append();
        cds->setFieldValue(0, QStringLiteral("网点%1").arg(i % 997));
        cds->setFieldValue(1, i % 2 ? QStringLiteral("收中转费") : QStringLiteral("存款"));
        // Rounds to whole cents: 123.4567 becomes 12346 and then 123.46.
        cds->setFieldValue(2, double(qRound64(money(rng) * 100)) / 100);
        cds->setFieldValue(3, qint64(i));
        cds->setFieldValue(4, QStringLiteral("备注%1").arg(i));
        cds->post();
    }
    cds->mergeChangeLog();
    cds->enableControls();
    // Appending leaves the last row current; the views should open at the top.
    cds->first();
    return cds;
}

int main(int argc, char** argv) {
    // Offscreen is just the default here: a platform already named in the environment is kept, so
    // the views can be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int rows = argc > 1 ? QString::fromLatin1(argv[1]).toInt() : 200000;
    // With no second argument both views run. A name other than plain or grid runs neither.
    const bool runPlain = argc <= 2 || std::strcmp(argv[2], "plain") == 0;
    const bool runGrid = argc <= 2 || std::strcmp(argv[2], "grid") == 0;
    ClientDataSet* cds = makeData(rows);
    std::printf("rows: %d\n", rows);

    // Plain view first, so the data set's own memory is already counted in both baselines.
    double plainMs = 0, plainMb = 0, plainHeap = 0;
    if (runPlain) {
        // The baselines are read before the view and its model exist, and the growth while both
        // are still alive, so it covers everything they hold.
        const double before = rssMb();
        const double heapBefore = heapMb();
        QElapsedTimer t;
        t.start();
        QTableView view;
        DataSetModel model(cds);
        view.setModel(&model);
        view.resize(1000, 700);
        // No event loop runs here, so show() alone might not paint. grab() renders the widget at
        // once, which makes the time below include a full first paint.
        view.show();
        (void)view.grab();
        plainMs = t.nsecsElapsed() / 1e6;
        plainMb = rssMb() - before;
        plainHeap = heapMb() - heapBefore;
    }
    double viewMs = 0, viewMb = 0, viewHeap = 0;
    if (runGrid) {
        const double before = rssMb();
        const double heapBefore = heapMb();
        QElapsedTimer t;
        t.start();
        TDataView view(nullptr, QStringLiteral("DataView1"));
        view.SetDataSet(cds);
        view.DataViewGrid->setColumns({DBGridColumn("SITE_NAME", "网点", 90),
                                       DBGridColumn("BALANCE_TYPE", "结算|类型", 80),
                                       DBGridColumn("BALANCE_CONFIRM_MONEY", "结算|金额", 80)
                                           .format("#,##0.00")
                                           .withFooters({DBGridFooter::staticText("总金额"), DBGridFooter::sum()}),
                                       DBGridColumn("BALANCE_ORDER", "序号", 60), DBGridColumn("REMARK", "备注", 120)});
        view.DataViewGrid->setFrozenCols(1);
        // The same size as the plain view, so both paint a comparable area.
        view.resize(1000, 700);
        view.show();
        (void)view.grab();
        // Read before the scrolling, footer and sort tests, so what those allocate does not count
        // against the first paint.
        viewMs = t.nsecsElapsed() / 1e6;
        viewMb = rssMb() - before;
        viewHeap = heapMb() - heapBefore;

        // Scrolling: paint after jumping through the rows.
        QElapsedTimer s;
        s.start();
        for (int i = 0; i < 50; ++i) {
            // Jumps in equal steps over the range: with 200,000 rows, by 4,000 at a time from 0 to
            // 196,000.
            view.DataViewGrid->verticalScrollBar()->setValue(i * rows / 50);
            (void)view.DataViewGrid->grab();
        }
        std::printf("scroll: 50 jumps with a paint each: %.1f ms (%.2f ms per paint)\n", s.nsecsElapsed() / 1e6,
                    s.nsecsElapsed() / 1e6 / 50);

        QElapsedTimer f;
        f.start();
        // Drops the footer values first, so the sum is worked out within the timed part.
        view.DataViewGrid->invalidateFooters();
        // Column 2 is the money and footer 1 its sum; footer 0 is the fixed text.
        const QString sum = view.DataViewGrid->footerText(2, 1);
        std::printf("footer sum over %d rows: %.1f ms (%s)\n", rows, f.nsecsElapsed() / 1e6, qPrintable(sum));
        QElapsedTimer p;
        p.start();
        // repaint() paints immediately each time, where update() would let Qt merge the 20 calls
        // into one.
        for (int i = 0; i < 20; ++i) view.DataViewGrid->footerBar()->repaint();
        std::printf("footer repaint without data change: %.3f ms each\n", p.nsecsElapsed() / 1e6 / 20);

        // The values are copied out before the title click changes the row order, and outside the
        // timer, so the time below is for sorting alone.
        std::vector<double> values(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) values[size_t(r)] = cds->valueAt(r, 2).toDouble();
        QElapsedTimer ss;
        ss.start();
        std::stable_sort(values.begin(), values.end());
        const double stdMs = ss.nsecsElapsed() / 1e6;
        QElapsedTimer ts;
        ts.start();
        // Column 2 again, the same amounts as sorted above. The timer keeps running after the
        // first reading, so the second figure holds the sort and the repaint together.
        view.DataViewGrid->titleClick(2, false);
        const double titleMs = ts.nsecsElapsed() / 1e6;
        (void)view.grab();
        const double titlePaintMs = ts.nsecsElapsed() / 1e6;
        std::printf(
            "title-click sort: %.1f ms (with repaint %.1f ms); std::stable_sort of the same values: %.1f ms; "
            "ratio %.2f (aim <= 3)\n",
            titleMs, titlePaintMs, stdMs, stdMs > 0 ? titleMs / stdMs : 0.0);
    }
    // When one view was left out its figures stay 0, and the guard prints a ratio of 0 instead of
    // dividing by zero.
    std::printf("first paint: data view %.1f ms, plain QTableView %.1f ms, ratio %.2f (aim <= 1.5)\n", viewMs, plainMs,
                plainMs > 0 ? viewMs / plainMs : 0.0);
    std::printf(
        "memory added: data view %.1f MB, plain QTableView %.1f MB, ratio %.2f (aim <= 1.3) (resident set; "
        "data set itself %.1f MB)\n",
        viewMb, plainMb, plainMb > 0 ? viewMb / plainMb : 0.0, cds->storageBytes() / 1048576.0);
    std::printf("heap in use added: data view %.1f MB, plain QTableView %.1f MB\n", viewHeap, plainHeap);
    // Both views and the model pointed at this data set; their blocks have ended by now, so
    // nothing there still uses it.
    delete cds;
    return 0;
}
