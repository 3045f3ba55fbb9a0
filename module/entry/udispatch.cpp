/*
 * Turns a menu code into an open form or dialog. The code is split into a form name and a right
 * code, the name is looked up in a static table, and the row found decides how the form is opened.
 * MDI forms are kept in one instance variable per row and brought forward again while they live.
 * Dialogs first run an account query for the login's site on the shared dataset, fill their center
 * list from its rows, run modally and are freed afterwards. Exceptions are not caught here and
 * travel up to the caller of DispatchMenuCode.
 */
#include "udispatch.h"

#include "ucommon.h"
#include "usqltext.h"
#include "udm_BasicData.h"
#include "uformregistry.h"
#include "uhostcontext.h"
#include "ufrm_Basic.h"

#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/messageservice.h>

#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <memory>

namespace {

const QString kCaption = QStringLiteral("DLL调用");

// One instance variable per MDI entry, named as the menu form name.
QPointer<Tfrm_Basic> frm_OpenAccount, frm_TransType, frm_BalanceQuery, frm_BalanceTranQry, frm_BalanceTranQry1,
    frm_BalanceQuery2, frm_DepositConfirm, frm_SiteDepositQuery, frm_InputBalanceDetail, frm_ExcelBalanceDetail,
    frm_InputBalanceDetail1, frm_BalanceFee, frm_BalanceFeeSet, frm_BalanceQuery1, frm_SiteDepositQuery1,
    frm_BalanceQry, frm_InputBalanceDetail2, frm_InputBalanceDetail3, frm_SiteBalanceTran, frm_Balance_Radio,
    frm_SiteBalanceQry, frm_CenterQuey, frm_FinRptbyFinance;

// Short aliases that keep each table row below readable.
constexpr FormKind M = FormKind::Mdi;
constexpr FormKind D = FormKind::Dialog;
constexpr RightRule Menu = RightRule::Menu;
constexpr RightRule Fixed = RightRule::Fixed;

// An Mdi row must carry the address of an instance variable, because openMdi dereferences it
// without a check. A Dialog row leaves it null and needs a PreCheck other than None, since
// openDialog runs that query first. A Fixed row must supply its code.
const DispatchEntry kDispatchTable[] = {
    {"frm_OpenAccount", "Tfrm_OpenAccount", M, Menu, nullptr, PreCheck::None, &frm_OpenAccount},
    {"frm_TransType", "Tfrm_TransType", M, Menu, nullptr, PreCheck::None, &frm_TransType},
    {"frm_BalanceQuery", "Tfrm_BalanceQuery", M, Fixed, "111", PreCheck::None, &frm_BalanceQuery},
    {"frm_BalanceTranQry", "Tfrm_BalanceTranQry", M, Fixed, "111", PreCheck::None, &frm_BalanceTranQry},
    {"frm_BalanceTranQry1", "Tfrm_BalanceTranQry1", M, Fixed, "111", PreCheck::None, &frm_BalanceTranQry1},
    {"frm_BalanceQuery2", "Tfrm_BalanceQuery2", M, Fixed, "111", PreCheck::None, &frm_BalanceQuery2},
    {"frm_BalanceDeposit", "Tfrm_BalanceDeposit", D, Menu, nullptr, PreCheck::A, nullptr},
    {"frm_BalanceDeposit2", "Tfrm_BalanceDeposit2", D, Menu, nullptr, PreCheck::B, nullptr},
    {"frm_BalanceDeposit1", "Tfrm_BalanceDeposit1", D, Menu, nullptr, PreCheck::C, nullptr},
    {"frm_BankRecharge_OL", "Tfrm_BankRecharge_OL", D, Menu, nullptr, PreCheck::C, nullptr},
    {"frm_DepositConfirm", "Tfrm_DepositConfirm", M, RightRule::SecondOnly, nullptr, PreCheck::None,
     &frm_DepositConfirm},
    {"frm_SiteDepositQuery", "Tfrm_SiteDepositQuery", M, Menu, nullptr, PreCheck::None, &frm_SiteDepositQuery},
    {"frm_BalanceTransfer", "Tfrm_BalanceTransfer", D, Menu, nullptr, PreCheck::D, nullptr},
    {"frm_InputBalanceDetail", "Tfrm_InputBalanceDetail", M, Menu, nullptr, PreCheck::None, &frm_InputBalanceDetail},
    {"frm_ExcelBalanceDetail", "Tfrm_ExcelBalanceDetail", M, Menu, nullptr, PreCheck::None, &frm_ExcelBalanceDetail},
    {"frm_InputBalanceDetail1", "Tfrm_InputBalanceDetail1", M, Menu, nullptr, PreCheck::None, &frm_InputBalanceDetail1},
    {"frm_BalanceFee", "Tfrm_BalanceFee", M, Fixed, "000", PreCheck::None, &frm_BalanceFee},
    {"frm_BalanceFeeSet", "Tfrm_BalanceFeeSet", M, Fixed, "000", PreCheck::None, &frm_BalanceFeeSet},
    {"frm_BalanceQuery1", "Tfrm_BalanceQuery1", M, Menu, nullptr, PreCheck::None, &frm_BalanceQuery1},
    {"frm_SiteDepositQuery1", "Tfrm_SiteDepositQuery1", M, Menu, nullptr, PreCheck::None, &frm_SiteDepositQuery1},
    {"frm_BalanceQry", "Tfrm_BalanceQry", M, Menu, nullptr, PreCheck::None, &frm_BalanceQry},
    {"frm_InputBalanceDetail2", "Tfrm_InputBalanceDetail2", M, Menu, nullptr, PreCheck::None, &frm_InputBalanceDetail2},
    {"frm_InputBalanceDetail3", "Tfrm_InputBalanceDetail3", M, Menu, nullptr, PreCheck::None, &frm_InputBalanceDetail3},
    {"frm_SiteBalanceTran", "Tfrm_SiteBalanceTran", M, Menu, nullptr, PreCheck::None, &frm_SiteBalanceTran},
    // The menu name differs from the class name; the entry keeps its own instance.
    {"frm_Balance_Radio", "Tfrm_BalanceQry2", M, Fixed, "000", PreCheck::None, &frm_Balance_Radio},
    {"frm_SiteBalanceQry", "Tfrm_SiteBalanceQry", M, Fixed, "000", PreCheck::None, &frm_SiteBalanceQry},
    {"frm_CenterQuey", "Tfrm_CenterQuey", M, Fixed, "000", PreCheck::None, &frm_CenterQuey},
    {"frm_FinRptbyFinance", "Tfrm_FinRptbyFinance", M, Fixed, "000", PreCheck::None, &frm_FinRptbyFinance},
};

// A missing "MdiArea" property, or one holding another type, casts to null and falls through to a
// search of the host's child objects. Callers must expect null when there is no main form or no
// area.
QMdiArea* hostMdiArea() {
    QObject* host = HostMainForm();
    if (!host) return nullptr;
    const QVariant published = host->property("MdiArea");
    if (auto* area = qobject_cast<QMdiArea*>(published.value<QObject*>())) return area;
    return host->findChild<QMdiArea*>();
}

QWidget* hostWidget() {
    return qobject_cast<QWidget*>(HostMainForm());
}

// Answers for a form the table knows but whose class is not registered; a name missing from the
// table gets the error in DispatchMenuCode instead.
void notProvided() {
    platform::MessageService::instance().information(QStringLiteral("详细：此功能尚未提供！"), kCaption);
}

void showMdiForm(Tfrm_Basic* form) {
    // A QMdiSubWindow as parent means the form is already embedded, so its frame is shown and
    // activated instead of embedding the form again.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) {
        sub->show();
        if (QMdiArea* area = sub->mdiArea()) area->setActiveSubWindow(sub);
        sub->raise();
        return;
    }
    if (QMdiArea* area = hostMdiArea()) {
        form->ShowInMdiArea(area);
        return;
    }
    // A host without an MDI area: the form becomes a window of its own.
    form->setWindowFlags(Qt::Window);
    // Changing the window flags hides a widget in Qt, so showing must come after it.
    form->showMaximized();
    form->raise();
    form->activateWindow();
}

