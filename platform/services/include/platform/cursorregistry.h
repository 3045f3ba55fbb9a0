#pragma once
// Cursors the host registers under its numbers (102 is its busy cursor). Code that asks for a
// number nobody registered gets the platform's wait cursor.

#include <platform/balance_services_export.h>

#include <QCursor>
#include <optional>

namespace platform {

class BALANCE_SERVICES_EXPORT CursorRegistry {
public:
    static void set(int id, const QCursor& cursor);
    static void remove(int id);
    static std::optional<QCursor> find(int id);
    // The registered cursor, or Qt::WaitCursor.
    static QCursor cursorFor(int id);
};

}  // namespace platform
