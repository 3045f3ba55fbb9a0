// Script steps run one after another: a step that processes events itself (a wait, a progress
// window) runs no later step inside it, while a step waiting in a modal dialog it opened lets
// the following steps drive that dialog - and the step after the one that closes the dialog
// starts only once the opening step has returned.
#include "stepsequencer.h"

#include "ufrm_Progress.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <functional>

#include <gtest/gtest.h>

namespace {

void spinEvents(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Runs the steps to the end (or 10 s); the log of what happened, in order.
QStringList runSteps(StepSequencer& sequencer, const QList<std::function<void(QStringList&)>>& steps,
                     const std::function<void()>& atDone = {}) {
    QStringList log;
    QEventLoop loop;
    bool done = false;
    sequencer.start(
        int(steps.size()), [&](int i) { steps.at(i)(log); },
        [&] {
            done = true;
            log << QStringLiteral("done at depth %1").arg(sequencer.running());
            if (atDone) atDone();
            loop.quit();
        });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(done) << log.join(", ").toStdString();
    return log;
}

TEST(StepSequencerTest, AStepThatProcessesEventsRunsNoLaterStepInsideIt) {
    QWidget owner;
    owner.show();
    StepSequencer sequencer;
    const QStringList log =
        runSteps(sequencer, {[](QStringList& l) {
                                 l << "wait start";
                                 QEventLoop wait;
                                 QTimer::singleShot(150, &wait, &QEventLoop::quit);
                                 wait.exec();
                                 l << "wait end";
                             },
                             [&owner](QStringList& l) {
                                 l << "progress start";
                                 ShowProgress(&owner, QStringLiteral("导入"), QStringLiteral("正在导入"), 5);
                                 for (int i = 0; i < 5; ++i) {
                                     StepProgress(QStringLiteral("第%1行").arg(i + 1), -1);
                                     spinEvents(20);
                                 }
                                 StepProgress(QString(), -2);
                                 l << "progress end";
                             },
                             [](QStringList& l) { l << "last"; }});
    EXPECT_EQ(log,
              QStringList({"wait start", "wait end", "progress start", "progress end", "last", "done at depth 0"}));
}

TEST(StepSequencerTest, StepsDriveTheModalDialogAStepOpenedAndTheNextWaitsForItToReturn) {
    StepSequencer sequencer;
    QDialog* dialog = nullptr;
    const QStringList log = runSteps(
        sequencer,
        {[&dialog](QStringList& l) {
             QDialog d;
             d.setObjectName("voucher");
             dialog = &d;
             l << "open";
             d.exec();
             dialog = nullptr;
             l << "returned";
         },
         [&dialog](QStringList& l) { l << (QApplication::activeModalWidget() == dialog ? "inside" : "outside"); },
         [](QStringList& l) {
             // Its own event processing inside the dialog: the next step still waits.
             l << "spin start";
             spinEvents(100);
             l << "spin end";
         },
         [&dialog](QStringList& l) {
             l << "close";
             dialog->accept();
         },
         [](QStringList& l) { l << (QApplication::activeModalWidget() ? "dialog still open" : "after"); }});
    EXPECT_EQ(log, QStringList(
                       {"open", "inside", "spin start", "spin end", "close", "returned", "after", "done at depth 0"}));
}

TEST(StepSequencerTest, TheEndOfTheStepsIsReachedInsideAnOpenDialog) {
    StepSequencer sequencer;
    const QStringList log = runSteps(sequencer,
                                     {[](QStringList& l) {
                                          QDialog d;
                                          l << "open";
                                          d.exec();
                                          l << "returned";
                                      },
                                      [](QStringList& l) { l << "inside"; }},
                                     [] {
                                         if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
                                             d->reject();
                                     });
    // The end comes while the first step still waits; closing its dialog lets it return.
    EXPECT_EQ(log, QStringList({"open", "inside", "done at depth 1", "returned"}));
    EXPECT_TRUE(sequencer.complete());
    EXPECT_TRUE(sequencer.stopped());
}

}  // namespace
