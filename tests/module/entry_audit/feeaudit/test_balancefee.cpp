// The fee audit on a real database: the summary against a hand count, the audit station by
// station with a refusal in the middle, the listing code of a run, zero sums, and the statements
// against the corpus.
#include "formtest/formtestenvironment.h"

#include "frame_DataView.h"
#include "frame_InputList.h"
#include "ufrm_BalanceFee.h"
#include "ufrm_BalanceQuery.h"
#include "uguestlibrary.h"

#include <platform/clientdataset.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/socketconnection.h>

#include "bstore/database.h"

#include <QCheckBox>
#include <QDate>
#include <QFile>
#include <QListWidget>
#include <QMap>
#include <platform/dbmemoeh.h>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QRegularExpression>
#include <QTabWidget>
#include <gtest/gtest.h>

#include <ostream>

// Stands outside the anonymous namespace because gtest finds PrintTo through the argument's own
// namespace, which for QString is the global one. Without it a failed comparison would not print
// the text in readable form.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

using Button = platform::MessageService::Button;

namespace {

// Arrival scans at divido (login divido, finance center 上海). 甲站, 丙站 and 丁站 hold accounts at
// 上海; 戊站 does not. Hand count of 甲站 in the range: B1, B1's sub-waybill and B3 count (B2's
// transfer fee is 0, B4 is settled, B5 is outside the range, B6 was scanned elsewhere):
// 3 records, weight 1.5 + 1 = 2.5 (the sub-waybill's 2 is left out), transfer 10+5+20 = 35,
// dispatch 2+0+3 = 5, scan 1+1+0 = 2, total 42.
QString feeSql() {
    // For the other stations: 丙站 has C1 alone, transfer 150 and dispatch 0; 丁站 has D1 with 8 and
    // 4; 戊站 has E1 but no account. BL_BALANCE_ID counts as unsettled both as 0 and as NULL, which
    // B1 and its sub-waybill cover. B5 lies one second past the end of the range.
    return QStringLiteral(
        "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY,"
        " BL_JUDGE_WATCH) VALUES ('上海', '甲站', 1, '2024-01-01 08:00:00', 0, 0, 0),"
        " ('上海', '丙站', 1, '2024-01-01 08:00:00', 0, 0, 0), ('上海', '丁站', 1, '2024-01-01 08:00:00', 0, 0, 0);"
        "INSERT INTO TAB_BILL (BILL_CODE, SEND_SITE, TOPAYMENT) VALUES ('B1', '甲站', 12.5);"
        "INSERT INTO TAB_SCAN_COME (BILL_CODE, SUB_BILL_CODE, SCAN_SITE, SCAN_DATE, PRE_OR_NEXT_STATION, DISPATCH_SITE,"
        " WEIGHT, TRANSFER_OR_DISPATCH_FEE, OTHER_FEE, NET_MANAGE_FEE, BL_BALANCE_ID) VALUES"
        " ('B1', NULL,   'divido', '2024-06-01 13:00:00', '甲站', '乙站', 1.5, 10, 2, 1, 0),"
        " ('B1', 'B1-1', 'divido', '2024-06-01 13:00:00', '甲站', '乙站', 2,   5,  0, 1, NULL),"
        " ('B2', NULL,   'divido', '2024-06-01 14:00:00', '甲站', '乙站', 3,   0,  7, 1, 0),"
        " ('B3', NULL,   'divido', '2024-06-02 09:00:00', '甲站', '丙站', 1,   20, 3, 0, 0),"
        " ('B4', NULL,   'divido', '2024-06-02 09:00:00', '甲站', '乙站', 1,   100, 0, 0, 1),"
        " ('B5', NULL,   'divido', '2024-06-02 12:00:00', '甲站', '乙站', 1,   100, 0, 0, 0),"
        " ('B6', NULL,   '上海',   '2024-06-02 09:00:00', '甲站', '乙站', 1,   100, 0, 0, 0),"
        " ('C1', NULL,   'divido', '2024-06-01 15:00:00', '丙站', '乙站', 4,   150, 0, 0, 0),"
        " ('D1', NULL,   'divido', '2024-06-01 16:00:00', '丁站', '乙站', 2,   8,  4, 0, 0),"
        " ('E1', NULL,   'divido', '2024-06-01 16:00:00', '戊站', '乙站', 2,   9,  9, 0, 0);");
}

// Compared exactly, without a tolerance. That holds because the sample amounts are whole numbers
// or halves, which a double stores without rounding; sample fees such as 0.1 could make equal sums
// differ.
struct Sum {
    qint64 count;
    double weight, transfer, dispatch, scan, total;
    bool operator==(const Sum&) const = default;
};
void PrintTo(const Sum& s, std::ostream* out) {
    *out << s.count << ' ' << s.weight << ' ' << s.transfer << ' ' << s.dispatch << ' ' << s.scan << ' ' << s.total;
}

class BalanceFeeTest : public ::testing::Test {
protected:
    // Each test gets its own environment filled with the same rows, so an audit in one test leaves
    // no marks for the next.
    BalanceFeeTest() : env(feeSql()) {}
    FormTestEnvironment env;

