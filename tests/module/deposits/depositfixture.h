/*
 * Seeds a test database, keeps a form environment open on it, and gives derived tests short ways
 * to write, read and check deposit rows. The seed SQL goes to the environment in the constructor,
 * so the database is ready before a test body logs in and opens a form. Helpers build their
 * statements by joining strings, with names, guids and remarks quoted on the way. Most access runs
 * through the environment's own connection; account changes come from a second workstation, and
 * the ledger check opens the database file directly.
 */
#pragma once
// What the deposit tests share: the form test environment with a few more open accounts at the
// distribution center divido (one site name holds a quote), pending deposits written the way
// the voucher writes them, and reading rows and balances back from the database.

#include "formtest/formtestenvironment.h"

#include <bstore/database.h>
#include <bstore/ledger.h>
#include <platform/dbgrideh.h>
#include <remote/remoteserver.h>

#include <QDate>
#include <QDateTime>
#include <QTest>
#include <QVariantMap>
#include <gtest/gtest.h>

#include <memory>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace deposittest {

// Must stay equal to the name seeded by extraSql(), where the quote is doubled for SQL.
inline const QString QuotedSite = QStringLiteral("O'Neill站");

// 丙站, 丁站 and O'Neill站 get open accounts at divido with zero balances.
inline QString extraSql() {
    // The last statement also ends in a semicolon, because rechargeSql() appends its own inserts
    // directly to this text.
    return QStringLiteral(
        "INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, SITE_NAME2, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER,"
        " SUPERIOR_TWO_FINANCE_CENTER) VALUES ('O''Neill站', '100099', 'O''Neill快递', '网点', 'divido', '上海', "
        "'上海');"
        "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY) VALUES"
        " ('divido', '丙站', 1, '2023-03-04 09:30:00', 300, -100),"
        " ('divido', '丁站', 1, '2023-03-04 09:30:00', 400, -100),"
        " ('divido', 'O''Neill站', 1, '2023-03-04 09:30:00', 500, -100);"
        "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE, BL_OPEN) VALUES"
        " ('9001', 'O''Neill出纳', 'O''Neill站', '出纳', '1', 1);");
}

