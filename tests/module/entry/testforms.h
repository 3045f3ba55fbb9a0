/*
 * Puts recorders in place of the module's forms: RegisterTestForms() stores a factory under each
 * class name, and the dispatch calls it to get an MDI form or a voucher dialog. MDI forms stay
 * open and are inspected live. A dialog ends itself as soon as it is shown, so it leaves a
 * DialogVisit in a static list that outlasts it. That list and the creation counter run on from
 * test to test until someone resets them.
 */
#pragma once
// Minimal form classes registered under the dispatch table's class names, so the dispatch is
// exercised whichever real forms are built yet. They remember what the entry gave them.

#include "uformregistry.h"
#include "ufrm_BasicBoot.h"

#include <platform/dbcomboboxeh.h>

#include <QDialog>
#include <QTimer>
#include <QVBoxLayout>

class TestForm : public Tfrm_BasicBoot {
    Q_OBJECT
public:
    // One C++ class stands for 23 registered names, so the name it was created under is kept to
    // tell the instances apart.
    TestForm(const QString& name, QWidget* owner) : Tfrm_BasicBoot(owner), className(name) {
        ++created;
        setWindowTitle(className);
    }
    // Writes the flags back in the form of the menu code's digits: flags 1 and 3 set give 101.
    QString rightCode() const {
        return QString(RightFlag1() ? "1" : "0") + (RightFlag2() ? "1" : "0") + (RightFlag3() ? "1" : "0");
    }
    QString className;
    static inline int created = 0;
};

// What a voucher dialog saw when it was shown.
struct DialogVisit {
    QString objectName;
    QString className;
    QStringList items;
    QStringList keys;
    // -1 stands for no selection, which keeps a dialog without a preselected center apart from one
    // on its first entry.
    int itemIndex = -1;
    bool forced = false;
    double balance = 0;
    double closeMoney = 0;
};

class TestDialog : public QDialog, public IVoucherDialog {
    Q_OBJECT
public:
    TestDialog(const QString& className, QWidget* owner) : QDialog(owner), m_className(className) {
        auto* layout = new QVBoxLayout(this);
        m_combo = new platform::DBComboBoxEh(this);
        m_combo->setObjectName("DBComboBoxEh1");
        layout->addWidget(m_combo);
    }
    QDialog* Dialog() override { return this; }
    platform::DBComboBoxEh* centerCombo() override { return m_combo; }
    // Held until showEvent records them; a dialog that does not get this call records false and
    // two zeros.
    void setForced(bool forced, double balance, double closeMoney) override {
        m_forced = forced;
        m_balance = balance;
        m_closeMoney = closeMoney;
    }

    static inline QList<DialogVisit> visits;

protected:
    void showEvent(QShowEvent* e) override {
        QDialog::showEvent(e);
        // Recorded on showing and not in the constructor, because the entry fills in the centers
        // and the forced values after the factory has returned.
        visits.append(DialogVisit{objectName(), m_className, m_combo->items(), m_combo->keyItems(),
                                  m_combo->itemIndex(), m_forced, m_balance, m_closeMoney});
        // The modal loop is running once shown; end it from inside.
        QTimer::singleShot(0, this, &QDialog::reject);
    }

private:
    QString m_className;
    platform::DBComboBoxEh* m_combo;
    bool m_forced = false;
    double m_balance = 0;
    double m_closeMoney = 0;
};

inline void RegisterTestForms() {
    const char* mdi[] = {
        "Tfrm_OpenAccount",         "Tfrm_TransType",           "Tfrm_BalanceQuery",        "Tfrm_BalanceTranQry",
        "Tfrm_BalanceTranQry1",     "Tfrm_BalanceQuery2",       "Tfrm_DepositConfirm",      "Tfrm_SiteDepositQuery",
        "Tfrm_InputBalanceDetail",  "Tfrm_ExcelBalanceDetail",  "Tfrm_InputBalanceDetail1", "Tfrm_BalanceFee",
        "Tfrm_BalanceFeeSet",       "Tfrm_BalanceQuery1",       "Tfrm_SiteDepositQuery1",   "Tfrm_BalanceQry",
        "Tfrm_InputBalanceDetail2", "Tfrm_InputBalanceDetail3", "Tfrm_SiteBalanceTran",     "Tfrm_BalanceQry2",
        "Tfrm_SiteBalanceQry",      "Tfrm_CenterQuey",          "Tfrm_FinRptbyFinance"};
    for (const char* name : mdi) {
        const QString className = QString::fromLatin1(name);
        // The name is captured by value, since the loop's className is gone by the time the
        // factory runs.
        RegisterForm(className, MdiFormFactory([className](QWidget* owner) -> Tfrm_Basic* {
                         return new TestForm(className, owner);
                     }));
    }
    const char* dialogs[] = {"Tfrm_BalanceDeposit", "Tfrm_BalanceDeposit2", "Tfrm_BalanceDeposit1",
                             "Tfrm_BankRecharge_OL", "Tfrm_BalanceTransfer"};
    for (const char* name : dialogs) {
        const QString className = QString::fromLatin1(name);
        // The explicit factory type tells RegisterForm that a dialog is meant.
        RegisterForm(className, DialogFactory([className](QWidget* owner) -> IVoucherDialog* {
                         return new TestDialog(className, owner);
                     }));
    }
}
