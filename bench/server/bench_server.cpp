// Figures for balance-server on loopback, against reading the same file straight
// from SQLite in the same run:
//   1. 100,000 detail rows read into a client data set (and as a RowSet): rows/s, the
//      client's heap peak during the open and what stays once it is open, against the raw
//      data size; the open's time as a ratio to a lean raw read of the same rows (every value
//      read with sqlite3_step and the column calls, no object made per value);
//   2. N concurrent clients mixing reads and small applies: throughput and p99;
//   3. an apply of 10,000 inserted rows (pending, then confirmed): rows/s; then one apply
//      confirming the 10,000 pending rows: rows/s and the ratio to the confirmed inserts;
//   4. one client posting one confirmed detail per apply: applies/s. With --baseline-libs DIR
//      (a directory holding an older libbalance_core.so) the same server runs on those
//      libraries in alternate rounds, and the ratio of the two rates is printed.
// bench_server [--rows N] [--runs N] [--clients N (0: reads only)] [--seconds S] [--apply N]
//              [--single S] [--baseline-libs DIR]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <random>
#include <sqlite3.h>
#include <thread>

#include "bsrv/embeddedsession.h"
#include "bstore/database.h"
#include "platform/clientdataset.h"
#include "platform/socketconnection.h"

extern "C" {
// The glibc allocator under its internal names. The wrappers below take over the public names, so
// calling malloc from inside them would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
// Declared ahead because the wrappers need them before the counters are defined. They run inside
// malloc and free themselves, so neither may allocate, print or use a Qt container.
void heapAdd(void* p);
void heapRemove(void* p);
}  // namespace

extern "C" {
void* malloc(size_t n) {
    void* p = __libc_malloc(n);
    heapAdd(p);
    return p;
}
void* calloc(size_t n, size_t size) {
    void* p = __libc_calloc(n, size);
    heapAdd(p);
    return p;
}
// The old block is taken off the count while its size can still be asked for, since after the call
// the pointer may be dead.
void* realloc(void* old, size_t n) {
    heapRemove(old);
    void* p = __libc_realloc(old, n);
    // Three outcomes: a new block is counted; a failed resize (null with n above 0) leaves the old
    // block alive, so it is counted again; realloc(p, 0) returning null has freed the block, so
    // nothing is added.
    heapAdd(p ? p : (n ? old : nullptr));
    return p;
}
void free(void* p) {
    // This must come before the real free, because malloc_usable_size may only be asked about a
    // live block. It also keeps another thread from being handed the same block before its old
    // size has been subtracted.
    heapRemove(p);
    __libc_free(p);
}
void* memalign(size_t alignment, size_t n) {
    void* p = __libc_memalign(alignment, n);
    heapAdd(p);
    return p;
}
void* aligned_alloc(size_t alignment, size_t n) {
    // Goes through the memalign above, which does the counting; a heapAdd here as well would count
    // the block twice.
    return memalign(alignment, n);
}
int posix_memalign(void** out, size_t alignment, size_t n) {
    *out = memalign(alignment, n);
    // posix_memalign reports failure by its return value and not through errno, hence the number.
    return *out ? 0 : 12;  // ENOMEM
}
}

