/*
 * Copies a live settlement database page by page into a new file and checks that copy before it
 * gets its final name. backupDatabase takes the BackupLock, reserves a PartialFile, opens a
 * Connection on each file, steps the copy, switches it to a rollback journal and runs checkOpen on
 * it; PartialFile::keepAs comes last. When a BackupError is thrown on the way, the destructors of
 * these three types undo what was done so far. checkSettlementFile runs the same checkOpen on an
 * existing file, opened read-only.
 */
#include "badmin/databasebackup.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "badmin/schemaversion.h"
#include "bstore/database.h"
#include "bstore/ledger.h"

namespace badmin {

namespace {

namespace fs = std::filesystem;

std::string quoted(const std::string& path) {
    return "\"" + path + "\"";
}

// One backup of a database at a time, across processes; flock, so it never meets SQLite's own
// POSIX locks on the database.
class BackupLock {
public:
    explicit BackupLock(const std::string& source) {
        // The lock file stays behind after the backup. What counts is the flock on the open
        // descriptor, which the kernel drops when the process dies, so a leftover file blocks
        // nobody.
        const std::string path = source + ".backup-lock";
        // Read-only is enough for flock, and lets the server's user lock a file root made.
        m_fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
        struct stat database {};
        if (m_fd >= 0 && ::geteuid() == 0 && ::stat(source.c_str(), &database) == 0) [[maybe_unused]]
            const int ignored = ::fchown(m_fd, database.st_uid, database.st_gid);
        if (m_fd < 0)
            throw BackupError("无法建立备份锁文件" + quoted(path) + "：" + std::strerror(errno) +
                              " (cannot create the backup lock)");
        // LOCK_NB refuses at once instead of queueing. flock belongs to the open file description,
        // so a second backup inside the same process is turned away too.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(m_fd);
            throw BackupError("数据库" + quoted(source) +
                              "正在备份中，同一时间只能做一个备份，请等它完成 "
                              "(another backup of this database is running)");
        }
    }
    ~BackupLock() { ::close(m_fd); }
    BackupLock(const BackupLock&) = delete;
    BackupLock& operator=(const BackupLock&) = delete;

private:
    int m_fd = -1;
};

class Connection {
public:
    Connection(const std::string& path, int flags) {
        const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr);
        if (rc != SQLITE_OK) {
            // A failed open usually still yields a handle to close, and the destructor does not
            // run when a constructor throws. The message is copied first because sqlite3_errmsg
            // points into the handle.
            const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            sqlite3_close(m_db);
            m_db = nullptr;
            throw BackupError("数据库文件" + quoted(path) + "无法打开：" + message);
        }
        // Result codes now carry detail in their upper bits, which is why isFull masks them:
        // SQLITE_IOERR_WRITE is 778, and 778 & 0xff is 10, SQLITE_IOERR.
        sqlite3_extended_result_codes(m_db, 1);
        sqlite3_busy_timeout(m_db, 10000);
    }
    ~Connection() { close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    sqlite3* handle() const { return m_db; }
    void close() {
        if (m_db) sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            throw BackupError(message);
        }
    }
    // No row, NULL and a failed step all come back as an empty string, so a caller has to compare
    // against the value it expects.
    std::string text(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        bstore::check(m_db, sqlite3_prepare_v2(m_db, sql, -1, &stmt, nullptr), sql);
        std::string value;
        if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

// No room left: SQLite's own verdict, or the system's reason for a failed write (a quota, a file
// size limit).
bool isFull(sqlite3* db, int rc) {
    if ((rc & 0xff) == SQLITE_FULL) return true;
    const int error = db ? sqlite3_system_errno(db) : 0;
    return (rc & 0xff) == SQLITE_IOERR && (error == ENOSPC || error == EDQUOT || error == EFBIG);
}

// The text says the unfinished file is gone, which becomes true as the exception unwinds past the
// PartialFile; use it only while one is in scope.
std::string writeFailure(const std::string& destination, bool full, const std::string& detail) {
    if (full)
        return "备份目标所在的磁盘已满，备份没有完成，已删除未写完的文件；数据库本身没有改动 (" + destination +
               ": disk full)";
    return "备份写入" + quoted(destination) + "失败，已删除未写完的文件；数据库本身没有改动：" + detail;
}

// The temporary file beside the destination and its SQLite companions, removed unless kept.
class PartialFile {
public:
    explicit PartialFile(const std::string& destination) {
        const fs::path target(destination);
        if (target.filename().empty()) throw BackupError(quoted(destination) + "不是文件名 (not a file name)");
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        std::error_code ec;
        if (!fs::is_directory(folder, ec))
            throw BackupError("备份目录" + quoted(folder.string()) + "不存在 (no such folder)");
        // The same folder as the destination, because link in keepAs cannot cross file systems:
        // backups/day.db gives backups/.day.db.partial-XXXXXX, and a bare day.db gives
        // ./.day.db.partial-XXXXXX. mkstemp replaces the X's in the string itself, so `pattern`
        // then holds the real name.
        std::string pattern = (folder / ("." + target.filename().string() + ".partial-XXXXXX")).string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            throw BackupError("备份目录" + quoted(folder.string()) + "不能写入：" + std::strerror(errno) +
                              "；数据库本身没有改动 (the backup folder is not writable)");
        ::close(fd);
        m_path = pattern;
        m_folder = folder.string();
    }
    ~PartialFile() {
        if (m_kept) return;
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) ::unlink((m_path + suffix).c_str());
    }
    const std::string& path() const { return m_path; }

    // Flushes the finished file and gives it the destination name, which it never replaces.
    void keepAs(const std::string& destination) {
        // The contents are flushed before the destination name exists, so that a crash does not
        // leave that name on a file whose pages never reached the disk.
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fsync(fd) != 0) {
            const int error = errno;
            if (fd >= 0) ::close(fd);
            throw BackupError(writeFailure(destination, error == ENOSPC || error == EDQUOT, std::strerror(error)));
        }
        ::close(fd);
        ::chmod(m_path.c_str(), 0600);  // the ledger is nobody else's to read
        // link fails with EEXIST where rename would silently replace, so a file that appeared at
        // the destination since backupDatabase first looked survives.
        if (::link(m_path.c_str(), destination.c_str()) != 0) {
            const int error = errno;
            if (error == EEXIST)
                throw BackupError("备份文件" + quoted(destination) + "已存在，不会覆盖 (exists already)");
            throw BackupError(writeFailure(destination, false, std::strerror(error)));
        }
        ::unlink(m_path.c_str());
        // From here the destructor leaves the files alone. Syncing the folder is what makes the
        // new name itself durable; a failure there is ignored, as the backup is already in place.
        m_kept = true;
        const int dir = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

private:
    std::string m_path;
    std::string m_folder;
    bool m_kept = false;
};

int64_t count(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    bstore::check(db, sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), sql);
    const int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : 0;
    sqlite3_finalize(stmt);
    return n;
}

