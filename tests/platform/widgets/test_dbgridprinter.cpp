// Grid printing as a clerk reads it: a grid of known rows goes to PDF, and poppler's own
// reading of the file (pdftotext -bbox, pdffonts) must show every cell in order at the size
// of a 9-point font, the titles again on every page, the footers right after the last row,
// the header and "第 N 页 / 共 M 页". A grid wider than the page continues in column bands
// with the frozen columns on every band, or shrinks to the page width. The preview renders
// the same pages, and the choices made in it are what the next print uses.
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridprinter.h>

#include <QAction>
#include <QDir>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QXmlStreamReader>

#include <gtest/gtest.h>
#include <algorithm>
#include <memory>

using namespace platform;

namespace {

struct Word {
    QString text;
    double x0, y0, x1, y1;
};

struct Line {
    double y0 = 0, y1 = 0;
    QList<Word> words;  // left to right
    QString text() const {
        QString t;
        for (const Word& w : words) t += w.text;
        return t;
    }
};

struct Page {
    double width = 0, height = 0;
    QList<Line> lines;  // top to bottom
    int indexOf(const QString& text, int from = 0) const {
        for (int i = from; i < lines.size(); ++i)
            if (lines[i].text() == text) return i;
        return -1;
    }
    const Word* word(const QString& text) const {
        for (const Line& l : lines)
            for (const Word& w : l.words)
                if (w.text == text) return &w;
        return nullptr;
    }
};

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Words on one baseline box make a line; spaces inside a cell split words, so a line's text
// is its words joined without spaces.
QList<Page> readPdf(const QString& file) {
    QList<Page> pages;
    QXmlStreamReader xml(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")}));
    QList<Word> words;
    auto closePage = [&] {
        std::sort(words.begin(), words.end(),
                  [](const Word& a, const Word& b) { return qAbs(a.y0 - b.y0) > 0.5 ? a.y0 < b.y0 : a.x0 < b.x0; });
        for (const Word& w : words) {
            if (pages.last().lines.isEmpty() || qAbs(pages.last().lines.last().y0 - w.y0) > 0.5)
                pages.last().lines.append(Line{w.y0, w.y1, {}});
            pages.last().lines.last().words.append(w);
        }
        words.clear();
    };
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("page")) {
            pages.append(
                Page{xml.attributes().value("width").toDouble(), xml.attributes().value("height").toDouble(), {}});
        } else if (xml.isEndElement() && xml.name() == QLatin1String("page")) {
            closePage();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("word")) {
            const auto a = xml.attributes();
            Word w{QString(), a.value("xMin").toDouble(), a.value("yMin").toDouble(), a.value("xMax").toDouble(),
                   a.value("yMax").toDouble()};
            w.text = xml.readElementText();
            words.append(w);
        }
    }
    return pages;
}

const QStringList kSites = {"开户网点", "上海浦东", "金额页户", "广州天河", "北京朝阳"};
constexpr int kRows = 70;  // more than one portrait page holds

