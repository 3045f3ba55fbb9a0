/*
 * Runs one thread per client against a server process while the calling thread kills and restarts
 * that process on the same port. The clients share two things, a stop flag and a book guarded by a
 * mutex, in which they enter the outcome of their writes as groups of rows. When the time is up,
 * the threads are joined, the server is killed a last time, and the SQLite file is opened directly
 * and compared with the book. The order matters: a comparison made before the join would miss
 * writes still under way. An empty problem list in the returned report means file and book agree.
 */
#pragma once
// The fault-and-load run: many clients write through balance-server at once (single
// inserts, inserts confirmed later, bulk runs, transactions) while the server is
// killed without warning and started again, over and over. Every client keeps book
// of what the server acknowledged, what it refused and what it may or may not have
// done (the reply was lost); afterwards the database file must agree: acknowledged
// writes present and booked, refused ones absent, lost ones whole or absent, balances
// equal to the confirmed details to the millionth, running numbers gapless, and the
// ledger's own verification clean. Used by a short test and by bench/server.

#include <QHash>
#include <QRandomGenerator>
#include <QSet>
#include <QStringList>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <vector>

#include "bstore/database.h"
#include "bstore/ledger.h"
#include "platform/socketconnection.h"
#include "serverprocess.h"

namespace faultload {

// There must be at least one site, because clients draw from the list by index. The database must
// start without detail rows: a row that no client wrote is reported as a problem.
struct Options {
    QString database;  // initialised, with an enabled account for every site at the center
    QString center;
    QStringList sites;
    int clients = 8;
    int seconds = 8;
    int killEveryMs = 1000;  // on average; each pause is drawn from half to one and a half of it; 0: no kills
    QStringList serverArguments;
    // Every client logs this employee in after the server login.
    QString employeeSite, employeeCode, employeePassword;
};

// The counts are rows, not statements: a bulk write adds 20 and a transaction 3. They come from
// what the clients were told, not from the file.
struct Report {
    int clients = 0;
    int kills = 0;
    qint64 acknowledged = 0;  // detail rows the server confirmed writing
    qint64 unknown = 0;       // rows whose reply was lost
    qint64 refused = 0;       // rows the server said it did not write, or never got (it was down)
    double seconds = 0;
    double writesPerSecond = 0;
    QStringList problems;
};

namespace detail {

// What the file must show for a group: all its rows, none of them, or, when the reply was lost,
// one or the other but not a part.
enum class Outcome { Present, Absent, Either };

// One detail row as the client sent it. Amounts are whole millionths, 1.23 being 1230000, so
// comparing and summing them is exact.
struct Row {
    QString guid;
    QString site;
    qint64 micros = 0;
    bool confirmed = false;     // as written (or as confirmed afterwards)
    bool confirmMaybe = false;  // a confirmation whose reply was lost
};

// Rows that succeed or fail together. Rows with different fates must go into separate groups, or
// check() reports a half-written one.
struct Group {
    std::vector<Row> rows;
    Outcome outcome = Outcome::Present;
};

// Shared by the client threads; the methods take the mutex, so callers need no lock of their own.
class Book {
public:
    void add(Group g) {
        std::lock_guard lock(m_mutex);
        // The size before push_back is the index the new group will get, so this has to come
        // first. Groups of one row are indexed because confirm() deals with those alone.
        if (g.rows.size() == 1) m_singles.insert(g.rows[0].guid, m_groups.size());
        m_groups.push_back(std::move(g));
    }
    // A later confirmation of a row written alone.
    void confirm(const QString& guid, Outcome o) {
        std::lock_guard lock(m_mutex);
        const auto it = m_singles.constFind(guid);
        // A guid that was not booked as a single row is ignored, so add() has to come before
        // confirm().
        if (it == m_singles.cend()) return;
        Row& r = m_groups[*it].rows[0];
        // The flags are only ever raised. An outcome of Absent changes neither, and the row stays
        // expected as unconfirmed.
        r.confirmed = r.confirmed || o == Outcome::Present;
        r.confirmMaybe = r.confirmMaybe || o == Outcome::Either;
    }
    // Returns a copy, so the caller can go through it without holding the lock.
    std::vector<Group> groups() {
        std::lock_guard lock(m_mutex);
        return m_groups;
    }

private:
    std::mutex m_mutex;
    std::vector<Group> m_groups;
    QHash<QString, size_t> m_singles;
};

inline QString money(qint64 cents) {
    return QString::number(double(cents) / 100.0, 'f', 2);
}

inline QString insertSql(const Options& o, const Row& r) {
    // Millionths to cents loses nothing, because next() draws whole cents: 1230000 becomes 123 and
    // then "1.23".
    const QString amount = money(r.micros / 10000);
    // The amount fills both money columns through the repeated %2. The four strings are put in by
    // one arg() call, and the number then takes the remaining %5.
    return QStringLiteral(
               "insert into TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
               "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE) values ('%1', "
               "to_date('2026-03-05 10:00:00','yyyy-mm-dd hh24:mi:ss'), '存款', %2, %2, '%3', '%4', %5, "
               "'用户')")
        .arg(r.guid, amount, o.center, r.site)
        .arg(r.confirmed ? 1 : 0);
}

// The order here must match that of newValues in bulk(), which are matched by position. The last
// flag is true for GUID alone.
inline QList<remote::FieldDef> detailFields() {
    QList<remote::FieldDef> f;
    for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                          "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
        f.append({QString::fromLatin1(n), remote::FieldType::String, true, qstrcmp(n, "GUID") == 0});
    return f;
}

// A lost reply says its outcome is unknown; everything else the server refused, or never got.
inline Outcome failed(const remote::RemoteError& e) {
    // This hangs on the wording of the error. If the connection's message for a lost reply no
    // longer contained "unknown", such writes would be booked as Absent and those that did happen
    // reported as refused but written.
    return QString::fromUtf8(e.what()).contains(QLatin1StringView("unknown")) ? Outcome::Either : Outcome::Absent;
}

// Belongs to one thread. It keeps references to the options, the book and the stop flag, so these
// must outlive the thread; run() below joins before they go.
class Client {
public:
    // The seed depends on the client number alone, 15855 for client 2, so a client draws the same
    // choices in each run, though the timing against the kills still varies.
    Client(const Options& o, int number, const QString& url, Book& book, std::atomic<bool>& stop)
        : m_o(o), m_number(number), m_url(url), m_book(book), m_stop(stop), m_random(quint32(number * 7919 + 17)) {}

