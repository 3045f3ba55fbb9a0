// The server core on PostgreSQL through its sessions, on a schema of the throw-away cluster: the
// same commands and answers as on SQLite (tests/server/test_session.cpp), and what only a
// database server brings: connections that fail, a database lost under a transaction, two cores
// on one database.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <thread>

#include "bauth/passwordrecord.h"
#include "bpg/pgcore.h"
#include "bpgschema/pgschema.h"
#include "pgserverdb.h"
#include "remote/remoteserver.h"

using remote::RemoteError;

namespace {

QString detailInsert(const QString& guid, const QString& site, double money, int confirm = 1) {
    return QStringLiteral(
               "insert into TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
               "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE) values ('%1', "
               "to_date('2026-03-05 10:00:00','yyyy-mm-dd hh24:mi:ss'), '存款', %3, %3, '中心A', '%2', %4, "
               "'用户')")
        .arg(guid, site)
        .arg(money)
        .arg(confirm);
}

QList<remote::FieldDef> detailFields() {
    QList<remote::FieldDef> f;
    for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                          "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
        f.append({QString::fromLatin1(n), remote::FieldType::String, true, std::strcmp(n, "GUID") == 0});
    return f;
}

remote::ChangeRecord detailChange(const QString& guid, const QString& site, double money) {
    remote::ChangeRecord c;
    c.kind = remote::ChangeRecord::Kind::Insert;
    c.newValues = {guid,
                   QStringLiteral("2026-03-05 10:00:00"),
                   QStringLiteral("存款"),
                   money,
                   money,
                   QStringLiteral("中心A"),
                   site,
                   1};
    return c;
}

remote::ApplyRequest detailRequest(const QList<remote::ChangeRecord>& changes) {
    remote::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    r.fields = detailFields();
    r.changes = changes;
    return r;
}

class PgSessionTest : public ::testing::Test {
protected:
    PgServerDb db;
    bpg::PgCore core{db.conninfo()};
    std::unique_ptr<bpg::PgSession> session = core.openSession();

    std::string money(const char* site) const {
        return db.scalar(
            std::string("SELECT \"CUR_MONEY\"::text FROM \"TAB_BALANCE_ACCOUNT\" WHERE \"SITE_NAME\" = '") + site +
            "'");
    }
    void verifyClean() const {
        PGconn* c = PQconnectdb(db.conninfo().toStdString().c_str());
        const bpgschema::VerifyReport report = bpgschema::verifyLedger(c);
        PQfinish(c);
        EXPECT_TRUE(report.ok()) << (report.problems.empty() ? "" : report.problems.front());
    }
};

TEST_F(PgSessionTest, QueryReportsNamesTypesAndWhatApplyMayWrite) {
    const remote::RowSet rs = session->query(
        "select SITE_NAME, CUR_MONEY, START_DATE, CUR_MONEY + 1 NEXT from TAB_BALANCE_ACCOUNT where SITE_NAME = "
        "'网点1'",
        0);
    ASSERT_EQ(rs.rows.size(), 1);
    EXPECT_EQ(rs.updateTable, "TAB_BALANCE_ACCOUNT");
    ASSERT_EQ(rs.fields.size(), 4);
    EXPECT_EQ(rs.fields[0].name, "SITE_NAME");
    EXPECT_TRUE(rs.fields[0].inUpdateTable);
    EXPECT_TRUE(rs.fields[0].key);
    EXPECT_TRUE(rs.fields[1].inUpdateTable);
    EXPECT_FALSE(rs.fields[1].key);
    EXPECT_EQ(rs.fields[2].type, remote::FieldType::DateTime);
    EXPECT_FALSE(rs.fields[3].inUpdateTable);
    EXPECT_EQ(rs.fields[3].name, "NEXT");
    EXPECT_EQ(rs.rows[0][0].toString(), "网点1");
    EXPECT_EQ(rs.rows[0][1].toLongLong(), 0);
    EXPECT_EQ(rs.rows[0][2].toDateTime(), QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    EXPECT_EQ(rs.rows[0][3].toLongLong(), 1);
}

TEST_F(PgSessionTest, ExecuteBooksCountsRowsAndPassesLedgerRefusals) {
    EXPECT_EQ(session->execute(detailInsert("G1", "网点1", 100.5), 0), 1);
    EXPECT_EQ(money("网点1"), "100.5");
    try {
        session->execute(detailInsert("G2", "网点9", 5), 0);
        FAIL() << "a detail of a site without an account was booked";
    } catch (const RemoteError& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()).contains("server error"), false) << e.what();
    }
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_BALANCE_DETAIL\""), "1");
    // the duplicate key in the words the SQLite side uses
    try {
        session->execute(detailInsert("G1", "网点1", 1), 0);
        FAIL() << "a duplicate key was written";
    } catch (const RemoteError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("不能重复添加")) << e.what();
    }
    EXPECT_EQ(db.scalar("SELECT \"KEY_TEXT\" FROM \"TAB_AUDIT_TRAIL\""), "GUID=G1");
    verifyClean();
}

