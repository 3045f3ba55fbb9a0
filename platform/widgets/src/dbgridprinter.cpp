/*
 * Prints a grid to a printer, a PDF file or a preview. Each route configures a QPrinter with
 * preparePrinter and ends in print, which first has computeLayout measure everything in device
 * pixels and cut the grid into row chunks and column bands, then paints one page per chunk and
 * band. The layout is rebuilt on each call, so it follows the grid's current columns, rows and
 * widths. Orientation and width mode live in the object, so a choice made in a dialog carries over
 * to later prints.
 */
#include <platform/datasetmodel.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridprinter.h>

#include <QActionGroup>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QToolBar>
#include <memory>

namespace platform {

namespace {

// A 16 pixel font on a 96 dpi screen counts as 12 points, so a scale of 0.5 gives 6; the floor of
// 1 keeps strong shrinking from producing an invalid size.
QFont scaledFont(QFont f, double scale, double screenDpi) {
    double points = f.pointSizeF();
    if (points <= 0)  // a pixel-sized font: its size on the screen it was made for
        points = f.pixelSize() * 72.0 / screenDpi;
    f.setPointSizeF(qMax(1.0, points * scale));
    return f;
}

QStringList titleParts(const DBGridEh* g, int logical) {
    return g->model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString().split(QLatin1Char('|'));
}

}  // namespace

// Everything in the printer's device pixels.
struct DBGridPrinter::Layout {
    // Only the size comes from the printer, as the painter's origin already sits at the margins.
    QRectF page;      // the printable area, origin at the top-left margin
    double unit = 1;  // device pixels per screen pixel, after any shrinking
    QFont cellFont, headerFont, footerFont;
    QList<int> columns;       // model columns in display order
    QList<double> widths;     // parallel to columns
    QList<QList<int>> bands;  // indices into columns; the frozen ones lead every band
    int levels = 1;
    double rowH = 0, titleH = 0, captionH = 0, infoH = 0, headH = 0, footH = 0;
    QList<PageSpec> pages;
};

DBGridPrinter::DBGridPrinter(QObject* parent) : QObject(parent) {
    m_headerFont = QFont(QStringLiteral("Noto Sans CJK SC"));
    m_headerFont.setPointSizeF(10.5);
    m_headerFont.setBold(true);
    m_footerFont = QFont(QStringLiteral("Noto Sans CJK SC"));
    m_footerFont.setPointSizeF(10.5);
}

// An explicit page header wins; otherwise window titles are searched from the grid's parent
// upwards, and the result is empty if none is set.
QString DBGridPrinter::caption() const {
    if (!m_pageHeader.isEmpty() || !m_grid) return m_pageHeader;
    // The form's caption: the nearest owner that has one (the grid and its frame have none).
    for (const QWidget* w = m_grid->parentWidget(); w; w = w->parentWidget())
        if (!w->windowTitle().isEmpty()) return w->windowTitle();
    return QString();
}

// The label is the key: a known one gets its new value in place and keeps its position in the
// printed line, a new one goes to the end.
void DBGridPrinter::setCondition(const QString& label, const QString& value) {
    for (DBGridPrintCondition& c : m_conditions)
        if (c.label == label) {
            c.value = value;
            return;
        }
    m_conditions.append({label, value});
}

// Conditions with a blank value stay stored but are left out of the text.
QString DBGridPrinter::conditionsText() const {
    QStringList parts;
    for (const DBGridPrintCondition& c : m_conditions)
        if (!c.value.trimmed().isEmpty()) parts << c.label + QStringLiteral("：") + c.value.trimmed();
    return parts.join(QStringLiteral("　"));
}

// Needs a non-null grid and printer, which both callers check. Widths and fonts are settled first,
// because the bands depend on the widths and the rows per page on the font heights.
DBGridPrinter::Layout DBGridPrinter::computeLayout(QPrinter* printer) const {
    Layout L;
    const DBGridEh* g = m_grid;
    const double dpi = printer->resolution();
    L.page = QRectF(QPointF(0, 0), printer->pageLayout().paintRectPixels(int(dpi)).size());
    const double screenDpi = g->logicalDpiX() > 0 ? g->logicalDpiX() : 96.0;
    // At 1200 dpi and a 96 dpi screen this is 12.5, so a column 100 pixels wide prints 1250 device
    // pixels wide.
    const double perScreenPx = dpi / screenDpi;

    const QHeaderView* h = g->horizontalHeader();
    int repeated = 0;
    double total = 0;
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (g->isColumnHidden(logical)) continue;
        L.columns << logical;
        L.widths << g->columnWidth(logical) * perScreenPx;
        total += L.widths.last();
        // Frozen columns come first in visual order and hidden ones are skipped, so repeated is
        // the number of leading entries of L.columns to show on every band.
        if (v < g->frozenCols()) ++repeated;
        L.levels = qMax(L.levels, int(titleParts(g, logical).size()));
    }

