/*
 * Carries a deposit order from the dialog to the payment page. BuildLayout makes the controls,
 * Clerk::Read collects who is paying, and WalletRecharge picks one of two routes by the deposit
 * type. Both routes check the amount, ask for confirmation, write the order to the database and
 * open the payment page last. WalletPath writes its rows in one transaction, while GoodsPath
 * writes a single staging row, asks the gateway for the page and takes the row back if that fails.
 * The SQL runs on shared datasets of dm_BasicData, so each use closes the dataset before setting
 * new text.
 */
#include "urecharge.h"

#include "formscaffold.h"
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uformservices.h"
#include "uhostcontext.h"
#include "ufrm_Voucher.h"
#include "usqltext.h"
#include "uvoucher.h"

#include <platform/clientdataset.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dbgridcolumn.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/httpclient.h>
#include <platform/inistorage.h>
#include <platform/messageservice.h>
#include <platform/urlopener.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>
#include <cmath>
#include <stdexcept>

using platform::MessageService;

namespace recharge {

namespace {

// Shared by the whole process. Empty stands for the program's own folder, which UrlIniPath works
// out on each call.
QString g_urlIniFolder;

QFrame* separator(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// Used for the boxes that Clerk::Show fills; they are read-only so that the clerk cannot type
// another identity into them.
platform::DBEditEh* identityBox(QWidget* parent, const char* name) {
    auto* edit = new platform::DBEditEh(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::ClickFocus);  // no tab stop
    return edit;
}

// A value in a gateway address: percent-encoded, so quotes, spaces and "&" in a remark arrive
// as typed.
QString urlValue(const QString& value) {
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

// For statements that return no rows. The dataset is shared, so a query still open from an earlier
// use is closed before its command text is replaced.
void execute(platform::ClientDataSet& ds, const QString& sql) {
    ds.close();
    ds.setCommandText(sql);
    ds.execute();
}

}  // namespace

QList<platform::DBGridColumn> PaymentColumns(bool showGuid) {
    using platform::DBGridColumn;
    using platform::DBGridFooter;
    DBGridColumn paid(QStringLiteral("BL_CONFIRM"), QStringLiteral("支付状态"), 80);
    // The cell shows a text instead of the stored number: null gives an empty cell, 1 gives 支付成功
    // and any other value gives 等待支付.
    paid.onGetCellParams = [](platform::DBGridCellParams& p) {
        const QVariant v = p.value(QStringLiteral("BL_CONFIRM"));
        p.text = v.isNull() ? QString() : v.toInt() == 1 ? QStringLiteral("支付成功") : QStringLiteral("等待支付");
    };
    DBGridColumn guid(QStringLiteral("GUID"), QStringLiteral("GUID唯一值"), 260);
    // The column is hidden and not left out, so the list has the same columns in both cases.
    if (!showGuid) guid.hidden();
    return {
        DBGridColumn(QStringLiteral("SITE_NAME"), QStringLiteral("付款网点"), 120),
        DBGridColumn(QStringLiteral("center_name"), QStringLiteral("结算中心"), 120),
        DBGridColumn(QStringLiteral("BALANCE_CONFIRM_MONEY"), QStringLiteral("存款金额"), 100)
            .format(QStringLiteral("#,##0.00"))
            .withFooters({DBGridFooter::staticText(QStringLiteral("总金额")), DBGridFooter::sum()}),
        paid,
        DBGridColumn(QStringLiteral("BALANCE_DATE"), QStringLiteral("存款日期"), 140),
        DBGridColumn(QStringLiteral("BALANCE_MAN"), QStringLiteral("存款人"), 80),
        DBGridColumn(QStringLiteral("BALANCE_MAN_CODE"), QStringLiteral("存款人编号"), 90),
        DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 200),
        guid,
    };
}

// A GUID in the usual braced form has 38 characters; without braces and hyphens 32 are left, all
// hexadecimal digits, so GoodsPath can put the key into an address without encoding it.
QString NewOrderKey() {
    QString key = NewGuidString();
    key.remove(QLatin1Char('{')).remove(QLatin1Char('}')).remove(QLatin1Char('-'));
    return key;
}

// The full key cannot be worked out from the short one, so WalletPath stores the pair through
// KeyMapInsert for each key it writes.
QString ShortKey(const QString& key) {
    return key.left(10);
}

// The parts are joined as plain numbers without leading zeros: 2024-03-05 09:07:02 gives 2024, 3,
// 5, 9, 7 and 2, and so 202435972. With a four-digit year the longest result has 14 digits, which
// fits a qint64.
qint64 OrderNumber(const QDateTime& t) {
    const QDate d = t.date();
    const QTime h = t.time();
    QString digits;
    for (int part : {d.year(), d.month(), d.day(), h.hour(), h.minute(), h.second()}) digits += QString::number(part);
    return digits.toLongLong();
}

// Writer and reader of the file both come through here, so they agree on the path as long as the
// folder is not changed between them.
QString UrlIniPath() {
    const QString folder = g_urlIniFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_urlIniFolder;
    return QDir(folder).filePath(QStringLiteral("Url.ini"));
}

void SetUrlIniFolder(const QString& folder) {
    g_urlIniFolder = folder;
}

// The address is stored even when the browser does not open, and the error is thrown only
// afterwards: by then the order is already in the database, and its address must not be lost. The
// message carries the address too, so the user can open it by hand.
void OpenPaymentPage(const QString& key, const QString& url, const QString& remembered) {
    const bool opened = platform::UrlOpener::open(url);
    WriteUrlIni(key, remembered);
    if (!opened)
        throw std::runtime_error(
            QString(QStringLiteral("无法打开浏览器，请在浏览器中打开支付页面：") + url).toStdString());
}

// The key names the section and is repeated inside it as GUID; Tfrm_SiteDepositQuery1 finds the
// address by that section name.
bool WriteUrlIni(const QString& key, const QString& url) {
    platform::IniStorage ini(UrlIniPath());
    return ini.writeValues(key, {{QStringLiteral("GUID"), key}, {QStringLiteral("Url"), url}});
}

// Creates the controls but connects no signals and leaves the list of centers empty, so both are
// up to the dialog. The returned pointers own nothing: the widgets belong to GroupBox1, and
// through it to the dialog, and are deleted with it.
Controls BuildLayout(TVoucherDialog* dialog, QVBoxLayout* outer, const QString& groupCaption, const QString& heading,
                     const QString& depositType, bool amountInRed) {
    Controls c;
    c.GroupBox1 = new QGroupBox(groupCaption, dialog);
    c.GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    outer->addWidget(c.GroupBox1);

    auto* grid = new QGridLayout(c.GroupBox1);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(5);
    // Grid columns 0 and 1 hold the left caption and field, 2 and 3 the right pair. row moves on
    // just after the last item of a line, so an omitted heading leaves no gap.
    int row = 0;
    if (!heading.isEmpty()) {
        c.Label8 = new QLabel(heading, c.GroupBox1);
        c.Label8->setObjectName(QStringLiteral("Label8"));
        c.Label8->setFixedHeight(25);
        c.Label8->setAlignment(Qt::AlignCenter);
        QFont bold = c.Label8->font();
        bold.setBold(true);
        bold.setPixelSize(18);
        c.Label8->setFont(bold);
        c.Label8->setStyleSheet(QStringLiteral("color: red;"));
        grid->addWidget(c.Label8, row++, 0, 1, 4);
    }

    c.DBComboBoxEh1 = new platform::DBComboBoxEh(c.GroupBox1);
    c.DBComboBoxEh1->setObjectName(QStringLiteral("DBComboBoxEh1"));
    c.DBComboBoxEh1->setEditable(false);
    c.DBComboBoxEh1->setFocusPolicy(Qt::ClickFocus);

    c.DBNumberEditEh2 = new platform::DBNumberEditEh(c.GroupBox1);
    c.DBNumberEditEh2->setObjectName(QStringLiteral("DBNumberEditEh2"));
    c.DBNumberEditEh2->setMaxValue(1000000.0);
    if (amountInRed) {
        QFont amountFont = c.DBNumberEditEh2->font();
        amountFont.setBold(true);
        c.DBNumberEditEh2->setFont(amountFont);
        c.DBNumberEditEh2->setStyleSheet(QStringLiteral("color: red;"));
    }
    c.DBNumberEditEh2->clearValue();

    c.cbbDepositType = new QComboBox(c.GroupBox1);
    c.cbbDepositType->setObjectName(QStringLiteral("cbbDepositType"));
    c.cbbDepositType->setEditable(true);  // typing allowed
    c.cbbDepositType->addItem(depositType);
    c.cbbDepositType->setCurrentText(depositType);

    c.DBEditEh5 = new platform::DBMemoEh(c.GroupBox1);
    c.DBEditEh5->setObjectName(QStringLiteral("DBEditEh5"));
    c.DBEditEh5->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    c.DBEditEh5->setTabChangesFocus(true);
    c.DBEditEh5->setFixedHeight(40);

    c.DBEditEh1 = identityBox(c.GroupBox1, "DBEditEh1");
    c.DBEditEh2 = identityBox(c.GroupBox1, "DBEditEh2");
    c.DBEditEh3 = identityBox(c.GroupBox1, "DBEditEh3");
    c.DBEditEh4 = identityBox(c.GroupBox1, "DBEditEh4");

    AddCaptioned(grid, row, 0, QStringLiteral("结算中心"), c.DBComboBoxEh1);
    AddCaptioned(grid, row++, 2, QStringLiteral("存款金额"), c.DBNumberEditEh2);
    AddCaptioned(grid, row++, 0, QStringLiteral("存款类型"), c.cbbDepositType);
    AddCaptioned(grid, row++, 0, QStringLiteral("备注"), c.DBEditEh5, 3, Qt::AlignTop);
    grid->addWidget(separator(c.GroupBox1), row++, 0, 1, 4);
    AddCaptioned(grid, row, 0, QStringLiteral("存款网点"), c.DBEditEh1);
    AddCaptioned(grid, row++, 2, QStringLiteral("存款人"), c.DBEditEh2);
    AddCaptioned(grid, row, 0, QStringLiteral("存款人编号"), c.DBEditEh3);
    AddCaptioned(grid, row++, 2, QStringLiteral("计算机标识"), c.DBEditEh4);

    c.Button1 = NewButton(c.GroupBox1, QStringLiteral("Button1"), QStringLiteral("存款(&S)"), Qt::ClickFocus);
    c.Button2 = NewButton(c.GroupBox1, QStringLiteral("Button2"), QStringLiteral("关闭(&C)"), Qt::ClickFocus);
    grid->addLayout(NewButtonRow({c.Button1, c.Button2}), row, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // The other controls take focus by click alone, so Tab runs from the amount to the type and on
    // to the remark.
    dialog->setTabOrder(c.DBNumberEditEh2, c.cbbDepositType);
    dialog->setTabOrder(c.cbbDepositType, c.DBEditEh5);
    return c;
}

// The login supplies the identity, the global values supply owner site and site code, and a query
// supplies the employee type. employeeType keeps its initial value when no row matches. Errors of
// the query go to the caller.
Clerk Clerk::Read() {
    const LoginContext login = LoginContext::Read();
    Clerk clerk;
    clerk.site = login.site;
    clerk.employeeName = login.employeeName;
    clerk.employeeCode = login.employeeCode;
    clerk.computerId = login.computerId;
    clerk.ownerSite = GetGlobalValue(QStringLiteral("OwnerSite"));
    clerk.siteCode = GetGlobalValue(QStringLiteral("SiteCode"));
    // comm still holds the entry's account list while the dialog is being made.
    platform::ClientDataSet& comm = *dm_BasicData->comm1;
    comm.close();
    comm.setCommandText(SqlText(u"select /*+index(a,TAB_EMPLOYEE_U)*/ a.EMPLOYEE_TYPE from TAB_EMPLOYEE a where "
                                u"a.OWNER_SITE=")
                            .text(clerk.site)
                            .add(u" and a.EMPLOYEE_NAME=")
                            .text(clerk.employeeName));
    comm.open();
    if (!comm.isEmpty()) clerk.employeeType = comm.asString(QStringLiteral("EMPLOYEE_TYPE"));
    comm.close();
    return clerk;
}

void Clerk::Show(const Controls& c) const {
    c.DBEditEh1->setText(site);
    c.DBEditEh2->setText(employeeName);
    c.DBEditEh3->setText(employeeCode);
    c.DBEditEh4->setText(computerId);
}

// No row gives no value, which CheckAmount takes as no limit; a row whose MIN_MONEY is null gives
// 0 through nvl. comm is closed again at the end, since the callers go on to use it for their own
// statements.
std::optional<double> MinimumAmount(const QString& ownerSite, const QString& paymentType) {
    platform::ClientDataSet& comm = *dm_BasicData->comm;
    comm.close();
    comm.setCommandText(SqlText(u" select /*+index(b,TAB_CFT_LOWMONEY_P)*/ nvl(b.MIN_MONEY,0) as MIN_MONEY from "
                                u"TAB_CFT_LOWMONEY b  where b.CENTER_NAME=")
                            .text(ownerSite)
                            .add(u" and b.type=")
                            .text(paymentType));
    comm.open();
    std::optional<double> minimum;
    if (!comm.isEmpty()) minimum = comm.asFloat(QStringLiteral("MIN_MONEY"));
    comm.close();
    return minimum;
}

// Returns the amount to charge, or nothing when the order must not go on, so callers simply stop.
// An empty paymentType skips the minimum check, which is how GoodsPath calls it.
std::optional<double> CheckAmount(QWidget* form, platform::DBNumberEditEh* box, const QString& ownerSite,
                                  const QString& paymentType) {
    MessageService& messages = MessageService::instance();
    const std::optional<double> typed = voucher::CommitAmount(box);
    if (!typed || *typed == 0) {
        messages.warning(AmountMissing, form->windowTitle());
        return std::nullopt;
    }
    if (!paymentType.isEmpty()) {
        std::optional<double> minimum;
        // A failed lookup ends the order, so an error while reading the limit is not mistaken for
        // having no limit.
        if (!Guarded(form, [&] { minimum = MinimumAmount(ownerSite, paymentType); })) return std::nullopt;
        // The minimum itself is accepted: with a limit of 100, 99.99 is refused and 100 passes.
        if (minimum && *typed < *minimum) {
            messages.warning(QStringLiteral("详细：存款金额(") + box->text() + QStringLiteral(")低于最低限额(") +
                                 SqlMoney(*minimum) + QStringLiteral("),不允许充值!"),
                             form->windowTitle());
            return std::nullopt;
        }
    }
    // The sign is dropped here, so the rows and the payment address work with a positive amount.
    return std::fabs(*typed);
}

bool Confirm(QWidget* form, const QString& center, double amount) {
    // Both values go into one arg call, so a "%2" inside a center name is not taken for the second
    // placeholder.
    const QString question =
        QStringLiteral("详细：") +
        QStringLiteral("您确定要往\"%1\"存入\"%2\"吗？").arg(center, voucher::MoneyToQuestion(amount));
    // Any result other than Ok counts as a refusal, and Cancel is the button passed as the
    // default.
    return MessageService::instance().show(question, form->windowTitle(), MessageService::Icon::Question,
                                           MessageService::Buttons::OkCancel,
                                           MessageService::Button::Cancel) == MessageService::Button::Ok;
}

// Both fields stay empty when the account table is absent or closed; that is not reported as an
// error, and GoodsPath passes the values on as they are.
Payee FindPayee(const QString& siteName, const QString& paymentType) {
    Payee payee;
    platform::ClientDataSet* accounts = dm_GlobalData ? dm_GlobalData->cdsSiteAccount : nullptr;
    if (!accounts || !accounts->active()) return payee;
    // The values must stand in the same order as the field names in the two lookup strings below.
    const QVariantList key{siteName, paymentType};
    payee.accountName =
        accounts->lookup(QStringLiteral("SITE_NAME;PAYMENT_TYPE"), key, QStringLiteral("ACCOUNT_NAME")).toString();
    payee.validateCode =
        accounts->lookup(QStringLiteral("SITE_NAME;PAYMENT_TYPE"), key, QStringLiteral("VALIDATE_CODE")).toString();
    return payee;
}

// The values go in by position, without a column list, so their order and number must follow the
// table, and tab_balance_detail and tab_balance_detail1 must share one layout. table is added as
// raw SQL and has to be a constant from the code. The amount fills two neighbouring columns, and
// the site is written twice.
QString DetailInsert(const QString& table, const QString& key, const QString& type, const QString& remark,
                     qint64 orderNumber, double amount, const QString& center, const QString& site,
                     const QString& employeeName, const QString& employeeCode) {
    SqlText sql(u"insert into ");
    sql.add(table).add(u" values(").text(key).add(u",sysdate,").text(type).add(u",0,0,").text(remark);
    sql.add(u",").integer(orderNumber).add(u",").money(amount).add(u",").money(amount);
    sql.add(u",sysdate,'用户',").text(center).add(u",").text(site).add(u",0,0,0,0,'',");
    sql.text(employeeName).add(u",").text(employeeCode).add(u",").text(site);
    sql.add(u",'','','',sysdate,null,null,null,null,null,null,null)");
    return sql;
}

// Positional like DetailInsert, but for a table with another layout: an empty text stands after
// the remark where the other has the order number, and the clerk's site and name stand where the
// other has center and site. Changing one statement therefore does not carry over to the other.
QString EmployeeInsert(const QString& key, const QString& type, const QString& remark, double amount,
                       const QString& site, const QString& employeeName, const QString& employeeCode) {
    SqlText sql(u"insert into tab_balance_detail_EMP values(");
    sql.text(key).add(u",sysdate,").text(type).add(u",0,0,").text(remark).add(u",'',");
    sql.money(amount).add(u",").money(amount).add(u",sysdate,'用户',").text(site).add(u",").text(employeeName);
    sql.add(u",0,0,0,0,'',").text(employeeName).add(u",").text(employeeCode).add(u",").text(site);
    sql.add(u",'','','',null,null,null,null,sysdate)");
    return sql;
}

// The payment address of WalletPath carries just the ten-character form, so this row is what leads
// from it back to the full GUID. A key starting with 0123456789ab gets the ID 0123456789.
QString KeyMapInsert(const QString& key) {
    return SqlText(u"insert into TAB_TENPAY_GUID(GUID,ID) values(").text(key).add(u",").text(ShortKey(key)).add(u" )");
}

namespace {

// Both fields stay empty for a center that tab_site does not hold, and WalletPath then writes no
// rows for a superior center.
struct CenterFacts {
    QString type, superiorTwo;
};

CenterFacts ReadCenter(const QString& center) {
    platform::ClientDataSet& comm = *dm_BasicData->comm;
    comm.close();
    comm.setCommandText(SqlText(u"select /*+index(a,TAB_SITE_U)*/ a.type,a.SUPERIOR_TWO_FINANCE_CENTER from tab_site a "
                                u"where a.site_name=")
                            .text(center));
    comm.open();
    CenterFacts facts;
    if (!comm.isEmpty()) {
        facts.type = comm.asString(QStringLiteral("type"));
        facts.superiorTwo = comm.asString(QStringLiteral("SUPERIOR_TWO_FINANCE_CENTER"));
    }
    comm.close();
    return facts;
}

// A recharge is a pair of rows, the amount and a separate -2 of type WalletFeeType, both with the
// same remark. A recharge of 100 thus stores 100 and -2, a net of 98, while the payment address
// asks for the full 100. With both optional branches taken, six detail rows and six key maps are
// written.
void WalletPath(TVoucherDialog* form, const Controls& c, const Clerk& clerk, const CenterFacts& facts) {
    const QString center = c.DBComboBoxEh1->text();
    const std::optional<double> amount =
        CheckAmount(form, c.DBNumberEditEh2, clerk.ownerSite, QStringLiteral("支付宝"));
    if (!amount || !Confirm(form, center, *amount)) return;
    Guarded(form, [&] {
        // The order number, the first two keys and the texts are made before the transaction
        // opens, which keeps it down to the inserts. The pairs written through the recharge lambda
        // share this one number.
        const qint64 number = OrderNumber(GetServerDateTime());
        const QString key1 = NewOrderKey(), key2 = NewOrderKey();
        const QString remark = c.DBEditEh5->toPlainText().trimmed();
        const QString amountText = SqlMoney(*amount);

        // The whole order or nothing: a detail never stands without its key map.
        platform::ClientDataSet& comm = *dm_BasicData->comm;
        {
            ScopedTransaction transaction(comm);
            // Writes a detail and its key map in one step, so a pair added through it cannot miss
            // its map. The employee rows use another insert and have to add their maps themselves.
            const auto recharge = [&](const QString& key, const QString& type, double money, const QString& onCenter,
                                      const QString& onSite) {
                execute(comm, DetailInsert(QStringLiteral("tab_balance_detail"), key, type, remark, number, money,
                                           onCenter, onSite, clerk.employeeName, clerk.employeeCode));
                execute(comm, KeyMapInsert(key));
            };
            recharge(key1, WalletType, *amount, center, clerk.site);
            recharge(key2, WalletFeeType, -2, center, clerk.site);
            // This test and the one on facts.type compare the whole text, suffix included; a type
            // without _DEL adds no rows.
            if (clerk.employeeType == QStringLiteral("承包区_DEL")) {
                const QString key3 = NewOrderKey(), key4 = NewOrderKey();
                execute(comm, EmployeeInsert(key3, WalletType, remark, *amount, clerk.site, clerk.employeeName,
                                             clerk.employeeCode));
                execute(comm, KeyMapInsert(key3));
                execute(comm, EmployeeInsert(key4, WalletFeeType, remark, -2, clerk.site, clerk.employeeName,
                                             clerk.employeeCode));
                execute(comm, KeyMapInsert(key4));
            }
            if (facts.type == QStringLiteral("二级财务中心_DEL")) {
                // The same pair one level up: the chosen center now stands as the paying site, and
                // its superior as the center.
                recharge(NewOrderKey(), WalletType, *amount, facts.superiorTwo, center);
                recharge(NewOrderKey(), WalletFeeType, -2, facts.superiorTwo, center);
            }
            // An exception before this line leaves the order uncommitted and skips the clearing
            // below, so the clerk's input stays for another try.
            transaction.commit();
        }
        c.DBNumberEditEh2->clearValue();
        c.DBEditEh5->setPlainText(QString());
        MessageService::instance().information(Submitted, form->windowTitle());
        // The two short keys share one parameter, joined by a semicolon with the recharge first
        // and the fee second. The address is then filed under key1 alone, so the fee row has no
        // section in the ini file.
        const QString url = GetGlobalValue(QStringLiteral("PAY_BY_USER_SHOW")) + QStringLiteral("WIDout_trade_no=") +
                            ShortKey(key1) + QLatin1Char(';') + ShortKey(key2) + QStringLiteral("&WIDtotal_fee=") +
                            amountText;
        OpenPaymentPage(key1, url, url);
    });
}

// No payment type is passed to CheckAmount, so no minimum applies on this route. The payee is
// looked up under the clerk's owner site and not under the chosen center.
void GoodsPath(TVoucherDialog* form, const Controls& c, const Clerk& clerk) {
    const QString center = c.DBComboBoxEh1->text();
    const std::optional<double> amount = CheckAmount(form, c.DBNumberEditEh2, clerk.ownerSite, QString());
    if (!amount || !Confirm(form, center, *amount)) return;
    Guarded(form, [&] {
        const qint64 number = OrderNumber(GetServerDateTime());
        const QString key = NewOrderKey();
        const QString remark = c.DBEditEh5->toPlainText().trimmed();
        const QString amountText = SqlMoney(*amount);
        const Payee payee = FindPayee(clerk.ownerSite, QStringLiteral("支付宝"));
        platform::ClientDataSet& comm = *dm_BasicData->comm;
        // Written before the gateway hears of the order, so its notification always finds it.
        execute(comm, DetailInsert(QStringLiteral("tab_balance_detail1"), key, QStringLiteral("存款"), remark, number,
                                   *amount, center, clerk.site, clerk.employeeName, clerk.employeeCode));
        // The remark, the payee fields and the settings are encoded because they may hold spaces
        // or "&"; the key and the amount go in plain, being hexadecimal digits and a number.
        const QString request = GetGlobalValue(QStringLiteral("PayURL")) + QStringLiteral("spbill_create_ip=") +
                                urlValue(GetGlobalValue(QStringLiteral("ClientIP"))) +
                                QStringLiteral("&out_trade_no=") + key + QStringLiteral("&body=") + urlValue(remark) +
                                QStringLiteral("&product_fee=") + amountText + QStringLiteral("&ACCOUNT_NAME=") +
                                urlValue(payee.accountName) + QStringLiteral("&Key=") + urlValue(payee.validateCode) +
                                QStringLiteral("&siteCode=") + urlValue(clerk.siteCode);
        // Declared outside the try because the page address further down is built from it.
        QString redirect;
        try {
            redirect = platform::HttpClient::get(request).trimmed();
            // An empty answer becomes an exception so that it takes the same way out as a failed
            // request, including the removal of the staging row.
            if (redirect.isEmpty()) throw std::runtime_error("支付网关的应答是空的 (empty answer)");
        } catch (const std::exception& e) {
            // No page was opened for the order, so nobody can pay it: its unpaid staging row is
            // taken back, and what the clerk typed stays for another try.
            QString detail = QString::fromUtf8(e.what());
            // The delete has its own try, so its failure is added to the message and does not
            // replace the gateway's error.
            try {
                // The condition on BL_CONFIRM spares a row that has been confirmed in the
                // meantime.
                execute(comm,
                        SqlText(u"delete from tab_balance_detail1 where GUID=").text(key).add(u" and BL_CONFIRM=0"));
            } catch (const std::exception& left) {
                detail += QStringLiteral("；未付款的登记没能撤下（") + QString::fromUtf8(left.what()) +
                          QStringLiteral("），它不会被记帐");
            }
            // Leaves the lambda before the form is cleared and hands the combined text to Guarded.
            // toStdString yields UTF-8, the same encoding in which the caught messages are read
            // above.
            throw std::runtime_error(
                QString(GatewayDown + QStringLiteral("（") + detail + QStringLiteral("）")).toStdString());
        }
        c.DBNumberEditEh2->clearValue();
        c.DBEditEh5->setPlainText(QString());
        MessageService::instance().information(Submitted, form->windowTitle());
        const QString page =
            GetGlobalValue(QStringLiteral("PayRedirectHost")) + QStringLiteral("tiaozhuan.aspx?") + redirect;
        // Stands outside the try above, so a browser that does not open raises an error but leaves
        // the staging row in place for the payment.
        OpenPaymentPage(key, page, redirect);
    });
}

}  // namespace

// The type comes from an editable box, so it is trimmed and then compared exactly. The center is
// read first for both types, although just WalletPath uses the facts, so a failed read stops
// either route before anything is written.
void WalletRecharge(TVoucherDialog* form, const Controls& c, const Clerk& clerk) {
    CenterFacts facts;
    if (!Guarded(form, [&] { facts = ReadCenter(c.DBComboBoxEh1->text()); })) return;
    const QString type = c.cbbDepositType->currentText().trimmed();
    if (type.isEmpty()) {
        MessageService::instance().warning(TypeMissing, form->windowTitle());
        return;
    }
    // A text that is neither of the two types writes no order and opens no page.
    if (type == WalletType)
        WalletPath(form, c, clerk, facts);
    else if (type == GoodsType)
        GoodsPath(form, c, clerk);
}

}  // namespace recharge
