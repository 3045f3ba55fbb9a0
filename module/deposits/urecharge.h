#pragma once
// What the online recharge dialogs (wallet, forced wallet, bank card) share: their layout, the
// order keys and number, the minimum, the payee, Url.ini, the statements they write, and the
// wallet recharge routine itself. Each dialog stays its own class and calls these.

#include "balance_deposits_export.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class TVoucherDialog;

namespace platform {
struct DBGridColumn;
class DBComboBoxEh;
class DBEditEh;
class DBMemoEh;
class DBNumberEditEh;
}  // namespace platform

namespace recharge {

inline const QString WalletType = QStringLiteral("支付宝充值");
inline const QString WalletFeeType = QStringLiteral("收支付宝手续费");
inline const QString GoodsType = QStringLiteral("货款");
inline const QString BankType = QStringLiteral("银联充值");
inline const QString Submitted = QStringLiteral("详细：申请提交成功,请完成余下在线充值步骤！");
// The goods gateway did not answer: the order is withdrawn (shown after "详细：", with the reason).
inline const QString GatewayDown =
    QStringLiteral("支付网关没有应答，本次货款充值没有提交，也没有记帐；金额和备注已保留，请稍后再试");
inline const QString AmountMissing = QStringLiteral("详细：存款金额必须填写，并且必须大于零！");
inline const QString TypeMissing = QStringLiteral("详细：存款类型不能为空!");

// A new order key: a GUID's 32 hexadecimal digits without braces or dashes.
BALANCE_DEPOSITS_EXPORT QString NewOrderKey();
// The short form the gateway is given: the first 10 characters.
BALANCE_DEPOSITS_EXPORT QString ShortKey(const QString& key);
// Year, month, day, hour, minute and second written one after another without leading zeros.
BALANCE_DEPOSITS_EXPORT qint64 OrderNumber(const QDateTime& serverTime);

// Url.ini in the folder of the running host program; tests point it elsewhere.
BALANCE_DEPOSITS_EXPORT QString UrlIniPath();
BALANCE_DEPOSITS_EXPORT void SetUrlIniFolder(const QString& folder);
// Section `key`: GUID = key, Url = url. False when the file could not be written.
BALANCE_DEPOSITS_EXPORT bool WriteUrlIni(const QString& key, const QString& url);
// Hands the page to the desktop's URL opener and remembers `remembered` in Url.ini; throws
// (naming the address) when nothing could be opened.
BALANCE_DEPOSITS_EXPORT void OpenPaymentPage(const QString& key, const QString& url, const QString& remembered);

// The dialog's controls, as each recharge dialog names them.
struct Controls {
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label8 = nullptr;
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;      // 结算中心
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;  // 存款金额
    QComboBox* cbbDepositType = nullptr;                  // 存款类型
    platform::DBMemoEh* DBEditEh5 = nullptr;              // 备注
    platform::DBEditEh* DBEditEh1 = nullptr;              // 存款网点
    platform::DBEditEh* DBEditEh2 = nullptr;              // 存款人
    platform::DBEditEh* DBEditEh3 = nullptr;              // 存款人编号
    platform::DBEditEh* DBEditEh4 = nullptr;              // 计算机标识
    QPushButton* Button1 = nullptr;                       // 存款
    QPushButton* Button2 = nullptr;                       // 关闭
};

// The recharge dialog's group box (with its heading, the inputs, the identity boxes and the two
// buttons) into `outer`; `depositType` is the one item of the type box.
BALANCE_DEPOSITS_EXPORT Controls BuildLayout(TVoucherDialog* dialog, QVBoxLayout* outer, const QString& groupCaption,
                                             const QString& heading, const QString& depositType, bool amountInRed);

// What the login gives a recharge.
struct Clerk {
    QString site, employeeName, employeeCode, computerId, ownerSite, siteCode;
    QString employeeType;

    // The login's values and the clerk's employee type.
    static Clerk Read();
    void Show(const Controls& c) const;
};

// The minimum of TAB_CFT_LOWMONEY for the owner site and payment type; nullopt without a row.
BALANCE_DEPOSITS_EXPORT std::optional<double> MinimumAmount(const QString& ownerSite, const QString& paymentType);
// The amount checks every recharge makes before its question: empty or zero, then the minimum
// of `paymentType` ("" skips it). Shows the message; the absolute amount when it passed.
BALANCE_DEPOSITS_EXPORT std::optional<double> CheckAmount(QWidget* form, platform::DBNumberEditEh* box,
                                                          const QString& ownerSite, const QString& paymentType);
// "您确定要往"center"存入"amount"吗？": true on OK.
BALANCE_DEPOSITS_EXPORT bool Confirm(QWidget* form, const QString& center, double amount);

// The account name and key of the site's 支付宝 row in the global "SiteAccount"; empty when none.
struct Payee {
    QString accountName, validateCode;
};
BALANCE_DEPOSITS_EXPORT Payee FindPayee(const QString& siteName, const QString& paymentType);

// A 32-value detail row as the recharges write it into tab_balance_detail or tab_balance_detail1.
BALANCE_DEPOSITS_EXPORT QString DetailInsert(const QString& table, const QString& key, const QString& type,
                                             const QString& remark, qint64 orderNumber, double amount,
                                             const QString& center, const QString& site, const QString& employeeName,
                                             const QString& employeeCode);
// The employee-account row of tab_balance_detail_EMP.
BALANCE_DEPOSITS_EXPORT QString EmployeeInsert(const QString& key, const QString& type, const QString& remark,
                                               double amount, const QString& site, const QString& employeeName,
                                               const QString& employeeCode);
BALANCE_DEPOSITS_EXPORT QString KeyMapInsert(const QString& key);

// The columns of the payment lists: 付款网点 … 备注 and the order key (shown or hidden);
// 支付状态 reads "支付成功" for 1 and "等待支付" for 0.
BALANCE_DEPOSITS_EXPORT QList<platform::DBGridColumn> PaymentColumns(bool showGuid);

// The wallet and goods-payment recharge of Button1 (both wallet dialogs).
BALANCE_DEPOSITS_EXPORT void WalletRecharge(TVoucherDialog* form, const Controls& c, const Clerk& clerk);

}  // namespace recharge
