// Host lookups, the data modules and the data-set helpers, against a stand-in host main form
// that publishes the same properties the real host does.
#include "ucommon.h"
#include "udm_BasicData.h"
#include "udm_GlobalData.h"
#include "uhostcontext.h"

#include <platform/clientdataset.h>

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>

#include <gtest/gtest.h>

#include <memory>

using platform::ClientDataSet;
using platform::FieldDef;
using platform::FieldType;

namespace {

// Both lists are published as plain integers holding their addresses. The reader has to cast them
// back, so the compiler cannot check the element types: changing the type of dataSets or values
// here breaks the lookups without an error. The form must also live as long as anyone may use
// those addresses.
class FakeHostForm : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(quintptr GlobalCdsAddr READ globalCdsAddr)
    Q_PROPERTY(quintptr GlobalValueAddr READ globalValueAddr)
    Q_PROPERTY(QDateTime ServerDateTime READ serverDateTime)
public:
    quintptr globalCdsAddr() const { return reinterpret_cast<quintptr>(&dataSets); }
    quintptr globalValueAddr() const { return reinterpret_cast<quintptr>(&values); }
    QDateTime serverDateTime() const { return serverTime; }

    // Makes a data set of text columns, fills it row by row and publishes it under the given name.
    // The form is its parent and deletes it. A row may be shorter than the field list but not
    // longer, since each value takes its field by position.
    ClientDataSet* addDataSet(const QString& name, const QStringList& fields, const QList<QVariantList>& rows) {
        auto* cds = new ClientDataSet(this);
        cds->setObjectName(name);
        QList<FieldDef> defs;
        for (const QString& f : fields) defs.append(FieldDef{f, FieldType::String, false, false});
        cds->createDataSet(defs);
        for (const QVariantList& row : rows) {
            cds->append();
            for (int i = 0; i < row.size(); ++i) cds->setValue(fields.at(i), row.at(i));
            cds->post();
        }
        // Merging the change log turns the added rows into original data. Without it they would
        // still count as inserts, and the delta test would list g1 and g2 as new.
        cds->mergeChangeLog();
        dataSets.append(cds);
        return cds;
    }
    // The object name is the key of the lookup and the text of the edit is the value.
    void addValue(const QString& name, const QString& text) {
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        values.append(edit);
    }

    // The addresses handed out are those of the list objects, not of their elements, so they stay
    // valid when later additions make a list grow.
    QList<QObject*> dataSets;
    QList<QWidget*> values;
    QDateTime serverTime;
};

class HostContextTest : public ::testing::Test {
protected:
    // Each test gets a new form. The cache must be emptied too, because it could still point at
    // data sets that went away with the previous test's form.
    void SetUp() override {
        host = std::make_unique<FakeHostForm>();
        SetHostMainForm(host.get());
        ResetHostLookupCache();
    }
    // The host pointer is cleared while the form still exists; the fixture destroys the form only
    // after TearDown.
    void TearDown() override { SetHostMainForm(nullptr); }

    // With these data sets present Tdm_GlobalData can be constructed. AllSite carries the special
    // cases: a site of another TYPE and a name with a single quote.
    void addStandardDataSets() {
        host->addDataSet("site", {"SITE_NAME"}, {{"A"}});
        host->addDataSet("BalanceType", {"BALANCE_TYPE"}, {{"存款"}});
        host->addDataSet("AllSite", {"SITE_NAME", "TYPE"},
                         {{"A", "网点"}, {"B", "网点"}, {"O'Neil", "网点"}, {"C", "中心"}});
        host->addDataSet("loginSiteOwner", {"SITE_NAME"}, {{"A"}});
        host->addDataSet("SiteAccount", {"CENTER_NAME"}, {{"C"}});
        host->addDataSet("loginSiteEmployeeOwner", {"EMPLOYEE_CODE"}, {{"001"}, {"002"}});
        host->addDataSet("destination", {"SITE_NAME"}, {{"X"}});
    }

    std::unique_ptr<FakeHostForm> host;
};