    // Logging in comes before the form is built, because the form takes its scan site from the
    // login: the tests query without setting it. The form is handed the MDI area as its owner, so
    // callers do not delete the pointer.
    Tfrm_BalanceFee* open() {
        env.login(FormTestEnvironment::centerLogin());
        auto* form = new Tfrm_BalanceFee(env.host().mdiArea());
        form->ShowInMdiArea(env.host().mdiArea());
        env.host().show();
        // A range of one day less one second, from noon to 11:59:59. It takes in the scans of the
        // first afternoon and of the next morning.
        form->DBDateTimeEditEh1->setText(QStringLiteral("2024-06-01 12:00:00"));
        form->DBDateTimeEditEh2->setText(QStringLiteral("2024-06-02 11:59:59"));
        return form;
    }
    // Walks the whole data set and leaves its cursor at the end. The result is keyed by station,
    // so the order of the rows is lost and a station listed twice would show just its last row.
    static QMap<QString, Sum> summary(Tfrm_BalanceFee* f) {
        QMap<QString, Sum> sums;
        platform::ClientDataSet* ds = f->cdsSum;
        for (ds->first(); !ds->eof(); ds->next())
            sums.insert(ds->asString(QStringLiteral("PRE_OR_NEXT_STATION")),
                        {ds->asInteger(QStringLiteral("bill_count")), ds->value(QStringLiteral("WEIGHT")).toDouble(),
                         ds->value(QStringLiteral("TRANSFER_OR_DISPATCH_FEE")).toDouble(),
                         ds->value(QStringLiteral("OTHER_FEE")).toDouble(),
                         ds->value(QStringLiteral("NET_MANAGE_FEE")).toDouble(),
                         ds->value(QStringLiteral("sum_fee")).toDouble()});
        return sums;
    }
    // Unlike summary(), this keeps the order of the rows, which is the order in which the audit
    // takes the stations. The tests with a refusal or a lost server need it to know which station
    // is first, second and third.
    QStringList stationsInRowOrder(Tfrm_BalanceFee* f) {
        QStringList names;
        for (f->cdsSum->first(); !f->cdsSum->eof(); f->cdsSum->next())
            names << f->cdsSum->asString(QStringLiteral("PRE_OR_NEXT_STATION"));
        return names;
    }
    // BALANCE_FEE_SHOTS=DIR keeps what the clerk sees.
    static void shot(QWidget* form, const char* name) {
        // With the variable unset nothing is saved, so normal runs leave no files behind.
        const QString dir = qEnvironmentVariable("BALANCE_FEE_SHOTS");
        if (!dir.isEmpty())
            form->window()->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }
    // The audit with its question answered OK; the last box shown.
    QString audit(Tfrm_BalanceFee* f) {
        // Leftover answers go first, since one of them would be used up in place of those queued
        // here. Two are needed: one for the question and one for the box with the result. The log
        // is emptied so that lastMessage() belongs to this run.
        env.messages().clearAnswers();
        env.answer(Button::Ok);
        env.answer(Button::Ok);
        env.messages().clearLog();
        f->Button2->click();
        return env.lastMessage();
    }
    // Booked rows of a station: type -> amount (both amount columns must agree).
    QMap<QString, double> booked(const QString& station) {
        QMap<QString, double> rows;
        const auto set = env.query(
            QStringLiteral("select BALANCE_TYPE, BALANCE_CUR_MONEY, BALANCE_CONFIRM_MONEY from tab_balance_detail"
                           " where CENTER_NAME='上海' and SITE_NAME='%1'")
                .arg(station));
        for (const auto& row : set.rows) {
            EXPECT_EQ(row.at(1).toDouble(), row.at(2).toDouble());
            rows.insert(row.at(0).toString(), row.at(1).toDouble());
        }
        return rows;
    }
    // Asks for the listing code as well as the settled flag, because B4 is settled from the start
    // without a code. Before an audit 甲站 therefore gives 0 and not 1.
    qint64 marked(const QString& station) {
        return env
            .scalar(
                QStringLiteral("select count(*) from tab_scan_come where PRE_OR_NEXT_STATION='%1' and BL_BALANCE_ID=1"
                               " and LISTING_CODE is not null")
                    .arg(station))
            .toLongLong();
    }
    double balance(const QString& station) {
        return env
            .scalar(QStringLiteral(
                        "select CONFIRM_MONEY from tab_balance_account where CENTER_NAME='上海' and SITE_NAME='%1'")
                        .arg(station))
            .toDouble();
    }
};

TEST_F(BalanceFeeTest, SummaryByDateMatchesTheHandCountAndDropsStationsWithoutAnAccount) {
    auto* f = open();
    f->Button1->click();
    const QMap<QString, Sum> sums = summary(f);
    // QMap returns its keys sorted by code unit, so this is not the order of the rows on screen.
    // 戊站 is missing although it has a scan in the range.
    EXPECT_EQ(sums.keys(), (QStringList{QStringLiteral("丁站"), QStringLiteral("丙站"), QStringLiteral("甲站")}));
    EXPECT_EQ(sums.value(QStringLiteral("甲站")), (Sum{3, 2.5, 35, 5, 2, 42}));
    // C1 alone: weight 4, transfer 150, and no dispatch or scan fee, so the total equals the
    // transfer fee.
    EXPECT_EQ(sums.value(QStringLiteral("丙站")), (Sum{1, 4, 150, 0, 0, 150}));
    // The caption carries the scan site and both ends of the range. The audit stores it as the
    // remark of its bookings, and the workbench later reads the scans back from it, so its layout
    // is more than display text.
    EXPECT_EQ(f->AuditCaption, QStringLiteral("审核结算费用：divido[2024-06-01 12:00:00 至 2024-06-02 11:59:59]"));
    // 1 marks a summary made by date, which may be audited; a query by waybill sets 0.
    EXPECT_EQ(f->SumTag, 1);
    shot(f, "summary");

    // The previous-station filter keeps one station; the detail tab lists its scan records.
    f->DBLookupComboboxEh5->setText(QStringLiteral("甲站"));
    f->Button1->click();
    ASSERT_EQ(summary(f).keys(), QStringList{QStringLiteral("甲站")});
    // Switching the tab is what loads the detail, for the station of the current summary row. The
    // 3 records match the count in the summary: B1, its sub-waybill and B3.
    f->PageControl1->setCurrentWidget(f->TabSheet2);
    EXPECT_EQ(f->cds->recordCount(), 3);
    EXPECT_EQ(f->LastDetailStation, QStringLiteral("甲站"));
    EXPECT_EQ(f->DataView1->DataViewGrid->frozenCols(), 1);
    shot(f, "detail");
}

TEST_F(BalanceFeeTest, BadInputIsRefusedWithTheFormsMessages) {
    auto* f = open();
    // Clears the scan site that the login filled in, so the query has none to work with.
    f->DBLookupComboboxEh3->setText(QString());
    f->Button1->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：必须先选择\"扫描网点\"。"));
    EXPECT_FALSE(f->cdsSum->active());

    f->DBLookupComboboxEh3->setText(QStringLiteral("divido"));
    // Reversed and over-long ranges: the guard's messages, nothing queried.
    const struct {
        // The second range is one second short of 32 days. Its message is given as nullptr because
        // just the beginning is compared, which leaves the permitted length open.
        const char* start;
        const char* end;
        const char* message;
    } ranges[] = {{"2024-06-02 12:00:00", "2024-06-01 11:59:59", "详细：结束日期不能比开始日期还早！"},
                  {"2024-06-01 12:00:00", "2024-07-03 11:59:59", nullptr}};
    for (const auto& r : ranges) {
        env.messages().clearLog();
        f->DBDateTimeEditEh1->setText(QString::fromUtf8(r.start));
        f->DBDateTimeEditEh2->setText(QString::fromUtf8(r.end));
        f->Button1->click();
        if (r.message)
            EXPECT_EQ(env.lastMessage(), QString::fromUtf8(r.message));
        else
            EXPECT_TRUE(env.lastMessage().startsWith(QStringLiteral("详细：结束日期不能超过开始日期")))
                << env.lastMessage().toStdString();
        // The summary stays closed from the refusal above, so an active data set would mean that
        // the query ran in spite of the message.
        EXPECT_FALSE(f->cdsSum->active()) << r.end;
    }
    f->DBDateTimeEditEh1->setText(QStringLiteral("2024-06-01 12:00:00"));
    f->DBDateTimeEditEh2->setText(QStringLiteral("2024-06-02 11:59:59"));
    env.messages().clearLog();
    f->Button2->click();  // nothing queried
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：没有任何数据！"));

    f->Button1->click();
    // The question and the earlier refusals are out of the log now, so the text below can come
    // from this click alone.
    env.messages().clearLog();
    f->Button2->click();  // nothing ticked
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：没有任何数据！"));

    // Waybill mode lists but never audits.
    f->InputList1->CheckBox1->setChecked(true);
    // One waybill per line. B1 belongs to 甲站 and C1 to 丙站, hence the two stations in the summary.
    f->InputList1->Memo1->setPlainText(QStringLiteral("B1\nC1"));
    f->Button1->click();
    ASSERT_EQ(f->SumTag, 0);
    EXPECT_EQ(summary(f).keys(), (QStringList{QStringLiteral("丙站"), QStringLiteral("甲站")}));
    EXPECT_EQ(f->AuditCaption, QStringLiteral("审核结算费用：按单号审核"));
    // Ticks the rows first, so that the refusal comes from the waybill mode and not from an empty
    // selection, which has a message of its own.
    f->Button3->click();
    env.messages().clearLog();
    f->Button2->click();
    EXPECT_EQ(env.lastMessage(), QStringLiteral("详细：按单号查询的数据不允许审核！"));
    // The message alone would not show that the audit stopped in time; no scan may have been
    // marked either.
    EXPECT_EQ(marked(QStringLiteral("甲站")), 0);
}