bool looksLikeSqlite(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char header[16] = {};
    const ssize_t n = ::read(fd, header, sizeof header);
    ::close(fd);
    // The literal is 15 characters plus its terminating zero, exactly the 16 bytes compared. A
    // short read fails, so an empty file is refused here although SQLite would open it as an empty
    // database.
    return n == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0;
}

// SQLite's check and the ledger's verify of an open file; throws naming the first problem.
CheckedFile checkOpen(sqlite3* db, const std::string& path) {
    CheckedFile checked;
    checked.schemaVersion = recordedSchemaVersion(db);
    if (checked.schemaVersion == 0)
        throw BackupError(quoted(path) + "不是结算数据库（没有结算表）(not a settlement database)");
    sqlite3_stmt* stmt = nullptr;
    bstore::check(db, sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr), "quick_check");
    // quick_check answers with the single row "ok" or with rows describing problems, of which the
    // first is read. If the step itself fails, `first` stays empty and the file is reported as
    // damaged as well.
    std::string first;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        first = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    if (first != "ok") throw BackupError(quoted(path) + "已损坏（SQLite 检查未通过：" + first + "）(damaged)");
    const bstore::VerifyReport report = bstore::verifyLedger(db, 5);
    if (!report.ok())
        throw BackupError(quoted(path) + "的帐务核对未通过（" + std::to_string(report.problemCount) +
                          " 个问题，第一个：" + (report.problems.empty() ? std::string() : report.problems.front()) +
                          "）(ledger verify failed)");
    checked.details = count(db, "SELECT count(*) FROM TAB_BALANCE_DETAIL");
    return checked;
}

}  // namespace

