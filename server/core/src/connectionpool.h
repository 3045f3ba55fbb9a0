#pragma once
// The SQLite connections of one database file, shared by the sessions on it. A
// session borrows one for a command (or for as long as its transaction is open)
// and gives it back afterwards, so hundreds of logged-in clients need only as many
// connections (and file descriptors) as there are commands running at once.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace bsrv {

class DatabaseFile;
struct SessionConnection;

class ConnectionPool {
public:
    // maxOpen 0: no bound.
    ConnectionPool(const DatabaseFile& file, int maxOpen);
    ~ConnectionPool();

    // An idle connection, a new one while fewer than maxOpen are open, or the next one
    // given back within `wait`; throws remote::RemoteError "server busy" after that.
    std::unique_ptr<SessionConnection> acquire(std::chrono::milliseconds wait);
    // Whatever the connection still has open is rolled back before anyone else gets it.
    void release(std::unique_ptr<SessionConnection> connection) noexcept;

    int openCount() const;

private:
    const DatabaseFile& m_file;
    const int m_maxOpen;
    mutable std::mutex m_mutex;
    std::condition_variable m_returned;
    std::vector<std::unique_ptr<SessionConnection>> m_idle;
    int m_open = 0;
};

}  // namespace bsrv