TEST_F(PgSessionTest, SequencesAdvanceOncePerStatement) {
    const auto first = session->query("select TRANSFER_ORDER.nextval A, TRANSFER_ORDER.nextval B from dual", 0);
    const auto second = session->query("select TRANSFER_ORDER.nextval from dual", 0);
    ASSERT_EQ(first.rows.size(), 1);
    EXPECT_EQ(first.rows[0][0], first.rows[0][1]);
    EXPECT_EQ(second.rows[0][0].toLongLong(), first.rows[0][0].toLongLong() + 1);
}

TEST_F(PgSessionTest, ServerTablesSystemCataloguesAndPasswordsAreRefused) {
    struct Case {
        const char* sql;
        const char* says;
    };
    const Case cases[] = {
        {"update TAB_EMPLOYEE set EMPLOYEE_NAME = 'x'", "TAB_EMPLOYEE"},
        {"select * from TAB_AUDIT_TRAIL", "TAB_AUDIT_TRAIL"},
        {"insert into TAB_BALANCE_SUM (CENTER_NAME) values ('x')", "TAB_BALANCE_SUM"},
        {"update ORA_SEQUENCES set VALUE = 0", "ORA_SEQUENCES"},
        {"select PASSWORD_HASH from TAB_EMPLOYEE", "PASSWORD_HASH"},
        {"update TAB_SITE set JY_PWD = 'x'", "JY_PWD"},
        {"select SITE_NAME from TAB_SITE where JY_PWD like 'a%'", "JY_PWD"},
        {"select * from pg_catalog.pg_authid", ""},
        {"select * from pg_shadow", ""},
        {"select pg_read_file('/etc/passwd') from dual", ""},
        {"drop table TAB_SITE", ""},
        {"commit", ""},
    };
    for (const Case& c : cases) {
        try {
            session->execute(QString::fromUtf8(c.sql), 0);
            ADD_FAILURE() << "ran: " << c.sql;
        } catch (const RemoteError& e) {
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QString::fromUtf8(c.says))) << c.sql << ": " << e.what();
        }
    }
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_EMPLOYEE\" WHERE \"EMPLOYEE_NAME\" = 'x'"), "0");
    // a star shows no password record
    const auto rs = session->query("select * from TAB_EMPLOYEE where EMPLOYEE_CODE = 'E1'", 0);
    ASSERT_EQ(rs.rows.size(), 1);
    for (int i = 0; i < rs.fields.size(); ++i) {
        if (rs.fields[i].name == "PASSWORD_HASH") {
            EXPECT_TRUE(rs.rows[0][i].isNull());
        }
    }
}

TEST_F(PgSessionTest, ApplyWritesEachChangeOnItsOwnAndReportsRefusals) {
    const remote::ApplyResult r =
        session->apply(detailRequest({detailChange("A1", "网点1", 10), detailChange("A2", "网点9", 20),
                                      detailChange("A3", "网点2", 30), detailChange("A1", "网点1", 40)}));
    ASSERT_EQ(r.refused, (QList<int>{1, 3}));
    EXPECT_TRUE(r.messages[1].contains("已存在")) << r.messages[1].toStdString();
    EXPECT_EQ(money("网点1"), "10");
    EXPECT_EQ(money("网点2"), "30");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_AUDIT_TRAIL\" WHERE \"CHANGE_KIND\" = 'insert'"), "2");

    // a modification of what another user changed meanwhile is refused
    remote::ApplyRequest account;
    account.updateTable = QStringLiteral("TAB_BALANCE_ACCOUNT");
    account.fields = {{"CENTER_NAME", remote::FieldType::String, true, true},
                      {"SITE_NAME", remote::FieldType::String, true, true},
                      {"REMARK", remote::FieldType::String, true, false}};
    remote::ChangeRecord m;
    m.kind = remote::ChangeRecord::Kind::Modify;
    m.oldValues = {"中心A", "网点1", QVariant()};
    m.newValues = {"中心A", "网点1", "first"};
    m.changed = {false, false, true};
    EXPECT_TRUE(session->apply(account).refused.isEmpty());
    account.changes = {m};
    EXPECT_TRUE(session->apply(account).refused.isEmpty());
    m.newValues[2] = "second";
    account.changes = {m};
    const auto stale = session->apply(account);
    ASSERT_EQ(stale.refused.size(), 1);
    EXPECT_EQ(stale.messages[0], "记录已被其他用户修改，请刷新后重试");
    EXPECT_EQ(db.scalar("SELECT \"REMARK\" FROM \"TAB_BALANCE_ACCOUNT\" WHERE \"SITE_NAME\" = '网点1'"), "first");
    verifyClean();
}

