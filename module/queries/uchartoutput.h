#pragma once
// What every chart window offers: the chart as a PNG, as an A4 landscape PDF page, and printed.
#include <QString>

class QChartView;
class QWidget;

bool SaveChartPng(QChartView* view, const QString& file);
bool SaveChartPdf(QChartView* view, const QString& title, const QString& file);
void PrintChart(QChartView* view, QWidget* parent);
