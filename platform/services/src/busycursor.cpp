#include <platform/busycursor.h>
#include <platform/cursorregistry.h>

#include <QGuiApplication>

namespace platform {

BusyCursor::BusyCursor(int cursorId) {
    // Console tools use the helpers too; they have no cursor to change.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    QGuiApplication::setOverrideCursor(CursorRegistry::cursorFor(cursorId));
    m_pushed = true;
}

BusyCursor::~BusyCursor() {
    if (m_pushed && qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QGuiApplication::restoreOverrideCursor();
}

}  // namespace platform
