// The waybill query window on a real database through an embedded session: the waybill's
// record, its scans in time order, its ledger rows, the details that name it (by waybill and
// by the fee audit's listing code), another waybill typed into the box, and ShowQuestQuery
// loaded by name as the module binds it.
#include <guest/guest.h>

#include <bsrv/embeddedsession.h>
#include <bstore/database.h>

#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>
#include <platform/messageservice.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <dlfcn.h>
#include <gtest/gtest.h>

// gtest looks PrintTo up through the argument's namespace, so the overloads have to sit in the one
// Qt's types are declared in. With them a failed comparison prints readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Puts list entries on separate lines, so two differing grids can be compared row by row in the
// failure output.
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral("\n  ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace {

const QString kBill = QStringLiteral("880000000001");
const QString kListing = QStringLiteral("20261202120000");

// Gives each test its own database file in a temporary directory, filled with one fully recorded
// waybill and traces of a second one, 880000000009, that has no TAB_BILL row.
class GuestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The message service is a shared instance, so answers, log and failures of an earlier
        // test are dropped before strict mode is switched on.
        platform::MessageService::reset();
        platform::MessageService::instance().setStrict(true);
        const QString file = dir.filePath(QStringLiteral("balance.db"));
        {
            // The inner scope closes this connection before the session opens the same file.
            bstore::Database db(file.toStdString());
            db.init();
            db.exec(
                "INSERT INTO TAB_SITE (SITE_NAME, TYPE) VALUES ('中心A', '财务中心'), ('网点1', '网点'), ('网点2', "
                "'网点');"
                "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE) VALUES"
                " ('中心A', '网点1', 1, '2026-01-01 00:00:00'), ('中心A', '网点2', 1, '2026-01-01 00:00:00');");
        }
        session = bsrv::EmbeddedSession::open(file);
        // These statements go through the session, in the SQL dialect the application writes, with
        // to_date and doubled quotes. The sites and accounts above went straight into the database
        // with plain text dates.
        const QStringList sql{
            "insert into TAB_BILL (BILL_CODE, SEND_SITE, SEND_DATE, SEND_MAN, CUSTOMER_NAME, DISPATCH_SITE, "
            "PIECE_NUMBER,"
            " FEE_WEIGHT, FREIGHT, TOPAYMENT, REMARK) values ('880000000001', '网点1',"
            " to_date('2026-12-01 16:20:00','yyyy-mm-dd hh24:mi:ss'), '张三', 'O''Neil 商行', '网点2', 2, 3.5, 1234.5, "
            "30,"
            " '易碎 -- \"轻放\"')",
            // Scans written out of time order; one of another waybill.
            "insert into TAB_SCAN_COME (BILL_CODE, SCAN_TYPE, SCAN_SITE, SCAN_DATE, SCAN_MAN, PRE_OR_NEXT_STATION, "
            "PIECE, WEIGHT,"
            " TRANSFER_OR_DISPATCH_FEE, OTHER_FEE, NET_MANAGE_FEE, BL_BALANCE_ID, LISTING_CODE) values "
            "('880000000001', '到件',"
            " '网点2', to_date('2026-12-02 08:00:00','yyyy-mm-dd hh24:mi:ss'), '李四', '网点1', 2, 3.5, 1.5, 0.5, 0.2, "
            "1,"
            " '20261202120000')",
            "insert into TAB_SCAN_COME (BILL_CODE, SCAN_TYPE, SCAN_SITE, SCAN_DATE, SCAN_MAN, PRE_OR_NEXT_STATION, "
            "PIECE, WEIGHT,"
            " TRANSFER_OR_DISPATCH_FEE, OTHER_FEE, NET_MANAGE_FEE) values ('880000000001', '派件', '网点2',"
            " to_date('2026-12-02 10:00:00','yyyy-mm-dd hh24:mi:ss'), '王五', '', 2, 3.5, 2, 0, 0)",
            "insert into TAB_SCAN_COME (BILL_CODE, SCAN_TYPE, SCAN_SITE, SCAN_DATE, SCAN_MAN, PRE_OR_NEXT_STATION, "
            "PIECE, WEIGHT,"
            " TRANSFER_OR_DISPATCH_FEE) values ('880000000001', '发件', '网点1',"
            " to_date('2026-12-01 18:00:00','yyyy-mm-dd hh24:mi:ss'), '张三', '网点2', 2, 3.5, 0)",
            "insert into TAB_SCAN_COME (BILL_CODE, SCAN_TYPE, SCAN_SITE, SCAN_DATE, PRE_OR_NEXT_STATION, "
            "TRANSFER_OR_DISPATCH_FEE)"
            " values ('880000000009', '到件', '网点2', to_date('2026-12-02 09:00:00','yyyy-mm-dd hh24:mi:ss'), "
            "'网点1', 9)",
            "insert into TAB_ACCOUNT_LIST (BILL_CODE, SCAN_SITE, PIECE_NUMBER, SETTLEMENT_WEIGHT, TRANSFER_FEE, "
            "PAY_DISPATCH_FEE)"
            " values ('880000000001', '网点2', 2, 3.5, 1.5, 0.5)",
            // A fine under the waybill; the audit's rows under the listing code, one for the
            // station that sent this parcel on and one for another station; a detail of another waybill.
            "insert into TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            "BALANCE_CONFIRM_MONEY,"
            " CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE, BILL_CODE, REMARK, BALANCE_MAN) values ('D1',"
            " to_date('2026-12-03 09:00:00','yyyy-mm-dd hh24:mi:ss'), '罚款', -30, -30, '中心A', '网点1', 1, '用户',"
            " '880000000001', '破损 ''赔付''', '赵六')",
            "insert into TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            "BALANCE_CONFIRM_MONEY,"
            " CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE, BILL_CODE, REMARK) values ('D2',"
            " to_date('2026-12-02 12:00:00','yyyy-mm-dd hh24:mi:ss'), '中转费', -151.5, -151.5, '中心A', '网点1', 1, "
            "'用户',"
            " '20261202120000', '审核结算费用：网点2[2026-12-01 12:00:00 至 2026-12-02 11:59:59]')",
            "insert into TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            "BALANCE_CONFIRM_MONEY,"
            " CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE, BILL_CODE) values ('D3',"
            " to_date('2026-12-02 12:00:00','yyyy-mm-dd hh24:mi:ss'), '中转费', -7, -7, '中心A', '网点2', 1, '用户',"
            " '20261202120000')",
            "insert into TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            "BALANCE_CONFIRM_MONEY,"
            " CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE, BILL_CODE) values ('D4',"
            " to_date('2026-12-04 12:00:00','yyyy-mm-dd hh24:mi:ss'), '罚款', -5, -5, '中心A', '网点2', 1, '用户', "
            "'880000000009')",
        };
        for (const QString& s : sql) session->execute(s, 0);
    }
    // Failures the message service collected during the test turn up here, even when the test's
    // own expectations held.
    void TearDown() override {
        EXPECT_TRUE(platform::MessageService::instance().failures().isEmpty())
            << platform::MessageService::instance().failures().join(QLatin1Char('\n')).toStdString();
    }

    // "a|b|c" per row of a grid, as painted.
    static QStringList gridRows(platform::DBGridEh* grid, const QStringList& fields) {
        QStringList out;
        for (int r = 0; r < grid->dataSet()->recordCount(); ++r) {
            QStringList cells;
            // Reads the cell's display text, not the stored value, so number formats and derived
            // columns are checked too: a stored 1.5 is expected as "1.50".
            for (const QString& f : fields) cells << grid->cellText(r, grid->columnOfField(f));
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }

    // Declared before session, so it is destroyed after it: the session is gone before the
    // directory and its database file are removed.
    QTemporaryDir dir;
    std::unique_ptr<bsrv::EmbeddedSession> session;
};