CheckedFile checkSettlementFile(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) throw BackupError("文件" + quoted(path) + "不存在 (no such file)");
    if (!looksLikeSqlite(path))
        throw BackupError(quoted(path) + "不是结算数据库（不是 SQLite 数据库文件）(not a settlement database)");
    Connection db(path, SQLITE_OPEN_READONLY);
    try {
        return checkOpen(db.handle(), path);
    } catch (const bstore::StoreError& e) {
        throw BackupError(quoted(path) + "无法读取：" + e.what() + " (cannot be read)");
    }
}

BackupResult backupDatabase(const std::string& source, const std::string& destination, const BackupOptions& options) {
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) throw BackupError("数据库文件" + quoted(source) + "不存在 (no such file)");
    if (fs::exists(fs::symlink_status(destination, ec)))
        throw BackupError("备份文件" + quoted(destination) + "已存在，不会覆盖；请换一个名字 (exists already)");
    if (!looksLikeSqlite(source))
        throw BackupError(quoted(source) + "不是结算数据库（不是 SQLite 数据库文件）(not a settlement database)");
    // Declaration order matters: locals are destroyed in reverse, so both connections close before
    // PartialFile unlinks its files, and the lock is released last.
    std::optional<BackupLock> lock;
    if (!options.sourceIsBackup) lock.emplace(source);
    PartialFile partial(destination);

    Connection from(source, options.sourceIsBackup ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE);
    if (recordedSchemaVersion(from.handle()) == 0)
        throw BackupError(quoted(source) + "不是结算数据库（没有结算表）(not a settlement database)");
    Connection to(partial.path(), SQLITE_OPEN_READWRITE);

    BackupResult result;
    // One read transaction for the whole copy: every step sees the same snapshot, so writers
    // committing meanwhile neither wait nor make the backup start over.
    from.exec("BEGIN");
    // BEGIN is deferred and takes no snapshot on its own; this first read does, and its count is
    // thrown away.
    count(from.handle(), "SELECT count(*) FROM sqlite_master");
    sqlite3_backup* backup = sqlite3_backup_init(to.handle(), "main", from.handle(), "main");
    if (!backup)
        throw BackupError(writeFailure(destination, isFull(to.handle(), sqlite3_extended_errcode(to.handle())),
                                       sqlite3_errmsg(to.handle())));
    int rc = SQLITE_OK;
    // With 4096 pages per step, a source of 10000 pages takes three steps of 4096, 4096 and 1808,
    // and the last returns SQLITE_DONE, which ends the loop. Busy and locked are retried after 20
    // ms for as long as they last, with `stop` looked at before each try; other codes leave the
    // loop and are reported below.
    while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (options.stop && options.stop->load()) {
            sqlite3_backup_finish(backup);
            throw BackupError("备份已中止（服务器停止）(backup abandoned)");
        }
        rc = sqlite3_backup_step(backup, options.pagesPerStep);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
    }
    result.pages = sqlite3_backup_pagecount(backup);
    sqlite3_backup_finish(backup);
    from.exec("COMMIT");
    if (rc != SQLITE_DONE) {
        const bool full = isFull(to.handle(), rc) || isFull(to.handle(), sqlite3_extended_errcode(to.handle()));
        throw BackupError(writeFailure(destination, full, sqlite3_errstr(rc)));
    }
    from.close();
    try {
        // A file of its own: no -wal beside it to lose when it is copied somewhere.
        if (to.text("PRAGMA journal_mode=DELETE") != "delete")
            throw BackupError(writeFailure(destination, false, "journal mode"));
        const CheckedFile checked = checkOpen(to.handle(), destination);
        result.details = checked.details;
        result.schemaVersion = checked.schemaVersion;
    } catch (const bstore::StoreError& e) {
        throw BackupError(writeFailure(destination, isFull(to.handle(), e.sqliteCode()), e.what()));
    } catch (const BackupError& e) {
        if (isFull(to.handle(), sqlite3_extended_errcode(to.handle())))
            throw BackupError(writeFailure(destination, true, e.what()));
        throw BackupError("备份写完后的检查没有通过，已删除备份：" + std::string(e.what()));
    }
    // SQLite has to let go of the file before keepAs flushes it, links it and removes the
    // temporary name.
    to.close();
    if (options.stop && options.stop->load()) throw BackupError("备份已中止，已删除未写完的文件 (backup abandoned)");
    partial.keepAs(destination);
    // The error_code overload does not throw, so a failed size query cannot make a finished backup
    // look failed; `bytes` is then -1.
    result.bytes = int64_t(fs::file_size(destination, ec));
    return result;
}

}  // namespace badmin