TEST_F(PgSessionTest, ALongChangeLogRefusesExactlyItsBadRowsWhereverTheyFall) {
    // Refusals at the edges of the pieces the log is sent in, one the database finds (no account),
    // one found before sending (not a date), a duplicate key inside the log itself.
    constexpr int kRows = 450;
    const QList<int> noAccount{0, 199, 200, 201, 449};
    const int badDate = 300, duplicate = 350;
    QList<remote::ChangeRecord> changes;
    for (int i = 0; i < kRows; ++i) {
        remote::ChangeRecord c =
            detailChange(QStringLiteral("P%1").arg(i), noAccount.contains(i) ? "网点9" : "网点1", 1);
        if (i == badDate) c.newValues[1] = QStringLiteral("not a date");
        if (i == duplicate) c.newValues[0] = QStringLiteral("P10");
        changes.append(c);
    }
    const remote::ApplyResult r = session->apply(detailRequest(changes));
    QList<int> expected = noAccount;
    expected << badDate << duplicate;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(r.refused, expected);
    ASSERT_EQ(r.messages.size(), expected.size());
    EXPECT_TRUE(r.messages[expected.indexOf(duplicate)].contains("已存在")) << r.messages[5].toStdString();
    EXPECT_EQ(money("网点1"), std::to_string(kRows - expected.size()));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_AUDIT_TRAIL\""), std::to_string(kRows - expected.size()));
    verifyClean();
}

// What the ledger holds, timestamps left out (the booking clock differs between two runs).
std::string ledgerOf(const PgServerDb& db) {
    const char* const of =
        "(SELECT jsonb_object_agg(key, value) FROM jsonb_each(to_jsonb(t)) "
        "WHERE jsonb_typeof(value) <> 'string' OR value::text !~ '^\"[0-9]{4}-[0-9]{2}-[0-9]{2}T')";
    std::string all;
    for (const char* table : {"TAB_BALANCE_DETAIL", "TAB_BALANCE_ACCOUNT", "TAB_BALANCE_SUM"})
        all += db.scalar(std::string("SELECT md5(string_agg(") + of + "::text, '|' ORDER BY " + of +
                         "::text)) FROM \"" + table + "\" t") +
               " ";
    return all;
}

