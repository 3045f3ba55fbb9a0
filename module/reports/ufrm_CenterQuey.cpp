/*
 * Runs a waybill query form: the user searches by a list of bill codes or by a send-date range
 * with optional conditions, and one grid shows each waybill's charges and costs. The constructor
 * creates the datasets, then the widgets that refer to them, then loads the look-up lists and the
 * login's site. A click on Button1 turns the panel's input into one SQL statement around the
 * shared SelectList and FromPart, and its rows reach DataView1 through cds. Unless the login's
 * site is revu, SiteScope limits both kinds of query.
 */
#include "ufrm_CenterQuey.h"

#include "customerpagelookup.h"
#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_InputList.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridprinter.h>
#include <platform/dblookupcomboboxeh.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

using platform::DBGridColumn;
using platform::DBGridFooter;
using namespace Qt::StringLiterals;

namespace {

const QString Money = u"#,##0.00"_s;

// The select list: the waybill's own columns, the service name, the computed charges and the
// network fees booked on the waybill, the sending site's center and the destination's.
const QString SelectList =
    u" a.bill_code,a.send_site,a.CUSTOMER_NAME,a.DISPATCH_SITE,a.send_date,a.PIECE_NUMBER,a.FEE_WEIGHT,a.SEND_MAN,"
    u"a.SEND_GOODS_FEE,a.cube,a.SETTLEMENT_WEIGHT,a.Quotation_Type,a.SOON_PIECE_TYPE,a.DISPATCH_MODE,a.SupportValue,"
    u"a.PAYMENT_TYPE,a.NewUnitPrice,a.VOLUME_WEIGHT,a.BL_GoUpstairs_Fee,a.BL_Warehouse,a.BL_Check_FEE,"
    u"a.NewUnitPrice_Remark,a.FREIGHT,a.INSURANCE,a.GoUpstairs_Fee,a.WAREHOUSE_CUSTOM,a.CENTER_DISTILL,a.RE_TOPAYMENT,"
    u"a.Check_FEE,a.Document_Fee,a.Fuel_Fee,a.OTHER_FEE,a.FAVORABLE_FEE,a.customer_code,d.SERVIC_NAME,"
    u"nvl(a.Customer_fee,0)-nvl(a.FAVORABLE_FEE,0) as Customer_fee,(nvl(b.TRANSFER_FEE,0)+nvl(b.PAY_DISPATCH_FEE,0)+"
    u"nvl(b.REC_TOPAYMENT_CHARGE,0)+nvl(b.WAREHOUSE_FEE_REC,0)+nvl(b.OTHER_COME_FEE,0)+nvl(b.GOUPSTAIRS_FEE_REC,0)+"
    u"nvl(b.FUEL_FEE,0)+nvl(b.BIG_GOODS_DISP_FEE,0)) as sumRec,b.BIG_GOODS_DISP_FEE,b.PAY_DISPATCH_FEE,"
    u"b.WAREHOUSE_FEE_REC,b.OTHER_COME_FEE,b.GOUPSTAIRS_FEE_REC,b.TRANSFER_FEE as TRANSFER_FEE1,"
    u"b.REC_TOPAYMENT_CHARGE as REC_TOPAYMENT_CHARGE1,b.PAY_TOPAYMENT_CHARGE as PAY_TOPAYMENT_CHARGE1,"
    u"b.FUEL_FEE as FUEL_FEE1,c.SUPERIOR_SITE,(select /*+index(t,TAB_SITE_U)*/ t.SUPERIOR_SITE from TAB_SITE t where "
    u"t.site_name=a.DISPATCH_SITE) as dis_center"_s;
// SelectList and the conditions added later use the aliases a, b, c and d, so they cannot be
// renamed here alone; c is the sending site. The left joins keep a waybill without an account,
// site or service row. The space at the end matters, as DateQueryText goes on directly with
// "where".
const QString FromPart =
    u" from TAB_BILL a  left join TAB_ACCOUNT_LIST b on a.bill_code=b.bill_code left join tab_site c on "
    u"a.send_site=c.site_name  left join TAB_SERVICMODE d on a.SERVICMODE=d.SERVIC_CODE "_s;

DBGridColumn col(const char* field, const char16_t* title, int width = 80) {
    return DBGridColumn(QString::fromLatin1(field), QString::fromUtf16(title), width).readOnlyColumn();
}
// A footer: its text followed by the column's sum.
DBGridColumn foot(DBGridColumn c, const char16_t* text, const QString& format = QString()) {
    DBGridFooter f = DBGridFooter::sum(format);
    f.text = QString::fromUtf16(text);
    return c.withFooters({f});
}
DBGridColumn fee(const char* field, const char16_t* title, const char16_t* footer = u"总费用", int width = 80) {
    return foot(col(field, title, width).format(Money), footer, Money);
}
DBGridColumn flag(const char* field, const char16_t* title, int width = 80) {
    DBGridColumn c =
        DBGridColumn::checkColumn(QString::fromLatin1(field), QString::fromUtf16(title), width).readOnlyColumn();
    c.checkedValue = u"1"_s;
    c.uncheckedValue = u"0"_s;
    return c;
}

// Key and list field are the same, so the text shown is also the key. DateQueryText can therefore
// put the box's text straight into a condition.
platform::DBLookupComboboxEh* lookup(QWidget* parent, const char* name, const QString& key,
                                     std::initializer_list<std::tuple<const char*, const char16_t*, int>> columns) {
    auto* box = new platform::DBLookupComboboxEh(parent);
    box->setObjectName(QLatin1String(name));
    box->setKeyField(key);
    box->setListField(key);
    QList<platform::GridColumn> shown;
    for (const auto& [field, title, width] : columns) {
        platform::GridColumn c;
        c.fieldName = QLatin1String(field);
        c.title = QString::fromUtf16(title);
        c.width = width;
        shown << c;
    }
    box->setDropDownColumns(shown);
    box->setMinimumWidth(120);
    OnExit(box, [box] { ResolveLookupText(*box); });
    return box;
}

}  // namespace

