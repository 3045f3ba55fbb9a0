// `balance-db sql --server` prints exactly what `balance-db sql FILE` prints (rows, row counts,
// errors), takes its password from the environment or balance-server's configuration file, and a
// wrong password is refused with status 1. Tables the server keeps are refused through the server
// but stay the administrator's to change on the file. Through the server it runs statements only
// for an employee or an administrator of the server's configuration, and the audit trail names them.
#include "serverprocess.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QCborMap>
#include <csignal>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CommandRun {
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// The administrator the servers of these tests know, and an employee of the seeded file.
const QString kAdminPassword = QStringLiteral("admin-pass");
// The record servers check kAdminPassword against. The two belong together: change one alone and
// the runs with --admin are refused.
const QByteArray kAdminRecord =
    "pbkdf2-sha256$1000$0123456789abcdef0123456789abcdef$"
    "8ea81ae21384871b24d78f31d9452327f1e10218e90e4ec8284dfd78e36b7755";

// With password empty, BALANCE_LOGIN_PASSWORD is not set at all.
CommandRun balanceDb(const QStringList& args, const QString& password = kTestPassword, const QByteArray& input = {},
                     const QMap<QString, QString>& extraEnv = {}) {
    // The child inherits the environment of the test run, so login variables set in a developer's
    // shell are removed first. Otherwise a test about a missing password could find one and pass
    // or fail by accident.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("BALANCE_LOGIN_PASSWORD");
    env.remove("BALANCE_LOGIN_USER");
    env.remove("BALANCE_EMPLOYEE_PASSWORD");
    env.insert("BALANCE_ADMIN_PASSWORD", kAdminPassword);
    if (!password.isEmpty()) env.insert("BALANCE_LOGIN_PASSWORD", password);
    // Inserted last, so that a caller can replace a default set above, as the test with a wrong
    // BALANCE_ADMIN_PASSWORD does.
    for (auto it = extraEnv.cbegin(); it != extraEnv.cend(); ++it) env.insert(it.key(), it.value());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(BALANCE_DB_PATH), args);
    if (!input.isEmpty()) p.write(input);
    // Ends standard input even when there is nothing to send, so a command that reads it sees the
    // end of the input instead of waiting until the time limit.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

// balance-db sql --server URL --admin admin ARGS...
QStringList viaServer(const QString& url, const QStringList& rest) {
    // The login comes first and rest is appended as it is, so rest may hold further options as
    // well as statements, for example --config FILE followed by a query.
    return QStringList{"sql", "--server", url, "--admin", "admin"} + rest;
}

// Gives each test its own directory with a new database of two sites and a configuration file
// naming one administrator. No server is started here, because some tests first change the file
// directly and one needs no server. A test holds its server in a local variable, which is
// destroyed before the directory that contains the database.
class RemoteSql : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        db = dir.filePath("remote.db");
        ASSERT_EQ(balanceDb({"init", db}).status, 0);
        // Two rows, 上海 and O'Neil (the doubled quote is SQL's escape for one). Later counts start
        // from these two, so another seeded row would change the expected numbers in several
        // tests.
        const CommandRun seed = balanceDb({"sql", db, "insert into tab_site(site_name,type) values('上海','网点')",
                                           "insert into tab_site(site_name,type) values('O''Neil','中心')"});
        ASSERT_EQ(seed.status, 0) << seed.err.toStdString();
        QFile f(dir.filePath("admins.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Only the record is written, not the password itself. The file is closed when SetUp
        // returns, before startServer hands its path to a server.
        f.write("[administrators]\nadmin=" + kAdminRecord + "\n");
        config = f.fileName();
    }
    // A server that knows the administrator.
    std::unique_ptr<ServerProcess> startServer() {
        // Tests check that port() is not 0 before they use the server, and print its log if it is.
        return std::make_unique<ServerProcess>(db, QStringList{"--config", config});
    }
    QTemporaryDir dir;
    QString db;
    QString config;
};