namespace {

const QString kPassword = QStringLiteral("bench-password");

// Every allocation of the process, Qt's containers included (they use malloc, not
// operator new), counted by wrapping glibc's allocator: exact, and cheap enough not to
// change the timings.
std::atomic<long long> g_heapNow{0};
// Raised by heapAdd and pulled back down to the current level by the HeapPeak constructor. Both
// counters are constant-initialised, so allocations made before main, by static constructors for
// instance, already find them usable.
std::atomic<long long> g_heapPeak{0};

// Counts the usable size of the block and not the size asked for, so that heapRemove can later
// subtract the same figure from the pointer alone. On 64-bit glibc malloc(20) counts as 24 bytes.
void heapAdd(void* p) {
    if (!p) return;
    const long long now =
        g_heapNow.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed) +
        static_cast<long long>(malloc_usable_size(p));
    long long peak = g_heapPeak.load(std::memory_order_relaxed);
    // Lock-free maximum: a failed exchange reloads peak with the value another thread has just
    // stored, and the loop ends once that value is at least now. With now = 124 and peak = 110 the
    // exchange stores 124; if another thread got 130 in first, nothing is written.
    while (now > peak && !g_heapPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}

void heapRemove(void* p) {
    if (p) g_heapNow.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
}

size_t heapInUse() {
    // Clamped at zero because a block from an allocator entry that is not wrapped here, such as
    // valloc, is subtracted when freed without ever having been added.
    return static_cast<size_t>(std::max(0LL, g_heapNow.load()));
}

// A balance-server child process that lives as long as the object. The constructor blocks until
// the server has printed its first line or given up, so a caller has to test port for 0 before
// using url().
struct Server {
    QProcess process;
    quint16 port = 0;
    explicit Server(const QString& db, const QString& libraries = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The given directory goes in front of the inherited search path, so the same server
        // binary loads its shared libraries from there first.
        if (!libraries.isEmpty())
            env.insert("LD_LIBRARY_PATH", libraries + QLatin1Char(':') + env.value("LD_LIBRARY_PATH"));
        // The same password that connect() presents; the two must agree or no client gets in.
        env.insert("BALANCE_LOGIN_PASSWORD", kPassword);
        env.insert("QT_LOGGING_RULES", "balance.*.info=false");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral(BALANCE_SERVER_PATH), {"--db", db, "--port", "0"});
        process.waitForStarted();
        // Port 0 in the arguments lets the system pick a free port, and the number is read back
        // from the server's output. The loop collects until a full line is there, and stops early
        // when the process ends or stays silent for 10 s.
        QByteArray out;
        while (!out.contains('\n') && process.waitForReadyRead(10000)) out += process.readAllStandardOutput();
        // Takes the digits after the last colon: a line ending in ":40123" gives 40123. Empty or
        // unparsable output gives 0, which callers treat as a failed start.
        port = static_cast<quint16>(out.mid(out.lastIndexOf(':') + 1).trimmed().toUInt());
    }
    // Waits for the exit after asking for it, because singleRowFigures starts the next server on
    // the same database file straight afterwards.
    ~Server() {
        process.terminate();
        process.waitForFinished(10000);
    }
    QString url() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(port); }
};

// Gives a connection that is ready for queries and applies. The order counts: the login password
// is set before open, and the employee login needs the open connection. The site, code and
// password are those of the employee that fill() inserts.
std::unique_ptr<platform::SocketConnection> connect(const Server& s) {
    auto c = std::make_unique<platform::SocketConnection>();
    c->setLoginPassword(kPassword);
    c->open(s.url());
    // The server runs nothing before an employee login.
    const platform::EmployeeLogin login =
        c->loginEmployee(QStringLiteral("网点1"), QStringLiteral("B1"), QStringLiteral("bench-pass"));
    // Thrown and not returned, so that no figure is measured on a connection without a login; the
    // client threads of mixedFigures catch it and count an error.
    if (!login.accepted) throw std::runtime_error("bench employee login refused: " + login.message.toStdString());
    return c;
}

