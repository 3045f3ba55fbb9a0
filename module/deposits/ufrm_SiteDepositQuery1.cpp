/*
 * Lists the wallet recharge rows of a period and lets the user act on the current one.
 * Button1Click gathers widget and login values into a QueryScope, and QueryText turns that into
 * SQL for cds. The other actions use the row cds stands on: btn1Click and btModifyClick both get
 * the status service's answer through askStatus, the first to show it, the second to decide
 * whether the row may be marked paid, and a double click opens the address stored for the row's
 * GUID. These three do nothing while cds is closed or empty.
 */
#include "ufrm_SiteDepositQuery1.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "urecharge.h"
#include "usqltext.h"

#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/httpclient.h>
#include <platform/inistorage.h>
#include <platform/messageservice.h>
#include <platform/urlopener.h>

#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

using platform::MessageService;

QPointer<Tfrm_SiteDepositQuery1> frm_SiteDepositQuery1;

Tfrm_SiteDepositQuery1::Tfrm_SiteDepositQuery1(QWidget* owner) : Tfrm_BasicBoot(owner) {
    setObjectName(QStringLiteral("frm_SiteDepositQuery1"));
    SetCaption(FormCaption);
    cds = NewDataSet(this, QStringLiteral("cds"), true);
    buildLayout();
    InitializeForm();
    frm_SiteDepositQuery1 = this;
    FormCreate();
}

Tfrm_SiteDepositQuery1::~Tfrm_SiteDepositQuery1() {
    // The child objects are deleted later, by the base class, so the handlers are detached here
    // while the form is still complete.
    UnhookHandlers(cds, DataView1);
    if (frm_SiteDepositQuery1 == this) frm_SiteDepositQuery1 = nullptr;
}

void Tfrm_SiteDepositQuery1::buildLayout() {
    QVBoxLayout* layout = NewFormLayout(this);
    auto* row = new QHBoxLayout;
    std::tie(TopPanel, WorkPanel1) = NewTopPanel(layout, QStringLiteral("TopPanel"), TopPanelStyle::Strip, row);

    DBLookupComboboxEh1 =
        NewSiteLookup(TopPanel, QStringLiteral("DBLookupComboboxEh1"), {QStringLiteral("网点编号"), 70},
                      {QStringLiteral("网点名称"), 120}, {QStringLiteral("所属网点"), 120});
    DBLookupComboboxEh1->setIndexField(QStringLiteral("SITE_CODE"));
    AddCaptioned(row, QStringLiteral("付款网点"), DBLookupComboboxEh1);
    // QueryText compares just the two payment states; 全部 matches neither and so adds no condition.
    DBComboBoxEh1 = NewChoices<platform::DBComboBoxEh>(
        TopPanel, QStringLiteral("DBComboBoxEh1"),
        {QStringLiteral("全部"), QStringLiteral("支付成功"), QStringLiteral("等待支付")});
    AddCaptioned(row, QStringLiteral("支付状态"), DBComboBoxEh1);
    std::tie(GroupBox1, DBDateTimeEditEh1, DBDateTimeEditEh2) =
        NewDateRangeBox(TopPanel, QStringLiteral("GroupBox1"), QStringLiteral("查询日期范围(31天以内)"),
                        QStringLiteral("DBDateTimeEditEh1"), QStringLiteral("DBDateTimeEditEh2"));
    row->addWidget(GroupBox1);
    btn1 =
        NewButton(TopPanel, QStringLiteral("btn1"), QStringLiteral("查单"), Qt::StrongFocus, [this] { btn1Click(); });
    btModify = NewButton(TopPanel, QStringLiteral("btModify"), QStringLiteral("修改支付状态"), Qt::StrongFocus,
                         [this] { btModifyClick(); });
    Button1 = NewButton(
        TopPanel, QStringLiteral("Button1"), QStringLiteral("查询"), Qt::StrongFocus, [this] { Button1Click(); }, true);
    row->addWidget(btn1);
    row->addWidget(btModify);
    row->addWidget(Button1);
    row->addStretch(1);

    DataView1 = new TDataView(this, QStringLiteral("DataView1"));
    DataView1->DataViewGrid->setColumns(recharge::PaymentColumns(true));
    DataView1->DataViewGrid->setFrozenCols(2);
    DataView1->SetDataSet(cds);
    layout->addWidget(DataView1, 1);
    connect(DataView1->DataViewGrid, &platform::DBGridEh::gridDblClick, this,
            [this] { DataView1DataViewGridDblClick(); });
    BindForm(this, DataView1, cds, Button1, nullptr);
}

