// Employee logins on a real settlement database file: facts, refusals, the lock after five
// wrong passwords in a row, its expiry, and the count surviving a new connection.
#include "bauth/employeeauthenticator.h"
#include "bauth/employeedirectory.h"
#include "bauth/passwordrecord.h"

#include "bstore/database.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include <sqlite3.h>

using bauth::EmployeeAuthenticator;
using bauth::LoginOptions;
using bauth::LoginResult;
using Status = bauth::LoginResult::Status;

namespace {

// Fixture giving each test a new database file, a few employees written straight into its table,
// and a clock the test moves by hand. Failure counts live in the database and not in the
// authenticator, so tests may build a new EmployeeAuthenticator for each login and still see one
// series of wrong passwords go on.
class EmployeeLoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath("auth.db").toStdString();
        db = std::make_unique<bstore::Database>(path);
        db->init();
        // The three rows cover different outcomes: E001 can log in, E002 has a right password but
        // is closed (open = 0), and E003 is open but has no password record.
        addEmployee("E001", "张三", "网点A", "1", "secret", 1);
        addEmployee("E002", "李四", "网点A", "2", "other", 0);
        addEmployee("E003", "王五", "网点B", "1", QString(), 1);
        // A fixed start makes the expected texts literal: 09:00:00 plus the 600 second lock gives
        // 09:10:00.
        clock = QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0));
    }

    // Goes through SQLite directly, so a test can create states such as a missing record. The
    // ASSERTs leave only this helper when they fail; the calling test runs on with the failure
    // recorded.
    void addEmployee(const QString& code, const QString& name, const QString& site, const QString& userType,
                     const QString& password, int open) {
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db->handle(),
                               "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE,"
                               " USER_TYPE, PASSWORD_HASH, BL_OPEN) VALUES (?1, ?2, ?3, '财务', ?4, ?5, ?6)",
                               -1, &s, nullptr),
            SQLITE_OK);
        const QByteArray c = code.toUtf8(), n = name.toUtf8(), st = site.toUtf8(), u = userType.toUtf8();
        // isNull, not isEmpty, decides: QString() means no record at all, while "" would get a
        // record of the empty password. The 500 iterations keep hashing quick and match
        // recordIterations in authenticator(), so a right password finds its record current and
        // leaves it alone.
        const QByteArray h =
            password.isNull() ? QByteArray() : bauth::PasswordRecord::make(password.toUtf8(), 500).toUtf8();
        sqlite3_bind_text(s, 1, c.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, n.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, st.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 4, u.constData(), -1, SQLITE_TRANSIENT);
        // Binds a real NULL for an employee without a record, so the column does not hold an empty
        // text.
        if (h.isEmpty())
            sqlite3_bind_null(s, 5);
        else
            sqlite3_bind_text(s, 5, h.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 6, open);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
    }

    // Builds an authenticator on the fixture's connection, or on the given one. With a handle
    // given, db is not touched, which lets a test call this after db has been reset.
    EmployeeAuthenticator authenticator(sqlite3* handle = nullptr) {
        LoginOptions options;
        // 600 seconds is what the refusal texts show as 10 minutes.
        options.lockSeconds = 600;
        // Captures the fixture and reads its clock at each call, so moving the clock also affects
        // authenticators made earlier.
        options.clock = [this] { return clock; };
        // The throttles keep real time; these cases are about the lock on the test's clock.
        options.codeThrottle = nullptr;
        options.peerThrottle = nullptr;
        options.recordIterations = 500;
        return EmployeeAuthenticator(handle ? handle : db->handle(), options);
    }

    // Declared before db and therefore destroyed after it: the connection is closed by the time
    // the directory is removed.
    QTemporaryDir dir;
    std::string path;
    // Held by pointer so that a test can close the connection with reset() in mid-test.
    std::unique_ptr<bstore::Database> db;
    QDateTime clock;
};