TEST_F(BalanceFeeTest, AuditBooksEveryTickedStationUnderOneListingCodeAndSkipsZeroSums) {
    auto* f = open();
    f->Button1->click();
    f->Button3->click();
    EXPECT_EQ(audit(f), QStringLiteral("详细：成功审核结算费用！"));
    // Read from the form after the run and used below to find the rows and scans of this run.
    const QString code = f->ListingCode;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{14}$")).match(code).hasMatch()) << code.toStdString();

    // Fees are booked as negative amounts, one row per type: transfer 10+5+20 = 35 and dispatch
    // 2+0+3 = 5. The scan fee of 2 from the summary is not booked.
    EXPECT_EQ(booked(QStringLiteral("甲站")),
              (QMap<QString, double>{{QStringLiteral("中转费"), -35}, {QStringLiteral("应收派件费"), -5}}));
    // 丙站's dispatch fees sum to 0: one row only.
    EXPECT_EQ(booked(QStringLiteral("丙站")), (QMap<QString, double>{{QStringLiteral("中转费"), -150}}));
    EXPECT_EQ(booked(QStringLiteral("丁站")),
              (QMap<QString, double>{{QStringLiteral("中转费"), -8}, {QStringLiteral("应收派件费"), -4}}));
    // The account moves by the two bookings, -35 and -5, and so not by the summary's total of 42.
    EXPECT_EQ(balance(QStringLiteral("甲站")), -40);

    // Every booked row and every marked scan carries the run's code; the caption is the remark.
    EXPECT_EQ(
        env.scalar(QStringLiteral("select count(distinct BILL_CODE) from tab_balance_detail where CENTER_NAME='上海'"
                                  " and BALANCE_TYPE in ('中转费','应收派件费')"))
            .toInt(),
        1);
    // Five rows: two for 甲站, one for 丙站 and two for 丁站. The site and the name come from the login,
    // and the rows are booked as confirmed already.
    EXPECT_EQ(env.scalar(QStringLiteral("select count(*) from tab_balance_detail where BILL_CODE='%1' and REMARK='%2'"
                                        " and BALANCE_SITE='divido' and BALANCE_MAN='分拨会计' and BL_CONFIRM=1")
                             .arg(code, f->AuditCaption))
                  .toInt(),
              5);
    // Five scans: B1, its sub-waybill, B3, C1 and D1.
    EXPECT_EQ(
        env.scalar(QStringLiteral("select count(*) from tab_scan_come where LISTING_CODE='%1'").arg(code)).toInt(), 5);
    // Left alone: the zero transfer fee (even with a dispatch fee), the other range, the other site,
    // the station without an account.
    QStringList left;
    for (const auto& row : env.query(QStringLiteral("select BILL_CODE from tab_scan_come where LISTING_CODE is null"
                                                    " order by BILL_CODE"))
                               .rows)
        left << row.at(0).toString();
    // B4 is in the list because it was settled beforehand without a listing code, so it still has
    // none.
    EXPECT_EQ(left, (QStringList{QStringLiteral("B2"), QStringLiteral("B4"), QStringLiteral("B5"), QStringLiteral("B6"),
                                 QStringLiteral("E1")}));

    // Audited stations drop out; a second run finds nothing to book.
    EXPECT_TRUE(f->cdsSum->active());
    // The audit queries again by itself, which is why the data set is open but empty. The click
    // below repeats the query by hand to show that the database agrees.
    EXPECT_TRUE(f->cdsSum->isEmpty());
    f->Button1->click();
    EXPECT_TRUE(f->cdsSum->isEmpty());
}

