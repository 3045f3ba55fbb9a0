/*
 * Routes each Qt event through an exception barrier, which is the main window's guarded() while
 * that window exists and a local try block otherwise.
 */
#include "hostapplication.h"

#include "hostmainwindow.h"

#include <platform/abort.h>
#include <platform/messageservice.h>

#include <exception>

HostApplication::HostApplication(int& argc, char** argv) : QApplication(argc, argv) {}

// When a handler throws, the event counts as not handled and the result is false. Abort ends the
// work without a message. The QPointer turns null once the window is destroyed, which moves late
// events to the second path.
bool HostApplication::notify(QObject* receiver, QEvent* event) {
    if (m_window) {
        bool handled = false;
        m_window->guarded([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
    // Before the main window exists and after it is gone there is no form to speak for.
    try {
        return QApplication::notify(receiver, event);
    } catch (const platform::Abort&) {
    } catch (const std::exception& e) {
        platform::MessageService::instance().warning(QStringLiteral("详细：") + QString::fromUtf8(e.what()),
                                                     QStringLiteral("结算系统"));
    } catch (...) {
        platform::MessageService::instance().warning(QStringLiteral("详细：未知错误"), QStringLiteral("结算系统"));
    }
    return false;
}
