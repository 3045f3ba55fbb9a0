#pragma once
// 余额走势: one account's confirmed balance after each booked detail over a period, with its
// warning and closing amounts as lines and the monthly snapshots marked. Only reads; prints and
// saves as PNG or PDF.

#include "balance_queries_export.h"

#include <remote/remoteserver.h>

#include <QDateTime>
#include <QDialog>

class QChart;
class QChartView;
class QLabel;
class QPushButton;

namespace platform {
class DBDateTimeEditEh;
}

class BALANCE_QUERIES_EXPORT TBalanceTrend : public QDialog {
    Q_OBJECT
public:
    struct Account {
        QString center, site;
        double watchMoney = 0, closeMoney = 0;
    };
    TBalanceTrend(QWidget* parent, platform::RemoteServer* server, const Account& account, const QDateTime& from,
                  const QDateTime& to);

    platform::DBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;  // 开始
    platform::DBDateTimeEditEh* DBDateTimeEditEh2 = nullptr;  // 结束
    QPushButton* btnQuery = nullptr;
    QPushButton* btnPrint = nullptr;
    QPushButton* btnPng = nullptr;
    QPushButton* btnPdf = nullptr;
    QChartView* ChartView = nullptr;
    QLabel* lblInfo = nullptr;

    // Reads the balances of the period again and redraws; false after a refusal (shown).
    bool Query();
    int PointCount() const { return m_points; }
    int SnapshotCount() const { return m_snapshots; }
    bool SavePng(const QString& file);
    bool SavePdf(const QString& file);

private:
    void print();
    platform::RemoteServer* m_server;
    Account m_account;
    QChart* m_chart = nullptr;
    int m_points = 0, m_snapshots = 0;
};
