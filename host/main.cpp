// balance-host: the MDI host of the settlement module.

#include "hostapplication.h"
#include "hostmainwindow.h"
#include "hostoptions.h"
#include "hostsession.h"
#include "logindialog.h"
#include "scriptrunner.h"

#include <platform/busycursor.h>
#include <platform/cursorregistry.h>
#include <platform/messageservice.h>

#include <QCommandLineParser>
#include <QFont>
#include <cstdio>
#include <cstring>
#include <exception>

namespace {

bool platformChosen(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) return true;
    return qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY") ||
           qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

// Without a display Qt would only say that no platform plugin could be started.
const char* const kNoDisplay =
    "balance-host: there is no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
    "  Reach the window through VNC on this machine:\n"
    "      balance-host -platform vnc:addr=127.0.0.1:port=5900 [options]\n"
    "    then connect a VNC viewer to 127.0.0.1:5900 (an SSH tunnel for a remote machine).\n"
    "  Or run an automation script without any window system:\n"
    "      balance-host -platform offscreen --script FILE [options]\n";

}  // namespace

int main(int argc, char** argv) {
    if (!platformChosen(argc, argv)) {
        std::fputs(kNoDisplay, stderr);
        return 2;
    }
    // Without TZ the C library looks at /etc/localtime again on every local time conversion;
    // named once, the zone is read once (an import stamps and converts dates on every row).
    if (!qEnvironmentVariableIsSet("TZ")) qputenv("TZ", ":/etc/localtime");
    HostApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("balance-host"));
    QApplication::setOrganizationName(QStringLiteral("balance"));
    // In place of the designs' 宋体 9 pt.
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    platform::CursorRegistry::set(platform::BusyCursor::HostBusyCursorId, QCursor(Qt::WaitCursor));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The settlement system's host program."));
    parser.addHelpOption();
    HostOptions::addCommandLineOptions(parser);
    parser.process(app);
    HostOptions options = HostOptions::fromCommandLine(parser);
    if (!options.configError.isEmpty()) {
        std::fprintf(stderr, "balance-host: %s\n", options.configError.toUtf8().constData());
        return 2;
    }

    // The main form exists before anything of the module is loaded.
    HostSession session(options);
    HostMainWindow window;
    session.attach(&window);
    app.setMainWindow(&window);

    if (!options.scriptFile.isEmpty()) {
        ScriptRunner runner(&window, &session);
        if (!runner.loadFile(options.scriptFile)) {
            std::fprintf(stderr, "%s\n", runner.error().toUtf8().constData());
            return 1;
        }
        // The script's lines still run after `close main`; the runner ends the program.
        QApplication::setQuitOnLastWindowClosed(false);
        window.show();
        runner.start();
        runner.concludeAfterExit(app.exec());
        return runner.exitCode();
    }

    window.show();
    LoginDialog login(session, options.site, options.employee, &window);
    if (login.exec() != QDialog::Accepted) return 0;
    return app.exec();
}