void openMdi(const DispatchEntry& entry, const QString& menuRightCode) {
    QPointer<Tfrm_Basic>& instance = *entry.instance;
    // The QPointer turns null by itself when the form is destroyed, so the next call builds a new
    // one. A form that still lives skips this block and keeps the right code it was created with.
    if (!instance) {
        const MdiFormFactory factory = FindMdiForm(QString::fromLatin1(entry.className));
        if (!factory) {
            notProvided();
            return;
        }
        Tfrm_Basic* form = factory(hostMdiArea());
        // The instance variable is still null here, so a later call tries the factory again.
        if (!form) return;
        if (form->objectName().isEmpty()) form->setObjectName(QString::fromLatin1(entry.formName));
        instance = form;
        // Set before showMdiForm, so the form has its rights by the time it appears.
        form->SetRightCode(RightCodeFor(entry, menuRightCode));
        form->SetInstanceVar(&instance);
    }
    showMdiForm(instance);
}

void openDialog(const DispatchEntry& entry) {
    platform::ClientDataSet& comm = *dm_BasicData->comm;
    // The dataset belongs to dm_BasicData and may still be open from earlier use; it is closed
    // before it gets a new query.
    comm.close();
    comm.setCommandText(PreCheckSql(entry.preCheck, GetGlobalValue(QStringLiteral("site"))));
    comm.open();

    // Check B ends without a message when no row matches or the user type is "2"; the other checks
    // tell the user that the site has no open account.
    if (entry.preCheck == PreCheck::B) {
        if (comm.recordCount() == 0 || GetGlobalValue(QStringLiteral("userType")) == QLatin1String("2")) return;
    } else if (comm.recordCount() == 0) {
        platform::MessageService::instance().warning(QStringLiteral("详细：您所在网点没有任何开户记录！"),
                                                     QStringLiteral("开户网点"));
        return;
    }

    const DialogFactory factory = FindDialog(QString::fromLatin1(entry.className));
    if (!factory) {
        notProvided();
        return;
    }
    IVoucherDialog* voucher = factory(hostWidget());
    if (!voucher) return;
    QPointer<QDialog> dialog = voucher->Dialog();
    // Whatever happens below, a dialog that is still there when we leave is freed.
    struct Free {
        // A reference to the QPointer, not a copied address: if the dialog is destroyed while it
        // runs, the pointer reads null and the delete does nothing.
        QPointer<QDialog>& d;
        ~Free() { delete d.data(); }
    } free{dialog};
    if (dialog && dialog->objectName().isEmpty()) dialog->setObjectName(QString::fromLatin1(entry.formName));

    comm.first();
    const QString centers = JoinFieldValues(comm, QStringLiteral("CENTER_NAME"), QStringLiteral("\r"));
    if (platform::DBComboBoxEh* combo = voucher->centerCombo()) {
        // Items and keys get the same list, so the key of an entry is the center name itself.
        combo->setItemsText(centers);
        combo->setKeyItemsText(centers);
        combo->setItemIndex(0);
        if (entry.preCheck == PreCheck::D) {
            // indexOf gives -1 when the finance center is not in the list; the first center then
            // stays selected.
            const int financeCenter = combo->items().indexOf(GetGlobalValue(QStringLiteral("FinanceCenter")));
            if (financeCenter >= 0) combo->setItemIndex(financeCenter);
        }
    }
    // Only the query of check B selects these two money columns, so they are read for it alone.
    if (entry.preCheck == PreCheck::B)
        voucher->setForced(true, comm.asFloat(QStringLiteral("CONFIRM_MONEY")),
                           comm.asFloat(QStringLiteral("CLOSE_MONEY")));
    if (dialog) dialog->exec();
}

}  // namespace

