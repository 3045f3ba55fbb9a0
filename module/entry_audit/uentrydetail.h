#pragma once
// What the three settlement entry forms share: the panel over the grid, the locking of the
// boxes, the defaults of a new row, the checks before a post, the site list and the save that
// brings refused rows back. Each form keeps its own handlers and calls these.

#include "balance_entry_audit_export.h"

#include <platform/datapacket.h>

#include "formscaffold.h"

#include <QString>
#include <QStringList>
#include <functional>

class QApplication;
class QComboBox;
class QScreen;
class QFrame;
class QPushButton;
class TDataView;
class TWorkPanel;
class Tfrm_Basic;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBGridEh;
struct DBGridCellParams;
class DBEditEh;
class DBLookupComboboxEh;
class DBMemoEh;
class DBNumberEditEh;
}  // namespace platform

struct EntryPanel {
    QFrame* Panel1 = nullptr;
    TWorkPanel* WorkPanel1 = nullptr;
    platform::DBLookupComboboxEh* DBLookupComboboxEh3 = nullptr;
    QComboBox* cbbBALANCE_SUM_Name = nullptr;  // only in the detail entry
    platform::DBComboBoxEh* DBComboBoxEh1 = nullptr;
    platform::DBNumberEditEh* DBNumberEditEh2 = nullptr;
    platform::DBEditEh* DBEditEh1 = nullptr;
    platform::DBMemoEh* DBEditEh2 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* btnImpExcel = nullptr;  // only in the fine entry and the import
    TDataView* DataView1 = nullptr;
};

// What the panel holds besides the common boxes.
struct PanelOptions {
    bool sumName = false;       // the 统计名称 box (detail entry)
    bool importButton = false;  // "Excel导入" right of the remark (fine entry, import)
    double moneyRange = 1000000.0;
};