// Saves a picture of the window only when BALANCE_SHOTS_DIR is set; otherwise it returns before
// showing anything, and the tests run the same without it.
void saveShot(QWidget& w, const QString& name) {
    const QString shots = qEnvironmentVariable("BALANCE_SHOTS_DIR");
    if (shots.isEmpty()) return;
    QDir().mkpath(shots);
    w.show();
    // Lets the pending show, layout and paint events run, so that the grab has finished content.
    QApplication::processEvents();
    w.grab().save(QDir(shots).filePath(name + QStringLiteral(".png")));
}

TEST_F(GuestTest, ListsTheWaybillsRecordScansLedgerAndDetails) {
    guest::WaybillQueryWindow window(session.get());
    window.setWaybills({kBill});
    EXPECT_EQ(window.currentWaybill(), kBill);
    // The window is not shown here, so isVisible() would be false in either case. isVisibleTo()
    // tells whether the list would appear once the window does.
    EXPECT_FALSE(window.waybillList()->isVisibleTo(&window)) << "one waybill needs no list";

    // The insert wrote O''Neil; the doubled quote is SQL escaping and must come back as a single
    // one.
    EXPECT_EQ(window.billText(QStringLiteral("客户")), QStringLiteral("O'Neil 商行"));
    EXPECT_EQ(window.billText(QStringLiteral("寄件日期")), QStringLiteral("2026-12-01 16:20:00"));
    EXPECT_EQ(window.billText(QStringLiteral("运费")), QStringLiteral("1,234.50"));
    // The dashes and double quotes sit inside a string literal, so they must survive as text and
    // not start a comment or an identifier.
    EXPECT_EQ(window.billText(QStringLiteral("备注")), QStringLiteral("易碎 -- \"轻放\""));

    // The scans went in as 08:00, 10:00 and then 18:00 of the day before, so this order can only
    // come from sorting by time. Only the 到件 scan has BL_BALANCE_ID set, hence its 已结算. The scan
    // of 880000000009 must not appear.
    EXPECT_EQ(gridRows(window.scanGrid(), {"SCAN_DATE", "SCAN_TYPE", "SCAN_SITE", "SCAN_MAN", "PRE_OR_NEXT_STATION",
                                           "TRANSFER_OR_DISPATCH_FEE", "SETTLED", "LISTING_CODE"}),
              (QStringList{QStringLiteral("2026-12-01 18:00:00|发件|网点1|张三|网点2|0.00|未结算|"),
                           QStringLiteral("2026-12-02 08:00:00|到件|网点2|李四|网点1|1.50|已结算|20261202120000"),
                           QStringLiteral("2026-12-02 10:00:00|派件|网点2|王五||2.00|未结算|")}));
    platform::DBGridEh* scans = window.scanGrid();
    // 0 + 1.5 + 2 over the three scans; the fee of 9 on the other waybill's scan would show here
    // if it leaked in.
    EXPECT_EQ(scans->footerText(scans->columnOfField(QStringLiteral("TRANSFER_OR_DISPATCH_FEE")), 1),
              QStringLiteral("3.50"));
    EXPECT_EQ(scans->footerText(0, 1), QStringLiteral("3"));

    EXPECT_EQ(gridRows(window.ledgerGrid(), {"SCAN_SITE", "TRANSFER_FEE", "PAY_DISPATCH_FEE"}),
              QStringList{QStringLiteral("网点2|1.50|0.50")});

    // D1 is found by the waybill number. D2 carries the listing code 20261202120000, which the 到件
    // scan also holds, and belongs to 网点1, the station named in that scan. D3 has the same code
    // but belongs to 网点2, and D4 names another waybill, so both stay out. D2 comes first because
    // its date is a day earlier.
    EXPECT_EQ(gridRows(window.detailGrid(), {"BALANCE_DATE", "BALANCE_TYPE", "SITE_NAME", "BALANCE_CONFIRM_MONEY",
                                             "BASIS", "BILL_CODE", "REMARK"}),
              (QStringList{QStringLiteral("2026-12-02 12:00:00|中转费|网点1|-151.50|费用审核|20261202120000|"
                                          "审核结算费用：网点2[2026-12-01 12:00:00 至 2026-12-02 11:59:59]"),
                           QStringLiteral("2026-12-03 09:00:00|罚款|网点1|-30.00|运单号|880000000001|破损 '赔付'")}));
    platform::DBGridEh* details = window.detailGrid();
    // -151.5 - 30; letting D3 in as well would give -188.50.
    EXPECT_EQ(details->footerText(details->columnOfField(QStringLiteral("BALANCE_CONFIRM_MONEY")), 1),
              QStringLiteral("-181.50"));
    // The tab titles carry the row counts, so they must agree with the three scans and two details
    // checked above.
    EXPECT_EQ(window.tabs()->tabText(0), QStringLiteral("扫描记录（3）"));
    EXPECT_EQ(window.tabs()->tabText(2), QStringLiteral("结算明细（2）"));

    window.tabs()->setCurrentIndex(0);
    saveShot(window, QStringLiteral("guest-scans"));
    window.tabs()->setCurrentIndex(2);
    saveShot(window, QStringLiteral("guest-details"));
}

