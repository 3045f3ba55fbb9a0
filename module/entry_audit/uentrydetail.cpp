/*
 * Carries a settlement row from typing or import to the database for forms that share one panel.
 * BuildPanel binds the boxes to the entry set and leaves them locked; FollowState opens them while
 * a row is edited. SetDefaults fills a new row, and CheckRow or FinishRow tests it before the post
 * and settles the sign of its amount. SaveRows applies the pending rows, and restoreRefused
 * appends the refused ones again, so they pass the form's insert and post handlers once more. The
 * form passes in the panel, the data sets and the last type.
 */
#include "uentrydetail.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "ufrm_Basic.h"
#include "ufrm_Info.h"
#include "usqltext.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbgridcolumn.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QLibrary>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <QHash>
#include <cmath>
#include <exception>
#include <iterator>
#include <utility>

using platform::ClientDataSet;
using platform::DataSetState;
using platform::DBGridColumn;
using platform::DBGridFooter;
using platform::MessageService;

namespace entrydetail {

namespace {

QString prefixed(const QString& text) {
    return QStringLiteral("详细：") + text;
}

// Reads the set's current row, so the caller has to position it first. A null field becomes an
// invalid QVariant and not empty text, which keeps null and empty apart when a row is copied.
QVariant textOrNull(const ClientDataSet& ds, int field) {
    return ds.isNullAt(ds.currentRow(), field) ? QVariant() : QVariant(ds.textAt(ds.currentRow(), field));
}

}  // namespace

// Shorthand for forms that differ only in the sum name box. The other options keep their defaults:
// no import button and amounts from -1000000 to 1000000.
EntryPanel BuildPanel(Tfrm_Basic* form, ClientDataSet* cds, bool withSumName, const std::function<void()>& save) {
    PanelOptions options;
    options.sumName = withSumName;
    return BuildPanel(form, cds, options, save);
}

// Creates the view, the boxes, the layout and the grid columns, in that order, and returns the
// pointers. cbbBALANCE_SUM_Name and btnImpExcel stay null when their option is off, so code using
// the panel has to test them first.
EntryPanel BuildPanel(Tfrm_Basic* form, ClientDataSet* cds, const PanelOptions& options,
                      const std::function<void()>& save) {
    const bool withSumName = options.sumName;
    EntryPanel p;
    QVBoxLayout* layout = NewFormLayout(form);
    auto* top = new QGridLayout;
    std::tie(p.Panel1, p.WorkPanel1) = NewTopPanel(layout, QStringLiteral("Panel1"), TopPanelStyle::Corner, top);
    p.Panel1->setFixedHeight(120);

    // Created before the boxes because they bind to its data source, although it enters the layout
    // after them, below the panel.
    p.DataView1 = new TDataView(form, QStringLiteral("DataView1"));
    p.DataView1->SetDataSet(cds);
    platform::DataSource* source = p.DataView1->DS;

    p.DBLookupComboboxEh3 =
        NewSiteLookup(p.Panel1, QStringLiteral("DBLookupComboboxEh3"), {QStringLiteral("站点编号"), 80},
                      {QStringLiteral("站点名称"), 120}, {QStringLiteral("所属站点"), 120});
    p.DBLookupComboboxEh3->setIndexField(QStringLiteral("SITE_CODE"));
    p.DBLookupComboboxEh3->setMinimumWidth(120);
    p.DBLookupComboboxEh3->setDataSource(source);
    p.DBLookupComboboxEh3->setDataField(QStringLiteral("SITE_NAME"));

    if (withSumName) {
        p.cbbBALANCE_SUM_Name = new QComboBox(p.Panel1);
        p.cbbBALANCE_SUM_Name->setObjectName(QStringLiteral("cbbBALANCE_SUM_Name"));
        p.cbbBALANCE_SUM_Name->setMinimumWidth(100);
    }
    p.DBComboBoxEh1 = NewControl<platform::DBComboBoxEh>(p.Panel1, QStringLiteral("DBComboBoxEh1"), source,
                                                         QStringLiteral("BALANCE_TYPE"));
    p.DBComboBoxEh1->setEditable(true);
    p.DBComboBoxEh1->setMinimumWidth(110);

    p.DBNumberEditEh2 = NewControl<platform::DBNumberEditEh>(p.Panel1, QStringLiteral("DBNumberEditEh2"), source,
                                                             QStringLiteral("BALANCE_CONFIRM_MONEY"));
    p.DBNumberEditEh2->setMinimumWidth(110);
    // The range is symmetric because the same field holds both signs: FinishRow may write the
    // amount back as a negative number, which must still fit the box.
    p.DBNumberEditEh2->setMinValue(-options.moneyRange);
    p.DBNumberEditEh2->setMaxValue(options.moneyRange);
    p.DBNumberEditEh2->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    p.DBNumberEditEh2->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));

    p.DBEditEh1 =
        NewControl<platform::DBEditEh>(p.Panel1, QStringLiteral("DBEditEh1"), source, QStringLiteral("BILL_CODE"));
    p.DBEditEh2 =
        NewControl<platform::DBMemoEh>(p.Panel1, QStringLiteral("DBEditEh2"), source, QStringLiteral("REMARK"));
    p.DBEditEh2->setFixedHeight(60);
    p.DBEditEh2->setTabChangesFocus(true);
    p.DBEditEh2->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    // A caption and its box take two grid columns, so column steps by 2. It ends at 6 without the
    // sum name box and at 8 with it; that box's step sits inside the condition, so leaving it out
    // opens no gap.
    int column = 0;
    AddCaptioned(top, 0, column, QStringLiteral("开户站点"), p.DBLookupComboboxEh3);
    if (p.cbbBALANCE_SUM_Name) AddCaptioned(top, 0, column += 2, QStringLiteral("统计名称"), p.cbbBALANCE_SUM_Name);
    AddCaptioned(top, 0, column += 2, QStringLiteral("结算类型"), p.DBComboBoxEh1);
    AddCaptioned(top, 0, column += 2, QStringLiteral("结算金额"), p.DBNumberEditEh2);
    AddCaptioned(top, 0, column += 2, QStringLiteral("运单编号"), p.DBEditEh1);
    if (options.importButton) {
        // The remark spans one column less than in the other branch, which frees column + 1 for
        // the button. With column at 6 the remark gets a span of 6 and the button goes into grid
        // column 7.
        AddCaptioned(top, 1, 0, QStringLiteral("备注"), p.DBEditEh2, column, Qt::AlignTop);
        p.btnImpExcel = NewButton(p.Panel1, QStringLiteral("btnImpExcel"), QStringLiteral("Excel导入"), Qt::NoFocus);
        p.btnImpExcel->setFlat(true);
        p.btnImpExcel->setFixedSize(78, 59);
        top->addWidget(p.btnImpExcel, 1, column + 1, Qt::AlignLeft | Qt::AlignTop);
    } else {
        AddCaptioned(top, 1, 0, QStringLiteral("备注"), p.DBEditEh2, column + 1, Qt::AlignTop);
    }
    top->setColumnStretch(column + 1, 1);

    p.Button1 = NewButton(p.Panel1, QStringLiteral("Button1"), QStringLiteral("保存"), Qt::NoFocus, save, true);

    // Links the boxes in reading order. The sum name box may be null; previous moves on only past
    // a box that exists, so the type box then follows the site box directly. The casts give the
    // list one common element type.
    QWidget* previous = p.DBLookupComboboxEh3;
    for (QWidget* next : {static_cast<QWidget*>(p.cbbBALANCE_SUM_Name), static_cast<QWidget*>(p.DBComboBoxEh1),
                          static_cast<QWidget*>(p.DBNumberEditEh2), static_cast<QWidget*>(p.DBEditEh1),
                          static_cast<QWidget*>(p.DBEditEh2)})
        if (next) {
            QWidget::setTabOrder(previous, next);
            previous = next;
        }

    layout->addWidget(p.DataView1, 1);
    p.DataView1->DataViewGrid->setColumns(
        {DBGridColumn(QStringLiteral("SITE_NAME"), QStringLiteral("开户站点"), 80),
         DBGridColumn(QStringLiteral("BALANCE_TYPE"), QStringLiteral("结算类型"), 70),
         DBGridColumn(QStringLiteral("BALANCE_CONFIRM_MONEY"), QStringLiteral("结算金额"), 70)
             .withFooters({DBGridFooter::staticText(QStringLiteral("总金额")), DBGridFooter::sum()}),
         DBGridColumn(QStringLiteral("BILL_CODE"), QStringLiteral("运单编号"), 80),
         DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 200)});
    p.DataView1->DataViewGrid->setFrozenCols(2);
    BindForm(form, p.DataView1, cds, nullptr, p.Button1);
    // Starts locked because no row is being typed yet. FollowState later reads the lock from the
    // site box, so the boxes have to begin in one common state.
    LockBoxes(p, true);
    return p;
}

