#pragma once
// 对账图表: the reconciliation groups of one day per account site as bars (income above the
// axis, cost below), from the rows the daily reconciliation shows. Only reads; prints and saves
// as PNG or PDF.

#include "balance_queries_export.h"

#include <QDialog>
#include <QStringList>

class QChartView;
class QPushButton;

namespace platform {
class ClientDataSet;
}

class BALANCE_QUERIES_EXPORT TDailyChart : public QDialog {
    Q_OBJECT
public:
    // `columns` are the group fields of the reconciliation rows, in their order.
    TDailyChart(QWidget* parent, platform::ClientDataSet& rows, const QString& day, const QStringList& columns);

    QChartView* ChartView = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnPng = nullptr;
    QPushButton* btnPdf = nullptr;

    QStringList Sites() const { return m_sites; }
    // The bar of a group for a site, as drawn.
    double Value(const QString& column, const QString& site) const;
    bool SavePng(const QString& file);
    bool SavePdf(const QString& file);

private:
    void print();
    QStringList m_sites, m_columns;
    QList<QList<double>> m_values;  // per column, per site
};