TEST_F(PgSessionTest, ARunOfInsertsBooksAsOneStatementAsRowByRowWouldIncludingRefusals) {
    // Longer than one multi-row statement takes, refusals the database finds in the middle (no
    // account, a key the log repeats), one found before sending, and changes that are not inserts
    // splitting the runs.
    constexpr int kRows = 1100;
    const QList<int> noAccount{5, 700, 1099};
    const int badDate = 900, duplicate = 640, deletion = 500, secondDeletion = 501;
    QList<remote::ChangeRecord> changes;
    for (int i = 0; i < kRows; ++i) {
        remote::ChangeRecord c =
            detailChange(QStringLiteral("R%1").arg(i), noAccount.contains(i) ? "网点9" : (i % 3 ? "网点1" : "网点2"),
                         1 + (i % 7) * 0.25);
        if (i == badDate) c.newValues[1] = QStringLiteral("not a date");
        if (i == duplicate) c.newValues[0] = QStringLiteral("R10");
        if (i == deletion || i == secondDeletion) {
            c.kind = remote::ChangeRecord::Kind::Delete;
            c.oldValues = detailChange(QStringLiteral("R%1").arg(i - 490), "网点1", 1).newValues;
            c.newValues.clear();
        }
        if (c.kind == remote::ChangeRecord::Kind::Insert && i % 97 == 0) c.newValues[7] = QVariant();  // unconfirmed
        changes.append(c);
    }
    const remote::ApplyResult bulk = session->apply(detailRequest(changes));

    PgServerDb single;
    bpg::PgCore singleCore{single.conninfo()};
    auto one = singleCore.openSession();
    QList<int> refused;
    QStringList messages;
    for (int i = 0; i < kRows; ++i) {
        const remote::ApplyResult r = one->apply(detailRequest({changes[i]}));
        if (!r.refused.isEmpty()) {
            refused.append(i);
            messages.append(r.messages.value(0));
        }
    }
    QList<int> expected = noAccount;
    expected << badDate << duplicate;
    for (int i : refused) {
        EXPECT_TRUE(expected.contains(i) || i == deletion || i == secondDeletion) << "refused alone: " << i;
    }
    for (int i : expected) {
        EXPECT_TRUE(refused.contains(i)) << "booked alone: " << i;
    }
    EXPECT_EQ(bulk.refused, refused);
    EXPECT_EQ(bulk.messages, messages);
    EXPECT_EQ(ledgerOf(db), ledgerOf(single));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_AUDIT_TRAIL\""), std::to_string(kRows - refused.size()));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_BALANCE_DETAIL\""),
              single.scalar("SELECT count(*) FROM \"TAB_BALANCE_DETAIL\""));
    verifyClean();
}

TEST_F(PgSessionTest, TransactionGroupsStatementsAndAppliesAndSurvivesARefusal) {
    session->startTransaction();
    session->execute(detailInsert("T1", "网点1", 5), 0);
    EXPECT_THROW(session->execute(detailInsert("T2", "网点9", 5), 0), RemoteError);
    EXPECT_TRUE(session->inTransaction());
    session->apply(detailRequest({detailChange("T3", "网点2", 7)}));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_BALANCE_DETAIL\""), "0");  // nothing seen outside yet
    session->rollback();
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_BALANCE_DETAIL\""), "0");

    session->startTransaction();
    session->execute(detailInsert("T1", "网点1", 5), 0);
    session->apply(detailRequest({detailChange("T3", "网点2", 7)}));
    session->commit();
    EXPECT_FALSE(session->inTransaction());
    EXPECT_EQ(money("网点1"), "5");
    EXPECT_EQ(money("网点2"), "7");
}

TEST_F(PgSessionTest, EmployeeLoginAsOnSqlite) {
    auto remote = core.openRemoteSession("ST", "127.0.0.1:5000");
    EXPECT_THROW(remote->query("select 1 from dual", 0), RemoteError);
    const auto wrong = remote->loginEmployee("网点1", "E1", "nope");
    EXPECT_FALSE(wrong.accepted);
    EXPECT_EQ(wrong.message, "密码错误！再错4次将锁定15分钟。");
    EXPECT_FALSE(remote->loginEmployee("网点2", "E1", "e1-pass").accepted);
    EXPECT_EQ(remote->loginEmployee("网点1", "E9", "x").message, "职员编号\"E9\"不存在！");
    const auto right = remote->loginEmployee("网点1", "E1", "e1-pass");
    ASSERT_TRUE(right.accepted) << right.message.toStdString();
    EXPECT_EQ(right.name, "张一");
    remote->execute(detailInsert("L1", "网点1", 1), 0);
    EXPECT_EQ(db.scalar("SELECT \"EMPLOYEE_CODE\" || '@' || \"WORKSTATION\" FROM \"TAB_AUDIT_TRAIL\""),
              "E1@127.0.0.1:5000");
}

TEST_F(PgSessionTest, APasswordAnAdministratorGaveMustBeChangedFirst) {
    db.exec("UPDATE \"TAB_EMPLOYEE\" SET \"BL_CHANGE_PASSWORD\" = 1 WHERE \"EMPLOYEE_CODE\" = 'E1'");
    auto remote = core.openRemoteSession("ST", "127.0.0.1:5000");
    const auto answer = remote->loginEmployee("网点1", "E1", "e1-pass");
    EXPECT_FALSE(answer.accepted);
    EXPECT_TRUE(answer.mustChangePassword);
    EXPECT_EQ(answer.message, "职员\"E1\"的密码由管理员设置，首次登录须先修改密码！");
    EXPECT_THROW(remote->query("select 1 from dual", 0), RemoteError);
}

