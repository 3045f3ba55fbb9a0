// libBalance.so: the exported `exec` and the library's load and unload steps.

#include "uaccountsforms.h"
#include "udepositsforms.h"
#include "utransfersforms.h"
#include "ureportsforms.h"
#include "uqueriesforms.h"
#include "uentryauditforms.h"
#include "ufeeauditforms.h"
#include "udispatch.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "ulibrarystate.h"

#include <balance/exec.h>

#include <platform/messageservice.h>
#include <remote/remoteserver.h>

#include <QApplication>
#include <QVector>
#include <exception>

namespace {

const QString kCaption = QStringLiteral("DLL调用");

void reportFailure(const QString& reason) {
    platform::MessageService::instance().error(QStringLiteral("详细：因为") + reason + QStringLiteral("调用失败！"),
                                               kCaption);
}

// Runs the load steps when the library is mapped and the unload steps when it is unmapped
// (dlopen / dlclose, or program start and exit when linked directly).
struct LibraryLifetime {
    LibraryLifetime() {
        // Every form library by name, once per mapping: a class the dispatch table names is
        // found once its library has registered it.
        RegisterAccountsForms();
        RegisterDepositsForms();
        RegisterTransfersForms();
        RegisterReportsForms();
        RegisterQueriesForms();
        RegisterEntryAuditForms();
        RegisterFeeAuditForms();
        LibraryState::Load();
    }
    ~LibraryLifetime() { LibraryState::Unload(); }
};
const LibraryLifetime g_lifetime;

}  // namespace

extern "C" __attribute__((visibility("default"))) void exec(QApplication* application, QScreen* screen,
                                                            platform::RemoteServer* const* connections, int high,
                                                            const char* menuCode) {
    try {
        if (!LibraryState::Load()) {
            reportFailure(LibraryState::LoadError());
            return;
        }
        if (!connections || high < 3) {
            reportFailure(QStringLiteral("宿主传入的连接不足四个"));
            return;
        }
        const QVector<platform::RemoteServer*> servers(connections, connections + high + 1);

        if (LibraryState::Application() != application) LibraryState::BindApplication(application);
        if (LibraryState::Screen() != screen) LibraryState::BindScreen(screen);
        dm_BasicData->BindHostConnection(servers[0]);
        dm_GlobalData->AccountServer = servers[1];
        dm_GlobalData->BillServer = servers[2];
        dm_GlobalData->ReportServer = servers[3];

        try {
            DispatchMenuCode(menuCode ? QString::fromUtf8(menuCode) : QString());
        } catch (const std::exception& e) {
            reportFailure(QString::fromUtf8(e.what()));
        }
    } catch (const std::exception& e) {
        // Nothing may cross into the host: it calls through a C function pointer.
        reportFailure(QString::fromUtf8(e.what()));
    } catch (...) {
        reportFailure(QStringLiteral("未知错误"));
    }
}
