#pragma once
// 审核结算费用: unsettled arrival-scan fees per sending station, ticked and audited station by
// station; each audited station gets its scans marked and two charges booked under one listing
// code shared by the run.

#include "balance_feeaudit_export.h"

#include "uformservices.h"
#include "ufrm_BasicBoot.h"

#include <QDateTime>
#include <QStringList>

class QFrame;
class QPushButton;
class QTabWidget;
class TDataView;
class TInputList;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBDateTimeEditEh;
class DBLookupComboboxEh;
}  // namespace platform

// The statements of the audit, as the server receives them.
struct BALANCE_FEEAUDIT_EXPORT TFeeAuditSql {
    static inline const QString HintBills = QStringLiteral("/*+index(a,TAB_SCAN_COME_I)*/");
    static inline const QString HintDates = QStringLiteral("/*+index(a,TAB_SCAN_COME_I3)*/");

    static QString BillFilter(const QString& inList, const QString& userSite, const QString& site);
    static QString DateFilter(const QString& start, const QString& end, const QString& scanSite,
                              const QString& previous, const QString& destination);
    static QString DateCaption(const QString& scanSite, const QString& start, const QString& end);
    static QString Summary(const QString& hint, const QString& filter, const QString& financeCenter);
    static QString Detail(bool byDate, const QString& filter, const QString& station);
    static QString Mark(const QString& listingCode, const QString& filter, const QString& station);
    // The transfer fee (中转费) or the receivable dispatch fee (应收派件费) of one station.
    struct Booking {
        QString caption, listingCode, financeCenter, employeeName, employeeCode, site, filter, station;
    };
    static QString BookTransfer(const Booking& b);
    static QString BookDispatch(const Booking& b);
    // YYYYMMDDHHNNSS.
    static QString ListingCode(const QDateTime& at);
};

class BALANCE_FEEAUDIT_EXPORT Tfrm_BalanceFee : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("审核结算费用");

    explicit Tfrm_BalanceFee(QWidget* parent = nullptr);
    ~Tfrm_BalanceFee() override;

    platform::ClientDataSet* cdsSum = nullptr;
    platform::ClientDataSet* cds = nullptr;
    platform::ClientDataSet* cdsExec = nullptr;

    QFrame* Panel1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    TInputList* InputList1 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh2 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh3 = nullptr;  // 扫描网点
    platform::DBLookupComboboxEh* DBLookupComboboxEh5 = nullptr;  // 上一站
    platform::DBLookupComboboxEh* DBLookupComboboxEh1 = nullptr;  // 目的网点
    QPushButton* Button1 = nullptr;                               // 查询 (hidden)
    QPushButton* Button2 = nullptr;                               // 审核(&1)
    QPushButton* Button3 = nullptr;                               // 全选
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    TDataView* DataView2 = nullptr;  // summary
    TDataView* DataView1 = nullptr;  // scan records

    LoginContext Login;
    QString FinanceCenter;
    QString FilterText;    // the last query's condition, from " where"
    QString AuditCaption;  // remark of the booked rows
    QString LastDetailStation;
    QString ListingCode;       // of the last audit run
    int SumTag = 0;            // the summary's mode: 0 by waybill, 1 by scan date
    int StationPauseMs = 100;  // between stations; the benchmark sets 0 to time the work alone

    // Called with the waybill list instead of the library (tests); by default ShowQuestQuery.
    std::function<void(const QStringList&)> waybillQuery;

    void FormCreate();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void TabSheet2Show();
    void DataView2DataViewGridDblClick();
    void DataView1DataViewGridDblClick();
    void cdsSumAfterOpen() { LastDetailStation.clear(); }

private:
    void buildLayout();
    void showQuestQuery(const QStringList& bills);
};
