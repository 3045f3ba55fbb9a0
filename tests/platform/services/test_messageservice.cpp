/*
 * Exercises the service that shows message boxes and can also answer them without a user. A call
 * to show takes the next queued answer if there is one. Otherwise it opens a real box, or, in
 * strict mode or on a worker thread, returns the default and reports a failure. Each call is
 * logged with its answer and where that came from. The service is one shared instance, so state
 * set in one test would reach the next without a reset.
 */
#include <platform/messageservice.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "qtprint.h"

using platform::MessageService;
using Button = MessageService::Button;
using Buttons = MessageService::Buttons;
using Icon = MessageService::Icon;
using Source = MessageService::Source;

namespace {

class MessageServiceTest : public ::testing::Test {
protected:
    // Reset on both sides, so a test neither inherits queued answers, strict mode or a replaced
    // service nor leaves them behind.
    void SetUp() override { MessageService::reset(); }
    void TearDown() override { MessageService::reset(); }
};

// Watches for any modal window while a call runs; closes it so a faulty service cannot hang
// the test, and remembers that it appeared.
class ModalWatch {
public:
    ModalWatch() {
        // A modal box runs its own event loop, so this timer fires even while the watched call is
        // blocked. If the call returns without such a loop, nothing is seen.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                m_seen = true;
                modal->close();
            }
        });
        m_timer.start(20);
    }
    bool seen() const { return m_seen; }

private:
    QTimer m_timer;
    bool m_seen = false;
};

TEST_F(MessageServiceTest, QueuedAnswersAreUsedInOrderAndLogged) {
    auto& service = MessageService::instance();
    service.queueAnswer(Button::Ok);
    service.queueAnswer(Button::No);
    service.queueAnswer(Button::Cancel);
    EXPECT_EQ(service.pendingAnswers(), 3);

    // The requested default is Cancel, but a queued answer comes before it.
    EXPECT_EQ(service.show("详细：确定要保存吗？", "存款确认", Icon::Question, Buttons::OkCancel, Button::Cancel),
              Button::Ok);
    EXPECT_EQ(service.show("详细：继续？", "提示", Icon::Question, Buttons::YesNo), Button::No);
    EXPECT_EQ(service.show("详细：保存修改？", "提示", Icon::Warning, Buttons::YesNoCancel, Button::Yes),
              Button::Cancel);
    EXPECT_EQ(service.pendingAnswers(), 0);
    EXPECT_FALSE(service.failed());

    const auto& log = service.log();
    ASSERT_EQ(log.size(), 3);
    EXPECT_EQ(log[0].text, QStringLiteral("详细：确定要保存吗？"));
    EXPECT_EQ(log[0].caption, QStringLiteral("存款确认"));
    EXPECT_EQ(log[0].icon, Icon::Question);
    EXPECT_EQ(log[0].buttons, Buttons::OkCancel);
    EXPECT_EQ(log[0].defaultButton, Button::Cancel);
    EXPECT_EQ(log[0].answer, Button::Ok);
    EXPECT_EQ(log[0].source, Source::Queued);
    // Button::None is never logged as the default; the service settles the real one first.
    EXPECT_EQ(log[1].defaultButton, Button::No);  // none given: the cautious one
    EXPECT_EQ(log[1].answer, Button::No);
    EXPECT_EQ(log[2].icon, Icon::Warning);
    EXPECT_EQ(log[2].defaultButton, Button::Yes);
    EXPECT_EQ(log[2].answer, Button::Cancel);

    service.clearLog();
    EXPECT_TRUE(service.log().isEmpty());
}

TEST_F(MessageServiceTest, QueuedAnswerThatIsNotABoxButtonFailsAndTakesTheDefault) {
    auto& service = MessageService::instance();
    QStringList reasons;
    // The handler receives the message as well as the reason, so a failure can be traced to its
    // box.
    service.setFailureHandler([&](const MessageService::Record& message, const QString& reason) {
        EXPECT_EQ(message.caption, QStringLiteral("提示"));
        reasons.append(reason);
    });
    // Yes is not among Ok and Cancel, and the caller must never receive a button its box did not
    // offer. Cancel is returned and the reason names the rejected Yes.
    service.queueAnswer(Button::Yes);
    EXPECT_EQ(service.show("详细：确定？", "提示", Icon::Question, Buttons::OkCancel, Button::Cancel), Button::Cancel);
    EXPECT_TRUE(service.failed());
    ASSERT_EQ(reasons.size(), 1);
    EXPECT_TRUE(reasons[0].contains("Yes"));
    EXPECT_EQ(service.failures().size(), 1);
    service.clearFailures();
    EXPECT_FALSE(service.failed());
}