// Sets the five bound boxes together. They must not be locked singly, since FollowState takes the
// site box's read-only flag as the state of the whole group. The sum name box is bound to no field
// here and is left alone.
void LockBoxes(const EntryPanel& p, bool on) {
    p.DBLookupComboboxEh3->setReadOnly(on);
    p.DBComboBoxEh1->setReadOnly(on);
    p.DBNumberEditEh2->setReadOnly(on);
    p.DBEditEh1->setReadOnly(on);
    p.DBEditEh2->setReadOnly(on);
}

// Compares the lock with the data set's state and acts only when they disagree. Going from
// browsing to Insert opens the boxes, going from Insert to Edit changes nothing, and returning to
// browsing locks them again.
void FollowState(const EntryPanel& p, ClientDataSet& cds) {
    p.DataView1->DSStateChange();
    const DataSetState state = cds.state();
    const bool editing = state == DataSetState::Edit || state == DataSetState::Insert || state == DataSetState::SetKey;
    if (p.DBLookupComboboxEh3->isReadOnly() && editing)
        LockBoxes(p, false);
    else if (!p.DBLookupComboboxEh3->isReadOnly() && !editing)
        LockBoxes(p, true);
}

// Uses exists and not a join, so a site with several open accounts at the center still appears
// once in the lookup list. An empty superiorSite means no restriction, not sites without a
// superior.
QString SiteQuery(const QString& center, bool exchangeOnly, const QString& superiorSite) {
    SqlText sql(
        u"select site_name,site_code,SUPERIOR_SITE from tab_site a where exists(select 1 from "
        u"tab_balance_account b where b.center_name=");
    sql.text(center).add(u" and b.site_name=a.site_name and b.BL_OPEN=1)").addIf(exchangeOnly, u" and a.BL_EXCHANGE=1");
    if (!superiorSite.isEmpty()) sql.add(u" and a.SUPERIOR_SITE=").text(superiorSite);
    return sql;
}