TEST_F(HostContextTest, DataSetLookupIgnoresCaseAndMovesItsCache) {
    auto* area = host->addDataSet("area", {"AREA"}, {});
    auto* range = host->addDataSet("range", {"RANGE"}, {});
    EXPECT_EQ(GetGlobalDataSet("AREA"), area);
    EXPECT_EQ(GetGlobalDataSet("range"), range);
    // Asking for area again after range makes the cache switch back. A lookup that trusted its
    // last hit without comparing names would return range here.
    EXPECT_EQ(GetGlobalDataSet("Area"), area);
    // The exception is caught by hand, because its text is checked as well as its type.
    try {
        GetGlobalDataSet("nothing");
        FAIL() << "a missing data set must raise";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(QString::fromStdString(e.what()), QStringLiteral("全局数据集\"nothing\"不存在！"));
    }
}

TEST_F(HostContextTest, ValueLookupGivesEmptyTextForMissingNames) {
    host->addValue("site", "上海");
    host->addValue("userType", "2");
    EXPECT_EQ(GetGlobalValue("Site"), QStringLiteral("上海"));
    EXPECT_EQ(GetGlobalValue("USERTYPE"), QStringLiteral("2"));
    // A missing value is no error, unlike a missing data set, which raises.
    EXPECT_EQ(GetGlobalValue("FinanceCenter"), QString());
}

TEST_F(HostContextTest, ServerTimeKeepsTheMinuteAndTakesLocalSeconds) {
    const QDateTime server(QDate(2026, 12, 22), QTime(9, 5, 59, 800));
    // Worked example: 09:05:59.800 on the server and local second 7 give 09:05:07.000. The
    // server's seconds and milliseconds are both dropped.
    EXPECT_EQ(CombineServerMinuteLocalSecond(server, 7), QDateTime(QDate(2026, 12, 22), QTime(9, 5, 7)));
    host->serverTime = server;
    // The second is left unchecked because it follows the clock of the machine running the test.
    const QDateTime now = GetServerDateTime();
    EXPECT_EQ(now.date(), server.date());
    EXPECT_EQ(now.time().hour(), 9);
    EXPECT_EQ(now.time().minute(), 5);
    EXPECT_EQ(now.time().msec(), 0);
}

TEST_F(HostContextTest, GlobalDataTakesHostSetsCopiesAndUserSiteFilter) {
    addStandardDataSets();
    // The value is a ready-made list in brackets. Of the four sites in AllSite it names A and C,
    // hence the two records expected in UserSite.
    host->addValue("userSite", "('A','C')");
    Tdm_GlobalData global;
    // AllSite is the host's own object, shared by pointer, while cdsEmpOwner is a separate data
    // set holding the same number of rows.
    EXPECT_EQ(global.AllSite, GetGlobalDataSet("AllSite"));
    EXPECT_EQ(global.ds_AllSite, global.AllSite);
    EXPECT_NE(global.cdsEmpOwner, GetGlobalDataSet("loginSiteEmployeeOwner"));
    EXPECT_EQ(global.cdsEmpOwner->recordCount(), 2);
    EXPECT_EQ(global.cdsDestination->recordCount(), 1);
    EXPECT_TRUE(global.UserSite->filtered());
    EXPECT_EQ(global.UserSite->recordCount(), 2);
    // The copy is not the host's set: filtering it leaves the host's rows alone.
    EXPECT_EQ(global.AllSite->recordCount(), 4);
}

// Without the userSite value the copy holds no rows at all, instead of falling back to all four
// sites.
TEST_F(HostContextTest, GlobalDataWithoutUserSiteLeavesItEmpty) {
    addStandardDataSets();
    Tdm_GlobalData global;
    EXPECT_FALSE(global.UserSite->filtered());
    EXPECT_EQ(global.UserSite->recordCount(), 0);
}

TEST_F(HostContextTest, GlobalDataFailsWhenAHostSetIsMissing) {
    // Only one of the needed data sets exists, so the lookup's exception must come out of the
    // constructor.
    host->addDataSet("site", {"SITE_NAME"}, {});
    EXPECT_THROW(Tdm_GlobalData global, std::runtime_error);
}

