#pragma once
// 财付通存款查询: the online wallet deposits of a period with their payment state; asks the
// payment-status service about an order, reopens its payment page, and lets a user of type "2"
// mark a paid order as paid when the notification never came.

#include "balance_deposits_export.h"
#include "ufrm_BasicBoot.h"

#include <QPointer>

class QFrame;
class QGroupBox;
class QPushButton;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBDateTimeEditEh;
class DBLookupComboboxEh;
}  // namespace platform

class BALANCE_DEPOSITS_EXPORT Tfrm_SiteDepositQuery1 : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("财付通存款查询");
    static inline const QString AlreadyPaid = QStringLiteral("详细：此记录已充值成功，不能修改支付状态!");
    static inline const QString NotPaid = QStringLiteral("详细：此记录未充值成功，不能修改支付状态!");
    static inline const QString MarkFailed = QStringLiteral("详细：修改支付状态失败!");

    explicit Tfrm_SiteDepositQuery1(QWidget* owner = nullptr);
    ~Tfrm_SiteDepositQuery1() override;

    QFrame* TopPanel = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh1 = nullptr;  // 付款网点
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;              // 支付状态
    QGroupBox* GroupBox1 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;  // 开始
    platform::DBDateTimeEditEh* DBDateTimeEditEh2 = nullptr;  // 结束
    QPushButton* btn1 = nullptr;                              // 查单
    QPushButton* btModify = nullptr;                          // 修改支付状态
    QPushButton* Button1 = nullptr;                           // 查询 (through the host's toolbar)
    TWorkPanel* WorkPanel1 = nullptr;
    TDataView* DataView1 = nullptr;
    platform::ClientDataSet* cds = nullptr;

    void FormCreate();
    void Button1Click();
    void btn1Click();
    void btModifyClick();
    void DataView1DataViewGridDblClick();

    struct QueryScope {
        QString start, end, financeCenter, siteType, superiorTwo, loginSite, site, status;
    };
    static QString QueryText(const QueryScope& scope);
    // The status request of an order at one service address.
    static QString StatusRequest(const QString& serviceAddress, const QString& partner, const QString& key,
                                 const QString& guid);
    // The text shown for a status answer; "" for an answer that means nothing here.
    static QString StatusMessage(const QString& answer);
    static QString MarkPaidStatement(const QString& guid, const QString& employeeName, const QString& employeeCode,
                                     const QString& site);

private:
    void buildLayout();
    QString askStatus(const QString& serviceSetting);

    QString m_site, m_siteType, m_superiorTwo, m_financeCenter, m_employeeName, m_employeeCode, m_userType;
    QString m_payUrl;
    int m_loginLevel = 0;
};

extern BALANCE_DEPOSITS_EXPORT QPointer<Tfrm_SiteDepositQuery1> frm_SiteDepositQuery1;
