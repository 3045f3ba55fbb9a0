#include "ulibrarystate.h"

#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uguestlibrary.h"
#include "uhostcontext.h"

#include <platform/inistorage.h>

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <exception>

namespace {

// Plain pointers only: they must be valid whatever order this library's static objects are
// built in relative to the load hook.
QApplication* g_application = nullptr;
QScreen* g_screen = nullptr;
QApplication* g_savedApplication = nullptr;
QScreen* g_savedScreen = nullptr;
QString* g_loadError = nullptr;

void setLoadError(const QString& text) {
    if (!g_loadError) g_loadError = new QString;
    *g_loadError = text;
}

}  // namespace

namespace LibraryState {

bool Load() {
    if (dm_BasicData && dm_GlobalData) return true;
    if (!qApp) {
        setLoadError(QStringLiteral("宿主程序没有应用程序对象"));
        return false;
    }
    if (!g_savedApplication) {
        g_savedApplication = qobject_cast<QApplication*>(QCoreApplication::instance());
        g_savedScreen = QGuiApplication::primaryScreen();
        g_application = g_savedApplication;
        g_screen = g_savedScreen;
    }
    // The waybill query library is imported, not looked up on demand: without it nothing starts.
    if (!GuestLibrary::Bind()) {
        setLoadError(GuestLibrary::Error());
        return false;
    }
    ResetHostLookupCache();
    if (!dm_BasicData) dm_BasicData = new Tdm_BasicData;
    try {
        dm_GlobalData = new Tdm_GlobalData;
    } catch (const std::exception& e) {
        // The constructor threw, so nothing of it is left to free.
        dm_GlobalData = nullptr;
        setLoadError(QString::fromUtf8(e.what()));
        return false;
    }
    if (!BalanceIni()) {
        const QString file =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("WindowsIni/Balance.ini"));
        SetBalanceIni(new platform::IniStorage(file));
    }
    setLoadError(QString());
    return true;
}

void Unload() {
    g_application = g_savedApplication;
    g_screen = g_savedScreen;
    delete dm_BasicData;
    dm_BasicData = nullptr;
    delete dm_GlobalData;
    dm_GlobalData = nullptr;
    delete BalanceIni();
    SetBalanceIni(nullptr);
    delete g_loadError;
    g_loadError = nullptr;
}

bool Loaded() {
    return dm_BasicData && dm_GlobalData;
}

QString LoadError() {
    return g_loadError ? *g_loadError : QString();
}

QApplication* Application() {
    return g_application;
}
QScreen* Screen() {
    return g_screen;
}
void BindApplication(QApplication* application) {
    g_application = application;
}
void BindScreen(QScreen* screen) {
    g_screen = screen;
}

}  // namespace LibraryState
