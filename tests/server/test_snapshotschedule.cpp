/*
 * Checks two date lookups against literal times, then the interval a timer should wait before a
 * due time. Each table row gives a moment with the due times expected around it, and one helper
 * parses them as local time.
 */
#include <gtest/gtest.h>

#include "bsrv/snapshotschedule.h"

namespace {

struct Case {
    const char* now;
    const char* next;
    const char* latest;
};

class SnapshotScheduleTest : public ::testing::TestWithParam<Case> {};

QDateTime at(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm:ss");
}

TEST_P(SnapshotScheduleTest, DueAt085959OnTheFirst) {
    const Case& c = GetParam();
    EXPECT_EQ(bsrv::SnapshotSchedule::nextAfter(at(c.now)), at(c.next)) << c.now;
    EXPECT_EQ(bsrv::SnapshotSchedule::latestAtOrBefore(at(c.now)), at(c.latest)) << c.now;
}

// Rows two and three straddle the due second: at 08:59:58 the next run is still that day, while at
// exactly 08:59:59 it moves to April and the latest is that very moment.
INSTANTIATE_TEST_SUITE_P(Times, SnapshotScheduleTest,
                         ::testing::Values(Case{"2026-03-15 12:00:00", "2026-04-01 08:59:59", "2026-03-01 08:59:59"},
                                           Case{"2026-03-01 08:59:58", "2026-03-01 08:59:59", "2026-02-01 08:59:59"},
                                           Case{"2026-03-01 08:59:59", "2026-04-01 08:59:59", "2026-03-01 08:59:59"},
                                           Case{"2026-12-31 23:59:59", "2027-01-01 08:59:59", "2026-12-01 08:59:59"},
                                           Case{"2027-01-01 00:00:00", "2027-01-01 08:59:59", "2026-12-01 08:59:59"}));

TEST(SnapshotSchedule, TimerStepsNeverOverflowAndNeverGoNegative) {
    const QDateTime now = at("2026-01-31 09:00:00");
    const QDateTime due = bsrv::SnapshotSchedule::nextAfter(now);
    // The due time, 2026-02-01 08:59:59, is 86399 seconds away, so the wait is capped at one hour.
    EXPECT_EQ(bsrv::SnapshotSchedule::timerInterval(now, due), 3600 * 1000);
    EXPECT_EQ(bsrv::SnapshotSchedule::timerInterval(due.addSecs(-2), due), 2000);
    EXPECT_EQ(bsrv::SnapshotSchedule::timerInterval(due.addSecs(5), due), 0);
}

}  // namespace
