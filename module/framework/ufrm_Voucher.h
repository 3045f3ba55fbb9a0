#pragma once
// The base of the modal vouchers: the font, the read-only look, centring on the desktop, and
// the key preview: Enter, Ctrl+Right and Ctrl+Down move to the next input, Ctrl+Left and Ctrl+Up
// to the previous one, and Enter in the remark box presses the main button.

#include "balance_framework_export.h"

#include <QDialog>
#include <QPointer>
#include <functional>

class QKeyEvent;

class BALANCE_FRAMEWORK_EXPORT TVoucherDialog : public QDialog {
    Q_OBJECT
public:
    TVoucherDialog(QWidget* owner, Qt::WindowFlags flags);
    ~TVoucherDialog() override;

    // The moving keys; true when the key is spent (a Ctrl+arrow on a number box would step it).
    virtual bool FormKeyDown(QKeyEvent* event);
    // Enter in `remark` runs `press` (the main button) instead of moving on.
    void SetRemarkEnter(QWidget* remark, std::function<void()> press);
    // Centred on the desktop.
    void CentreOnDesktop();

    // The next (or previous) input of `dialog` in tab order from `from`, wrapping; null when none.
    static QWidget* StepControl(QWidget* dialog, QWidget* from, bool forward);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_remark;
    std::function<void()> m_pressMain;
};
