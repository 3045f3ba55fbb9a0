/*
 * Swaps a finished database file into the place of an existing one by renaming. The caller writes
 * the new file under the staged name and then hands that name over; the old file is moved aside
 * first, and its owner and mode are applied to the new one.
 */
#include "replacefile.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

std::string fileStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

// The same folder means the same file system, which rename() needs. For /data/bank.db and tag
// restore the result is /data/.bank.db.restore-YYYYMMDD-HHMMSS.
std::string stagedNameFor(const std::string& db, const std::string& tag) {
    const fs::path target(db);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    return (folder / ("." + target.filename().string() + "." + tag + "-" + fileStamp())).string();
}

std::string replaceDatabase(const std::string& staged, const std::string& db, const std::string& tag) {
    // Read before the renames, because owner and mode are needed once the old file has moved.
    struct stat previous {};
    const bool hadDatabase = ::stat(db.c_str(), &previous) == 0;
    std::string aside;
    if (hadDatabase) {
        aside = db + "." + tag + "-" + fileStamp();
        // A -wal left behind would sit beside the new database under its name, and the old one
        // would lack the pages in it. Companions that do not exist are skipped.
        for (const char* suffix : {"-wal", "-shm", ""}) {
            const std::string from = db + suffix;
            std::error_code ec;
            if (fs::exists(fs::symlink_status(from, ec)) && ::rename(from.c_str(), (aside + suffix).c_str()) != 0)
                throw std::runtime_error("无法把原数据库" + from + "改名保留：" + std::strerror(errno));
        }
    }
    if (::rename(staged.c_str(), db.c_str()) != 0)
        throw std::runtime_error("无法把新的数据库放到\"" + db + "\"：" + std::strerror(errno));
    if (hadDatabase) {
        // Only a privileged user may give a file away, so EPERM is accepted. The mode comes second
        // because chown can clear set-id bits.
        if (::chown(db.c_str(), previous.st_uid, previous.st_gid) != 0 && errno != EPERM)
            throw std::runtime_error("无法让\"" + db + "\"保持原来的属主：" + std::strerror(errno));
        ::chmod(db.c_str(), previous.st_mode & 07777);
    }
    const fs::path target(db);
    const std::string folder = target.has_parent_path() ? target.parent_path().string() : std::string(".");
    // Flushing the folder makes the renames themselves survive a power loss; a folder that cannot
    // be opened is no error.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return aside;
}
