#include "ufrm_InputBalanceDetail.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

using platform::ClientDataSet;
using platform::DataSetState;
using platform::DBGridColumn;
using platform::DBGridFooter;
using platform::MessageService;

namespace {

bool isEditState(DataSetState state) {
    return state == DataSetState::Edit || state == DataSetState::Insert || state == DataSetState::SetKey;
}

QString prefixed(const QString& text) { return QStringLiteral("详细：") + text; }

} // namespace

Tfrm_InputBalanceDetail::Tfrm_InputBalanceDetail(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(QStringLiteral("frm_InputBalanceDetail"));
    SetCaption(FormCaption);

    cds = NewDataSet(this, QStringLiteral("cds"));
    cds->setAllowedOperations(platform::Operation::Insert | platform::Operation::Modify | platform::Operation::Delete);
    cdsAccount = NewDataSet(this, QStringLiteral("cdsAccount"), true);
    ErrsCds = new ClientDataSet(this);
    ErrsCds->setObjectName(QStringLiteral("ErrsCds"));
    ds_cdsAccount = new platform::DataSource(cdsAccount, this);
    ds_cdsAccount->setObjectName(QStringLiteral("ds_cdsAccount"));

    buildLayout();

    cds->afterInsert = [this](ClientDataSet&) { cdsAfterInsert(); };
    cds->beforePost = [this](ClientDataSet&) { return cdsBeforePost(); };

    InitializeForm();
    FormCreate();
}

Tfrm_InputBalanceDetail::~Tfrm_InputBalanceDetail() { UnhookHandlers(cds, DataView1); }

void Tfrm_InputBalanceDetail::buildLayout() {
    QVBoxLayout* layout = NewFormLayout(this);
    auto* top = new QGridLayout;
    std::tie(Panel1, WorkPanel1) = NewTopPanel(layout, QStringLiteral("Panel1"), TopPanelStyle::Corner, top);
    Panel1->setFixedHeight(120);

    DataView1 = new TDataView(this, QStringLiteral("DataView1"));
    DataView1->SetDataSet(cds);
    platform::DataSource* source = DataView1->DS;

    DBLookupComboboxEh3 = NewSiteLookup(Panel1, QStringLiteral("DBLookupComboboxEh3"), {QStringLiteral("站点编号"), 80},
                                        {QStringLiteral("站点名称"), 120}, {QStringLiteral("所属站点"), 120});
    DBLookupComboboxEh3->setIndexField(QStringLiteral("SITE_CODE"));
    DBLookupComboboxEh3->setMinimumWidth(120);
    DBLookupComboboxEh3->setDataSource(source);
    DBLookupComboboxEh3->setDataField(QStringLiteral("SITE_NAME"));

    cbbBALANCE_SUM_Name = new QComboBox(Panel1);
    cbbBALANCE_SUM_Name->setObjectName(QStringLiteral("cbbBALANCE_SUM_Name"));
    cbbBALANCE_SUM_Name->setMinimumWidth(100);

    DBComboBoxEh1 = NewControl<platform::DBComboBoxEh>(Panel1, QStringLiteral("DBComboBoxEh1"), source,
                                                       QStringLiteral("BALANCE_TYPE"));
    DBComboBoxEh1->setEditable(true);
    DBComboBoxEh1->setMinimumWidth(110);

    DBNumberEditEh2 = NewControl<platform::DBNumberEditEh>(Panel1, QStringLiteral("DBNumberEditEh2"), source,
                                                           QStringLiteral("BALANCE_CONFIRM_MONEY"));
    DBNumberEditEh2->setMinimumWidth(110);
    DBNumberEditEh2->setMinValue(-1000000.0);
    DBNumberEditEh2->setMaxValue(1000000.0);
    DBNumberEditEh2->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    DBNumberEditEh2->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));

    DBEditEh1 = NewControl<platform::DBEditEh>(Panel1, QStringLiteral("DBEditEh1"), source, QStringLiteral("BILL_CODE"));
    DBEditEh2 = NewControl<platform::DBMemoEh>(Panel1, QStringLiteral("DBEditEh2"), source, QStringLiteral("REMARK"));
    DBEditEh2->setFixedHeight(60);
    DBEditEh2->setTabChangesFocus(true);
    DBEditEh2->setLineWrapMode(QPlainTextEdit::WidgetWidth);

    AddCaptioned(top, 0, 0, QStringLiteral("开户站点"), DBLookupComboboxEh3);
    AddCaptioned(top, 0, 2, QStringLiteral("统计名称"), cbbBALANCE_SUM_Name);
    AddCaptioned(top, 0, 4, QStringLiteral("结算类型"), DBComboBoxEh1);
    AddCaptioned(top, 0, 6, QStringLiteral("结算金额"), DBNumberEditEh2);
    AddCaptioned(top, 0, 8, QStringLiteral("运单编号"), DBEditEh1);
    AddCaptioned(top, 1, 0, QStringLiteral("备注"), DBEditEh2, 9, Qt::AlignTop);
    top->setColumnStretch(9, 1);

    Button1 = NewButton(Panel1, QStringLiteral("Button1"), QStringLiteral("保存"), Qt::NoFocus,
                        [this] { Button1Click(); }, true);

    setTabOrder(DBLookupComboboxEh3, cbbBALANCE_SUM_Name);
    setTabOrder(cbbBALANCE_SUM_Name, DBComboBoxEh1);
    setTabOrder(DBComboBoxEh1, DBNumberEditEh2);
    setTabOrder(DBNumberEditEh2, DBEditEh1);
    setTabOrder(DBEditEh1, DBEditEh2);

    layout->addWidget(DataView1, 1);
    DataView1->DataViewGrid->setColumns(
        {DBGridColumn(QStringLiteral("SITE_NAME"), QStringLiteral("开户站点"), 80),
         DBGridColumn(QStringLiteral("BALANCE_TYPE"), QStringLiteral("结算类型"), 70),
         DBGridColumn(QStringLiteral("BALANCE_CONFIRM_MONEY"), QStringLiteral("结算金额"), 70)
             .withFooters({DBGridFooter::staticText(QStringLiteral("总金额")), DBGridFooter::sum()}),
         DBGridColumn(QStringLiteral("BILL_CODE"), QStringLiteral("运单编号"), 80),
         DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 200)});
    DataView1->DataViewGrid->setFrozenCols(2);
    DataView1->DS->onStateChange = [this](platform::DataSource&) { DataView1DSStateChange(); };

    connect(cbbBALANCE_SUM_Name, &QComboBox::currentTextChanged, this, [this] { cbbBALANCE_SUM_NameChange(); });
    connect(DBComboBoxEh1, &QComboBox::currentTextChanged, this, [this] {
        if (!m_typeChangeDetached)
            DBComboBoxEh1Change();
    });
    BindForm(this, DataView1, cds, nullptr, Button1);
    setBoxesReadOnly(true);
}

