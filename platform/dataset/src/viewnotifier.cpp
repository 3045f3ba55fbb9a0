/*
 * Counts nested disables and folds changes made meanwhile into one flag, which the enable that
 * reaches zero turns into a reset.
 */
#include "viewnotifier.h"

namespace platform {

void ViewNotifier::enable(int currentRow) {
    if (m_disabled == 0) return;
    if (--m_disabled == 0 && m_dirty) {
        // Cleared before the signals, so a slot that disables and enables again sends no second
        // reset.
        m_dirty = false;
        Q_EMIT m_ds->aboutToReset();
        Q_EMIT m_ds->wasReset();
        Q_EMIT m_ds->currentChanged(currentRow);
    }
}

bool ViewNotifier::beginReset() {
    if (!announce()) return false;
    Q_EMIT m_ds->aboutToReset();
    return true;
}

void ViewNotifier::endReset(bool began, int currentRow) {
    if (!began) return;
    Q_EMIT m_ds->wasReset();
    Q_EMIT m_ds->currentChanged(currentRow);
}

void ViewNotifier::rowChanged(int row) {
    if (announce()) Q_EMIT m_ds->rowChanged(row);
}

void ViewNotifier::currentChanged(int row) {
    if (announce()) Q_EMIT m_ds->currentChanged(row);
}

}  // namespace platform
