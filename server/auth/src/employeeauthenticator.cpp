/*
 * Checks an employee's password in a fixed order and turns the outcome into a LoginResult. login()
 * and changePassword() both go through check(), which runs the tests that need no hashing first,
 * reserves an attempt in the FailureTable, and only then hashes and settles that attempt as right
 * or wrong. The failure count lives in the FailureTable and the waits in the throttles, so both
 * outlast one authenticator. login() then holds back a password that must be changed, while
 * changePassword() stores the new record and its audit entry in one transaction.
 */
#include "bauth/employeeauthenticator.h"

#include "bauth/passwordrecord.h"
#include "bauth/logintexts.h"
#include "bauth/passwordrules.h"
#include "failuretable.h"
#include "sqlitework.h"

#include <sqlite3.h>
#include <QStringList>
#include <stdexcept>
#include <string>

namespace bauth {

namespace {

// What one lookup yields: the facts that may go to the caller, and the stored record and enabled
// flag that decide the login. A default-made row stands for an unknown employee.
struct EmployeeRow {
    bool found = false;
    EmployeeFacts facts;
    QString passwordHash;
    bool open = true;
};

// SQL NULL becomes a null QString. The text is fetched before its byte count, because fetching may
// convert the value and so change its length.
QString columnText(sqlite3_stmt* s, int column) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(s, column)) : QString();
}

// No matching row gives found == false; a failed prepare or step throws, so a database error is
// never taken for an unknown employee.
EmployeeRow readEmployee(sqlite3* db, const QString& code) {
    sqlite3_stmt* s = nullptr;
    // A file without the forced-change column gets constant zeros for both flags. The column
    // numbers below then fit either query, and such an employee is neither an administrator nor
    // made to change the password.
    const char* sql = detail::hasColumn(db, "TAB_EMPLOYEE", "BL_CHANGE_PASSWORD")
                          ? "SELECT EMPLOYEE_CODE, EMPLOYEE_NAME, EMPLOYEE_TYPE, USER_TYPE, OWNER_SITE, PASSWORD_HASH,"
                            " BL_OPEN, BL_ADMIN, BL_CHANGE_PASSWORD FROM TAB_EMPLOYEE WHERE EMPLOYEE_CODE = ?1"
                          : "SELECT EMPLOYEE_CODE, EMPLOYEE_NAME, EMPLOYEE_TYPE, USER_TYPE, OWNER_SITE, PASSWORD_HASH,"
                            " BL_OPEN, 0, 0 FROM TAB_EMPLOYEE WHERE EMPLOYEE_CODE = ?1";
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("employee login: ") + sqlite3_errmsg(db));
    const QByteArray utf8 = code.toUtf8();
    sqlite3_bind_text(s, 1, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    EmployeeRow row;
    const int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
        row.found = true;
        row.facts.code = columnText(s, 0);
        row.facts.name = columnText(s, 1);
        row.facts.type = columnText(s, 2);
        row.facts.userType = columnText(s, 3);
        row.facts.site = columnText(s, 4);
        row.passwordHash = columnText(s, 5);
        // A NULL BL_OPEN counts as enabled, as the column's default says.
        row.open = sqlite3_column_type(s, 6) == SQLITE_NULL || sqlite3_column_int(s, 6) != 0;
        row.facts.administrator = sqlite3_column_int(s, 7) != 0;
        row.facts.mustChangePassword = sqlite3_column_int(s, 8) != 0;
    }
    sqlite3_finalize(s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw std::runtime_error(std::string("employee login: ") + sqlite3_errmsg(db));
    return row;
}

}  // namespace

EmployeeAuthenticator::EmployeeAuthenticator(sqlite3* db, LoginOptions options)
    : m_db(db), m_options(std::move(options)) {
    // A limit of zero or less becomes 1, so the limit handed to the FailureTable is at least one
    // attempt.
    if (m_options.maxFailures < 1) m_options.maxFailures = 1;
}

QDateTime EmployeeAuthenticator::now() const {
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTime();
}