// Creates the schema, four site accounts, one employee and the detail rows, all unconfirmed. It
// has to finish before a Server is started on the path; the database closes when the function
// returns.
void fill(const QString& path, int rows) {
    bstore::Database db(path.toStdString());
    db.init();
    db.exec(
        "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN) VALUES ('中心A', '网点1', 1),"
        " ('中心A', '网点2', 1), ('中心A', '网点3', 1), ('中心A', '网点4', 1)");
    // The clients' employee; the record of "bench-pass" at 1000 rounds.
    db.exec(
        "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, PASSWORD_HASH, BL_OPEN) VALUES"
        " ('B1', '测试', '网点1', 'pbkdf2-sha256$1000$00112233445566778899aabbccddeeff$"
        "91769fe46f41d56682fc76b0f5fd6ebf940bb16f18a2cf512e5312fd16cd80d8', 1)");
    bstore::Transaction tx(db);
    // The values follow from i, so runs are comparable. For i = 30: day 1 + 30 % 28 = 3, time
    // 10:30:00, money -7.5, site 网点3. As 28 is a multiple of 4, the filled rows of one day share
    // one site: day 3 means i % 28 = 2, hence i % 4 = 2 and again 网点3.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
            ") INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
            "BALANCE_CONFIRM_MONEY, FINANCE_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BL_CONFIRM, BALANCE_SITE, "
            "REMARK, BILL_CODE, BALANCE_MAN, OPERATA_DATE) "
            "SELECT printf('%032X', i), printf('2026-03-%02d 10:%02d:00', 1 + i % 28, i % 60), '收中转费', "
            "-(i % 1000) / 4.0, -(i % 1000) / 4.0, printf('2026-03-%02d 00:00:00', 1 + i % 28), '用户', '中心A', "
            "'网点' || (1 + i % 4), 0, '中心A', '运单' || i, printf('%012d', i), '张三', "
            "printf('2026-03-%02d 10:%02d:01', 1 + i % 28, i % 60) FROM n");
    tx.commit();
}

// What a raw read of the rows costs: the same RowSet shape straight from SQLite.
platform::RowSet readRaw(const QString& path, const char* sql, size_t* rawBytes) {
    // Opened directly and read-only, past both the server and the embedded core, so neither
    // translation nor transport is in this time.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    platform::RowSet rs;
    const int n = sqlite3_column_count(stmt);
    // Only the name is given for a field; its other properties keep their defaults.
    for (int i = 0; i < n; ++i) rs.fields.append({QString::fromUtf8(sqlite3_column_name(stmt, i))});
    *rawBytes = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        platform::Row row;
        row.reserve(n);
        for (int i = 0; i < n; ++i) {
            // Chooses by the type of the stored value and not by the declared column type, as
            // SQLite can hold different types in one column. Raw size is 8 bytes for a number and
            // the UTF-8 length for text, so a row of an integer, a real and a 6-byte text counts
            // 22. NULL adds nothing.
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                row.append(QVariant(static_cast<qint64>(sqlite3_column_int64(stmt, i))));
                *rawBytes += 8;
                break;
            case SQLITE_FLOAT:
                row.append(QVariant(sqlite3_column_double(stmt, i)));
                *rawBytes += 8;
                break;
            case SQLITE_TEXT:
                row.append(QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
                                                      sqlite3_column_bytes(stmt, i))));
                *rawBytes += sqlite3_column_bytes(stmt, i);
                break;
            default:
                row.append(QVariant());
            }
        }
        rs.rows.append(std::move(row));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rs;
}

// The floor for reading the rows: every value read once, nothing built. Returns the rows.
size_t readLean(const QString& path, const char* sql) {
    // Opens and prepares anew like readRaw, so both times include the same set-up and differ in
    // what is built from the values.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    const int n = sqlite3_column_count(stmt);
    size_t rows = 0, bytes = 0;
    int64_t sum = 0;
    double real = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++rows;
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                sum += sqlite3_column_int64(stmt, i);
                break;
            case SQLITE_FLOAT:
                real += sqlite3_column_double(stmt, i);
                break;
            case SQLITE_TEXT:
                // Asking for the text pointer makes SQLite produce the value, while the bytes are
                // not copied. The added 0 or 1 merely ties the call to a result that is used.
                bytes += size_t(sqlite3_column_bytes(stmt, i)) + (sqlite3_column_text(stmt, i) ? 0 : 1);
                break;
            default:
                break;
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (sum == 42 && real == 0.5 && bytes == 7)  // keeps the reads from being optimised away
        std::printf(" ");
    return rows;
}

// The heap's high-water mark from construction on.
class HeapPeak {
public:
    // Lowers the shared peak to the present heap, so measurements must not overlap or nest: a
    // second HeapPeak would wipe out the peak of the first. Allocations of other threads during
    // the measurement count as well.
    HeapPeak() : m_base(heapInUse()) { g_heapPeak = g_heapNow.load(); }
    // Bytes above the heap at construction at the highest point.
    size_t stop() const {
        const long long peak = g_heapPeak.load();
        return peak > static_cast<long long>(m_base) ? static_cast<size_t>(peak) - m_base : 0;
    }
    size_t base() const { return m_base; }

private:
    size_t m_base;
};