TEST_F(RemoteSql, PrintsWhatTheFileModePrints) {
    const QString query =
        "select site_name, type, nvl('', 'x') as filler, 1+2 as n, 0.1+0.2 as m "
        "from tab_site order by site_name";
    // The output of file mode is the reference for the remote run. The query has an order by, so
    // the two can be compared byte for byte.
    const CommandRun local = balanceDb({"sql", db, query});
    ASSERT_EQ(local.status, 0) << local.err.toStdString();
    auto started = startServer();
    ServerProcess& server = *started;
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const CommandRun remote = balanceDb(viaServer(server.url(), {query}));
    EXPECT_EQ(remote.status, 0) << remote.err.toStdString();
    EXPECT_EQ(remote.out, local.out);
    // Equal outputs could still be equally wrong, so one row is checked literally: nvl turns the
    // empty string into x, 1+2 gives 3, and 0.1+0.2 prints as 0.3 without the tail of binary
    // floating point.
    EXPECT_TRUE(local.out.contains("O'Neil\t中心\tx\t3\t0.3"));
}

TEST_F(RemoteSql, WrongPasswordAndBadStatementsFail) {
    auto started = startServer();
    ServerProcess& server = *started;
    ASSERT_NE(server.port(), 0);
    // Only the server's login password is wrong; the administrator's password in the environment
    // stays right. The refusal therefore comes from the first login.
    const CommandRun refused = balanceDb(viaServer(server.url(), {"select 1 from dual"}), "wrong");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.out.isEmpty());
    EXPECT_FALSE(refused.err.isEmpty());
    const CommandRun ddl = balanceDb(viaServer(server.url(), {"drop table tab_site"}));
    EXPECT_EQ(ddl.status, 1);
    // Counted on the file itself, not through the server, to show that the refused drop left the
    // table and both seeded rows in place.
    const CommandRun still = balanceDb({"sql", db, "select count(*) as c from tab_site"});
    EXPECT_EQ(still.out, QByteArray("C\n2\n"));
}

// A database file is not a server: the command points to the file mode and opens nothing.
TEST_F(RemoteSql, AnEmbeddedTargetPointsToTheFileMode) {
    // The statement is a delete on purpose: if the command opened the file after all, the count
    // below would no longer be 2.
    const CommandRun run = balanceDb({"sql", "--server", "embedded:" + db, "delete from tab_site"});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.contains("balance-db sql FILE")) << run.err.toStdString();
    EXPECT_EQ(balanceDb({"sql", db, "select count(*) as c from tab_site"}).out, QByteArray("C\n2\n"));
}

TEST_F(RemoteSql, RowCountsAndErrorsPrintAsInFileMode) {
    auto started = startServer();
    ServerProcess& server = *started;
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    struct Case {
        QString statement;
        QByteArray err;
    };
    // Each runs on the file first, then through the server, against the same state.
    const Case cases[] = {
        {"insert into tab_site(site_name,type) values('北京','网点')", "1 row affected\n"},
        {"update tab_site set type = type", "3 rows affected\n"},
        {"delete from tab_site where site_name = 'none'", "0 rows affected\n"},
    };
    // The cases depend on their order. The insert leaves 北京 in the table through its remote run,
    // so the update that follows counts 2 + 1 = 3 rows in both modes. The delete matches nothing,
    // and so needs no undoing.
    for (const Case& c : cases) {
        const CommandRun local = balanceDb({"sql", db, c.statement});
        EXPECT_EQ(local.status, 0) << local.err.toStdString();
        EXPECT_EQ(local.err, c.err) << c.statement.toStdString();
        // The local insert is undone so that the remote one starts from the same two rows. The
        // update sets type to itself and can be repeated as it is.
        if (c.statement.startsWith("insert")) {
            ASSERT_EQ(balanceDb({"sql", db, "delete from tab_site where site_name = '北京'"}).status, 0);
        }
        const CommandRun remote = balanceDb(viaServer(server.url(), {c.statement}));
        EXPECT_EQ(remote.status, 0) << remote.err.toStdString();
        // Row counts go to standard error, which leaves standard output for rows alone; that is
        // why it must be empty here.
        EXPECT_EQ(remote.err, c.err) << c.statement.toStdString();
        EXPECT_TRUE(remote.out.isEmpty());
    }
    // The first error ends the run, printed as file mode prints it; the statement after it never runs.
    const QStringList failing = {"select * from no_such_table", "insert into tab_site(site_name) values('后')"};
    const CommandRun local = balanceDb(QStringList{"sql", db} + failing);
    const CommandRun remote = balanceDb(viaServer(server.url(), failing));
    EXPECT_EQ(local.status, 1);
    EXPECT_EQ(remote.status, 1);
    EXPECT_TRUE(local.err.startsWith("balance-db sql: ")) << local.err.toStdString();
    // The whole text is compared, prefix included, so a message that revealed the server in
    // between would fail.
    EXPECT_EQ(remote.err, local.err);
    // The three rows are the two seeded ones and 北京. A row 后 from either run would make it four or
    // five, so this one count covers both modes.
    EXPECT_EQ(balanceDb({"sql", db, "select count(*) as c from tab_site"}).out, QByteArray("C\n3\n"));
}