TEST_F(HostContextTest, JoinAndInConditionWalkEveryRecordAndRestoreThePosition) {
    addStandardDataSets();
    ClientDataSet* sites = GetGlobalDataSet("AllSite");
    // Starting in the middle shows two things: the walk still begins at the first record, and the
    // cursor returns to record 2 and not to either end.
    sites->setRecNo(2);
    EXPECT_EQ(JoinFieldValues(*sites, "SITE_NAME", "\r"), QStringLiteral("A\rB\rO'Neil\rC"));
    EXPECT_EQ(sites->recNo(), 2);
    EXPECT_FALSE(sites->controlsDisabled());
    // The last argument is the largest number of values per in-list. Four sites in chunks of 2
    // give two lists of two; in chunks of 3 they give three and one. The quote in O'Neil is
    // doubled on the way.
    EXPECT_EQ(BuildInCondition(*sites, "SITE_NAME", "a.site_name", 2),
              QStringLiteral("((a.site_name in ('A','B'))or(a.site_name in ('O''Neil','C')))"));
    EXPECT_EQ(BuildInCondition(*sites, "SITE_NAME", "a.site_name", 3),
              QStringLiteral("((a.site_name in ('A','B','O''Neil'))or(a.site_name in ('C')))"));
    EXPECT_EQ(sites->recNo(), 2);
}

// The boundary case: 600 values with a chunk size of 600 fill one list exactly, so no second,
// empty list may be opened.
TEST_F(HostContextTest, InConditionWithExactlyOneFullChunkHasNoOr) {
    auto* many = host->addDataSet("many", {"V"}, {});
    for (int i = 0; i < 600; ++i) {
        many->append();
        many->setValue("V", QString::number(i));
        many->post();
    }
    const QString condition = BuildInCondition(*many, "V", "x", 600);
    EXPECT_FALSE(condition.contains("or("));
    EXPECT_TRUE(condition.startsWith("((x in ('0','1',"));
    EXPECT_TRUE(condition.endsWith(",'599')))"));
    // This set has a field but no records. The condition then shrinks to bare brackets and the
    // joined text is empty.
    ClientDataSet empty;
    empty.createDataSet({FieldDef{"V", FieldType::String, false, false}});
    EXPECT_EQ(BuildInCondition(empty, "V", "x", 600), QStringLiteral("()"));
    EXPECT_EQ(JoinFieldValues(empty, "V", ","), QString());
}

TEST_F(HostContextTest, DeltaToListListsInsertsOnceAndModifiedRowsTwice) {
    auto* cds = host->addDataSet("d", {"GUID", "REMARK"}, {{"g1", "r1"}, {"g2", "r2"}});
    // The edit is meant for g1, so the cursor is placed on the first row explicitly.
    cds->first();
    cds->edit();
    cds->setValue("REMARK", "changed");
    cds->post();
    cds->append();
    cds->setValue("GUID", "g3");
    cds->setValue("REMARK", "new");
    cds->post();
    ClientDataSet scratch;
    QStringList guids;
    // Three entries result: g1 twice because it was modified, g3 once because it was inserted. The
    // untouched g2 does not appear.
    DeltaToList(*cds, scratch, guids, "GUID");
    // The modified record: once with its old values, once with only the changed field filled.
    EXPECT_EQ(guids, (QStringList{"g1", "", "g3"}));
    QStringList whole;
    // An empty field name asks for whole rows: every field is followed by a space, so an unchanged
    // GUID leaves just its space before the changed remark.
    DeltaToList(*cds, scratch, whole, "");
    ASSERT_EQ(whole.size(), 3);
    EXPECT_EQ(whole.at(0), QStringLiteral("g1 r1 "));
    EXPECT_EQ(whole.at(1), QStringLiteral(" changed "));
}

TEST_F(HostContextTest, BasicDataRebindsOnlyOnANewConnection) {
    Tdm_BasicData basic;
    EXPECT_EQ(basic.comm->objectName(), QStringLiteral("comm"));
    // The two server addresses are invented and serve as identities to compare. Nothing in this
    // test may dereference them.
    auto* first = reinterpret_cast<platform::RemoteServer*>(0x1000);
    basic.BindHostConnection(first);
    EXPECT_EQ(basic.comm->remoteServer(), first);
    // A data set bound elsewhere by a form stays as it is when the same connection comes again.
    basic.comm1->setRemoteServer(nullptr);
    // Binding the same connection again must do nothing, so the null set on comm1 survives. Only a
    // different pointer makes the module rebind its data sets.
    basic.BindHostConnection(first);
    EXPECT_EQ(basic.comm1->remoteServer(), nullptr);
    auto* second = reinterpret_cast<platform::RemoteServer*>(0x2000);
    basic.BindHostConnection(second);
    EXPECT_EQ(basic.comm1->remoteServer(), second);
    EXPECT_EQ(basic.comm2->remoteServer(), second);
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that. It lets the widgets run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_hostcontext.moc"