    const double W = L.page.width();
    double scale = 1;
    // Scales down only: columns totalling 12000 on a page of 9000 give 0.75, while a narrow grid
    // keeps its size.
    if (m_widthMode == WidthMode::ShrinkToFit && total > W) scale = W / total;
    for (double& w : L.widths) w *= scale;
    L.unit = perScreenPx * scale;
    L.cellFont = scaledFont(g->font(), scale, screenDpi);
    // The caption and page footer fonts are not scaled; only the cell font, also used for titles
    // and grid footers, follows the shrinking.
    L.headerFont = m_headerFont;
    L.footerFont = m_footerFont;
    if (!m_fontFamily.isEmpty() && QFontDatabase::hasFamily(m_fontFamily))
        for (QFont* f : {&L.cellFont, &L.headerFont, &L.footerFont}) f->setFamilies({m_fontFamily});

    // Bands: the repeated columns, then as many of the others as fit; at least one each.
    const int n = int(L.columns.size());
    double repeatedW = 0, widestOther = 0;
    for (int i = 0; i < n; ++i) {
        if (i < repeated)
            repeatedW += L.widths[i];
        else
            widestOther = qMax(widestOther, L.widths[i]);
    }
    // With W at 1000, repeated columns of 700 and another of 400 make 1100, so repetition is
    // dropped. Past this test each band has room for the repeated columns and at least one more.
    // The widths are still unclamped here, so a column wider than the page also turns repetition
    // off.
    if (repeated >= n || repeatedW + widestOther > W)
        repeated = 0;                           // they would leave no room; printed once, like the others
    for (double& w : L.widths) w = qMin(w, W);  // a column wider than the page is narrowed to it, its text elided
    // A grid without visible columns also gets one band, an empty one, so that pages with caption
    // and page footer still come out.
    if (m_widthMode == WidthMode::ShrinkToFit || n == 0) {
        QList<int> all;
        for (int i = 0; i < n; ++i) all << i;
        L.bands << all;
    } else {
        int i = repeated;
        while (i < n) {
            QList<int> band;
            double used = 0;
            for (int r = 0; r < repeated; ++r) {
                band << r;
                used += L.widths[r];
            }
            // The first column is taken untested, which guarantees progress through the loop. With
            // W at 1000, a repeated column of 200 and three of 300, the first band reaches 800 and
            // stops, as 1100 would not fit; the second holds the repeated column and the last one.
            // The 0.5 absorbs rounding.
            do {
                band << i;
                used += L.widths[i];
                ++i;
            } while (i < n && used + L.widths[i] <= W + 0.5);
            L.bands << band;
        }
    }

    // Metrics are taken against the printer, so heights come out in its pixels and not the
    // screen's.
    const QFontMetricsF cellFm(L.cellFont, printer);
    L.rowH = cellFm.height() + 6 * L.unit;
    L.titleH = L.levels * L.rowH;
    // Uses the unshrunk factor, in line with the unscaled fonts of the page header and footer.
    const double gap = 1.5 * perScreenPx;
    L.captionH = QFontMetricsF(L.headerFont, printer).height() + 2 * gap;
    L.infoH = QFontMetricsF(L.footerFont, printer).height() + 2 * gap;
    L.headH = L.captionH + L.infoH + 2 * gap;
    L.footH = QFontMetricsF(L.footerFont, printer).height() + 4 * gap;

