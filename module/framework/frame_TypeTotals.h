#pragma once
// The type totals under a detail grid: three status bars of labelled sums, each row of details
// counted in the first total whose keyword its settlement type begins with.

#include "balance_framework_export.h"

#include <QList>
#include <QString>
#include <QWidget>

class QStatusBar;
class QLabel;

namespace platform {
class ClientDataSet;
}

class BALANCE_FRAMEWORK_EXPORT TTypeTotals : public QWidget {
    Q_OBJECT
public:
    struct Total {
        QString keyword;  // a type beginning with it counts here
        QString label;    // "中转费："
    };
    struct Bar {
        QString objectName;  // StatusBar1
        QString caption;     // panel 0: "寄件"
        QList<Total> totals;
    };

    // The bars of the settlement query: 寄件, 派件, 其它.
    static QList<Bar> SettlementBars();

    explicit TTypeTotals(QWidget* parent = nullptr, const QList<Bar>& bars = SettlementBars());

    // Walks every row (controls off, the current row kept) and shows each sum as "%.2f".
    void Show(platform::ClientDataSet& dataSet, const QString& typeField = QStringLiteral("BALANCE_TYPE"),
              const QString& moneyField = QStringLiteral("BALANCE_CONFIRM_MONEY"));
    // The text of one panel, "中转费：120.00" (bar and panel from 0; panel 0 is the caption).
    QString PanelText(int bar, int panel) const;
    QStatusBar* StatusBar(int bar) const { return m_bars.value(bar); }

private:
    QList<Bar> m_definition;
    QList<QStatusBar*> m_bars;
    QList<QList<QLabel*>> m_panels;
};
