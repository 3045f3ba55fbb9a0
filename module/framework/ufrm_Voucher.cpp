/*
 * Lets a dialog see key presses before its focused control does, through an event filter on the
 * application. eventFilter picks the presses meant for a control inside the dialog, FormKeyDown
 * turns them into a step, and StepControl finds the input to focus. Enter in the box given to
 * SetRemarkEnter also runs the stored function.
 */
#include "ufrm_Voucher.h"

#include "formscaffold.h"
#include "ureadonlylook.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QScreen>

TVoucherDialog::TVoucherDialog(QWidget* owner, Qt::WindowFlags flags) : QDialog(owner, flags) {
    setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    WatchReadOnlyLook(this);
    qApp->installEventFilter(this);  // key preview
}

TVoucherDialog::~TVoucherDialog() {
    // The application object may already be gone when the dialog is destroyed.
    if (qApp) qApp->removeEventFilter(this);
}

void TVoucherDialog::SetRemarkEnter(QWidget* remark, std::function<void()> press) {
    m_remark = remark;
    m_pressMain = std::move(press);
}

void TVoucherDialog::CentreOnDesktop() {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QWidget* TVoucherDialog::StepControl(QWidget* dialog, QWidget* from, bool forward) {
    QWidget* start = from ? from : dialog;
    QWidget* w = start;
    // The focus chain runs through the whole window; keep to the dialog's own inputs.
    for (int guard = 0; guard < 10000; ++guard) {
        // The chain is a ring, so meeting the start again means that no other input qualifies; the
        // counter bounds the walk if the start never comes up.
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start) return nullptr;
        if (w != dialog && dialog->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            return w;
    }
    return nullptr;
}

bool TVoucherDialog::FormKeyDown(QKeyEvent* event) {
    // Keypad Enter carries the keypad modifier, which would otherwise make it fail the test for no
    // modifiers.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    int step = 0;
    if (IsEnterKey(event) && mods == Qt::NoModifier)
        step = 1;
    else if (mods == Qt::ControlModifier && (key == Qt::Key_Right || key == Qt::Key_Down))
        step = 1;
    else if (mods == Qt::ControlModifier && (key == Qt::Key_Left || key == Qt::Key_Up))
        step = -1;
    if (step == 0) return false;
    QWidget* focus = QApplication::focusWidget();
    // A focus outside the dialog is dropped, so the walk starts at the dialog itself.
    if (focus && !isAncestorOf(focus)) focus = nullptr;
    if (QWidget* next = StepControl(this, focus, step > 0))
        next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    // Plain Enter returns false even after moving the focus, so the control that had it may still
    // receive the press.
    return mods == Qt::ControlModifier && qobject_cast<QAbstractSpinBox*>(focus);
}

bool TVoucherDialog::eventFilter(QObject* watched, QEvent* event) {
    // The press on its way to the focused control of the shown dialog, each press seen once.
    QWidget* focus = QApplication::focusWidget();
    if (event->type() == QEvent::KeyPress && isVisible() && focus && watched == focus && isAncestorOf(focus)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool inRemark = m_remark && watched == m_remark;  // before the keys move the focus
        const bool spent = FormKeyDown(key);
        if (inRemark && m_pressMain && IsEnterKey(key)) {
            m_pressMain();
            // The press ends here, so neither the box nor the dialog acts on this Enter again.
            return true;
        }
        if (spent) return true;
    }
    return QDialog::eventFilter(watched, event);
}