TEST_F(BalanceFeeTest, RefusedStationIsRolledBackAloneAndNamed) {
    auto* f = open();
    f->Button1->click();
    // Taken before the audit, because the data set is queried again afterwards and no longer holds
    // the stations that were booked.
    const QStringList order = stationsInRowOrder(f);
    // The test needs a station before and one after the refused one; with fewer, order[1] or
    // order[2] would not exist.
    ASSERT_EQ(order.size(), 3);
    f->Button3->click();
    // The second station's account is closed after the query: the ledger refuses its booking.
    env.execute(QStringLiteral("update TAB_BALANCE_ACCOUNT set BL_OPEN=0 where CENTER_NAME='上海' and SITE_NAME='%1'")
                    .arg(order[1]));
    const QString message = audit(f);
    EXPECT_TRUE(message.startsWith(QStringLiteral("详细："))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("不存在已启用帐号"))) << message.toStdString();
    EXPECT_TRUE(message.contains(order[1])) << message.toStdString();
    EXPECT_FALSE(env.messageTexts().contains(QStringLiteral("详细：成功审核结算费用！")));

    // The first station was committed on its own, so the later refusal must not undo it.
    EXPECT_GT(marked(order[0]), 0);
    EXPECT_FALSE(booked(order[0]).isEmpty());
    // The second station was tried and rolled back, the third not reached. Marks and bookings are
    // both checked, because a station with one and without the other would leave the scans and the
    // ledger in disagreement.
    for (const QString& untouched : {order[1], order[2]}) {
        EXPECT_EQ(marked(untouched), 0) << untouched.toStdString();
        EXPECT_TRUE(booked(untouched).isEmpty()) << untouched.toStdString();
    }
    // The requery shows what is left: the third station (the second has no open account now).
    EXPECT_EQ(stationsInRowOrder(f), QStringList{order[2]});
}