TEST_F(PgSessionTest, AnEmployeeChangesTheirOwnPasswordAsOnSqlite) {
    db.exec("UPDATE \"TAB_EMPLOYEE\" SET \"BL_CHANGE_PASSWORD\" = 1 WHERE \"EMPLOYEE_CODE\" = 'E1'");
    auto remote = core.openRemoteSession("ST", "127.0.0.1:5000");
    struct Case {
        const char* oldPassword;
        const char* newPassword;
        const char* says;
        bool mustChange;
    };
    // a wrong old password counts as a wrong login; a right one with a bad new one changes nothing
    const Case refused[] = {
        {"wrong-old", "new-secret-1", "密码错误！再错4次将锁定15分钟。", false},
        {"e1-pass", "short", "新密码不符合要求：密码至少要有 8 个字符 (at least 8 characters)", true},
        {"e1-pass", "E1", "新密码不符合要求：密码至少要有 8 个字符 (at least 8 characters)", true},
    };
    for (const Case& c : refused) {
        const auto answer = remote->changePassword("网点1", "E1", c.oldPassword, c.newPassword);
        EXPECT_FALSE(answer.accepted) << c.newPassword;
        EXPECT_EQ(answer.message.toStdString(), c.says);
        EXPECT_EQ(answer.mustChangePassword, c.mustChange) << c.newPassword;
    }
    EXPECT_THROW(remote->query("select 1 from dual", 0), RemoteError);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_AUDIT_TRAIL\""), "0");
    EXPECT_EQ(db.scalar("SELECT \"BL_CHANGE_PASSWORD\"::text FROM \"TAB_EMPLOYEE\" WHERE \"EMPLOYEE_CODE\" = 'E1'"),
              "1");

    const auto changed = remote->changePassword("网点1", "E1", "e1-pass", "new-secret-1");
    ASSERT_TRUE(changed.accepted) << changed.message.toStdString();
    EXPECT_FALSE(changed.mustChangePassword);
    EXPECT_EQ(changed.name, "张一");
    remote->query("select 1 from dual", 0);  // an accepted change is a login
    EXPECT_EQ(db.scalar("SELECT \"BL_CHANGE_PASSWORD\"::text FROM \"TAB_EMPLOYEE\" WHERE \"EMPLOYEE_CODE\" = 'E1'"),
              "0");
    EXPECT_EQ(db.scalar("SELECT concat_ws('|', \"ACTOR_KIND\", \"EMPLOYEE_CODE\", \"EMPLOYEE_NAME\", \"SITE_NAME\","
                        " \"WORKSTATION\", \"TABLE_NAME\", \"KEY_TEXT\", \"CHANGE_KIND\", \"CHANGED_COLUMNS\")"
                        " FROM \"TAB_AUDIT_TRAIL\""),
              "employee|E1|张一|网点1|127.0.0.1:5000|TAB_EMPLOYEE|EMPLOYEE_CODE=E1|update|"
              "PASSWORD_HASH,BL_CHANGE_PASSWORD");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_EMPLOYEE\" WHERE \"PASSWORD_HASH\" LIKE '%new-secret-1%'"), "0");
    EXPECT_EQ(remote->changePassword("网点1", "E1", "new-secret-1", "new-secret-1").message,
              "新密码不能与原密码相同 (must differ from the old one)");

    auto other = core.openRemoteSession("ST", "127.0.0.1:5001");
    EXPECT_FALSE(other->loginEmployee("网点1", "E1", "e1-pass").accepted);
    const auto fresh = other->loginEmployee("网点1", "E1", "new-secret-1");
    EXPECT_TRUE(fresh.accepted) << fresh.message.toStdString();
    EXPECT_FALSE(fresh.mustChangePassword);
}

