#pragma once
// 中心营业报表: waybills with what the customer was charged and the network fees booked on them,
// for a pasted waybill list or a range of sending dates with filters. A login other than the
// head office sees only waybills scanned at the sites it owns. Reads only.

#include "balance_reports_export.h"

#include "ufrm_BasicBoot.h"

class CustomerPageLookup;
class QFrame;
class QPushButton;
class TDataView;
class TInputList;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBDateTimeEditEh;
class DBLookupComboboxEh;
}  // namespace platform

class BALANCE_REPORTS_EXPORT Tfrm_CenterQuey : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("中心营业报表");

    explicit Tfrm_CenterQuey(QWidget* parent = nullptr);
    ~Tfrm_CenterQuey() override;

    platform::ClientDataSet* cds = nullptr;
    platform::ClientDataSet* cds_paymentType = nullptr;
    platform::ClientDataSet* cds_site = nullptr;

    QFrame* Panel1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    TInputList* InputList1 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh3 = nullptr;      // 开始
    platform::DBDateTimeEditEh* DBDateTimeEditEh4 = nullptr;      // 结束
    platform::DBLookupComboboxEh* DBLookupComboboxEh5 = nullptr;  // 寄件网点
    CustomerPageLookup* DBLookupComboboxEh1 = nullptr;            // 客户名称
    platform::DBLookupComboboxEh* DBLookupComboboxEh2 = nullptr;  // 支付类型
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;              // 网点类型
    platform::DBLookupComboboxEh* DBLookupComboboxEh4 = nullptr;  // 始发中心
    platform::DBLookupComboboxEh* DBLookupComboboxEh6 = nullptr;  // 到达中心
    CustomerPageLookup* customer_code = nullptr;                  // 客户编号
    QPushButton* Button1 = nullptr;
    TDataView* DataView1 = nullptr;

    QString Site;

    void FormCreate();
    void Button1Click();

    // The statements as the form would send them now.
    QString BillQueryText(const QString& inList) const;
    QString DateQueryText() const;

private:
    void buildLayout();
    QString SiteScope(const QString& column) const;
};