#ifdef BALANCE_SERVER_PATH
// The server goes away once the first station is committed: that station stays audited, the
// second is rolled back with the server, the third is never tried, and the clerk reads why.
TEST_F(BalanceFeeTest, ServerDroppingMidRunKeepsCommittedStationsAndTellsTheClerk) {
    {
        // The employee's password record (drop-pass), which the server checks.
        bstore::OpenOptions o;
        o.create = false;
        // The braces end this handle before the server process opens the same file.
        bstore::Database file(env.databaseFile().toStdString(), o);
        file.exec(
            "UPDATE TAB_EMPLOYEE SET PASSWORD_HASH = 'pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
            "447325b36f42383fed0fe0b6f5299e3cba38a4288599e329e7a65dea62d7d721' WHERE EMPLOYEE_CODE = '1001'");
    }
    QProcess server;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Handed to the server through its environment. The connection below has to use the same
    // value.
    environment.insert(QStringLiteral("BALANCE_LOGIN_PASSWORD"), QStringLiteral("fee-server-pw"));
    server.setProcessEnvironment(environment);
    // Port 0 lets the system choose a free port, so test runs side by side do not collide. The
    // number is then read from the server's output.
    server.start(QStringLiteral(BALANCE_SERVER_PATH), {"--db", env.databaseFile(), "--port", "0"});
    ASSERT_TRUE(server.waitForStarted());
    // Output can arrive in pieces, so it is collected until a line is complete. A server that
    // stays silent for ten seconds ends the loop, and the check below then fails with what was
    // read.
    QByteArray out;
    while (!out.contains('\n') && server.waitForReadyRead(10000)) out += server.readAllStandardOutput();
    ASSERT_TRUE(out.contains("listening on")) << out.toStdString();
    auto connection = std::make_unique<platform::SocketConnection>();
    connection->setLoginPassword(QStringLiteral("fee-server-pw"));
    // The port is what follows the last colon of the output, without the line break: a line ending
    // in ":40001" gives 40001.
    connection->open(QStringLiteral("tcp://127.0.0.1:") +
                     QString::fromLatin1(out.mid(out.lastIndexOf(':') + 1).trimmed()));
    ASSERT_TRUE(connection->loginEmployee(QStringLiteral("divido"), QStringLiteral("1001"), QStringLiteral("form-pass"))
                    .accepted);
    // From here on the form's calls go through the server process, so killing that process cuts
    // the form off.
    env.useConnection(std::move(connection));

    auto* f = open();
    f->Button1->click();
    const QStringList order = stationsInRowOrder(f);
    ASSERT_EQ(order.size(), 3);
    f->Button3->click();

    // Watches the file itself between stations (the form handles events there).
    platform::RemoteServer& file = env.otherWorkstation();
    const QString firstMarked =
        QStringLiteral("select count(*) from tab_scan_come where PRE_OR_NEXT_STATION='%1' and BL_BALANCE_ID=1")
            .arg(order[0]);
    QTimer watch;
    // An interval of 0 fires whenever the event loop comes round. The timer therefore gets its
    // turn when the form handles events between two stations.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // After the kill the timer may fire again before it is stopped; there is nothing left to
        // do then.
        if (server.state() == QProcess::NotRunning) return;
        const platform::RowSet marks = file.query(firstMarked, 0);
        // Another connection sees the marks once they are committed, so a count above 0 means the
        // first station is finished.
        if (!marks.rows.isEmpty() && marks.rows.at(0).at(0).toLongLong() > 0) {
            server.kill();
            // Waits for the process to be gone, so that the form's next call meets a dead server
            // and not one that is still shutting down.
            server.waitForFinished(5000);
        }
    });
    watch.start();
    env.messages().clearAnswers();
    // One answer for the question, one for the box that reports the lost server.
    env.answer(Button::Ok);
    env.answer(Button::Ok);
    env.messages().clearLog();
    f->Button2->click();
    // Stopped before the checks, since the callback refers to local variables and has done its
    // work.
    watch.stop();
    // Without this check a run that finished before the kill would reach the assertions below in
    // the wrong state.
    ASSERT_EQ(server.state(), QProcess::NotRunning) << "the run ended before the first station was committed";

    // Index 0 is the question. value() gives an empty text if there is no second message, so the
    // checks fail without an access out of range.
    const QString message = env.messageTexts().value(1);  // after the question
    EXPECT_TRUE(message.startsWith(QStringLiteral("详细："))) << message.toStdString();
    EXPECT_TRUE(message.endsWith(QStringLiteral("（网点：%1，此网点及其后的网点未审核）").arg(order[1])))
        << message.toStdString();
    EXPECT_FALSE(env.messageTexts().contains(QStringLiteral("详细：成功审核结算费用！")));

    // The statements keep one placeholder, %1, which is filled with the station here.
    auto count = [&](const QString& sql, const QString& station) {
        return file.query(sql.arg(station), 0).rows.at(0).at(0).toLongLong();
    };
    const QString marks = QStringLiteral(
        "select count(*) from tab_scan_come where PRE_OR_NEXT_STATION='%1' and LISTING_CODE is not null");
    // The listing code is joined on with + because arg() would put it in the place of %1, which is
    // meant for the station.
    const QString rows =
        QStringLiteral("select count(*) from tab_balance_detail where SITE_NAME='%1' and BILL_CODE='") +
        f->ListingCode + QStringLiteral("'");
    EXPECT_GT(count(marks, order[0]), 0);
    EXPECT_GT(count(rows, order[0]), 0);
    for (const QString& untouched : {order[1], order[2]}) {
        EXPECT_EQ(count(marks, untouched), 0) << untouched.toStdString();
        EXPECT_EQ(count(rows, untouched), 0) << untouched.toStdString();
    }
    // The account moved by the first station's booking alone, and the books still agree.
    const platform::RowSet moved = file.query(
        QStringLiteral(
            "select sum(BALANCE_CONFIRM_MONEY) from tab_balance_detail where SITE_NAME='%1' and BILL_CODE='%2'")
            .arg(order[0], f->ListingCode),
        0);
    // The balance has to equal the sum of this run's bookings: if 甲站 came first, both are -40.
    EXPECT_DOUBLE_EQ(file.query(QStringLiteral("select CONFIRM_MONEY from tab_balance_account where CENTER_NAME='上海'"
                                               " and SITE_NAME='%1'")
                                    .arg(order[0]),
                                0)
                         .rows.at(0)
                         .at(0)
                         .toDouble(),
                     moved.rows.at(0).at(0).toDouble());
}
#endif