Tfrm_CenterQuey::Tfrm_CenterQuey(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_CenterQuey"_s);
    SetCaption(FormCaption);
    cds = NewDataSet(this, u"cds"_s, true);
    cds_paymentType = NewDataSet(this, u"cds_paymentType"_s, true);
    cds_site = NewDataSet(this, u"cds_site"_s, true);
    // buildLayout hands cds to DataView1 and BindForm, and FormCreate fills boxes that buildLayout
    // makes, so the datasets come first and FormCreate last.
    buildLayout();
    InitializeForm();
    FormCreate();
}

// This body runs before QObject's destructor deletes the children, so DataView1 still exists while
// the handlers are taken off.
Tfrm_CenterQuey::~Tfrm_CenterQuey() {
    UnhookHandlers(cds, DataView1);
}

void Tfrm_CenterQuey::buildLayout() {
    QVBoxLayout* form = NewFormLayout(this);
    auto* top = new QGridLayout;
    std::tie(Panel1, WorkPanel1) = NewTopPanel(form, u"Panel1"_s, TopPanelStyle::Strip, top);
    InputList1 = NewControl<TInputList>(Panel1, u"InputList1"_s);
    QGroupBox* dates = nullptr;
    std::tie(dates, DBDateTimeEditEh3, DBDateTimeEditEh4) = NewDateRangeBox(
        Panel1, u"GroupBox1"_s, u"寄件日期(31天以内)"_s, u"DBDateTimeEditEh3"_s, u"DBDateTimeEditEh4"_s);
    DBLookupComboboxEh5 = NewSiteLookup(Panel1, u"DBLookupComboboxEh5"_s, {u"站点编号"_s, 80}, {u"站点名称"_s, 120},
                                        {u"所属站点"_s, 120});
    DBLookupComboboxEh5->setMinimumWidth(120);
    // Two boxes of this type look up customers, this one by name and customer_code by code. They
    // feed separate conditions in DateQueryText, so filling both demands a match on both.
    DBLookupComboboxEh1 = NewControl<CustomerPageLookup>(Panel1, u"DBLookupComboboxEh1"_s);
    DBLookupComboboxEh1->setKeyField(u"customer_name"_s);
    DBLookupComboboxEh2 = lookup(Panel1, "DBLookupComboboxEh2", u"MODE_NAME"_s,
                                 {{"MODE_CODE", u"支付类型编号", 80}, {"MODE_NAME", u"支付类型", 120}});
    // DateQueryText compares the chosen text with 加盟部 and 营业部. Renaming a choice here alone would
    // silently drop its condition; 全部 matches neither and adds none.
    DBComboBoxEh1 =
        NewChoices<platform::DBComboBoxEh>(Panel1, u"DBComboBoxEh1"_s, {u"全部"_s, u"加盟部"_s, u"营业部"_s});
    DBLookupComboboxEh4 = NewSiteLookup(Panel1, u"DBLookupComboboxEh4"_s, {u"站点编号"_s, 80}, {u"站点名称"_s, 120},
                                        {u"所属站点"_s, 120});
    DBLookupComboboxEh6 = NewSiteLookup(Panel1, u"DBLookupComboboxEh6"_s, {u"站点编号"_s, 80}, {u"站点名称"_s, 120},
                                        {u"所属站点"_s, 120});
    customer_code = NewControl<CustomerPageLookup>(Panel1, u"customer_code"_s);
    customer_code->setKeyField(u"customer_code"_s);
    for (QWidget* w : {static_cast<QWidget*>(DBLookupComboboxEh1), static_cast<QWidget*>(customer_code)})
        w->setMinimumWidth(140);
    Button1 = NewButton(
        Panel1, u"Button1"_s, u"查询"_s, Qt::NoFocus, [this] { Button1Click(); }, true);
    // The input list takes column 0 over three rows and the date box columns 1 to 4 of row 0. The
    // captioned controls therefore begin in row 1 there, and in row 0 from column 5 on.
    top->addWidget(InputList1, 0, 0, 3, 1);
    top->addWidget(dates, 0, 1, 1, 4);
    const std::tuple<int, int, const char16_t*, QWidget*> captioned[] = {
        {1, 1, u"寄件网点", DBLookupComboboxEh5}, {1, 3, u"客户名称", DBLookupComboboxEh1},
        {2, 1, u"支付类型", DBLookupComboboxEh2}, {2, 3, u"网点类型", DBComboBoxEh1},
        {0, 5, u"始发中心", DBLookupComboboxEh4}, {1, 5, u"到达中心", DBLookupComboboxEh6},
        {2, 5, u"客户编号", customer_code}};
    for (const auto& [row, column, caption, control] : captioned)
        AddCaptioned(top, row, column, QString::fromUtf16(caption), control);
    top->setColumnStretch(7, 1);

    DataView1 = new TDataView(this, u"DataView1"_s);
    DataView1->SetDataSet(cds);
    form->addWidget(DataView1, 1);
    // Field names follow the aliases in SelectList: FUEL_FEE1 comes from b, because a.Fuel_Fee is
    // selected as well. Customer_fee already has the discount taken off, with NULL read as 0: a
    // fee of 120 and a discount of 20 give 100. sumRec adds the eight 成本信息 fees listed before it,
    // also with NULL as 0, so one empty fee does not empty the total.
    DataView1->DataViewGrid->setColumns({col("BILL_CODE", u"运单信息|运单编号"),
                                         col("SEND_SITE", u"运单信息|网点名称"),
                                         col("SUPERIOR_SITE", u"运单信息|寄件中心"),
                                         col("CUSTOMER_NAME", u"运单信息|客户名称"),
                                         col("DISPATCH_SITE", u"运单信息|目的地"),
                                         col("dis_center", u"运单信息|目的地中心"),
                                         col("SEND_DATE", u"运单信息|寄件日期", 100),
                                         col("SEND_MAN", u"运单信息|寄件人"),
                                         foot(col("PIECE_NUMBER", u"运单信息|件数"), u"总件数", u"#,##0"_s),
                                         foot(col("FEE_WEIGHT", u"运单信息|实际重量"), u"总重量"),
                                         foot(col("CUBE", u"运单信息|体积"), u"总体积"),
                                         foot(col("VOLUME_WEIGHT", u"运单信息|体积重量"), u"总重量"),
                                         foot(col("SETTLEMENT_WEIGHT", u"运单信息|结算重量"), u"总重量"),
                                         col("Quotation_Type", u"运单信息|计费方式"),
                                         col("SOON_PIECE_TYPE", u"运单信息|快件类型"),
                                         col("DISPATCH_MODE", u"运单信息|服务方式"),
                                         fee("SupportValue", u"运单信息|保价金额"),
                                         col("PAYMENT_TYPE", u"运单信息|支付方式"),
                                         col("SERVIC_NAME", u"运单信息|业务类型"),
                                         col("CUSTOMER_CODE", u"运单信息|客户编号", 100),
                                         fee("NewUnitPrice", u"运单信息|单价"),
                                         flag("BL_GoUpstairs_Fee", u"运单信息|上楼费标识"),
                                         flag("BL_Warehouse", u"运单信息|进仓服务费标识", 90),
                                         flag("BL_Check_FEE", u"运单信息|清点费标识"),
                                         col("NewUnitPrice_Remark", u"运单信息|修改原因"),
                                         fee("FREIGHT", u"收费信息|运费"),
                                         fee("CENTER_DISTILL", u"收费信息|预付"),
                                         fee("RE_TOPAYMENT", u"收费信息|返款"),
                                         fee("INSURANCE", u"收费信息|收保价费"),
                                         fee("GoUpstairs_Fee", u"收费信息|收上楼费"),
                                         fee("FAVORABLE_FEE", u"收费信息|折让", u"总金额"),
                                         fee("WAREHOUSE_CUSTOM", u"收费信息|收进仓费"),
                                         fee("Check_FEE", u"收费信息|清点费"),
                                         fee("Document_Fee", u"收费信息|制单费"),
                                         fee("Fuel_Fee", u"收费信息|收燃油费"),
                                         fee("OTHER_FEE", u"收费信息|收其他费用"),
                                         fee("SEND_GOODS_FEE", u"收费信息|送货费", u"合计"),
                                         fee("Customer_fee", u"收费信息|费用合计"),
                                         fee("TRANSFER_FEE1", u"成本信息|收中转费"),
                                         fee("PAY_DISPATCH_FEE", u"成本信息|收派件费"),
                                         fee("REC_TOPAYMENT_CHARGE1", u"成本信息|收到付款手续费", u"总费用", 90),
                                         fee("BIG_GOODS_DISP_FEE", u"成本信息|付超重费"),
                                         fee("OTHER_COME_FEE", u"成本信息|收其他费用"),
                                         fee("GOUPSTAIRS_FEE_REC", u"成本信息|收上楼费"),
                                         fee("WAREHOUSE_FEE_REC", u"成本信息|收进仓费"),
                                         fee("FUEL_FEE1", u"成本信息|收燃油费"),
                                         fee("sumRec", u"成本信息|费用合计")});
    // foot() puts text and sum into a single footer per column, so one row shows both.
    DataView1->DataViewGrid->setFooterRowCount(1);
    BindForm(this, DataView1, cds, Button1, nullptr);
}

