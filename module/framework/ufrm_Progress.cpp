/*
 * Shows one small progress window at a time through the global frm_Progress. ShowProgress creates
 * it and disables the owner; StepProgress moves the bar and, at the end, enables the owner again
 * and closes the window. Both pump events so that the window is painted while the caller keeps the
 * GUI thread busy.
 */
#include "ufrm_Progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>

QPointer<Tfrm_Progress> frm_Progress;

Tfrm_Progress::Tfrm_Progress(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowTransparentForInput),
      Owner(owner) {
    setObjectName(QStringLiteral("frm_Progress"));
    // An accepted close frees the window, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFont(QFont(QStringLiteral("Noto Sans CJK SC"), 9));
    setFixedSize(304, 46);
    lbCaption = new QLabel(this);
    lbCaption->setObjectName(QStringLiteral("lbCaption"));
    lbCaption->setGeometry(2, 0, 300, 19);
    progress = new QProgressBar(this);
    progress->setObjectName(QStringLiteral("progress"));
    progress->setGeometry(2, 19, 300, 25);
    progress->setTextVisible(false);
    progress->setStyleSheet(QStringLiteral("QProgressBar { border: 1px solid #a09483; }"));  // border colour 8623776
    if (QScreen* s = QGuiApplication::primaryScreen()) {
        const QRect r = s->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}

// Clears the global only while it points here, since a newer window may have taken its place.
Tfrm_Progress::~Tfrm_Progress() {
    if (frm_Progress == this) frm_Progress = nullptr;
}

// The window refuses to close until Finished is set.
void Tfrm_Progress::closeEvent(QCloseEvent* e) {
    if (!Finished) {
        e->ignore();
        return;
    }
    e->accept();
}

void ShowProgress(QWidget* owner, const QString& caption, const QString& text, int maximum) {
    try {
        // With a maximum of 0 no window exists and later steps do nothing. A call made while a
        // window is up changes nothing, so its steps move that window's bar.
        if (maximum <= 0 || frm_Progress) return;
        auto* w = new Tfrm_Progress(owner);
        frm_Progress = w;
        if (owner) owner->setEnabled(false);
        w->Finished = false;
        w->setWindowTitle(caption);
        w->lbCaption->setText(text);
        w->Maximum = maximum;
        w->Position = 0;
        w->progress->setRange(0, maximum);
        w->progress->setValue(0);
        QCoreApplication::processEvents();
        w->show();
        QCoreApplication::processEvents();
    } catch (...) {}
}

void StepProgress(const QString& text, int position) {
    try {
        Tfrm_Progress* w = frm_Progress;
        if (!w) return;
        w->lbCaption->setText(text);
        // At 3 of 5, -1 gives 4 and 9 is cut to 5; -2 leaves the position alone and ends the
        // window below.
        if (position == -1)
            w->Position = qMin(w->Position + 1, w->Maximum);
        else if (position >= 0)
            w->Position = qMin(position, w->Maximum);
        w->progress->setValue(w->Position);
        QCoreApplication::processEvents();
        w = frm_Progress;  // pending events may have taken the window with its owner
        if (!w) return;
        if (w->Position >= w->Maximum || position == -2) {
            if (w->Owner) w->Owner->setEnabled(true);
            w->hide();
            // Must come before close(), or closeEvent would refuse it.
            w->Finished = true;
            frm_Progress = nullptr;  // a new window may be shown before this one is gone
            w->close();
        }
    } catch (...) {}
}