namespace entrydetail {

// The data sets every family member has: the entry rows, the account list, the refused rows.
template <class Form>
void NewEntryDataSets(Form& form) {
    form.cds = NewDataSet(&form, QStringLiteral("cds"));
    form.cds->setAllowedOperations(platform::Operation::Insert | platform::Operation::Modify |
                                   platform::Operation::Delete);
    form.cdsAccount = NewDataSet(&form, QStringLiteral("cdsAccount"), true);
    form.ErrsCds = new platform::ClientDataSet(&form);
    form.ErrsCds->setObjectName(QStringLiteral("ErrsCds"));
    form.ds_cdsAccount = new platform::DataSource(form.cdsAccount, &form);
    form.ds_cdsAccount->setObjectName(QStringLiteral("ds_cdsAccount"));
}

// The panel's components under the form's own design-named members (every family member has them).
template <class Form>
void AdoptPanel(Form& form, const EntryPanel& p) {
    form.Panel1 = p.Panel1;
    form.WorkPanel1 = p.WorkPanel1;
    form.DBLookupComboboxEh3 = p.DBLookupComboboxEh3;
    form.DBComboBoxEh1 = p.DBComboBoxEh1;
    form.DBNumberEditEh2 = p.DBNumberEditEh2;
    form.DBEditEh1 = p.DBEditEh1;
    form.DBEditEh2 = p.DBEditEh2;
    form.Button1 = p.Button1;
    form.DataView1 = p.DataView1;
}

inline const QString EntrySetQuery = QStringLiteral("select * from tab_balance_detail where 1=0");
inline const QString SiteRequired = QStringLiteral("详细：结算网点必须选择！");
inline const QString TypeRequired = QStringLiteral("详细：结算类型必须选择！");
inline const QString MoneyRequired = QStringLiteral("详细：结算金额必须输入，并且不能为零！");
inline const QString PartlySaved =
    QStringLiteral("详细：结算明细录入部分数据保存成功，请确定剩余数据的结算网点在本结算中心有帐户并已启用！");

// The panel, its boxes bound to the entry set, the grid and the hidden save button.
BALANCE_ENTRY_AUDIT_EXPORT EntryPanel BuildPanel(Tfrm_Basic* form, platform::ClientDataSet* cds, bool withSumName,
                                                 const std::function<void()>& save);
BALANCE_ENTRY_AUDIT_EXPORT EntryPanel BuildPanel(Tfrm_Basic* form, platform::ClientDataSet* cds,
                                                 const PanelOptions& options, const std::function<void()>& save);
BALANCE_ENTRY_AUDIT_EXPORT void LockBoxes(const EntryPanel& panel, bool on);
// The grid frame's state steps, then the boxes open while a row is typed and lock after.
BALANCE_ENTRY_AUDIT_EXPORT void FollowState(const EntryPanel& panel, platform::ClientDataSet& cds);

// The sites with an open account at `center`; with the exchange right only; with a superior
// site, only its own subordinate sites.
BALANCE_ENTRY_AUDIT_EXPORT QString SiteQuery(const QString& center, bool exchangeOnly = false,
                                             const QString& superiorSite = QString());

struct Stamp {
    QString center;
    QString site;
    QString employeeName;
    QString employeeCode;
};
// The values of a new row (the last type first, when there is one).
BALANCE_ENTRY_AUDIT_EXPORT void SetDefaults(platform::ClientDataSet& cds, const Stamp& stamp, const QString& lastType);

enum class ChargeSign { Negate, Keep };
// The checks before a post from the site onwards; false when refused (the message is shown
// and the box focused). Keeps `lastType` in step with the posted row.
BALANCE_ENTRY_AUDIT_EXPORT bool CheckRow(QWidget* form, platform::ClientDataSet& cds, const EntryPanel& panel,
                                         ChargeSign charges, QString& lastType);

// The type looked up and the sign forced, the left-the-network notice (always a box), the
// current money and the last type: the tail every family member's checks share. A missing
// type goes to `refuse` with its message.
BALANCE_ENTRY_AUDIT_EXPORT bool FinishRow(QWidget* form, platform::ClientDataSet& cds, const QString& typeText,
                                          ChargeSign charges, QString& lastType,
                                          const std::function<void(const QString&)>& refuse);

// The type box's text, or the row's type when the box cannot show it (a type read from a
// spreadsheet that is not in its list), for the missing-type message.
BALANCE_ENTRY_AUDIT_EXPORT QString TypeBoxText(const EntryPanel& panel, const platform::ClientDataSet& cds);
// Rows of sites that left the network painted aqua.
BALANCE_ENTRY_AUDIT_EXPORT void MarkLeftSites(platform::DBGridCellParams& params);

// The spreadsheet import of the fine entry and the import form: the library's "exec" looked up
// once by name, the messages of refused rows collected while it runs.
using ImportEntry = void (*)(QApplication*, QScreen*, platform::DBGridEh*);
inline const QString ImportLibraryMissing =
    QStringLiteral("详细：从Excel导入数据的模块\"ImportFromExcel.dll\"未能成功装载！");
inline const QString ImportReportTitle = QStringLiteral("导入信息提示");
// The property the import library reads a refused row's reason from.
inline constexpr const char* ImportRefusalProperty = "importRefusal";

// Null when the library or its function cannot be found; the library stays loaded.
BALANCE_ENTRY_AUDIT_EXPORT ImportEntry LoadImportEntry();

struct BALANCE_ENTRY_AUDIT_EXPORT ImportSession {
    ImportEntry entry = nullptr;
    QStringList report;
    bool importing = false;

    // A failed check: a report line during an import, a warning box otherwise. Always false.
    bool Refuse(QWidget* form, platform::ClientDataSet& cds, const QString& message);
    // The import into the grid, then the report once; the load warning without the library.
    void Run(QWidget* form, platform::DBGridEh* grid);
};

// The save: nothing pending, the row being typed posted, each row applied on its own; on a
// refusal the grid keeps exactly the refused rows (through `errs`), `emptied` runs after the
// set is emptied and before they come back.
BALANCE_ENTRY_AUDIT_EXPORT void SaveRows(QWidget* form, platform::ClientDataSet& cds, platform::ClientDataSet& errs,
                                         const EntryPanel& panel, const platform::DataPacket& empty,
                                         const std::function<void()>& emptied, QString& lastType);

}  // namespace entrydetail
