/*
 * Keeps one process-wide table of cursors by number, where a later set replaces an earlier one and
 * lookups hand out copies.
 */
#include <platform/cursorregistry.h>

#include <QHash>

namespace platform {

namespace {
QHash<int, QCursor>& cursors() {
    // Built on first use, so registering works even during static initialisation.
    static QHash<int, QCursor> registered;
    return registered;
}
}  // namespace

void CursorRegistry::set(int id, const QCursor& cursor) {
    cursors().insert(id, cursor);
}

void CursorRegistry::remove(int id) {
    cursors().remove(id);
}

std::optional<QCursor> CursorRegistry::find(int id) {
    const auto it = cursors().constFind(id);
    if (it == cursors().constEnd()) return std::nullopt;
    return *it;
}

QCursor CursorRegistry::cursorFor(int id) {
    return find(id).value_or(QCursor(Qt::WaitCursor));
}

}  // namespace platform