// Starts from a waybill that has a record, so that leftovers of the previous query would be
// noticed when the next one finds less.
TEST_F(GuestTest, TheBoxQueriesAnotherWaybillQuotedAsTyped) {
    guest::WaybillQueryWindow window(session.get());
    window.setWaybills({kBill});

    // A waybill with scans and details but no record of its own.
    window.waybillBox()->setText(QStringLiteral(" 880000000009 "));
    // Return in the box starts the query. The typed text has a space at both ends, and
    // currentWaybill() is expected without them.
    QTest::keyClick(window.waybillBox(), Qt::Key_Return);
    EXPECT_EQ(window.currentWaybill(), QStringLiteral("880000000009"));
    EXPECT_TRUE(window.statusText().contains(QStringLiteral("运单资料中没有"))) << window.statusText().toStdString();
    // One scan and the detail D4 carry this number, so the window still lists them although the
    // record is missing.
    EXPECT_EQ(window.scans()->recordCount(), 1);
    EXPECT_EQ(window.details()->recordCount(), 1);
    EXPECT_EQ(window.billText(QStringLiteral("客户")), QString()) << "the last waybill's record is not left on screen";

    // Quotes and SQL in the box are a waybill number like any other: nothing found, nothing run.
    for (const QString& typed :
         {QStringLiteral("88' or '1'='1"), QStringLiteral("x'); delete from TAB_SCAN_COME; --")}) {
        // An unknown waybill raises a message box, so its answer has to be queued before the key
        // is pressed.
        platform::MessageService::instance().queueAnswer(platform::MessageService::Button::Ok);
        window.waybillBox()->setText(typed);
        QTest::keyClick(window.waybillBox(), Qt::Key_Return);
        // The message must repeat the typed text unchanged, quotes included, which shows that it
        // was handled as a value.
        EXPECT_EQ(platform::MessageService::instance().log().last().text,
                  QStringLiteral("详细：运单“%1”不存在！").arg(typed));
        // Pasted into the SQL as it stands, the first text would make the condition true for other
        // rows; as a value it matches none.
        EXPECT_EQ(window.scans()->recordCount(), 0);
    }
    // SetUp inserted four scans, three for the first waybill and one for the second; all four must
    // still be there after the delete typed into the box.
    EXPECT_EQ(session->query(QStringLiteral("select count(*) from TAB_SCAN_COME"), 0).rows.at(0).at(0).toInt(), 4);

    platform::MessageService::instance().queueAnswer(platform::MessageService::Button::Ok);
    // Spaces alone count as no number: the window asks for one instead of reporting a waybill that
    // does not exist.
    window.waybillBox()->setText(QStringLiteral("   "));
    QTest::keyClick(window.waybillBox(), Qt::Key_Return);
    EXPECT_EQ(platform::MessageService::instance().log().last().text, QStringLiteral("详细：请输入运单号！"));
}