// Resident set: now and the high-water mark since the last reset (Linux).
size_t statusKb(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key)) return line.mid(int(std::strlen(key))).trimmed().split(' ').value(0).toULongLong();
    return 0;
}
void resetResidentPeak() {
    // Writing 5 here makes Linux set VmHWM back to the current resident size. If the file cannot
    // be opened, the peak remains that of the whole process so far.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

// The figures of one measured read. Heap sizes are in bytes and relative to the heap at the start;
// the resident figures are absolute and in kB.
struct Read {
    double secs = 0;
    size_t rows = 0;
    size_t peakHeap = 0;    // above the heap before, during the read
    size_t steadyHeap = 0;  // above the heap before, once done
    size_t residentPeakKb = 0;
    size_t residentBeforeKb = 0;
};

// Runs read once and takes its return value as the row count. The time includes destroying
// whatever is local to the callable, so a data set declared inside it is also torn down on the
// clock, and steadyHeap then shows just what outlives the call.
template <typename F>
Read measure(F&& read) {
    // Hands freed pages back to the system first; otherwise memory left by the previous read would
    // sit in the resident size, and this read could reuse it without showing any growth.
    malloc_trim(0);
    resetResidentPeak();
    Read r;
    r.residentBeforeKb = statusKb("VmRSS:");
    // Built after the /proc reads above, so their buffers are gone and do not enter the base or
    // the peak.
    HeapPeak peak;
    QElapsedTimer t;
    t.start();
    r.rows = read();
    r.secs = t.nsecsElapsed() / 1e9;
    // Taken before the second /proc read, whose own allocations could otherwise raise the peak.
    r.peakHeap = peak.stop();
    const size_t now = heapInUse();
    r.steadyHeap = now > peak.base() ? now - peak.base() : 0;
    r.residentPeakKb = statusKb("VmHWM:");
    return r;
}

void printRead(const char* what, const Read& r, size_t rawBytes) {
    // The resident sizes are turned into double before subtracting, as an unsigned difference
    // would wrap around if the peak were the smaller one.
    std::printf(
        "  %-34s %9.0f rows/s  heap peak %7.1f B/row (%.2fx raw), after %7.1f B/row (%.2fx raw); "
        "resident peak +%.1f MB\n",
        what, r.rows / r.secs, double(r.peakHeap) / r.rows, double(r.peakHeap) / rawBytes,
        double(r.steadyHeap) / r.rows, double(r.steadyHeap) / rawBytes,
        (double(r.residentPeakKb) - double(r.residentBeforeKb)) / 1024.0);
}

// Reads the same rows by six routes per run, so that a ratio compares times taken shortly after
// one another. It needs a table that still holds just the filled rows, so it must run before
// anything is applied.
void readFigures(const QString& path, const Server& server, int rows, int runs) {
    const char* sql = "select * from TAB_BALANCE_DETAIL";
    size_t rawBytes = 0;
    auto c = connect(server);
    c->query("select count(*) from TAB_BALANCE_DETAIL", 0);  // warm the translation and the page cache
    const auto embedded = bsrv::EmbeddedSession::open(path);
    embedded->query("select count(*) from TAB_BALANCE_DETAIL", 0);
    int columns = 0;
    std::vector<double> ratios, rowSetRatios;
    for (int run = 1; run <= runs; ++run) {
        Read lean = measure([&] { return readLean(path, sql); });
        // Also fills rawBytes and columns, on which the figures printed below depend; readRaw
        // starts its total from zero on each call, so runs do not add up.
        Read raw = measure([&] {
            platform::RowSet rs = readRaw(path, sql, &rawBytes);
            columns = int(rs.fields.size());
            return rs.rows.size();
        });
        Read viaServer = measure([&] {
            platform::ClientDataSet ds;
            ds.setRemoteServer(c.get());
            ds.setCommandText(QString::fromLatin1(sql));
            ds.open();
            return size_t(ds.recordCount());
        });
        // The same again, kept open to see what the data set holds once loaded.
        platform::ClientDataSet kept;
        // The data set is declared outside the callable so that it survives the measurement;
        // steadyHeap is then what an open data set occupies. No teardown falls into this time, but
        // the printed ratio uses viaServer, where it does.
        Read keptOpen = measure([&] {
            kept.setRemoteServer(c.get());
            kept.setCommandText(QString::fromLatin1(sql));
            kept.open();
            return size_t(kept.recordCount());
        });
        // Drops the data set's rows before the next route is measured.
        kept.close();
        Read rowSet = measure([&] { return size_t(c->query(sql, 0).rows.size()); });
        Read inProcess = measure([&] {
            platform::ClientDataSet ds;
            ds.setRemoteServer(embedded.get());
            ds.setCommandText(QString::fromLatin1(sql));
            ds.open();
            return size_t(ds.recordCount());
        });
        // A wrong count is reported but does not end the run; the figures that follow are then per
        // row actually read or per row expected, depending on the line.
        if (viaServer.rows != size_t(rows) || rowSet.rows != size_t(rows))
            std::fprintf(stderr, "expected %d rows, got %zu and %zu\n", rows, viaServer.rows, rowSet.rows);
        std::printf("read %d detail rows (%d columns, raw data %.1f bytes/row = %.1f MB), run %d of %d\n", rows,
                    columns, double(rawBytes) / rows, rawBytes / 1048576.0, run, runs);
        printRead("straight from SQLite (RowSet)", raw, rawBytes);
        printRead("data set open, balance-server", viaServer, rawBytes);
        std::printf("  %-34s heap %.1f B/row (%.2fx raw) while open\n", "  data set kept open",
                    double(keptOpen.steadyHeap) / rows, double(keptOpen.steadyHeap) / rawBytes);
        printRead("data set open, embedded core", inProcess, rawBytes);
        printRead("RowSet query, balance-server", rowSet, rawBytes);
        // How many times the lean read's time the server route took: 300 ms against 100 ms gives
        // 3.0. The lean time is the one from this same run.
        ratios.push_back(viaServer.secs / lean.secs);
        rowSetRatios.push_back(rowSet.secs / lean.secs);
        std::printf(
            "  lean raw read (sqlite3_step, values read, no objects): %.1f ms; data set open via server %.1f ms, "
            "time ratio %.2f; RowSet via server %.1f ms, time ratio %.2f; RowSet straight from SQLite %.1f ms, "
            "time ratio %.2f\n",
            lean.secs * 1e3, viaServer.secs * 1e3, ratios.back(), rowSet.secs * 1e3, rowSetRatios.back(),
            raw.secs * 1e3, raw.secs / lean.secs);
        std::printf("  client memory of the data set open: peak %.2fx raw, after %.2fx raw (aim < 2x)\n",
                    double(viaServer.peakHeap) / rawBytes, double(keptOpen.steadyHeap) / rawBytes);
    }
    // Sorted so that front, middle and back are minimum, median and maximum. With 3 runs the
    // median is element 1; with an even number it is the upper of the two middle ones. main keeps
    // runs at 1 or more, so the vectors are not empty.
    std::sort(ratios.begin(), ratios.end());
    std::sort(rowSetRatios.begin(), rowSetRatios.end());
    std::printf(
        "time ratio data set open via server / lean raw read over %d runs: min %.2f, median %.2f, max %.2f "
        "(RowSet via server: min %.2f, median %.2f)\n",
        runs, ratios.front(), ratios[ratios.size() / 2], ratios.back(), rowSetRatios.front(),
        rowSetRatios[rowSetRatios.size() / 2]);
}

void mixedFigures(const Server& server, int clients, double seconds) {
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::vector<double> readLatency, writeLatency;
    std::atomic<long> errors{0};
    std::vector<std::thread> threads;
    for (int k = 0; k < clients; ++k) {
        // k is captured by value because the loop variable changes while the threads run; the rest
        // is captured by reference and stays valid until the joins below.
        threads.emplace_back([&, k] {
            std::unique_ptr<platform::SocketConnection> c;
            try {
                // Each thread has a connection of its own, so the clients share no client-side
                // connection state and load the server side by side.
                c = connect(server);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "client %d: %s\n", k, e.what());
                ++errors;
                return;
            }
            // Seeded with the client's number, so a client draws the same sequence of reads and
            // applies in each run.
            std::mt19937 rng(k);
            std::vector<double> reads, writes;
            platform::ApplyRequest r;
            r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
            // The order of these names fixes the order of newValues below; a column added or moved
            // here has to be moved there too.
            for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                                  "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
                r.fields.append({QString::fromLatin1(n), platform::FieldType::String, true, false});
            int serial = 0;
            // Checked between requests, so one already under way is finished and still counted
            // after stop is set.
            while (!stop) {
                QElapsedTimer t;
                t.start();
                try {
                    // About one request in five is an insert. The client number and the serial
                    // keep the GUID unique among clients, as in MIX-3-0, and the serial moves on
                    // even if the apply throws.
                    if (rng() % 5 == 0) {
                        platform::ChangeRecord ch;
                        ch.newValues = {QStringLiteral("MIX-%1-%2").arg(k).arg(serial++),
                                        QDateTime::currentDateTime(),
                                        QStringLiteral("存款"),
                                        1.5,
                                        1.5,
                                        QStringLiteral("中心A"),
                                        QStringLiteral("网点%1").arg(1 + k % 4),
                                        qint64(1)};
                        r.changes = {ch};
                        c->apply(r);
                        writes.push_back(t.nsecsElapsed() / 1e6);
                    } else {
                        // The day is padded to two digits, so 7 becomes 07, and replaces both
                        // places of %2. The window holds the filled rows of minutes 0 to 10, both
                        // ends included.
                        const int day = 1 + rng() % 28;
                        c->query(QStringLiteral("select GUID, BALANCE_DATE, BALANCE_CONFIRM_MONEY, REMARK from "
                                                "TAB_BALANCE_DETAIL where SITE_NAME = '网点%1' and BALANCE_DATE "
                                                "between to_date('2026-03-%2 10:00:00','yyyy-mm-dd hh24:mi:ss') "
                                                "and to_date('2026-03-%2 10:10:00','yyyy-mm-dd hh24:mi:ss')")
                                     .arg(1 + rng() % 4)
                                     .arg(day, 2, 10, QLatin1Char('0')),
                                 0);
                        reads.push_back(t.nsecsElapsed() / 1e6);
                    }
                } catch (const std::exception& e) {
                    // A request that throws adds no latency, so the percentiles describe completed
                    // requests alone, and the client goes on with its next one.
                    ++errors;
                }
            }
            // The latencies are gathered per thread and merged once at the end, so the lock causes
            // no waiting between requests.
            std::lock_guard lock(mutex);
            readLatency.insert(readLatency.end(), reads.begin(), reads.end());
            writeLatency.insert(writeLatency.end(), writes.begin(), writes.end());
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(seconds * 1000)));
    stop = true;
    for (auto& t : threads) t.join();
    // Sorts the vector in place and picks the element at p times the count, rounded down: 250
    // samples at 0.99 give index 247. The min keeps the index inside for p near 1, and an empty
    // vector gives 0.
    auto pct = [](std::vector<double>& v, double p) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))];
    };
    std::vector<double> all = readLatency;
    all.insert(all.end(), writeLatency.begin(), writeLatency.end());
    std::printf("%d clients mixing reads and one-row applies for %.0f s\n", clients, seconds);
    std::printf("  throughput %.0f requests/s (%zu reads, %zu applies, %ld errors)\n", all.size() / seconds,
                readLatency.size(), writeLatency.size(), errors.load());
    std::printf("  latency p50 %.2f ms, p99 %.2f ms (reads p99 %.2f ms, applies p99 %.2f ms)\n", pct(all, 0.5),
                pct(all, 0.99), pct(readLatency, 0.99), pct(writeLatency, 0.99));
}

