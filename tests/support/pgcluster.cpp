/*
 * Creates, shares and removes a throwaway PostgreSQL server for tests. start runs initdb and
 * pg_ctl on a new data folder and then writes a state file with the port, password and paths;
 * attach rebuilds a handle from that file, so other processes can use the same server. shared
 * keeps one handle per process, attached or started depending on the environment. A handle from
 * start owns the server and stops it when destroyed. When the caller is root, the server programs
 * run as nobody, because PostgreSQL refuses to run as root.
 */
#include "pgcluster.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace pgtest {

namespace {

// chown uses these numbers while run switches user by the name nobody, so both must mean the same
// account.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// The newest installed server programs (Debian keeps them per major version).
std::string serverBin() {
    // An empty variable counts as unset.
    if (const char* env = std::getenv("BALANCE_PG_BIN"); env && *env) return env;
    std::string best;
    int bestVersion = 0;
    std::error_code ec;
    // With an error code, a missing folder gives an empty loop instead of an exception, and the
    // clearer message below is reached.
    for (const auto& entry : fs::directory_iterator("/usr/lib/postgresql", ec)) {
        const std::string name = entry.path().filename().string();
        // Versions compare as numbers, so 16 beats 9. A name that does not start with a number
        // gives 0 and is skipped.
        const int version = std::atoi(name.c_str());
        if (version > bestVersion && fs::exists(entry.path() / "bin" / "initdb")) {
            bestVersion = version;
            best = (entry.path() / "bin").string();
        }
    }
    if (best.empty())
        throw std::runtime_error(
            "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb): run scripts/deps.sh");
    return best;
}

// Runs argv (as nobody when asked), output appended to log; returns the exit status.
int run(std::vector<std::string> argv, bool asNobody, const std::string& log) {
    // The "--" ends runuser's own options, so that flags such as -D reach the command.
    if (asNobody) argv.insert(argv.begin(), {"runuser", "-u", "nobody", "--"});
    std::vector<char*> args;
    // The pointers refer to the strings in argv, which must not change from here on.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // Opened before runuser changes the user, so nobody needs no access to the log's folder.
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        const int devnull = ::open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, 0);
        execvp(args[0], args.data());
        // Reached only if execvp failed. _exit leaves the parent's buffered output and exit
        // handlers alone, which exit would run a second time in the child.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child killed by a signal has no exit status; 128 makes it count as a failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The socket is
// closed again before the server starts, so another process can take the port in between; start
// allows for that by retrying.
int freePort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0) close(s);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    close(s);
    return ntohs(a.sin_port);
}

// Gives 32 hex digits for 16 bytes, for example "a7" for 0xA7. Hex needs no quoting in the
// connection string and contains no space that would split it when attach reads the state file.
std::string randomPassword() {
    unsigned char raw[16];
    std::ifstream in("/dev/urandom", std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(raw), sizeof raw)) throw std::runtime_error("cannot read /dev/urandom");
    static const char hex[] = "0123456789abcdef";
    std::string s;
    for (unsigned char c : raw) {
        s += hex[c >> 4];
        s += hex[c & 15];
    }
    return s;
}

// Keeps the last 2000 bytes, where the cause of a failure usually is. A file that cannot be read
// gives an empty string.
std::string tail(const std::string& path) {
    std::ifstream in(path);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

// Whether nobody can reach and write dir (every folder above it must let others through).
bool nobodyCanUse(const std::string& dir) {
    // The check has to run as nobody, since root would pass it for folders closed to others.
    return run({"test", "-w", dir, "-a", "-x", dir}, true, "/dev/null") == 0;
}

std::string stateFile(const std::string& dir) {
    return dir + "/cluster.state";
}

}  // namespace

