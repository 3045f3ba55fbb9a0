// The base form's conversation with the host, right code, close guard, Enter keys and work context.
#include "fakehost.h"
#include "frame_DataView.h"
#include "formscaffold.h"
#include "uformservices.h"
#include "ufrm_BasicBoot.h"

#include <platform/dbcheckboxeh.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbediteh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbnumberediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dbmemoeh.h>
#include <platform/messageservice.h>
#include <platform/propstorage.h>

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using platform::ClientDataSet;
using platform::FieldDef;
using platform::FieldType;
using platform::HostMessageEvent;
using platform::MessageService;

namespace {

// A form with one control for each focus rule and two data sets for the close guard. The controls
// are created in the order in which they are laid out, and Qt takes the tab order from creation,
// so moving a line in the constructor changes what the Enter key test expects.
class Tfrm_Test : public Tfrm_BasicBoot {
public:
    explicit Tfrm_Test(QWidget* parent = nullptr) : Tfrm_BasicBoot(parent) {
        setObjectName("frm_Test");
        setWindowTitle("测试窗体");
        auto* layout = new QVBoxLayout(this);
        Edit1 = new QLineEdit(this);
        Edit2 = new platform::DBEditEh(this);
        Memo1 = new platform::DBMemoEh(this);
        DataView1 = new TDataView(this, "DataView1");
        Edit3 = new QLineEdit(this);
        for (QWidget* w : {static_cast<QWidget*>(Edit1), static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Memo1),
                           static_cast<QWidget*>(DataView1), static_cast<QWidget*>(Edit3)})
            layout->addWidget(w);
        // Both data sets are children of the form and start without pending changes, since
        // makeDataSet merges its change log. Without that the close guard would already ask about
        // a fresh form.
        cds = makeDataSet(this, {FieldDef{"NAME", FieldType::String}}, {{"a"}, {"b"}});
        cds2 = makeDataSet(this, {FieldDef{"NAME", FieldType::String}}, {{"x"}});
        // The view shows cds alone. cds2 has no grid, so tests that edit it show that the form
        // finds its data sets without the help of a view.
        DataView1->SetDataSet(cds);
        // Comes last because it works on what already exists: the tests expect both data sets to
        // be bound to the server once the constructor is through.
        InitializeForm();
    }
    QLineEdit* Edit1;
    platform::DBEditEh* Edit2;
    platform::DBMemoEh* Memo1;
    TDataView* DataView1;
    QLineEdit* Edit3;
    ClientDataSet* cds;
    ClientDataSet* cds2;
};

// Gives each test a fresh host, data module and server. Forms find the host and the data module
// through globals, so a form may be created only after SetUp and must be gone before TearDown
// deletes them.
class BasicFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The message service is a singleton, so answers and log entries left by an earlier test
        // would otherwise leak into this one. What strict mode records is read through failed() in
        // TearDown.
        MessageService::reset();
        MessageService::instance().setStrict(true);
        host = new FakeHost;
        SetHostMainForm(host);
        dm_BasicData = new Tdm_BasicData;
        dm_BasicData->BindHostConnection(&server);
    }
    void TearDown() override {
        // A closed form is deleted later by the event loop. Its deletion has to run here, while
        // the host and the data module are still alive.
        flushDeletes();
        EXPECT_FALSE(MessageService::instance().failed())
            << MessageService::instance().failures().join("\n").toStdString();
        delete dm_BasicData;
        dm_BasicData = nullptr;
        // Clears the global before the host is deleted, so that it does not point to a dead object
        // in between.
        SetHostMainForm(nullptr);
        delete host;
        MessageService::reset();
    }
    // Counts the host's logged messages with this number, whichever form sent them. The comparison
    // yields 0 or 1, which is added up.
    int count(int message) const {
        int n = 0;
        for (const auto& m : host->messages) n += m.number == message;
        return n;
    }
    // Changes and posts the first row. The post matters: the data set is back in browse state and
    // the close guard meets a logged change, not an edit still open.
    static void edit(ClientDataSet* ds, const QString& v) {
        ds->first();
        ds->edit();
        ds->setValue("NAME", v);
        ds->post();
    }

    FakeHost* host = nullptr;
    TableServer server;
};