// Meant for a row just inserted, before the user's or the import's values go in, because it
// overwrites the fields it names. With an empty lastType, BALANCE_TYPE is left untouched and the
// type check will ask for it.
void SetDefaults(ClientDataSet& cds, const Stamp& stamp, const QString& lastType) {
    if (!lastType.isEmpty()) cds.setValue(QStringLiteral("BALANCE_TYPE"), lastType);
    // Read once so that BALANCE_DATE and OPERATA_DATE are equal. Both follow the client's clock,
    // while FINANCE_DATE comes from GetServerDateTime.
    const QDateTime now = QDateTime::currentDateTime();
    // Names made once: every row of a batch or an import passes here.
    static const QString names[] = {QStringLiteral("GUID"),
                                    QStringLiteral("BALANCE_DATE"),
                                    QStringLiteral("OPERATA_DATE"),
                                    QStringLiteral("BALANCE_PRE_CUR_MONEY"),
                                    QStringLiteral("BALANCE_PRE_CONFIRM_MONEY"),
                                    QStringLiteral("FINANCE_DATE"),
                                    QStringLiteral("SOURCE_TYPE"),
                                    QStringLiteral("CENTER_NAME"),
                                    QStringLiteral("BALANCE_BACK_CUR_MONEY"),
                                    QStringLiteral("BALANCE_BACK_CONFIRM_MONEY"),
                                    QStringLiteral("BALANCE_ORDER"),
                                    QStringLiteral("BL_CONFIRM"),
                                    QStringLiteral("BALANCE_MAN"),
                                    QStringLiteral("BALANCE_MAN_CODE"),
                                    QStringLiteral("BALANCE_SITE")};
    static const QString user = QStringLiteral("用户");
    // Paired with names by position: index 0 gives the row a fresh GUID, by which a refused row is
    // found again after a save, and index 7 puts stamp.center into CENTER_NAME.
    const QVariant values[] = {NewGuidString(), now, now, 0.0, 0.0, GetServerDateTime(), user,
                               stamp.center,    0.0, 0.0, 0,   1,   stamp.employeeName,  stamp.employeeCode,
                               stamp.site};
    // Catches an entry added to just one of the two lists. It cannot catch a changed order, so
    // names and values have to be edited together.
    static_assert(std::size(names) == std::size(values));
    for (size_t i = 0; i < std::size(names); ++i) cds.setValue(names[i], values[i]);
}