TEST_F(EmployeeLoginTest, RightPasswordGivesTheEmployeesFacts) {
    const LoginResult r = authenticator().login("网点A", "E001", "secret");
    ASSERT_TRUE(r.accepted()) << r.message.toStdString();
    EXPECT_EQ(r.employee.code, "E001");
    EXPECT_EQ(r.employee.name, "张三");
    EXPECT_EQ(r.employee.site, "网点A");
    EXPECT_EQ(r.employee.userType, "1");
    EXPECT_EQ(r.employee.type, "财务");
    EXPECT_TRUE(r.message.isEmpty());
}

TEST_F(EmployeeLoginTest, RefusalsSayWhy) {
    // The rows run in order on one database. The first is the only wrong password for E001, hence
    // 5 - 1 = 4 tries left in its text; another such row before it would change that number. E002
    // and the wrong-site row use right passwords, so the refusal must come from the other fact.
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
    for (const Case& c : cases) {
        const LoginResult r = authenticator().login(c.site, c.code, c.password);
        EXPECT_EQ(r.status, c.status) << c.code;
        EXPECT_EQ(r.message.toStdString(), c.text);
        // A refused login must not hand out any facts about the employee, even where the code
        // exists.
        EXPECT_TRUE(r.employee.code.isEmpty());
    }
}

TEST_F(EmployeeLoginTest, FifthWrongPasswordLocksEvenTheRightOne) {
    auto auth = authenticator();
    // Failures 1 to 4 are answered as wrong passwords; the fifth is answered as Locked, though its
    // password was checked too.
    for (int i = 1; i <= 4; ++i) {
        const LoginResult r = auth.login("网点A", "E001", "wrong");
        EXPECT_EQ(r.status, Status::WrongPassword);
        EXPECT_EQ(r.failures, i);
    }
    const LoginResult fifth = auth.login("网点A", "E001", "wrong");
    EXPECT_EQ(fifth.status, Status::Locked);
    EXPECT_EQ(fifth.lockedUntil, clock.addSecs(600));
    EXPECT_EQ(fifth.message.toStdString(), "密码连续错误5次，职员\"E001\"已锁定至2024-03-01 09:10:00！");

    // 599 seconds on it is 09:09:59, one second before the lock ends, so the right password is
    // still refused.
    clock = clock.addSecs(599);
    const LoginResult stillLocked = auth.login("网点A", "E001", "secret");
    EXPECT_EQ(stillLocked.status, Status::Locked);
    // This text begins with the employee, while the text of the attempt that set the lock begins
    // with the count. wasChecked() further down relies on that difference.
    EXPECT_EQ(stillLocked.message.toStdString(), "职员\"E001\"因密码连续错误已锁定至2024-03-01 09:10:00，请稍后再试！");
    // Attempts during the lock do not stretch it.
    EXPECT_EQ(stillLocked.lockedUntil, QDateTime(QDate(2024, 3, 1), QTime(9, 10, 0)));

    // Other employees are not affected.
    EXPECT_TRUE(auth.login("网点A", "E001", "secret").status == Status::Locked);
    addEmployee("E004", "赵六", "网点A", "1", "pw4", 1);
    EXPECT_TRUE(auth.login("网点A", "E004", "pw4").accepted());
}

TEST_F(EmployeeLoginTest, LockRunsOutAndTheCountStartsAfresh) {
    auto auth = authenticator();
    for (int i = 0; i < 5; ++i) auth.login("网点A", "E001", "wrong");
    // Exactly 600 seconds: the end itself is already outside the lock, so at 09:10:00 the login is
    // open again.
    clock = clock.addSecs(600);
    const LoginResult r = auth.login("网点A", "E001", "secret");
    ASSERT_TRUE(r.accepted()) << r.message.toStdString();
    // Cleared: one more wrong password is the first of a new series.
    EXPECT_EQ(auth.login("网点A", "E001", "wrong").failures, 1);

    // A wrong password right after the lock ran out also starts a new series.
    for (int i = 0; i < 4; ++i) auth.login("网点A", "E001", "wrong");
    // The failure above and the four in the loop make five, so E001 is locked again from 09:10:00
    // to 09:20:00; 601 seconds takes the clock one second past that.
    clock = clock.addSecs(601);
    const LoginResult afterExpiry = auth.login("网点A", "E001", "wrong");
    EXPECT_EQ(afterExpiry.status, Status::WrongPassword);
    EXPECT_EQ(afterExpiry.failures, 1);
}

