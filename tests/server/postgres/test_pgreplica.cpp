// A database number on a streaming replica of the test cluster: queries outside a transaction read
// the replica (and may lag), writes and everything inside a transaction go to the primary.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>
#include <thread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "bpg/pgcore.h"
#include "pgcluster.h"
#include "pgserverdb.h"

namespace {

QString detailInsert(const QString& guid) {
    return QStringLiteral(
               "insert into TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
               "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM, SOURCE_TYPE) values ('%1', sysdate, "
               "'存款', 4, 4, '中心A', '网点1', 1, '用户')")
        .arg(guid);
}

int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    if (s >= 0) ::close(s);
    return port;
}

// The standby: a base backup of the cluster started on a port of its own, as the cluster runs.
class Standby {
public:
    explicit Standby(const std::string& stateDir) {
        std::ifstream in(stateDir + "/cluster.state");
        std::string data;
        int nobody = 0;
        if (!(in >> m_primaryPort >> m_password >> data >> m_bin >> nobody)) return;
        m_asNobody = nobody != 0;
        m_home = QDir::tempPath().toStdString() + "/balance-pgstandby-" + std::to_string(::getpid());
        QDir(QString::fromStdString(m_home)).removeRecursively();
        QDir().mkpath(QString::fromStdString(m_home));
        if (m_asNobody && ::chown(m_home.c_str(), 65534, 65534) != 0) return;
        m_port = freePort();
        if (m_port == 0) return;
        if (run({m_bin + "/pg_basebackup", "-h", "127.0.0.1", "-p", std::to_string(m_primaryPort), "-U", "balance",
                 "-D", m_home + "/data", "-R", "-X", "stream", "--checkpoint=fast"}) != 0)
            return;
        const std::string options = "-p " + std::to_string(m_port) +
                                    " -c listen_addresses=127.0.0.1 -c unix_socket_directories= -c hot_standby=on"
                                    " -c max_connections=300 -c fsync=off";
        m_started = run({m_bin + "/pg_ctl", "-D", m_home + "/data", "-l", m_home + "/log", "-w", "-t", "60", "-o",
                         options, "start"}) == 0;
    }
    ~Standby() {
        if (m_started) run({m_bin + "/pg_ctl", "-D", m_home + "/data", "-m", "immediate", "-w", "stop"});
        if (!m_home.empty()) QDir(QString::fromStdString(m_home)).removeRecursively();
    }
    bool started() const { return m_started; }
    // The primary's connection string with the standby's port.
    QString conninfo(const QString& primary) const {
        QString s = primary;
        s.replace(QStringLiteral("port=%1").arg(m_primaryPort), QStringLiteral("port=%1").arg(m_port));
        return s;
    }

private:
    int run(std::vector<std::string> argv) const {
        QStringList args;
        QString program;
        if (m_asNobody) {
            program = QStringLiteral("runuser");
            args << "-u"
                 << "nobody"
                 << "--";
            for (const auto& a : argv) args << QString::fromStdString(a);
        } else {
            program = QString::fromStdString(argv[0]);
            for (size_t i = 1; i < argv.size(); ++i) args << QString::fromStdString(argv[i]);
        }
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PGPASSWORD", QString::fromStdString(m_password));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(QString::fromStdString(m_home));
        // the postmaster outlives pg_ctl: no pipe of ours may stay open in it
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        p.start(program, args);
        if (!p.waitForFinished(90000)) return -1;
        return p.exitCode();
    }
    int m_primaryPort = 0, m_port = 0;
    std::string m_password, m_bin, m_home;
    bool m_asNobody = false, m_started = false;
};

long long rows(bpg::PgSession& s, int dbid) {
    return s.query(QStringLiteral("select count(*) from TAB_BALANCE_DETAIL"), dbid).rows.at(0).at(0).toLongLong();
}

TEST(PgReplica, ReportsReadTheReplicaWritesAndTransactionsNever) {
    const char* dir = std::getenv("BALANCE_PG_CLUSTER");
    if (!dir || !*dir) GTEST_SKIP() << "needs the cluster of a CTest run (BALANCE_PG_CLUSTER)";
    PgServerDb db;  // made before the base backup, so the standby has the schema
    Standby standby(dir);
    ASSERT_TRUE(standby.started());
    bpg::PgCore core(db.conninfo());
    core.setDatabase(2, standby.conninfo(db.conninfo()));
    ASSERT_TRUE(core.isReplica(2));
    EXPECT_FALSE(core.isReplica(0));
    auto s = core.openSession();

    // a write on the replica's number lands on the primary
    EXPECT_EQ(s->execute(detailInsert("R1"), 2), 1);
    EXPECT_EQ(db.scalar("SELECT count(*) FROM \"TAB_BALANCE_DETAIL\""), "1");
    for (int i = 0; i < 200 && rows(*s, 2) != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_EQ(rows(*s, 2), 1);  // and reaches the replica

    // the replica behind: its number shows the older state; a transaction reads the primary
    PGconn* replica = PQconnectdb(standby.conninfo(db.conninfo()).toStdString().c_str());
    PQclear(PQexec(replica, "SELECT pg_wal_replay_pause()"));
    s->execute(detailInsert("R2"), 0);
    EXPECT_EQ(rows(*s, 0), 2);
    EXPECT_EQ(rows(*s, 2), 1);
    s->startTransaction();
    EXPECT_EQ(rows(*s, 2), 2);
    s->rollback();
    PQclear(PQexec(replica, "SELECT pg_wal_replay_resume()"));
    PQfinish(replica);
}

}  // namespace