    void run() {
        platform::SocketConnection c;
        c.setLoginPassword(kTestPassword);
        c.setReplyTimeoutMs(20000);
        // Set after the first successful open and login and not cleared again: after a kill the
        // loop goes on with the same connection object.
        bool open = false;
        // The flag is looked at between writes, so a write already begun is finished and booked
        // before the thread ends.
        while (!m_stop.load()) {
            if (!open) {
                try {
                    c.open(m_url);
                    const remote::EmployeeLogin who =
                        c.loginEmployee(m_o.employeeSite, m_o.employeeCode, m_o.employeePassword);
                    // A refused login is turned into the error of a failed open, so both take the
                    // same path: wait 20 ms and try again.
                    if (!who.accepted) throw remote::RemoteError(who.message.toStdString());
                    open = true;
                } catch (const remote::RemoteError&) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                    continue;
                }
            }
            // Draws 0 to 99, which gives 35 % single inserts, 25 % inserts confirmed later, 20 %
            // bulk runs and 20 % transactions; 59 still confirms, 60 is a bulk run.
            const int pick = int(m_random.bounded(100));
            try {
                if (pick < 35)
                    single(c);
                else if (pick < 60)
                    insertThenConfirm(c);
                else if (pick < 80)
                    bulk(c);
                else
                    transaction(c);
            } catch (const remote::RemoteError&) {
                // Outcomes are booked inside; a failed open or rollback just waits a moment.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

private:
    Row next(bool confirmed) {
        Row r;
        // Client number and running count make the guid unique in the run, such as L3-17. The book
        // and the check identify rows by it.
        r.guid = QStringLiteral("L%1-%2").arg(m_number).arg(++m_count);
        r.site = m_o.sites.at(int(m_random.bounded(qsizetype(m_o.sites.size()))));
        // The widening to 64 bits comes before the multiplication: the largest draw, 500000 cents,
        // is 5000000000 millionths and does not fit 32 bits.
        r.micros = qint64(1 + m_random.bounded(500000)) * 10000;  // 0.01 … 5000.00
        r.confirmed = confirmed;
        return r;
    }

    void single(platform::SocketConnection& c) {
        Group g{{next(true)}, Outcome::Present};
        try {
            c.execute(insertSql(m_o, g.rows[0]), 0);
        } catch (const remote::RemoteError& e) {
            // The outcome starts as Present, and an exception is the one thing that changes it.
            g.outcome = failed(e);
        }
        m_book.add(std::move(g));
    }

    void insertThenConfirm(platform::SocketConnection& c) {
        Group g{{next(false)}, Outcome::Present};
        // Copied now, because the group is moved into the book before the confirmation needs the
        // guid.
        const QString guid = g.rows[0].guid;
        try {
            c.execute(insertSql(m_o, g.rows[0]), 0);
        } catch (const remote::RemoteError& e) {
            g.outcome = failed(e);
        }
        // Read before the move below, for the same reason as the guid.
        const bool written = g.outcome == Outcome::Present;
        m_book.add(std::move(g));
        // A refused or lost insert is not confirmed, so confirm() deals with rows known to exist.
        if (!written) return;
        Outcome confirmed = Outcome::Present;
        try {
            // The update must hit exactly one row. Any other count is booked as no confirmation,
            // and the row is then expected to be unconfirmed.
            if (c.execute(QStringLiteral("update TAB_BALANCE_DETAIL set BL_CONFIRM = 1 where GUID = '%1'").arg(guid),
                          0) != 1)
                confirmed = Outcome::Absent;
        } catch (const remote::RemoteError& e) {
            confirmed = failed(e);
        }
        m_book.confirm(guid, confirmed);
    }

    // Sends 20 new rows in one request, and one reply decides for the whole group.
    void bulk(platform::SocketConnection& c) {
        Group g;
        remote::ApplyRequest r;
        r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
        r.fields = detailFields();
        for (int i = 0; i < 20; ++i) {
            Row row = next(true);
            remote::ChangeRecord change;
            // Same order as detailFields(). The amount goes out as a double, 1230000 millionths as
            // 1.23, and micros() rounds it back to the same integer when the file is read.
            change.newValues = {row.guid,
                                QDateTime(QDate(2026, 3, 5), QTime(9, 0)),
                                QStringLiteral("存款"),
                                double(row.micros) / 1e6,
                                double(row.micros) / 1e6,
                                m_o.center,
                                row.site,
                                qint64(1)};
            r.changes.append(change);
            g.rows.push_back(row);
        }
        try {
            const remote::ApplyResult result = c.apply(r);
            if (!result.refused.isEmpty()) {
                // Not expected with these rows; what was refused is absent, the rest present.
                Group refused;
                refused.outcome = Outcome::Absent;
                // Goes from the last index to the first, since erasing shifts the rows behind.
                // With 3 and 7 refused, erasing 3 first would make 7 point at the former row 8.
                // This takes the list to be in ascending order.
                for (int i = int(result.refused.size()) - 1; i >= 0; --i) {
                    refused.rows.push_back(g.rows[size_t(result.refused[i])]);
                    g.rows.erase(g.rows.begin() + result.refused[i]);
                }
                m_book.add(std::move(refused));
            }
        } catch (const remote::RemoteError& e) {
            // An exception leaves no list of refused rows, so the 20 rows share one outcome.
            g.outcome = failed(e);
        }
        m_book.add(std::move(g));
    }

    void transaction(platform::SocketConnection& c) {
        // One unconfirmed and two confirmed rows, so a torn transaction could show in the ledger
        // as well as in the row count.
        Group g{{next(false), next(true), next(true)}, Outcome::Present};
        try {
            c.startTransaction();
            for (const Row& r : g.rows) c.execute(insertSql(m_o, r), 0);
            c.commit();
        } catch (const remote::RemoteError& e) {
            // Whichever step fails decides for the three rows. If the reply to an insert or the
            // commit was lost, they may be there or not, but still together.
            g.outcome = failed(e);
            try {
                // A failing rollback is ignored: the outcome is already settled, and after a kill
                // there may be no server to answer.
                c.rollback();
            } catch (const remote::RemoteError&) {}
        }
        m_book.add(std::move(g));
    }

    const Options& m_o;
    const int m_number;
    const QString m_url;
    Book& m_book;
    std::atomic<bool>& m_stop;
    QRandomGenerator m_random;
    // Touched by this client's thread alone, so it needs no lock.
    int m_count = 0;
};

// A detail row as read from the file, the counterpart of Row. Booked means that the ledger flag is
// 1 and a running number is set.
struct Stored {
    QString site;
    qint64 micros = 0;
    bool confirmed = false;
    bool booked = false;
};

inline qint64 micros(sqlite3_stmt* s, int column) {
    // Rounds instead of cutting off: a decimal amount held as a double can land just below the
    // whole number of millionths.
    return std::llround(sqlite3_column_double(s, column) * 1e6);
}

inline QString text(sqlite3_stmt* s, int column) {
    // SQLite gives a null pointer for NULL, and its text lasts only until the next step or
    // finalize, so it is copied into a QString.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
    return p ? QString::fromUtf8(p) : QString();
}

// What the file holds, checked against the book.
inline void check(const Options& o, const std::vector<Group>& groups, Report& report) {
    // By now the clients have been joined and no server runs, so the file no longer changes while
    // it is read.
    bstore::OpenOptions open;
    open.create = false;
    bstore::Database db(o.database.toStdString(), open);
    QHash<QString, Stored> stored;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db.handle(),
                       "SELECT GUID, SITE_NAME, BALANCE_CONFIRM_MONEY, BL_CONFIRM, BL_LEDGER, BALANCE_ORDER "
                       "FROM TAB_BALANCE_DETAIL",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW)
        stored.insert(text(s, 0), Stored{text(s, 1), micros(s, 2), sqlite3_column_int(s, 3) == 1,
                                         sqlite3_column_int(s, 4) == 1 && sqlite3_column_type(s, 5) != SQLITE_NULL});
    sqlite3_finalize(s);

    QSet<QString> known;
    // Keeps the list short: entry 51 is an ellipsis, and whatever comes after it is dropped.
    const auto problem = [&report](const QString& p) {
        if (report.problems.size() < 50)
            report.problems << p;
        else if (report.problems.size() == 50)
            report.problems << QStringLiteral("…");
    };
    for (const Group& g : groups) {
        int present = 0;
        for (const Row& r : g.rows) {
            known.insert(r.guid);
            const auto it = stored.constFind(r.guid);
            if (it == stored.cend()) {
                // A missing row is a problem just for acknowledged groups. For a lost reply it is
                // allowed here, and the count of present rows below catches a group that is half
                // there.
                if (g.outcome == Outcome::Present) problem(QStringLiteral("%1: acknowledged but missing").arg(r.guid));
                continue;
            }
            ++present;
            if (g.outcome == Outcome::Absent) problem(QStringLiteral("%1: refused but written").arg(r.guid));
            if (it->micros != r.micros || it->site != r.site)
                problem(QStringLiteral("%1: stored with other values").arg(r.guid));
            // Works both ways: a confirmed row without a booking and a booked row without
            // confirmation are both reported.
            if (it->confirmed != it->booked) problem(QStringLiteral("%1: confirmed but not booked").arg(r.guid));
            if (r.confirmed && !it->confirmed)
                problem(QStringLiteral("%1: confirmation acknowledged but missing").arg(r.guid));
            // A row whose confirmation got no reply may be found in either state, and rows of a
            // group with a lost reply are left out as well.
            if (!r.confirmed && !r.confirmMaybe && it->confirmed && g.outcome != Outcome::Either)
                problem(QStringLiteral("%1: confirmed without a confirmation").arg(r.guid));
        }
        // An empty group, left when a bulk run had all its rows refused, has present at 0 and so
        // does not reach front().
        if (present != 0 && present != int(g.rows.size()))
            problem(QStringLiteral("%1: %2 of %3 rows of one write present")
                        .arg(g.rows.front().guid)
                        .arg(present)
                        .arg(g.rows.size()));
        if (g.outcome == Outcome::Present)
            report.acknowledged += qint64(g.rows.size());
        else if (g.outcome == Outcome::Either)
            report.unknown += qint64(g.rows.size());
        else
            report.refused += qint64(g.rows.size());
    }
    // The opposite direction: rows in the file that no group in the book accounts for.
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        if (!known.contains(it.key())) problem(QStringLiteral("%1: in the file but never written").arg(it.key()));

    // Balances against the confirmed details, exactly, and running numbers 1 … n per account.
    sqlite3_prepare_v2(db.handle(),
                       "SELECT a.SITE_NAME, a.CONFIRM_MONEY, a.LAST_BALANCE_ORDER, "
                       " (SELECT count(*) FROM TAB_BALANCE_DETAIL d WHERE d.CENTER_NAME = a.CENTER_NAME AND "
                       "  d.SITE_NAME = a.SITE_NAME AND d.BL_CONFIRM = 1), "
                       " (SELECT count(DISTINCT d.BALANCE_ORDER) FROM TAB_BALANCE_DETAIL d WHERE d.CENTER_NAME = "
                       "  a.CENTER_NAME AND d.SITE_NAME = a.SITE_NAME AND d.BL_CONFIRM = 1), "
                       " (SELECT coalesce(max(d.BALANCE_ORDER), 0) FROM TAB_BALANCE_DETAIL d WHERE d.CENTER_NAME = "
                       "  a.CENTER_NAME AND d.SITE_NAME = a.SITE_NAME AND d.BL_CONFIRM = 1) "
                       "FROM TAB_BALANCE_ACCOUNT a",
                       -1, &s, nullptr);
    QHash<QString, qint64> balances;
    while (sqlite3_step(s) == SQLITE_ROW) {
        const QString site = text(s, 0);
        balances.insert(site, micros(s, 1));
        const qint64 last = sqlite3_column_int64(s, 2), count = sqlite3_column_int64(s, 3),
                     distinct = sqlite3_column_int64(s, 4), max = sqlite3_column_int64(s, 5);
        // The three numbers together prove 1 … n. Orders 1, 2, 4 give a count of 3 but a highest
        // of 4; 1, 3, 3 give 3 and 3 but two distinct ones. A confirmed row without a number
        // lowers the distinct count, as SQL leaves NULL out.
        if (last != count || distinct != count || max != count)
            problem(QStringLiteral("%1: running numbers not 1 … %2 (last %3, distinct %4, highest %5)")
                        .arg(site)
                        .arg(count)
                        .arg(last)
                        .arg(distinct)
                        .arg(max));
    }
    sqlite3_finalize(s);
    // Added up as integers, so no rounding error builds up however many rows there are. The key is
    // the site name alone, as the run writes to one center.
    QHash<QString, qint64> sums;
    for (const Stored& d : std::as_const(stored))
        if (d.confirmed) sums[d.site] += d.micros;
    // An account without confirmed details has a sum of 0, so its balance must be 0 too.
    for (auto it = balances.cbegin(); it != balances.cend(); ++it)
        if (it.value() != sums.value(it.key()))
            problem(QStringLiteral("%1: balance %2 millionths, confirmed details %3")
                        .arg(it.key())
                        .arg(it.value())
                        .arg(sums.value(it.key())));

    const bstore::VerifyReport verify = bstore::verifyLedger(db.handle());
    for (const auto& p : verify.problems) problem(QStringLiteral("verify: %1").arg(QString::fromStdString(p)));
}

}  // namespace detail

inline Report run(const Options& o) {
    Report report;
    report.clients = o.clients;
    auto server = std::make_unique<ServerProcess>(o.database, o.serverArguments);
    if (server->port() == 0) {
        report.problems << QStringLiteral("the server did not start: ") + QString::fromUtf8(server->log());
        return report;
    }
    // Kept for the whole run: the clients hold this URL, so a restarted server has to come back on
    // the same port.
    const quint16 port = server->port();
    const QString url = server->url();

    detail::Book book;
    std::atomic<bool> stop{false};
    std::vector<std::unique_ptr<detail::Client>> clients;
    std::vector<std::thread> threads;
    for (int i = 0; i < o.clients; ++i) {
        clients.push_back(std::make_unique<detail::Client>(o, i, url, book, stop));
        // The thread gets the bare pointer of the client. The object sits behind a unique_ptr, so
        // its address stays the same when the vector grows.
        threads.emplace_back([c = clients.back().get()] { c->run(); });
    }

    // A fixed seed, so the drawn pauses between kills are the same series in each run.
    QRandomGenerator random(4711);
    QElapsedTimer t;
    t.start();
    const qint64 end = qint64(o.seconds) * 1000;
    // The server's log is read meanwhile: a full pipe would stop it.
    const auto pauseFor = [&](qint64 ms) {
        // Ends after ms or at the end of the run, whichever comes first.
        QElapsedTimer p;
        p.start();
        while (p.elapsed() < ms && t.elapsed() < end) server->drainLog(20);
    };
    // Without kills this single pause lasts to the end of the run, and the loop below is not
    // entered.
    if (o.killEveryMs <= 0) pauseFor(end);
    while (t.elapsed() < end) {
        // With 1000 this is 500 plus 0 to 999 ms, that is 500 to 1499.
        pauseFor(o.killEveryMs / 2 + qint64(random.bounded(quint32(std::max(1, o.killEveryMs)))));
        if (t.elapsed() >= end) break;
        // SIGKILL cannot be caught, so the server gets no chance to finish or tidy up. Waiting for
        // its exit keeps the next process from meeting it on the same file and port.
        server->signal(SIGKILL);
        server->waitForExit();
        ++report.kills;
        server.reset();
        // The port is taken again at once; a few tries while the old socket goes.
        for (int attempt = 0; attempt < 50; ++attempt) {
            server = std::make_unique<ServerProcess>(o.database,
                                                     QStringList{"--port", QString::number(port)} + o.serverArguments);
            // A server on another port would be of no use to the clients, so it counts as a failed
            // try. The 50 tries sleep 5 s in all.
            if (server->port() == port) break;
            server.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // Null here means that the last try failed too. The loop is left, but the clients are
        // still stopped and the file still checked.
        if (!server) {
            report.problems << QStringLiteral("the server could not be started again");
            break;
        }
    }
    stop = true;
    for (auto& th : threads) th.join();
    // Taken before the last kill and the check, so neither lowers the rate of writes.
    report.seconds = double(t.elapsed()) / 1000.0;
    if (server) {
        // The last kill comes after the clients stopped: what they were told must survive it too.
        server->signal(SIGKILL);
        server->waitForExit();
        ++report.kills;
        server.reset();
    }
    detail::check(o, book.groups(), report);
    // Rows per second, acknowledged ones alone: 4000 rows in 8 s give 500.
    report.writesPerSecond = report.seconds > 0 ? double(report.acknowledged) / report.seconds : 0;
    return report;
}

// One line for a log. It gives the number of problems, not their texts, which stay in the report.
inline QString summary(const Report& r) {
    return QStringLiteral(
               "clients %1, %2 s, kills %3, acknowledged rows %4 (%5 writes/s), lost replies %6 rows, "
               "refused or not sent %7 rows, problems %8")
        .arg(r.clients)
        .arg(r.seconds, 0, 'f', 1)
        .arg(r.kills)
        .arg(r.acknowledged)
        .arg(r.writesPerSecond, 0, 'f', 0)
        .arg(r.unknown)
        .arg(r.refused)
        .arg(r.problems.size());
}

}  // namespace faultload
