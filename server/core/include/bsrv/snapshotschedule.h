#pragma once
// When the ledger's monthly balance snapshot is due: 08:59:59 on the first day of
// every month, server local time.

#include <QDateTime>

#include "bsrv/core_export.h"

namespace bsrv {

class BSRV_CORE_EXPORT SnapshotSchedule {
public:
    // The first snapshot time strictly after `now`.
    static QDateTime nextAfter(const QDateTime& now);
    // The latest snapshot time at or before `now`.
    static QDateTime latestAtOrBefore(const QDateTime& now);
    // Milliseconds for a QTimer towards `due`, capped so that an int never
    // overflows and a changed system clock is noticed within the hour.
    static int timerInterval(const QDateTime& now, const QDateTime& due);
};

}  // namespace bsrv
