#pragma once
// The notifications a module form and the host exchange. The event type is the message
// number itself; the event carries the form it is about. Sent with
// QCoreApplication::sendEvent, so the receiver has handled it when the call returns.

#include <QEvent>
#include <QObject>
#include <QPointer>

namespace platform {

class HostMessageEvent : public QEvent {
public:
    // 1024 + 100 … 1024 + 103, the numbers the host has always used.
    static constexpr int FormActivated = 1124;  // form -> host
    static constexpr int FormClosed = 1125;     // form -> host, closing for good
    static constexpr int HostClosing = 1126;    // host -> form, no prompts from now on
    static constexpr int FormCreated = 1127;    // form -> host, first step of creation

    HostMessageEvent(int message, QObject* form) : QEvent(QEvent::Type(message)), m_form(form) {}

    int message() const { return int(type()); }
    QObject* form() const { return m_form; }

    static bool isHostMessage(const QEvent* e) {
        const int t = int(e->type());
        return t >= FormActivated && t <= FormCreated;
    }

private:
    QPointer<QObject> m_form;
};

}  // namespace platform