QString Tfrm_InputBalanceDetail::AccountQuery(const QString& center) {
    return SqlText(u"select site_name,site_code,SUPERIOR_SITE from tab_site a where exists(select 1 from "
                   u"tab_balance_account b where b.center_name=")
        .text(center)
        .add(u" and b.site_name=a.site_name and b.BL_OPEN=1)");
}

void Tfrm_InputBalanceDetail::setBoxesReadOnly(bool on) {
    DBLookupComboboxEh3->setReadOnly(on);
    DBComboBoxEh1->setReadOnly(on);
    DBNumberEditEh2->setReadOnly(on);
    DBEditEh1->setReadOnly(on);
    DBEditEh2->setReadOnly(on);
}

void Tfrm_InputBalanceDetail::FormCreate() {
    LastBalanceType.clear();
    const LoginContext login = LoginContext::Read();
    Site = login.site;
    EmployeeName = login.employeeName;
    EmployeeCode = login.employeeCode;

    cds->setCommandText(EntrySetQuery);
    cds->open();
    m_emptyPacket = cds->data(false);

    cdsAccount->close();
    cdsAccount->setCommandText(AccountQuery(Site));
    cdsAccount->open();
    DBLookupComboboxEh3->setListSource(cdsAccount);

    FillSumNames();
}

void Tfrm_InputBalanceDetail::FillSumNames() {
    ClientDataSet* types = dm_GlobalData->BalanceType;
    QStringList names;
    if (types && types->active()) {
        const platform::Bookmark at = types->bookmark();
        for (types->first(); !types->eof(); types->next())
            if (types->asInteger(QStringLiteral("BL_INPUT")) == 1) {
                const QString name = types->asString(QStringLiteral("Sum_Name"));
                if (!names.contains(name))
                    names << name;
            }
        types->gotoBookmark(at);
    }
    const QSignalBlocker quiet(cbbBALANCE_SUM_Name);
    cbbBALANCE_SUM_Name->clear();
    cbbBALANCE_SUM_Name->addItems(names);
    cbbBALANCE_SUM_Name->setCurrentIndex(-1);
    if (cbbBALANCE_SUM_Name->count() > 0)
        cbbBALANCE_SUM_NameChange();
}