void Tfrm_CenterQuey::FormCreate() {
    // SiteScope reads Site, so it has to be set before the first query by button.
    Site = GetGlobalValue(u"site"_s);
    // Only cds moves to the report server, and only if one is set; the two look-up datasets below
    // are not redirected.
    if (dm_GlobalData->ReportServer) cds->setRemoteServer(dm_GlobalData->ReportServer);
    RunQuery(this, nullptr, cds_paymentType, u"select /*+index(a,)*/ a.* from TAB_PAY_MODE a"_s);
    RunQuery(this, nullptr, cds_site, u"select /*+index(a,)*/ a.* from TAB_SITE a where a.type='中心'"_s);
    DBLookupComboboxEh5->setListSource(dm_GlobalData->AllSite);
    DBLookupComboboxEh2->setListSource(cds_paymentType);
    // Both center boxes list the same dataset, cds_site. It holds the sites whose type is exactly
    // 中心, so types that merely contain the word are not offered.
    DBLookupComboboxEh4->setListSource(cds_site);
    DBLookupComboboxEh6->setListSource(cds_site);
    for (CustomerPageLookup* box : {DBLookupComboboxEh1, customer_code}) {
        box->setConnection(dm_BasicData->HostConnection);
        box->setAllCustomers(true);
    }
    ShowWholeDay(DBDateTimeEditEh3, DBDateTimeEditEh4, QDate::currentDate());
}