// Fields: F0 code, F1 site, F2 amount, F3 date, F4 check, F5.. text columns.
class PrinterTest : public ::testing::Test {
protected:
    void build(int textColumns, int rows = kRows) {
        cds = std::make_unique<ClientDataSet>();
        QList<FieldDef> defs = {FieldDef{"F0", FieldType::String}, FieldDef{"F1", FieldType::String},
                                FieldDef{"F2", FieldType::Float}, FieldDef{"F3", FieldType::DateTime},
                                FieldDef{"F4", FieldType::Integer}};
        for (int f = 0; f < textColumns; ++f) defs << FieldDef{QStringLiteral("T%1").arg(f), FieldType::String};
        cds->createDataSet(defs);
        for (int r = 0; r < rows; ++r) {
            cds->append();
            cds->setValue("F0", QStringLiteral("A%1").arg(r + 1, 4, 10, QLatin1Char('0')));
            cds->setValue("F1", kSites[r % kSites.size()]);
            cds->setValue("F2", 1000.5 * (r % 7) - 2500.25);
            cds->setValue("F3", QDateTime(QDate(2026, 12, 1 + r % 28), QTime(8, r % 60, 0)));
            cds->setValue("F4", r % 3 == 0 ? 1 : 0);
            for (int f = 0; f < textColumns; ++f)
                cds->setValue(QStringLiteral("T%1").arg(f), QStringLiteral("r%1t%2").arg(r + 1).arg(f));
            cds->post();
        }
        cds->mergeChangeLog();
        cds->first();
        source = std::make_unique<DataSource>(cds.get());
        form = std::make_unique<QWidget>();
        form->setWindowTitle(QStringLiteral("结算明细查询"));
        grid = new DBGridEh(form.get());
        auto* layout = new QVBoxLayout(form.get());
        layout->addWidget(grid);
        grid->setDataSource(source.get());
        QList<DBGridColumn> cols = {
            DBGridColumn("F0", "编号", 60).withFooters({DBGridFooter::staticText("合计"), DBGridFooter::recordCount()}),
            DBGridColumn("F1", "网点", 80),
            DBGridColumn("F2", "结算|金额", 90)
                .format("#,##0.00")
                .withFooters({DBGridFooter::staticText("总金额"), DBGridFooter::sum()}),
            DBGridColumn("F3", "结算|日期", 140).format("yyyy-mm-dd hh:nn:ss"),
            DBGridColumn::checkColumn("F4", "确认", 40)};
        for (int f = 0; f < textColumns; ++f)
            cols << DBGridColumn(QStringLiteral("T%1").arg(f), QStringLiteral("备注%1").arg(f), 90);
        grid->setColumns(cols);
        form->resize(900, 400);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        printer = std::make_unique<DBGridPrinter>();
        printer->setGrid(grid);
        printer->setConditions({{"中心", "华东中心"}, {"期间", "2026-12-01 至 2026-12-31"}, {"网点", ""}});
        printer->setCondition("网点", "全部网点");
        printer->setPrintTime(QDateTime(QDate(2026, 12, 25), QTime(10, 30, 0)));
    }

    QList<Page> printPdf(const QString& name) {
        const QString file = dir.filePath(name);
        EXPECT_TRUE(printer->printToPdf(file));
        pdf = file;
        // For a person to look at: BALANCE_PRINT_SHOTS=DIR keeps the files there.
        const QString shots = qEnvironmentVariable("BALANCE_PRINT_SHOTS");
        if (!shots.isEmpty() && QDir().mkpath(shots)) {
            QFile::remove(QDir(shots).filePath(name));
            QFile::copy(file, QDir(shots).filePath(name));
        }
        return readPdf(file);
    }

    // A row as the screen shows it, cell after cell; a ticked check box prints "√".
    QStringList rowCells(int row) const {
        QStringList cells;
        for (int c : grid->displayOrder()) {
            if (grid->column(c).checkBox)
                cells << (cds->valueAt(row, cds->fieldIndex(grid->column(c).fieldName)).toInt() == 1
                              ? QStringLiteral("√")
                              : QString());
            else
                cells << grid->cellText(row, c);
        }
        return cells;
    }
    static QString joined(const QStringList& cells) { return cells.join(QString()).remove(QLatin1Char(' ')); }

    // Every word of the cells is set in a 9-point font: its box is 9-13 points high, and a
    // full-width character is 9 points wide.
    static void expectNinePoint(const Line& line, double points = 9.0) {
        for (const Word& w : line.words) {
            const double h = w.y1 - w.y0;
            EXPECT_GE(h, points) << qPrintable(w.text);
            EXPECT_LE(h, points * 13.0 / 9.0) << qPrintable(w.text);
            if (std::all_of(w.text.begin(), w.text.end(), [](QChar c) { return c.unicode() >= 0x4e00; })) {
                EXPECT_NEAR((w.x1 - w.x0) / w.text.size(), points, 0.1) << qPrintable(w.text);
            }
        }
    }

    static void expectHeaderAndPageNumber(const Page& page, int number, int count) {
        ASSERT_GE(page.lines.size(), 3);
        EXPECT_EQ(page.lines[0].text(), QStringLiteral("结算明细查询"));
        EXPECT_EQ(page.lines[1].text(), QStringLiteral("中心：华东中心期间：2026-12-01至2026-12-31网点：全部网点"
                                                       "打印时间：2026-12-2510:30:00"));
        EXPECT_EQ(page.lines.last().text(), QStringLiteral("第%1页/共%2页").arg(number).arg(count));
        EXPECT_GT(page.lines.last().y0, page.height - 40);
    }

    QTemporaryDir dir;
    QString pdf;
    std::unique_ptr<ClientDataSet> cds;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<QWidget> form;
    DBGridEh* grid = nullptr;
    std::unique_ptr<DBGridPrinter> printer;
};

