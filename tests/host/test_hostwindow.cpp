// The main window with a real form in its MDI area: 新增 and 删除 follow what the current data
// set allows, errors of the toolbar's work and of any event handler are shown rather than
// thrown into the event loop, and 导出 writes check boxes as their stored values.
#include "hostapplication.h"
#include "hostmainwindow.h"

#include "frame_DataView.h"
#include "ufrm_Basic.h"

#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>
#include <platform/messageservice.h>

#include <QAction>
#include <QEventLoop>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <stdexcept>

#include <gtest/gtest.h>

using platform::ClientDataSet;
using platform::FieldDef;
using platform::FieldType;
using platform::MessageService;
using platform::Operation;
using platform::Operations;

namespace {

// Messages raised through the toolbar must carry this caption, so the form and the checks share
// one constant.
const QString kFormCaption = QStringLiteral("工具栏测试");

// A small form with one data set and one grid, just enough for the main window to treat it as the
// current form. The tests change its permissions through reopen() and set handlers straight on
// cds.
class ToolbarForm : public Tfrm_Basic {
public:
    explicit ToolbarForm(QWidget* parent) : Tfrm_Basic(parent) {
        setObjectName(QStringLiteral("frm_Toolbar"));
        SetCaption(kFormCaption);
        cds = new ClientDataSet(this);
        view = new TDataView(this, QStringLiteral("DataView1"));
        // BL_OPEN is an integer shown as a check box, and REMARK is hidden. The export test
        // depends on both: the first must be written as a number, the second must not appear.
        view->DataViewGrid->setColumns(
            {platform::DBGridColumn::checkColumn(QStringLiteral("BL_OPEN"), QStringLiteral("启用"), 40),
             platform::DBGridColumn(QStringLiteral("SITE_NAME"), QStringLiteral("网点"), 80),
             platform::DBGridColumn(QStringLiteral("REMARK"), QStringLiteral("备注"), 80).hidden()});
        view->SetDataSet(cds);
        // This ties the view and the data set to the form's work context, through which the
        // toolbar finds what to act on.
        SetWorkContext(view, cds, nullptr, nullptr);
    }

    // Reopens the list with two rows under the given permissions.
    void reopen(Operations ops, bool readOnly) {
        // The rows are built in a separate data set without limits, since cds may be read-only or
        // forbid inserting at that moment.
        ClientDataSet rows;
        rows.createDataSet({FieldDef{"BL_OPEN", FieldType::Integer}, FieldDef{"SITE_NAME", FieldType::String},
                            FieldDef{"REMARK", FieldType::String}});
        for (const auto& [open, site] :
             QList<std::pair<int, QString>>{{1, QStringLiteral("甲站")}, {0, QStringLiteral("乙站")}}) {
            rows.append();
            rows.setValue(QStringLiteral("BL_OPEN"), open);
            rows.setValue(QStringLiteral("SITE_NAME"), site);
            rows.setValue(QStringLiteral("REMARK"), QStringLiteral("hidden"));
            rows.post();
        }
        // Merging the log makes the two rows the starting state; otherwise they would count as
        // fresh inserts.
        rows.mergeChangeLog();
        // The permissions are set while the set is closed, so they already hold when the new data
        // arrives.
        cds->close();
        cds->setAllowedOperations(ops);
        cds->setReadOnly(readOnly);
        cds->setData(rows.data());
        cds->first();
    }

