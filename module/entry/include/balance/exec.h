#pragma once
// The module's one exported function, as the host resolves it with dlsym("exec").
//
//   application, screen  the host's objects (kept by the module)
//   connections          array of at least four connections; `high` is the index of its last
//                        element. 0: main connection, 1: AccountServer, 2: BillServer,
//                        3: ReportServer. The array is copied before use.
//   menuCode             form name followed by a three-character right code, UTF-8
//
// Errors are reported to the user inside `exec`; it never throws.

class QApplication;
class QScreen;

namespace remote {
class RemoteServer;
}
namespace platform {
using remote::RemoteServer;
}

extern "C" {
typedef void (*BalanceExecFunction)(QApplication* application, QScreen* screen,
                                    platform::RemoteServer* const* connections, int high, const char* menuCode);
}