TEST_F(GuestTest, ShowQuestQueryLoadedByNameShowsTheListAndReturnsWhenClosed) {
    // RTLD_NOW resolves the library's symbols at load, so a missing one fails in the next
    // assertion with dlerror()'s text and not in the middle of a call.
    void* handle = dlopen(GUEST_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto show = reinterpret_cast<ShowQuestQueryFunction>(dlsym(handle, "ShowQuestQuery"));
    ASSERT_NE(show, nullptr);

    // Four entries, of which one is empty and one a repeat: the window is expected to list two.
    QStringList list{kBill, QStringLiteral("880000000009"), QString(), kBill};
    // The last argument of show() matches the highest index of this array: 1 for two connections,
    // and -1 in the call further down that passes none.
    remote::RemoteServer* connections[2] = {session.get(), session.get()};
    QStringList seen;
    // show() does not return until its window closes, so the checks are scheduled beforehand and
    // run inside the window's own event loop.
    QTimer::singleShot(100, [&] {
        auto* window = qobject_cast<guest::WaybillQueryWindow*>(QApplication::activeModalWidget());
        ASSERT_NE(window, nullptr);
        for (int i = 0; i < window->waybillList()->count(); ++i) seen << window->waybillList()->item(i)->text();
        // Selecting the second row queries that waybill. It has one scan, so the entry added next
        // reads "880000000009:1".
        window->waybillList()->setCurrentRow(1);
        seen << window->currentWaybill() + QStringLiteral(":") + QString::number(window->scans()->recordCount());
        saveShot(*window, QStringLiteral("guest-list"));
        // Closes the window, which lets show() return to the test.
        window->reject();
    });
    show(&list, qApp, QGuiApplication::primaryScreen(), connections, 1);
    // Safe to read only now: the timer's lambda filled seen while show() was running.
    EXPECT_EQ(seen, (QStringList{kBill, QStringLiteral("880000000009"), QStringLiteral("880000000009:1")}));

    // Without a connection: a message, no window, nothing thrown into the caller.
    platform::MessageService::instance().queueAnswer(platform::MessageService::Button::Ok);
    show(&list, qApp, nullptr, nullptr, -1);
    EXPECT_EQ(platform::MessageService::instance().log().last().text, QStringLiteral("详细：没有可用的数据库连接。"));
}

}  // namespace