// The last field is the button that show must return when nobody answers a box with these buttons
// and this default.
struct StrictCase {
    Buttons buttons;
    Button requestedDefault;
    Button expected;
};

void PrintTo(const StrictCase& c, std::ostream* os) {
    *os << "buttons " << int(c.buttons) << ", default " << int(c.requestedDefault);
}

class StrictModeTest : public MessageServiceTest, public ::testing::WithParamInterface<StrictCase> {};

TEST_P(StrictModeTest, UnansweredBoxNeverBlocksAndIsReported) {
    const StrictCase c = GetParam();
    auto& service = MessageService::instance();
    // Strict mode with an empty queue: no box may open, so the call has to return by itself.
    service.setStrict(true);
    int handlerCalls = 0;
    service.setFailureHandler([&](const MessageService::Record&, const QString&) { ++handlerCalls; });

    // Must exist before show is called, or a box opened by mistake would block the test for good.
    ModalWatch watch;
    const Button answer = service.show("详细：意外的提示", "窗体", Icon::Warning, c.buttons, c.requestedDefault);
    EXPECT_FALSE(watch.seen());
    EXPECT_EQ(answer, c.expected);
    EXPECT_TRUE(service.failed());
    EXPECT_EQ(handlerCalls, 1);
    ASSERT_EQ(service.log().size(), 1);
    EXPECT_EQ(service.log()[0].source, Source::Unanswered);
    EXPECT_EQ(service.log()[0].answer, c.expected);
    // The failure quotes the message text, so the unexpected box can be recognised from the report
    // alone.
    EXPECT_TRUE(service.failures()[0].contains(QStringLiteral("详细：意外的提示")));
}

// Without a usable default the cautious button is chosen: Cancel if the box has it, else No, else
// Ok. YesNoCancel thus gives Cancel and YesNo gives No, while a default the box does offer is
// respected.
INSTANTIATE_TEST_SUITE_P(Defaults, StrictModeTest,
                         ::testing::Values(StrictCase{Buttons::Ok, Button::None, Button::Ok},
                                           StrictCase{Buttons::OkCancel, Button::None, Button::Cancel},
                                           StrictCase{Buttons::OkCancel, Button::Ok, Button::Ok},
                                           StrictCase{Buttons::YesNo, Button::None, Button::No},
                                           StrictCase{Buttons::YesNo, Button::Yes, Button::Yes},
                                           StrictCase{Buttons::YesNoCancel, Button::None, Button::Cancel},
                                           StrictCase{Buttons::YesNoCancel, Button::No, Button::No},
                                           // a default the box does not have is not used
                                           StrictCase{Buttons::YesNo, Button::Ok, Button::No}));

TEST_F(MessageServiceTest, StrictModeStillUsesQueuedAnswersFirst) {
    auto& service = MessageService::instance();
    service.setStrict(true);
    service.queueAnswer(Button::Ok);
    // confirm is true for Ok. The single queued answer is used up here, so the next call goes
    // unanswered, gets Cancel and returns false.
    EXPECT_TRUE(service.confirm("详细：确定？", "提示"));
    EXPECT_FALSE(service.failed());
    EXPECT_FALSE(service.confirm("详细：再确定？", "提示"));  // unanswered: Cancel
    EXPECT_TRUE(service.failed());
}