// Eight wrong passwords in all, but in two runs of four with a right one between them. Had the
// success not cleared the count, the first wrong password of the second run would be the fifth and
// would lock.
TEST_F(EmployeeLoginTest, RightPasswordBreaksTheSeries) {
    auto auth = authenticator();
    for (int i = 0; i < 4; ++i) auth.login("网点A", "E001", "wrong");
    ASSERT_TRUE(auth.login("网点A", "E001", "secret").accepted());
    for (int i = 0; i < 4; ++i) EXPECT_EQ(auth.login("网点A", "E001", "wrong").status, Status::WrongPassword);
    EXPECT_TRUE(auth.login("网点A", "E001", "secret").accepted());
}

TEST_F(EmployeeLoginTest, CountIsKeptInTheDatabaseFile) {
    // A new authenticator for each attempt, so the three failures can only be carried over by what
    // is stored.
    for (int i = 0; i < 3; ++i) authenticator().login("网点A", "E001", "wrong");
    db.reset();
    // Another connection (another server process, or a restart) continues the series.
    bstore::OpenOptions options;
    // Opens the file SetUp made, without leave to create one.
    options.create = false;
    bstore::Database again(path, options);
    // The handle must be passed here, since db is empty after the reset. The next failure is the
    // fourth and the one after it locks.
    auto auth = authenticator(again.handle());
    EXPECT_EQ(auth.login("网点A", "E001", "wrong").failures, 4);
    EXPECT_EQ(auth.login("网点A", "E001", "wrong").status, Status::Locked);
}

TEST_F(EmployeeLoginTest, WrongSiteOrUnknownCodeIsNotCountedAgainstAnyone) {
    auto auth = authenticator();
    // Six rounds are more than the five that lock. If a wrong password at another site counted
    // against E001, the right one at the end would be refused.
    for (int i = 0; i < 6; ++i) {
        auth.login("网点B", "E001", "wrong");
        auth.login("网点A", "E999", "wrong");
    }
    EXPECT_TRUE(auth.login("网点A", "E001", "secret").accepted());
}

}  // namespace

namespace {

// Many logins of one employee at once, each on a connection of its own as the server gives
// every login; returns the results in no particular order.
std::vector<LoginResult> simultaneousLogins(const std::string& path, const std::vector<QString>& passwords,
                                            const LoginOptions& options) {
    // Sized before the threads start, so each thread writes its own element and the vector does
    // not move under them.
    std::vector<LoginResult> results(passwords.size());
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    for (size_t i = 0; i < passwords.size(); ++i)
        threads.emplace_back([&, i] {
            bstore::OpenOptions o;
            o.create = false;
            // Opened before the thread reports ready, so the time taken to open a connection does
            // not spread the logins out.
            bstore::Database own(path, o);
            // Each thread counts itself and then yields until the others have arrived, which makes
            // the logins start as close together as possible. The options are shared, so the clock
            // must stay still until the threads are joined.
            ++ready;
            while (ready.load() < int(passwords.size())) std::this_thread::yield();
            results[i] = EmployeeAuthenticator(own.handle(), options).login("网点A", "E001", passwords[i]);
        });
    // The threads use locals of this function by reference and must have ended before it returns.
    for (auto& t : threads) t.join();
    return results;
}

// A check that reached the password: accepted, wrong, or wrong and locking.
bool wasChecked(const LoginResult& r) {
    // The failure that sets the lock has the same status as the refusals after it, so only the
    // start of its message shows that a password was checked.
    return r.accepted() || r.status == Status::WrongPassword || r.message.startsWith("密码连续错误");
}

}  // namespace

