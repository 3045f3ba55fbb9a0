// What views hear of a data set's changes, and that a disabled batch costs them one reset.

#include "viewnotifier.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Records the signals of a data set that is never opened or filled, so the row numbers in the
// tests are simply those passed to the notifier.
class ViewNotifierTest : public ::testing::Test {
protected:
    // Every view signal in the order sent, as "name(args)".
    QStringList heard() const { return m_heard; }

    void SetUp() override {
        // Builds a slot for signals with two row numbers. Only the name's pointer is captured,
        // which is enough because the names are string literals.
        auto log = [this](const char* name) {
            return [this, name](int a, int b) {
                m_heard << QStringLiteral("%1(%2,%3)").arg(QLatin1String(name)).arg(a).arg(b);
            };
        };
        auto log1 = [this](const char* name) {
            return [this, name](int a) { m_heard << QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(a); };
        };
        QObject::connect(&ds, &ClientDataSet::aboutToReset, [this] { m_heard << QStringLiteral("aboutToReset"); });
        QObject::connect(&ds, &ClientDataSet::wasReset, [this] { m_heard << QStringLiteral("wasReset"); });
        QObject::connect(&ds, &ClientDataSet::rowsAboutToBeInserted, log("aboutToInsert"));
        QObject::connect(&ds, &ClientDataSet::rowsInserted, log("inserted"));
        QObject::connect(&ds, &ClientDataSet::rowsAboutToBeRemoved, log("aboutToRemove"));
        QObject::connect(&ds, &ClientDataSet::rowsRemoved, log("removed"));
        QObject::connect(&ds, &ClientDataSet::rowAboutToBeMoved, log("aboutToMove"));
        QObject::connect(&ds, &ClientDataSet::rowMoved, log("moved"));
        QObject::connect(&ds, &ClientDataSet::rowChanged, log1("changed"));
        QObject::connect(&ds, &ClientDataSet::currentChanged, log1("current"));
    }

    // Must be declared before the notifier, which is constructed with its address.
    ClientDataSet ds;
    ViewNotifier views{&ds};
    QStringList m_heard;
};

TEST_F(ViewNotifierTest, EachChangeIsAnnouncedAroundTheEditOfTheOrder) {
    QStringList during;
    // The edit callback copies the log while it runs. Finding only the first signal in the copy
    // proves that the edit happens between the two announcements.
    views.rowInserted(2, [&] { during = m_heard; });
    EXPECT_EQ(during, (QStringList{"aboutToInsert(2,2)"})) << "the view hears before the order changes";
    views.rowRemoved(0, [] {});
    views.rowMoved(3, 1, [] {});
    views.rowChanged(4);
    views.currentChanged(1);
    // beginReset tells whether it announced anything, and that result must be handed to endReset
    // so both halves agree. The closing half also sends the current row, here 0.
    const bool began = views.beginReset();
    EXPECT_TRUE(began);
    views.endReset(began, 0);
    EXPECT_EQ(heard(), (QStringList{"aboutToInsert(2,2)", "inserted(2,2)", "aboutToRemove(0,0)", "removed(0,0)",
                                    "aboutToMove(3,1)", "moved(3,1)", "changed(4)", "current(1)", "aboutToReset",
                                    "wasReset", "current(0)"}));
}

TEST_F(ViewNotifierTest, DisabledViewsHearOneResetAtTheOutermostEnable) {
    int edits = 0;
    // Disabling nests: two calls need two enables before views hear anything again.
    views.disable();
    views.disable();
    views.rowInserted(0, [&] { ++edits; });
    views.rowChanged(0);
    // While disabled nothing is announced, so false comes back and the matching endReset stays
    // silent too.
    const bool began = views.beginReset();
    EXPECT_FALSE(began);
    views.endReset(began, 0);
    // This takes the depth from two to one, so views stay disabled and the row number 5 is not
    // sent yet.
    views.enable(5);
    EXPECT_TRUE(views.disabled());
    EXPECT_EQ(edits, 1) << "the order still changes";
    EXPECT_TRUE(heard().isEmpty());
    // The outermost enable replaces the insert, the change and the reset with a single reset,
    // followed by the current row passed in, 5.
    views.enable(5);
    EXPECT_FALSE(views.disabled());
    EXPECT_EQ(heard(), (QStringList{"aboutToReset", "wasReset", "current(5)"}));
    views.enable(5);  // unbalanced: nothing
    EXPECT_EQ(heard().size(), 3);

    // A quiet batch that changed nothing sends nothing.
    views.disable();
    // The reset sent earlier also settled the old changes. Nothing was edited since the last
    // disable, so the count stays at 3.
    views.enable(5);
    EXPECT_EQ(heard().size(), 3);
}

}  // namespace
