#pragma once
// 结算帐单, the fixed-column bill: for one center and up to 3 days, every enabled account at the
// center with its balance and warning amount, what was booked in fixed fee columns, the
// receivable, the received and the accumulated debt. A double click on a fee cell lists the
// details behind it; on another cell it opens the center deposit for that site. Only reads.

#include "balance_queries_export.h"

#include "ufrm_BasicBoot.h"

#include <QString>

class QPushButton;
class QRadioButton;
class QTabWidget;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBDateTimeEditEh;
class DBLookupComboboxEh;
struct DBGridCellParams;
}  // namespace platform

class BALANCE_QUERIES_EXPORT Tfrm_BalanceQuery1 : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("结算帐单");

    explicit Tfrm_BalanceQuery1(QWidget* parent = nullptr);
    ~Tfrm_BalanceQuery1() override;

    platform::ClientDataSet* cdsSum = nullptr;
    platform::ClientDataSet* cds = nullptr;

    TWorkPanel* WorkPanel1 = nullptr;
    QRadioButton* rb2 = nullptr;  // 结算/上传日期
    QRadioButton* rb1 = nullptr;  // 账单日期
    platform::DBDateTimeEditEh* DBDateTimeEditEh3 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh4 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh4 = nullptr;  // 结算中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh5 = nullptr;  // 开户站点
    platform::DBComboBoxEh* DBComboBoxEh4 = nullptr;              // 片区名称
    QPushButton* Button1 = nullptr;                               // 查询 (hidden)
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    TDataView* DataView1 = nullptr;
    TDataView* DataView4 = nullptr;

    QString LoginSite;
    QString BillCenter;  // C of the last query
    QString BillFilter;  // F of the last query, with its date column
    bool BillDate = false;
    QString DrillKey;

    void FormCreate();
    void Button1Click();
    void TabSheet2Show();
    void DataView1DataViewGridGetCellParams(platform::DBGridCellParams& params);
    void DataView1DataViewGridDblClick();

    // The bill center of a query: the box for user type "2", otherwise the login site.
    QString Center() const;
    QString QueryText();  // also keeps the center and the filter
    QString DrillText(const QString& field) const;
    QString SelectedField() const;
};