TEST_F(EmployeeLoginTest, SimultaneousGuessesGetNoMoreChecksThanTheLockLeaves) {
    // recordIterations stays at its default here: the guesses of a burst are all wrong, and a
    // wrong password rewrites no record.
    LoginOptions options;
    options.lockSeconds = 600;
    options.clock = [this] { return clock; };
    options.codeThrottle = options.peerThrottle = nullptr;  // the lock alone
    for (int burst : {24, 48}) {
        SCOPED_TRACE(burst);
        // Each burst begins with a new row for E001, and the hour added to the clock outlasts the
        // 600 second lock left by the burst before.
        db->exec("DELETE FROM TAB_EMPLOYEE WHERE EMPLOYEE_CODE = 'E001'");
        addEmployee("E001", "张三", "网点A", "1", "secret", 1);
        clock = clock.addSecs(3600);  // any earlier lock has run out
        const auto results = simultaneousLogins(path, std::vector<QString>(size_t(burst), "wrong"), options);
        int checked = 0;
        for (const LoginResult& r : results) {
            EXPECT_FALSE(r.accepted());
            checked += wasChecked(r);
            if (!wasChecked(r)) {
                // A guess that was not checked must say so by its status: the employee is locked,
                // or the login could not get its turn.
                EXPECT_TRUE(r.status == Status::Locked || r.status == Status::Busy) << r.message.toStdString();
            }
        }
        // Exactly five, whatever the burst: 19 of 24 guesses and 43 of 48 are turned away
        // unchecked. More would mean that guesses slipped past the count while others were being
        // checked.
        EXPECT_EQ(checked, 5);
        const LoginResult after = authenticator().login("网点A", "E001", "secret");
        EXPECT_EQ(after.status, Status::Locked);
        // Still five after the burst: attempts refused by the lock are not added to the count.
        EXPECT_EQ(after.failures, 5);
    }
}

TEST_F(EmployeeLoginTest, RightPasswordAmongGuessesIsRefusedOnceTheLockIsReached) {
    LoginOptions options;
    options.lockSeconds = 600;
    options.clock = [this] { return clock; };
    options.codeThrottle = options.peerThrottle = nullptr;
    // Set here because the right password may win the race; with the same iterations as the stored
    // record, the login has no reason to rewrite it.
    options.recordIterations = 500;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // An hour ends any lock the previous round left. The accepted login then clears the count,
        // and four wrong passwords bring it to four.
        clock = clock.addSecs(3600);
        auto auth = authenticator();
        ASSERT_TRUE(auth.login("网点A", "E001", "secret").accepted());
        for (int i = 0; i < 4; ++i) auth.login("网点A", "E001", "wrong");
        // One check is left before the lock; 23 guesses and the right password race for it.
        std::vector<QString> passwords(24, "wrong");
        // Moves the right password through the starting order, at index 0, 4, 8, 12, 16 and 20 of
        // 24, so that it is not tied to one thread position.
        passwords[size_t(round * 4)] = "secret";
        const auto results = simultaneousLogins(path, passwords, options);
        int checked = 0;
        bool rightAccepted = false;
        for (const LoginResult& r : results) {
            checked += wasChecked(r);
            rightAccepted = rightAccepted || r.accepted();
        }
        // Asked after the threads are joined, so it shows the state the race left behind.
        const LoginResult after = authenticator().login("网点A", "E001", "secret");
        if (rightAccepted) {
            // The right password took the last check and ended the series; guesses admitted after
            // it start a new one, which they may lock again.
            EXPECT_LE(checked, 6);
            // One check was the right password, the others were guesses of the new series. With
            // checked at 4, three guesses failed and the employee can still log in; with 6, five
            // failed and the lock is set.
            if (checked - 1 == 5) {
                EXPECT_EQ(after.status, Status::Locked);
            } else {
                EXPECT_TRUE(after.accepted()) << after.message.toStdString();
            }
        } else {
            EXPECT_EQ(checked, 1) << "a guess took the last check; nothing else was checked";
            EXPECT_EQ(after.status, Status::Locked);
            EXPECT_EQ(after.failures, 5);
        }
    }
}

