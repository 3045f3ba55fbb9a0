#include "uvoucher.h"
#include "formscaffold.h"

#include <platform/dbnumberediteh.h>

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>

namespace voucher {

QKeyEvent* PreviewedKey(QWidget* dialog, QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType() || !dialog->isVisible())
        return nullptr;
    // The filter sees the press at every widget it passes; only the focused one counts.
    QWidget* focus = QApplication::focusWidget();
    if (!focus || watched != focus || !dialog->isAncestorOf(focus))
        return nullptr;
    return static_cast<QKeyEvent*>(event);
}

QWidget* StepControl(QWidget* dialog, QWidget* from, bool forward) {
    QWidget* start = from ? from : dialog;
    QWidget* w = start;
    // The focus chain runs through the whole window; keep to the dialog's own inputs.
    for (int guard = 0; guard < 10000; ++guard) {
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            return nullptr;
        if (w != dialog && dialog->isAncestorOf(w) && w->isVisible() && w->isEnabled() &&
            (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            return w;
    }
    return nullptr;
}

bool VoucherKeyDown(QWidget* dialog, QKeyEvent* event) {
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    int step = 0;
    if (IsEnterKey(event) && mods == Qt::NoModifier)
        step = 1;
    else if (mods == Qt::ControlModifier && (key == Qt::Key_Right || key == Qt::Key_Down))
        step = 1;
    else if (mods == Qt::ControlModifier && (key == Qt::Key_Left || key == Qt::Key_Up))
        step = -1;
    if (step == 0)
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (focus && !dialog->isAncestorOf(focus))
        focus = nullptr;
    if (QWidget* next = StepControl(dialog, focus, step > 0))
        next->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return mods == Qt::ControlModifier && qobject_cast<QAbstractSpinBox*>(focus);
}

std::optional<double> CommitAmount(platform::DBNumberEditEh* box) {
    // setText parses what is shown (thousands separators included) and applies the range.
    box->setText(box->text());
    return box->optionalValue();
}

QString MoneyToQuestion(double amount) { return QString::number(amount, 'f', 2); }

} // namespace voucher
