// What a clerk sees of the deposit forms: each caption right beside its control, in the vouchers
// as in the query panels, and the work panel on its own line, folding the panel to the button
// and back to its exact height while the list below takes the room.
#include "depositfixture.h"

#include "frame_Panel.h"
#include "formtest/workpanelcheck.h"
#include "ufrm_BalanceDeposit.h"
#include "ufrm_CenterDeposit.h"
#include "ufrm_DepositConfirm.h"
#include "ufrm_SiteDepositQuery.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolButton>

#include <utility>

using namespace deposittest;

namespace {

// Runs the same geometry checks over several deposit forms, each described by a FormCase: who logs
// in, how the form is opened, and which caption belongs to which control. The fixture's openCase
// logs in, opens the form and lets pending events run, so that the tests read settled positions.
// Its destructor closes whatever was opened and then looks for failures. StripTest is the same
// class under a second name, which lets the work panel test run over the query forms alone.
struct FormCase {
    const char* name;
    // The cases are namespace constants built before any test runs, so they hold functions instead
    // of a login or a form; openCase calls them once env exists.
    FormTestEnvironment::Login (*login)();
    QWidget* (*open)(FormTestEnvironment& env);
    QList<std::pair<QString, QString>> captions;  // caption, control's design name
};

template <class Form>
QWidget* openInMdi(FormTestEnvironment& env) {
    // The form ends up in a sub-window of the area, which is how the fixture's destructor finds
    // and deletes it.
    auto* form = new Form(env.host().mdiArea());
    form->ShowInMdiArea(env.host().mdiArea());
    env.host().show();
    return form;
}

template <class Dialog>
QWidget* openDialog(FormTestEnvironment&) {
    auto* dialog = new Dialog;
    // The dialog has no parent to free it, so closing it must; the fixture's destructor closes it
    // and flushes the deletion.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

// Captions must equal the label's text and the second string the control's object name, as both
// are looked up by exact match.
const FormCase DepositConfirm = {
    "DepositConfirm",
    &FormTestEnvironment::centerLogin,
    &openInMdi<Tfrm_DepositConfirm>,
    {{"存款网点", "DBLookupComboboxEh3"}, {"开始", "DBDateTimeEditEh1"}, {"结束", "DBDateTimeEditEh2"}}};
const FormCase SiteDepositQuery = {"SiteDepositQuery",
                                   &FormTestEnvironment::siteLogin,
                                   &openInMdi<Tfrm_SiteDepositQuery>,
                                   {{"开始", "DBDateTimeEditEh1"}, {"结束", "DBDateTimeEditEh2"}}};
const FormCase BalanceDeposit = {"BalanceDeposit",
                                 &FormTestEnvironment::siteLogin,
                                 &openDialog<Tfrm_BalanceDeposit>,
                                 {{"结算中心", "DBComboBoxEh1"},
                                  {"存款金额", "DBNumberEditEh2"},
                                  {"备注", "DBEditEh5"},
                                  {"存款网点", "DBEditEh1"},
                                  {"存款人", "DBEditEh2"},
                                  {"存款人编号", "DBEditEh3"},
                                  {"计算机标识", "DBEditEh4"}}};
const FormCase CenterDeposit = {"CenterDeposit",
                                &FormTestEnvironment::centerLogin,
                                &openDialog<Tfrm_CenterDeposit>,
                                {{"付款站点", "DBLookupComboboxEh3"},
                                 {"存款类型", "DBEditEh1"},
                                 {"付款金额", "DBNumberEditEh2"},
                                 {"当前余额", "DBNumberEditEh1"},
                                 {"警戒金额", "DBNumberEditEh3"},
                                 {"备注", "DBEditEh2"}}};

class LayoutTest : public DepositTest, public ::testing::WithParamInterface<FormCase> {
protected:
    QWidget* openCase() {
        env.login(GetParam().login());
        QWidget* form = GetParam().open(env);
        // Lets queued layout and show events run first; otherwise geometry could be read before it
        // is final.
        QApplication::processEvents();
        return form;
    }
    ~LayoutTest() override {
        for (QMdiSubWindow* w : env.host().mdiArea()->subWindowList()) {
            w->close();
            delete w;
        }
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The top-level widgets can include the host window, so only dialogs are closed here.
            if (qobject_cast<QDialog*>(w)) w->close();
        }
        QApplication::processEvents();
        // processEvents() does not reliably deliver deferred deletes, so they are sent explicitly,
        // and the dialogs are gone before env is.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        expectNoFailures();
    }
};

QLabel* shownLabel(QWidget* form, const QString& text) {
    // A label inside a hidden parent is not visible either, so a hidden one with the same text is
    // passed over.
    for (QLabel* label : form->findChildren<QLabel*>())
        if (label->text() == text && label->isVisible()) return label;
    return nullptr;
}

TEST_P(LayoutTest, EachCaptionIsTheNearestThingLeftOfItsControl) {
    QWidget* form = openCase();
    for (const auto& [caption, name] : GetParam().captions) {
        SCOPED_TRACE(caption.toStdString());
        QLabel* label = shownLabel(form, caption);
        auto* control = form->findChild<QWidget*>(name);
        ASSERT_TRUE(label && control);
        // geometry() is relative to the parent, so the comparisons below mean something only when
        // both share one.
        ASSERT_EQ(label->parentWidget(), control->parentWidget());
        const QRect box = control->geometry();
        // Level with the control; a memo's caption at its top.
        EXPECT_TRUE(box.top() <= label->geometry().center().y() && label->geometry().center().y() <= box.bottom());
        // For a control at top 100 with height 60, the caption may start no lower than 130, which
        // keeps it in the upper half of a tall memo.
        EXPECT_LE(label->geometry().top(), box.top() + box.height() / 2);
        // Of the shown widgets on the control's line that end left of it, the caption ends last.
        QWidget* nearest = nullptr;
        const int line = label->geometry().center().y();
        for (QObject* child : control->parentWidget()->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            // The control drops out by itself, since its right edge is not left of its own left
            // edge. Widgets wholly above or below the caption's centre line are skipped too.
            if (!w || !w->isVisible() || w->geometry().right() >= box.left() || w->geometry().bottom() < line ||
                w->geometry().top() > line)
                continue;
            if (!nearest || w->geometry().right() > nearest->geometry().right()) nearest = w;
        }
        EXPECT_EQ(nearest, label);
    }
}

using StripTest = LayoutTest;

TEST_P(StripTest, WorkPanelHasALineOfItsOwnAndFoldsThePanel) {
    QWidget* form = openCase();
    auto* panel = form->findChild<QFrame*>(QStringLiteral("TopPanel"));
    auto* list = form->findChild<QWidget*>(QStringLiteral("DataView1"));
    ASSERT_TRUE(panel && list);
    // Only a direct child will do, because its position is compared with the panel's own contents
    // and with its siblings.
    auto* work = panel->findChild<TWorkPanel*>(QStringLiteral("WorkPanel1"), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->x(), panel->contentsRect().left() + 2);
    for (QWidget* w : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w != work && w->isVisible()) {
            // QRect::bottom() is the last row inside the rectangle: a work panel at y 0 with
            // height 25 has bottom 24, so a control may start at 25.
            EXPECT_GT(w->y(), work->geometry().bottom()) << w->objectName().toStdString() << " is below the work panel";
        }
    }

    ExpectWorkPanelFoldsOver(panel, work, list);
}

// GoogleTest finds this through the namespace of FormCase, so it must stay beside the type;
// without it a failing case is printed as raw bytes.
void PrintTo(const FormCase& c, std::ostream* out) {
    *out << c.name;
}

// The name becomes part of the test's name, so it must be unique within a suite and use only
// letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<FormCase>& c) {
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Forms, LayoutTest,
                         ::testing::Values(DepositConfirm, SiteDepositQuery, BalanceDeposit, CenterDeposit), caseName);
// Suites are told apart by the name written here, so the alias gets its own instantiation and the
// work panel test runs for these two forms only.
INSTANTIATE_TEST_SUITE_P(Forms, StripTest, ::testing::Values(DepositConfirm, SiteDepositQuery), caseName);

}  // namespace