TEST_F(EmployeeLoginTest, WrongPasswordsAreCountedWhileAnotherConnectionHoldsTheWriteLock) {
    bstore::OpenOptions o;
    o.create = false;
    // Short, so a login that did wait for the writer's lock would give up after 200 ms and show as
    // a failed expectation, not as a long pause.
    o.busyTimeout = std::chrono::milliseconds(200);
    bstore::Database writer(path, o);
    // IMMEDIATE takes SQLite's write lock at once, and the insert keeps a real change open.
    // Counting a failure must not depend on getting that lock, or holding a transaction would give
    // free guesses.
    writer.exec("BEGIN IMMEDIATE");
    writer.exec("INSERT INTO TAB_SITE (SITE_NAME) VALUES ('网点Z')");
    bstore::Database login(path, o);
    for (int i = 1; i <= 4; ++i) {
        const LoginResult r = authenticator(login.handle()).login("网点A", "E001", "wrong");
        EXPECT_EQ(r.status, Status::WrongPassword) << r.message.toStdString();
        EXPECT_EQ(r.failures, i);
    }
    EXPECT_EQ(authenticator(login.handle()).login("网点A", "E001", "wrong").status, Status::Locked);
    // The lock must also be readable while the writer is still in its transaction.
    EXPECT_EQ(authenticator(login.handle()).login("网点A", "E001", "secret").status, Status::Locked);
    writer.exec("ROLLBACK");
}

TEST_F(EmployeeLoginTest, OlderRecordsVerifyAndAreRewrittenAfterTheRightPassword) {
    // A record with the iterations and the salt of an older release.
    db->exec("UPDATE TAB_EMPLOYEE SET PASSWORD_HASH = '" +
             bauth::PasswordRecord::make("secret", "fixed-salt-16byt", 1000).toStdString() +
             "' WHERE EMPLOYEE_CODE = 'E001'");
    // Reads the stored text directly from the table. The QString copy is made before finalize,
    // because the column memory belongs to the statement.
    auto record = [&] {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db->handle(), "SELECT PASSWORD_HASH FROM TAB_EMPLOYEE WHERE EMPLOYEE_CODE = 'E001'", -1, &s,
                           nullptr);
        sqlite3_step(s);
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
        sqlite3_finalize(s);
        return text;
    };
    const QString old = record();
    LoginOptions options;
    options.codeThrottle = options.peerThrottle = nullptr;
    // Differs from the 1000 iterations of the stored record, which is what makes it due for
    // rewriting. That needs the plain password, so only a login with the right one can do it.
    options.recordIterations = 3000;
    EXPECT_FALSE(EmployeeAuthenticator(db->handle(), options).login("网点A", "E001", "wrong").accepted());
    EXPECT_EQ(record(), old) << "a wrong password rewrites nothing";
    ASSERT_TRUE(EmployeeAuthenticator(db->handle(), options).login("网点A", "E001", "secret").accepted());
    const QString fresh = record();
    EXPECT_TRUE(fresh.startsWith("pbkdf2-sha256$3000$")) << fresh.toStdString();
    // Looks for the old salt in hex: the rewrite must take a new salt and not just raise the
    // iterations.
    EXPECT_FALSE(fresh.contains(QByteArray("fixed-salt-16byt").toHex()));
    EXPECT_TRUE(bauth::PasswordRecord::verify("secret", fresh));
    EXPECT_TRUE(EmployeeAuthenticator(db->handle(), options).login("网点A", "E001", "secret").accepted());
    // The second login finds 3000 iterations already in place, so the text must be identical, salt
    // included.
    EXPECT_EQ(record(), fresh) << "a current record stays as it is";
}