void SplitMenuCode(const QString& menuCode, QString* formName, QString* rightCode) {
    // Three characters or fewer leave no room for a name. The empty name then finds no table row,
    // and the user sees the unknown form error. Otherwise "frm_BalanceQry110" gives
    // "frm_BalanceQry" and "110".
    if (menuCode.size() <= 3) {
        *formName = QString();
        *rightCode = menuCode;
        return;
    }
    *formName = menuCode.left(menuCode.size() - 3);
    *rightCode = menuCode.right(3);
}

const DispatchEntry* FindDispatchEntry(const QString& formName) {
    if (formName.isEmpty()) return nullptr;
    for (const DispatchEntry& entry : kDispatchTable) {
        // Exact, case-sensitive match; the pointer returned refers to the static table and must
        // not be freed.
        if (formName == QLatin1String(entry.formName)) return &entry;
    }
    return nullptr;
}

QString RightCodeFor(const DispatchEntry& entry, const QString& menuRightCode) {
    switch (entry.rightRule) {
    case RightRule::Menu:
        return menuRightCode;
    case RightRule::Fixed:
        return QString::fromLatin1(entry.fixedCode);
    case RightRule::SecondOnly:
        // Keeps the middle digit and zeroes the others: "110" becomes "010", "101" becomes "000".
        // A code shorter than two characters also gives "000".
        return QLatin1Char('0') + (menuRightCode.size() >= 2 ? menuRightCode.mid(1, 1) : QStringLiteral("0")) +
               QLatin1Char('0');
    }
    return menuRightCode;
}