// The caption the audit writes is what the workbench's detail tab reads back to find the
// scans behind a booked fee: their window, scan site, station and listing code.
TEST_F(BalanceFeeTest, TheWorkbenchReadsTheAuditCaptionBackToTheMarkedScans) {
    auto* f = open();
    f->Button1->click();
    f->Button3->click();
    ASSERT_EQ(audit(f), QStringLiteral("详细：成功审核结算费用！"));
    const QString code = f->ListingCode;
    // The workbench below gets its data from the database, not from the open audit form.
    f->close();

    auto* w = new Tfrm_BalanceQuery;
    w->ShowInMdiArea(env.host().mdiArea());
    w->PageControl1->setCurrentWidget(w->TabSheet2);
    // The bookings are dated on the day of the audit and not on that of the scans in June 2024, so
    // the workbench is asked for the whole of today.
    const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    w->DBDateTimeEditEh1->setText(day + QStringLiteral(" 00:00:00"));
    w->DBDateTimeEditEh2->setText(day + QStringLiteral(" 23:59:59"));
    w->DBLookupComboboxEh3->setText(QStringLiteral("上海"));
    // An empty site leaves the query open to the stations under 上海, so both can be found in one
    // list.
    w->DBLookupComboboxEh1->setText(QString());
    w->QueryButton()->click();
    for (const QString& station : {QStringLiteral("甲站"), QStringLiteral("丙站")}) {
        bool found = false;
        for (w->cdsDetail->first(); !w->cdsDetail->eof(); w->cdsDetail->next()) {
            found = w->cdsDetail->asString(QStringLiteral("SITE_NAME")) == station &&
                    w->cdsDetail->asString(QStringLiteral("BALANCE_TYPE")) == QStringLiteral("中转费");
            // Leaving the loop here keeps the cursor on the row that was found, and the double
            // click below works on the current row.
            if (found) break;
        }
        ASSERT_TRUE(found) << station.toStdString();
        ASSERT_EQ(w->cdsDetail->asString(QStringLiteral("REMARK")), f->AuditCaption);
        // Calls the handler directly, so no mouse event has to hit the right grid row.
        w->DataView2DataViewGridDblClick();
        ASSERT_EQ(w->PageControl3->currentWidget(), w->TabSheet7) << station.toStdString();
        QStringList shown, marked;
        platform::ClientDataSet* scans = w->cdsAuditingDetail;
        for (scans->first(); !scans->eof(); scans->next())
            shown << scans->asString(QStringLiteral("BILL_CODE")) + QLatin1Char('/') +
                         scans->asString(QStringLiteral("SUB_BILL_CODE"));
        // The expected scans come straight from the table by listing code and station. The form
        // has to reach the same set from the booked row.
        for (const auto& row :
             env.query(QStringLiteral("select BILL_CODE, SUB_BILL_CODE from tab_scan_come where LISTING_CODE='%1'"
                                      " and PRE_OR_NEXT_STATION='%2'")
                           .arg(code, station))
                 .rows)
            marked << row.at(0).toString() + QLatin1Char('/') + row.at(1).toString();
        // Sorted because the two queries need not return the same order. The sub-waybill is part
        // of the text, so B1 and B1/B1-1 stay two entries.
        shown.sort();
        marked.sort();
        // Without this, two empty lists would pass as equal.
        EXPECT_FALSE(marked.isEmpty()) << station.toStdString();
        EXPECT_EQ(shown, marked) << station.toStdString();
    }
    // 甲站 by hand: B1, its sub-waybill and B3.
    EXPECT_EQ(w->LastAuditedListing, code);
}