TEST_F(RemoteSql, PasswordFromTheEnvironmentElseFromTheServersConfigurationFile) {
    auto started = startServer();
    ServerProcess& server = *started;
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    // Returns the path, and the file is closed by then, so a command started afterwards reads the
    // complete text.
    auto writeConfig = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        return f.fileName();
    };
    const QString good =
        writeConfig("good.ini", "[server]\nport=8866\n[login]\nuser=ST\npassword=" + kTestPassword.toUtf8() + "\n");
    const QString wrong = writeConfig("wrong.ini", "[login]\npassword=not-it\n");
    const QString none = writeConfig("none.ini", "[server]\nport=8866\n");
    const QString query = "select count(*) as c from tab_site";

    // The empty second argument leaves BALANCE_LOGIN_PASSWORD unset, so the password can only have
    // come from good.ini.
    const CommandRun fromFile = balanceDb(viaServer(server.url(), {"--config", good, query}), {});
    EXPECT_EQ(fromFile.status, 0) << fromFile.err.toStdString();
    EXPECT_EQ(fromFile.out, QByteArray("C\n2\n"));
    // The environment holds the right password and the file a wrong one, so success shows which of
    // them is used.
    const CommandRun envWins = balanceDb(viaServer(server.url(), {"--config", wrong, "--user", "ST", query}));
    EXPECT_EQ(envWins.status, 0) << envWins.err.toStdString();
    // The same file without the variable must fail. This proves that its password is really read,
    // and gives the check before it its meaning.
    const CommandRun wrongInFile = balanceDb(viaServer(server.url(), {"--config", wrong, query}), {});
    EXPECT_EQ(wrongInFile.status, 1);
    EXPECT_TRUE(wrongInFile.out.isEmpty());

    // Without any password nothing is sent, and the message says where one comes from.
    for (const QStringList& args :
         {viaServer(server.url(), {query}), viaServer(server.url(), {"--config", none, query})}) {
        // Two ways to have no password: no configuration file at all, and one without a [login]
        // section.
        const CommandRun missing = balanceDb(args, {});
        EXPECT_EQ(missing.status, 1);
        EXPECT_TRUE(missing.err.startsWith("balance-db sql: no login password")) << missing.err.toStdString();
        EXPECT_TRUE(missing.err.contains("BALANCE_LOGIN_PASSWORD")) << missing.err.toStdString();
    }
    const CommandRun unreadable =
        balanceDb(viaServer(server.url(), {"--config", dir.filePath("absent.ini"), query}), {});
    // A file that was named but cannot be opened is an error of its own, and the message names it
    // instead of saying that no password was given.
    EXPECT_EQ(unreadable.status, 1);
    EXPECT_TRUE(unreadable.err.contains("absent.ini")) << unreadable.err.toStdString();
}

