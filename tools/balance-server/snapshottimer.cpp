/*
 * Runs one single-shot timer towards the next due time. start() first catches up a missed
 * snapshot, then arms the timer; fire() re-arms it after each step, whether the snapshot succeeded
 * or failed.
 */
#include "snapshottimer.h"

#include <QLoggingCategory>

#include "bsrv/servercore.h"
#include "bsrv/snapshotschedule.h"

Q_LOGGING_CATEGORY(lcSnapshot, "balance.snapshot")

SnapshotTimer::SnapshotTimer(bsrv::ServerCore& core, QObject* parent) : QObject(parent), m_core(core) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SnapshotTimer::fire);
}

void SnapshotTimer::start() {
    try {
        if (m_core.catchUpMonthlySnapshot(m_core.now()) > 0)
            qCInfo(lcSnapshot, "took the monthly snapshot missed while the server was down");
    } catch (const std::exception& e) {
        // A failed catch-up is only logged, so the regular schedule still starts.
        qCWarning(lcSnapshot, "catching up the monthly snapshot failed: %s", e.what());
    }
    m_due = bsrv::SnapshotSchedule::nextAfter(m_core.now());
    qCInfo(lcSnapshot, "next monthly snapshot at %s", qPrintable(m_due.toString(Qt::ISODate)));
    arm();
}

void SnapshotTimer::arm() {
    m_timer.start(bsrv::SnapshotSchedule::timerInterval(m_core.now(), m_due));
}

void SnapshotTimer::fire() {
    const QDateTime now = m_core.now();
    // QTimer counts milliseconds in an int, about 24.8 days at most, so a month cannot be one
    // wait.
    if (now < m_due) {
        arm();  // long waits go in steps of an hour
        return;
    }
    try {
        // Passes the due time rather than the current one, so a late wake-up keeps its month.
        m_core.takeMonthlySnapshot(m_due);
        qCInfo(lcSnapshot, "monthly snapshot taken for %s", qPrintable(m_due.toString(Qt::ISODate)));
    } catch (const std::exception& e) {
        qCWarning(lcSnapshot, "monthly snapshot for %s failed: %s", qPrintable(m_due.toString(Qt::ISODate)), e.what());
    }
    m_due = bsrv::SnapshotSchedule::nextAfter(now);
    arm();
}