    const int rows = g->model()->rowCount();
    const int footRows = g->footerRowCount();
    // At least one row per page, even if the headings take up the whole height; with 0 the loop
    // below would never advance.
    const int perPage = qMax(1, int((L.page.height() - L.headH - L.footH - L.titleH) / L.rowH));
    QList<QPair<int, int>> chunks;
    for (int start = 0; start < rows; start += perPage) chunks.append({start, qMin(perPage, rows - start)});
    // An empty grid still gets one chunk, so its titles and footers are printed.
    if (chunks.isEmpty()) chunks.append({0, 0});
    // With 40 rows per page and 2 footer rows, 95 rows end in a chunk of 15 and the footers fit
    // below it; 80 rows end in a full chunk, so an extra one without rows is added.
    if (chunks.last().second + footRows > perPage)
        chunks.append({rows, 0});  // the footers get a page of their own, titles repeated
    // All bands of a row chunk come out before the next chunk, and each band of the last chunk
    // carries its own columns' footers. Three chunks and two bands make six pages, with footers on
    // the last two.
    for (int c = 0; c < chunks.size(); ++c)
        for (int b = 0; b < L.bands.size(); ++b)
            L.pages.append({chunks[c].first, chunks[c].second, b, c == chunks.size() - 1 && footRows > 0});
    return L;
}

// Shares computeLayout with print, so the pages listed are those print would produce for the same
// settings and grid state.
QList<DBGridPrinter::PageSpec> DBGridPrinter::layoutPages(QPrinter* printer) const {
    if (!m_grid || !printer) return {};
    return computeLayout(printer).pages;
}

