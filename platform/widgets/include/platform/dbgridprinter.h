#pragma once
// Prints a grid as it is shown: visible columns in display order, titles, rows, footers,
// with a page header and footer. Print preview, a printer, or a PDF file.

#include <platform/balance_widgets_export.h>

#include <QFont>
#include <QMarginsF>
#include <QObject>
#include <QPointer>
#include <QString>

class QPrinter;
class QPainter;

namespace platform {

class DBGridEh;

class BALANCE_WIDGETS_EXPORT DBGridPrinter : public QObject {
    Q_OBJECT
public:
    explicit DBGridPrinter(QObject* parent = nullptr);

    void setGrid(DBGridEh* grid) { m_grid = grid; }
    DBGridEh* grid() const { return m_grid; }
    void setMarginsMm(const QMarginsF& m) { m_marginsMm = m; }
    QMarginsF marginsMm() const { return m_marginsMm; }
    void setPageHeader(const QString& text) { m_pageHeader = text; }
    QString pageHeader() const { return m_pageHeader; }
    void setPageFooter(const QString& text) { m_pageFooter = text; }  // "&[Page]" = page number
    QString pageFooter() const { return m_pageFooter; }
    QFont headerFont() const { return m_headerFont; }
    QFont footerFont() const { return m_footerFont; }

    // Renders every page onto the printer; the number of pages.
    int print(QPrinter* printer);
    bool printToPdf(const QString& path);
    // Modal preview window.
    void preview(QWidget* parent = nullptr);
    // Printer choice, then printing; false when cancelled.
    bool printWithDialog(QWidget* parent = nullptr);

private:
    QPointer<DBGridEh> m_grid;
    QMarginsF m_marginsMm{2.0, 2.0, 2.0, 2.0};
    QString m_pageHeader;
    QString m_pageFooter = QStringLiteral("第 &[Page] 页");
    QFont m_headerFont;
    QFont m_footerFont;
};

} // namespace platform