void Tfrm_SiteDepositQuery1::FormCreate() {
    const LoginContext login = LoginContext::Read();
    m_site = login.site;
    m_siteType = login.siteType;
    m_superiorTwo = login.superiorTwoFinanceCenter;
    m_financeCenter = login.financeCenter;
    m_employeeName = login.employeeName;
    m_employeeCode = login.employeeCode;
    m_userType = login.userType;
    m_loginLevel = login.siteLevel;
    m_payUrl = GetGlobalValue(QStringLiteral("PayURL"));  // read, as the login publishes it; not used here

    DBLookupComboboxEh1->setListSource(dm_GlobalData->ds_loginSiteOwner);
    // Sites of level 1 and 2 are not given a preset here; for other levels the box starts on the
    // login's own site.
    if (m_loginLevel != 1 && m_loginLevel != 2) DBLookupComboboxEh1->setText(m_site);
    // The box stays usable for user type 2 and for site types containing 中心 or 一级. For example, a
    // level 3 site of type 网点 with another user type keeps its own name in a locked box, so its
    // queries are limited to that site.
    if (m_userType != QLatin1String("2") && !m_siteType.contains(QStringLiteral("中心")) &&
        !m_siteType.contains(QStringLiteral("一级")))
        DBLookupComboboxEh1->setEnabled(false);
    btModify->setVisible(m_userType == QLatin1String("2"));
    ShowWholeDay(DBDateTimeEditEh1, DBDateTimeEditEh2, QDate::currentDate());
}

QString Tfrm_SiteDepositQuery1::QueryText(const QueryScope& s) {
    const bool waiting = s.status == QStringLiteral("等待支付");
    const bool paid = s.status == QStringLiteral("支付成功");
    SqlText sql;
    // A second-level finance center gets two sets: the rows settled at its finance center, and the
    // rows it paid itself that are settled at its superior center. union all keeps duplicates, so
    // the two center names must differ or its own rows would come twice.
    if (s.siteType == QStringLiteral("二级财务中心")) {
        // BALANCE_ORDER is selected in both halves because the outer query can sort just by
        // columns the inner one returns.
        sql.add(
            u" select t.* from (select /*+index(a,TAB_BALANCE_DETAIL_I2)*/a.GUID,a.BALANCE_DATE, a.REMARK,"
            u"a.BALANCE_CONFIRM_MONEY,a.CENTER_NAME,a.BALANCE_MAN,a.SITE_NAME,a.BALANCE_MAN_CODE, "
            u"a.BL_CONFIRM,a.BALANCE_ORDER  from tab_balance_detail a where a.balance_date between  ");
        sql.date(s.start).add(u" and  ").date(s.end).add(u" and a.BALANCE_TYPE='财付通充值'  and a.CENTER_NAME=");
        sql.text(s.financeCenter);
        sql.add(
            u"  union all select /*+index(b,TAB_BALANCE_DETAIL_I2)*/b.GUID,b.BALANCE_DATE, b.REMARK,"
            u"b.BALANCE_CONFIRM_MONEY,b.CENTER_NAME,b.BALANCE_MAN,b.SITE_NAME,b.BALANCE_MAN_CODE, "
            u"b.BL_CONFIRM,b.BALANCE_ORDER from tab_balance_detail b where b.balance_date between  ");
        sql.date(s.start).add(u" and  ").date(s.end).add(u" and b.BALANCE_TYPE='财付通充值'  and b.CENTER_NAME=");
        sql.text(s.superiorTwo).add(u" and b.site_name=").text(s.loginSite).add(u" ) t");
        // The outer select has no where clause yet, so the first condition must start with where
        // and a later one with and. Without a site, 等待支付 adds " where nvl(t.BL_CONFIRM,0)=0"; with
        // a site the same test starts with and. nvl makes a null state count as waiting.
        const bool bySite = !s.site.isEmpty();
        sql.when(bySite, [&](SqlText& q) { q.add(u" where  t.site_name=").text(s.site).add(u" "); });
        sql.addIf(waiting, bySite ? u" and nvl(t.BL_CONFIRM,0)=0 " : u" where nvl(t.BL_CONFIRM,0)=0 ");
        sql.addIf(paid, bySite ? u" and nvl(t.BL_CONFIRM,0)=1 " : u" where nvl(t.BL_CONFIRM,0)=1 ");
    } else {
        sql.add(
            u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/t.GUID,t.BALANCE_DATE, t.REMARK,t.BALANCE_CONFIRM_MONEY,"
            u"t.CENTER_NAME,t.BALANCE_MAN,t.SITE_NAME,t.BALANCE_MAN_CODE, t.BL_CONFIRM  from tab_balance_detail t "
            u"where t.balance_date between  ");
        sql.date(s.start).add(u" and  ").date(s.end).add(u" and t.BALANCE_TYPE='财付通充值'  and t.CENTER_NAME=");
        sql.text(s.financeCenter).add(u" ");
        // Here the date range has already opened the where clause, so each optional condition can
        // begin with and.
        sql.when(!s.site.isEmpty(), [&](SqlText& q) { q.add(u" and t.site_name=").text(s.site).add(u" "); });
        sql.addIf(waiting, u" and nvl(t.BL_CONFIRM,0)=0 ");
        sql.addIf(paid, u" and nvl(t.BL_CONFIRM,0)=1 ");
    }
    return sql.add(u" order by t.balance_date,t.balance_order");
}

