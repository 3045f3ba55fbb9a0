#pragma once
// 开户网点存款单: a site records a bank deposit into its account at one center. Writes one
// pending "存款" detail; the center's confirmation makes it count.

#include "balance_deposits_export.h"
#include "uformregistry.h"

#include "ufrm_Voucher.h"

#include <QDialog>
#include <QPointer>

class QGroupBox;
class QKeyEvent;
class QPushButton;

namespace platform {
class DBComboBoxEh;
class DBEditEh;
class DBMemoEh;
class DBNumberEditEh;
}  // namespace platform

class BALANCE_DEPOSITS_EXPORT Tfrm_BalanceDeposit : public TVoucherDialog, public IVoucherDialog {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("开户网点存款单");

    explicit Tfrm_BalanceDeposit(QWidget* owner = nullptr);
    ~Tfrm_BalanceDeposit() override;

    QDialog* Dialog() override { return this; }
    platform::DBComboBoxEh* centerCombo() override { return DBComboBoxEh1; }

    QGroupBox* GroupBox1 = nullptr;
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;      // 结算中心
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;  // 存款金额
    platform::DBMemoEh* DBEditEh5 = nullptr;              // 备注
    platform::DBEditEh* DBEditEh1 = nullptr;              // 存款网点
    platform::DBEditEh* DBEditEh2 = nullptr;              // 存款人
    platform::DBEditEh* DBEditEh3 = nullptr;              // 存款人编号
    platform::DBEditEh* DBEditEh4 = nullptr;              // 计算机标识
    QPushButton* Button1 = nullptr;                       // 存款
    QPushButton* Button2 = nullptr;                       // 关闭

    void FormCreate();
    void Button1Click();
    void Button2Click();

    // The statement of one deposit (text values quoted).
    static QString InsertStatement(const QString& remark, double amount, const QString& center, const QString& site,
                                   const QString& employeeName, const QString& employeeCode);

private:
    void buildLayout();

    QString m_site, m_employeeName, m_employeeCode, m_computerId;
};

// The open voucher, while one is shown.
extern BALANCE_DEPOSITS_EXPORT QPointer<Tfrm_BalanceDeposit> frm_BalanceDeposit;
