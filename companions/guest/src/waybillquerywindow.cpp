/*
 * Shows one waybill at a time from four read-only data sets. The button, the number box and the
 * list all lead to query(), which writes the number into each SQL text and opens the sets in turn.
 * showBill() and updateTabTitles() then bring the labels and tab counts up to date, while the
 * grids read their sets through the frames. m_current holds the last number taken, and the list's
 * handler compares against it. ShowQuestQuery is the C entry: it builds the window, hands over the
 * numbers and blocks until the clerk closes it.
 */
#include <guest/guest.h>

#include "gridframe.h"

#include <platform/clientdataset.h>
#include <platform/displayformat.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

namespace guest {

const QString kCaption = QStringLiteral("运单查询");

namespace {

const QString kMoney = QStringLiteral("#,##0.00");
// Here mm is the month and nn the minutes, unlike Qt's own format strings, so this text is meant
// for the platform's formatter and not for QDateTime::toString().
const QString kTime = QStringLiteral("yyyy-mm-dd hh:nn:ss");

// :BILL_CODE in this and the next statements is a plain text mark that query() replaces before
// opening, so a new statement must spell it the same way.
const QString kBillSql = QStringLiteral("select a.* from TAB_BILL a where a.BILL_CODE = :BILL_CODE");

// A null or zero BL_BALANCE_ID both count as not settled. The scan grid's colouring compares
// SETTLED with the text produced here, so the two must change together. SCAN_TYPE settles the
// order of scans with the same time.
const QString kScanSql = QStringLiteral(
    "select a.SCAN_DATE, a.SCAN_TYPE, a.SCAN_SITE, a.SCAN_MAN, a.SCAN_MAN_CODE, a.PRE_OR_NEXT_STATION, "
    "a.DISPATCH_SITE, a.SUB_BILL_CODE, a.OWNER_BAG_NO, a.PIECE, a.WEIGHT, a.TRANSFER_OR_DISPATCH_FEE, "
    "a.OTHER_FEE, a.NET_MANAGE_FEE, case when nvl(a.BL_BALANCE_ID,0)=0 then '未结算' else '已结算' end as SETTLED, "
    "a.LISTING_CODE, a.REMARK from TAB_SCAN_COME a where a.BILL_CODE = :BILL_CODE order by a.SCAN_DATE, a.SCAN_TYPE");

const QString kLedgerSql =
    QStringLiteral("select a.* from TAB_ACCOUNT_LIST a where a.BILL_CODE = :BILL_CODE order by a.SCAN_SITE");

// The details booked under the waybill's number, then the fee audit's rows that charged its
// scans: booked under the scans' listing code against the station that sent it on.
const QString kDetailColumns = QStringLiteral(
    "d.BALANCE_DATE, d.BALANCE_TYPE, d.CENTER_NAME, d.SITE_NAME, d.BALANCE_CONFIRM_MONEY, "
    "case when d.BL_CONFIRM=1 then '已确认' else '未确认' end as CONFIRMED, d.BILL_CODE, ");
// Both halves take kDetailColumns so that their columns line up for the union, and BASIS tells
// which half brought a row. The exists test yields a detail once even when several scans match it,
// where a join would repeat it. The order is given by position, date and then type, because it
// applies to the whole union. kDetailColumns must stay defined above, since this text is built
// from it when the library loads.
const QString kDetailSql = QStringLiteral("select ") + kDetailColumns +
                           QStringLiteral(
                               "'运单号' as BASIS, d.REMARK, d.BALANCE_MAN, d.BALANCE_SITE from TAB_BALANCE_DETAIL d "
                               "where d.BILL_CODE = :BILL_CODE union all select ") +
                           kDetailColumns +
                           QStringLiteral(
                               "'费用审核' as BASIS, d.REMARK, d.BALANCE_MAN, d.BALANCE_SITE from TAB_BALANCE_DETAIL d "
                               "where exists (select 1 from TAB_SCAN_COME s where s.BILL_CODE = :BILL_CODE "
                               "and s.LISTING_CODE = d.BILL_CODE and s.PRE_OR_NEXT_STATION = d.SITE_NAME) "
                               "order by 1, 2");

// A fee column with two decimals whose footers are a label and then the sum, the same
// label-then-value order GridFrame gives its record count.
platform::DBGridColumn money(const QString& field, const QString& title, int width = 80) {
    return platform::DBGridColumn(field, title, width)
        .format(kMoney)
        .withFooters({platform::DBGridFooter::staticText(QStringLiteral("合计")), platform::DBGridFooter::sum()});
}

// For pieces and weights: the cells keep their default format and only the sum gets one, which
// shows up to two decimals and none for a whole number.
platform::DBGridColumn summed(const QString& field, const QString& title, int width = 60) {
    return platform::DBGridColumn(field, title, width)
        .withFooters({platform::DBGridFooter::staticText(QStringLiteral("合计")),
                      platform::DBGridFooter::sum(QStringLiteral("#,##0.##"))});
}

// One label of the record: the caption shown, the column of TAB_BILL it reads, and whether the
// value is written as money. The column name also becomes the object name of the value label.
struct BillField {
    const char16_t* caption;
    const char* field;
    bool money;
};
// The order here is the order on the screen, four to a row. showBill() pairs the entries with
// m_billFields by position, so both must be walked in this order.
const BillField kBillFields[] = {
    {u"寄件网点", "SEND_SITE", false},
    {u"寄件日期", "SEND_DATE", false},
    {u"寄件员", "SEND_MAN", false},
    {u"客户", "CUSTOMER_NAME", false},
    {u"目的网点", "DISPATCH_SITE", false},
    {u"服务方式", "SERVICMODE", false},
    {u"付款方式", "PAYMENT_TYPE", false},
    {u"件数", "PIECE_NUMBER", false},
    {u"计费重量", "FEE_WEIGHT", false},
    {u"结算重量", "SETTLEMENT_WEIGHT", false},
    {u"运费", "FREIGHT", true},
    {u"到付款", "TOPAYMENT", true},
    {u"保价金额", "SUPPORTVALUE", true},
    {u"备注", "REMARK", false},
};

// The set is given to the parent, and its command still holds the :BILL_CODE mark. It must not be
// opened before query() has put a number in.
platform::ClientDataSet* newSet(QObject* parent, remote::RemoteServer* server, const QString& sql) {
    auto* ds = new platform::ClientDataSet(parent);
    ds->setRemoteServer(server);
    ds->setCommandText(sql);
    ds->setReadOnly(true);
    return ds;
}

}  // namespace

// Only builds the window and opens nothing: the frames are bound to closed sets, and the first
// data arrives with query().
WaybillQueryWindow::WaybillQueryWindow(remote::RemoteServer* server, QWidget* parent)
    : QDialog(parent), m_server(server) {
    setObjectName(QStringLiteral("frm_QuestQuery"));
    setWindowTitle(kCaption);
    // Adds to the flags the dialog already has; setting the hint alone would drop the others.
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    m_bill = newSet(this, server, kBillSql);
    m_scans = newSet(this, server, kScanSql);
    m_ledger = newSet(this, server, kLedgerSql);
    m_details = newSet(this, server, kDetailSql);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("运单号"), this));
    m_box = new QLineEdit(this);
    m_box->setObjectName(QStringLiteral("edtBillCode"));
    m_box->setMaxLength(50);
    m_box->setMinimumWidth(180);
    top->addWidget(m_box);
    auto* go = new QPushButton(QStringLiteral("查询(&Q)"), this);
    go->setObjectName(QStringLiteral("btnQuery"));
    top->addWidget(go);
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("lblStatus"));
    top->addWidget(m_status, 1);
    layout->addLayout(top);
    connect(go, &QPushButton::clicked, this, &WaybillQueryWindow::queryClicked);
    connect(m_box, &QLineEdit::returnPressed, this, &WaybillQueryWindow::queryClicked);

    auto* split = new QSplitter(Qt::Horizontal, this);
    m_list = new QListWidget(split);
    m_list->setObjectName(QStringLiteral("lstBills"));
    m_list->setMaximumWidth(160);
    connect(m_list, &QListWidget::currentTextChanged, this, [this](const QString& code) {
        // An empty text comes when the list loses its current row, as on clear(), and must not
        // raise the "enter a number" warning. A number equal to m_current is already the one on
        // show and is not loaded again.
        if (!code.isEmpty() && code != m_current) query(code);
    });

    auto* right = new QWidget(split);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(QStringLiteral("运单资料"), right);
    auto* fields = new QGridLayout(group);
    int i = 0;
    for (const BillField& f : kBillFields) {
        auto* caption = new QLabel(QString::fromUtf16(f.caption) + QStringLiteral("："), group);
        auto* value = new QLabel(group);
        value->setObjectName(QString::fromLatin1(f.field));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setMinimumWidth(110);
        const bool wide = QLatin1String(f.field) == QLatin1String("REMARK");
        // Each field takes two grid columns, caption and value, so a row has columns 0 to 7. The
        // eleventh field (i = 10) lands in row 2 with its caption in column 4 and its value in
        // column 5.
        const int row = i / 4, column = (i % 4) * 2;
        fields->addWidget(caption, row, column, Qt::AlignRight);
        // The remark runs to the right edge. With i = 13 its caption is in column 2, so the value
        // starts at column 3 and spans 7 - 2 = 5 columns, 3 to 7.
        fields->addWidget(value, row, column + 1, 1, wide ? 7 - column : 1);
        // Stored without the colon that the label on screen carries, since billText() looks the
        // bare caption up.
        m_billFields << std::pair{QString::fromUtf16(f.caption), value};
        ++i;
    }
    rightLayout->addWidget(group);

    m_tabs = new QTabWidget(right);
    m_scanFrame = new GridFrame(QStringLiteral("DataView1"), QStringLiteral("扫描记录.xlsx"), m_tabs);
    m_scanFrame->setDataSet(m_scans);
    m_scanFrame->setColumns({
        platform::DBGridColumn(QStringLiteral("SCAN_DATE"), QStringLiteral("扫描时间"), 130).format(kTime),
        platform::DBGridColumn(QStringLiteral("SCAN_TYPE"), QStringLiteral("扫描类型"), 60),
        platform::DBGridColumn(QStringLiteral("SCAN_SITE"), QStringLiteral("扫描网点"), 80),
        platform::DBGridColumn(QStringLiteral("PRE_OR_NEXT_STATION"), QStringLiteral("上一站/下一站"), 90),
        platform::DBGridColumn(QStringLiteral("SCAN_MAN"), QStringLiteral("扫描员"), 60),
        money(QStringLiteral("TRANSFER_OR_DISPATCH_FEE"), QStringLiteral("中转/派件费")),
        money(QStringLiteral("OTHER_FEE"), QStringLiteral("应收派件费")),
        money(QStringLiteral("NET_MANAGE_FEE"), QStringLiteral("扫描费"), 60),
        platform::DBGridColumn(QStringLiteral("SETTLED"), QStringLiteral("结算"), 50),
        platform::DBGridColumn(QStringLiteral("LISTING_CODE"), QStringLiteral("结算单号"), 110),
        summed(QStringLiteral("PIECE"), QStringLiteral("件数"), 45),
        summed(QStringLiteral("WEIGHT"), QStringLiteral("重量"), 50),
        platform::DBGridColumn(QStringLiteral("DISPATCH_SITE"), QStringLiteral("目的网点"), 80),
        platform::DBGridColumn(QStringLiteral("SCAN_MAN_CODE"), QStringLiteral("扫描员编号"), 70),
        platform::DBGridColumn(QStringLiteral("SUB_BILL_CODE"), QStringLiteral("子单号"), 90),
        platform::DBGridColumn(QStringLiteral("OWNER_BAG_NO"), QStringLiteral("袋号"), 80),
        platform::DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 160),
    });
    m_scanFrame->grid()->onGetCellParams = [](platform::DBGridCellParams& p) {
        // Tints the scans not yet settled. Selected and current cells are left out so that the
        // grid's own highlight stays visible on them.
        if (p.textOf(QStringLiteral("SETTLED")) == QStringLiteral("未结算") && !p.selected && !p.current)
            p.background = QColor(255, 248, 220);
    };
    m_ledgerFrame = new GridFrame(QStringLiteral("DataView2"), QStringLiteral("台账记录.xlsx"), m_tabs);
    m_ledgerFrame->setDataSet(m_ledger);
    m_ledgerFrame->setColumns({
        platform::DBGridColumn(QStringLiteral("SCAN_SITE"), QStringLiteral("网点"), 80),
        platform::DBGridColumn(QStringLiteral("SERVICMODE"), QStringLiteral("服务方式"), 60),
        platform::DBGridColumn(QStringLiteral("DESTINATION"), QStringLiteral("目的地"), 80),
        platform::DBGridColumn(QStringLiteral("DISPATCH_SITE"), QStringLiteral("派件网点"), 80),
        summed(QStringLiteral("PIECE_NUMBER"), QStringLiteral("件数"), 50),
        summed(QStringLiteral("SETTLEMENT_WEIGHT"), QStringLiteral("结算重量"), 60),
        platform::DBGridColumn(QStringLiteral("CLASS"), QStringLiteral("班次"), 50),
        platform::DBGridColumn(QStringLiteral("GOODS_TYPE"), QStringLiteral("物品类别"), 60),
        money(QStringLiteral("TRANSFER_FEE"), QStringLiteral("中转费")),
        money(QStringLiteral("PAY_DISPATCH_FEE"), QStringLiteral("派件费")),
        money(QStringLiteral("REC_TOPAYMENT_CHARGE"), QStringLiteral("到付手续费|应收")),
        money(QStringLiteral("PAY_TOPAYMENT_CHARGE"), QStringLiteral("到付手续费|应付")),
        money(QStringLiteral("WAREHOUSE_FEE_REC"), QStringLiteral("仓储费")),
        money(QStringLiteral("GOUPSTAIRS_FEE_REC"), QStringLiteral("上楼费")),
        money(QStringLiteral("FUEL_FEE"), QStringLiteral("燃油费")),
        money(QStringLiteral("BIG_GOODS_DISP_FEE"), QStringLiteral("大货派送费")),
        money(QStringLiteral("OTHER_COME_FEE"), QStringLiteral("其他费用")),
    });
    m_detailFrame = new GridFrame(QStringLiteral("DataView3"), QStringLiteral("结算明细.xlsx"), m_tabs);
    m_detailFrame->setDataSet(m_details);
    m_detailFrame->setColumns({
        platform::DBGridColumn(QStringLiteral("BALANCE_DATE"), QStringLiteral("结算日期"), 130).format(kTime),
        platform::DBGridColumn(QStringLiteral("BALANCE_TYPE"), QStringLiteral("结算类型"), 80),
        platform::DBGridColumn(QStringLiteral("CENTER_NAME"), QStringLiteral("结算中心"), 80),
        platform::DBGridColumn(QStringLiteral("SITE_NAME"), QStringLiteral("结算网点"), 80),
        money(QStringLiteral("BALANCE_CONFIRM_MONEY"), QStringLiteral("金额"), 90),
        platform::DBGridColumn(QStringLiteral("CONFIRMED"), QStringLiteral("确认"), 50),
        platform::DBGridColumn(QStringLiteral("BASIS"), QStringLiteral("依据"), 60),
        platform::DBGridColumn(QStringLiteral("BILL_CODE"), QStringLiteral("单号"), 120),
        platform::DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 260),
        platform::DBGridColumn(QStringLiteral("BALANCE_MAN"), QStringLiteral("操作员"), 60),
        platform::DBGridColumn(QStringLiteral("BALANCE_SITE"), QStringLiteral("录入网点"), 80),
    });
    // The tabs are added without titles because updateTabTitles() writes them. It addresses them
    // as 0, 1 and 2, so this order must match the one there.
    m_tabs->addTab(m_scanFrame, QString());
    m_tabs->addTab(m_ledgerFrame, QString());
    m_tabs->addTab(m_detailFrame, QString());
    updateTabTitles();
    rightLayout->addWidget(m_tabs, 1);
    split->addWidget(m_list);
    split->addWidget(right);
    // Extra width goes to the right pane; the list stays at 160 pixels or less.
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);
    resize(1100, 640);
}