// The result begins with "and", so the caller's text must already have a where clause. For revu it
// is empty, which means no limit on sites. The column comes with its alias because the two queries
// restrict different tables.
QString Tfrm_CenterQuey::SiteScope(const QString& column) const {
    if (Site == u"revu"_s) return QString();
    return u" and "_s + BuildInCondition(*dm_GlobalData->loginSiteOwner, u"site_name"_s, column, 999);
}

// Looks for the listed bill codes alone: dates and the other boxes are ignored, and only SiteScope
// still applies, on the waybill's own scan_site. Button1Click makes sure that inList is not empty.
QString Tfrm_CenterQuey::BillQueryText(const QString& inList) const {
    SqlText sql(u"select /*+index(a,TAB_BILL_P)*/");
    return sql.add(SelectList).add(FromPart).add(u" where a.bill_code in").add(inList).add(SiteScope(u"a.scan_site"_s));
}

// The date range is a fixed part of the text, while each other box adds a condition only when it
// is filled. The conditions are joined by "and", so every further box narrows the result.
QString Tfrm_CenterQuey::DateQueryText() const {
    SqlText sql(u"select /*+index(a,TAB_BILL_L)*/");
    sql.add(SelectList).add(FromPart).add(u"where a.send_date  between ").date(DBDateTimeEditEh3->text()).add(u" and ");
    sql.date(DBDateTimeEditEh4->text()).add(u" ");
    const QString site = DBLookupComboboxEh5->text();
    // Takes the chosen site and the sites below it; revu counts like an empty box. The case turns
    // the chosen site's superior into '', which is NULL in Oracle, so a site that is its own
    // superior cannot start a loop.
    sql.when(!site.isEmpty() && site != u"revu"_s, [&](SqlText& s) {
        s.add(
             u" and a.send_site in (select /*+index(a,TAB_SITE_I3)*/ tt.SITE_NAME from tab_site tt start with "
             u"tt.SITE_NAME=")
            .text(site)
            .add(u" connect by prior tt.SITE_NAME=(case tt.SITE_NAME when ")
            .text(site)
            .add(u" then '' else tt.SUPERIOR_SITE end))");
    });
    const QString customer = DBLookupComboboxEh1->text(), payment = DBLookupComboboxEh2->text();
    sql.when(!customer.isEmpty(), [&](SqlText& s) { s.add(u" and a.CUSTOMER_NAME=").text(customer); });
    sql.when(!payment.isEmpty(), [&](SqlText& s) { s.add(u" and a.PAYMENT_TYPE=").text(payment); });
    // TYPE_KIND is read from c, so this filters by the kind of the sending site, not of the
    // destination.
    sql.addIf(DBComboBoxEh1->text() == u"加盟部"_s, u" and c.TYPE_KIND='加盟部'");
    sql.addIf(DBComboBoxEh1->text() == u"营业部"_s, u" and c.TYPE_KIND='营业部'");
    const QString from = DBLookupComboboxEh4->text(), to = DBLookupComboboxEh6->text(), code = customer_code->text();
    sql.when(!from.isEmpty(), [&](SqlText& s) { s.add(u" and c.SUPERIOR_SITE=").text(from); });
    sql.when(!code.isEmpty(), [&](SqlText& s) { s.add(u" and a.customer_code=").text(code); });
    // The sending site's center is at hand in c, but the destination site is not joined, and an
    // Oracle where clause cannot use the select alias dis_center. So exists looks up the
    // destination's center again.
    sql.when(!to.isEmpty(), [&](SqlText& s) {
        s.add(
             u" and exists(select /*+index(t,TAB_SITE_U)*/ 1 from TAB_SITE t where t.site_name=a.DISPATCH_SITE and "
             u"t.SUPERIOR_SITE=")
            .text(to)
            .add(u")");
    });
    // The scope here tests b.scan_site, not a.scan_site. For logins other than revu, a waybill
    // without a TAB_ACCOUNT_LIST row has NULL there and drops out in spite of the left join.
    return sql.add(SiteScope(u"b.scan_site"_s));
}

void Tfrm_CenterQuey::Button1Click() {
    if (InputList1->CheckBox1->isChecked()) {
        // Closed before the list is read, so that an empty list leaves no rows from the last query
        // on show.
        cds->close();
        const QString inList = InputList1->BillList();
        if (inList.isEmpty()) return;
        RunQuery(this, WorkPanel1, cds, BillQueryText(inList));
        return;
    }
    // A true result ends the click before anything is queried, so the rows of the last query stay.
    // The 31 is the limit named in the title of the date box and has to change with it.
    if (CheckDateRange(DBDateTimeEditEh3->text(), DBDateTimeEditEh4->text(), 31, true)) return;
    RunQuery(this, WorkPanel1, cds, DateQueryText());
    DataView1->DataViewPrint->setConditions(
        {{u"寄件日期"_s, DBDateTimeEditEh3->text() + u" 至 "_s + DBDateTimeEditEh4->text()},
         {u"寄件网点"_s, DBLookupComboboxEh5->text()},
         {u"客户名称"_s, DBLookupComboboxEh1->text()},
         {u"始发中心"_s, DBLookupComboboxEh4->text()},
         {u"到达中心"_s, DBLookupComboboxEh6->text()}});
}
