// What the ledger's columns accept, asked three ways of one embedded server: an Oracle-dialect
// statement (the triggers), an apply of one row (a bound insert through the triggers) and an
// apply of a run long enough for bulk booking (bstore::DetailBooking, triggers off). Every case
// gets the same answer on every path, and what is refused leaves nothing.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "bstore/columnrules.h"
#include "bstore/database.h"
#include "bstore/ledger.h"
#include "bsrv/embeddedsession.h"

#include <sqlite3.h>

namespace {

const QStringList kColumns = {
    "GUID",      "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY", "CENTER_NAME",
    "SITE_NAME", "BL_CONFIRM",   "REMARK"};

struct Case {
    const char* label;
    int column;           // index into kColumns of the value under test
    QString sqlLiteral;   // the value as statement text
    QVariant applyValue;  // the value as a client data set sends it
    std::string refusal;  // "" when the row is taken
};

std::vector<Case> cases() {
    using bstore::rules::amountTooFine;
    using bstore::rules::amountTooLarge;
    using bstore::rules::notADate;
    using bstore::rules::notFinite;
    using bstore::rules::textTooLong;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string cur = "BALANCE_CUR_MONEY";
    const QString han500 = QString(500, QChar(0x6C49));
    std::vector<Case> all;
    auto add = [&](const char* label, int column, QString literal, QVariant value, std::string refusal) {
        all.push_back({label, column, std::move(literal), std::move(value), std::move(refusal)});
    };
    add("NaN as a double", 3, "'NaN'", nan, notFinite(cur));
    add("nan as text", 3, "'nan'", QStringLiteral("nan"), notFinite(cur));
    add("1e309", 3, "1e309", inf, notFinite(cur));
    add("-inf", 3, "-1e309", -inf, notFinite(cur));
    add("inf as text", 3, "'inf'", QStringLiteral("inf"), notFinite(cur));
    add("letters", 3, "'12元'", QStringLiteral("12元"), notFinite(cur));
    add("1e13", 3, "1e13", 1e13, amountTooLarge(cur));
    add("the bound itself", 3, "100000000", qint64(100000000), amountTooLarge(cur));
    add("minus the bound", 3, "-100000000", -1e8, amountTooLarge(cur));
    add("a ten-millionth", 3, "0.0000001", 1e-7, amountTooFine(cur));
    add("seven decimals", 3, "1.2345678", 1.2345678, amountTooFine(cur));
    add("just below the bound", 3, "99999999.999999", 99999999.999999, "");
    add("a millionth", 3, "0.000001", 1e-6, "");
    add("numeric text", 3, "'12.5'", QStringLiteral("12.5"), "");
    add("not a date", 1, "'not a date'", QStringLiteral("not a date"), notADate("BALANCE_DATE"));
    add("a blank date", 1, "' '", QStringLiteral(" "), notADate("BALANCE_DATE"));
    add("29 February 2023", 1, "'2023-02-29 10:00:00'", QStringLiteral("2023-02-29 10:00:00"),
        notADate("BALANCE_DATE"));
    add("hour 24", 1, "'2024-06-01 24:00:00'", QStringLiteral("2024-06-01 24:00:00"), notADate("BALANCE_DATE"));
    add("year 20000", 1, "'20000-01-01 00:00:00'", QDateTime(QDate(20000, 1, 1), QTime(0, 0)),
        notADate("BALANCE_DATE"));
    add("29 February 2024", 1, "'2024-02-29 10:00:00'", QStringLiteral("2024-02-29 10:00:00"), "");
    add("1001 letters", 8, QString("'" + QString(1001, 'x') + "'"), QString(1001, 'x'), textTooLong("REMARK", 1000));
    add("501 Chinese characters", 8, QString("'" + han500 + "汉'"), QString(han500 + "汉"),
        textTooLong("REMARK", 1000));
    add("10000 letters", 8, QString("'" + QString(10000, 'x') + "'"), QString(10000, 'x'), textTooLong("REMARK", 1000));
    add("500 Chinese characters", 8, QString("'" + han500 + "'"), han500, "");
    add("26 Chinese characters as type", 2, QString("'" + QString(26, QChar(0x6C49)) + "'"), QString(26, QChar(0x6C49)),
        textTooLong("BALANCE_TYPE", 50));
    return all;
}

// A confirmed detail of 1.25 on 中心A/网点A.
platform::Row goodRow(const QString& guid) {
    return {guid,
            QDateTime(QDate(2024, 6, 1), QTime(10, 0)),
            QStringLiteral("存款"),
            1.25,
            1.25,
            QStringLiteral("中心A"),
            QStringLiteral("网点A"),
            qint64(1),
            QStringLiteral("备注")};
}

QString sqlOf(const platform::Row& row, int replaced, const QString& literal) {
    QStringList values;
    for (int i = 0; i < row.size(); ++i) {
        if (i == replaced) {
            values << literal;
            continue;
        }
        const QVariant& v = row[i];
        if (v.typeId() == QMetaType::QDateTime)
            values << "to_date('" + v.toDateTime().toString("yyyy-MM-dd HH:mm:ss") + "', 'yyyy-mm-dd hh24:mi:ss')";
        else if (v.typeId() == QMetaType::QString)
            values << "'" + v.toString() + "'";
        else
            values << v.toString();
    }
    return "insert into TAB_BALANCE_DETAIL (" + kColumns.join(", ") + ") values (" + values.join(", ") + ")";
}

platform::ApplyRequest inserts(const QList<platform::Row>& rows) {
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    for (const QString& c : kColumns)
        r.fields.append(
            {c, c == "BALANCE_DATE" ? platform::FieldType::DateTime : platform::FieldType::String, true, c == "GUID"});
    for (const platform::Row& row : rows) {
        platform::ChangeRecord change;
        change.newValues = row;
        r.changes.append(change);
    }
    return r;
}

class ColumnRulesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("rules.db");
        bstore::Database db(path.toStdString());
        db.init();
        db.exec("INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN) VALUES ('中心A', '网点A', 1)");
        session = bsrv::EmbeddedSession::open(path);
    }

    long long details() { return c.query("select count(*) from TAB_BALANCE_DETAIL").rows[0][0].toLongLong(); }

    QTemporaryDir dir;
    QString path;
    std::unique_ptr<bsrv::EmbeddedSession> session;
    struct Calls {  // the calls the cases make, on the embedded session
        ColumnRulesTest* t;
        platform::RowSet query(const QString& sql) { return t->session->query(sql, 0); }
        qint64 execute(const QString& sql) { return t->session->execute(sql, 0); }
        platform::ApplyResult apply(const platform::ApplyRequest& r) { return t->session->apply(r); }
    } c{this};
};