WaybillQueryWindow::~WaybillQueryWindow() = default;

platform::DBGridEh* WaybillQueryWindow::scanGrid() const {
    return m_scanFrame->grid();
}
platform::DBGridEh* WaybillQueryWindow::ledgerGrid() const {
    return m_ledgerFrame->grid();
}
platform::DBGridEh* WaybillQueryWindow::detailGrid() const {
    return m_detailFrame->grid();
}

// Numbers are compared after trimming and with case, and the first of equals keeps its place: "
// A1", "A1", "" and "B2" become A1 and B2, while "a1" would stay beside "A1". With nothing left no
// query runs, and the clerk types a number.
void WaybillQueryWindow::setWaybills(const QStringList& waybills) {
    QStringList codes;
    for (const QString& w : waybills) {
        const QString code = w.trimmed();
        if (!code.isEmpty() && !codes.contains(code)) codes << code;
    }
    m_list->clear();
    m_list->addItems(codes);
    // A single number needs no list to choose from. The hidden list still has its current row set
    // below, which is what starts the query.
    m_list->setVisible(codes.size() > 1);
    if (!codes.isEmpty()) m_list->setCurrentRow(0);  // queries it
}

bool WaybillQueryWindow::query(const QString& waybill) {
    const QString code = waybill.trimmed();
    // Returns before m_current or a data set is touched, so the waybill on show stays as it was.
    if (code.isEmpty()) {
        platform::MessageService::instance().warning(QStringLiteral("详细：请输入运单号！"), guest::kCaption);
        m_box->setFocus();
        return false;
    }
    // Taken before loading, so it names the waybill last asked for, even when the server refuses
    // it or nothing is found.
    m_current = code;
    m_box->setText(code);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = true;
    try {
        // The waybill number as a quoted literal (quotes doubled): whatever is typed stays a value.
        const QString literal =
            QLatin1Char('\'') + QString(code).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
        const std::pair<platform::ClientDataSet*, const QString*> sets[] = {
            {m_bill, &kBillSql}, {m_scans, &kScanSql}, {m_ledger, &kLedgerSql}, {m_details, &kDetailSql}};
        // Starts from the constants and not from each set's present command, which has no mark
        // left after the first query. For AB12 the condition becomes a.BILL_CODE = 'AB12'. The
        // detail statement holds the mark twice, and replace() fills both.
        for (const auto& [ds, sql] : sets) {
            ds->close();
            ds->setCommandText(QString(*sql).replace(QStringLiteral(":BILL_CODE"), literal));
            ds->open();
        }
    } catch (const std::exception& e) {
        ok = false;
        // Override cursors stack. The wait cursor is taken off while the message is open and put
        // back afterwards, so that the common restore below finds one to remove on both paths.
        QApplication::restoreOverrideCursor();
        platform::MessageService::instance().warning(QStringLiteral("详细：") + QString::fromUtf8(e.what()),
                                                     guest::kCaption);
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    QApplication::restoreOverrideCursor();
    // Runs after a failure too, so that the labels and counts follow what the sets hold now.
    showBill();
    updateTabTitles();
    if (!ok) {
        m_status->setText(QStringLiteral("查询失败"));
        return false;
    }
    // Only a waybill absent from all four sets counts as unknown. One with scans, ledger rows or
    // details but no record goes on below and still returns true.
    const bool nothing = m_bill->isEmpty() && m_scans->isEmpty() && m_ledger->isEmpty() && m_details->isEmpty();
    if (nothing) {
        // The label renders this as HTML because of the font tag, so the number is escaped to show
        // characters such as < as typed. The message box below gets the plain number.
        m_status->setText(QStringLiteral("<font color=#c00000>运单“%1”没有任何记录</font>").arg(code.toHtmlEscaped()));
        platform::MessageService::instance().warning(QStringLiteral("详细：运单“%1”不存在！").arg(code),
                                                     guest::kCaption);
        return false;
    }
    m_status->setText(m_bill->isEmpty()
                          ? QStringLiteral("<font color=#c00000>运单资料中没有“%1”，下面是它的扫描和结算记录</font>")
                                .arg(code.toHtmlEscaped())
                          : QStringLiteral("运单“%1”").arg(code.toHtmlEscaped()));
    return true;
}

QString WaybillQueryWindow::statusText() const {
    return m_status->text();
}

// An unknown caption and a field without a value both give an empty string, so the result does not
// tell them apart.
QString WaybillQueryWindow::billText(const QString& caption) const {
    for (const auto& [c, label] : m_billFields)
        if (c == caption) return label->text();
    return QString();
}

void WaybillQueryWindow::queryClicked() {
    query(m_box->text());
}

void WaybillQueryWindow::showBill() {
    // active() is asked first, because after a failed load the record's set may be closed.
    const bool has = m_bill->active() && !m_bill->isEmpty();
    int i = 0;
    for (const BillField& f : kBillFields) {
        QLabel* label = m_billFields[i++].second;
        const QString field = QString::fromLatin1(f.field);
        // The record is read with a.*, so a listed column may be absent from the table; it then
        // shows blank. The index is tested before isNull() so that a missing field is not asked
        // for its value. Clearing matters because the labels are reused and would keep the
        // previous waybill's text.
        if (!has || m_bill->fieldIndex(field) < 0 || m_bill->isNull(field)) {
            label->clear();
            continue;
        }
        const QVariant v = m_bill->value(field);
        // Money goes through kMoney, so 1234.5 shows as 1,234.50. Date-times are recognised by the
        // value's type, not by the table above, and all else, weights included, takes the data
        // set's own text.
        if (f.money)
            label->setText(platform::DisplayFormat::formatNumber(v.toDouble(), kMoney));
        else if (v.typeId() == QMetaType::QDateTime)
            label->setText(platform::DisplayFormat::formatDateTime(v.toDateTime(), kTime));
        else
            label->setText(m_bill->asString(field));
    }
}

void WaybillQueryWindow::updateTabTitles() {
    // A closed set counts as 0, which covers the call from the constructor and a load that failed.
    auto count = [](platform::ClientDataSet* ds) { return ds->active() ? ds->recordCount() : 0; };
    m_tabs->setTabText(0, QStringLiteral("扫描记录（%1）").arg(count(m_scans)));
    m_tabs->setTabText(1, QStringLiteral("台账记录（%1）").arg(count(m_ledger)));
    m_tabs->setTabText(2, QStringLiteral("结算明细（%1）").arg(count(m_details)));
}

}  // namespace guest

