// Employee logins on a real settlement database file: facts, refusals, the lock after five
// wrong passwords in a row, its expiry, and the count surviving a new connection.
#include "bauth/employeeauthenticator.h"
#include "bauth/passwordrecord.h"

#include "bstore/database.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>

using bauth::EmployeeAuthenticator;
using bauth::LoginOptions;
using bauth::LoginResult;
using Status = bauth::LoginResult::Status;

namespace {

class EmployeeLoginTest : public ::testing::Test {
protected:
    // Prepares one employee for each outcome: E001 can log in, E002 has a valid password but is
    // disabled, and E003 is enabled without a password. The clock starts at a fixed 09:00:00, so
    // lock times can be compared exactly.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("auth.db").toStdString();
        db = std::make_unique<bstore::Database>(path);
        db->init();
        addEmployee("E001", "张三", "网点A", "1", "secret", 1);
        addEmployee("E002", "李四", "网点A", "2", "other", 0);
        addEmployee("E003", "王五", "网点B", "1", QString(), 1);
        clock = QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0));
    }

    // A null password stores SQL NULL, meaning no record at all, whereas an empty but non-null
    // string would still be hashed. The ASSERT macros return from this helper only, so the calling
    // test carries on after a failure here.
    void addEmployee(const QString& code, const QString& name, const QString& site, const QString& userType,
                     const QString& password, int open)
    {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db->handle(),
                                     "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE,"
                                     " USER_TYPE, PASSWORD_HASH, BL_OPEN) VALUES (?1, ?2, ?3, '财务', ?4, ?5, ?6)",
                                     -1, &s, nullptr),
                  SQLITE_OK);
        // The UTF-8 bytes are kept in named arrays so that the pointers stay valid during the bind
        // calls; SQLITE_TRANSIENT then makes SQLite take its own copy.
        const QByteArray c = code.toUtf8(), n = name.toUtf8(), st = site.toUtf8(), u = userType.toUtf8();
        const QByteArray h = password.isNull() ? QByteArray() : bauth::PasswordRecord::make(password.toUtf8(), 500).toUtf8();
        sqlite3_bind_text(s, 1, c.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, n.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, st.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, u.constData(), -1, SQLITE_TRANSIENT);
        if (h.isEmpty())
            sqlite3_bind_null(s, 5);
        else
            sqlite3_bind_text(s, 5, h.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 6, open);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }

    // Without a handle the fixture's connection is used, so a test that has reset db must pass
    // one.
    EmployeeAuthenticator authenticator(sqlite3* handle = nullptr)
    {
        LoginOptions options;
        options.lockSeconds = 600;
        // Captures the fixture rather than a time, so moving clock forward also affects
        // authenticators that already exist.
        options.clock = [this] { return clock; };
        // The throttles keep real time; these cases are about the lock on the test's clock.
        options.codeThrottle = nullptr;
        options.peerThrottle = nullptr;
        options.recordIterations = 500;
        return EmployeeAuthenticator(handle ? handle : db->handle(), options);
    }

    // Members are destroyed in reverse order, so the database closes before the temporary folder
    // is removed.
    QTemporaryDir dir;
    std::string path;
    std::unique_ptr<bstore::Database> db;
    QDateTime clock;
};

TEST_F(EmployeeLoginTest, RightPasswordGivesTheEmployeesFacts)
{
    const LoginResult r = authenticator().login("网点A", "E001", "secret");
    ASSERT_TRUE(r.accepted()) << r.message.toStdString();
    EXPECT_EQ(r.employee.code, "E001");
    EXPECT_EQ(r.employee.name, "张三");
    EXPECT_EQ(r.employee.site, "网点A");
    EXPECT_EQ(r.employee.userType, "1");
    EXPECT_EQ(r.employee.type, "财务");
    EXPECT_TRUE(r.message.isEmpty());
}

TEST_F(EmployeeLoginTest, RefusalsSayWhy)
{
    struct Case {
        const char* site;
        const char* code;
        const char* password;
        Status status;
        const char* text;
    } cases[] = {
        {"网点A", "E001", "Secret", Status::WrongPassword, "密码错误！再错4次将锁定10分钟。"},
        {"网点A", "E999", "secret", Status::UnknownEmployee, "职员编号\"E999\"不存在！"},
        {"网点A", "", "secret", Status::UnknownEmployee, "职员编号\"\"不存在！"},
        {"网点B", "E001", "secret", Status::WrongSite, "职员\"E001\"不属于网点\"网点B\"！"},
        {"网点A", "E002", "other", Status::Disabled, "职员\"E002\"已停用！"},
        {"网点B", "E003", "", Status::NoPassword, "职员\"E003\"没有可用的登录密码，请管理员设置后再登录！"},
    };
    // Only the first case counts as a failure for E001, which is why its message promises 4 more
    // tries (5 - 1) and a lock of 10 minutes (600 seconds). The wrong-site and disabled cases use
    // the correct password, so it is not the password that gets them refused.
    for (const Case& c : cases) {
        const LoginResult r = authenticator().login(c.site, c.code, c.password);
        EXPECT_EQ(r.status, c.status) << c.code;
        EXPECT_EQ(r.message.toStdString(), c.text);
        // A refusal must not hand out any facts about the employee.
        EXPECT_TRUE(r.employee.code.isEmpty());
    }
}