    ClientDataSet* cds;
    TDataView* view;
};

// Every test gets its own window with the form already current, and the message service is reset
// before and after, so no answers, failures or log entries pass from one test to the next.
class HostWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        MessageService::reset();
        MessageService::instance().setStrict(true);
        window = new HostMainWindow;
        // The cast is unchecked: the tests need an application object that really is a
        // HostApplication.
        static_cast<HostApplication*>(qApp)->setMainWindow(window);
        window->show();
        form = new ToolbarForm(window->mdiArea());
        form->ShowInMdiArea(window->mdiArea());
        QCoreApplication::processEvents();
        append = window->findChild<QAction*>(QStringLiteral("tbAppend"));
        remove = window->findChild<QAction*>(QStringLiteral("tbDelete"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use both
        // actions without checking them for null.
        ASSERT_TRUE(append && remove);
        ASSERT_EQ(window->currentForm(), form);
    }
    void TearDown() override {
        // The form sits in the window's MDI area and is deleted with it, so it must not be deleted
        // separately.
        delete window;
        MessageService::reset();
    }
    void open(Operations ops, bool readOnly = false) { form->reopen(ops, readOnly); }
    // Null when nothing was shown. The pointer leads into the log, so read it before further
    // messages are added.
    static const MessageService::Record* lastMessage() {
        const auto& log = MessageService::instance().log();
        return log.isEmpty() ? nullptr : &log.last();
    }

    HostMainWindow* window = nullptr;
    ToolbarForm* form = nullptr;
    QAction* append = nullptr;
    QAction* remove = nullptr;
};

// Each case starts again from two rows. The read-only case allows every operation and still
// expects both buttons off, so read-only outweighs the permissions.
TEST_F(HostWindowTest, AppendAndDeleteFollowWhatTheCurrentDataSetAllows) {
    struct Case {
        const char* name;
        Operations ops;
        bool readOnly;
        bool appendOn, deleteOn;
    } cases[] = {
        {"everything", Operation::Insert | Operation::Modify | Operation::Delete, false, true, true},
        {"modify only", Operation::Modify, false, false, false},
        {"insert and modify", Operation::Insert | Operation::Modify, false, true, false},
        {"delete and modify", Operation::Delete | Operation::Modify, false, false, true},
        {"read-only", Operation::Insert | Operation::Modify | Operation::Delete, true, false, false},
    };
    for (const Case& c : cases) {
        open(c.ops, c.readOnly);
        EXPECT_EQ(append->isEnabled(), c.appendOn) << c.name;
        EXPECT_EQ(remove->isEnabled(), c.deleteOn) << c.name;

        // What the toolbar does is checked again when it acts.
        EXPECT_EQ(window->appendCurrent(), c.appendOn) << c.name;
        EXPECT_EQ(form->cds->recordCount(), c.appendOn ? 3 : 2) << c.name;
        // The appended row is not posted yet; cancelling takes the count from 3 back to 2, which
        // the delete check below starts from.
        if (form->cds->isEditing()) form->cds->cancel();
        MessageService::instance().queueAnswer(MessageService::Button::Ok);
        EXPECT_EQ(window->deleteCurrent(), c.deleteOn) << c.name;
        EXPECT_EQ(form->cds->recordCount(), c.deleteOn ? 1 : 2) << c.name;
        // Where deleting is not allowed the queued OK may not be used up, and it must not answer a
        // question of the next case.
        MessageService::instance().clearAnswers();
    }
    form->cds->close();
    EXPECT_FALSE(append->isEnabled());
    EXPECT_FALSE(remove->isEnabled());

    // No current form: nothing to act on.
    open(Operation::Insert | Operation::Modify | Operation::Delete);
    EXPECT_TRUE(append->isEnabled());
    // The form's parent is its MDI subwindow, so closing that leaves the window without a current
    // form.
    form->parentWidget()->close();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->currentForm(), nullptr);
    EXPECT_FALSE(append->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    // The form was closed with its subwindow, so the pointer is cleared to keep it from being used
    // again.
    form = nullptr;
}

TEST_F(HostWindowTest, ToolbarErrorsAreShownUnderTheFormsCaptionAndAbandonsSayNothing) {
    open(Operation::Insert | Operation::Modify | Operation::Delete);
    form->cds->beforeInsert = [](ClientDataSet&) -> bool { throw platform::DataSetError(QStringLiteral("不能新增")); };
    append->trigger();  // returns: nothing escapes
    const MessageService::Record* m = lastMessage();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->text, QStringLiteral("详细：不能新增"));
    EXPECT_EQ(m->caption, kFormCaption);
    EXPECT_EQ(m->icon, MessageService::Icon::Warning);
    // The warning above had no answer queued, so the service's failures are cleared before the
    // next part. The log stays, and the counts below go on from it.
    MessageService::instance().clearFailures();

