#pragma once
// libGuest.so, bound when the module loads (the fee audit's waybill query calls into it): the
// module does not start without it, as a program does not start without a library it imports.

#include "balance_feeaudit_export.h"

#include <remote/remoteserver.h>

#include <QString>

class QApplication;
class QScreen;
#include <QStringList>

namespace GuestLibrary {

using ShowQuestQueryFunction = void (*)(QStringList* list, QApplication* application, QScreen* screen,
                                        platform::RemoteServer* const* connections, int highIndex);

// Maps the library and resolves ShowQuestQuery, once; false with Error() when either fails.
// BALANCE_GUEST names the file when set; otherwise libGuest.so is looked for beside the module
// (its run path) and beside the program.
BALANCE_FEEAUDIT_EXPORT bool Bind();
// Null until Bind() succeeded.
BALANCE_FEEAUDIT_EXPORT ShowQuestQueryFunction ShowQuestQuery();
BALANCE_FEEAUDIT_EXPORT QString Error();

}  // namespace GuestLibrary