TEST_F(EmployeeLoginTest, FifthWrongPasswordLocksEvenTheRightOne)
{
    auto auth = authenticator();
    for (int i = 1; i <= 4; ++i) {
        const LoginResult r = auth.login("网点A", "E001", "wrong");
        EXPECT_EQ(r.status, Status::WrongPassword);
        EXPECT_EQ(r.failures, i);
    }
    // The fifth failure itself reports Locked, not WrongPassword, and the lock runs from that
    // attempt: 09:00:00 plus 600 seconds is 09:10:00.
    const LoginResult fifth = auth.login("网点A", "E001", "wrong");
    EXPECT_EQ(fifth.status, Status::Locked);
    EXPECT_EQ(fifth.lockedUntil, clock.addSecs(600));
    EXPECT_EQ(fifth.message.toStdString(), "密码连续错误5次，职员\"E001\"已锁定至2024-03-01 09:10:00！");

    // Now 09:09:59, the last second in which the correct password is still refused.
    clock = clock.addSecs(599);
    const LoginResult stillLocked = auth.login("网点A", "E001", "secret");
    EXPECT_EQ(stillLocked.status, Status::Locked);
    EXPECT_EQ(stillLocked.message.toStdString(), "职员\"E001\"因密码连续错误已锁定至2024-03-01 09:10:00，请稍后再试！");
    // Attempts during the lock do not stretch it.
    EXPECT_EQ(stillLocked.lockedUntil, QDateTime(QDate(2024, 3, 1), QTime(9, 10, 0)));

    // Other employees are not affected.
    EXPECT_TRUE(auth.login("网点A", "E001", "secret").status == Status::Locked);
    // Same site and same authenticator as the locked E001, so the lock must belong to the employee
    // alone.
    addEmployee("E004", "赵六", "网点A", "1", "pw4", 1);
    EXPECT_TRUE(auth.login("网点A", "E004", "pw4").accepted());
}

TEST_F(EmployeeLoginTest, LockRunsOutAndTheCountStartsAfresh)
{
    auto auth = authenticator();
    for (int i = 0; i < 5; ++i)
        auth.login("网点A", "E001", "wrong");
    // Exactly at the end of the lock, 09:10:00, the login is accepted again, so the end time
    // itself is no longer locked.
    clock = clock.addSecs(600);
    const LoginResult r = auth.login("网点A", "E001", "secret");
    ASSERT_TRUE(r.accepted()) << r.message.toStdString();
    // Cleared: one more wrong password is the first of a new series.
    EXPECT_EQ(auth.login("网点A", "E001", "wrong").failures, 1);

    // A wrong password right after the lock ran out also starts a new series.
    for (int i = 0; i < 4; ++i)
        auth.login("网点A", "E001", "wrong");
    // The single failure above plus these four make five, locking E001 from 09:10:00 to 09:20:00.
    // The clock now reads 09:20:01, and the next wrong password counts as 1, not 6.
    clock = clock.addSecs(601);
    const LoginResult afterExpiry = auth.login("网点A", "E001", "wrong");
    EXPECT_EQ(afterExpiry.status, Status::WrongPassword);
    EXPECT_EQ(afterExpiry.failures, 1);
}

TEST_F(EmployeeLoginTest, RightPasswordBreaksTheSeries)
{
    auto auth = authenticator();
    for (int i = 0; i < 4; ++i)
        auth.login("网点A", "E001", "wrong");
    ASSERT_TRUE(auth.login("网点A", "E001", "secret").accepted());
    // Had the successful login not cleared the count, the first of these would be the fifth
    // failure and return Locked.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(auth.login("网点A", "E001", "wrong").status, Status::WrongPassword);
    EXPECT_TRUE(auth.login("网点A", "E001", "secret").accepted());
}

TEST_F(EmployeeLoginTest, CountIsKeptInTheDatabaseFile)
{
    // Each attempt uses a new authenticator, so a count held in the object would be lost between
    // them.
    for (int i = 0; i < 3; ++i)
        authenticator().login("网点A", "E001", "wrong");
    // Closes the first connection, so what follows can only come from the file.
    db.reset();
    // Another connection (another server process, or a restart) continues the series.
    bstore::OpenOptions options;
    options.create = false;
    bstore::Database again(path, options);
    auto auth = authenticator(again.handle());
    // Three stored failures plus this one give 4, and the next attempt reaches five and locks.
    EXPECT_EQ(auth.login("网点A", "E001", "wrong").failures, 4);
    EXPECT_EQ(auth.login("网点A", "E001", "wrong").status, Status::Locked);
}

TEST_F(EmployeeLoginTest, WrongSiteOrUnknownCodeIsNotCountedAgainstAnyone)
{
    auto auth = authenticator();
    // Six rounds are one more than the five that lock, so if either kind of refusal counted
    // against E001, the final login would fail.
    for (int i = 0; i < 6; ++i) {
        auth.login("网点B", "E001", "wrong");
        auth.login("网点A", "E999", "wrong");
    }
    EXPECT_TRUE(auth.login("网点A", "E001", "secret").accepted());
}

} // namespace