TEST_F(BasicFormTest, RightCodeSetsTheThreeFlags) {
    struct Case {
        QString code;
        bool f1, f2, f3;
    };
    // A flag is set by a '1' at its own position. Other characters and missing positions give
    // false, so "2x1" sets the third flag alone and "1" leaves the last two off.
    const QList<Case> cases = {{"101", true, false, true}, {"111", true, true, true}, {"010", false, true, false},
                               {"1", true, false, false},  {"", false, false, false}, {"2x1", false, false, true}};
    // One form serves all the codes, so a code must also clear what the one before it set: "010"
    // follows "111" and has to switch off the first and third flags.
    Tfrm_Test form;
    for (const Case& c : cases) {
        form.SetRightCode(c.code);
        EXPECT_EQ(form.RightFlag1(), c.f1) << c.code.toStdString();
        EXPECT_EQ(form.RightFlag2(), c.f2) << c.code.toStdString();
        EXPECT_EQ(form.RightFlag3(), c.f3) << c.code.toStdString();
    }
}

TEST_F(BasicFormTest, CreationNotifiesTheHostFirstAndBindsDataSetsAndProp) {
    auto* form = new Tfrm_Test;
    // Asserted rather than expected, because first() on an empty list is invalid. The host is new
    // in each test, so the first message stems from this form.
    ASSERT_FALSE(host->messages.isEmpty());
    EXPECT_EQ(host->messages.first().number, HostMessageEvent::FormCreated);
    EXPECT_EQ(host->messages.first().form, form);
    EXPECT_EQ(form->cds->remoteServer(), &server);
    EXPECT_EQ(form->cds2->remoteServer(), &server);
    EXPECT_EQ(form->Prop->storageManager(), BalanceIni());
    EXPECT_FALSE(form->Prop->active());
    delete form;
}

TEST_F(BasicFormTest, ActivationNotifiesUnlessTheHostIsClosing) {
    Tfrm_Test form;
    form.FormActivate();
    EXPECT_EQ(count(HostMessageEvent::FormActivated), 1);
    HostMessageEvent closing(HostMessageEvent::HostClosing, nullptr);
    // sendEvent delivers at once, so the flag can be checked on the next line. The event may live
    // on the stack for the same reason.
    QCoreApplication::sendEvent(&form, &closing);
    EXPECT_TRUE(form.HostClosing());
    form.FormActivate();
    // Still 1, the count from before the closing event: the second activation sent nothing.
    EXPECT_EQ(count(HostMessageEvent::FormActivated), 1);
}

TEST_F(BasicFormTest, TwoDataSetsWithEditsAskTwiceOnOk) {
    Tfrm_Basic* var = nullptr;
    auto* form = new Tfrm_Test;
    var = form;
    form->SetInstanceVar(&var);
    edit(form->cds, "changed");
    edit(form->cds2, "changed too");
    // One answer for each changed data set. The questions come up inside close(), so both answers
    // must be waiting by then.
    MessageService::instance().queueAnswer(MessageService::Button::Ok);
    MessageService::instance().queueAnswer(MessageService::Button::Ok);
    QPointer<Tfrm_Test> alive(form);
    EXPECT_TRUE(form->close());
    const auto& log = MessageService::instance().log();
    ASSERT_EQ(log.size(), 2);
    for (const auto& r : log) {
        EXPECT_EQ(r.text, QString("详细：您所做的操作并未保存，确定要关闭吗？"));
        EXPECT_EQ(r.caption, QString("测试窗体"));
        EXPECT_EQ(r.icon, MessageService::Icon::Question);
        EXPECT_EQ(r.buttons, MessageService::Buttons::OkCancel);
        // Cancel is the default, the answer that keeps the form and its edits.
        EXPECT_EQ(r.defaultButton, MessageService::Button::Cancel);
    }
    // The instance variable is already null when close() returns, although the object itself lives
    // until the deferred delete below. Code that tests the variable therefore does not reach a
    // form that is on its way out.
    EXPECT_EQ(var, nullptr);
    EXPECT_EQ(count(HostMessageEvent::FormClosed), 1);
    flushDeletes();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(BasicFormTest, CancelOnTheFirstQuestionKeepsTheFormAndAsksOnce) {
    // SetInstanceVar accepts a QPointer as well as the raw base pointer used in the test before.
    QPointer<Tfrm_Test> var;
    auto* form = new Tfrm_Test;
    var = form;
    form->SetInstanceVar(&var);
    edit(form->cds, "changed");
    edit(form->cds2, "changed too");
    // A single answer is enough: Cancel ends the round, so the question for cds2 is not put.
    MessageService::instance().queueAnswer(MessageService::Button::Cancel);
    EXPECT_FALSE(form->close());
    EXPECT_EQ(MessageService::instance().log().size(), 1);
    // Would carry out a deletion requested by mistake, which gives the check on var its meaning.
    flushDeletes();
    ASSERT_FALSE(var.isNull());
    EXPECT_EQ(count(HostMessageEvent::FormClosed), 0);
    EXPECT_TRUE(form->cds->active());
    EXPECT_EQ(form->cds->changeCount(), 1);
    // The form refused to close, so the test has to delete it itself.
    delete form;
}

TEST_F(BasicFormTest, AfterHostClosingNothingIsAsked) {
    auto* form = new Tfrm_Test;
    edit(form->cds, "changed");
    HostMessageEvent closing(HostMessageEvent::HostClosing, nullptr);
    QCoreApplication::sendEvent(form, &closing);
    QPointer<Tfrm_Test> alive(form);
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(MessageService::instance().log().isEmpty());
    // The closing host silences the question but not the notice: FormClosed is still sent.
    EXPECT_EQ(count(HostMessageEvent::FormClosed), 1);
    flushDeletes();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(BasicFormTest, UnchangedDataSetsCloseWithoutQuestion) {
    // The rows put in by the constructor do not count as changes, because their change log was
    // merged.
    auto* form = new Tfrm_Test;
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(MessageService::instance().log().isEmpty());
}

TEST_F(BasicFormTest, EnterAndCtrlEnterMoveTheFocusByTheRules) {
    Tfrm_Test form;
    form.show();
    form.activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the focus checks below
    // would fail for the wrong reason.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Puts the focus on the starting control before each key, so a case does not depend on where
    // the last one ended.
    auto press = [](QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        w->setFocus();
        QCoreApplication::processEvents();
        QTest::keyClick(w, key, mods);
        QCoreApplication::processEvents();
    };
    press(form.Edit1, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit2);
    press(form.Edit1, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit2);
    // With Shift the key is no move: the focus stays on Edit1.
    press(form.Edit1, Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit1);

    form.Memo1->setPlainText("A");
    // The new line must come after the letter. With the cursor at the start the text would become
    // a line break followed by A.
    form.Memo1->moveCursor(QTextCursor::End);
    press(form.Memo1, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), form.Memo1);
    EXPECT_EQ(form.Memo1->toPlainText(), QString("A\n"));
    // In a memo plain Enter belongs to the text, so Ctrl+Enter is the way out. The unchanged text
    // shows that the key was not typed as well.
    press(form.Memo1, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit3);  // the grid is no tab stop
    EXPECT_EQ(form.Memo1->toPlainText(), QString("A\n"));

    platform::DBGridEh* grid = form.DataView1->DataViewGrid;
    // The grid takes the focus when it is set directly, though tabbing passes it by. Plain Enter
    // and Ctrl+Shift+Enter stay in the grid; Ctrl+Enter alone leaves it.
    press(grid, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    press(grid, Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), grid);
    press(grid, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), form.Edit3);
}