// Tests site, type and amount in that order and stops at the first failure, so the user sees one
// message at a time. An amount that is null or 0 is refused. A refusal from FinishRow shows its
// message without moving the focus.
bool CheckRow(QWidget* form, ClientDataSet& cds, const EntryPanel& p, ChargeSign charges, QString& lastType) {
    const QString caption = form->windowTitle();
    auto refuse = [&](QWidget* focus, const QString& message) {
        // Qt remembers a focus request made on a hidden widget and grants it when the widget is
        // shown, so a hidden box is passed over.
        if (focus->isVisible()) focus->setFocus(Qt::OtherFocusReason);
        MessageService::instance().warning(message, caption);
        return false;
    };
    if (cds.asString(QStringLiteral("SITE_NAME")).isEmpty()) return refuse(p.DBLookupComboboxEh3, SiteRequired);
    if (cds.asString(QStringLiteral("BALANCE_TYPE")).isEmpty()) return refuse(p.DBComboBoxEh1, TypeRequired);
    if (cds.isNull(QStringLiteral("BALANCE_CONFIRM_MONEY")) ||
        cds.asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")) == 0)
        return refuse(p.DBNumberEditEh2, MoneyRequired);

    return FinishRow(form, cds, p.DBComboBoxEh1->currentText(), charges, lastType,
                     [&](const QString& message) { MessageService::instance().warning(message, caption); });
}

// Changes the row as well as testing it: both money fields may be rewritten. The result of
// `refuse` is not used; the function itself returns false for an unknown type, before any field is
// touched.
bool FinishRow(QWidget* form, ClientDataSet& cds, const QString& typeText, ChargeSign charges, QString& lastType,
               const std::function<void(const QString&)>& refuse) {
    ClientDataSet* types = dm_GlobalData->BalanceType;
    const QString type = cds.asString(QStringLiteral("BALANCE_TYPE"));
    // locate moves the cursor of a set that lives in the global data module, so the position is
    // put back before either outcome. BL_INC has to be read in between, while the cursor is on the
    // found type.
    const platform::Bookmark at = types->bookmark();
    const bool found = types->locate(QStringLiteral("BALANCE_TYPE"), type);
    const int inc = found ? int(types->asInteger(QStringLiteral("BL_INC"))) : 0;
    types->gotoBookmark(at);
    if (!found) {
        refuse(prefixed(QStringLiteral("结算类型\"%1\"不存在！").arg(typeText)));
        return false;
    }
    // The sign comes from the type, not from what was typed. With BL_INC 1, -50 becomes 50;
    // otherwise Negate turns both 50 and -50 into -50, and Keep leaves the entry as it is.
    // Starting from the absolute value makes the step repeatable, so a restored row keeps its sign
    // when it passes again.
    const double amount = std::fabs(cds.asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")));
    if (inc == 1)
        cds.setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), amount);
    else if (charges == ChargeSign::Negate)
        cds.setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), -amount);

    const QString site = cds.asString(QStringLiteral("SITE_NAME"));
    // Gives a notice without refusing: the row is accepted either way. A null from the lookup
    // counts as not having left.
    const QVariant left =
        dm_GlobalData->AllSite->lookup(QStringLiteral("SITE_NAME"), {site}, QStringLiteral("BL_NOT_INPUT"));
    if (!left.isNull() && left.toInt() == 1)
        MessageService::instance().warning(
            prefixed(QStringLiteral("结算明细录入数据中网点【%1】已退网，请确认！").arg(site)), form->windowTitle());

    // Copied after the sign is settled, so both fields agree: an entered 50 that was negated is
    // stored as -50 in each.
    cds.setValue(QStringLiteral("BALANCE_CUR_MONEY"), cds.value(QStringLiteral("BALANCE_CONFIRM_MONEY")));
    // Reached only by an accepted row, so an unknown type does not become the default for the next
    // new row.
    if (type != lastType) lastType = type;
    return true;
}