TEST_F(BalanceFeeTest, DrillDownHandsTheCurrentWaybillToTheQueryWindow) {
    auto* f = open();
    f->DBLookupComboboxEh5->setText(QStringLiteral("丙站"));
    f->Button1->click();
    // The first double click goes from the summary to the detail tab, the second from a detail row
    // to the waybill.
    f->DataView2->DataViewGrid->gridDblClick();
    ASSERT_EQ(f->PageControl1->currentWidget(), f->TabSheet2);
    QStringList handed;
    // Takes the place of the real waybill window and keeps the list it would have been given.
    f->waybillQuery = [&](const QStringList& list) { handed = list; };
    f->DataView1->DataViewGrid->gridDblClick();
    // C1 is the one waybill of 丙站, so it is the current row without any positioning.
    EXPECT_EQ(handed, QStringList{QStringLiteral("C1")});
}

TEST_F(BalanceFeeTest, DoubleClickOpensTheRealWaybillWindowOnTheWaybill) {
    // What the module does when it loads.
    ASSERT_TRUE(GuestLibrary::Bind()) << GuestLibrary::Error().toStdString();
    auto* f = open();
    f->DBLookupComboboxEh5->setText(QStringLiteral("丙站"));
    f->Button1->click();
    f->PageControl1->setCurrentWidget(f->TabSheet2);
    QString window;
    QStringList listed;
    // Set up before the double click, because that call does not return while the modal window is
    // open. The callback reads the window and then closes it, which lets the test go on.
    WhenModalShown([&](QWidget* w) {
        window = w->objectName();
        if (auto* list = w->findChild<QListWidget*>(QStringLiteral("lstBills")))
            for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
        shot(w, "waybill");
        w->close();
    });
    f->DataView1->DataViewGrid->gridDblClick();
    EXPECT_EQ(window, QStringLiteral("frm_QuestQuery"));
    EXPECT_EQ(listed, QStringList{QStringLiteral("C1")});
    // An empty text shows that the window opened without a message box.
    EXPECT_TRUE(env.lastMessage().isEmpty()) << env.lastMessage().toStdString();
}