TEST_F(EmployeeLoginTest, AttemptsWaitLongerPerPeerAndPerEmployee) {
    // The two throttles have different free counts so the test can tell which one refuses. Delays
    // of hours keep a slow run from outlasting a wait, since the throttles do not follow the
    // test's clock.
    bauth::LoginThrottle codes(
        {.freeAttempts = 2, .firstDelay = std::chrono::hours(1), .maxDelay = std::chrono::hours(2)});
    bauth::LoginThrottle peers(
        {.freeAttempts = 4, .firstDelay = std::chrono::hours(1), .maxDelay = std::chrono::hours(2)});
    LoginOptions options;
    options.clock = [this] { return clock; };
    options.codeThrottle = &codes;
    options.peerThrottle = &peers;
    options.recordIterations = 500;
    options.peer = "10.0.0.7";
    // Each call makes a new authenticator, but the throttles live outside it and keep their
    // counts. The options are taken by reference, so a peer changed later applies to the next
    // call.
    auto login = [&](const char* code, const char* password) {
        return EmployeeAuthenticator(db->handle(), options).login("网点A", code, password);
    };
    EXPECT_EQ(login("E001", "wrong").status, Status::WrongPassword);
    EXPECT_EQ(login("E001", "wrong").status, Status::WrongPassword);
    // The code's two free attempts are used up, so this one meets firstDelay: one hour, shown as
    // 3600 seconds.
    const LoginResult third = login("E001", "secret");
    EXPECT_EQ(third.status, Status::Throttled) << "even the right password waits";
    EXPECT_EQ(third.message.toStdString(), "登录尝试过于频繁，请3600秒后再试！");
    // The same peer guessing codes is held back by its own count (every attempt counts there).
    EXPECT_EQ(login("E999", "x").status, Status::UnknownEmployee);
    // The peer's fifth attempt: three for E001, the throttled one among them, then E999, then
    // this. Four are free, so E998 waits although its own code has not been tried before.
    EXPECT_EQ(login("E998", "x").status, Status::Throttled);
    // Another peer, and the same employee's code from it: the code still waits.
    options.peer = "10.0.0.8";
    // The new peer has a clean count, so this refusal comes from the count kept for E001.
    EXPECT_EQ(login("E001", "secret").status, Status::Throttled);
    addEmployee("E005", "钱七", "网点A", "1", "pw5", 1);
    EXPECT_TRUE(login("E005", "pw5").accepted());
    EXPECT_EQ(codes.attempts("code:E005"), 0) << "a login that succeeded is forgotten";
}

