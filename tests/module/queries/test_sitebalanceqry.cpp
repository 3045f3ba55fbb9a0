// The site balance query on a real database: what each state of its filters lists, and how it
// differs from the workbench's balance tab (未启用 lists the disabled accounts here). Opened
// through the form registry as the module entry opens it.
#include "formtest/formtestenvironment.h"

#include "uformregistry.h"
#include "uqueriesforms.h"
#include "ufrm_SiteBalanceQry.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dblookupcomboboxeh.h>

#include <QApplication>
#include <QCheckBox>
#include <QMdiArea>
#include <QPushButton>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// 乙站 (disabled, no details) closes at 50: its balance of 0 is under it.
const QString kExtra =
    u"UPDATE TAB_BALANCE_ACCOUNT SET CLOSE_MONEY=50 "
    u"WHERE CENTER_NAME='divido' AND SITE_NAME='乙站';"_s;

// Holds one open form per test, created by the factory that the registry returns for the class
// name.
class SiteBalanceQryTest : public ::testing::Test {
protected:
    // The order matters: the login must stand before the form is created, and the forms must be
    // registered before FindMdiForm can find one. A failed ASSERT here skips the test body, but
    // TearDown still runs, with form possibly null.
    void SetUp() override {
        env = std::make_unique<FormTestEnvironment>(kExtra);
        env->login(FormTestEnvironment::centerLogin());
        env->host().show();
        RegisterQueriesForms();
        const MdiFormFactory factory = FindMdiForm(u"Tfrm_SiteBalanceQry"_s);
        ASSERT_TRUE(factory);
        form = qobject_cast<Tfrm_SiteBalanceQry*>(factory(env->host().mdiArea()));
        ASSERT_TRUE(form);
        form->ShowInMdiArea(env->host().mdiArea());
        QApplication::processEvents();
    }
    void TearDown() override {
        EXPECT_FALSE(env->messages().failed()) << env->messages().failures().join(u'\n').toStdString();
        // The form goes before the environment, whose MDI area and database it uses.
        delete form;
        env.reset();
    }
    // Gives the listed accounts as site@center. They are sorted by character code, so expected
    // lists must be written that way too: divido before 乙站, and 乙站 before 甲站.
    QStringList accounts() const {
        QStringList out;
        for (int row = 0; row < form->cdsAccount->recordCount(); ++row)
            out << form->cdsAccount->valueAt(row, form->cdsAccount->fieldIndex(u"SITE_NAME"_s)).toString() + u'@' +
                       form->cdsAccount->valueAt(row, form->cdsAccount->fieldIndex(u"CENTER_NAME"_s)).toString();
        out.sort();
        return out;
    }

    std::unique_ptr<FormTestEnvironment> env;
    Tfrm_SiteBalanceQry* form = nullptr;
};

TEST_F(SiteBalanceQryTest, EachFilterStateListsItsAccounts) {
    EXPECT_TRUE(FindMdiForm(u"Tfrm_BalanceQuery"_s)) << "the workbench is registered too";
    EXPECT_EQ(form->windowTitle(), u"结算余额查询"_s);
    EXPECT_EQ(form->DBLookupComboboxEh7->text(), u"divido"_s);
    EXPECT_EQ(form->CurrentDataSet(), form->cdsAccount);
    EXPECT_EQ(accounts(), (QStringList{u"divido@上海"_s, u"甲站@divido"_s})) << "opens with the enabled ones";
    struct Case {
        const char* name;
        std::function<void()> set;
        QStringList expected;
    };
    // Each entry changes just what differs from the starting state that the loop sets up. Index 0
    // of dbc1 is 全部, 1 the enabled accounts, 2 the disabled ones.
    const QList<Case> cases = {
        {"全部", [this] { form->dbc1->setItemIndex(0); }, {u"divido@上海"_s, u"乙站@divido"_s, u"甲站@divido"_s}},
        {"未启用: the disabled accounts", [this] { form->dbc1->setItemIndex(2); }, {u"乙站@divido"_s}},
        {"under divido", [this] { form->DBLookupComboboxEh8->setText(u"divido"_s); }, {u"甲站@divido"_s}},
        {"a site without an account here", [this] { form->DBLookupComboboxEh10->setText(u"丙站"_s); }, {}},
        {"balance under the closing amount",
         [this] {
             // 乙站 is disabled, so the enabled filter set by the loop would hide it; with 全部 its
             // balance of 0 is found below the closing amount of 50.
             form->dbc1->setItemIndex(0);
             form->CheckBox1->setChecked(true);
         },
         {u"乙站@divido"_s}},
        {"empty center: nothing, no refusal", [this] { form->DBLookupComboboxEh7->setText(QString()); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one form, so every filter goes back to its starting value before the
        // case applies its own; a filter missing here would leak into the next case.
        form->DBLookupComboboxEh7->setText(u"divido"_s);
        form->DBLookupComboboxEh8->setText(QString());
        form->DBLookupComboboxEh10->setText(QString());
        form->dbc1->setItemIndex(1);
        form->CheckBox1->setChecked(false);
        c.set();
        form->QueryButton()->click();
        // Holds for the empty results too: the query has run and found no rows, rather than being
        // refused.
        EXPECT_TRUE(form->cdsAccount->active());
        EXPECT_EQ(accounts(), c.expected);
        EXPECT_EQ(env->messageTexts(), QStringList());
    }
}

}  // namespace