std::unique_ptr<PgCluster> PgCluster::start(const std::string& dirIn, bool durable) {
    std::unique_ptr<PgCluster> c(new PgCluster);
    c->bin_ = serverBin();
    c->asNobody_ = geteuid() == 0;
    c->dir_ = fs::absolute(dirIn).string();
    std::error_code ec;
    // a cluster an interrupted run left behind is stopped before its folder goes
    if (fs::exists(stateFile(c->dir_))) {
        // The state file also leads to a data folder kept under /tmp, which removing dir_ alone
        // would miss. A failure is ignored because the folder is rebuilt anyway.
        try {
            attach(c->dir_)->stop();
        } catch (const std::exception&) {}
    }
    fs::remove_all(c->dir_, ec);
    fs::create_directories(c->dir_);
    // The data folder belongs to the user the server runs as; when that user cannot reach the build
    // folder, it lives in a folder of its own under /tmp.
    std::string home = c->dir_;
    if (c->asNobody_) {
        if (chown(home.c_str(), kNobody, kNogroup) != 0 || !nobodyCanUse(home)) {
            // mkdtemp writes the chosen name into this array. The prefix must match the one stop
            // looks for, or the folder would be left behind.
            char templ[] = "/tmp/balance-pg-XXXXXX";
            if (!mkdtemp(templ)) throw std::runtime_error("cannot make a folder under /tmp");
            home = templ;
            if (chown(home.c_str(), kNobody, kNogroup) != 0)
                throw std::runtime_error("cannot hand " + home + " to nobody");
        }
    }
    c->data_ = home + "/data";
    const std::string log = c->dir_ + "/pgcluster.log";
    c->password_ = randomPassword();
    const std::string pwfile = home + "/pwfile";
    {
        std::ofstream pw(pwfile);
        pw << c->password_ << "\n";
    }
    // Only the owner may read the password, so the file must then be handed to the user initdb
    // runs as.
    chmod(pwfile.c_str(), 0600);
    if (c->asNobody_ && chown(pwfile.c_str(), kNobody, kNogroup) != 0)
        throw std::runtime_error("cannot hand the password file to nobody");
    const int initdb = run({c->bin_ + "/initdb", "-D", c->data_, "-U", "balance", "--pwfile=" + pwfile, "-A",
                            "scram-sha-256", "-E", "UTF8", "--no-locale", "--no-sync"},
                           c->asNobody_, log);
    // Removed before the result is checked, so the password file goes after a failed initdb too.
    fs::remove(pwfile, ec);
    if (initdb != 0) throw std::runtime_error("initdb failed:\n" + tail(log));
    // Up to three attempts, each with a new port, in case the last one was taken meanwhile.
    for (int attempt = 0;; ++attempt) {
        c->port_ = freePort();
        // Each added piece starts with a space, which leaves unix_socket_directories empty: the
        // server listens on TCP only. Unless durable is set, it gives up crash protection for
        // speed.
        const std::string options =
            "-p " + std::to_string(c->port_) + " -c listen_addresses=127.0.0.1 -c unix_socket_directories=" +
            (durable ? std::string() : " -c fsync=off -c synchronous_commit=off -c full_page_writes=off") +
            " -c max_connections=300";
        if (run({c->bin_ + "/pg_ctl", "-D", c->data_, "-l", home + "/server.log", "-w", "-t", "60", "-o", options,
                 "start"},
                c->asNobody_, log) == 0)
            break;
        if (attempt == 2) throw std::runtime_error("pg_ctl start failed:\n" + tail(log) + tail(home + "/server.log"));
    }
    // Set only once the server is up, so an exception before this does not make the destructor
    // stop anything. The state file follows for the same reason: attach should find it only for a
    // started server.
    c->owned_ = true;
    c->writeState();
    return c;
}

// attach reads these values back in the same order, split at whitespace, so neither path may
// contain a space.
void PgCluster::writeState() const {
    const std::string path = stateFile(dir_);
    {
        std::ofstream out(path);
        out << port_ << "\n" << password_ << "\n" << data_ << "\n" << bin_ << "\n" << (asNobody_ ? 1 : 0) << "\n";
    }
    chmod(path.c_str(), 0600);
}

std::unique_ptr<PgCluster> PgCluster::attach(const std::string& dir) {
    std::ifstream in(stateFile(dir));
    std::unique_ptr<PgCluster> c(new PgCluster);
    int nobody = 0;
    // A missing file and an incomplete one both fail here. owned_ is not set, so destroying this
    // handle leaves the server running.
    if (!(in >> c->port_ >> c->password_ >> c->data_ >> c->bin_ >> nobody))
        throw std::runtime_error("no PostgreSQL cluster was started in " + dir + " (pgcluster start)");
    c->dir_ = dir;
    c->asNobody_ = nobody != 0;
    return c;
}

