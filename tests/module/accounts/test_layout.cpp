// What a clerk sees of the three forms' top panels: each caption right beside its control, the
// work panel in the corner over no control, and the panel folding to the button and back to its
// exact height while the page below takes the room.
#include <formtest/formtest.h>

#include "frame_Panel.h"
#include "formtest/workpanelcheck.h"
#include "ufrm_BalanceFeeSet.h"
#include "ufrm_OpenAccount.h"
#include "ufrm_TransType.h"

#include <QFrame>
#include <QLabel>
#include <QToolButton>

#include <functional>
#include <utility>

namespace {

// Runs the same two layout checks over three forms, each described by one entry of Cases.
// INSTANTIATE_TEST_SUITE_P hands the entries to LayoutTest, whose openCase() logs in, creates the
// form and shows it in the host's MDI area. The tests then look up panels and controls by object
// name and compare their geometry, which is settled only once the form is shown and its events are
// processed.
struct FormCase {
    const char* name;
    FormTestEnvironment::Login (*login)();
    // A function, not a ready form: Cases is built before main() runs, and a widget needs the
    // application object to exist first.
    std::function<Tfrm_Basic*()> create;
    const char* panel;
    const char* page;                             // what the form's layout puts under the panel
    QList<std::pair<QString, QString>> captions;  // caption, control's design name
};

const FormCase Cases[] = {
    {"OpenAccount",
     &FormTestEnvironment::centerLogin,
     [] { return new Tfrm_OpenAccount; },
     "Panel2",
     "PageControl1",
     {{"开户网点", "DBLookupComboboxEh3"},
      {"警戒金额", "DBNumberEditEh2"},
      {"关闭金额", "DBNumberEditEh1"},
      {"选择片区", "DBComboBoxEh2"},
      {"所属中心", "DBLookupComboboxEh8"}}},
    {"TransType",
     &FormTestEnvironment::headquartersLogin,
     [] { return new Tfrm_TransType; },
     "Panel1",
     "DataView1",
     {{"类型编号", "DBEditEh1"},
      {"费用类型", "DBEditEh2"},
      {"默认金额", "DBNumberEditEh3"},
      {"手续费征收起点", "DBNumberEditEh1"},
      {"每笔手续费", "DBNumberEditEh2"}}},
    {"BalanceFeeSet",
     &FormTestEnvironment::auditLogin,
     [] { return new Tfrm_BalanceFeeSet; },
     "Panel1",
     "DataView1",
     {{"结算中心", "DBLookupComboboxEh7"}}},
};

class LayoutTest : public FormTest, public ::testing::WithParamInterface<FormCase> {
protected:
    // The login comes before the constructor, so the form is created within the started
    // environment of its own case.
    Tfrm_Basic* openCase() {
        start(GetParam().login());
        Tfrm_Basic* form = GetParam().create();
        form->ShowInMdiArea(env->host().mdiArea());
        QApplication::processEvents();
        return form;
    }
};

// Skips hidden labels, so a label with the same text on a page not shown is not taken for the
// caption. Returns null if no visible label matches.
QLabel* shownLabel(QWidget* form, const QString& text) {
    for (QLabel* label : form->findChildren<QLabel*>())
        if (label->text() == text && label->isVisible()) return label;
    return nullptr;
}

TEST_P(LayoutTest, EachCaptionIsTheNearestThingLeftOfItsControl) {
    Tfrm_Basic* form = openCase();
    for (const auto& [caption, name] : GetParam().captions) {
        SCOPED_TRACE(caption.toStdString());
        QLabel* label = shownLabel(form, caption);
        auto* control = form->findChild<QWidget*>(name);
        ASSERT_TRUE(label && control);
        // geometry() is relative to the parent, so the two rectangles can be compared only if both
        // share one.
        ASSERT_EQ(label->parentWidget(), control->parentWidget());
        const QRect box = control->geometry();
        EXPECT_TRUE(box.top() <= label->geometry().center().y() && label->geometry().center().y() <= box.bottom());
        // Of the shown widgets on the control's line that end left of it, the caption ends last.
        QWidget* nearest = nullptr;
        // With a control starting at x 100, widgets ending at 60 and 95 both qualify and 95 wins;
        // one ending at 100 or beyond is skipped. Children that are not widgets, such as layouts,
        // give a null cast.
        for (QObject* child : control->parentWidget()->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || !w->isVisible() || w->geometry().right() >= box.left() ||
                w->geometry().bottom() < box.center().y() || w->geometry().top() > box.center().y())
                continue;
            if (!nearest || w->geometry().right() > nearest->geometry().right()) nearest = w;
        }
        EXPECT_EQ(nearest, label);
    }
}

TEST_P(LayoutTest, WorkPanelSitsInTheCornerAndFoldsThePanel) {
    Tfrm_Basic* form = openCase();
    auto* panel = form->findChild<QFrame*>(GetParam().panel);
    auto* page = form->findChild<QWidget*>(GetParam().page);
    ASSERT_TRUE(panel && page);
    auto* work = panel->findChild<TWorkPanel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(work);
    EXPECT_EQ(work, panel->findChild<TWorkPanel*>(QStringLiteral("WorkPanel1")));
    EXPECT_EQ(work->pos(), QPoint(0, 0));
    // Only direct children share the panel's coordinates with the work panel. Hidden ones may
    // overlap it.
    for (QWidget* w : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (w != work && w->isVisible()) {
            EXPECT_FALSE(w->geometry().intersects(work->geometry())) << w->objectName().toStdString();
        }
    }

    ExpectWorkPanelFoldsOver(panel, work, page);
}

// GoogleTest finds this by argument type and prints the form's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const FormCase& c, std::ostream* out) {
    *out << c.name;
}

// Becomes the end of the test name, as in
// EachCaptionIsTheNearestThingLeftOfItsControl/OpenAccount, so names must be unique and hold only
// letters, digits and underscores.
std::string caseName(const ::testing::TestParamInfo<FormCase>& c) {
    return c.param.name;
}

INSTANTIATE_TEST_SUITE_P(Forms, LayoutTest, ::testing::ValuesIn(Cases), caseName);

}  // namespace
