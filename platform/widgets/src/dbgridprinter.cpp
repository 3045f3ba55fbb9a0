#include <platform/datasetmodel.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridprinter.h>

#include <QHeaderView>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace platform {

DBGridPrinter::DBGridPrinter(QObject* parent) : QObject(parent) {
    m_headerFont = QFont(QStringLiteral("Noto Sans CJK SC"), 10);
    m_headerFont.setPointSizeF(10.5);
    m_headerFont.setBold(true);
    m_footerFont = QFont(QStringLiteral("Noto Sans CJK SC"), 10);
    m_footerFont.setPointSizeF(10.5);
}

int DBGridPrinter::print(QPrinter* printer) {
    if (!m_grid || !printer)
        return 0;
    printer->setPageMargins(m_marginsMm, QPageLayout::Millimeter);
    QPainter p;
    if (!p.begin(printer))
        return 0;
    DBGridEh* g = m_grid;
    const QHeaderView* h = g->horizontalHeader();
    QList<int> cols;
    int total = 0;
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!g->isColumnHidden(logical)) {
            cols << logical;
            total += g->columnWidth(logical);
        }
    }
    // Work in screen pixels, scaled to the page; shrink a grid wider than the page.
    const QRect page = p.viewport();
    const double dpiScale = printer->resolution() / 96.0;
    const double pageW = page.width() / dpiScale;
    const double fit = total > pageW && total > 0 ? pageW / total : 1.0;
    p.scale(dpiScale * fit, dpiScale * fit);
    const double w = pageW / fit, hgt = page.height() / dpiScale / fit;

    const QFont cellFont = g->font();
    p.setFont(cellFont);
    const int rh = QFontMetrics(cellFont, printer).height() / dpiScale + 6;
    const int headerH = QFontMetrics(m_headerFont, printer).height() / dpiScale + 8;
    const int footerH = QFontMetrics(m_footerFont, printer).height() / dpiScale + 8;
    int levels = 1;
    for (int c : cols)
        levels = qMax(levels, int(g->model()->headerData(c, Qt::Horizontal).toString().split(QLatin1Char('|')).size()));
    const int titleH = levels * rh;
    const int footRows = g->footerRowCount();
    const int rows = g->model()->rowCount();
    const int bodyH = int(hgt) - headerH - footerH - titleH;
    const int perPage = qMax(1, bodyH / rh - 0);
    int pages = 0;
    int row = 0;
    bool footersDone = footRows == 0;
    while (true) {
        if (pages > 0)
            printer->newPage();
        ++pages;
        // Page header.
        p.setFont(m_headerFont);
        p.drawText(QRectF(0, 0, w, headerH - 3), Qt::AlignCenter, m_pageHeader);
        p.drawLine(QPointF(0, headerH - 2), QPointF(w, headerH - 2));
        p.setFont(cellFont);
        // Titles: the upper part of "upper|lower" over its lower part.
        double x = 0;
        const double y0 = headerH;
        for (int c : cols) {
            const QStringList parts = g->model()->headerData(c, Qt::Horizontal).toString().split(QLatin1Char('|'));
            const int cw = g->columnWidth(c);
            for (int l = 0; l < parts.size(); ++l) {
                const double top = y0 + l * rh;
                const double height = l == parts.size() - 1 ? titleH - l * rh : rh;
                const QRectF r(x, top, cw, height);
                p.drawRect(r);
                p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignCenter | Qt::TextWordWrap, parts[l]);
            }
            x += cw;
        }
        double y = y0 + titleH;
        int onPage = 0;
        for (; row < rows && onPage < perPage; ++row, ++onPage) {
            x = 0;
            for (int c : cols) {
                const int cw = g->columnWidth(c);
                const QRectF r(x, y, cw, rh);
                p.drawRect(r);
                const DBGridCellParams cp = g->cellParams(row, c);
                QString text = cp.text;
                if (g->column(c).checkBox)
                    text = g->model()->data(g->model()->index(row, c), Qt::CheckStateRole).toInt() == Qt::Checked
                               ? QStringLiteral("√")
                               : QString();
                p.drawText(r.adjusted(2, 0, -2, 0), int(cp.alignment ? cp.alignment : Qt::AlignLeft | Qt::AlignVCenter),
                           text);
                x += cw;
            }
            y += rh;
        }
        if (row >= rows && !footersDone && onPage + footRows <= perPage) {
            for (int fr = 0; fr < footRows; ++fr) {
                x = 0;
                for (int c : cols) {
                    const int cw = g->columnWidth(c);
                    const QRectF r(x, y, cw, rh);
                    p.drawRect(r);
                    p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignCenter, g->footerText(c, fr));
                    x += cw;
                }
                y += rh;
            }
            footersDone = true;
        }
        // Page footer.
        p.setFont(m_footerFont);
        const double fy = hgt - footerH;
        p.drawLine(QPointF(0, fy + 1), QPointF(w, fy + 1));
        QString foot = m_pageFooter;
        foot.replace(QStringLiteral("&[Page]"), QString::number(pages));
        p.drawText(QRectF(0, fy + 3, w, footerH - 3), Qt::AlignCenter, foot);
        p.setFont(cellFont);
        if (row >= rows && footersDone)
            break;
    }
    p.end();
    return pages;
}

bool DBGridPrinter::printToPdf(const QString& path) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(path);
    printer.setPageSize(QPageSize(QPageSize::A4));
    return print(&printer) > 0;
}

void DBGridPrinter::preview(QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dlg(&printer, parent);
    connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* pr) { print(pr); });
    dlg.exec();
}

bool DBGridPrinter::printWithDialog(QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dlg(&printer, parent);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    return print(&printer) > 0;
}

} // namespace platform