TEST(PgEmployees, AdministrationWithTheRightReadAtEachCommandAndEveryChangeInTheTrail) {
    PgServerDb db;
    bsrv::CoreOptions options;
    options.administrators.insert(QStringLiteral("root"),
                                  bauth::PasswordRecord::make(QByteArrayLiteral("root-secret"), 1000));
    bpg::PgCore core(db.conninfo(), options);
    auto employee = core.openRemoteSession("ST", "127.0.0.1:6000");
    ASSERT_TRUE(employee->loginEmployee("网点1", "E1", "e1-pass").accepted);
    remote::EmployeeCommand list;
    try {
        employee->administerEmployees(list);
        FAIL() << "an employee without the right listed the logins";
    } catch (const RemoteError& e) {
        EXPECT_STREQ(e.what(), "只有管理员可以维护职员和登录密码 (administrators only)");
    }
    // granted after the login: counts at the next command
    db.exec("UPDATE \"TAB_EMPLOYEE\" SET \"BL_ADMIN\" = 1 WHERE \"EMPLOYEE_CODE\" = 'E1'");
    const auto listed = employee->administerEmployees(list);
    ASSERT_EQ(listed.employees.size(), 2);
    EXPECT_EQ(listed.employees[0].code, "E1");
    EXPECT_TRUE(listed.employees[0].administrator);
    EXPECT_TRUE(listed.employees[0].hasPassword);

    using A = remote::EmployeeCommand::Action;
    auto command = [](A action, const char* code, const char* password = "") {
        remote::EmployeeCommand c;
        c.action = action;
        c.code = QString::fromUtf8(code);
        c.password = QString::fromUtf8(password);
        return c;
    };
    remote::EmployeeCommand add = command(A::Add, "E3", "e3-first-pw");
    add.site = QStringLiteral("网点2");
    add.name = QStringLiteral("王三");
    struct Case {
        remote::EmployeeCommand command;
        const char* says;  // the answer, or the refusal when refused is set
        bool refused;
    };
    const Case cases[] = {
        {add, "已添加职员 E3（网点2），首次登录须修改密码", false},
        {add, "职员编号“E3”已存在，不能重复添加 (exists already)", true},
        {command(A::SetPassword, "E2", "short"), "密码至少要有 8 个字符 (at least 8 characters)", true},
        {command(A::SetPassword, "E9", "long-enough"), "职员编号“E9”不存在 (no such employee)", true},
        {command(A::SetPassword, "E2", "e2-given-pw"), "职员 E2 的密码已重设，下次登录须修改密码", false},
        {command(A::Disable, "E1"), "不能停用自己的登录", true},
        {command(A::RevokeAdministrator, "E1"), "不能取消自己的管理员权限", true},
        {command(A::Disable, "E3"), "职员 E3 已停用", false},
        {command(A::Unlock, "E2"), "职员 E2 没有被锁定", false},
        {command(A::GrantAdministrator, "E2"), "职员 E2 已有管理员权限", false},
    };
    for (const Case& c : cases) {
        try {
            const auto r = employee->administerEmployees(c.command);
            EXPECT_FALSE(c.refused) << c.says;
            EXPECT_EQ(r.message.toStdString(), c.says);
        } catch (const RemoteError& e) {
            EXPECT_TRUE(c.refused) << e.what();
            EXPECT_EQ(std::string(e.what()), c.says);
        }
    }
    EXPECT_EQ(
        db.scalar("SELECT string_agg(concat_ws(' ', \"ACTOR_KIND\", \"EMPLOYEE_CODE\", \"KEY_TEXT\","
                  " \"CHANGE_KIND\", \"CHANGED_COLUMNS\"), '; ' ORDER BY \"AUDIT_ID\") FROM \"TAB_AUDIT_TRAIL\""),
        "employee E1 EMPLOYEE_CODE=E3 insert; employee E1 EMPLOYEE_CODE=E2 update PASSWORD_HASH,BL_CHANGE_PASSWORD; "
        "employee E1 EMPLOYEE_CODE=E3 update BL_OPEN; employee E1 EMPLOYEE_CODE=E2 update BL_ADMIN");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_AUDIT_TRAIL\" WHERE concat(\"KEY_TEXT\", \"CHANGED_COLUMNS\")"
                        " LIKE '%pw%'"),
              "0");

    // what the employees then see at their logins
    auto e2 = core.openRemoteSession("ST", "127.0.0.2:6001");
    const auto given = e2->loginEmployee("网点2", "E2", "e2-given-pw");
    EXPECT_TRUE(given.mustChangePassword) << given.message.toStdString();
    EXPECT_EQ(e2->loginEmployee("网点2", "E3", "e3-first-pw").message, "职员\"E3\"已停用！");
    EXPECT_FALSE(e2->loginEmployee("网点2", "E2", "wrong-one").accepted);
    const auto failures = employee->administerEmployees(list).employees;
    ASSERT_EQ(failures.size(), 3);
    EXPECT_EQ(failures[1].code, "E2");
    EXPECT_EQ(failures[1].failures, 1);
    EXPECT_TRUE(failures[1].mustChangePassword);
    EXPECT_EQ(employee->administerEmployees(command(A::Unlock, "E2")).message, "职员 E2 已解锁");

    // the right taken away by another administrator counts from the next command
    auto root = core.openRemoteSession("ST", "127.0.0.3:6002");
    ASSERT_TRUE(root->loginAdministrator("root", "root-secret").accepted);
    EXPECT_EQ(root->administerEmployees(command(A::RevokeAdministrator, "E1")).message, "职员 E1 已没有管理员权限");
    EXPECT_THROW(employee->administerEmployees(list), RemoteError);
    EXPECT_EQ(
        db.scalar("SELECT concat_ws(' ', \"ACTOR_KIND\", \"EMPLOYEE_CODE\", \"KEY_TEXT\") FROM \"TAB_AUDIT_TRAIL\""
                  " ORDER BY \"AUDIT_ID\" DESC LIMIT 1"),
        "administrator root EMPLOYEE_CODE=E1");
    // a session transaction would hold rows the change waits for
    root->startTransaction();
    EXPECT_THROW(root->administerEmployees(list), RemoteError);
    EXPECT_THROW(root->changePassword("网点2", "E2", "e2-given-pw", "e2-own-password"), RemoteError);
}

