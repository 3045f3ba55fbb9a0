/*
 * Lets the logged-in site move money from its account to another site's: the form gathers the
 * entries, `transfer` checks them in a fixed order, and a posting object takes the finished
 * voucher. FormCreate loads the login, the open accounts and the choice lists, and works out the
 * paying site's chain. The other site's centers follow each change of its text, but its chain in
 * m_in is renewed only when the box is left, so the voucher carries the chain of the last exit.
 * The working data set cds_temp is shared by several queries, each of which has to be finished
 * before the next.
 */
#include "ufrm_BalanceTransfer.h"

#include "formscaffold.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "uformservices.h"
#include "ufrm_InputZFPwd.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/messageservice.h>

#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

using platform::MessageService;

// The form created last; as a QPointer it reads as null once that form is destroyed.
QPointer<Tfrm_BalanceTransfer> frm_BalanceTransfer;

namespace {

// Looked for in the text of the chosen center; a hit sets sameSystem on the voucher.
const QString kOwnCenterSystem = QStringLiteral("(上海系统)");

platform::DBEditEh* readOnlyBox(QWidget* parent, const char* name) {
    auto* edit = new platform::DBEditEh(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    return edit;
}

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Field names are plain ASCII, while the titles are Chinese literals and have to be decoded as
// UTF-8.
platform::GridColumn column(const char* field, const char* title, int width) {
    platform::GridColumn c;
    c.fieldName = QString::fromLatin1(field);
    c.title = QString::fromUtf8(title);
    c.width = width;
    return c;
}

// The amount as the box holds it once what was typed is committed (the buttons take no focus).
std::optional<double> committedAmount(platform::DBNumberEditEh* box) {
    // Setting the box's own text again is what commits it; reading the value without this could
    // return the amount from before the last keystrokes. Callers treat a missing value and zero
    // alike.
    box->setText(box->text());
    return box->optionalValue();
}

}  // namespace

Tfrm_BalanceTransfer::Tfrm_BalanceTransfer(QWidget* owner)
    : TVoucherDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("frm_BalanceTransfer"));
    setWindowTitle(FormCaption);
    // Panel1 starts at x = 575, so a width above that would bring the chain panel into view.
    setFixedSize(573, 271);
    // Has to come before SetRemarkEnter and FormCreate, which use the boxes and lookups created
    // here.
    buildLayout();
    frm_BalanceTransfer = this;
    SetRemarkEnter(DBEditEh5, [this] { Button1Click(); });
    FormCreate();
}

Tfrm_BalanceTransfer::~Tfrm_BalanceTransfer() {
    // FormClose: the site copy closes, the module forgets the form.
    if (cdsSite) cdsSite->close();
    // Only the form still recorded clears the pointer; if another one has been created since, that
    // one stays reachable.
    if (frm_BalanceTransfer == this) frm_BalanceTransfer = nullptr;
}