void EmployeeAuthenticator::rewriteRecord(const QString& code, const QString& oldRecord, const QByteArray& password) {
    // Best effort on a connection of its own with a short wait: a login never waits for another
    // writer to finish, and a record not rewritten now is rewritten at the next login.
    const QString fresh = PasswordRecord::make(password, m_options.recordIterations);
    const char* file = sqlite3_db_filename(m_db, "main");
    sqlite3* db = m_db;
    // An in-memory or temporary database has no file name, and a second connection could not reach
    // it, so the caller's handle does the write there.
    if (file && *file) {
        db = nullptr;
        if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            // SQLite usually hands out a handle even when opening fails, and it must be closed;
            // closing null does nothing.
            sqlite3_close(db);
            return;
        }
        sqlite3_busy_timeout(db, 250);
    }
    sqlite3_stmt* s = nullptr;
    // The old record is part of the condition: if the password was changed since it was read, no
    // row matches and the newer record stays.
    if (sqlite3_prepare_v2(db,
                           "UPDATE TAB_EMPLOYEE SET PASSWORD_HASH = ?1 WHERE EMPLOYEE_CODE = ?2 AND PASSWORD_HASH = ?3",
                           -1, &s, nullptr) == SQLITE_OK) {
        const QByteArray f = fresh.toUtf8(), c = code.toUtf8(), o = oldRecord.toUtf8();
        sqlite3_bind_text(s, 1, f.constData(), int(f.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, c.constData(), int(c.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 3, o.constData(), int(o.size()), SQLITE_TRANSIENT);
        // The result is ignored on purpose: after a failure or a timeout the old record is still
        // in place and still verifies.
        sqlite3_step(s);
    }
    sqlite3_finalize(s);
    if (db != m_db) sqlite3_close(db);
}

// The forced change is looked at only after check() has accepted, so the failure count is already
// cleared by then. The employee facts stay filled in with MustChangePassword, although accepted()
// is false.
LoginResult EmployeeAuthenticator::login(const QString& site, const QString& employeeCode, const QString& password) {
    LoginResult result = check(site, employeeCode, password, true, nullptr);
    if (result.accepted() && result.employee.mustChangePassword) {
        result.status = LoginResult::Status::MustChangePassword;
        result.message = bauth::texts::mustChange(result.employee.code);
    }
    return result;
}

LoginResult EmployeeAuthenticator::changePassword(const QString& site, const QString& employeeCode,
                                                  const QString& oldPassword, const QString& newPassword,
                                                  const AuditHook& audit) {
    // Receives the exact record text the old password matched; the UPDATE below uses it to notice
    // a change made in between.
    QString record;
    // No rewrite of the old record: the new one replaces it below, guarded by its text.
    LoginResult result = check(site, employeeCode, oldPassword, false, &record);
    if (!result.accepted()) return result;
    // Turns the accepted result into a refusal and empties the employee facts, so that a refused
    // change does not look like a login.
    const auto refuse = [&](const QString& message) {
        result.status = LoginResult::Status::PasswordRefused;
        result.message = message;
        result.employee = EmployeeFacts();
        return result;
    };
    if (const QString problem = passwordProblem(newPassword, result.employee.code); !problem.isEmpty())
        return refuse(bauth::texts::newPasswordRefused(problem));
    // Compared as clear text, since two records of the same password differ by their random salts.
    if (newPassword == oldPassword) return refuse(bauth::texts::newPasswordSame());
    // Made before the transaction opens, so the slow hashing does not happen inside it.
    const QString fresh = PasswordRecord::make(newPassword.toUtf8(), m_options.recordIterations);
    const bool flags = detail::hasColumn(m_db, "TAB_EMPLOYEE", "BL_CHANGE_PASSWORD");
    detail::WriteTransaction tx(m_db);
    detail::Statement s(m_db, flags ? "UPDATE TAB_EMPLOYEE SET PASSWORD_HASH = ?1, BL_CHANGE_PASSWORD = 0"
                                      " WHERE EMPLOYEE_CODE = ?2 AND PASSWORD_HASH = ?3"
                                    : "UPDATE TAB_EMPLOYEE SET PASSWORD_HASH = ?1"
                                      " WHERE EMPLOYEE_CODE = ?2 AND PASSWORD_HASH = ?3");
    s.bind(1, fresh).bind(2, result.employee.code).bind(3, record);
    s.step();
    // An administrator set another password meanwhile: theirs stands.
    if (s.changes() == 0) return refuse(bauth::texts::changedMeanwhile());
    // The UPDATE sets the flag to 0 in any case, but the trail names that column only when its
    // value really changed.
    const QStringList columns = flags && result.employee.mustChangePassword
                                    ? QStringList{QStringLiteral("PASSWORD_HASH"), QStringLiteral("BL_CHANGE_PASSWORD")}
                                    : QStringList{QStringLiteral("PASSWORD_HASH")};
    // Runs before the commit: if the hook throws, commit() is not reached.
    if (audit)
        audit(m_db, QStringLiteral("TAB_EMPLOYEE"), QStringLiteral("EMPLOYEE_CODE=") + result.employee.code, "update",
              columns.join(QLatin1Char(',')));
    tx.commit();
    // The facts were read before the UPDATE, so the flag is cleared here to match the stored row.
    result.employee.mustChangePassword = false;
    return result;
}

// Refusals before reserve() leave the count of wrong passwords alone; from there on the attempt
// counts. With rewrite set, a right password also renews an outdated record. verifiedRecord may be
// null and is filled only on acceptance.
LoginResult EmployeeAuthenticator::check(const QString& site, const QString& employeeCode, const QString& password,
                                         bool rewrite, QString* verifiedRecord) {
    LoginResult result;
    auto throttled = [&](std::chrono::milliseconds wait) {
        result.status = LoginResult::Status::Throttled;
        result.message = LoginThrottle::message(wait);
        return result;
    };
    // The prefix keeps peers and employee codes apart even if both throttle pointers name the same
    // throttle.
    const QString peerKey = m_options.peer.isEmpty() ? QString() : QStringLiteral("peer:") + m_options.peer;
    // Asked before the employee is looked up, so attempts with unknown codes count against the
    // peer too.
    if (!peerKey.isEmpty() && m_options.peerThrottle)
        if (const auto wait = m_options.peerThrottle->admit(peerKey); wait.count() > 0) return throttled(wait);
    // Blanks around the typed code are dropped, and an empty code is refused without a query.
    // After the lookup the code as stored is used for keys and messages.
    const QString code = employeeCode.trimmed();
    const EmployeeRow row = code.isEmpty() ? EmployeeRow() : readEmployee(m_db, code);
    if (!row.found) {
        result.status = LoginResult::Status::UnknownEmployee;
        result.message = bauth::texts::unknownEmployee(code);
        return result;
    }
    FailureTable failures(m_db);
    FailureTable::State state = failures.read(row.facts.code);
    const QDateTime at = now();
    // Captures state by reference, so each use reports what the latest FailureTable call left
    // there.
    auto locked = [&] {
        result.status = LoginResult::Status::Locked;
        result.failures = state.failures;
        result.lockedUntil = state.lockedUntil;
        result.message = bauth::texts::stillLocked(row.facts.code, state.lockedUntil);
        return result;
    };
    // A lock ending exactly now is over. This comes before the site and enabled tests, so a locked
    // employee reads about the lock first.
    if (state.lockedUntil.isValid() && state.lockedUntil > at) return locked();
    if (row.facts.site != site.trimmed()) {
        result.status = LoginResult::Status::WrongSite;
        result.message = bauth::texts::wrongSite(row.facts.code, site.trimmed());
        return result;
    }
    if (!row.open) {
        result.status = LoginResult::Status::Disabled;
        result.message = bauth::texts::disabled(row.facts.code);
        return result;
    }
    PasswordRecord record;
    // The parsed fields are not used; this only finds a missing or damaged record early, before an
    // attempt is reserved that no password could win.
    if (!PasswordRecord::parse(row.passwordHash, &record)) {
        result.status = LoginResult::Status::NoPassword;
        result.message = bauth::texts::noPassword(row.facts.code);
        return result;
    }
    const QString codeKey = QStringLiteral("code:") + row.facts.code;
    if (m_options.codeThrottle) {
        // The wait follows the series the file keeps: once it is over (a right password on
        // another server, an administrator's unlock) the employee starts without one.
        if (state.failures == 0 && !state.lockedUntil.isValid()) m_options.codeThrottle->succeeded(codeKey);
        // A throttled attempt returns before reserve(), so it does not bring the lock closer.
        if (const auto wait = m_options.codeThrottle->admit(codeKey); wait.count() > 0) return throttled(wait);
    }

    // Counted before it is checked: no number of simultaneous guesses gets past the limit.
    switch (failures.reserve(row.facts.code, at, m_options.maxFailures, m_options.lockSeconds, &state)) {
    case FailureTable::Admission::Locked:
        return locked();
    // The password has not been looked at here, so the answer says nothing about whether it was
    // right.
    case FailureTable::Admission::Busy:
        result.status = LoginResult::Status::Busy;
        result.failures = state.failures;
        result.message = bauth::texts::busy(row.facts.code);
        return result;
    case FailureTable::Admission::Admitted:
        break;
    }
    // Unlike the code and the site, the password is not trimmed: blanks are part of it.
    const QByteArray utf8 = password.toUtf8();
    if (PasswordRecord::verify(utf8, row.passwordHash)) {
        // The clock is read again because hashing takes time. If the attempt cannot be settled as
        // right, the answer is a lock despite the right password, and neither throttle is cleared.
        if (!failures.settleRight(row.facts.code, now(), &state)) return locked();
        if (m_options.codeThrottle) m_options.codeThrottle->succeeded(codeKey);
        if (!peerKey.isEmpty() && m_options.peerThrottle) m_options.peerThrottle->succeeded(peerKey);
        if (rewrite && PasswordRecord::needsRewrite(row.passwordHash, m_options.recordIterations))
            rewriteRecord(row.facts.code, row.passwordHash, utf8);
        if (verifiedRecord) *verifiedRecord = row.passwordHash;
        result.status = LoginResult::Status::Accepted;
        result.employee = row.facts;
        return result;
    }
    // Settles the reserved attempt as wrong; the state returned decides between the two messages
    // below.
    state = failures.settleWrong(row.facts.code, now(), m_options.maxFailures, m_options.lockSeconds);
    result.failures = state.failures;
    if (state.lockedUntil.isValid()) {
        result.status = LoginResult::Status::Locked;
        result.lockedUntil = state.lockedUntil;
        result.message = bauth::texts::lockedNow(state.failures, row.facts.code, state.lockedUntil);
    } else {
        result.status = LoginResult::Status::WrongPassword;
        // With a limit of 5 and a third wrong password in a row, 5 - 3 = 2 tries are left; 900
        // seconds are shown as 15 minutes.
        result.message = bauth::texts::wrongPassword(m_options.maxFailures - state.failures, m_options.lockSeconds);
    }
    return result;
}

// The code is used as given, without trimming or checking that the employee exists. The lock time
// is passed on as read and not compared with the clock.
EmployeeAuthenticator::FailureState EmployeeAuthenticator::failuresOf(sqlite3* db, const QString& employeeCode) {
    FailureTable table(db);
    const FailureTable::State state = table.read(employeeCode);
    return FailureState{state.failures, state.lockedUntil};
}

// Touches only the stored count. A wait still held by the code throttle is dropped in check(),
// when the next attempt that gets that far finds no failures and no lock.
bool EmployeeAuthenticator::clearFailures(sqlite3* db, const QString& employeeCode) {
    FailureTable table(db);
    return table.clear(employeeCode);
}

}  // namespace bauth
