#include "stageddatabasefile.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace {

// Fixed buffers: the signal handler may only unlink what is already spelled out.
constexpr size_t kPathMax = 4096;
constexpr const char* kCompanions[] = {"", "-wal", "-shm", "-journal"};
char g_paths[4][kPathMax + 16];
volatile sig_atomic_t g_armed = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction g_previous[3];

void removeStaged() {
    for (char* p : g_paths)
        if (p[0]) ::unlink(p);
}

void onSignal(int sig) {
    if (g_armed) removeStaged();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

std::string errorText(int error) {
    return std::strerror(error);
}

}  // namespace

StagedDatabaseFile::StagedDatabaseFile(const std::string& target) : m_target(target) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(target, ec)))
        throw std::runtime_error("\"" + target +
                                 "\" already exists; the demo writes a new database only (remove the "
                                 "file first)");
    const fs::path t(target);
    if (t.filename().empty()) throw std::runtime_error("\"" + target + "\" is not a file name");
    const fs::path folder = t.has_parent_path() ? t.parent_path() : fs::path(".");
    const std::string pattern = (folder / ("." + t.filename().string() + ".partial-XXXXXX")).string();
    if (pattern.size() > kPathMax) throw std::runtime_error("the path \"" + target + "\" is too long");
    if (g_armed) throw std::logic_error("one staged database file at a time");

    std::memset(g_paths, 0, sizeof g_paths);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &g_previous[i]);
    // The handler removes what mkstemp names in place, so a signal during or right after it
    // leaves nothing either.
    std::memcpy(g_paths[0], pattern.c_str(), pattern.size() + 1);
    g_armed = 1;
    const int fd = ::mkstemp(g_paths[0]);
    if (fd < 0) {
        const int error = errno;
        g_armed = 0;
        std::memset(g_paths, 0, sizeof g_paths);
        for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
        throw std::runtime_error("cannot create a file in \"" + folder.string() + "\": " + errorText(error));
    }
    // mkstemp makes the file readable by its owner only, the mode every new database gets.
    ::close(fd);
    m_path = g_paths[0];
    for (size_t i = 1; i < std::size(kCompanions); ++i) {
        const std::string companion = m_path + kCompanions[i];
        std::memcpy(g_paths[i], companion.c_str(), companion.size() + 1);
    }
}

StagedDatabaseFile::~StagedDatabaseFile() {
    if (!m_committed) removeStaged();
    g_armed = 0;
    std::memset(g_paths, 0, sizeof g_paths);
    for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &g_previous[i], nullptr);
}

void StagedDatabaseFile::commit() {
    // Closing the last connection checkpoints the WAL and removes it; one still there holds
    // pages the main file lacks.
    std::error_code ec;
    if (std::filesystem::file_size(m_path + "-wal", ec) > 0 && !ec)
        throw std::logic_error("the staged database " + m_path + " is still open");
    // link() never replaces an existing name, unlike rename().
    if (::link(m_path.c_str(), m_target.c_str()) != 0) {
        const int error = errno;
        if (error == EEXIST)
            throw std::runtime_error("\"" + m_target + "\" appeared while the demo was written; it was left as it is");
        throw std::runtime_error("cannot create \"" + m_target + "\": " + errorText(error));
    }
    m_committed = true;
    // From here on the target is the finished file; the staged name is only a second link to it.
    removeStaged();
    g_armed = 0;
    const std::filesystem::path t(m_target);
    const std::string folder = t.has_parent_path() ? t.parent_path().string() : std::string(".");
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}
