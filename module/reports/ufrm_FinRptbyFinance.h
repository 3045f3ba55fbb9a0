#pragma once
// 结算帐单查询: one row per site for a period, every confirmed detail summed into a column per
// balance type, income and cost groups with their subtotals, the account's balance, warning
// amount and arrears. Four grouped statements on the report server, merged here in memory;
// double-clicking a cell lists the details behind it from the bill server. Reads only.

#include "balance_reports_export.h"

#include "ufrm_BasicBoot.h"

#include <QHash>
#include <QString>
#include <QStringList>

class QPushButton;
class QRadioButton;
class QTabWidget;
class TDataView;
class TWorkPanel;
class QFrame;

namespace platform {
class ClientDataSet;
class DBDateTimeEditEh;
class DBLookupComboboxEh;
}  // namespace platform

// What the four statements and the drill-down are built from.
struct BALANCE_REPORTS_EXPORT FinReportQuery {
    QString start, end;     // date box texts
    bool billDate = false;  // 帐单日期: finance_date instead of balance_date
    QString center;         // the login site whose details are reported
    QString site;           // 开户网点, "" for all
    QString superior;       // 所属中心, "" for all

    // The condition; `siteColumn` is the column the chosen site (and the raruvu piece) compare.
    QString Condition(const QString& siteColumn = QStringLiteral("t.site_name")) const;
    QString IncomeText() const;
    QString SendCostText() const;
    QString SiteCostText() const;
    static QString AccountsText();
    // The details behind a report cell; "" when the column has no details of its own.
    QString DrillText(const QString& field, const QString& rowSite, const QString& rowCenter,
                      const QString& hint) const;
};

class BALANCE_REPORTS_EXPORT Tfrm_FinRptbyFinance : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算帐单查询");
    // The report row of costs whose waybill is gone (no sending site to group them under).
    static inline const QString NoWaybillSite = QStringLiteral("(无运单)");

    explicit Tfrm_FinRptbyFinance(QWidget* parent = nullptr);
    ~Tfrm_FinRptbyFinance() override;

    // The report's columns in display order, and the hidden ones it also carries.
    static QStringList IncomeColumns();
    static QStringList CostColumns();

    platform::ClientDataSet* CdsTemp1 = nullptr;
    platform::ClientDataSet* cdstemp2 = nullptr;
    platform::ClientDataSet* cdsTemp3 = nullptr;
    platform::ClientDataSet* cdsAccount = nullptr;
    platform::ClientDataSet* cdsDetail = nullptr;
    platform::ClientDataSet* cdsReport = nullptr;
    platform::ClientDataSet* cdsCenters = nullptr;  // the copy of AllSite filtered to centers

    QFrame* Panel1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // 结算/上传日期
    QRadioButton* RadioButton2 = nullptr;  // 帐单日期
    platform::DBDateTimeEditEh* dtkDate = nullptr;
    platform::DBDateTimeEditEh* dtpDateE = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh1 = nullptr;  // 开户网点
    platform::DBLookupComboboxEh* DBLookupComboboxEh2 = nullptr;  // 所属中心
    QPushButton* btQuery = nullptr;
    QTabWidget* pgc1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    TDataView* DataView1 = nullptr;
    TDataView* DataView2 = nullptr;

    QString CurrentSite;
    QString FinanceCenter;
    FinReportQuery LastQuery;  // the condition the drill-down uses
    QString LastHint = QStringLiteral("/*+index(t,TAB_BALANCE_DETAIL_I2)*/");
    bool Queried = false;

    void FormCreate();
    void btQueryClick();
    void DataView1DataViewGridDblClick();
    // The drill-down of one cell: the report row's field.
    void DrillDown(const QString& field);

private:
    void buildLayout();
    void buildReport();
};
