#pragma once
// The save step the account and settings forms share: store what is being typed (an open
// in-grid editor or a bound box), post the record, and apply the change log with the
// forms' messages. Refused changes stay pending, so nothing typed is lost.

#include "balance_accounts_export.h"

#include <QString>

class QWidget;

namespace platform {
class ClientDataSet;
class DBGridEh;
}

class BALANCE_ACCOUNTS_EXPORT PendingEdits {
public:
    static inline const QString NothingToSave = QStringLiteral("详细：没有任何数据！");
    static inline const QString Saved = QStringLiteral("详细：数据保存成功！");
    static inline const QString SaveFailedSuffix = QStringLiteral("数据保存失败！");

    // Writes an open in-place editor of the grid into its cell. True when one was open.
    static bool CommitGridEditor(platform::DBGridEh& grid);
    // Commits the focused control's text into its field (a number or lookup box commits
    // when it loses the focus; the form's buttons are not focus stops).
    static void CommitFocusedControl(QWidget* form);
    // Stores the pending edit and posts it. False when the form's before-post check refused
    // (it has shown why; the record stays in edit).
    static bool Store(platform::ClientDataSet& cds, platform::DBGridEh* grid, QWidget* form);
    // The save action: store, "nothing to save" when the log is empty, else apply with no
    // error tolerance and report success or the server's message. True when saved.
    static bool Save(platform::ClientDataSet& cds, platform::DBGridEh* grid, QWidget* form, const QString& caption);
};