// Three applies on one connection, whose order matters: the pending rows go in first under GUIDs
// APPLY-0-i, and the last apply finds them again by those GUIDs to confirm them.
void applyFigures(const Server& server, int rows) {
    auto c = connect(server);
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                          "CENTER_NAME", "SITE_NAME", "BL_CONFIRM", "REMARK"})
        r.fields.append({QString::fromLatin1(n), platform::FieldType::String, true, false});
    double insertRate[2] = {0, 0};
    // The loop value does three jobs: it is part of the GUID, the BL_CONFIRM value of the rows,
    // and the index under which the rate is kept.
    for (int confirmed = 0; confirmed < 2; ++confirmed) {
        r.changes.clear();
        for (int i = 0; i < rows; ++i) {
            platform::ChangeRecord ch;
            ch.newValues = {QStringLiteral("APPLY-%1-%2").arg(confirmed).arg(i),
                            QDateTime::currentDateTime(),
                            QStringLiteral("存款"),
                            2.25,
                            2.25,
                            QStringLiteral("中心A"),
                            QStringLiteral("网点%1").arg(1 + i % 4),
                            qint64(confirmed),
                            QStringLiteral("批量")};
            r.changes.append(ch);
        }
        // Started after the changes have been built, so the rate covers the apply call and not the
        // making of the rows.
        QElapsedTimer t;
        t.start();
        const platform::ApplyResult result = c->apply(r);
        const double secs = t.nsecsElapsed() / 1e9;
        insertRate[confirmed] = rows / secs;
        std::printf("apply of %d inserted %s rows: %.0f rows/s (%.2f s, %d refused)\n", rows,
                    confirmed ? "confirmed (booked by the ledger)" : "pending", rows / secs, secs,
                    int(result.refused.size()));
    }
    // The pending rows confirmed in one apply: each change sets BL_CONFIRM, which books the row.
    r.changes.clear();
    // Refers to the rows of the first apply: same GUID pattern, same count, and an old BL_CONFIRM
    // of 0 as inserted. The other old values are left null.
    for (int i = 0; i < rows; ++i) {
        platform::ChangeRecord ch;
        ch.kind = platform::ChangeRecord::Kind::Modify;
        ch.oldValues = {QStringLiteral("APPLY-0-%1").arg(i),
                        QVariant(),
                        QVariant(),
                        QVariant(),
                        QVariant(),
                        QVariant(),
                        QVariant(),
                        qint64(0),
                        QVariant()};
        ch.newValues = ch.oldValues;
        // Position 7 is BL_CONFIRM in r.fields, and the flag at the same position in changed is
        // the one set to true; the three must move together if a field is inserted.
        ch.newValues[7] = qint64(1);
        ch.changed = {false, false, false, false, false, false, false, true, false};
        r.changes.append(ch);
    }
    QElapsedTimer t;
    t.start();
    const platform::ApplyResult result = c->apply(r);
    const double secs = t.nsecsElapsed() / 1e9;
    // The last figure divides by insertRate[1], the confirmed inserts: 20,000 rows/s here against
    // 10,000 there prints 2.00.
    std::printf(
        "apply confirming those %d pending rows: %.0f rows/s (%.2f s, %d refused; %.2f x the confirmed "
        "insert rate)\n",
        rows, rows / secs, secs, int(result.refused.size()), rows / secs / insertRate[1]);
}