void Tfrm_InputBalanceDetail::cbbBALANCE_SUM_NameChange() {
    const QString name = cbbBALANCE_SUM_Name->currentText().trimmed();
    if (name.isEmpty())
        return;
    // The filter is the shared set's own expression language: the name's quotes are doubled.
    QString quoted = name;
    quoted.replace(u'\'', QStringLiteral("''"));
    const QStringList list = FilteredValues(*dm_GlobalData->BalanceType, QStringLiteral("BALANCE_TYPE"),
                                            QStringLiteral("BL_INPUT=1 and SUM_NAME='") + quoted + QStringLiteral("' "));
    m_typeChangeDetached = true;
    DBComboBoxEh1->setItems(list);
    DBComboBoxEh1->setKeyItems(list);
    if (DBComboBoxEh1->count() > 0)
        DBComboBoxEh1->setItemIndex(0);
    m_typeChangeDetached = false;
}

void Tfrm_InputBalanceDetail::DBComboBoxEh1Change() {
    const QString type = DBComboBoxEh1->currentText().trimmed();
    if (type.isEmpty())
        return;
    const QVariant sumName = dm_GlobalData->BalanceType->lookup(QStringLiteral("BL_INPUT;BALANCE_TYPE"),
                                                                {1, type}, QStringLiteral("Sum_Name"));
    if (sumName.isNull())
        return;
    // Only shows the row's sum name; the type list stays as it is.
    const QSignalBlocker quiet(cbbBALANCE_SUM_Name);
    cbbBALANCE_SUM_Name->setCurrentIndex(cbbBALANCE_SUM_Name->findText(sumName.toString()));
}

void Tfrm_InputBalanceDetail::cdsAfterInsert() {
    if (!LastBalanceType.isEmpty())
        cds->setValue(QStringLiteral("BALANCE_TYPE"), LastBalanceType);
    const QDateTime now = QDateTime::currentDateTime();
    SetFields(cds, {{"GUID", NewGuidString()},
                    {"BALANCE_DATE", now},
                    {"OPERATA_DATE", now},
                    {"BALANCE_PRE_CUR_MONEY", 0.0},
                    {"BALANCE_PRE_CONFIRM_MONEY", 0.0},
                    {"FINANCE_DATE", GetServerDateTime()},
                    {"SOURCE_TYPE", QStringLiteral("用户")},
                    {"CENTER_NAME", Site},
                    {"BALANCE_BACK_CUR_MONEY", 0.0},
                    {"BALANCE_BACK_CONFIRM_MONEY", 0.0},
                    {"BALANCE_ORDER", 0},
                    {"BL_CONFIRM", 1},
                    {"BALANCE_MAN", EmployeeName},
                    {"BALANCE_MAN_CODE", EmployeeCode},
                    {"BALANCE_SITE", Site}});
    if (cbbBALANCE_SUM_Name->currentText().isEmpty() && cbbBALANCE_SUM_Name->count() > 0) {
        {
            const QSignalBlocker quiet(cbbBALANCE_SUM_Name);
            cbbBALANCE_SUM_Name->setCurrentIndex(0);
        }
        cbbBALANCE_SUM_NameChange();
    }
}

bool Tfrm_InputBalanceDetail::cdsBeforePost() {
    auto refuse = [this](QWidget* focus, const QString& message) {
        if (focus->isVisible())
            focus->setFocus(Qt::OtherFocusReason);
        MessageService::instance().warning(message, windowTitle());
        return false;
    };
    if (cds->asString(QStringLiteral("SITE_NAME")).isEmpty())
        return refuse(DBLookupComboboxEh3, SiteRequired);
    if (cds->asString(QStringLiteral("BALANCE_TYPE")).isEmpty())
        return refuse(DBComboBoxEh1, TypeRequired);
    if (cds->isNull(QStringLiteral("BALANCE_CONFIRM_MONEY")) || cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")) == 0)
        return refuse(DBNumberEditEh2, MoneyRequired);

    const QVariant inc = dm_GlobalData->BalanceType->lookup(
        QStringLiteral("BALANCE_TYPE"), {cds->asString(QStringLiteral("BALANCE_TYPE"))}, QStringLiteral("BL_INC"));
    if (inc.isNull() && !dm_GlobalData->BalanceType->locate(QStringLiteral("BALANCE_TYPE"),
                                                           cds->value(QStringLiteral("BALANCE_TYPE")))) {
        MessageService::instance().warning(
            prefixed(QStringLiteral("结算类型\"%1\"不存在！").arg(DBComboBoxEh1->currentText())), windowTitle());
        return false;
    }
    const double amount = std::fabs(cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")));
    cds->setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), inc.toInt() == 1 ? amount : -amount);

    const QString site = cds->asString(QStringLiteral("SITE_NAME"));
    const QVariant left = dm_GlobalData->AllSite->lookup(QStringLiteral("site_name"), {site}, QStringLiteral("BL_NOT_INPUT"));
    if (!left.isNull() && left.toInt() == 1)
        MessageService::instance().warning(
            prefixed(QStringLiteral("结算明细录入数据中网点【%1】已退网，请确认！").arg(site)), windowTitle());

    cds->setValue(QStringLiteral("BALANCE_CUR_MONEY"), cds->value(QStringLiteral("BALANCE_CONFIRM_MONEY")));
    const QString type = cds->asString(QStringLiteral("BALANCE_TYPE"));
    if (type != LastBalanceType)
        LastBalanceType = type;
    return true;
}

