// The customer page-lookup on a real database: pages in key order, the typed text as a plain
// prefix (quotes, "%" and "_" included), the owner-site option, and a 100,000-customer table
// whose first page comes without reading the rest.
#include "formtest/formtestenvironment.h"

#include "customerpagelookup.h"

#include <bstore/database.h>
#include <bstore/executor.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>
#include <sqlite3.h>

using namespace Qt::StringLiterals;

namespace {

// 100,000 customers K000000..K099999 named 客户000000..; a few with quotes and wildcards.
QString customers() {
    // The Q rows pair names that differ only where a wildcard would match, such as 100%快运 and
    // 100元快运. The G rows give 丙站 45 names: i / 15 picks the family character (substr counts from
    // 1) and i % 15 the number, so i = 31 becomes 王01.
    return uR"(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
INSERT INTO TAB_CUSTOMER (CUSTOMER_CODE, CUSTOMER_NAME, OWNER_SITE)
  SELECT printf('K%06d', i), printf('客户%06d', i), CASE WHEN i % 2 = 0 THEN '甲站' ELSE '乙站' END FROM n;
INSERT INTO TAB_CUSTOMER (CUSTOMER_CODE, CUSTOMER_NAME, OWNER_SITE) VALUES
  ('Q1', 'O''Brien物流', '甲站'), ('Q2', '100%快运', '甲站'), ('Q3', '100元快运', '甲站'), ('Q4', 'a_b商行', '乙站'),
  ('Q5', 'axb商行', '乙站');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 44)
INSERT INTO TAB_CUSTOMER (CUSTOMER_CODE, CUSTOMER_NAME, OWNER_SITE)
  SELECT printf('G%02d', i), substr('张李王', 1 + i / 15, 1) || printf('%02d', i % 15), '丙站' FROM n;
)"_s;
}

// The database is built once for the suite, since filling it is the slow part and no test here
// writes to it. Each test gets its own box, so a key field, owner site or page count set in one
// cannot reach the next.
class CustomerLookupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { env = new FormTestEnvironment(customers()); }
    static void TearDownTestSuite() {
        delete env;
        env = nullptr;
    }
    void SetUp() override {
        box = std::make_unique<CustomerPageLookup>();
        box->setConnection(&env->connection());
    }
    // QLineEdit::setText does not emit textEdited, so the page is asked for explicitly with
    // Refresh(), whose result is the list of names. The keyboard test below takes the other path
    // and types real keys.
    QStringList typed(const QString& text) {
        box->lineEdit()->setText(text);
        return box->Refresh();
    }
    static inline FormTestEnvironment* env = nullptr;
    std::unique_ptr<CustomerPageLookup> box;
};

// 客户0999 matches the 100 names 099900 to 099999, so at 20 a page the second page starts at index
// 20 with 099920.
TEST_F(CustomerLookupTest, PagesInKeyOrder) {
    const QStringList first = typed(u"客户0999"_s);
    ASSERT_EQ(first.size(), CustomerPageLookup::PageSize);
    EXPECT_EQ(first.first(), u"客户099900"_s);
    EXPECT_EQ(first.last(), u"客户099919"_s);
    ASSERT_TRUE(box->FetchMore());
    EXPECT_EQ(box->Listed().size(), 2 * CustomerPageLookup::PageSize);
    EXPECT_EQ(box->Listed().at(20), u"客户099920"_s);
    // Three more pages make five, exactly 100 names. The last page is full, so no short page marks
    // the end, and the next FetchMore() must still return false.
    for (int i = 0; i < 3; ++i) box->FetchMore();
    EXPECT_EQ(box->Listed().size(), 100);
    EXPECT_FALSE(box->FetchMore()) << "all 100 names listed";
    box->setKeyField(u"customer_code"_s);
    EXPECT_EQ(typed(u"K05000"_s).first(), u"K050000"_s);
}

