/*
 * Opens files or addresses with the desktop's handler and starts detached programs, unless an
 * installed hook takes over both calls and supplies their result.
 */
#include <platform/urlopener.h>

#include <QDesktopServices>
#include <QDir>
#include <QProcess>
#include <QUrl>

namespace platform {

namespace {
UrlOpener::Hook& hook() {
    static UrlOpener::Hook installed;
    return installed;
}
}  // namespace

bool UrlOpener::open(const QString& target) {
    if (hook()) return hook()(target, QStringList());
    const QString text = target.trimmed();
    if (text.isEmpty()) return false;
    // Text without a scheme is taken as a local file, relative paths being resolved against the
    // current directory.
    const QUrl url = QUrl::fromUserInput(text, QDir::currentPath(), QUrl::AssumeLocalFile);
    if (!url.isValid()) return false;
    return QDesktopServices::openUrl(url);
}

bool UrlOpener::startProgram(const QString& program, const QStringList& arguments) {
    if (hook()) return hook()(program, arguments);
    if (program.trimmed().isEmpty()) return false;
    return QProcess::startDetached(program, arguments);
}

// An empty hook restores the real behaviour.
void UrlOpener::setHook(Hook newHook) {
    hook() = std::move(newHook);
}

bool UrlOpener::hasHook() {
    return static_cast<bool>(hook());
}

}  // namespace platform