TEST_F(PrinterTest, KnownRowsPrintLegiblyOnPagesWithTitlesHeaderAndFooters) {
    build(1);
    printer->setPageHeader(QString());  // the caption of the form holding the grid
    const QList<Page> pages = printPdf("rows.pdf");
    ASSERT_EQ(pages.size(), 2);
    EXPECT_NEAR(pages[0].width, 595, 1);
    EXPECT_NEAR(pages[0].height, 842, 1);
    EXPECT_EQ(joined(rowCells(2)), QStringLiteral("A0003金额页户-499.252026-12-0308:02:00r3t0"));
    EXPECT_EQ(joined(rowCells(3)), QStringLiteral("A0004广州天河501.252026-12-0408:03:00√r4t0"));

    int row = 0;
    for (int p = 0; p < pages.size(); ++p) {
        const Page& page = pages[p];
        SCOPED_TRACE(p + 1);
        expectHeaderAndPageNumber(page, p + 1, 2);
        // Titles on every page, the upper "结算" over its two lower parts.
        const int first = page.indexOf(joined(rowCells(row)));
        ASSERT_GT(first, 0);
        for (const char* t : {"编号", "网点", "结算", "金额", "日期", "确认", "备注0"}) {
            const Word* w = page.word(t);
            ASSERT_TRUE(w) << qPrintable(t);
            EXPECT_LT(w->y1, page.lines[first].y0 + 0.5) << qPrintable(t);
        }
        const Word *upper = page.word("结算"), *amount = page.word("金额"), *date = page.word("日期");
        EXPECT_LT(upper->y1, amount->y0 + 0.5);
        EXPECT_LT(amount->x0, (upper->x0 + upper->x1) / 2);
        EXPECT_GT(date->x1, (upper->x0 + upper->x1) / 2);
        // The rows follow one another, each cell in its column's order, in a 9-point font.
        int i = first;
        while (row < kRows && i < page.lines.size() && page.lines[i].text() == joined(rowCells(row))) {
            expectNinePoint(page.lines[i]);
            ++row;
            ++i;
        }
        if (p == 0) {
            EXPECT_GT(row, 30);
            EXPECT_LT(row, kRows);
            EXPECT_EQ(page.indexOf("合计总金额"), -1);
        } else {
            EXPECT_EQ(row, kRows);
            // The footers come right after the last row.
            EXPECT_EQ(page.lines.value(i).text(), QStringLiteral("合计总金额"));
            EXPECT_EQ(page.lines.value(i + 1).text(), QStringLiteral("70") + grid->footerText(2, 1));
            EXPECT_EQ(grid->footerText(2, 1), QStringLiteral("35,087.50"));
            expectNinePoint(page.lines.value(i + 1));
            EXPECT_EQ(i + 3, page.lines.size());  // then only the page number
        }
    }
    EXPECT_EQ(row, kRows);

    // The CJK font travels inside the file.
    const QStringList fonts = run("pdffonts", {pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& f : fonts)
        EXPECT_TRUE(f.contains(QRegularExpression("\\byes\\s+(yes|no)\\s+yes\\b"))) << qPrintable(f);
}

TEST_F(PrinterTest, WideGridContinuesInColumnBandsWithTheFrozenColumnsOnEach) {
    build(10);  // 410 + 10 * 90 screen pixels: two portrait page widths
    grid->setFrozenCols(2);
    const QList<Page> pages = printPdf("bands.pdf");
    ASSERT_EQ(pages.size(), 4);  // rows 1..n in two bands, then the rest in two bands

    const int frozen = 2;
    QList<QStringList> printed(kRows);  // per row: the scrolling cells of each band, in page order
    for (int p = 0; p < pages.size(); ++p) {
        const Page& page = pages[p];
        SCOPED_TRACE(p + 1);
        expectHeaderAndPageNumber(page, p + 1, 4);
        const double titleBottom = page.word("编号")->y1;
        for (const Line& l : page.lines)
            for (const Word& w : l.words) EXPECT_LE(w.x1, page.width) << qPrintable(w.text);
        int rows = 0, last = -1;
        for (int i = 0; i < page.lines.size(); ++i) {
            const Line& line = page.lines[i];
            if (!line.text().startsWith('A')) continue;
            const int row = line.words[0].text.mid(1).toInt() - 1;
            ASSERT_TRUE(row >= 0 && row < kRows) << qPrintable(line.text());
            const QStringList cells = rowCells(row);
            const QString frozenText = joined(cells.mid(0, frozen));
            ASSERT_TRUE(line.text().startsWith(frozenText)) << qPrintable(line.text());
            EXPECT_GT(line.y0, titleBottom);
            EXPECT_GT(row, last);
            last = row;
            printed[row] << line.text().mid(frozenText.size());
            expectNinePoint(line);
            ++rows;
            if (row == kRows - 1) {
                // Footers after the last row, the frozen one's on both bands.
                EXPECT_TRUE(page.lines.value(i + 1).text().startsWith("合计")) << p;
                EXPECT_TRUE(page.lines.value(i + 2).text().startsWith("70")) << p;
            }
        }
        EXPECT_GT(rows, 0);
    }
    for (int r = 0; r < kRows; ++r) {
        ASSERT_EQ(printed[r].size(), 2) << r;
        EXPECT_EQ(printed[r].join(QString()), joined(rowCells(r).mid(frozen))) << r;
    }
    // The two-level "结算" rides on the bands' first title line; every lower title once.
    QString lowerTitles;
    for (int p = 0; p < 2; ++p)
        for (const Line& l : pages[p].lines)
            for (const Word& w : l.words)
                if (w.text.startsWith(QStringLiteral("备注"))) lowerTitles += w.text;
    QString expected;
    for (int f = 0; f < 10; ++f) expected += QStringLiteral("备注%1").arg(f);
    EXPECT_EQ(lowerTitles, expected);
    for (const Page& page : pages) {
        EXPECT_TRUE(page.word("编号"));
        EXPECT_TRUE(page.word("网点"));
    }
    EXPECT_EQ(pages[2].indexOf("合计"), -1);  // no footers before the last rows
}

// A frozen column wider than the page leaves no room for a band: it prints once, narrowed to
// the page, and the other columns follow on the next page without it.
TEST_F(PrinterTest, AFrozenColumnWiderThanThePagePrintsOnceNarrowedToIt) {
    build(1);
    grid->setFrozenCols(1);
    grid->setColumnWidth(0, 1200);
    const QList<Page> pages = printPdf("widefrozen.pdf");
    ASSERT_EQ(pages.size(), 4);
    QList<QStringList> printed(kRows);
    for (int p = 0; p < pages.size(); ++p) {
        for (const Line& line : pages[p].lines) {
            for (const Word& w : line.words) EXPECT_LE(w.x1, pages[p].width) << qPrintable(w.text);
            for (int r = 0; r < kRows; ++r) {
                const QStringList cells = rowCells(r);
                const QString rest = joined(cells.mid(1));
                if (line.text() == cells[0] || line.text() == rest) printed[r] << line.text();
            }
        }
    }
    for (int r = 0; r < kRows; ++r)
        EXPECT_EQ(printed[r], QStringList({rowCells(r)[0], joined(rowCells(r).mid(1))})) << r;
}

TEST_F(PrinterTest, ShrinkToFitPutsAWideGridOnOneLandscapePageWidth) {
    build(10);
    grid->setFrozenCols(2);
    printer->setWidthMode(DBGridPrinter::WidthMode::ShrinkToFit);
    printer->setOrientation(QPageLayout::Landscape);
    const QList<Page> pages = printPdf("shrink.pdf");
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_NEAR(pages[0].width, 842, 1);
    EXPECT_NEAR(pages[0].height, 595, 1);
    // Everything scales by the page's printable width over the grid's width (pixels at 96 dpi).
    const double printable = 842 - 2 * 2.0 * 72 / 25.4;
    const double scale = printable / ((410 + 10 * 90) * 72.0 / 96);
    int row = 0;
    for (int p = 0; p < pages.size(); ++p) {
        expectHeaderAndPageNumber(pages[p], p + 1, int(pages.size()));
        for (const Line& line : pages[p].lines)
            if (row < kRows && line.text() == joined(rowCells(row))) {
                expectNinePoint(line, 9 * scale);
                ++row;
            }
    }
    EXPECT_EQ(row, kRows);
}

// Footers never print apart from the titles: when the rows fill the last page, or there are
// no rows, the footers come on a page of their own under the titles.
TEST_F(PrinterTest, FootersThatDoNotFitGoUnderTheTitlesOfAPageOfTheirOwn) {
    build(1);
    QPrinter device(QPrinter::HighResolution);
    device.setPageSize(QPageSize(QPageSize::A4));
    device.setPageMargins(printer->marginsMm(), QPageLayout::Millimeter);
    const int full = printer->layoutPages(&device).value(0).rowCount;
    ASSERT_GT(full, 30);
    for (int rows : {full, 0}) {
        SCOPED_TRACE(rows);
        build(1, rows);
        const QList<Page> pages = printPdf(QStringLiteral("footers%1.pdf").arg(rows));
        ASSERT_EQ(pages.size(), rows ? 2 : 1);
        const Page& last = pages.last();
        expectHeaderAndPageNumber(last, int(pages.size()), int(pages.size()));
        const int footers = last.indexOf("合计总金额");
        ASSERT_GT(footers, 0);
        EXPECT_LT(last.word("金额")->y1, last.lines[footers].y0 + 0.5);
        EXPECT_EQ(last.lines.value(footers + 1).text(), QString::number(rows) + grid->footerText(2, 1));
        if (rows) {
            EXPECT_EQ(pages[0].indexOf(joined(rowCells(rows - 1))) + 2, pages[0].lines.size());
            EXPECT_EQ(pages[0].indexOf("合计总金额"), -1);
        }
    }
}

TEST_F(PrinterTest, ConditionsKeepTheirOrderAndLeaveOutEmptyValues) {
    build(0);
    EXPECT_EQ(printer->conditionsText(),
              QStringLiteral("中心：华东中心　期间：2026-12-01 至 2026-12-31　网点：全部网点"));
    printer->setCondition("中心", " ");
    printer->setCondition("网点", "上海浦东");
    EXPECT_EQ(printer->conditionsText(), QStringLiteral("期间：2026-12-01 至 2026-12-31　网点：上海浦东"));
    printer->clearConditions();
    EXPECT_EQ(printer->conditionsText(), QString());
}

// The preview paints through print(): the pages it shows are the ones layoutPages() gives
// and the PDF holds; its width-mode buttons and Qt's orientation buttons change the layout,
// and the next print keeps what was chosen.
TEST_F(PrinterTest, PreviewShowsThePrintedPagesAndKeepsTheChoices) {
    build(10);
    grid->setFrozenCols(2);
    QPrinter device(QPrinter::HighResolution);
    device.setPageSize(QPageSize(QPageSize::A4));
    std::unique_ptr<QPrintPreviewDialog> dlg(printer->newPreviewDialog(&device, form.get()));
    dlg->resize(1000, 800);
    dlg->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    auto* view = dlg->findChild<QPrintPreviewWidget*>();
    ASSERT_TRUE(view);
    view->updatePreview();
    EXPECT_EQ(view->pageCount(), 4);
    EXPECT_EQ(printer->layoutPages(&device).size(), 4);
    const QString shots = qEnvironmentVariable("BALANCE_PRINT_SHOTS");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        view->setZoomMode(QPrintPreviewWidget::FitInView);
        QTest::qWait(50);
        dlg->grab().save(QDir(shots).filePath("preview-bands.png"));
    }

    auto* shrink = dlg->findChild<QAction*>("actShrinkToFit");
    auto* bands = dlg->findChild<QAction*>("actColumnBands");
    ASSERT_TRUE(shrink && bands);
    EXPECT_TRUE(bands->isChecked());
    EXPECT_EQ(shrink->text(), DBGridPrinter::ShrinkToFitCaption);
    shrink->trigger();
    EXPECT_EQ(printer->widthMode(), DBGridPrinter::WidthMode::ShrinkToFit);
    EXPECT_EQ(view->pageCount(), 1);  // small enough now for every row
    EXPECT_EQ(printer->layoutPages(&device).size(), 1);
    view->setLandscapeOrientation();
    view->updatePreview();
    EXPECT_EQ(printer->orientation(), QPageLayout::Landscape);
    const int landscapePages = view->pageCount();
    EXPECT_EQ(landscapePages, printer->layoutPages(&device).size());
    if (!shots.isEmpty()) {
        QTest::qWait(50);
        dlg->grab().save(QDir(shots).filePath("preview-shrink-landscape.png"));
    }
    dlg.reset();

    // The PDF written next has the pages the preview showed.
    const QList<Page> pages = printPdf("after-preview.pdf");
    EXPECT_EQ(pages.size(), landscapePages);
    ASSERT_FALSE(pages.isEmpty());
    EXPECT_GT(pages[0].width, pages[0].height);
}

}  // namespace