PgCluster& PgCluster::shared() {
    static std::unique_ptr<PgCluster> cluster;
    static std::mutex mutex;
    // Held during the start as well, so threads arriving together wait for one cluster. If
    // starting throws, cluster stays null and the next call tries again.
    std::lock_guard<std::mutex> lock(mutex);
    if (!cluster) {
        const char* dir = std::getenv("BALANCE_PG_CLUSTER");
        if (dir && *dir) {
            cluster = attach(dir);
        } else {
            // The process id keeps test programs running side by side out of each other's folders.
            // The static handle stops this server when the process exits.
            cluster = start(std::string(BALANCE_PG_BASE) + "/pgcluster-" + std::to_string(getpid()));
        }
    }
    return *cluster;
}

// An exception leaving a destructor would end the program, so failures to stop are dropped.
PgCluster::~PgCluster() {
    try {
        if (owned_) stop();
    } catch (...) {}
}

void PgCluster::stop() {
    // Cleared first, so that the destructor does not stop the server again after an explicit call.
    owned_ = false;
    // Fast mode disconnects clients instead of waiting for them, and -w returns once the server is
    // down, before its files are removed. The status is ignored, so the cleanup also happens when
    // the server was already gone.
    run({bin_ + "/pg_ctl", "-D", data_, "-m", "fast", "-w", "stop"}, asNobody_, dir_ + "/pgcluster.log");
    std::error_code ec;
    const fs::path home = fs::path(data_).parent_path();
    fs::remove_all(data_, ec);
    fs::remove(stateFile(dir_), ec);
    // Otherwise home is dir_ itself, which stays along with its log.
    if (home.string().rfind("/tmp/balance-pg-", 0) == 0) fs::remove_all(home, ec);
}

// Values are not quoted, so db must not contain spaces or quotes.
std::string PgCluster::connectionString(const std::string& db) const {
    return "host=127.0.0.1 port=" + std::to_string(port_) + " user=balance password=" + password_ + " dbname=" + db +
           " connect_timeout=10";
}

void PgCluster::ensureDatabase(const std::string& name) const {
    PGconn* conn = PQconnectdb(connectionString("postgres").c_str());
    auto done = [&] { PQfinish(conn); };
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string msg = PQerrorMessage(conn);
        done();
        throw std::runtime_error("cannot connect to the test cluster: " + msg);
    }
    // Returns whether the statement produced a row. On failure it closes the connection before
    // throwing, which also frees the advisory lock, as that belongs to the session.
    auto exec = [&](const std::string& sql, std::vector<const char*> params = {}) {
        PGresult* r = PQexecParams(conn, sql.c_str(), static_cast<int>(params.size()), nullptr, params.data(), nullptr,
                                   nullptr, 0);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        const bool exists = ok && PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) > 0;
        // The text belongs to the result and must be copied before PQclear.
        std::string msg = ok ? "" : PQresultErrorMessage(r);
        PQclear(r);
        if (!ok) {
            done();
            throw std::runtime_error(msg);
        }
        return exists;
    };
    // one process creates it; the others wait for the lock and find it
    exec("SELECT pg_advisory_lock(736175)");
    if (!exec("SELECT 1 FROM pg_database WHERE datname = $1", {name.c_str()})) {
        // CREATE DATABASE takes no parameters, so the name is quoted as an identifier with inner
        // quotes doubled: a"b becomes "a""b".
        std::string quoted = "\"";
        for (char ch : name) {
            if (ch == '"') quoted += '"';
            quoted += ch;
        }
        quoted += '"';
        // Only template0 may be copied with an encoding or locale other than its own. The C
        // collation makes plain text comparison go by bytes.
        exec("CREATE DATABASE " + quoted + " TEMPLATE template0 ENCODING 'UTF8' LC_COLLATE 'C' LC_CTYPE 'C'");
    }
    exec("SELECT pg_advisory_unlock(736175)");
    done();
}

}  // namespace pgtest