TEST(PgConnect, AConnectionStringThatDoesNotConnectSaysSoAtOnceWithoutThePassword) {
    QElapsedTimer t;
    t.start();
    try {
        // a port nothing listens on
        bpg::PgCore core(QStringLiteral("postgresql://balance:secret-pw@127.0.0.1:1/balance?connect_timeout=3"));
        FAIL() << "connected";
    } catch (const std::runtime_error& e) {
        const QString m = QString::fromUtf8(e.what());
        EXPECT_TRUE(m.contains("无法连接数据库")) << e.what();
        EXPECT_FALSE(m.contains("secret-pw")) << e.what();
    }
    EXPECT_LT(t.elapsed(), 5000);
}

TEST_F(PgSessionTest, ADatabaseLostUnderATransactionRollsBackAndSaysSo) {
    bpg::PgCore lost(db.conninfo("application_name=balance_lost"));
    auto s = lost.openSession();
    s->startTransaction();
    s->apply(detailRequest({detailChange("D1", "网点1", 9)}));
    db.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE application_name = 'balance_lost'");
    try {
        s->apply(detailRequest({detailChange("D2", "网点1", 9)}));
        FAIL() << "saved on a lost connection";
    } catch (const RemoteError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains("事务已回滚")) << e.what();
    }
    EXPECT_FALSE(s->inTransaction());
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_BALANCE_DETAIL\""), "0");
    // the next command gets a fresh connection
    s->apply(detailRequest({detailChange("D3", "网点1", 9)}));
    EXPECT_EQ(money("网点1"), "9");
}

TEST_F(PgSessionTest, TwoCoresOnOneDatabaseLoseNoUpdateAndRepeatNoRunningNumber) {
    bpg::PgCore other(db.conninfo());
    constexpr int kThreads = 8, kEach = 15;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            auto s = (t % 2 ? other : core).openSession();
            for (int i = 0; i < kEach; ++i) {
                try {
                    const QString guid = QStringLiteral("C%1_%2").arg(t).arg(i);
                    if (i % 3 == 0)
                        s->execute(detailInsert(guid, t % 4 < 2 ? "网点1" : "网点2", 1), 0);
                    else
                        s->apply(detailRequest({detailChange(guid, t % 4 < 2 ? "网点1" : "网点2", 1)}));
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(money("网点1"), std::to_string(kThreads / 2 * kEach));
    EXPECT_EQ(money("网点2"), std::to_string(kThreads / 2 * kEach));
    EXPECT_EQ(db.scalar("SELECT count(DISTINCT (\"SITE_NAME\", \"BALANCE_ORDER\")) FROM \"TAB_BALANCE_DETAIL\""),
              std::to_string(kThreads * kEach));
    verifyClean();
}

}  // namespace