extern "C" void ShowQuestQuery(QStringList* list, QApplication* application, QScreen* screen,
                               remote::RemoteServer* const* connections, int highIndex) {
    (void)application;
    (void)screen;
    try {
        // The order of the tests matters: element 0 is read only once the array is known to exist
        // and to have an element. An empty array has a highIndex of -1.
        if (!connections || highIndex < 0 || !connections[0]) {
            platform::MessageService::instance().warning(QStringLiteral("详细：没有可用的数据库连接。"),
                                                         guest::kCaption);
            return;
        }
        guest::WaybillQueryWindow window(connections[0], QApplication::activeWindow());
        // Selecting the first row runs its query inside this call, so the data is loaded, and a
        // warning may already have been shown, before exec() opens the window.
        window.setWaybills(list ? *list : QStringList());
        window.exec();
    } catch (const std::exception& e) {
        // Nothing may cross into the caller: it calls through a C function pointer.
        platform::MessageService::instance().warning(QStringLiteral("详细：") + QString::fromUtf8(e.what()),
                                                     guest::kCaption);
    } catch (...) {
        // Catches whatever is not a std::exception; such an object offers no text to pass on,
        // hence the general message.
        platform::MessageService::instance().warning(QStringLiteral("详细：运单查询发生未知错误。"), guest::kCaption);
    }
}