// One client, one confirmed detail per apply, for `seconds`: the way a clerk posts.
double singleRowRate(const Server& server, const QString& tag, double seconds) {
    auto c = connect(server);
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    for (const char* n : {"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                          "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"})
        r.fields.append({QString::fromLatin1(n), platform::FieldType::String, true, false});
    int done = 0, refused = 0;
    QElapsedTimer t;
    t.start();
    while (t.nsecsElapsed() < static_cast<qint64>(seconds * 1e9)) {
        platform::ChangeRecord ch;
        ch.newValues = {QStringLiteral("ONE-%1-%2").arg(tag).arg(done),
                        QDateTime::currentDateTime(),
                        QStringLiteral("存款"),
                        1.25,
                        1.25,
                        QStringLiteral("中心A"),
                        QStringLiteral("网点%1").arg(1 + done % 4),
                        qint64(1)};
        r.changes = {ch};
        refused += int(c->apply(r).refused.size());
        ++done;
    }
    if (refused) std::fprintf(stderr, "%d single-row applies refused\n", refused);
    // Divides by the time really elapsed, since the last apply may end after the limit. Refused
    // applies are included in the count and reported separately above.
    return done / (t.nsecsElapsed() / 1e9);
}

void singleRowFigures(const QString& path, const QString& baseline, double seconds) {
    constexpr int kRounds = 3;
    std::vector<double> now, before;
    for (int round = 0; round < kRounds; ++round) {
        // One pass without a baseline, two with one. Alternating within a round spreads the growth
        // of the shared file, and slow changes in the machine's load, over both sides.
        for (int old = 0; old < (baseline.isEmpty() ? 1 : 2); ++old) {
            // Lives for one pass: its destructor ends this server before the next one opens the
            // same file.
            Server server(path, old ? baseline : QString());
            if (server.port == 0) {
                std::fprintf(stderr, "balance-server did not start\n");
                return;
            }
            const double rate = singleRowRate(server, QStringLiteral("%1-%2").arg(round).arg(old), seconds);
            (old ? before : now).push_back(rate);
        }
    }
    std::sort(now.begin(), now.end());
    std::printf("single-row confirmed applies, 1 client, %d rounds of %.0f s: median %.0f applies/s\n", kRounds,
                seconds, now[now.size() / 2]);
    // No baseline was given, so there is nothing to compare with.
    if (before.empty()) return;
    std::sort(before.begin(), before.end());
    // A last figure above 1 means that this build posts faster than the baseline: 1200 against
    // 1000 gives 1.20.
    std::printf("  baseline libraries (%s), alternate rounds: median %.0f applies/s; this build / baseline %.2f\n",
                qPrintable(baseline), before[before.size() / 2], now[now.size() / 2] / before[before.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    // As balance-server does (see there); a host program should do the same.
    const bool tzGiven = !qEnvironmentVariableIsEmpty("TZ");
    // Set before the application object and the servers exist; the servers receive it through the
    // copied environment. With TZ unset glibc looks at /etc/localtime again on each local-time
    // conversion, which would weigh on the timings.
    if (!tzGiven) qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    int rows = 100000, clients = 32, applyRows = 10000, runs = 3;
    double seconds = 20, single = 3;
    QString baseline;
    const QStringList args = app.arguments();
    // Options are read as name and value pairs; an unknown name is skipped with its value, and a
    // last name without a value is ignored.
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--rows")
            rows = args[i + 1].toInt();
        else if (args[i] == "--clients")
            clients = args[i + 1].toInt();
        else if (args[i] == "--seconds")
            seconds = args[i + 1].toDouble();
        else if (args[i] == "--apply")
            applyRows = args[i + 1].toInt();
        else if (args[i] == "--single")
            single = args[i + 1].toDouble();
        else if (args[i] == "--baseline-libs")
            baseline = args[i + 1];
        else if (args[i] == "--runs")
            runs = std::max(1, args[i + 1].toInt());
    }
    std::printf("TZ %s\n", tzGiven ? "from the environment" : "set to :/etc/localtime by the benchmark");
    QTemporaryDir dir;
    const QString path = dir.filePath("bench.db");
    fill(path, rows);
    {
        // The inner block ends this server before singleRowFigures starts its own on the same
        // file.
        Server server(path);
        if (server.port == 0) {
            std::fprintf(stderr, "balance-server did not start\n");
            return 1;
        }
        readFigures(path, server, rows, runs);
        // With 0 clients the run ends here, so the apply and single-row figures are left out too.
        if (clients == 0) return 0;
        mixedFigures(server, clients, seconds);
        applyFigures(server, applyRows);
    }
    if (single > 0) singleRowFigures(path, baseline, single);
    return 0;
}