TEST_F(BasicFormTest, WorkContextResetsTheHostSearchOnlyWhenTheViewChanges) {
    Tfrm_Test form;
    QPushButton query, save;
    form.SetWorkContext(form.DataView1, form.cds, &query, &save);
    // Exactly one reset so far, so creating the form caused none and the whole count comes from
    // SetWorkContext.
    ASSERT_EQ(host->resetSearchCalls(), 1);
    EXPECT_EQ(host->searchResets().last(), form.DataView1->DataViewGrid);
    EXPECT_EQ(form.CurrentDataSet(), form.cds);
    EXPECT_EQ(form.QueryButton(), &query);
    EXPECT_EQ(form.SaveButton(), &save);
    // The same view with other buttons: the buttons are replaced, but the host's search is left as
    // it was.
    form.SetWorkContext(form.DataView1, form.cds, nullptr, nullptr);
    EXPECT_EQ(host->resetSearchCalls(), 1);
    EXPECT_EQ(form.SaveButton(), nullptr);
    // Having no view counts as a change of view too, and the host is handed a null grid. It also
    // leaves the form without pointers to the two local buttons, which are destroyed before it.
    form.SetWorkContext(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(host->resetSearchCalls(), 2);
    EXPECT_TRUE(host->searchResets().last().isNull());
}

TEST_F(BasicFormTest, MdiChildIsMaximisedWithoutMinimiseBox) {
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    auto* form = new Tfrm_Test;
    QMdiSubWindow* sub = form->ShowInMdiArea(&area);
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_FALSE(sub->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(sub->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_EQ(sub->windowTitle(), QString("测试窗体"));
    QPointer<QMdiSubWindow> alive(sub);
    // Closing the sub-window must take the form through its own close, which the FormClosed count
    // shows. The sub-window goes with the deferred deletes, hence the flush before the pointer is
    // checked.
    sub->close();
    flushDeletes();
    EXPECT_TRUE(alive.isNull());
    EXPECT_EQ(count(HostMessageEvent::FormClosed), 1);
}

// A box that cannot be typed into shows the panel's colour in its field, and follows each
// change of its read-only state, whatever kind of box it is.
// Leaving a site look-up for another control is its exit: it resolves what was typed (a code
// becomes the name, nothing matching clears it) before the form's own exit handler runs. Its
// drop-down and another window are no exit.
TEST_F(BasicFormTest, SiteLookupResolvesOnExitBeforeTheFormsHandler) {
    auto* form = new Tfrm_Test;
    auto* sites = makeDataSet(form,
                              {FieldDef{"SITE_CODE", FieldType::String}, FieldDef{"SITE_NAME", FieldType::String},
                               FieldDef{"SUPERIOR_SITE", FieldType::String}},
                              {{"1001", "甲站", "总部"}, {"1002", "乙站", "总部"}});
    auto* box = NewSiteLookup(form, "DBLookupComboboxEh3", {"编号", 60}, {"名称", 80}, {"所属", 80});
    // Lets a typed code find its row: 1002 is looked up in SITE_CODE and replaced by the name 乙站.
    box->setIndexField("SITE_CODE");
    box->setListSource(sites);
    form->layout()->addWidget(box);
    QStringList seen;
    // Records the text at the moment the form's handler runs. Were the handler called before the
    // resolving, the first entry would be 1002 instead of 乙站.
    OnExit(box, [&] { seen << box->text(); });
    form->show();
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    struct Case {
        const char* typed;
        const char* resolved;
    };
    for (const Case& c : {Case{"1002", "乙站"}, Case{"甲站", "甲站"}, Case{"nowhere", ""}}) {
        box->setFocus();
        QApplication::processEvents();
        box->setEditText(QString::fromUtf8(c.typed));
        // Moving the focus to another control of the same form is the exit under test; the events
        // are then processed so that the handlers have run before the checks.
        form->Edit3->setFocus();
        QApplication::processEvents();
        EXPECT_EQ(box->text(), QString::fromUtf8(c.resolved)) << c.typed;
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last(), QString::fromUtf8(c.resolved)) << "the form's handler sees the resolved text";
    }
    const qsizetype exits = seen.size();
    // Switches off the resolving but not the handler: 1001 stays although it is the code of 甲站,
    // and seen grows by one.
    SetResolveOnExit(box, false);
    box->setFocus();
    QApplication::processEvents();
    box->setEditText("1001");
    form->Edit3->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(box->text(), QStringLiteral("1001")) << "a form may keep what was typed";
    EXPECT_EQ(seen.size(), exits + 1);
    form->close();
}

TEST_F(BasicFormTest, ReadOnlyBoxesLookReadOnly) {
    auto* form = new Tfrm_Test;
    auto* layout = form->layout();
    auto* edit = new platform::DBEditEh(form);
    auto* number = new platform::DBNumberEditEh(form);
    auto* lookup = new platform::DBLookupComboboxEh(form);
    auto* combo = new platform::DBComboBoxEh(form);
    auto* check = new platform::DBCheckBoxEh(QStringLiteral("启用"), form);
    for (QWidget* w : std::initializer_list<QWidget*>{edit, number, lookup, combo, check}) layout->addWidget(w);
    number->setReadOnly(true);  // before the form is shown
    // Covers a box made read-only before the form is shown, like number above. The others change
    // while the form is visible, which takes a different moment to recolour.
    auto* early = new platform::DBLookupComboboxEh(form);
    layout->addWidget(early);
    early->setReadOnly(true);
    form->show();
    const QColor panel = form->palette().color(QPalette::Window);
    const QColor field = QApplication::palette().color(QPalette::Base);
    // If both colours were equal, the comparisons below would hold without any recolouring.
    ASSERT_NE(panel, field) << "the style must tell the two apart";
    auto base = [](QWidget* w) { return w->palette().color(QPalette::Base); };
    EXPECT_EQ(base(number), panel);
    EXPECT_EQ(base(early), panel);
    // The look-up draws its text in an inner line edit with a palette of its own, so box and line
    // edit are checked separately.
    EXPECT_EQ(base(early->lineEdit()), panel);
    EXPECT_EQ(base(edit), field);

    edit->setReadOnly(true);
    lookup->setReadOnly(true);
    combo->setReadOnly(true);
    check->setReadOnly(true);
    for (QWidget* w : std::initializer_list<QWidget*>{edit, lookup, lookup->lineEdit(), combo, check})
        EXPECT_EQ(base(w), panel) << w->metaObject()->className();

    // The way back matters as well: a box made writable again must return to the normal field
    // colour.
    number->setReadOnly(false);
    lookup->setReadOnly(false);
    EXPECT_EQ(base(number), field);
    EXPECT_EQ(base(lookup->lineEdit()), field);
    form->close();
}

}  // namespace
