#pragma once
// A throw-away PostgreSQL cluster for tests: initdb and pg_ctl from Debian's packages, a free port on
// 127.0.0.1, no Unix socket, a random password, durability off. Run as root (CI), the cluster runs
// as the unprivileged user "nobody", since PostgreSQL refuses to run as root.
//
// Under CTest the cluster is a fixture: `pgcluster start DIR` before the tests, `pgcluster stop DIR`
// after them, and BALANCE_PG_CLUSTER=DIR tells the test processes where it is. A test program run by
// hand starts a cluster of its own and stops it when it exits.
#include <memory>
#include <string>

namespace pgtest {

class PgCluster {
public:
    // initdb + pg_ctl start in dir (emptied first). Throws std::runtime_error with the reason, e.g.
    // when PostgreSQL is not installed. durable: fsync and synchronous commit on, as a
    // benchmark against PostgreSQL needs.
    static std::unique_ptr<PgCluster> start(const std::string& dir, bool durable = false);
    // The cluster `start` left in dir, not stopped by this object.
    static std::unique_ptr<PgCluster> attach(const std::string& dir);
    // The cluster of this process (see above).
    static PgCluster& shared();

    ~PgCluster();
    PgCluster(const PgCluster&) = delete;
    PgCluster& operator=(const PgCluster&) = delete;

    void stop();
    int port() const { return port_; }
    // A libpq connection string (keyword form) for database db.
    std::string connectionString(const std::string& db = "postgres") const;
    // Creates database name (UTF8, C collation) unless it exists; safe when processes race.
    void ensureDatabase(const std::string& name) const;

private:
    PgCluster() = default;
    void writeState() const;
    std::string dir_, data_, bin_, password_;
    int port_ = 0;
    bool owned_ = false;
    bool asNobody_ = false;
};

}  // namespace pgtest
