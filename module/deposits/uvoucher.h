#pragma once
// What the voucher dialogs share: their key preview (Enter and Ctrl+arrows move between the
// inputs) and the reading and writing of the amount they book.

#include <QString>
#include <optional>

class QEvent;
class QKeyEvent;
class QObject;
class QWidget;

namespace platform {
class DBNumberEditEh;
}

namespace voucher {

// Enter, Ctrl+Right and Ctrl+Down move to the next input of the dialog, Ctrl+Left and Ctrl+Up
// to the previous one. The key goes on to the control that had the focus, except that the
// result says to spend a Ctrl+arrow on a number box: there it would step the amount by ten.
bool VoucherKeyDown(QWidget* dialog, QKeyEvent* event);

// The dialog's key preview, fed from its application-wide event filter: the key press on its
// way to the focused control of the shown dialog, each press seen once; null for any other event.
QKeyEvent* PreviewedKey(QWidget* dialog, QObject* watched, QEvent* event);

// The next (or previous) control of the dialog in tab order from `from`, wrapping; null when
// the dialog has none.
QWidget* StepControl(QWidget* dialog, QWidget* from, bool forward);

// The amount as the box shows it now: typed text that was not committed yet (the buttons take
// no focus) is committed first, so range and format are the box's own. Empty: nullopt.
std::optional<double> CommitAmount(platform::DBNumberEditEh* box);

// "%f" of the questions: two decimals, no thousands separator.
QString MoneyToQuestion(double amount);

} // namespace voucher