void Tfrm_SiteDepositQuery1::Button1Click() {
    QueryScope scope;
    scope.start = DBDateTimeEditEh1->text();
    scope.end = DBDateTimeEditEh2->text();
    // The 31 matches the box's caption; a refused range leaves the current list in place.
    if (CheckDateRange(scope.start, scope.end, 31, true)) return;
    scope.financeCenter = m_financeCenter;
    scope.siteType = m_siteType;
    scope.superiorTwo = m_superiorTwo;
    scope.loginSite = m_site;
    // A box holding just spaces counts as empty and so puts no site condition into the SQL.
    scope.site = DBLookupComboboxEh1->text().trimmed();
    scope.status = DBComboBoxEh1->text();
    RunQuery(this, WorkPanel1, cds, QueryText(scope));
}

// The path is joined straight to serviceAddress, so that setting has to end in a slash. The values
// are percent-encoded: a&b is sent as a%26b and cannot be split into two parameters.
QString Tfrm_SiteDepositQuery1::StatusRequest(const QString& serviceAddress, const QString& partner, const QString& key,
                                              const QString& guid) {
    const auto value = [](const QString& v) { return QString::fromLatin1(QUrl::toPercentEncoding(v)); };
    return serviceAddress + QStringLiteral("TenPayInterface/getStatus.do?partner=") + value(partner) +
           QStringLiteral("&&key=") + value(key) + QStringLiteral("&&guid=") + value(guid);
}

// The whole answer is compared, so it must arrive without surrounding blanks, as askStatus returns
// it.
QString Tfrm_SiteDepositQuery1::StatusMessage(const QString& answer) {
    if (answer == QLatin1String("0")) return QStringLiteral("详细：财付通充值成功!");
    if (answer == QLatin1String("-1")) return QStringLiteral("详细：财付通不存在该GUID（商户订单号）的订单记录!");
    if (answer == QLatin1String("-2")) return QStringLiteral("详细：调用财付通订单查询接口失败!");
    if (answer == QLatin1String("-3")) return QStringLiteral("详细：请求参数有误!");
    return QString();
}

