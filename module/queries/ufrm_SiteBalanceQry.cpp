/*
 * Lists settlement accounts held at a center or by a site, together with site attributes joined
 * from tab_site. The constructor builds the filter boxes and the grid, then FormCreate picks the
 * server, fills the lookups and runs a first query for the login site. Later queries come from
 * Button1Click, which runs the text that QueryText assembles from the boxes. Both statements load
 * the same cdsAccount, so their select lists must both supply the fields the grid shows.
 */
#include "ufrm_SiteBalanceQry.h"

#include "uquerycolumns.h"

#include "formscaffold.h"
#include "frame_DataView.h"
#include "frame_Panel.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

using namespace querycolumns;
using platform::DBGridColumn;
using platform::DBGridFooter;
using namespace Qt::StringLiterals;

namespace {

// A read-only check column of fixed width. The title is read as UTF-8 because it holds Chinese
// text; field names are plain Latin-1.
DBGridColumn check(const char* field, const char* title) {
    return DBGridColumn::checkColumn(QString::fromLatin1(field), QString::fromUtf8(title), 60).readOnlyColumn();
}

}  // namespace

Tfrm_SiteBalanceQry::Tfrm_SiteBalanceQry(QWidget* parent) : Tfrm_BasicBoot(parent) {
    setObjectName(u"frm_SiteBalanceQry"_s);
    SetCaption(FormCaption);
    cdsAccount = NewDataSet(this, u"cdsAccount"_s, true);
    QVBoxLayout* form = NewFormLayout(this);
    auto* top = new QGridLayout;
    QFrame* panel = nullptr;
    // std::tie is used because WorkPanel1 is an existing member, which a structured binding could
    // not assign.
    std::tie(panel, WorkPanel1) = NewTopPanel(form, u"Panel1"_s, TopPanelStyle::Strip, top);
    auto site = [panel](const char* name, const char* code, const char* title, const char* superior) {
        auto* box = NewSiteLookup(panel, QString::fromLatin1(name), {QString::fromUtf8(code), 70},
                                  {QString::fromUtf8(title), 100}, {QString::fromUtf8(superior), 100});
        box->setMinimumWidth(120);
        SetResolveOnExit(box, false);
        return box;
    };
    DBLookupComboboxEh7 = site("DBLookupComboboxEh7", "站点编号", "站点名称", "所属站点");
    DBLookupComboboxEh8 = site("DBLookupComboboxEh8", "站点编号", "站点名称", "所属站点");
    DBLookupComboboxEh10 = site("DBLookupComboboxEh10", "网点编号", "网点名称", "所属网点");
    dbc1 = NewChoices<platform::DBComboBoxEh>(panel, u"dbc1"_s, {u"全部"_s, u"已启用"_s, u"未启用"_s});
    // Index 1 is 已启用, which agrees with the a.BL_OPEN=1 condition of the first query in
    // FormCreate.
    dbc1->setItemIndex(1);
    CheckBox1 = NewControl<QCheckBox>(panel, u"CheckBox1"_s);
    CheckBox1->setText(u"余额低于关闭金额"_s);
    Button1 = NewButton(
        panel, u"Button1"_s, u"查询"_s, Qt::NoFocus, [this] { Button1Click(); }, true);
    AddCaptioned(top, 0, 0, u"结算中心"_s, DBLookupComboboxEh7);
    AddCaptioned(top, 0, 2, u"所属中心"_s, DBLookupComboboxEh8);
    AddCaptioned(top, 0, 4, u"开户网点"_s, DBLookupComboboxEh10);
    AddCaptioned(top, 0, 6, u"启用状态"_s, dbc1);
    top->addWidget(CheckBox1, 0, 8);
    top->setColumnStretch(9, 1);
    DataView1 = new TDataView(this, u"DataView1"_s);
    DataView1->SetDataSet(cdsAccount);
    // The amounts carry two footers, a label and then the figure: a sum under 余额 and an average
    // under 警戒金额. 余额 shows CONFIRM_MONEY, while the condition behind CheckBox1 compares CUR_MONEY,
    // which is a hidden column.
    DataView1->DataViewGrid->setColumns(
        {col("CENTER_NAME", "结算中心", 110), col("SUPERIOR_SITE", "所属中心", 110), check("BL_OPEN", "启用").hidden(),
         col("SITE_NAME", "开户网点", 110), col("START_DATE", "开户日期", 140), col("CUR_MONEY").hidden(),
         col("CONFIRM_MONEY", "余额", 100)
             .format(Money)
             .withFooters({DBGridFooter::staticText(u"总金额"_s), DBGridFooter::sum(Money)}),
         col("WATCH_MONEY", "警戒金额", 100)
             .format(Money)
             .withFooters({DBGridFooter::staticText(u"平均金额"_s), DBGridFooter::average(Money)}),
         col("CLOSE_MONEY", "关闭金额", 100).format(Money), check("BL_JUDGE_WATCH", "开户网点转账|判断警戒金额"),
         col("TYPE_KIND", "网点属性"), check("bl_open", "网点开户状态"), check("BL_NOT_INPUT", "禁用")});
    form->addWidget(DataView1, 1);
    BindForm(this, DataView1, cdsAccount, Button1, nullptr);
    InitializeForm();
    FormCreate();
}

