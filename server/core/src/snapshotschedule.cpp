/*
 * Finds the monthly due moments on either side of a given time, 08:59:59 on the first of a month,
 * and how long a timer may wait for one.
 */
#include "bsrv/snapshotschedule.h"

namespace bsrv {

namespace {
const QTime kSnapshotTime(8, 59, 59);

QDateTime dueInMonth(int year, int month) {
    return QDateTime(QDate(year, month, 1), kSnapshotTime);
}
}  // namespace

QDateTime SnapshotSchedule::nextAfter(const QDateTime& now) {
    const QDate d = now.date();
    QDateTime due = dueInMonth(d.year(), d.month());
    // A due moment equal to now counts as reached: at 08:59:59 on 1 December this moves on to 1
    // January, while latestAtOrBefore still returns 1 December.
    if (due <= now) {
        const QDate next = QDate(d.year(), d.month(), 1).addMonths(1);
        due = dueInMonth(next.year(), next.month());
    }
    return due;
}

QDateTime SnapshotSchedule::latestAtOrBefore(const QDateTime& now) {
    const QDate d = now.date();
    QDateTime due = dueInMonth(d.year(), d.month());
    if (due > now) {
        const QDate prev = QDate(d.year(), d.month(), 1).addMonths(-1);
        due = dueInMonth(prev.year(), prev.month());
    }
    return due;
}

int SnapshotSchedule::timerInterval(const QDateTime& now, const QDateTime& due) {
    constexpr qint64 kHour = 3600 * 1000;
    const qint64 ms = now.msecsTo(due);
    if (ms <= 0) return 0;
    // A due time ten days off gives 3600000, so the caller has to ask again after each wait.
    return static_cast<int>(std::min(ms, kHour));
}

}  // namespace bsrv