QString TypeBoxText(const EntryPanel& p, const ClientDataSet& cds) {
    const QString shown = p.DBComboBoxEh1->currentText();
    return shown.isEmpty() ? cds.asString(QStringLiteral("BALANCE_TYPE")) : shown;
}

// Applies the same test as the notice in FinishRow, BL_NOT_INPUT equal to 1 in AllSite, so the
// coloured rows are those the notice speaks of.
void MarkLeftSites(platform::DBGridCellParams& params) {
    const QVariant left = dm_GlobalData->AllSite->lookup(
        QStringLiteral("SITE_NAME"), {params.value(QStringLiteral("SITE_NAME"))}, QStringLiteral("BL_NOT_INPUT"));
    if (!left.isNull() && left.toInt() == 1) params.background = QColor(0, 255, 255);
}

ImportEntry LoadImportEntry() {
    // Installed beside the program; the plain name falls back to the library path. Once
    // loaded it stays for the life of the process.
    static QLibrary library;
    // After a successful load later calls go straight to resolve; after a failure both names are
    // tried again.
    if (!library.isLoaded()) {
        for (const QString& name :
             QStringList{QCoreApplication::applicationDirPath() + QStringLiteral("/libImportFromExcel.so"),
                         QStringLiteral("ImportFromExcel")}) {
            library.setFileName(name);
            if (library.load()) break;
        }
    }
    if (!library.isLoaded()) return nullptr;
    // resolve finds the function by its unmangled name and gives null when it is absent, which the
    // cast keeps, so callers test one pointer for both failures. The signature is not checked:
    // ImportEntry must match what the library exports.
    return reinterpret_cast<ImportEntry>(library.resolve("exec"));
}

// The result is false in both cases, so a post handler can return it directly. While report
// collects the messages of a whole import, the property holds just the latest one.
bool ImportSession::Refuse(QWidget* form, ClientDataSet& cds, const QString& message) {
    if (importing) {
        report << message;
        // The library's own report gives the same reason for the row.
        cds.setProperty(ImportRefusalProperty, message);
    } else {
        MessageService::instance().warning(message, form->windowTitle());
    }
    return false;
}

void ImportSession::Run(QWidget* form, platform::DBGridEh* grid) {
    report.clear();
    if (!entry) {
        MessageService::instance().warning(ImportLibraryMissing, form->windowTitle());
    } else {
        // The library catches its own failures: nothing comes back through the call.
        importing = true;
        // The flag is up exactly for the length of this call. Posts made inside it reach Refuse
        // through the form's handlers and add report lines, where a warning box per row would halt
        // the import.
        entry(qobject_cast<QApplication*>(QCoreApplication::instance()), form->screen(), grid);
        importing = false;
        // ShowInfo gets the address of report, so the list is cleared after it and not before.
        if (!report.isEmpty()) Tfrm_Info::ShowInfo(&report, ImportReportTitle);
    }
    report.clear();
    importing = false;
}