namespace {

// The forced change: a password an administrator gave is right but opens nothing until the
// employee has chosen a new one; the change is checked like a login and against the rules.
class PasswordChangeTest : public EmployeeLoginTest {
protected:
    // Replaces the password of E001 from the base fixture, so "secret" is a wrong one in these
    // tests. The audit list is cleared last, so that it holds only what a change made by the
    // employee reports.
    void SetUp() override {
        EmployeeLoginTest::SetUp();
        bauth::EmployeeDirectory directory(db->handle(), [this](sqlite3*, const QString&, const QString& key,
                                                                const char* kind, const QString& columns) {
            audit << key + QLatin1Char(' ') + QLatin1String(kind) + QLatin1Char(' ') + columns;
        });
        directory.setRecordIterations(500);
        directory.setPassword("E001", "given-by-admin");
        audit.clear();
    }
    // Changes a password through a new authenticator and collects each audit call as one line of
    // key, kind and columns, which tests compare as plain text.
    LoginResult change(const QString& oldPassword, const QString& newPassword, const QString& code = "E001") {
        return authenticator().changePassword(
            "网点A", code, oldPassword, newPassword,
            [this](sqlite3*, const QString&, const QString& key, const char* kind, const QString& columns) {
                audit << key + QLatin1Char(' ') + QLatin1String(kind) + QLatin1Char(' ') + columns;
            });
    }
    QStringList audit;
};

TEST_F(PasswordChangeTest, TheGivenPasswordOpensNothingUntilChanged) {
    const LoginResult given = authenticator().login("网点A", "E001", "given-by-admin");
    EXPECT_EQ(given.status, Status::MustChangePassword);
    EXPECT_FALSE(given.accepted());
    EXPECT_TRUE(given.message.contains("首次登录须先修改密码")) << given.message.toStdString();
    // A wrong password says so, not that a change is due.
    EXPECT_EQ(authenticator().login("网点A", "E001", "secret").status, Status::WrongPassword);

    // The change is answered like a login, with the employee's facts, so no second login is needed
    // after it.
    const LoginResult changed = change("given-by-admin", "chosen-by-me");
    ASSERT_TRUE(changed.accepted()) << changed.message.toStdString();
    EXPECT_EQ(changed.employee.code, "E001");
    EXPECT_FALSE(changed.employee.mustChangePassword);
    // One entry naming both columns: the new hash and the cleared flag are reported as a single
    // update.
    EXPECT_EQ(audit, QStringList{"EMPLOYEE_CODE=E001 update PASSWORD_HASH,BL_CHANGE_PASSWORD"});
    EXPECT_EQ(authenticator().login("网点A", "E001", "given-by-admin").status, Status::WrongPassword);
    EXPECT_TRUE(authenticator().login("网点A", "E001", "chosen-by-me").accepted());
}

TEST_F(PasswordChangeTest, RefusedChangesLeaveThePasswordAsItWas) {
    struct Case {
        const char* oldPassword;
        const char* newPassword;
        Status status;
        const char* message;
    };
    // The row with "e001" is the employee's own code but only four characters long, so the length
    // rule answers first. The rule about the code has its own test with a longer one.
    const Case cases[] = {
        {"wrong-old-one", "chosen-by-me", Status::WrongPassword, "密码错误"},
        {"given-by-admin", "short", Status::PasswordRefused, "至少要有 8 个字符"},
        {"given-by-admin", "e001", Status::PasswordRefused, "至少要有 8 个字符"},
        {"given-by-admin", "given-by-admin", Status::PasswordRefused, "不能与原密码相同"},
        {"given-by-admin", " padded-pass ", Status::PasswordRefused, "空格"},
    };
    for (const Case& c : cases) {
        const LoginResult r = change(c.oldPassword, c.newPassword);
        EXPECT_EQ(r.status, c.status) << c.newPassword;
        EXPECT_TRUE(r.message.contains(QString::fromUtf8(c.message)))
            << c.newPassword << ": " << r.message.toStdString();
        // Run after each row: MustChangePassword shows that the given password is still the right
        // one and that the change is still due.
        EXPECT_EQ(authenticator().login("网点A", "E001", "given-by-admin").status, Status::MustChangePassword);
    }
    EXPECT_TRUE(audit.isEmpty()) << audit.join(';').toStdString();
    // A wrong old password counts as a wrong login: the lock still guards the change.
    for (int i = 0; i < 5; ++i) change("wrong-old-one", "chosen-by-me");
    EXPECT_EQ(change("given-by-admin", "chosen-by-me").status, Status::Locked);
}

TEST_F(PasswordChangeTest, AnEmployeeCodeThatIsItsOwnPasswordIsRefused) {
    addEmployee("LONGCODE1", "赵六", "网点A", "1", "whatever-1", 1);
    // Nine characters pass the length rule, and the new password differs from the code only in
    // case, so the comparison must ignore case.
    const LoginResult r = change("whatever-1", "longcode1", "LONGCODE1");
    EXPECT_EQ(r.status, Status::PasswordRefused);
    EXPECT_TRUE(r.message.contains("不能与职员编号相同")) << r.message.toStdString();
}

}  // namespace
