#pragma once
// Shows the busy cursor for the life of the object and takes it away again when the scope is
// left by any path, exceptions included. Nested busy cursors stack: leaving the inner one
// keeps the outer one showing.

#include <platform/balance_services_export.h>

namespace platform {

class BALANCE_SERVICES_EXPORT BusyCursor {
public:
    static constexpr int HostBusyCursorId = 102;

    explicit BusyCursor(int cursorId = HostBusyCursorId);
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;

private:
    bool m_pushed = false;
};

}  // namespace platform