void Tfrm_SiteBalanceQry::FormCreate() {
    // Has to be set before RunQuery opens cdsAccount below; without an AccountServer the data set
    // keeps its default connection.
    if (dm_GlobalData->AccountServer) cdsAccount->setRemoteServer(dm_GlobalData->AccountServer);
    DBLookupComboboxEh7->setListSource(dm_GlobalData->AllSite);
    DBLookupComboboxEh8->setListSource(dm_GlobalData->AllSite);
    DBLookupComboboxEh10->setListSource(dm_GlobalData->loginSiteOwner);
    DBLookupComboboxEh7->setText(GetGlobalValue(u"site"_s));
    // Read back from the box, so the first query uses the same center that the user sees.
    const QString center = DBLookupComboboxEh7->text();
    SqlText sql(
        u"select a.*,b.SUPERIOR_SITE, b.TYPE_KIND,b.BL_NOT_INPUT from tab_balance_account a left join tab_site b "
        u"on a.site_name=b.site_name where (a.CENTER_NAME=");
    // The brackets make the BL_OPEN test apply to accounts at the center as well as to the site's
    // own.
    sql.text(center).add(u" or a.SITE_NAME=").text(center).add(u") and a.BL_OPEN=1");
    RunQuery(this, nullptr, cdsAccount, sql);
}

// The left join keeps accounts that have no row in tab_site, but 所属中心 and 开户网点 test columns of b,
// so filling in either one drops those accounts.
QString Tfrm_SiteBalanceQry::QueryText() const {
    const QString center = DBLookupComboboxEh7->text();
    SqlText sql(
        u"select a.*,b.SUPERIOR_SITE,b.TYPE_KIND,b.BL_NOT_INPUT from tab_balance_account a left join tab_site b "
        u"on a.site_name=b.site_name where (a.CENTER_NAME=");
    sql.text(center).add(u" or a.SITE_NAME=").text(center).add(u") ");
    sql.when(!DBLookupComboboxEh8->text().isEmpty(),
             [&](SqlText& s) { s.add(u" and b.SUPERIOR_SITE=").text(DBLookupComboboxEh8->text()); });
    sql.when(!DBLookupComboboxEh10->text().isEmpty(),
             [&](SqlText& s) { s.add(u" and b.SITE_NAME=").text(DBLookupComboboxEh10->text()); });
    // Unlike the workbench, 未启用 lists the disabled accounts here.
    if (dbc1->text() == u"已启用"_s)
        sql.add(u" and a.BL_OPEN=1");
    else if (dbc1->text() != u"全部"_s)
        sql.add(u" and a.BL_OPEN=0");
    // A missing amount counts as 0 and the comparison is strict: no balance with a closing amount
    // of 100 is listed (0 < 100), while 100 against 100, or both missing, is not.
    return sql.addIf(CheckBox1->isChecked(), u" and  nvl(a.CUR_MONEY,0) <nvl(a.CLOSE_MONEY,0)");
}

void Tfrm_SiteBalanceQry::Button1Click() {
    // Reads the boxes anew on each click, unlike the fixed first query in FormCreate.
    RunQuery(this, WorkPanel1, cdsAccount, QueryText());
}