// Returns the number of pages, or 0 when there is no grid or printer or the painter cannot start.
// The printer must be configured beforehand, as its page layout and resolution are taken as they
// are.
int DBGridPrinter::print(QPrinter* printer) {
    if (!m_grid || !printer) return 0;
    const Layout L = computeLayout(printer);
    QPainter p;
    if (!p.begin(printer)) return 0;
    DBGridEh* g = m_grid;
    const QAbstractItemModel* model = g->model();
    const double W = L.page.width(), H = L.page.height();
    const double pad = 3 * L.unit;
    const QColor lineColor(80, 80, 80);
    const QPen gridPen(lineColor, qMax(1.0, printer->resolution() / 200.0));
    const QColor titleFill(238, 238, 238);
    const QString title = caption();
    const QString conditions = conditionsText();
    // Taken once before the page loop, so all pages bear the same time.
    const QDateTime stamp = m_printTime.isValid() ? m_printTime : QDateTime::currentDateTime();
    const QString timeText = QStringLiteral("打印时间：") + stamp.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const QFontMetricsF cellFm(L.cellFont, printer);
    const QFontMetricsF footFm(L.footerFont, printer);
    const int total = int(L.pages.size());

    auto frame = [&](const QRectF& r, const QColor& fill) {
        // An invalid colour means no fill, only the outline.
        if (fill.isValid()) p.fillRect(r, fill);
        p.setPen(gridPen);
        p.drawRect(r);
    };
    // Draws the frame and one text cut with an ellipsis to the padded width. It expects L.cellFont
    // to be set on the painter and puts it back after using another font, so later cells are not
    // affected.
    auto cell = [&](const QRectF& r, const QString& text, Qt::Alignment align, const QColor& fill, const QColor& ink,
                    const QFont* font = nullptr) {
        frame(r, fill);
        if (text.isEmpty()) return;
        const QRectF inner = r.adjusted(pad, 0, -pad, 0);
        if (!(align & Qt::AlignVertical_Mask)) align |= Qt::AlignVCenter;
        p.setPen(ink);
        if (font) {
            p.setFont(*font);
            p.drawText(inner, int(align),
                       QFontMetricsF(*font, printer).elidedText(text, Qt::ElideRight, inner.width()));
            p.setFont(L.cellFont);
            return;
        }
        p.drawText(inner, int(align), cellFm.elidedText(text, Qt::ElideRight, inner.width()));
    };
    const QFont gridFont = g->font();

    for (int pi = 0; pi < total; ++pi) {
        const PageSpec& spec = L.pages[pi];
        // The painter opens the first page itself; a new page here for pi 0 would leave a blank
        // sheet in front.
        if (pi > 0) printer->newPage();
        const QList<int>& band = L.bands.value(spec.band);
        // Left edges by position j within the band. Widths and columns are indexed by band[j], and
        // only L.columns[band[j]] is a model column; the three must not be mixed.
        QList<double> xs;
        double x = 0;
        for (int i : band) {
            xs << x;
            x += L.widths[i];
        }

        // Page header: caption; conditions on the left, the print time on the right.
        p.setFont(L.headerFont);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, 0, W, L.captionH), Qt::AlignCenter, title);
        p.setFont(L.footerFont);
        const double timeW = footFm.horizontalAdvance(timeText);
        p.drawText(QRectF(0, L.captionH, W, L.infoH), Qt::AlignRight | Qt::AlignVCenter, timeText);
        // The conditions give way to the print time: they are cut to what it leaves, less one line
        // height as a gap.
        p.drawText(QRectF(0, L.captionH, W - timeW - footFm.height(), L.infoH), Qt::AlignLeft | Qt::AlignVCenter,
                   footFm.elidedText(conditions, Qt::ElideRight, W - timeW - footFm.height()));
        const double headLine = L.captionH + L.infoH + L.unit;
        p.setPen(gridPen);
        p.drawLine(QPointF(0, headLine), QPointF(W, headLine));

        // Titles: an upper part shared by neighbours of the band is one cell over them.
        p.setFont(L.cellFont);
        const double top = L.headH;
        for (int j = 0; j < band.size(); ++j) {
            const QStringList parts = titleParts(g, L.columns[band[j]]);
            const int n = int(parts.size());
            for (int l = 0; l < n - 1; ++l) {
                const QStringList prefix = parts.mid(0, l + 1);
                auto sameGroup = [&](int k) {
                    const QStringList q = titleParts(g, L.columns[band[k]]);
                    return q.size() > l + 1 && q.mid(0, l + 1) == prefix;
                };
                // Only neighbours in this band count, so a group cut by a band break is drawn
                // again on the next one: with "A|x", "A|y" and "A|z" split after y, the second
                // band has its own A over z.
                if (j > 0 && sameGroup(j - 1)) continue;  // drawn by the group's first column
                int last = j;
                while (last + 1 < band.size() && sameGroup(last + 1)) ++last;
                const QRectF r(xs[j], top + l * L.rowH, xs[last] + L.widths[band[last]] - xs[j], L.rowH);
                cell(r, parts[l], Qt::AlignCenter, titleFill, Qt::black);
            }
            // A title with fewer parts than L.levels stretches down to the bottom of the title
            // block.
            const QRectF lower(xs[j], top + (n - 1) * L.rowH, L.widths[band[j]], L.titleH - (n - 1) * L.rowH);
            cell(lower, parts.value(n - 1), Qt::AlignCenter, titleFill, Qt::black);
        }

        double y = top + L.titleH;
        for (int row = spec.firstRow; row < spec.firstRow + spec.rowCount; ++row) {
            for (int j = 0; j < band.size(); ++j) {
                const int c = L.columns[band[j]];
                const QRectF r(xs[j], y, L.widths[band[j]], L.rowH);
                // Check columns are read through the check state role alone and skip
                // printCellParams; a partly checked value prints as empty.
                if (g->column(c).checkBox) {
                    const bool on = model->data(model->index(row, c), Qt::CheckStateRole).toInt() == Qt::Checked;
                    cell(r, on ? QStringLiteral("√") : QString(), Qt::AlignCenter, QColor(), Qt::black);
                    continue;
                }
                const DBGridCellParams cp = g->printCellParams(row, c);
                // White counts as no background, leaving the paper bare.
                const QColor fill = cp.background != QColor(Qt::white) ? cp.background : QColor();
                // A hook's bold or italic carries over; the size stays the page's.
                QFont styled;
                // Compared with the grid's own font and not L.cellFont, because the cell
                // parameters are in screen terms. A differing font passes on only its style flags,
                // not its family or size.
                const bool restyled = cp.font != gridFont;
                if (restyled) {
                    styled = L.cellFont;
                    styled.setBold(cp.font.bold());
                    styled.setItalic(cp.font.italic());
                    styled.setUnderline(cp.font.underline());
                    styled.setStrikeOut(cp.font.strikeOut());
                }
                cell(r, cp.text, cp.alignment ? cp.alignment : (Qt::AlignLeft | Qt::AlignVCenter), fill,
                     cp.foreground.isValid() ? cp.foreground : QColor(Qt::black), restyled ? &styled : nullptr);
            }
            y += L.rowH;
        }
        // The footer rows go straight below the last data row, with y carried on, and in the cell
        // font.
        if (spec.footers) {
            // As on screen, a footer's text may run on into an empty neighbour: frames first.
            for (int fr = 0; fr < g->footerRowCount(); ++fr) {
                for (int j = 0; j < band.size(); ++j)
                    frame(QRectF(xs[j], y, L.widths[band[j]], L.rowH), g->footerColor());
                p.setPen(Qt::black);
                for (int j = 0; j < band.size(); ++j) {
                    const int c = L.columns[band[j]];
                    const DBGridFooter f = g->column(c).footers.value(fr);
                    const Qt::Alignment align = (f.alignment ? f.alignment : Qt::AlignCenter) | Qt::AlignVCenter;
                    p.drawText(QRectF(xs[j], y, L.widths[band[j]], L.rowH).adjusted(pad, 0, -pad, 0), int(align),
                               g->footerText(c, fr));
                }
                y += L.rowH;
            }
        }

        // Page footer.
        p.setFont(L.footerFont);
        const double footTop = H - L.footH;
        p.setPen(gridPen);
        p.drawLine(QPointF(0, footTop + L.unit), QPointF(W, footTop + L.unit));
        // Works on a copy, so the placeholders survive for the next page; "&[Page]/&[Pages]"
        // becomes "2/6" on the second of six pages.
        QString foot = m_pageFooter;
        foot.replace(QStringLiteral("&[Pages]"), QString::number(total));
        foot.replace(QStringLiteral("&[Page]"), QString::number(pi + 1));
        p.setPen(Qt::black);
        p.drawText(QRectF(0, footTop + 2 * L.unit, W, L.footH - 2 * L.unit), Qt::AlignCenter, foot);
    }
    p.end();
    return total;
}