// Makes an SQL literal by doubling inner quotes: O'Neill站 becomes 'O''Neill站'. It works on a copy
// because replace() changes the string in place.
inline QString sq(const QString& text) {
    QString t = text;
    return QLatin1Char('\'') + t.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

// Same layout as the to_date mask in insertPending(), to whole seconds; milliseconds are dropped.
inline QString dateText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
inline QString todayAt(const QString& time) {
    return QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') + time;
}

class DepositTest : public ::testing::Test {
protected:
    // The environment is built here and not in SetUp(), so a derived fixture can override SetUp()
    // without calling a base version.
    DepositTest() : env(extraSql()) {}
    explicit DepositTest(const QString& sql) : env(sql) {}

    FormTestEnvironment env;

    // Has to agree with the employee row 9001 that extraSql() inserts for this site.
    static FormTestEnvironment::Login quotedSiteLogin() {
        return {QuotedSite, QStringLiteral("9001"), QStringLiteral("O'Neill出纳"), QStringLiteral("1")};
    }

    // A pending deposit as the site voucher leaves it.
    void insertPending(const QString& guid, const QString& site, const QString& date, double amount,
                       const QString& center = QStringLiteral("divido"), const QString& remark = QString()) {
        // BL_CONFIRM 0 is what makes the row pending. The amount fills both the current and the
        // confirm column, and the site is both SITE_NAME and BALANCE_SITE; the clerk is 甲站出纳
        // whatever the site.
        env.execute(QStringLiteral("insert into tab_balance_detail (GUID,BALANCE_DATE,BALANCE_TYPE,"
                                   "BALANCE_PRE_CUR_MONEY,BALANCE_PRE_CONFIRM_MONEY,REMARK,BALANCE_CUR_MONEY,"
                                   "BALANCE_CONFIRM_MONEY,FINANCE_DATE,SOURCE_TYPE,CENTER_NAME,SITE_NAME,BL_CONFIRM,"
                                   "BALANCE_MAN,BALANCE_MAN_CODE,BALANCE_SITE,OPERATA_DATE) values(") +
                    sq(guid) + QStringLiteral(",to_date(") + sq(date) +
                    QStringLiteral(",'yyyy-mm-dd hh24:mi:ss'),'存款',0,0,") + sq(remark) + QLatin1Char(',') +
                    QString::number(amount) + QLatin1Char(',') + QString::number(amount) +
                    QStringLiteral(",sysdate,'用户',") + sq(center) + QLatin1Char(',') + sq(site) +
                    QStringLiteral(",0,'甲站出纳','2001',") + sq(site) + QStringLiteral(",sysdate)"));
    }

    // One detail by name of column; empty when there is no such row.
    QVariantMap detail(const QString& guid) {
        return firstRow(QStringLiteral("select * from tab_balance_detail where GUID=") + sq(guid));
    }
    // Keys are upper-cased, so lookups use upper-case column names. With no row the map is empty
    // and its values read as null or 0, so assert that the row exists before expecting zeros.
    QVariantMap firstRow(const QString& sql) {
        const platform::RowSet rows = env.query(sql);
        QVariantMap map;
        if (rows.rows.isEmpty()) return map;
        for (int i = 0; i < rows.fields.size(); ++i)
            map.insert(rows.fields[i].name.toUpper(), rows.rows.first().value(i));
        return map;
    }
    // The condition is inserted as raw SQL, so the caller must quote any text in it.
    qint64 countDetails(const QString& where = QStringLiteral("1=1")) {
        return env.scalar(QStringLiteral("select count(*) from tab_balance_detail where ") + where).toLongLong();
    }
    double confirmMoney(const QString& site, const QString& center = QStringLiteral("divido")) {
        return env
            .scalar(QStringLiteral("select CONFIRM_MONEY from tab_balance_account where center_name=") + sq(center) +
                    QStringLiteral(" and site_name=") + sq(site))
            .toDouble();
    }
    void setAccountOpen(const QString& site, bool open) {
        // Another workstation changes the account meanwhile.
        env.otherWorkstation().execute(QStringLiteral("update tab_balance_account set BL_OPEN=") +
                                           QString::number(open ? 1 : 0) +
                                           QStringLiteral(" where center_name='divido' and site_name=") + sq(site),
                                       0);
    }
    bstore::VerifyReport verify() {
        bstore::OpenOptions options;
        // With create off, a wrong path does not yield a new, empty database to check.
        options.create = false;
        bstore::Database db(env.databaseFile().toStdString(), options);
        return bstore::verifyLedger(db.handle());
    }
    static std::string problems(const bstore::VerifyReport& report) {
        std::string all;
        for (const std::string& p : report.problems) all += p + "\n";
        return all;
    }
    qsizetype messageCount() const { return platform::MessageService::instance().log().size(); }
    // The fixture has no TearDown() that calls this, so a test calls it itself, usually as its
    // last step.
    void expectNoFailures() {
        EXPECT_FALSE(env.messages().failed()) << env.messages().failures().join(QLatin1Char('\n')).toStdString();
    }
};

// Clicks the check box of a row in the grid's frozen part and moves the mouse on, as a clerk
// ticks a deposit.
inline void clickCheck(platform::DBGridEh* grid, int row, bool moveOn = true) {
    QTableView* frozen = grid->frozenView();
    QWidget* target = frozen && frozen->isVisible() ? frozen->viewport() : grid->viewport();
    // The rectangle must come from the same view that receives the click, since visualRect()
    // answers in that view's own viewport coordinates.
    QAbstractItemView* view = frozen && frozen->isVisible() ? static_cast<QAbstractItemView*>(frozen) : grid;
    const QRect cell = view->visualRect(view->model()->index(row, 0));
    QTest::mouseClick(target, Qt::LeftButton, {}, cell.center());
    // Column 2 lies outside the check box column; pass moveOn as false to leave the pointer on the
    // box.
    if (moveOn) QTest::mouseMove(grid->viewport(), grid->visualRect(grid->model()->index(row, 2)).center());
}

}  // namespace deposittest
