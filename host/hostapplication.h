#pragma once
// The host's application object. Qt cannot carry an exception through its event loop (the
// process aborts), so whatever an event handler lets escape is caught here and shown by the
// main window as its own slots' errors are: every open form keeps its unsaved work.

#include "hostmainwindow.h"

#include <QApplication>
#include <QPointer>

class HostApplication : public QApplication {
    Q_OBJECT
public:
    HostApplication(int& argc, char** argv);

    void setMainWindow(HostMainWindow* window) { m_window = window; }
    bool notify(QObject* receiver, QEvent* event) override;

private:
    QPointer<HostMainWindow> m_window;
};