TEST_F(RemoteSql, ServerTablesAreRefusedThroughTheServerButNotOnTheFile) {
    auto started = startServer();
    ServerProcess& server = *started;
    ASSERT_NE(server.port(), 0) << server.log().toStdString();
    const QString reset = "update ora_sequences set value = 0";
    const CommandRun refused = balanceDb(viaServer(server.url(), {reset}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refused.err.contains("ORA_SEQUENCES cannot be changed from a workstation"))
        << refused.err.toStdString();
    // An insert into a second table, so the rule is shown for more than one table and one kind of
    // statement.
    const CommandRun employee = balanceDb(
        viaServer(server.url(), {"insert into tab_employee (employee_code, employee_name) values ('1', 'x')"}));
    EXPECT_EQ(employee.status, 1);
    EXPECT_TRUE(employee.err.contains("TAB_EMPLOYEE cannot be changed from a workstation"))
        << employee.err.toStdString();
    // The administrator's own command on the file is not the server's client.
    const CommandRun admin = balanceDb({"sql", db, reset});
    // The very statement refused above succeeds here while the server is running, so it was
    // refused for the way it came and not for its text.
    EXPECT_EQ(admin.status, 0) << admin.err.toStdString();
    EXPECT_EQ(admin.err, QByteArray("1 row affected\n"));
}

TEST_F(RemoteSql, StatementsRunForANamedEmployeeOrAdministratorAndTheAuditTrailNamesThem) {
    // An employee whose record balance-db makes from the password on standard input.
    const CommandRun record = balanceDb({"password-record"}, kTestPassword, "e7-pass\n");
    ASSERT_EQ(record.status, 0) << record.err.toStdString();
    // The output ends in a line break, which must not get into the SQL literal below.
    const QString hash = QString::fromUtf8(record.out.trimmed());
    ASSERT_TRUE(hash.startsWith("pbkdf2-sha256$")) << hash.toStdString();
    // Written to the file directly, since the server refuses changes to TAB_EMPLOYEE by statement.
    // The site is 上海, one of the seeded ones, and so the employee logs in as 上海/E7.
    ASSERT_EQ(balanceDb({"sql", db,
                         "insert into tab_employee (employee_code, employee_name, owner_site, password_hash, bl_open) "
                         "values ('E7', '王七', '上海', '" +
                             hash + "', 1)"})
                  .status,
              0);
    auto started = startServer();
    ASSERT_NE(started->port(), 0) << started->log().toStdString();
    const QString url = started->url();

    // The server password alone runs nothing.
    const CommandRun anonymous = balanceDb({"sql", "--server", url, "select count(*) as c from tab_site"});
    EXPECT_EQ(anonymous.status, 1);
    EXPECT_TRUE(anonymous.err.contains("--employee SITE/CODE")) << anonymous.err.toStdString();
    const CommandRun wrongAdmin =
        balanceDb(viaServer(url, {"select 1 from dual"}), kTestPassword, {}, {{"BALANCE_ADMIN_PASSWORD", "not-it"}});
    EXPECT_EQ(wrongAdmin.status, 1);
    EXPECT_TRUE(wrongAdmin.err.contains("管理员登录被拒绝")) << wrongAdmin.err.toStdString();

    // This insert and the employee's update below are the two changes the audit trail must show,
    // in this order. Another successful change through the server in this test would alter the
    // line count checked later.
    const CommandRun byAdmin =
        balanceDb(viaServer(url, {"insert into tab_site(site_name,type) values('北京','网点')"}));
    ASSERT_EQ(byAdmin.status, 0) << byAdmin.err.toStdString();
    const QStringList asEmployee = {"sql", "--server", url, "--employee", "上海/E7"};
    const QMap<QString, QString> employeePassword{{"BALANCE_EMPLOYEE_PASSWORD", "e7-pass"}};
    // Changes type from 网点 to 中心, which is the TYPE expected in the last column of the audit line.
    const CommandRun byEmployee =
        balanceDb(asEmployee + QStringList{"update tab_site set type = '中心' where site_name = '北京'"}, kTestPassword,
                  {}, employeePassword);
    ASSERT_EQ(byEmployee.status, 0) << byEmployee.err.toStdString();
    const CommandRun wrongEmployee = balanceDb(asEmployee + QStringList{"select 1 from dual"}, kTestPassword, {},
                                               {{"BALANCE_EMPLOYEE_PASSWORD", "e7-wrong"}});
    EXPECT_EQ(wrongEmployee.status, 1);

    // No client reads or rewrites the trail, whoever it logged in as.
    for (const QString& sql : {QString("select * from tab_audit_trail"), QString("delete from tab_audit_trail"),
                               QString("update tab_audit_trail set employee_code = 'X'")}) {
        const CommandRun touched = balanceDb(asEmployee + QStringList{sql}, kTestPassword, {}, employeePassword);
        EXPECT_EQ(touched.status, 1) << sql.toStdString();
        EXPECT_TRUE(touched.err.contains("TAB_AUDIT_TRAIL cannot be read or changed from a workstation"))
            << touched.err.toStdString();
        // The administrator is refused as well, so the higher right does not open the trail.
        EXPECT_EQ(balanceDb(viaServer(url, {sql})).status, 1) << sql.toStdString();
    }

    const CommandRun audit = balanceDb({"audit", db});
    ASSERT_EQ(audit.status, 0) << audit.err.toStdString();
    // Trimming removes white space at the end of the whole output. That is harmless because the
    // last line ends in TYPE; an insert line ends in an empty column and would lose its final tab
    // if it came last.
    const QList<QByteArray> lines = audit.out.trimmed().split('\n');
    // The header and two changes. The seeded sites and the employee were written on the file, and
    // the refused statements changed nothing, so none of them has a line.
    ASSERT_EQ(lines.size(), 3) << audit.out.toStdString();
    EXPECT_EQ(lines[0],
              "AUDIT_ID\tAUDIT_TIME\tACTOR_KIND\tEMPLOYEE_CODE\tEMPLOYEE_NAME\tSITE_NAME\tWORKSTATION\t"
              "TABLE_NAME\tKEY_TEXT\tCHANGE_KIND\tCHANGED_COLUMNS");
    const QList<QByteArray> insert = lines[1].split('\t');
    const QList<QByteArray> update = lines[2].split('\t');
    // split keeps empty parts, so the insert has 11 fields like the header although its last one
    // is empty.
    ASSERT_EQ(insert.size(), 11);
    ASSERT_EQ(update.size(), 11);
    // Fields 2 to 5 are the actor's kind, code, name and site. An administrator of the
    // configuration belongs to no site, hence the empty fourth value.
    EXPECT_EQ(insert.mid(2, 4), (QList<QByteArray>{"administrator", "admin", "admin", ""}));
    EXPECT_TRUE(insert[6].startsWith("127.0.0.1:")) << "the workstation is the peer" << insert[6].toStdString();
    // Fields 7 to 10: table, key, kind of change and changed columns. An insert lists no columns,
    // whereas the update below names the one it changed.
    EXPECT_EQ(insert.mid(7), (QList<QByteArray>{"TAB_SITE", "SITE_NAME=北京", "insert", ""}));
    EXPECT_EQ(update.mid(2, 4), (QList<QByteArray>{"employee", "E7", "王七", "上海"}));
    EXPECT_EQ(update.mid(7), (QList<QByteArray>{"TAB_SITE", "SITE_NAME=北京", "update", "TYPE"}));
    // A time in another format would parse to an invalid date, which does not equal today, so this
    // checks the format as well as the day.
    EXPECT_EQ(QDateTime::fromString(QString::fromUtf8(update[1]), "yyyy-MM-dd HH:mm:ss").date(), QDate::currentDate());

    // Filters by table and time.
    EXPECT_EQ(balanceDb({"audit", db, "--table", "tab_balance_detail"}).out.trimmed().split('\n').size(), 1);
    EXPECT_EQ(balanceDb({"audit", db, "--since", "2999-01-01"}).out.trimmed().split('\n').size(), 1);
    EXPECT_EQ(balanceDb({"audit", db, "--table", "TAB_SITE", "--since", "2000-01-01"}).out.trimmed().split('\n').size(),
              3);
}

// ---- employee administration through the server ---------------------------------------------

// One request after the server login (and the person's login, when given); the reply's members.
QCborMap askServer(quint16 port, const QList<QCborMap>& requests) {
    // Each call opens a connection of its own, so an employee login lasts only for the requests in
    // the same list. To act as an employee, put employeeLogin first and the request after it.
    RawClient client(port);
    client.login();
    // Takes the reply to the server login off the connection; otherwise each later reply would be
    // matched with the wrong request.
    if (!client.reply()) return {};
    QCborMap last;
    for (const QCborMap& r : requests) {
        client.send(r);
        // A missing reply becomes an empty map, in which a looked-up member reads as false or as
        // an empty string.
        last = client.reply().value_or(QCborMap());
    }
    return last;
}

QCborMap request(const char* name, std::initializer_list<std::pair<const char*, QCborValue>> members) {
    // Starts from the message op makes for this name and adds the members. The keys are C strings
    // so that callers can write them as plain literals.
    QCborMap m = op(name);
    for (const auto& [key, value] : members) m.insert(QString::fromLatin1(key), value);
    return m;
}

QCborMap employeeLogin(const QString& code, const QString& password) {
    // The site is fixed because the employees of these tests all belong to 上海.
    return request("employee-login", {{"site", "上海"}, {"code", code}, {"password", password}});
}

QCborMap changeOwnPassword(const QString& code, const QString& oldPassword, const QString& newPassword) {
    // Carries the old password itself, so it works straight after the server login, with no
    // employee-login before it.
    return request("change-password",
                   {{"site", "上海"}, {"code", code}, {"password", oldPassword}, {"newpassword", newPassword}});
}

TEST_F(RemoteSql, EmployeesAreAdministeredThroughTheServerByAdministratorsOnly) {
    auto started = startServer();
    ASSERT_NE(started->port(), 0) << started->log().toStdString();
    const quint16 port = started->port();
    const QString url = started->url();
    const QStringList asAdmin = {"--server", url, "--admin", "admin"};
    // Puts the login between the action and its arguments, for example: employee add --server URL
    // --admin admin 上海 A1. The input carries the new password for add and set-password, while env
    // carries the password of the employee who runs the command.
    auto employee = [&](const QString& action, const QStringList& rest, const QStringList& login,
                        const QByteArray& input = {}, const QMap<QString, QString>& env = {}) {
        return balanceDb(QStringList{"employee", action} + login + rest, kTestPassword, input, env);
    };

    // The administrator of the configuration adds an administrator and a clerk.
    const CommandRun addAdmin =
        employee("add", {"上海", "A1", "管理员甲", "--administrator"}, asAdmin, "Admin-Pass-1\n");
    ASSERT_EQ(addAdmin.status, 0) << addAdmin.err.toStdString();
    const CommandRun addClerk = employee("add", {"上海", "C1", "职员乙", "--type", "会计"}, asAdmin, "Clerk-Pass-1\n");
    ASSERT_EQ(addClerk.status, 0) << addClerk.err.toStdString();
    const CommandRun listed = employee("list", {}, asAdmin);
    ASSERT_EQ(listed.status, 0) << listed.err.toStdString();
    // The two rows differ where the commands did: A1 has no type and a 1 in the column before the
    // last, C1 has the type 会计 and a 0 there.
    EXPECT_TRUE(listed.out.contains("A1\t管理员甲\t上海\t\t1\t1\tset\t\t\t1\t1\n")) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains("C1\t职员乙\t上海\t会计\t1\t1\tset\t\t\t0\t1\n")) << listed.out.toStdString();

    // Both must choose their own password first; then the clerk is refused every command.
    const QMap<QString, QString> clerk{{"BALANCE_EMPLOYEE_PASSWORD", "Clerk-Own-2"}};
    const QStringList asClerk = {"--server", url, "--employee", "上海/C1"};
    // The password was chosen by somebody else, so the login says that it must be changed. The two
    // changes that follow have to come before the commands below, which log in with the new
    // passwords.
    EXPECT_TRUE(askServer(port, {employeeLogin("C1", "Clerk-Pass-1")}).value("mustchange").toBool());
    EXPECT_TRUE(askServer(port, {changeOwnPassword("C1", "Clerk-Pass-1", "Clerk-Own-2")}).value("accepted").toBool());
    EXPECT_TRUE(askServer(port, {changeOwnPassword("A1", "Admin-Pass-1", "Admin-Own-2")}).value("accepted").toBool());
    for (const auto& [action, rest] : {std::pair{QString("list"), QStringList{}},
                                       {QString("disable"), QStringList{"A1"}},
                                       {QString("grant-admin"), QStringList{"C1"}}}) {
        // The clerk's login is correct here, so the refusal is about the right. It covers reading
        // the list, acting on someone else, and the clerk making themselves an administrator.
        const CommandRun refused = employee(action, rest, asClerk, {}, clerk);
        EXPECT_EQ(refused.status, 1) << action.toStdString();
        EXPECT_TRUE(refused.err.contains("只有管理员可以维护职员")) << refused.err.toStdString();
    }
    // Nor does a raw request get further, before or after an employee login.
    const QCborMap raw = request("employee-admin", {{"action", "set-password"}, {"code", "A1"}, {"password", "x"}});
    // The request skips balance-db and whatever it checks, so the answer is the server's own. With
    // no employee login it asks for one; after the clerk's login it says that this is for
    // administrators.
    EXPECT_TRUE(askServer(port, {raw}).value("error").toString().contains("请先以职员身份登录"));
    EXPECT_TRUE(
        askServer(port, {employeeLogin("C1", "Clerk-Own-2"), raw}).value("error").toString().contains("只有管理员"));

    // The employee administrator resets the clerk's password (which the clerk must change again),
    // disables and enables, and cannot take their own right away.
    const QMap<QString, QString> admin1{{"BALANCE_EMPLOYEE_PASSWORD", "Admin-Own-2"}};
    const QStringList asA1 = {"--server", url, "--employee", "上海/A1"};
    const CommandRun reset = employee("set-password", {"C1"}, asA1, "Clerk-Reset-3\n", admin1);
    ASSERT_EQ(reset.status, 0) << reset.err.toStdString();
    // The reset takes effect at once: the password the clerk had chosen no longer works, and the
    // new one again has to be changed.
    EXPECT_FALSE(askServer(port, {employeeLogin("C1", "Clerk-Own-2")}).value("accepted").toBool());
    EXPECT_TRUE(askServer(port, {employeeLogin("C1", "Clerk-Reset-3")}).value("mustchange").toBool());
    ASSERT_EQ(employee("disable", {"C1"}, asA1, {}, admin1).status, 0);
    // The password is the right one, so the refusal comes from the disabled login. The clerk is
    // enabled again straight afterwards.
    EXPECT_TRUE(askServer(port, {employeeLogin("C1", "Clerk-Reset-3")}).value("message").toString().contains("已停用"));
    ASSERT_EQ(employee("enable", {"C1"}, asA1, {}, admin1).status, 0);

    struct Case {
        QString action;
        QStringList rest;
        QByteArray input;
        QByteArray message;
    };
    const Case refusals[] = {
        {"revoke-admin", {"A1"}, {}, "不能取消自己的管理员权限"},
        {"disable", {"A1"}, {}, "不能停用自己的登录"},
        {"disable", {"NOPE"}, {}, "不存在"},
        {"add", {"上海", "C1", "重复"}, "Good-Pass-9\n", "已存在"},
        {"add", {"没有的网点", "C2", "丙"}, "Good-Pass-9\n", "网点“没有的网点”不存在"},
        {"set-password", {"C1"}, "short\n", "至少要有 8 个字符"},
    };
    // The commands run as A1, who has the right to administer, so each refusal comes from its own
    // rule: acting on oneself, an unknown code, a code already taken, an unknown site, and a
    // password of 5 characters where 8 are needed.
    for (const Case& c : refusals) {
        const CommandRun run = employee(c.action, c.rest, asA1, c.input, admin1);
        EXPECT_EQ(run.status, 1) << c.action.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << c.action.toStdString() << ": " << run.err.toStdString();
    }
    // The server holds to the rules whatever a client checked.
    const QCborMap weak = request("employee-admin", {{"action", "set-password"}, {"code", "C1"}, {"password", "c1"}});
    // Sent as a raw request after A1's login, so neither the client's checks nor a missing right
    // can be what stops the password of two characters.
    EXPECT_TRUE(askServer(port, {employeeLogin("A1", "Admin-Own-2"), weak})
                    .value("error")
                    .toString()
                    .contains("至少要有 8 个字符"));

    // A right taken away counts at once.
    ASSERT_EQ(employee("revoke-admin", {"A1"}, asAdmin).status, 0);
    // A1's password is still valid; only the right is gone. The configuration's administrator
    // could take it away, although A1 was refused the same action on themselves.
    EXPECT_EQ(employee("list", {}, asA1, {}, admin1).status, 1);

    // Every change in the trail, under who made it; no password anywhere.
    const CommandRun trail = balanceDb({"audit", db, "--table", "TAB_EMPLOYEE"});
    ASSERT_EQ(trail.status, 0) << trail.err.toStdString();
    // Three by the configuration's administrator: adding A1, adding C1 and revoking A1's right.
    // Four by A1: the change of their own password, then C1's reset, disabling and enabling. One
    // by C1: their own password. Refused commands leave no line, so a new successful step above
    // must be added to these counts.
    EXPECT_EQ(trail.out.count("\tadministrator\tadmin\tadmin\t"), 3) << trail.out.toStdString();
    EXPECT_EQ(trail.out.count("\temployee\tA1\t管理员甲\t上海\t"), 4) << trail.out.toStdString();
    EXPECT_EQ(trail.out.count("\temployee\tC1\t职员乙\t上海\t"), 1) << trail.out.toStdString();
    // The trail names the changed columns but not their values, so a new password shows up as
    // PASSWORD_HASH and no more.
    EXPECT_TRUE(trail.out.contains("\tEMPLOYEE_CODE=C1\tupdate\tPASSWORD_HASH,BL_CHANGE_PASSWORD\n"));
    EXPECT_TRUE(trail.out.contains("\tEMPLOYEE_CODE=A1\tupdate\tBL_ADMIN\n"));
    // The server is stopped first, so that its log is complete when it is searched for the
    // passwords.
    started->signal(SIGTERM);
    started->waitForExit();
    for (const char* secret : {"Admin-Pass-1", "Clerk-Pass-1", "Clerk-Own-2", "Admin-Own-2", "Clerk-Reset-3"}) {
        EXPECT_FALSE(trail.out.contains(secret));
        EXPECT_FALSE(started->log().contains(secret)) << secret;
    }
}

}  // namespace

int main(int argc, char** argv) {
    // This program has its own main because Qt expects an application object to exist while its
    // event-driven classes are in use; it must outlive the tests.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit status, by which CTest tells a failed run from a good one.
    return RUN_ALL_TESTS();
}