// Creates the widgets, places them and connects them last, so nothing done to a box while the
// layout is built runs a handler. The grid is four columns wide: caption and box, twice.
void Tfrm_BalanceTransfer::buildLayout() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);
    GroupBox1 = new QGroupBox(QStringLiteral("开户站点转帐单"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    outer->addWidget(GroupBox1);
    auto* grid = new QGridLayout(GroupBox1);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    Label20 = new QLabel(QStringLiteral("转账说明：单笔最高金额不超过500元，当天转账总费用不超过1000元。"), GroupBox1);
    Label20->setObjectName(QStringLiteral("Label20"));
    Label20->setStyleSheet(QStringLiteral("color: blue;"));

    DBComboBoxEh1 = new platform::DBComboBoxEh(GroupBox1);
    DBComboBoxEh1->setObjectName(QStringLiteral("DBComboBoxEh1"));
    DBComboBoxEh1->setEditable(false);
    DBComboBoxEh1->setMaxVisibleItems(50);
    DBComboBoxEh1->setFixedWidth(200);
    DBComboBoxEh1->setFocusPolicy(Qt::ClickFocus);

    DBLookupComboboxEh1 =
        NewSiteLookup(GroupBox1, QStringLiteral("DBLookupComboboxEh1"), {QStringLiteral("站点编号"), 70},
                      {QStringLiteral("站点名称"), 120}, {QStringLiteral("所属站点"), 100});
    DBLookupComboboxEh1->setIndexField(QStringLiteral("SITE_CODE"));
    // Resolved in its own exit handler, before the chains are worked out.
    SetResolveOnExit(DBLookupComboboxEh1, false);

    DBComboBoxEh2 = new platform::DBComboBoxEh(GroupBox1);
    DBComboBoxEh2->setObjectName(QStringLiteral("DBComboBoxEh2"));
    // Not editable, because `transfer` cuts the account position out of the brackets in the chosen
    // text and relies on the form the change handler gave it.
    DBComboBoxEh2->setEditable(false);
    DBComboBoxEh2->setMaxVisibleItems(50);
    DBComboBoxEh2->setFixedWidth(200);

    DBNumberEditEh2 = new platform::DBNumberEditEh(GroupBox1);
    DBNumberEditEh2->setObjectName(QStringLiteral("DBNumberEditEh2"));
    DBNumberEditEh2->setMaxValue(100000.0);
    // A negative amount is taken as its absolute value, so the box lets it through.
    DBNumberEditEh2->setMinValue(-100000.0);
    QFont amountFont = DBNumberEditEh2->font();
    amountFont.setBold(true);
    DBNumberEditEh2->setFont(amountFont);
    DBNumberEditEh2->setStyleSheet(QStringLiteral("color: red;"));
    DBNumberEditEh2->clearValue();

    DBEditEh6 = new platform::DBEditEh(GroupBox1);
    DBEditEh6->setObjectName(QStringLiteral("DBEditEh6"));

    DBLookupComboboxEh2 = new platform::DBLookupComboboxEh(GroupBox1);
    DBLookupComboboxEh2->setObjectName(QStringLiteral("DBLookupComboboxEh2"));
    // Key and displayed text are the same field, so the box's text can be used directly to find
    // the type in cds2 and to name it in the remark.
    DBLookupComboboxEh2->setKeyField(QStringLiteral("BALANCE_TYPE"));
    DBLookupComboboxEh2->setListField(QStringLiteral("BALANCE_TYPE"));
    DBLookupComboboxEh2->setIndexField(QStringLiteral("BALANCE_CODE"));
    DBLookupComboboxEh2->setDropDownColumns({column("BALANCE_TYPE", "类型编号", 70),
                                             column("BALANCE_TYPE", "费用名称", 100),
                                             column("CUR_MONEY", "默认金额", 70)});

    DBEditEh5 = new platform::DBMemoEh(GroupBox1);
    DBEditEh5->setObjectName(QStringLiteral("DBEditEh5"));
    DBEditEh5->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    DBEditEh5->setTabChangesFocus(true);
    DBEditEh5->setFixedSize(485, 54);

    DBEditEh1 = readOnlyBox(GroupBox1, "DBEditEh1");
    DBEditEh2 = readOnlyBox(GroupBox1, "DBEditEh2");
    DBEditEh3 = readOnlyBox(GroupBox1, "DBEditEh3");
    DBEditEh4 = readOnlyBox(GroupBox1, "DBEditEh4");

    grid->addWidget(Label20, 0, 0, 1, 4);
    AddCaptioned(grid, 1, 0, QStringLiteral("开户中心"), DBComboBoxEh1);
    AddCaptioned(grid, 1, 2, QStringLiteral("对方站点"), DBLookupComboboxEh1);
    AddCaptioned(grid, 2, 0, QStringLiteral("对方中心"), DBComboBoxEh2);
    AddCaptioned(grid, 2, 2, QStringLiteral("转帐金额"), DBNumberEditEh2);
    AddCaptioned(grid, 3, 0, QStringLiteral("运单编号"), DBEditEh6);
    AddCaptioned(grid, 3, 2, QStringLiteral("费用类型"), DBLookupComboboxEh2);
    AddCaptioned(grid, 4, 0, QStringLiteral("备注"), DBEditEh5, 3, Qt::AlignTop);
    grid->addWidget(separator(GroupBox1), 5, 0, 1, 4);
    AddCaptioned(grid, 6, 0, QStringLiteral("转帐站点"), DBEditEh1);
    AddCaptioned(grid, 6, 2, QStringLiteral("转帐人"), DBEditEh2);
    AddCaptioned(grid, 7, 0, QStringLiteral("转帐人编号"), DBEditEh3);
    AddCaptioned(grid, 7, 2, QStringLiteral("计算机标识"), DBEditEh4);
    Button1 = NewButton(GroupBox1, QStringLiteral("Button1"), QStringLiteral("转帐(&S)"), Qt::ClickFocus);
    Button2 = NewButton(GroupBox1, QStringLiteral("Button2"), QStringLiteral("关闭(&C)"), Qt::ClickFocus);
    grid->addLayout(NewButtonRow({Button1, Button2}), 8, 0, 1, 4);
    // Spare width goes to the two box columns, not to the captions.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // The chain panel lies beyond the right edge: there for whoever looks, not seen at this size.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    auto* chains = new QGridLayout(Panel1);
    chains->addWidget(new QLabel(QStringLiteral("总部"), Panel1), 0, 0, 1, 2);
    const char* levels[] = {"一级财务", "二级财务"};
    // The left column takes the paying side's chain and the right one the receiving side's;
    // downward each runs first-level center, second-level center, site, as showChains fills them.
    dbe_Finance1 = readOnlyBox(Panel1, "dbe_Finance1");
    dbe_center1 = readOnlyBox(Panel1, "dbe_center1");
    dbe_site1 = readOnlyBox(Panel1, "dbe_site1");
    dbe_Finance2 = readOnlyBox(Panel1, "dbe_Finance2");
    dbe_center2 = readOnlyBox(Panel1, "dbe_center2");
    dbe_site2 = readOnlyBox(Panel1, "dbe_site2");
    chains->addWidget(new QLabel(QString::fromUtf8(levels[0]), Panel1), 1, 0);
    chains->addWidget(dbe_Finance1, 2, 0);
    chains->addWidget(new QLabel(QString::fromUtf8(levels[1]), Panel1), 3, 0);
    chains->addWidget(dbe_center1, 4, 0);
    chains->addWidget(new QLabel(QStringLiteral("转出站点"), Panel1), 5, 0);
    chains->addWidget(dbe_site1, 6, 0);
    chains->addWidget(new QLabel(QString::fromUtf8(levels[0]), Panel1), 1, 1);
    chains->addWidget(dbe_Finance2, 2, 1);
    chains->addWidget(new QLabel(QString::fromUtf8(levels[1]), Panel1), 3, 1);
    chains->addWidget(dbe_center2, 4, 1);
    chains->addWidget(new QLabel(QStringLiteral("转入站点"), Panel1), 5, 1);
    chains->addWidget(dbe_site2, 6, 1);
    Panel1->setGeometry(575, 0, 260, 271);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // Fires on changes made by code as well as by hand, so clearing the box after a posting also
    // rebuilds the list of centers.
    connect(DBLookupComboboxEh1, &QComboBox::currentTextChanged, this, [this] { DBLookupComboboxEh1Change(); });
    OnExit(DBLookupComboboxEh1, [this] { DBLookupComboboxEh1Exit(); });
    OnExit(DBLookupComboboxEh2, [this] { DBLookupComboboxEh2Exit(); });

    // The tab chain runs through the boxes that take entries and ends in the remark, from which
    // the transfer can be started without the mouse.
    setTabOrder(DBLookupComboboxEh1, DBComboBoxEh2);
    setTabOrder(DBComboBoxEh2, DBNumberEditEh2);
    setTabOrder(DBNumberEditEh2, DBEditEh6);
    setTabOrder(DBEditEh6, DBLookupComboboxEh2);
    setTabOrder(DBLookupComboboxEh2, DBEditEh5);
}

// Fills the form from the login and the server. The site and employee copied here go into the
// voucher later, whereas the site type is read again on each transfer.
void Tfrm_BalanceTransfer::FormCreate() {
    const LoginContext login = LoginContext::Read();
    m_site = login.site;
    m_employeeName = login.employeeName;
    m_employeeCode = login.employeeCode;
    m_computerId = login.computerId;
    DBEditEh1->setText(m_site);
    DBEditEh2->setText(m_employeeName);
    DBEditEh3->setText(m_employeeCode);
    DBEditEh4->setText(m_computerId);

    platform::RemoteServer* server = dm_BasicData->HostConnection;
    cds = NewDataSet(this, QStringLiteral("cds"));
    cdsSite = NewDataSet(this, QStringLiteral("cdsSite"));
    cds2 = NewDataSet(this, QStringLiteral("cds2"), true);
    CDS3 = NewDataSet(this, QStringLiteral("CDS3"), true);
    cds_temp = NewDataSet(this, QStringLiteral("cds_temp"));
    cds_Limited = NewDataSet(this, QStringLiteral("cds_Limited"));
    for (platform::ClientDataSet* ds : {cds, cds2, CDS3, cds_temp, cds_Limited}) ds->setRemoteServer(server);
    for (platform::ClientDataSet* ds : {cds, CDS3, cds_temp, cds_Limited}) ds->setDBID(1);

    // The accounts that can be paid into: open ones, leaving out the login site and 上海. A row
    // pairs a site with a center, so one site can appear under several centers, which is why the
    // change handler collects a list.
    cds->setCommandText(SqlText(u"select a.CENTER_NAME,a.SITE_NAME,a.center_pos as FPos from tab_balance_at a where "
                                u"a.BL_OPEN=1 and a.site_name not in (")
                            .text(m_site)
                            .add(u",'上海')"));
    cds->open();
    // The rows are copied so that they outlive cds, which is closed here and later serves the
    // posting as its working data set.
    cdsSite->setData(cds->data(false));
    cdsSite->setReadOnly(true);
    cds->close();

    // NVL makes a missing BL_NOT_INPUT count as 0, so such a site stays in the choice list.
    CDS3->setCommandText(QStringLiteral(
        " select /*+index(a,TAB_SITE_I)*/ a.SITE_NAME,a.SITE_CODE,a.SUPERIOR_FINANCE_CENTER,a.Type,a.SUPERIOR_SITE, "
        " a.SUPERIOR_TWO_FINANCE_CENTER from tab_site a where NVL(a.BL_NOT_INPUT,0)=0  order by a.SITE_CODE "));
    CDS3->open();
    DBLookupComboboxEh1->setListSource(CDS3);
    // Types are loaded without a filter, whatever their BL_OPEN; `transfer` looks at that flag
    // when it works out the fee.
    cds2->setCommandText(QStringLiteral("select /*+index(a,TAB_TRANS_TYPE_P)*/ a.* from TAB_TRANS_TYPE a"));
    cds2->open();
    DBLookupComboboxEh2->setListSource(cds2);
    DBLookupComboboxEh1->setText(QString());
    DBLookupComboboxEh2->setText(QString());

    // The paying chain depends on m_site alone, so it is worked out here and not again at each
    // transfer. Without the AllSite data set it stays empty.
    if (platform::ClientDataSet* sites = GetGlobalDataSet(QStringLiteral("AllSite")))
        m_out = TFinanceChain::Of(*sites, m_site);
    CentreOnDesktop();
}

// Rebuilds the centers for the site now in the box and preselects one. It runs at each text
// change, so half-typed text that matches no site leaves an empty list with nothing chosen, and
// step 7 of `transfer` then refuses the missing center.
void Tfrm_BalanceTransfer::DBLookupComboboxEh1Change() {
    const QString other = DBLookupComboboxEh1->text();
    QStringList items;
    QString superior;
    if (platform::ClientDataSet* sites = GetGlobalDataSet(QStringLiteral("AllSite")))
        superior =
            sites->lookup(QStringLiteral("SITE_NAME"), {other}, QStringLiteral("SUPERIOR_FINANCE_CENTER")).toString();
    int remembered = -1;
    // The other site's centers (compared here rather than through a filter text, so a name with
    // a quote is a name like any other).
    if (cdsSite->active()) {
        for (int row = 0; row < cdsSite->recordCount(); ++row) {
            // Record numbers start at 1. The walk moves the current record of cdsSite, which is no
            // matter because the form uses this copy for nothing else.
            cdsSite->setRecNo(row + 1);
            if (cdsSite->asString(QStringLiteral("SITE_NAME")) != other) continue;
            const QString center = cdsSite->asString(QStringLiteral("CENTER_NAME"));
            // This is a place in items, not a record number, and is taken before the entry is
            // appended. If the site's centers are X and then B, and B is its superior, items holds
            // one entry when B comes up, so remembered becomes 1, the index B is about to get. The
            // first match wins.
            if (!superior.isEmpty() && center == superior && remembered < 0) remembered = int(items.size());
            // `transfer` depends on this shape: center name, then the position in round brackets.
            items << center + QLatin1Char('(') + cdsSite->asString(QStringLiteral("FPos")) + QLatin1Char(')');
        }
    }
    DBComboBoxEh2->setItems(items);
    DBComboBoxEh2->setKeyItems(items);
    // Has to return here, since the last fallback below selects entry 0 and needs at least one
    // entry.
    if (items.isEmpty()) {
        DBComboBoxEh2->setItemIndex(-1);
        return;
    }
    // The site's superior finance center comes first, then two fixed entries, then the first row
    // found. The superior is matched by center name alone, the fixed entries by their whole text
    // including the position.
    if (remembered >= 0)
        DBComboBoxEh2->setItemIndex(remembered);
    else if (items.contains(QStringLiteral("voziva(上海系统)")))
        DBComboBoxEh2->setItemIndex(int(items.indexOf(QStringLiteral("voziva(上海系统)"))));
    else if (items.contains(QStringLiteral("上海(上海系统)")))
        DBComboBoxEh2->setItemIndex(int(items.indexOf(QStringLiteral("上海(上海系统)"))));
    else
        DBComboBoxEh2->setItemIndex(0);
}

void Tfrm_BalanceTransfer::showChains() {
    dbe_Finance1->setText(m_out.first);
    dbe_center1->setText(m_out.second);
    dbe_site1->setText(m_out.site);
    dbe_Finance2->setText(m_in.first);
    dbe_center2->setText(m_in.second);
    dbe_site2->setText(m_in.site);
}

// The chain is looked up by the exact site name, so the text is resolved first. m_in is cleared
// before the lookup; otherwise an empty box or a missing AllSite would leave the previous site's
// chain in place for the next voucher.
void Tfrm_BalanceTransfer::DBLookupComboboxEh1Exit() {
    ResolveLookupText(*DBLookupComboboxEh1);
    m_in.Clear();
    const QString other = DBLookupComboboxEh1->text();
    if (!other.isEmpty()) {
        if (platform::ClientDataSet* sites = GetGlobalDataSet(QStringLiteral("AllSite")))
            m_in = TFinanceChain::Of(*sites, other);
    }
    showChains();
}

// Offers the type's CUR_MONEY as the amount only when none has been entered: a typed 80 stays,
// while an empty box or a 0 takes the default. A type without a CUR_MONEY leaves the box as it is.
void Tfrm_BalanceTransfer::DBLookupComboboxEh2Exit() {
    ResolveLookupText(*DBLookupComboboxEh2);
    if (DBLookupComboboxEh2->text().isEmpty()) return;
    const std::optional<double> amount = committedAmount(DBNumberEditEh2);
    if (amount && *amount != 0) return;
    const QVariant fee =
        cds2->lookup(QStringLiteral("BALANCE_TYPE"), {DBLookupComboboxEh2->text()}, QStringLiteral("CUR_MONEY"));
    if (!fee.isNull()) DBNumberEditEh2->setValue(fee.toDouble());
}

void Tfrm_BalanceTransfer::Button2Click() {
    close();
}

// Counts the bytes the text takes in a double-byte code page: one for ASCII, two for other
// characters and one for a whole surrogate pair. "AB中" gives 1 + 1 + 2 = 4. The high half of a
// pair contributes its single byte, so the low half has to be skipped.
int Tfrm_BalanceTransfer::RemarkBytes(const QString& text) {
    int bytes = 0;
    for (const QChar c : text) {
        if (c.isLowSurrogate()) continue;  // a pair is one character: '?' in the code page
        bytes += c.unicode() < 0x80 || c.isHighSurrogate() ? 1 : 2;
    }
    return bytes;
}

// Seventeen digits of local time down to the millisecond, then three random digits padded with
// zeros, 20 in all; a draw of 7 appends 007. The random part makes it unlikely that two codes from
// the same millisecond match.
QString Tfrm_BalanceTransfer::NewTransferCode() {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    return stamp + QStringLiteral("%1").arg(QRandomGenerator::global()->bounded(1000), 3, 10, QLatin1Char('0'));
}

void Tfrm_BalanceTransfer::Button1Click() {
    // A second press while one transfer is under way (a dialog of it is open) does nothing.
    if (m_busy) return;
    // The flag is needed besides the disabled button, because the remark box calls this method
    // directly.
    m_busy = true;
    Button1->setEnabled(false);
    // `transfer` returns from many places, so the flag and the button are reset here, once,
    // whatever its outcome.
    transfer();
    m_busy = false;
    if (Button1) Button1->setEnabled(true);
}

// Runs the whole transfer and returns true only when it has been posted. Checks on the entries and
// queries to the server come first, then the question and the password, so Post is reached only
// after they have all passed. A refusal returns false and keeps the other entries, so the user can
// correct one and try again.
bool Tfrm_BalanceTransfer::transfer() {
    MessageService& box = MessageService::instance();
    const QString caption = windowTitle();
    const LoginContext login = LoginContext::Read();
    const std::optional<double> typed = committedAmount(DBNumberEditEh2);
    // A typed -250 becomes 250 and is used that way from here on. An empty box gives 0, which step
    // 4 refuses by looking at typed.
    const double amount = typed ? std::fabs(*typed) : 0.0;

    // 1. The fee: only sites pay it.
    double fee = 0;
    const QString feeType = DBLookupComboboxEh2->text().trimmed();
    // A type that contains 网点 is enough, while the centers below are compared by their whole type.
    // The fee type is sought by name, then by code, and the fee is due only above START_MONEY:
    // with START_MONEY 100 and CHARGE_FEE 2, a transfer of 100 is free and one of 100.01 costs 2.
    // A fee type that is not found or not open leaves the fee at 0 and does not stop the transfer.
    if (login.siteType.contains(QStringLiteral("网点")) && !feeType.isEmpty()) {
        bool found = cds2->locate(QStringLiteral("BALANCE_TYPE"), feeType);
        if (!found) found = cds2->locate(QStringLiteral("BALANCE_CODE"), feeType);
        if (found && cds2->asInteger(QStringLiteral("BL_OPEN")) == 1 &&
            amount > cds2->asFloat(QStringLiteral("START_MONEY")) && cds2->asFloat(QStringLiteral("CHARGE_FEE")) > 0)
            fee = std::fabs(cds2->asFloat(QStringLiteral("CHARGE_FEE")));
    }
    // 2. Transfers a center enters wait for its confirmation.
    const QString confirmFlag = login.siteType == QStringLiteral("中心") ? QStringLiteral("0") : QStringLiteral("1");
    // 3. The remark.
    if (RemarkBytes(DBEditEh5->text()) > 350) {
        box.warning(QStringLiteral("详细：\"备注\"最多只能是400个字符，或200个汉字！"), caption);
        return false;
    }
    // 4. The amount.
    if (!typed || *typed == 0) {
        box.information(QStringLiteral("详细：转帐金额不可为空或零！"), caption);
        DBNumberEditEh2->clearValue();
        return false;
    }
    // 5. Sites under divido transfer without waybill and limits.
    std::optional<TTransferLimits> limits;
    bool limited = false;
    const bool checked = GuardedQuiet(this, [&] {
        cds_Limited->close();
        // The query starts at divido and follows SUPERIOR_SITE downward to any depth, so a site
        // several levels below it is exempt as well.
        cds_Limited->setCommandText(QStringLiteral(
            "select /*+index(a,TAB_SITE_I3)*/  SITE_NAME  from tab_site a   start with SITE_NAME = 'divido'  connect "
            "by prior SITE_NAME = (case SITE_NAME  when 'divido' then   '' else    SUPERIOR_SITE    end )"));
        cds_Limited->open();
        limited = !cds_Limited->locate(QStringLiteral("SITE_NAME"), m_site);
    });
    // limited starts as false, so without this return a failed query would pass for an exempt site
    // and skip both the waybill and the limits.
    if (!checked) return false;
    if (limited) {
        const QString waybill = DBEditEh6->text().trimmed();
        if (waybill.isEmpty()) {
            box.information(QStringLiteral("详细：运单编号必须填写请输入！"), caption);
            return false;
        }
        bool exists = false;
        if (!GuardedQuiet(this, [&] {
                cds_temp->close();
                // The waybill counts as known when either table has it. Both halves select the
                // constant 1, so union gives one row at most and only its presence matters.
                cds_temp->setCommandText(SqlText(u"select /*+index(c,)*/ 1 from  (select /*+index(a,TAB_BILL_P)*/ 1 "
                                                 u"from TAB_BILL a where a.bill_code = ")
                                             .text(waybill)
                                             .add(u" union  select /*+index(a,TAB_ACCOUNT_LIST_I3)*/ 1  from "
                                                  u"TAB_ACCOUNT_LIST a where a.bill_code = ")
                                             .text(waybill)
                                             .add(u")c"));
                cds_temp->open();
                exists = !cds_temp->isEmpty();
                cds_temp->close();
            }))
            return false;
        if (!exists) {
            box.information(QStringLiteral("详细：运单编号在系统中不存在请重新输入！"), caption);
            DBEditEh6->setText(QString());
            return false;
        }
        // 6. The limits.
        limits = TTransferLimits::Parse(GetGlobalValue(QStringLiteral("TransferLimit")));
        if (!limits) return false;  // a value that is not three numbers ends the click silently
        if (login.siteType == QStringLiteral("中心") || login.siteType == QStringLiteral("财务中心")) {
            // The limits do not apply to these two types. Left empty, they reach Post the same way
            // as for a site under divido, for which they were never read.
            limits.reset();
        } else {
            // A limit of 0 switches the check off, and reaching the limit is allowed: with 500, a
            // transfer of 500 passes and one of 500.01 is refused. The fee is not part of the
            // amount compared.
            if (limits->single != 0 && amount > limits->single) {
                box.information(QStringLiteral("详细：转账单笔金额不能大于") + limits->singleText +
                                    QStringLiteral("元，请重新输入！"),
                                caption);
                return false;
            }
            QString refusal;
            if (!GuardedQuiet(this, [&] {
                    // What is judged is the total after this transfer: 800 already moved today and
                    // 300 now are compared as 1100. The month is asked about only when the day
                    // gives no refusal, so the user gets one message at a time.
                    refusal = TTransferPosting::DayLimitMessage(
                        TTransferPosting::Total(*cds_temp, TTransferPosting::DayTotal(m_site)) + amount, *limits);
                    if (refusal.isEmpty())
                        refusal = TTransferPosting::MonthLimitMessage(
                            TTransferPosting::Total(*cds_temp, TTransferPosting::MonthTotal(m_site)) + amount, *limits);
                }))
                return false;
            if (!refusal.isEmpty()) {
                box.information(refusal, caption);
                DBNumberEditEh2->setFocus();
                return false;
            }
        }
    }
    // 7. Required fields.
    const QString other = DBLookupComboboxEh1->text();
    if (other.isEmpty() || other == m_site || DBComboBoxEh1->text().isEmpty() || DBComboBoxEh2->text().isEmpty()) {
        box.warning(QStringLiteral("详细：转帐金额及转对方网点(不能转入自己帐户)必须填写，并且金额必须大于零！"),
                    caption);
        return false;
    }
    // 8. The question.
    const QString question =
        QStringLiteral("详细：") +
        QStringLiteral("您确定要从您\"%1\"中心户头中往\"%2\"中心下的\"%3\"转入\"%4\"吗？")
            .arg(DBComboBoxEh1->text(), DBComboBoxEh2->text(), other, QString::number(amount, 'f', 2));
    // Only an explicit Ok goes on. The question shows the amount that will be posted, so a typed
    // -250 is asked about as 250.00.
    if (box.show(question, caption, MessageService::Icon::Question, MessageService::Buttons::OkCancel,
                 MessageService::Button::Cancel) != MessageService::Button::Ok)
        return false;

    // 9. Busy from here on; the boxes trimmed in place.
    std::optional<platform::BusyCursor> busy(std::in_place);
    DBEditEh5->setText(DBEditEh5->toPlainText().trimmed());
    // Trimmed before step 10, so that a waybill of blanks counts as empty there.
    DBEditEh6->setText(DBEditEh6->text().trimmed());

    // 10. What the rows carry.
    TTransferVoucher v;
    // Both chains were worked out earlier: m_out when the form was created, m_in when the other
    // site's box was last left.
    v.out = m_out;
    v.in = m_in;
    v.amount = amount;
    v.fee = fee;
    v.confirmFlag = confirmFlag;
    // The remark "rent" from site A to site B with fee type T becomes "rent(A-B)[T]". The suffix
    // is added after step 3 has counted the bytes, so it comes on top of the length allowed there.
    v.remark = DBEditEh5->text() + QLatin1Char('(') + m_site + QLatin1Char('-') + other + QLatin1Char(')');
    if (!DBLookupComboboxEh2->text().isEmpty())
        v.remark += QLatin1Char('[') + DBLookupComboboxEh2->text() + QLatin1Char(']');
    v.transferCode = NewTransferCode();
    // Sites under divido may leave the waybill empty; the transfer code then takes its place, so
    // the voucher still carries a number.
    v.waybill = DBEditEh6->text().isEmpty() ? v.transferCode : DBEditEh6->text();
    const QString otherCenter = DBComboBoxEh2->text();
    v.sameSystem = otherCenter.contains(kOwnCenterSystem);
    // For "voziva(上海系统)" the brackets are at 6 and 11, so mid(7, 4) gives 上海系统, and sameSystem
    // above is true. Without a pair in this order otherPosition is left unset.
    const qsizetype open = otherCenter.indexOf(QLatin1Char('('));
    const qsizetype shut = otherCenter.indexOf(QLatin1Char(')'));
    if (open >= 0 && shut > open) v.otherPosition = otherCenter.mid(open + 1, shut - open - 1);
    v.site = m_site;
    v.employeeName = m_employeeName;
    v.employeeCode = m_employeeCode;

    // 11. The transfer password.
    QString hash;
    bool haveRow = false;
    // Read at each transfer and not when the form is created, so a password changed in the
    // meantime counts at once. cds_temp may have served the waybill and limit queries before,
    // hence the close ahead of the new command text.
    const bool read = GuardedQuiet(this, [&] {
        cds_temp->close();
        cds_temp->setCommandText(SqlText(u" select /*+index(b,TAB_SITE_U)*/ b.* from TAB_SITE b  where b.SITE_NAME=")
                                     .text(GetGlobalValue(QStringLiteral("Site"))));
        cds_temp->open();
        haveRow = !cds_temp->isEmpty();
        if (haveRow) hash = cds_temp->asString(QStringLiteral("JY_PWD")).trimmed();
        cds_temp->close();
    });
    if (!read) return false;
    if (haveRow && hash.isEmpty()) {
        // The busy cursor is dropped before a dialog the user has to answer; on the other early
        // returns its destructor releases it.
        busy.reset();
        box.warning(QStringLiteral("详细：网点转账密码未设置，请到【基本资料】-【本网点资料维护】设置后再进行该操作！"),
                    QStringLiteral("开户网点"));
        return false;
    }
    busy.reset();
    // m_prompt, when set, takes the place of the password dialog. Both get the stored value, and
    // only a true answer leads on to the posting.
    const bool proved = m_prompt ? m_prompt(this, hash) : Tfrm_InputZFPwd::Execute(this, hash);
    if (!proved) return false;

    // 12. The posting.
    busy.emplace();
    TTransferPosting posting(*cds, *dm_BasicData->comm);
    // The limits go along because two dialogs have been open since step 6 and the site's totals
    // may have grown; a refusal over the day limit can therefore still come back from here.
    const TTransferResult result = posting.Post(v, limits);
    busy.reset();
    // Ended returns without a message here. In the other failing cases the user is told why, and
    // the entries stay in their boxes for another try.
    switch (result.outcome) {
    case TTransferResult::Outcome::Ended:
        return false;
    case TTransferResult::Outcome::Refused:
        if (result.information)
            box.information(result.message, caption);
        else
            box.warning(result.message, caption);
        // Puts the user back at the amount, as the day limit check in step 6 does.
        if (result.dayLimit) DBNumberEditEh2->setFocus();
        return false;
    case TTransferResult::Outcome::Failed:
        box.warning(result.message, caption);
        DBLookupComboboxEh1->setFocus();
        return false;
    case TTransferResult::Outcome::Posted:
        break;
    }
    // Clears what belonged to this transfer, while the fee type stays chosen for the next one.
    DBNumberEditEh2->clearValue();
    DBEditEh5->setText(QString());
    DBEditEh6->setText(QString());
    DBLookupComboboxEh1->setText(QString());
    // Setting the text from code does not run the exit handler, so the receiving chain has to be
    // cleared by hand; otherwise the old one would stay on display and in m_in.
    m_in.Clear();
    showChains();
    box.information(QStringLiteral("详细：转帐已成功！"), caption);
    return true;
}