TEST_F(ColumnRulesTest, EveryPathRefusesTheSameValuesWithTheSameText) {
    int n = 0;
    long long taken = 0;
    for (const Case& k : cases()) {
        SCOPED_TRACE(k.label);
        const QString id = QString::number(++n);

        // A statement.
        platform::Row row = goodRow("s" + id);
        std::string statement;
        try {
            c.execute(sqlOf(row, k.column, k.sqlLiteral));
        } catch (const platform::RemoteError& e) {
            statement = e.what();
        }

        // One row applied.
        row = goodRow("r" + id);
        row[k.column] = k.applyValue;
        const platform::ApplyResult single = c.apply(inserts({row}));
        const std::string rowByRow = single.messages.isEmpty() ? "" : single.messages[0].toStdString();

        // The same row in the middle of a run the server books in bulk.
        QList<platform::Row> run;
        for (int i = 0; i < 20; ++i) run.append(goodRow("b" + id + "-" + QString::number(i)));
        run[10][k.column] = k.applyValue;
        const platform::ApplyResult bulk = c.apply(inserts(run));
        const std::string inBulk = bulk.messages.isEmpty() ? "" : bulk.messages[0].toStdString();
        EXPECT_EQ(bulk.refused, k.refusal.empty() ? QList<int>{} : QList<int>{10});

        if (k.refusal.empty()) {
            EXPECT_EQ(statement, "");
        } else {
            EXPECT_NE(statement.find(k.refusal), std::string::npos) << statement;
        }
        EXPECT_EQ(rowByRow, k.refusal);
        EXPECT_EQ(inBulk, k.refusal);
        taken += 19 + (k.refusal.empty() ? 3 : 0);
        EXPECT_EQ(details(), taken);
    }

    // Nothing refused moved money: every taken detail is booked and the ledger adds up.
    bstore::Database db(path.toStdString());
    const bstore::VerifyReport report = bstore::verifyLedger(db.handle());
    EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems[0]);
    EXPECT_EQ(report.bookedDetails, taken);
}

