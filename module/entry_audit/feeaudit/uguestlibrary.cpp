#include "uguestlibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <dlfcn.h>

namespace {

// Plain pointers: valid whatever order the module's static objects are built in.
GuestLibrary::ShowQuestQueryFunction g_call = nullptr;
QString* g_error = nullptr;

void setError(const QString& text) {
    if (!g_error) g_error = new QString;
    *g_error = text;
}

}  // namespace

namespace GuestLibrary {

bool Bind() {
    if (g_call) return true;
    QStringList candidates;
    if (qEnvironmentVariableIsSet("BALANCE_GUEST")) {
        candidates << qEnvironmentVariable("BALANCE_GUEST");
    } else {
        // A bare name is searched in this library's run path: the module's own folder once installed.
        candidates << QStringLiteral("libGuest.so");
        if (QCoreApplication::instance())
            candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libGuest.so"));
    }
    QString reason;
    for (const QString& file : candidates) {
        // Never unmapped: its window classes may outlive a reload of the module.
        void* handle = dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!handle) {
            if (reason.isEmpty()) reason = QString::fromLocal8Bit(dlerror());
            continue;
        }
        g_call = reinterpret_cast<ShowQuestQueryFunction>(dlsym(handle, "ShowQuestQuery"));
        if (g_call) {
            setError(QString());
            return true;
        }
        reason = QStringLiteral("%1没有ShowQuestQuery函数").arg(file);
    }
    setError(QStringLiteral("无法加载运单查询库libGuest.so（%1）").arg(reason));
    return false;
}

ShowQuestQueryFunction ShowQuestQuery() {
    return g_call;
}

QString Error() {
    return g_error ? *g_error : QString();
}

}  // namespace GuestLibrary