void Tfrm_InputBalanceDetail::DataView1DSStateChange() {
    DataView1->DSStateChange();
    const bool editing = isEditState(cds->state());
    if (DBLookupComboboxEh3->isReadOnly() && editing)
        setBoxesReadOnly(false);
    else if (!DBLookupComboboxEh3->isReadOnly() && !editing)
        setBoxesReadOnly(true);
}

bool Tfrm_InputBalanceDetail::FormKeyDown(QKeyEvent* event) {
    // Enter in the remark posts the row and, after a new one, starts the next.
    return ListKeyDown(event, DataView1->DataViewGrid, [](QKeyEvent*) { return false; }, {DBEditEh2});
}

void Tfrm_InputBalanceDetail::emptyEntrySet() { cds->setData(m_emptyPacket); }

void Tfrm_InputBalanceDetail::Button1Click() {
    // The pending count is looked at before the row being typed is posted.
    if (cds->changeCount() == 0) {
        MessageService::instance().warning(SaveChanges::NothingToSave, windowTitle());
        return;
    }
    platform::BusyCursor busy;
    cds->disableControls();
    bool stored = false;
    if (GuardedQuiet(this, [&] { stored = SaveChanges::Store(*cds, DataView1->DataViewGrid, this); }) && stored) {
        // No surrounding transaction: each row is its own write, so the accepted rows are booked
        // and the refused ones stay pending for correction.
        QString failure;
        try {
            cds->applyUpdates(0);
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        if (failure.isEmpty()) {
            emptyEntrySet();
            MessageService::instance().information(SaveChanges::Saved, windowTitle());
        } else {
            QStringList guids;
            GuardedQuiet(this, [&] { DeltaToList(*cds, *dm_BasicData->comm, guids, QStringLiteral("GUID")); });
            if (!guids.isEmpty()) {
                GuardedQuiet(this, [&] { restoreRefusedRows(guids); });
                MessageService::instance().warning(PartlySaved, windowTitle());
            } else {
                ShowError(this, failure);
            }
        }
    }
    LastBalanceType.clear();
    cds->enableControls();
}

void Tfrm_InputBalanceDetail::restoreRefusedRows(const QStringList& guids) {
    ErrsCds->close();
    ErrsCds->createDataSet(cds->fieldDefs());
    const int fields = cds->fieldCount();
    for (const QString& guid : guids) {
        if (!cds->locate(QStringLiteral("GUID"), guid.trimmed()))
            continue;
        ErrsCds->append();
        for (int f = 0; f < fields; ++f)
            ErrsCds->setFieldValue(f, cds->isNullAt(cds->currentRow(), f) ? QVariant()
                                                                          : QVariant(cds->textAt(cds->currentRow(), f)));
        ErrsCds->post();
    }
    emptyEntrySet();
    {
        const QSignalBlocker quiet(cbbBALANCE_SUM_Name);
        cbbBALANCE_SUM_Name->setCurrentIndex(-1);
    }
    // Each row passes through the defaults and the checks again, its own values over the defaults.
    for (ErrsCds->first(); !ErrsCds->eof(); ErrsCds->next()) {
        cds->append();
        for (int f = 0; f < fields; ++f)
            cds->setFieldValue(f, ErrsCds->isNullAt(ErrsCds->currentRow(), f)
                                      ? QVariant()
                                      : QVariant(ErrsCds->textAt(ErrsCds->currentRow(), f)));
        if (!cds->tryPost())
            break;
    }
    // Only a carrier: its rows are no changes of the form's to keep.
    ErrsCds->close();
}
