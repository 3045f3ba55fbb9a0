#pragma once
// Prints a grid as it is shown: visible columns in display order, two-level titles, rows and
// footers, with a page header (the form's caption, the query's conditions, the print time)
// and a page footer ("第 N 页 / 共 M 页"). Pages are laid out in the printer's own pixels with
// the grid's font in points, so text on paper is the size it is on screen. A grid wider than
// the page is either shrunk to the page width or continued in column bands on the following
// pages, the frozen columns repeated on each band. The preview, a printer and a PDF file all
// go through print().

#include <platform/balance_widgets_export.h>

#include <QDateTime>
#include <QFont>
#include <QList>
#include <QMarginsF>
#include <QObject>
#include <QPageLayout>
#include <QPointer>
#include <QString>

class QPrinter;
class QPrintPreviewDialog;

namespace platform {

class DBGridEh;

// One condition of the query a form printed: "中心", "期间", "网点" and their values.
struct DBGridPrintCondition {
    QString label;
    QString value;
    bool operator==(const DBGridPrintCondition&) const = default;
};

class BALANCE_WIDGETS_EXPORT DBGridPrinter : public QObject {
    Q_OBJECT
public:
    enum class WidthMode {
        ColumnBands,  // columns at their screen width; what does not fit follows on the next pages
        ShrinkToFit,  // the whole grid, text included, scaled down to the page width
    };

    // What one page shows: rows [firstRow, firstRow + rowCount) of one column band.
    struct PageSpec {
        int firstRow = 0;
        int rowCount = 0;
        int band = 0;
        bool footers = false;  // the footer rows follow this page's last row
    };

    explicit DBGridPrinter(QObject* parent = nullptr);

    void setGrid(DBGridEh* grid) { m_grid = grid; }
    DBGridEh* grid() const { return m_grid; }
    void setMarginsMm(const QMarginsF& m) { m_marginsMm = m; }
    QMarginsF marginsMm() const { return m_marginsMm; }

    // The caption on top of every page. Empty: the caption of the form holding the grid.
    void setPageHeader(const QString& text) { m_pageHeader = text; }
    QString pageHeader() const { return m_pageHeader; }
    QString caption() const;
    // "&[Page]" is the page number, "&[Pages]" the number of pages.
    void setPageFooter(const QString& text) { m_pageFooter = text; }
    QString pageFooter() const { return m_pageFooter; }

    // The query's conditions as the form knows them, printed under the caption in this
    // order; a condition whose value is empty is left out. Setting a label again replaces it.
    void setCondition(const QString& label, const QString& value);
    void setConditions(const QList<DBGridPrintCondition>& conditions) { m_conditions = conditions; }
    QList<DBGridPrintCondition> conditions() const { return m_conditions; }
    void clearConditions() { m_conditions.clear(); }
    QString conditionsText() const;

    // Invalid (the default): the time each print starts.
    void setPrintTime(const QDateTime& t) { m_printTime = t; }
    QDateTime printTime() const { return m_printTime; }

    // The user's choices, kept from one print or preview to the next.
    void setWidthMode(WidthMode mode) { m_widthMode = mode; }
    WidthMode widthMode() const { return m_widthMode; }
    void setOrientation(QPageLayout::Orientation o) { m_orientation = o; }
    QPageLayout::Orientation orientation() const { return m_orientation; }

    // The family every page is set in; the sizes are the grid's (cells) and the header's and
    // footer's. Noto CJK shares glyphs between ideographs and radicals, so a PDF set in it
    // reads back "网" as the radical "⽹" and "页" as "⻚" (searching and copying break);
    // WenQuanYi Micro Hei has no such sharing. A family not installed leaves the grid's.
    void setFontFamily(const QString& family) { m_fontFamily = family; }
    QString fontFamily() const { return m_fontFamily; }
    static inline const QString DefaultFontFamily = QStringLiteral("WenQuanYi Micro Hei");

    QFont headerFont() const { return m_headerFont; }
    QFont footerFont() const { return m_footerFont; }

    // The pages print() would render onto this printer, in order.
    QList<PageSpec> layoutPages(QPrinter* printer) const;
    // Renders every page onto the printer with its current page layout; the number of pages.
    int print(QPrinter* printer);
    // A4 in the chosen orientation, fonts embedded.
    bool printToPdf(const QString& path);

    // The preview with the width-mode choice beside Qt's own orientation and page buttons.
    // The caller owns the dialog; printing from it goes through print().
    QPrintPreviewDialog* newPreviewDialog(QPrinter* printer, QWidget* parent = nullptr);
    // Modal preview window; keeps the orientation and width mode the user chose.
    void preview(QWidget* parent = nullptr);
    // Printer choice, then printing; false when cancelled.
    bool printWithDialog(QWidget* parent = nullptr);

    static inline const QString ShrinkToFitCaption = QStringLiteral("缩至页宽");
    static inline const QString ColumnBandsCaption = QStringLiteral("超宽续页");

private:
    struct Layout;
    Layout computeLayout(QPrinter* printer) const;
    void preparePrinter(QPrinter* printer) const;

    QPointer<DBGridEh> m_grid;
    QMarginsF m_marginsMm{2.0, 2.0, 2.0, 2.0};
    QString m_pageHeader;
    QString m_pageFooter = QStringLiteral("第 &[Page] 页 / 共 &[Pages] 页");
    QList<DBGridPrintCondition> m_conditions;
    QDateTime m_printTime;
    WidthMode m_widthMode = WidthMode::ColumnBands;
    QPageLayout::Orientation m_orientation = QPageLayout::Portrait;
    QString m_fontFamily = DefaultFontFamily;
    QFont m_headerFont;
    QFont m_footerFont;
};

}  // namespace platform
