// The long fault-and-load run: N clients mixing single inserts, inserts confirmed later,
// bulk runs and transactions through balance-server on loopback, first undisturbed, then
// with the server killed (-9) and restarted every M ms on average. Prints the figures of
// both runs side by side and every problem the check after the killed run found.
// bench_faultload [--clients N] [--seconds S] [--kill-ms M] [--sites N]
#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>

#include "faultload.h"

namespace {

QString prepare(const QTemporaryDir& dir, const QString& name, int sites) {
    const QString path = dir.filePath(name);
    bstore::Database db(path.toStdString());
    db.init();
    db.exec("INSERT INTO TAB_SITE (SITE_NAME, TYPE) VALUES ('中心A', '财务中心')");
    for (int i = 1; i <= sites; ++i)
        db.exec(QStringLiteral("INSERT INTO TAB_SITE (SITE_NAME, TYPE) VALUES ('网点%1', '网点');"
                               "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE) VALUES "
                               "('中心A', '网点%1', 1, '2026-01-01 00:00:00');")
                    .arg(i)
                    .toStdString());
    // The clients' employee: E1 of 网点1, password e1-pass (a cheap record of 1000 rounds).
    db.exec(
        "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE,"
        " PASSWORD_HASH, BL_OPEN) VALUES ('E1', '张一', '网点1', '会计', '1', 'pbkdf2-sha256$1000$"
        "00112233445566778899aabbccddeeff$7a09223d6b425dc2dedaf8af1d18dc4956e7f28db3c42f1ba03f322a94955b14', 1)");
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("TZ")) qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    int clients = 32, seconds = 60, killMs = 1500, sites = 8;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--clients")
            clients = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--seconds")
            seconds = std::max(1, args[i + 1].toInt());
        else if (args[i] == "--kill-ms")
            killMs = std::max(100, args[i + 1].toInt());
        else if (args[i] == "--sites")
            sites = std::max(1, args[i + 1].toInt());
    }
    QTemporaryDir dir;
    faultload::Options o;
    o.center = QStringLiteral("中心A");
    for (int i = 1; i <= sites; ++i) o.sites << QStringLiteral("网点%1").arg(i);
    o.clients = clients;
    o.employeeSite = QStringLiteral("网点1");
    o.employeeCode = QStringLiteral("E1");
    o.employeePassword = QStringLiteral("e1-pass");
    o.seconds = seconds;

    o.database = prepare(dir, QStringLiteral("calm.db"), sites);
    o.killEveryMs = 0;
    const faultload::Report calm = faultload::run(o);
    std::printf("undisturbed: %s\n", qPrintable(faultload::summary(calm)));
    std::fflush(stdout);

    o.database = prepare(dir, QStringLiteral("killed.db"), sites);
    o.killEveryMs = killMs;
    const faultload::Report killed = faultload::run(o);
    std::printf("killed:      %s\n", qPrintable(faultload::summary(killed)));
    std::printf("writes/s killed : undisturbed = %.2f\n",
                calm.writesPerSecond > 0 ? killed.writesPerSecond / calm.writesPerSecond : 0.0);
    for (const QString& p : calm.problems + killed.problems) std::printf("problem: %s\n", qPrintable(p));
    return calm.problems.isEmpty() && killed.problems.isEmpty() ? 0 : 1;
}
