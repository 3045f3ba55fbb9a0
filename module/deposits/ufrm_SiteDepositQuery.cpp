/*
 * Builds a read-only grid over one dataset and fills it on demand. The constructor wires the
 * widgets and takes the site from the login. After that, a click on Button1 reads the two date
 * boxes, has CheckDateRange accept them, turns them into SQL with QueryText and hands the SQL to
 * RunQuery together with cds. The site comes from m_site and not from a widget, so the user can
 * change the period but not whose deposits are listed.
 */
#include "ufrm_SiteDepositQuery.h"

#include "frame_DataView.h"
#include "formscaffold.h"
#include "frame_Panel.h"
#include "ucommon.h"
#include "uformservices.h"
#include "usqltext.h"
#include "uhostcontext.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/messageservice.h>

#include <QDate>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>

using platform::DBGridColumn;
using platform::DBGridFooter;

QPointer<Tfrm_SiteDepositQuery> frm_SiteDepositQuery;

namespace {

// Field names must match the columns QueryText selects. BL_CONFIRM stays hidden because the query
// admits just rows where it is 0, so the tick would look the same on each row.
QList<DBGridColumn> gridColumns() {
    return {
        DBGridColumn::checkColumn(QStringLiteral("BL_CONFIRM"), QStringLiteral("确认"), 40).hidden(),
        DBGridColumn(QStringLiteral("center_name"), QStringLiteral("结算中心"), 140),
        DBGridColumn(QStringLiteral("BALANCE_MAN"), QStringLiteral("存款人"), 80),
        DBGridColumn(QStringLiteral("BALANCE_MAN_CODE"), QStringLiteral("存款人编号"), 90),
        DBGridColumn(QStringLiteral("BALANCE_DATE"), QStringLiteral("存款日期"), 140),
        DBGridColumn(QStringLiteral("BALANCE_CONFIRM_MONEY"), QStringLiteral("存款金额"), 100)
            .format(QStringLiteral("#,##0.00"))
            .withFooters({DBGridFooter::staticText(QStringLiteral("总金额")), DBGridFooter::sum()}),
        DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 240),
    };
}

}  // namespace

Tfrm_SiteDepositQuery::Tfrm_SiteDepositQuery(QWidget* owner) : Tfrm_BasicBoot(owner) {
    setObjectName(QStringLiteral("frm_SiteDepositQuery"));
    SetCaption(FormCaption);
    // cds has to exist before buildLayout, which hands it to DataView1 and BindForm. FormCreate
    // comes last because it fills the date boxes that buildLayout creates.
    cds = new platform::ClientDataSet(this);
    cds->setObjectName(QStringLiteral("cds"));
    cds->setReadOnly(true);
    buildLayout();
    InitializeForm();
    frm_SiteDepositQuery = this;
    FormCreate();
}

Tfrm_SiteDepositQuery::~Tfrm_SiteDepositQuery() {
    // A newer form may have taken over the global pointer, so it is cleared just when it still
    // points here.
    if (frm_SiteDepositQuery == this) frm_SiteDepositQuery = nullptr;
}

void Tfrm_SiteDepositQuery::buildLayout() {
    QVBoxLayout* layout = NewFormLayout(this);
    auto* row = new QHBoxLayout;
    std::tie(TopPanel, WorkPanel1) = NewTopPanel(layout, QStringLiteral("TopPanel"), TopPanelStyle::Strip, row);

    std::tie(GroupBox1, DBDateTimeEditEh1, DBDateTimeEditEh2) =
        NewDateRangeBox(TopPanel, QStringLiteral("GroupBox1"), QStringLiteral("查询日期范围(7天以内)"),
                        QStringLiteral("DBDateTimeEditEh1"), QStringLiteral("DBDateTimeEditEh2"));
    row->addWidget(GroupBox1);
    Button1 = NewButton(TopPanel, QStringLiteral("Button1"), QStringLiteral("查询"), Qt::StrongFocus);
    Button1->setVisible(false);
    row->addWidget(Button1);
    row->addStretch(1);

    DataView1 = new TDataView(this, QStringLiteral("DataView1"));
    DataView1->DataViewGrid->setColumns(gridColumns());
    DataView1->DataViewGrid->setFrozenCols(2);
    DataView1->SetDataSet(cds);
    layout->addWidget(DataView1, 1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    BindForm(this, DataView1, cds, Button1, nullptr);
}

void Tfrm_SiteDepositQuery::FormCreate() {
    const LoginContext login = LoginContext::Read();
    m_site = login.site;
    ShowWholeDay(DBDateTimeEditEh1, DBDateTimeEditEh2, QDate::currentDate());
}

// between takes in both end points. BL_CONFIRM=0 leaves out rows where the column is null, and
// balance_order settles the order of deposits with the same date.
QString Tfrm_SiteDepositQuery::QueryText(const QString& startText, const QString& endText, const QString& site) {
    SqlText sql(
        u"select /*+index(t,TAB_BALANCE_DETAIL_I2)*/t.GUID,t.BALANCE_DATE,t.REMARK,"
        u"t.BALANCE_CONFIRM_MONEY,t.CENTER_NAME,t.BALANCE_MAN,t.BALANCE_MAN_CODE,t.BL_CONFIRM "
        u"from tab_balance_detail t where t.balance_date between ");
    sql.date(startText).add(u" and ").date(endText);
    sql.add(u" and t.BALANCE_TYPE='存款' and t.BL_CONFIRM=0 and t.site_name=").text(site);
    return sql.add(u" order by t.balance_date,t.balance_order");
}

void Tfrm_SiteDepositQuery::Button1Click() {
    const QString start = DBDateTimeEditEh1->text();
    const QString end = DBDateTimeEditEh2->text();
    // A true answer means the range was refused, so the handler stops and cds stays as it was. The
    // 7 matches the limit in the box's caption.
    if (CheckDateRange(start, end, 7, true)) return;
    RunQuery(this, nullptr, cds, QueryText(start, end, m_site));
}
