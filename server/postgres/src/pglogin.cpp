/*
 * Checks an employee's password and replaces it, with failure counts and locks kept in one
 * database row per employee so that all servers on that database share them. check() reads the
 * employee, reserves a pending place in one short transaction, verifies the password outside any
 * transaction, then settles the place in another. loginEmployee() and changePassword() both go
 * through it, so a wrong old password counts like a failed login. ensureLoginTable() must have run
 * on the database first, and the connection must not be inside a transaction, because these
 * functions open their own.
 */
#include "pglogin.h"

#include "bauth/logintexts.h"
#include "bauth/passwordrules.h"

namespace bpg {

namespace {
// How long an admitted check may hold its place. A server that dies while verifying would
// otherwise leave the count raised and the employee busy.
constexpr int kPendingSeconds = 60;

// The text has whole seconds, like the timestamp(0) columns, and no zone, so parseTime() reads it
// back as local time.
std::string timeText(const QDateTime& t) {
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

QDateTime parseTime(const PgResult& r, int row, int col) {
    if (r.isNull(row, col)) return {};
    return QDateTime::fromString(QString::fromStdString(r.text(row, col)).left(19),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A copy of one counter row. pending counts checks admitted but not yet settled; an invalid time
// stands for NULL.
struct Counts {
    int failures = 0;
    int pending = 0;
    QDateTime pendingUntil;
    QDateTime lockedUntil;
};

// Inside a transaction: the employee's row, locked.
Counts lockRow(PgConn& c, const std::string& code) {
    // Creates the row if needed, because FOR UPDATE locks nothing when no row matches. It also
    // guarantees that row 0 exists for the reads below.
    c.exec("INSERT INTO \"BALANCE_LOGIN_FAILURES\" (\"EMPLOYEE_CODE\") VALUES ($1) ON CONFLICT DO NOTHING", {code});
    // The lock lasts until the transaction ends, so concurrent logins for the same employee take
    // turns here.
    const PgResult r = c.exec(
        "SELECT \"FAILURES\", \"PENDING\", \"PENDING_UNTIL\", \"LOCKED_UNTIL\" FROM \"BALANCE_LOGIN_FAILURES\""
        " WHERE \"EMPLOYEE_CODE\" = $1 FOR UPDATE",
        {code});
    Counts k;
    k.failures = std::stoi(r.text(0, 0));
    k.pending = std::stoi(r.text(0, 1));
    k.pendingUntil = parseTime(r, 0, 2);
    k.lockedUntil = parseTime(r, 0, 3);
    return k;
}

void writeRow(PgConn& c, const std::string& code, const Counts& k) {
    // Writes all four values, so k must come from lockRow() in the same transaction; an older copy
    // would undo what another login has stored.
    c.exec(
        "UPDATE \"BALANCE_LOGIN_FAILURES\" SET \"FAILURES\" = $2, \"PENDING\" = $3, \"PENDING_UNTIL\" = $4,"
        " \"LOCKED_UNTIL\" = $5 WHERE \"EMPLOYEE_CODE\" = $1",
        {code, std::to_string(k.failures), std::to_string(k.pending),
         k.pendingUntil.isValid() ? Param(timeText(k.pendingUntil)) : std::nullopt,
         k.lockedUntil.isValid() ? Param(timeText(k.lockedUntil)) : std::nullopt});
}

// Runs f inside a transaction of its own on c.
template <typename F>
auto inTransaction(PgConn& c, F&& f) {
    // f must return a value, which is handed out only after the COMMIT has succeeded.
    c.exec("BEGIN");
    try {
        auto r = f();
        c.exec("COMMIT");
        return r;
    } catch (...) {
        // A failing ROLLBACK is ignored so that the caller sees the error that caused it.
        try {
            if (c.ok()) c.exec("ROLLBACK");
        } catch (...) {}
        throw;
    }
}

}  // namespace

void ensureLoginTable(PgConn& c) {
    c.exec(
        "CREATE TABLE IF NOT EXISTS \"BALANCE_LOGIN_FAILURES\" (\"EMPLOYEE_CODE\" varchar(30) PRIMARY KEY,"
        " \"FAILURES\" integer NOT NULL DEFAULT 0, \"PENDING\" integer NOT NULL DEFAULT 0,"
        " \"PENDING_UNTIL\" timestamp(0), \"LOCKED_UNTIL\" timestamp(0))");
}

namespace {
// The login's checks; Accepted when the password is right, whatever the forced change says.
// rewrite: a record made with fewer iterations is rewritten; *verified gets the record checked.
bauth::LoginResult check(PgConn& c, const bauth::LoginOptions& options, const QString& site,
                         const QString& employeeCode, const QString& password, bool rewrite, QString* verified) {
    using bauth::LoginResult;
    LoginResult result;
    // Asked afresh at each step, because waiting for the row lock and verifying both take time.
    // options.clock, when set, replaces the system clock.
    auto now = [&] { return options.clock ? options.clock() : QDateTime::currentDateTime(); };
    // With a limit of 0 the admission test 0 + 0 >= 0 would answer Busy to every login, so the
    // limit is at least 1.
    const int maxFailures = std::max(1, options.maxFailures);
    auto throttled = [&](std::chrono::milliseconds wait) {
        result.status = LoginResult::Status::Throttled;
        result.message = bauth::LoginThrottle::message(wait);
        return result;
    };
    // The peer: and code: prefixes keep the two kinds of key apart. The peer is throttled before
    // the first query, so a refused one costs no database work; an empty peer skips this step.
    const QString peerKey = options.peer.isEmpty() ? QString() : QStringLiteral("peer:") + options.peer;
    if (!peerKey.isEmpty() && options.peerThrottle)
        if (const auto wait = options.peerThrottle->admit(peerKey); wait.count() > 0) return throttled(wait);
    const QString code = employeeCode.trimmed();
    bauth::EmployeeFacts facts;
    QString hash;
    bool open = true;
    bool found = false;
    if (!code.isEmpty()) {
        const PgResult r = c.exec(
            "SELECT \"EMPLOYEE_CODE\", \"EMPLOYEE_NAME\", \"EMPLOYEE_TYPE\", \"USER_TYPE\", \"OWNER_SITE\","
            " \"PASSWORD_HASH\", \"BL_OPEN\"::text, \"BL_CHANGE_PASSWORD\"::text, \"BL_ADMIN\"::text"
            " FROM \"TAB_EMPLOYEE\""
            " WHERE \"EMPLOYEE_CODE\" = $1",
            {code.toStdString()});
        if (r.rows() > 0) {
            found = true;
            auto t = [&](int col) { return QString::fromStdString(r.text(0, col)); };
            // Filled by position, so the first five columns of the SELECT must keep this order.
            facts = {t(0), t(1), t(2), t(3), t(4)};
            hash = t(5);
            // NULL means enabled, whereas NULL in the two flags below means not set.
            open = r.isNull(0, 6) || (t(6) != QLatin1StringView("0") && t(6) != QLatin1StringView("false"));
            facts.mustChangePassword = !r.isNull(0, 7) && t(7) != QLatin1StringView("0");
            facts.administrator = !r.isNull(0, 8) && t(8) != QLatin1StringView("0");
        }
    }
    if (!found) {
        result.status = LoginResult::Status::UnknownEmployee;
        result.message = bauth::texts::unknownEmployee(code);
        return result;
    }
    // The code as stored in the database is the key for everything that follows, not the text that
    // was typed.
    const std::string key = facts.code.toStdString();
    const QDateTime at = now();
    // A first look only: the row lock ends with this transaction, so the counts can be out of date
    // at once. The admission step reads them again before deciding.
    Counts state = inTransaction(c, [&] { return lockRow(c, key); });
    auto locked = [&] {
        result.status = LoginResult::Status::Locked;
        result.failures = state.failures;
        result.lockedUntil = state.lockedUntil;
        result.message = bauth::texts::stillLocked(facts.code, state.lockedUntil);
        return result;
    };
    // Tested before the site and the disabled flag, so a locked employee gets the lock message
    // whichever site was given.
    if (state.lockedUntil.isValid() && state.lockedUntil > at) return locked();
    if (facts.site != site.trimmed()) {
        result.status = LoginResult::Status::WrongSite;
        result.message = bauth::texts::wrongSite(facts.code, site.trimmed());
        return result;
    }
    if (!open) {
        result.status = LoginResult::Status::Disabled;
        result.message = bauth::texts::disabled(facts.code);
        return result;
    }
    bauth::PasswordRecord record;
    // A record that cannot be parsed ends the login before a place is reserved, so it adds no
    // failure.
    if (!bauth::PasswordRecord::parse(hash, &record)) {
        result.status = LoginResult::Status::NoPassword;
        result.message = bauth::texts::noPassword(facts.code);
        return result;
    }
    const QString codeKey = QStringLiteral("code:") + facts.code;
    if (options.codeThrottle) {
        // A clean row means the failures were cleared, perhaps through another server or by an
        // administrator, so this server's throttle is told to forget them too.
        if (state.failures == 0 && !state.lockedUntil.isValid()) options.codeThrottle->succeeded(codeKey);
        if (const auto wait = options.codeThrottle->admit(codeKey); wait.count() > 0) return throttled(wait);
    }
    // Counted before it is checked: no number of simultaneous guesses (on any server) gets past the limit.
    enum class Admission { Admitted, Locked, Busy };
    // Failures and pending checks count together. With a limit of 5, 3 failures and 2 checks under
    // way, the next attempt gets Busy, because those two could still use up the limit.
    const Admission admission = inTransaction(c, [&] {
        Counts k = lockRow(c, key);
        const QDateTime t = now();
        // A lock that has run out also wipes its failures; otherwise the count would still be at
        // the limit and nobody could be admitted.
        if (k.lockedUntil.isValid() && k.lockedUntil <= t) {
            k.lockedUntil = {};
            k.failures = 0;
        }
        // Each admission renews the one deadline, so it passes only after 60 seconds without a new
        // one; then all outstanding places are dropped together.
        if (k.pending > 0 && k.pendingUntil.isValid() && k.pendingUntil < t) k.pending = 0;
        // Copied before the returns below, so the Locked and Busy answers report this reading and
        // not the first look.
        state = k;
        // Expired locks were removed above, so one that is still set lies in the future.
        if (k.lockedUntil.isValid()) return Admission::Locked;
        if (k.failures + k.pending >= maxFailures) return Admission::Busy;
        ++k.pending;
        k.pendingUntil = t.addSecs(kPendingSeconds);
        writeRow(c, key, k);
        return Admission::Admitted;
    });
    if (admission == Admission::Locked) return locked();
    if (admission == Admission::Busy) {
        result.status = LoginResult::Status::Busy;
        result.failures = state.failures;
        result.message = bauth::texts::busy(facts.code);
        return result;
    }
    const QByteArray utf8 = password.toUtf8();
    // Verified with no transaction open: the reserved place stands in for the row lock, and other
    // logins do not wait for the hashing.
    if (bauth::PasswordRecord::verify(utf8, hash)) {
        const bool stillLocked = inTransaction(c, [&] {
            Counts k = lockRow(c, key);
            // Clamped at 0 because the place may have expired and been dropped while the password
            // was verified.
            k.pending = std::max(0, k.pending - 1);
            k.failures = 0;
            state = k;
            // A wrong guess settled in the meantime may have locked the row. That lock stands, and
            // even the right password is then answered with Locked.
            const bool lockStands = k.lockedUntil.isValid() && k.lockedUntil > now();
            if (!lockStands) k.lockedUntil = {};
            writeRow(c, key, k);
            return lockStands;
        });
        if (stillLocked) return locked();
        if (options.codeThrottle) options.codeThrottle->succeeded(codeKey);
        if (!peerKey.isEmpty() && options.peerThrottle) options.peerThrottle->succeeded(peerKey);
        if (verified) *verified = hash;
        if (rewrite && bauth::PasswordRecord::needsRewrite(hash, options.recordIterations)) {
            try {
                // Matching the old record keeps this from overwriting a password set since it was
                // read. A PgError here does not spoil the login, which is already decided.
                c.exec(
                    "UPDATE \"TAB_EMPLOYEE\" SET \"PASSWORD_HASH\" = $1 WHERE \"EMPLOYEE_CODE\" = $2 AND"
                    " \"PASSWORD_HASH\" = $3",
                    {bauth::PasswordRecord::make(utf8, options.recordIterations).toStdString(), key,
                     hash.toStdString()});
            } catch (const PgError&) {}  // rewritten at the next login
        }
        result.status = LoginResult::Status::Accepted;
        result.employee = facts;
        return result;
    }
    // Gives the place back and counts the failure in one transaction. With a limit of 5, a row at
    // 4 failures and 1 pending becomes 5 and 0, and the lock runs for lockSeconds from now.
    state = inTransaction(c, [&] {
        Counts k = lockRow(c, key);
        k.pending = std::max(0, k.pending - 1);
        ++k.failures;
        if (k.failures >= maxFailures) k.lockedUntil = now().addSecs(options.lockSeconds);
        writeRow(c, key, k);
        return k;
    });
    result.failures = state.failures;
    // The row was read again under its lock, so this also reports a lock set by a simultaneous
    // attempt.
    if (state.lockedUntil.isValid()) {
        result.status = LoginResult::Status::Locked;
        result.lockedUntil = state.lockedUntil;
        result.message = bauth::texts::lockedNow(state.failures, facts.code, state.lockedUntil);
    } else {
        result.status = LoginResult::Status::WrongPassword;
        // The difference is the number of tries left: a limit of 5 after 2 failures gives 3.
        result.message = bauth::texts::wrongPassword(maxFailures - state.failures, options.lockSeconds);
    }
    return result;
}

}  // namespace

bauth::LoginResult loginEmployee(PgConn& c, const bauth::LoginOptions& options, const QString& site,
                                 const QString& employeeCode, const QString& password) {
    bauth::LoginResult result = check(c, options, site, employeeCode, password, true, nullptr);
    // The password was right, so the failures are already cleared and the employee's facts stay in
    // the result; only the status tells the caller that a change is due.
    if (result.accepted() && result.employee.mustChangePassword) {
        result.status = bauth::LoginResult::Status::MustChangePassword;
        result.message = bauth::texts::mustChange(result.employee.code);
    }
    return result;
}

bauth::LoginResult changePassword(PgConn& c, const bauth::LoginOptions& options, const QString& site,
                                  const QString& employeeCode, const QString& oldPassword, const QString& newPassword,
                                  const PgAuditHook& audit) {
    using bauth::LoginResult;
    QString record;
    // No rewrite of the old record: the new one replaces it below, guarded by its text.
    LoginResult result = check(c, options, site, employeeCode, oldPassword, false, &record);
    if (!result.accepted()) return result;
    // Empties the employee facts, so a refused change does not look like a completed login. The
    // old password was right, so no failure is counted.
    const auto refuse = [&](const QString& message) {
        result.status = LoginResult::Status::PasswordRefused;
        result.message = message;
        result.employee = bauth::EmployeeFacts();
        return result;
    };
    if (const QString problem = bauth::passwordProblem(newPassword, result.employee.code); !problem.isEmpty())
        return refuse(bauth::texts::newPasswordRefused(problem));
    if (newPassword == oldPassword) return refuse(bauth::texts::newPasswordSame());
    const std::string fresh = bauth::PasswordRecord::make(newPassword.toUtf8(), options.recordIterations).toStdString();
    // The UPDATE matches only while the stored record is the one that was verified. No matching
    // row means it was replaced in between, and the lambda returns false before any audit entry.
    const bool replaced = inTransaction(c, [&] {
        const PgResult r = c.exec(
            "UPDATE \"TAB_EMPLOYEE\" SET \"PASSWORD_HASH\" = $1, \"BL_CHANGE_PASSWORD\" = 0"
            " WHERE \"EMPLOYEE_CODE\" = $2 AND \"PASSWORD_HASH\" = $3",
            {fresh, result.employee.code.toStdString(), record.toStdString()});
        if (r.affected() == 0) return false;
        if (audit)
            audit(c, QStringLiteral("TAB_EMPLOYEE"), QStringLiteral("EMPLOYEE_CODE=") + result.employee.code, "update",
                  result.employee.mustChangePassword ? QStringLiteral("PASSWORD_HASH,BL_CHANGE_PASSWORD")
                                                     : QStringLiteral("PASSWORD_HASH"));
        return true;
    });
    // An administrator set another password meanwhile: theirs stands.
    if (!replaced) return refuse(bauth::texts::changedMeanwhile());
    // Brings the facts read before the UPDATE into line with the stored row, without another
    // query.
    result.employee.mustChangePassword = false;
    return result;
}

}  // namespace bpg