namespace {

// Copies the refused rows into errs, empties cds, then appends them one by one. Going through
// append and post makes them pending inserts again, which the next save can send.
void restoreRefused(ClientDataSet& cds, ClientDataSet& errs, const QStringList& guids,
                    const platform::DataPacket& empty, const std::function<void()>& emptied) {
    errs.close();
    // Built from the same field definitions, so one index f means the same field in both sets
    // during the copying there and back.
    errs.createDataSet(cds.fieldDefs());
    const int fields = cds.fieldCount();
    // One pass over the rows instead of a search per refused row (a large import may leave
    // hundreds); the first row of a GUID, as a search would find it.
    const int guidField = cds.fieldIndex(QStringLiteral("GUID"));
    QHash<QString, int> rowOf;
    // -1 stands for a GUID not yet seen. The scan replaces it once, so of rows 2 and 5 with the
    // same GUID row 2 is kept; one still at -1 has no row in cds and is skipped below.
    for (const QString& guid : guids) rowOf.insert(guid.trimmed(), -1);
    for (int row = 0, rows = cds.recordCount(); row < rows && guidField >= 0; ++row) {
        const auto it = rowOf.find(cds.textAt(row, guidField));
        if (it != rowOf.end() && it.value() < 0) it.value() = row;
    }
    for (const QString& guid : guids) {
        const int row = rowOf.value(guid.trimmed(), -1);
        if (row < 0) continue;
        errs.append();
        for (int f = 0; f < fields; ++f)
            errs.setFieldValue(f, cds.isNullAt(row, f) ? QVariant() : QVariant(cds.textAt(row, f)));
        errs.post();
    }
    // Must follow the copying, since it discards the rows of cds. The hook then runs on the empty
    // set, before any row is back.
    cds.setData(empty);
    if (emptied) emptied();
    // Each row passes through the defaults and the checks again, its own values over the defaults.
    for (errs.first(); !errs.eof(); errs.next()) {
        cds.append();
        // Overwrites what the insert handler has just set, nulls and the former GUID included, so
        // the row keeps its identity across repeated saves.
        for (int f = 0; f < fields; ++f) cds.setFieldValue(f, textOrNull(errs, f));
        if (!cds.tryPost()) break;
    }
    // Only a carrier: its rows are no changes of the form's to keep.
    errs.close();
}

}  // namespace

// Returns early when nothing is pending and leaves lastType alone. Past that point the paths meet
// at the end, where lastType is cleared and the controls are enabled.
void SaveRows(QWidget* form, ClientDataSet& cds, ClientDataSet& errs, const EntryPanel& p,
              const platform::DataPacket& empty, const std::function<void()>& emptied, QString& lastType) {
    const QString caption = form->windowTitle();
    // The pending count is looked at before the row being typed is posted.
    if (cds.changeCount() == 0) {
        MessageService::instance().warning(SaveChanges::NothingToSave, caption);
        return;
    }
    platform::BusyCursor busy;
    // Paired with enableControls on the last line. A return added in between would leave the grid
    // and the boxes cut off from the data.
    cds.disableControls();
    bool stored = false;
    // Two conditions: the guarded call went through, and Store reported that the row being typed
    // could be posted.
    if (GuardedQuiet(form, [&] { stored = SaveChanges::Store(cds, p.DataView1->DataViewGrid, form); }) && stored) {
        // No surrounding transaction: each row is its own write, so the accepted rows are booked
        // and the refused ones stay pending for correction.
        QString failure;
        try {
            cds.applyUpdates(0);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
            // An empty failure means success below, where the set is emptied. An exception without
            // text therefore needs a substitute, or its refused rows would be dropped as if saved.
            if (failure.isEmpty()) failure = QStringLiteral("保存失败");
        }
        if (failure.isEmpty()) {
            cds.setData(empty);
            MessageService::instance().information(SaveChanges::Saved, caption);
        } else {
            QStringList guids;
            // Collects the GUIDs of the rows still in the delta, which are the refused ones. If
            // none can be named, there is nothing to restore and the exception's text is shown
            // instead.
            GuardedQuiet(form, [&] { DeltaToList(cds, *dm_BasicData->comm, guids, QStringLiteral("GUID")); });
            if (!guids.isEmpty()) {
                // The refused rows go back as a batch: the grid and the boxes follow once at the
                // end, not per row (each row's return to browsing would enable the controls again).
                platform::DataSource* source = p.DataView1->DS;
                const auto follow = std::exchange(source->onStateChange, nullptr);
                GuardedQuiet(form, [&] { restoreRefused(cds, errs, guids, empty, emptied); });
                source->onStateChange = follow;
                if (follow) follow(*source);
                MessageService::instance().warning(PartlySaved, caption);
            } else {
                ShowError(form, failure);
            }
        }
    }
    // Stands after the restore, whose posts can set the type again, so the next new row starts
    // without one.
    lastType.clear();
    cds.enableControls();
}

}  // namespace entrydetail