// Works on the current row of cds, so callers check first that there is one. Errors are not caught
// here; both callers run it inside Guarded.
QString Tfrm_SiteDepositQuery1::askStatus(const QString& serviceSetting) {
    const recharge::Payee payee = [&] {
        recharge::Payee p;
        platform::ClientDataSet* accounts = dm_GlobalData ? dm_GlobalData->cdsSiteAccount : nullptr;
        // While the account table is closed both payee fields stay empty, and the request is still
        // sent. The lookup goes by site name alone, whereas recharge::FindPayee also matches the
        // payment type.
        if (accounts && accounts->active()) {
            p.accountName =
                accounts->lookup(QStringLiteral("SITE_NAME"), {m_site}, QStringLiteral("ACCOUNT_NAME")).toString();
            p.validateCode =
                accounts->lookup(QStringLiteral("SITE_NAME"), {m_site}, QStringLiteral("VALIDATE_CODE")).toString();
        }
        return p;
    }();
    return platform::HttpClient::get(StatusRequest(GetGlobalValue(serviceSetting), payee.accountName,
                                                   payee.validateCode, cds->asString(QStringLiteral("GUID"))))
        .trimmed();
}

void Tfrm_SiteDepositQuery1::btn1Click() {
    if (!cds->active() || cds->isEmpty()) return;
    QString answer;
    if (!Guarded(this, [&] { answer = askStatus(QStringLiteral("PayStatusURL")); })) return;
    // An answer outside the known codes gives an empty message, and then nothing is shown.
    const QString message = StatusMessage(answer);
    if (!message.isEmpty()) MessageService::instance().warning(message, windowTitle());
}

// inQuotes adds its text inside the literal that the first piece leaves open, and the quote before
// WHERE closes it. For name A, code 01 and site S the remark gains " ;修改人：A，修改编号：01，修改网点：S" after
// what it already held.
QString Tfrm_SiteDepositQuery1::MarkPaidStatement(const QString& guid, const QString& employeeName,
                                                  const QString& employeeCode, const QString& site) {
    SqlText sql(u"update tab_balance_detail A set BL_CONFIRM = 1, A.REMARK=A.REMARK||' ;修改人：");
    sql.inQuotes(employeeName).add(u"，修改编号：").inQuotes(employeeCode).add(u"，修改网点：").inQuotes(site);
    return sql.add(u"' WHERE A.GUID=").text(guid);
}

void Tfrm_SiteDepositQuery1::btModifyClick() {
    if (!cds->active() || cds->isEmpty()) return;
    MessageService& messages = MessageService::instance();
    // Checked before the service is asked, so a row already loaded as paid costs no request.
    if (cds->asFloat(QStringLiteral("BL_CONFIRM")) == 1) {
        messages.warning(AlreadyPaid, windowTitle());
        return;
    }
    QString answer;
    if (!Guarded(this, [&] { answer = askStatus(QStringLiteral("PayStatusURL2")); })) return;
    // Just the answer 0 lets the update run; the other codes and unknown text are refused with one
    // common message.
    if (answer != QLatin1String("0")) {
        messages.warning(NotPaid, windowTitle());
        return;
    }
    // Read before cds is closed, because the locate after the refresh needs it as well as the
    // update.
    const QString guid = cds->asString(QStringLiteral("GUID"));
    try {
        platform::ClientDataSet& comm2 = *dm_BasicData->comm2;
        comm2.close();
        comm2.setCommandText(MarkPaidStatement(guid, m_employeeName, m_employeeCode, m_site));
        comm2.execute();
        // Running the same command again shows the new state and remark under the filters of the
        // last search. If that search was for 等待支付, the row has just left the list and locate has
        // nothing to find.
        const QString sql = cds->commandText();
        cds->close();
        cds->setCommandText(sql);
        cds->open();
        cds->locate(QStringLiteral("GUID"), guid);
    } catch (const std::exception&) {
        messages.warning(MarkFailed, windowTitle());
    }
}

void Tfrm_SiteDepositQuery1::DataView1DataViewGridDblClick() {
    if (!cds->active() || cds->isEmpty()) return;
    // The recharge code writes through the same UrlIniPath, with the order key as section name, so
    // a row has an address here when its order was made against this ini file.
    const platform::IniStorage ini(recharge::UrlIniPath());
    const QString url = ini.readString(cds->asString(QStringLiteral("GUID")), QStringLiteral("url"), QString());
    // Without a section there is nothing to open.
    if (!url.isEmpty()) platform::UrlOpener::open(url);
}