// Must run before the layout is computed, since orientation and margins decide the printable area.
void DBGridPrinter::preparePrinter(QPrinter* printer) const {
    printer->setPageOrientation(m_orientation);
    printer->setPageMargins(m_marginsMm, QPageLayout::Millimeter);
    printer->setFontEmbeddingEnabled(true);
    printer->setDocName(caption());
}

// False when no grid is set or the painter cannot open the output.
bool DBGridPrinter::printToPdf(const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    preparePrinter(&printer);
    return print(&printer) > 0;
}

// The caller owns the printer and must keep it alive as long as the dialog, which draws on it at
// each refresh.
QPrintPreviewDialog* DBGridPrinter::newPreviewDialog(QPrinter* printer, QWidget* parent) {
    preparePrinter(printer);
    auto* dlg = new QPrintPreviewDialog(printer, parent);
    dlg->setWindowTitle(QStringLiteral("打印预览"));
    // The orientation buttons change the printer; remember what the user chose.
    connect(dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* pr) {
        m_orientation = pr->pageLayout().orientation();
        // Each refresh lays out and paints the whole document again, so a changed orientation or
        // width mode takes effect at once.
        print(pr);
    });
    QPrintPreviewWidget* view = dlg->findChild<QPrintPreviewWidget*>();
    auto* group = new QActionGroup(dlg);
    auto addMode = [&](const QString& text, const QString& name, WidthMode mode) {
        QAction* a = group->addAction(text);
        a->setObjectName(name);
        a->setCheckable(true);
        a->setChecked(m_widthMode == mode);
        // The dialog is the connection's context, so the handler and its view pointer go away with
        // it.
        connect(a, &QAction::triggered, dlg, [this, mode, view] {
            // Clicking the mode already in force would otherwise repaint the preview for nothing.
            if (m_widthMode == mode) return;
            m_widthMode = mode;
            if (view) view->updatePreview();
        });
    };
    addMode(ShrinkToFitCaption, QStringLiteral("actShrinkToFit"), WidthMode::ShrinkToFit);
    addMode(ColumnBandsCaption, QStringLiteral("actColumnBands"), WidthMode::ColumnBands);
    // Without a toolbar in the dialog, the actions are attached to the dialog itself.
    if (QToolBar* bar = dlg->findChild<QToolBar*>()) {
        bar->addSeparator();
        bar->addActions(group->actions());
    } else {
        dlg->addActions(group->actions());
    }
    return dlg;
}

void DBGridPrinter::preview(QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    // Declared after the printer and so destroyed before it, which the dialog's use of the printer
    // requires.
    std::unique_ptr<QPrintPreviewDialog> dlg(newPreviewDialog(&printer, parent));
    dlg->exec();
    m_orientation = printer.pageLayout().orientation();
}

bool DBGridPrinter::printWithDialog(QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    // Done before the dialog opens, so that it starts from the stored orientation and margins; the
    // orientation is saved back only on acceptance.
    preparePrinter(&printer);
    QPrintDialog dlg(&printer, parent);
    if (dlg.exec() != QDialog::Accepted) return false;
    m_orientation = printer.pageLayout().orientation();
    return print(&printer) > 0;
}

}  // namespace platform
