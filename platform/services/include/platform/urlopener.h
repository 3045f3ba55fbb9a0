#pragma once
// Opens a web address, a file or a program the way the desktop would. Tests install a hook
// that records what would have been opened instead of starting a browser.

#include <platform/balance_services_export.h>

#include <QString>
#include <QStringList>
#include <functional>

namespace platform {

class BALANCE_SERVICES_EXPORT UrlOpener {
public:
    // Receives the target and, for startProgram, its arguments; returns what open would.
    using Hook = std::function<bool(const QString& target, const QStringList& arguments)>;

    // An address with a scheme, or a local path; false when nothing could be opened.
    static bool open(const QString& target);
    // Starts a program detached from this process.
    static bool startProgram(const QString& program, const QStringList& arguments);

    // An empty hook restores real opening.
    static void setHook(Hook hook);
    static bool hasHook();
};

}  // namespace platform