// Each query must return CENTER_NAME, which openDialog joins into the center list.
QString PreCheckSql(PreCheck check, const QString& site) {
    switch (check) {
    case PreCheck::A:
        return SqlText(u"select CENTER_NAME from tab_balance_account where site_name=")
            .text(site)
            .add(u" and BL_OPEN=1");
    case PreCheck::D:
        return SqlText(u"select CENTER_NAME from tab_balance_account where site_name=")
            .text(site)
            .add(u" and BL_OPEN=1 order by CENTER_NAME");
    case PreCheck::C:
        // The union drops duplicate rows, so a center open in both account tables is listed once.
        return SqlText(
                   u"select DISTINCT CENTER_NAME from (select a.center_name,a.site_name,a.BL_OPEN from "
                   u"tab_balance_account a union select a.center_name, a.site_name , a.BL_OPEN from "
                   u"tab_balance_account1 a) a where site_name=")
            .text(site)
            .add(u" and BL_OPEN=1");
    case PreCheck::B:
        // Leaves out accounts where the site is its own center. A null limit counts as 0: a
        // CLOSE_MONEY of 500 with a null CONFIRM_MONEY passes, while two nulls compare 0 > 0 and
        // fail.
        return SqlText(
                   u"select a.CENTER_NAME,a.site_name,a.CONFIRM_MONEY,a.WATCH_MONEY,a.CLOSE_MONEY,a.BL_OPEN  "
                   u"from tab_balance_account a where a.CENTER_NAME <> SITE_NAME  and "
                   u"nvl(a.CLOSE_MONEY,0)>nvl(a.CONFIRM_MONEY,0) and site_name=")
            .text(site)
            .add(u" and BL_OPEN=1");
    case PreCheck::None:
        break;
    }
    return QString();
}

void DispatchMenuCode(const QString& menuCode) {
    QString formName, rightCode;
    SplitMenuCode(menuCode, &formName, &rightCode);
    const DispatchEntry* entry = FindDispatchEntry(formName);
    if (!entry) {
        platform::MessageService::instance().error(QStringLiteral("详细：此窗体不存在！"), kCaption);
        return;
    }
    if (entry->kind == FormKind::Mdi)
        openMdi(*entry, rightCode);
    else
        openDialog(*entry);
}
