/*
 * Finds the settlement module's shared library and resolves its entry function through the dynamic
 * loader. locate picks a path, load opens it, and a set m_exec marks success: a later load returns
 * true without looking at its path. A failed load leaves both pointers null and the reason in
 * m_error.
 */
#include "modulelibrary.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>

ModuleLibrary::~ModuleLibrary() {
    // Deliberately not unloaded: forms of the module may still be tearing down with the
    // main window, and the process is ending anyway.
}

QString ModuleLibrary::locate(const QString& configured) {
    QStringList candidates;
    if (!configured.isEmpty()) candidates << configured;
    if (qEnvironmentVariableIsSet("BALANCE_MODULE")) candidates << qEnvironmentVariable("BALANCE_MODULE");
    candidates << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libBalance.so"));
#ifdef BALANCE_BUILD_MODULE_PATH
    candidates << QStringLiteral(BALANCE_BUILD_MODULE_PATH);
#endif
    for (const QString& c : candidates)
        if (QFileInfo::exists(c)) return QFileInfo(c).absoluteFilePath();
    // With no existing candidate the first one is returned, so load's error names the configured
    // path if there was one.
    return candidates.value(0);
}

bool ModuleLibrary::load(const QString& path) {
    if (m_exec) return true;
    m_path = path;
    const QByteArray file = QFile::encodeName(path);
    // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its first
    // call.
    m_handle = dlopen(file.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_error = QStringLiteral("无法加载结算模块%1：%2").arg(path, QString::fromLocal8Bit(dlerror()));
        return false;
    }
    m_exec = reinterpret_cast<BalanceExecFunction>(dlsym(m_handle, "exec"));
    if (!m_exec) {
        m_error = QStringLiteral("结算模块%1没有exec函数").arg(path);
        dlclose(m_handle);
        m_handle = nullptr;
        return false;
    }
    return true;
}