TEST_F(ColumnRulesTest, BalanceStaysWithinTheExactRangeOnEveryPath) {
    // Ten bookings of 99,999,999.9 bring the balance to 999,999,999; 1.25 more would pass 10^9.
    QList<platform::Row> rows;
    for (int i = 0; i < 10; ++i) {
        platform::Row r = goodRow("big" + QString::number(i));
        r[3] = r[4] = 99999999.9;
        rows.append(r);
    }
    ASSERT_TRUE(c.apply(inserts(rows)).refused.isEmpty());

    const std::string refusal = bstore::rules::kBalanceTooLarge;
    std::string statement;
    try {
        c.execute(sqlOf(goodRow("s"), -1, {}));
    } catch (const platform::RemoteError& e) {
        statement = e.what();
    }
    EXPECT_NE(statement.find(refusal), std::string::npos) << statement;

    const platform::ApplyResult single = c.apply(inserts({goodRow("r")}));
    ASSERT_EQ(single.messages.size(), 1);
    EXPECT_EQ(single.messages[0].toStdString(), refusal);

    // A run of charges, one of them a credit too big for what the charges before it left.
    QList<platform::Row> run;
    for (int i = 0; i < 20; ++i) {
        run.append(goodRow("b" + QString::number(i)));
        run[i][3] = run[i][4] = -1.0;
    }
    run[15][3] = run[15][4] = 99999999.9;
    const platform::ApplyResult bulk = c.apply(inserts(run));
    EXPECT_EQ(bulk.refused, QList<int>{15});
    ASSERT_EQ(bulk.messages.size(), 1);
    EXPECT_EQ(bulk.messages[0].toStdString(), refusal);

    // A pending detail may wait; confirming it is what would leave the range.
    platform::Row pending = goodRow("p");
    pending[3] = pending[4] = 99999999.9;
    pending[7] = qint64(0);
    ASSERT_TRUE(c.apply(inserts({pending})).refused.isEmpty());
    std::string confirm;
    try {
        c.execute("update TAB_BALANCE_DETAIL set BL_CONFIRM = 1 where GUID = 'p'");
    } catch (const platform::RemoteError& e) {
        confirm = e.what();
    }
    EXPECT_NE(confirm.find(refusal), std::string::npos) << confirm;

    bstore::Database db(path.toStdString());
    EXPECT_TRUE(bstore::verifyLedger(db.handle()).ok());
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT CONFIRM_MONEY FROM TAB_BALANCE_ACCOUNT", -1, &stmt, nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_double(stmt, 0), 999999980.0);
    sqlite3_finalize(stmt);
}

TEST_F(ColumnRulesTest, UpdatesAreCheckedOnlyInTheColumnsTheyChange) {
    c.apply(inserts({goodRow("g")}));
    std::string tooLong;
    try {
        c.execute("update TAB_BALANCE_DETAIL set REMARK = '" + QString(1001, 'y') + "' where GUID = 'g'");
    } catch (const platform::RemoteError& e) {
        tooLong = e.what();
    }
    EXPECT_NE(tooLong.find(bstore::rules::textTooLong("REMARK", 1000)), std::string::npos) << tooLong;
    std::string badDate;
    try {
        c.execute("update TAB_BALANCE_DETAIL set CENTER_DATE = 'soon' where GUID = 'g'");
    } catch (const platform::RemoteError& e) {
        badDate = e.what();
    }
    EXPECT_NE(badDate.find(bstore::rules::notADate("CENTER_DATE")), std::string::npos) << badDate;
    EXPECT_EQ(c.execute("update TAB_BALANCE_DETAIL set REMARK = '改了' where GUID = 'g'"), 1);
}

}  // namespace
