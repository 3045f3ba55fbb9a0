/*
 * Shows one day's figures as a stacked bar per site and hands the finished chart to the output
 * functions. The constructor does nearly all the work: it copies the day's sites and figures out
 * of the dataset, builds the chart from them and wires the buttons. The dataset is not read again,
 * so an open dialog does not follow later changes to it. m_values is indexed by column and then by
 * site, in the order of m_columns and m_sites.
 */
#include "udailychart.h"

#include "formscaffold.h"
#include "uchartoutput.h"

#include <platform/clientdataset.h>

#include <QBarCategoryAxis>
#include <QStackedBarSeries>
#include <QLegend>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QValueAxis>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TDailyChart::TDailyChart(QWidget* parent, platform::ClientDataSet& rows, const QString& day, const QStringList& columns)
    : QDialog(parent), m_columns(columns) {
    setObjectName(u"frm_DailyChart"_s);
    setWindowTitle(u"对账图表"_s);
    resize(1000, 560);
    const int siteField = rows.fieldIndex(u"站点"_s), dayField = rows.fieldIndex(u"日期"_s);
    for (int row = 0; row < rows.recordCount(); ++row)
        if (rows.valueAt(row, dayField).toString() == day) m_sites << rows.valueAt(row, siteField).toString();
    for (const QString& column : columns) {
        const int field = rows.fieldIndex(column);
        QList<double> values;
        // The same day test in the same row order as for m_sites, so entry n belongs to site n. A
        // column the rows lack gives zeros, which keeps the lists equally long.
        for (int row = 0; row < rows.recordCount(); ++row)
            if (rows.valueAt(row, dayField).toString() == day)
                values << (field >= 0 ? rows.valueAt(row, field).toDouble() : 0.0);
        m_values << values;
    }
    auto* chart = new QChart;
    chart->setTitle(day + u" 各站点收支"_s);
    // One bar per site: its income groups stacked above the axis, its costs below.
    auto* bars = new QStackedBarSeries;
    double low = 0, high = 0;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        // Only the legend text changes: A|B reads A/B, while m_columns keeps the name Value()
        // looks up.
        auto* set = new QBarSet(QString(columns[c]).replace(u'|', u'/'));
        for (double v : m_values[c]) *set << v;
        bars->append(set);
    }
    for (qsizetype site = 0; site < m_sites.size(); ++site) {
        double up = 0, down = 0;
        // Positive and negative parts stack separately, so the axis needs both sums, not the net:
        // 300, 200 and -120 give up 500 and down -120.
        for (const QList<double>& values : std::as_const(m_values)) (values[site] > 0 ? up : down) += values[site];
        low = std::min(low, down);
        high = std::max(high, up);
    }
    chart->addSeries(bars);
    chart->legend()->setAlignment(Qt::AlignRight);
    auto* x = new QBarCategoryAxis;
    x->append(m_sites);
    auto* y = new QValueAxis;
    // 5% of the span, but at least 1 so that a day of zeros still has a height: -120 to 500 gives
    // 31, hence -151 to 531 before rounding.
    const double margin = std::max(1.0, (high - low) * 0.05);
    y->setRange(low - margin, high + margin);
    y->applyNiceNumbers();  // ticks at round amounts a clerk reads at a glance
    y->setLabelFormat(u"%.0f"_s);
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    // An axis can be attached only after the chart holds both it and the series.
    bars->attachAxis(x);
    bars->attachAxis(y);
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    btnPrint = NewButton(this, u"btnPrint"_s, u"打印"_s, Qt::StrongFocus, [this] { print(); });
    btnPng = NewButton(this, u"btnPng"_s, u"导出PNG"_s, Qt::StrongFocus, [this] {
        const QString file = QFileDialog::getSaveFileName(this, windowTitle(), QString(), u"PNG (*.png)"_s);
        if (!file.isEmpty()) SavePng(file);
    });
    btnPdf = NewButton(this, u"btnPdf"_s, u"导出PDF"_s, Qt::StrongFocus, [this] {
        const QString file = QFileDialog::getSaveFileName(this, windowTitle(), QString(), u"PDF (*.pdf)"_s);
        if (!file.isEmpty()) SavePdf(file);
    });
    for (QPushButton* b : {btnPrint, btnPng, btnPdf}) top->addWidget(b);
    top->addStretch(1);
    layout->addLayout(top);
    ChartView = new QChartView(chart, this);
    ChartView->setObjectName(u"ChartView"_s);
    ChartView->setRenderHint(QPainter::Antialiasing);
    layout->addWidget(ChartView, 1);
}

double TDailyChart::Value(const QString& column, const QString& site) const {
    const qsizetype c = m_columns.indexOf(column), s = m_sites.indexOf(site);
    return c < 0 || s < 0 ? 0.0 : m_values[c][s];
}

bool TDailyChart::SavePng(const QString& file) {
    return SaveChartPng(ChartView, file);
}

bool TDailyChart::SavePdf(const QString& file) {
    return SaveChartPdf(ChartView, windowTitle(), file);
}

void TDailyChart::print() {
    PrintChart(ChartView, this);
}
