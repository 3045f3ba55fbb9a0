#pragma once
// The progress window of long work: at most one, on top, ignores the mouse, keeps its
// owner disabled until it reaches its maximum or is ended with -2.

#include "balance_framework_export.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QProgressBar;

class BALANCE_FRAMEWORK_EXPORT Tfrm_Progress : public QWidget {
    Q_OBJECT
public:
    explicit Tfrm_Progress(QWidget* owner);
    ~Tfrm_Progress() override;

    QLabel* lbCaption = nullptr;
    QProgressBar* progress = nullptr;
    bool Finished = false;
    int Position = 0;
    int Maximum = 0;
    QPointer<QWidget> Owner;

protected:
    void closeEvent(QCloseEvent* e) override;
};

// The one progress window, or null.
BALANCE_FRAMEWORK_EXPORT extern QPointer<Tfrm_Progress> frm_Progress;

// Shows the window when maximum > 0 and none is shown. Errors are swallowed.
BALANCE_FRAMEWORK_EXPORT void ShowProgress(QWidget* owner, const QString& caption, const QString& text, int maximum);
// position -1 advances by one, -2 ends the window early. Errors are swallowed.
BALANCE_FRAMEWORK_EXPORT void StepProgress(const QString& text, int position);
