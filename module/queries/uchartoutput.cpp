/*
 * Draws a chart view to a PNG file, a PDF file or a printer, keeping nothing between calls.
 */
#include "uchartoutput.h"

#include <QChartView>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>

bool SaveChartPng(QChartView* view, const QString& file) {
    return view->grab().save(file, "PNG");
}

bool SaveChartPdf(QChartView* view, const QString& title, const QString& file) {
    QPdfWriter pdf(file);
    pdf.setPageSize(QPageSize(QPageSize::A4));
    pdf.setPageOrientation(QPageLayout::Landscape);
    pdf.setTitle(title);
    QPainter painter(&pdf);
    // The painter is inactive when it could not start on the PDF, for instance because the file
    // cannot be written; nothing is drawn then.
    if (!painter.isActive()) return false;
    view->render(&painter);
    return painter.end();
}

void PrintChart(QChartView* view, QWidget* parent) {
    QPrinter printer;
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintDialog dialog(&printer, parent);
    if (dialog.exec() != QDialog::Accepted) return;
    QPainter painter(&printer);
    view->render(&painter);
}