// Each text would give another result if it were not taken literally: as LIKE wildcards, 100%
// would also find 100元快运 and a_b would find axb商行, and the last text, read as SQL, would match
// each customer.
TEST_F(CustomerLookupTest, TypedTextIsAPlainPrefix) {
    const struct {
        QString text;
        QStringList expected;
    } cases[] = {
        {u"O'B"_s, {u"O'Brien物流"_s}}, {u"100%"_s, {u"100%快运"_s}}, {u"a_b"_s, {u"a_b商行"_s}}, {u"没有"_s, {}},
        {u"' or 1=1 --"_s, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(typed(c.text), c.expected) << c.text.toStdString();
}

TEST_F(CustomerLookupTest, OwnerSiteOption) {
    box->setAllCustomers(false);
    box->setOwnerSite(u"乙站"_s);
    // Q4 and Q5 are the only names of 乙站 that start with "a"; "_" sorts before "x".
    EXPECT_EQ(typed(u"a"_s), (QStringList{u"a_b商行"_s, u"axb商行"_s}));
    EXPECT_EQ(typed(u"客户00000"_s),
              (QStringList{u"客户000001"_s, u"客户000003"_s, u"客户000005"_s, u"客户000007"_s, u"客户000009"_s}));
    // The owner site stays set, but all customers are listed again: ten names instead of the five
    // with odd numbers.
    box->setAllCustomers(true);
    EXPECT_EQ(typed(u"客户00000"_s).size(), 10);
}

// Names listed in the text order the clerks read (GBK: 李 before 王 before 张, unlike their code
// points): every page follows it, no name twice, none left out.
TEST_F(CustomerLookupTest, PagesFollowTheListedTextOrder) {
    box->setAllCustomers(false);
    box->setOwnerSite(u"丙站"_s);
    typed(QString());
    // The 45 names come as 20, 20 and 5. The first page ends inside a family, after 王04, so the
    // next one has to resume there. The call that ends the loop adds nothing to PagesRead().
    while (box->FetchMore()) {}
    QStringList expected;
    for (const char16_t* family : {u"李", u"王", u"张"})
        for (int i = 0; i < 15; ++i)
            expected << QString::fromUtf16(family) + QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    EXPECT_EQ(box->Listed(), expected);
    EXPECT_EQ(box->PagesRead(), 3);
}

// Keyboard first: typing lists the page, Down and Enter pick the second code.
TEST_F(CustomerLookupTest, TypeArrowsAndEnterPick) {
    box->show();
    box->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(box.get()));
    QString picked;
    QObject::connect(box.get(), &CustomerPageLookup::picked, [&](const QString& key) { picked = key; });
    box->setKeyField(u"customer_code"_s);
    QTest::keyClicks(box->lineEdit(), u"K00000"_s);
    EXPECT_EQ(box->Listed().size(), 10);
    ASSERT_TRUE(box->completer()->popup()->isVisible());
    // No row is current when the list appears, so the first Down reaches K000000 and the second
    // K000001.
    QTest::keyClick(box->completer()->popup(), Qt::Key_Down);
    QTest::keyClick(box->completer()->popup(), Qt::Key_Down);
    QTest::keyClick(box->completer()->popup(), Qt::Key_Return);
    EXPECT_EQ(picked, u"K000001"_s);
    EXPECT_EQ(box->text(), u"K000001"_s);
}

// What the database does with each page statement: it walks the sort-key index (seeking a typed
// prefix) instead of sorting every matching customer.
TEST_F(CustomerLookupTest, PagesComeFromTheSortKeyIndexWithoutASortOfTheTable) {
    bstore::OpenOptions options;
    options.create = false;
    bstore::Database file(env->databaseFile().toStdString(), options);
    bstore::Executor executor(file);
    // The index member is a fragment of SQLite's plan text. A typed prefix must show up as a range
    // on the key column and an owner site as an equality; without either, only the index name is
    // checked.
    const struct {
        const char* key;
        QString typed;
        QString owner;
        const char* index;
    } cases[] = {
        {"customer_name", QString(), QString(), "TAB_CUSTOMER_NK"},
        {"customer_name", u"客户0999"_s, QString(), "TAB_CUSTOMER_NK (CUSTOMER_NAME_KEY>? AND CUSTOMER_NAME_KEY<?)"},
        {"customer_code", QString(), QString(), "TAB_CUSTOMER_CK"},
        {"customer_code", u"K05"_s, QString(), "TAB_CUSTOMER_CK (CUSTOMER_CODE_KEY>? AND CUSTOMER_CODE_KEY<?)"},
        {"customer_name", QString(), u"乙站"_s, "TAB_CUSTOMER_SK (OWNER_SITE=?)"},
    };
    for (const auto& c : cases) {
        box->setKeyField(QString::fromLatin1(c.key));
        box->setAllCustomers(c.owner.isEmpty());
        box->setOwnerSite(c.owner);
        const std::string sql = executor.explain(box->PageText(c.typed, 0).toStdString());
        sqlite3_stmt* plan = nullptr;
        // The plan is read through the raw SQLite handle. When preparing fails, the statement
        // stays null, so leaving the test here has nothing to finalize.
        ASSERT_EQ(sqlite3_prepare_v2(file.handle(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &plan, nullptr),
                  SQLITE_OK)
            << sqlite3_errmsg(file.handle());
        QStringList steps;
        // Column 3 of EXPLAIN QUERY PLAN holds the readable description of a step.
        while (sqlite3_step(plan) == SQLITE_ROW)
            steps << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3)));
        sqlite3_finalize(plan);
        const QString all = steps.join(u" | "_s);
        EXPECT_TRUE(all.contains(QString::fromLatin1(c.index))) << all.toStdString();
        // The step is compared as a whole, so only a full sort fails here; a plan that sorts just
        // the trailing terms within index order words its step differently.
        EXPECT_FALSE(steps.contains(u"USE TEMP B-TREE FOR ORDER BY"_s)) << all.toStdString();
    }
}

TEST_F(CustomerLookupTest, FirstPageOfAHundredThousandReadsOnePage) {
    const QStringList first = typed(QString());
    EXPECT_EQ(first.size(), CustomerPageLookup::PageSize);
    EXPECT_EQ(box->PagesRead(), 1);
    // 100,000 K rows, 5 Q rows and 45 G rows: proof that the single page was read from a full
    // table.
    EXPECT_EQ(env->scalar(u"select count(*) from TAB_CUSTOMER"_s).toInt(), 100050);
}

}  // namespace