TEST_F(MessageServiceTest, RealBoxShowsTextCaptionIconButtonsAndDefaultOverTheActiveWindow) {
    QWidget window;
    window.setWindowTitle("主窗口");
    window.show();
    window.activateWindow();
    // Activation arrives later as an event. Without this wait there might be no active window for
    // the box to take as its parent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));

    bool seenBox = false;
    QString seenText, seenCaption;
    QMessageBox::Icon seenIcon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons seenButtons;
    QMessageBox::StandardButton seenDefault = QMessageBox::NoButton;
    QWidget* seenParent = nullptr;
    QTimer driver;
    // show blocks until the box is closed, so the box is inspected and answered from a timer that
    // runs inside the box's own loop.
    QObject::connect(&driver, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // No box may be open yet at the first ticks, and after the click later ticks must leave
        // the recorded values alone.
        if (!box || seenBox) return;
        seenBox = true;
        seenText = box->text();
        seenCaption = box->windowTitle();
        seenIcon = box->icon();
        seenButtons = box->standardButtons();
        // A box may have no default button; asking for its standard button is done only when there
        // is one.
        seenDefault = box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        seenParent = box->parentWidget();
        // No differs from the default Cancel, so the answer below can come only from this click.
        box->button(QMessageBox::No)->click();
    });
    driver.start(20);

    auto& service = MessageService::instance();
    const Button answer = service.show("详细：您所做的操作并未保存，确定要关闭吗？", "开户网点", Icon::Question,
                                       Buttons::YesNoCancel, Button::Cancel);
    driver.stop();

    ASSERT_TRUE(seenBox);
    EXPECT_EQ(answer, Button::No);
    EXPECT_EQ(seenText, QStringLiteral("详细：您所做的操作并未保存，确定要关闭吗？"));
    EXPECT_EQ(seenCaption, QStringLiteral("开户网点"));
    EXPECT_EQ(seenIcon, QMessageBox::Question);
    EXPECT_EQ(seenButtons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    EXPECT_EQ(seenDefault, QMessageBox::Cancel);
    EXPECT_EQ(seenParent, &window);
    ASSERT_EQ(service.log().size(), 1);
    EXPECT_EQ(service.log()[0].source, Source::Shown);
    EXPECT_EQ(service.log()[0].answer, Button::No);
    EXPECT_FALSE(service.failed());
}

// Dismissing a box is not agreement: the first call asks for Yes as default, yet closing it gives
// No.
TEST_F(MessageServiceTest, RealBoxClosedWithoutAButtonCountsAsTheCautiousAnswer) {
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        // reject closes the box as the Escape key would, with no button clicked.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->reject();
    });
    driver.start(20);
    EXPECT_EQ(MessageService::instance().show("详细：继续？", "提示", Icon::Question, Buttons::YesNo, Button::Yes),
              Button::No);
    // No buttons are named here, and a dismissed box of this kind answers Ok.
    EXPECT_EQ(MessageService::instance().show("详细：已保存", "提示", Icon::Error), Button::Ok);
}

// Qt allows widgets only in the main thread, so show must not open a box from a worker. Strict
// mode is off, yet the box still counts as unanswered and a failure is reported.
TEST_F(MessageServiceTest, BoxFromAWorkerThreadIsAnsweredAndReportedNotShown) {
    Button answer = Button::None;
    // The caller owns the thread that QThread::create returns, so a smart pointer deletes it.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        answer = MessageService::instance().show("详细：后台", "提示", Icon::Question, Buttons::OkCancel, Button::Ok);
    }));
    worker->start();
    // The answer is written by the worker, so it may be read only after the thread has ended. The
    // limit keeps a blocked call from hanging the test.
    ASSERT_TRUE(worker->wait(10000));
    EXPECT_EQ(answer, Button::Ok);
    EXPECT_TRUE(MessageService::instance().failed());
    ASSERT_EQ(MessageService::instance().log().size(), 1);
    EXPECT_EQ(MessageService::instance().log()[0].source, Source::Unanswered);
}

// Replaces the step that would put a box on the screen. show calls it when no queued answer
// applies, and passes its result back to the caller.
class RecordingService : public MessageService {
public:
    int presented = 0;

protected:
    Button present(const Record&) override {
        ++presented;
        return Button::Yes;
    }
};

TEST_F(MessageServiceTest, InstallReplacesTheServiceAndResetStartsClean) {
    auto own = std::make_unique<RecordingService>();
    // Ownership moves to the service in the next step; this pointer only serves to recognise the
    // object and read its counter.
    RecordingService* raw = own.get();
    MessageService::install(std::move(own));
    EXPECT_EQ(&MessageService::instance(), raw);
    EXPECT_EQ(MessageService::instance().show("x", "y", Icon::Question, Buttons::YesNo), Button::Yes);
    EXPECT_EQ(raw->presented, 1);

    // Strict mode and a queued answer are set first, so the checks after reset have something that
    // must be gone.
    MessageService::instance().setStrict(true);
    MessageService::instance().queueAnswer(Button::Ok);
    MessageService::reset();
    auto& fresh = MessageService::instance();
    EXPECT_FALSE(fresh.isStrict());
    EXPECT_EQ(fresh.pendingAnswers(), 0);
    EXPECT_TRUE(fresh.log().isEmpty());
    EXPECT_FALSE(fresh.failed());
}

}  // namespace
