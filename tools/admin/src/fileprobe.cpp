#include "badmin/fileprobe.h"

#include <fcntl.h>
#include <unistd.h>

namespace badmin {

namespace {

// True when another process holds a lock that overlaps [start, start + length).
bool lockedByOther(const std::string& file, off_t start, off_t length) {
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;  // conflicts with a read lock as well
    probe.l_whence = SEEK_SET;
    probe.l_start = start;
    probe.l_len = length;
    const bool locked = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return locked;
}

// SQLite's unix locking: the -shm file's "dead man switch" byte (120 + 8 lock slots) and the main
// file's pending, reserved and shared bytes at 1 GiB.
constexpr off_t kShmDeadManSwitch = 128;
constexpr off_t kPendingByte = 0x40000000;
constexpr off_t kLockBytes = 2 + 510;

}  // namespace

bool databaseInUse(const std::string& path) {
    return lockedByOther(path + "-shm", kShmDeadManSwitch, 1) || lockedByOther(path, kPendingByte, kLockBytes);
}

}  // namespace badmin