    // Delete: the question, then the refusal.
    form->cds->beforeDelete = [](ClientDataSet&) -> bool { throw std::runtime_error("服务器拒绝"); };
    MessageService::instance().queueAnswer(MessageService::Button::Ok);
    remove->trigger();
    // The three entries are the insert warning from before, the delete question and the refusal.
    ASSERT_EQ(MessageService::instance().log().size(), 3);
    EXPECT_EQ(lastMessage()->text, QStringLiteral("详细：服务器拒绝"));
    EXPECT_EQ(lastMessage()->caption, kFormCaption);
    // The handler threw before the row was removed, so both rows are still there.
    EXPECT_EQ(form->cds->recordCount(), 2);
    MessageService::instance().clearFailures();

    // A before-post handler that warns and abandons: its own message only, the new row stays.
    form->cds->beforeInsert = {};
    // Returning true lets the post go on; returning false abandons it, and the handler itself has
    // to tell the user why.
    form->cds->beforePost = [](ClientDataSet& ds) {
        if (!ds.asString(QStringLiteral("SITE_NAME")).isEmpty()) return true;
        MessageService::instance().warning(QStringLiteral("详细：请选择网点！"), kFormCaption);
        return false;
    };
    append->trigger();
    ASSERT_TRUE(form->cds->isEditing());
    MessageService::instance().queueAnswer(MessageService::Button::Ok);
    // The first trigger only opened an empty row. The second has to post that row before adding
    // another, which calls the handler above with no SITE_NAME.
    append->trigger();
    // Three entries were there already, so 4 means that the handler's warning is the only new one
    // and the toolbar added none for the abandoned post.
    EXPECT_EQ(MessageService::instance().log().size(), 4);
    EXPECT_EQ(lastMessage()->text, QStringLiteral("详细：请选择网点！"));
    EXPECT_TRUE(form->cds->isEditing());
    EXPECT_EQ(form->cds->recordCount(), 3);
    EXPECT_FALSE(MessageService::instance().failed()) << MessageService::instance().failures().join('\n').toStdString();
    form->cds->cancel();
}

TEST_F(HostWindowTest, AnExceptionFromAnyEventHandlerIsShownAndTheProgramGoesOn) {
    QTimer::singleShot(0, [] { throw std::runtime_error("定时器出错"); });
    // Abort stops the work without a message, so of the two exceptions only the first may reach
    // the log.
    QTimer::singleShot(0, [] { throw platform::Abort(); });
    bool after = false;
    // This timer is due after both exceptions; the flag is set only if the event loop survived
    // them.
    QTimer::singleShot(5, [&after] { after = true; });
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(after);
    ASSERT_EQ(MessageService::instance().log().size(), 1);
    EXPECT_EQ(lastMessage()->text, QStringLiteral("详细：定时器出错"));
    // The timer has nothing to do with the form, yet the message takes the caption of the form
    // that is current.
    EXPECT_EQ(lastMessage()->caption, kFormCaption);
    EXPECT_EQ(lastMessage()->icon, MessageService::Icon::Warning);
    MessageService::instance().clearFailures();
}

TEST_F(HostWindowTest, ExportWritesCheckBoxesAsTheirStoredValues) {
    open(Operation::Modify);
    // Through the toolbar's writer, in display order after a column move; the footer (the record
    // count) follows the rows.
    form->view->DataViewGrid->moveColumnTo(1, 0);
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(window->exportCurrent(dir.filePath("list.csv"), &error)) << error.toStdString();
    QFile f(dir.filePath("list.csv"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    // The file starts with the UTF-8 byte order mark and ends its lines with CR LF. The footer
    // fills the second column only, so its lines start with an empty cell: the label 记录数, then the
    // count 2. The hidden REMARK appears nowhere.
    EXPECT_EQ(written, QByteArray("\xEF\xBB\xBF") +
                           QStringLiteral("网点,启用\r\n甲站,1\r\n乙站,0\r\n,记录数\r\n,2\r\n").toUtf8())
        << written.toStdString();
}

}  // namespace
