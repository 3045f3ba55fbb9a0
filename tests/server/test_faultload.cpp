// The short fault-and-load run (bench/server/bench_faultload runs the long one): clients
// writing in every way at once while balance-server is killed and restarted.
#include <gtest/gtest.h>

#include <cstdio>

#include "faultload.h"
#include "testdatabase.h"

namespace {

TEST(FaultLoad, KilledAgainAndAgainUnderMixedWritesLosesAndDoublesNothing) {
    TestDatabase db;
    faultload::Options o;
    o.database = db.path();
    o.center = QStringLiteral("中心A");
    o.sites = {QStringLiteral("网点1"), QStringLiteral("网点2")};
    o.clients = 8;
    o.seconds = 8;
    o.killEveryMs = 900;
    o.employeeSite = kEmployee1.site;
    o.employeeCode = kEmployee1.code;
    o.employeePassword = kEmployee1.password;
    const faultload::Report r = faultload::run(o);
    std::printf("fault load: %s\n", qPrintable(faultload::summary(r)));
    EXPECT_TRUE(r.problems.isEmpty()) << r.problems.join('\n').toStdString();
    EXPECT_GE(r.kills, 5);
    // Under a loaded machine few writes get through between kills; enough to have been killed
    // under, still checked row by row above.
    EXPECT_GT(r.acknowledged, 30) << "too little got through to prove anything";
}

}  // namespace