// "-- @@ name ..." followed by the statement line.
QMap<QString, QString> corpus() {
    QMap<QString, QString> statements;
    QFile file(QStringLiteral(BALANCE_CORPUS_FILE));
    // If the file cannot be opened the map stays empty, and the comparisons fail after this
    // message.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QString name;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QStringLiteral("-- @@ "))) {
            // Skips the six characters of the marker and takes the first word, so notes after the
            // name are ignored.
            name = line.mid(6).section(QLatin1Char(' '), 0, 0);
        } else if (!name.isEmpty() && !line.startsWith(QStringLiteral("--"))) {
            statements.insert(name, line);
            // Forgets the name once its statement is stored, so further lines up to the next
            // marker are dropped.
            name.clear();
        }
    }
    return statements;
}

// Builds the statements without a database and compares them character by character, so a change
// in spacing or in the order of the conditions fails here too.
TEST(BalanceFeeStatements, AreTheCorpusShapes) {
    const QMap<QString, QString> c = corpus();
    const QString start = QStringLiteral("2014-06-01 12:00:00"), end = QStringLiteral("2014-06-02 11:59:59");
    const QString scan = QStringLiteral("杭州分拨中心"), center = QStringLiteral("杭州二级财务中心");
    // The name with a quote is passed raw; the builders have to double the quote when they write
    // it into the SQL.
    const QString xihu = QStringLiteral("杭州西湖网点"), oneill = QStringLiteral("广州O'Neill网点");
    // Waybill lists, unlike station names, reach the builder as finished SQL lists with quotes and
    // parentheses.
    const QString bills = QStringLiteral("('HZ1000000003','HZ1000000002','HZ1000000001')");
    const QString date = TFeeAuditSql::DateFilter(start, end, scan, QString(), QString());
    const QString byBill = TFeeAuditSql::BillFilter(bills, QString(), scan);
    // The same range and scan site as in date, now with the station whose name holds a quote.
    const QString quoted = TFeeAuditSql::DateFilter(start, end, scan, oneill, QString());
    using S = TFeeAuditSql;
    EXPECT_EQ(S::Summary(S::HintDates, date, center), c.value("balancefee.summary.date"));
    EXPECT_EQ(S::Summary(S::HintDates, S::DateFilter(start, end, scan, xihu, QStringLiteral("广州天河网点")), center),
              c.value("balancefee.summary.date_all_filters"));
    EXPECT_EQ(S::Summary(S::HintBills, byBill, center), c.value("balancefee.summary.bills"));
    EXPECT_EQ(
        S::Summary(S::HintBills, S::BillFilter(bills, QStringLiteral("('杭州分拨中心','杭州西湖网点')"), scan), center),
        c.value("balancefee.summary.bills_usersite"));
    EXPECT_EQ(S::Summary(S::HintDates, quoted, center), c.value("balancefee.summary.quoted_station"));
    // The quote in HZ'0001 is doubled by the caller already, so the builder must not double it
    // again.
    EXPECT_EQ(
        S::Summary(S::HintBills, S::BillFilter(QStringLiteral("('HZ''0001','HZ1000000001')"), QString(), scan), center),
        c.value("balancefee.summary.bills_quoted"));
    EXPECT_EQ(S::Detail(true, date, xihu), c.value("balancefee.detail.date"));
    EXPECT_EQ(S::Detail(false, byBill, xihu), c.value("balancefee.detail.bills"));
    // Date and time run together as fourteen digits: 2014-06-02 09:30:15 gives 20140602093015.
    const QString code = S::ListingCode(QDateTime(QDate(2014, 6, 2), QTime(9, 30, 15)));
    EXPECT_EQ(code, QStringLiteral("20140602093015"));
    EXPECT_EQ(S::Mark(code, date, xihu), c.value("balancefee.audit.mark"));
    EXPECT_EQ(S::Mark(code, quoted, oneill), c.value("balancefee.audit.mark.quoted_station"));
    // Filled by position, and nearly every member is text, so two values swapped by mistake would
    // still compile. Just the comparison with the corpus would notice.
    S::Booking b{S::DateCaption(scan, start, end), code, center, QStringLiteral("李四"),
                 QStringLiteral("0571002"),        scan, date,   xihu};
    EXPECT_EQ(S::BookTransfer(b), c.value("balancefee.audit.book_transfer"));
    EXPECT_EQ(S::BookDispatch(b), c.value("balancefee.audit.book_dispatch"));
    // Puts a quote in the employee's name as well as in the station, to cover both places where a
    // name enters the booking.
    S::Booking q{b.caption, code, center, QStringLiteral("王'五"), QStringLiteral("0200001"), scan, quoted, oneill};
    EXPECT_EQ(S::BookTransfer(q), c.value("balancefee.audit.book_transfer.quoted"));
}

}  // namespace
