#pragma once
// 财付通充值, forced: opened when an account of the site has fallen below its closing amount.
// It recharges like the plain dialog, lists the site's wallet recharges with their payment
// state, and only its close button leaves it, ending the application.

#include "balance_deposits_export.h"
#include "uformregistry.h"
#include "urecharge.h"

#include "ufrm_Voucher.h"

#include <QPointer>

class QCloseEvent;
class QFrame;
class QGroupBox;
class QLabel;
class QShowEvent;
class TDataView;
class TWorkPanel;

namespace platform {
class ClientDataSet;
class DBDateTimeEditEh;
}  // namespace platform

class BALANCE_DEPOSITS_EXPORT Tfrm_BalanceDeposit2 : public TVoucherDialog, public IVoucherDialog {
    Q_OBJECT
public:
    static inline const QString FormCaption = QStringLiteral("财付通充值");

    explicit Tfrm_BalanceDeposit2(QWidget* owner = nullptr);
    ~Tfrm_BalanceDeposit2() override;

    QDialog* Dialog() override { return this; }
    platform::DBComboBoxEh* centerCombo() override { return c.DBComboBoxEh1; }
    void setForced(bool forced, double balance, double closeMoney) override;
    bool Forced() const { return m_forced; }

    recharge::Controls c;
    QLabel* lbl1 = nullptr;          // balance and closing amount
    QPushButton* Button4 = nullptr;  // shows the payment-status panel
    QFrame* Panel2 = nullptr;
    platform::DBComboBoxEh* DBComboBoxEh2 = nullptr;  // 支付状态
    QGroupBox* GroupBox2 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh1 = nullptr;
    platform::DBDateTimeEditEh* DBDateTimeEditEh2 = nullptr;
    QPushButton* Button3 = nullptr;  // 刷新
    TWorkPanel* WorkPanel1 = nullptr;
    TDataView* DataView1 = nullptr;
    platform::ClientDataSet* cds = nullptr;

    void FormCreate();
    void FormShow();
    bool FormCloseQuery() const;
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

    static QString StatusQueryText(const QString& start, const QString& end, const QString& financeCenter,
                                   const QString& site, const QString& status);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void buildPanel(QVBoxLayout* outer);

    recharge::Clerk m_clerk;
    QString m_financeCenter;
    bool m_forced = false;
    double m_balance = 0;
    double m_closeMoney = 0;
};

extern BALANCE_DEPOSITS_EXPORT QPointer<Tfrm_BalanceDeposit2> frm_BalanceDeposit2;
