// Row order: local indexes over the stored values, the place of an edited row, and the
// filter deciding which rows are visible.

#include "rowfixture.h"
#include "roworder.h"

#include <platform/dataseterror.h>

#include <gtest/gtest.h>

using namespace platform;
using platform::testing::dt;

namespace {

// Holds a small store, its field catalogue and the order under test. Each row has a one-letter ID,
// so a whole view can be compared as a short string such as "abcdef".
class RowOrderTest : public ::testing::Test {
protected:
    // The rows hold NULLs, equal keys, both zeros and integers beyond 32 bits, placed so that each
    // sort in the tests gives a recognisable string. Also called again by a test to stand for a
    // reopening.
    void SetUp() override {
        const QList<FieldDef> defs{{QStringLiteral("ID"), FieldType::String, false, false},
                                   {QStringLiteral("SITE"), FieldType::String, false, false},
                                   {QStringLiteral("MONEY"), FieldType::Float, false, false},
                                   {QStringLiteral("D"), FieldType::DateTime, false, false},
                                   {QStringLiteral("N"), FieldType::Integer, false, false}};
        const QVariant null;
        // By code point 乙 (U+4E59) sorts before 甲 (U+7532); in GBK, the server's order, 甲 (jia)
        // comes first.
        platform::testing::fillStore(store, fields, defs,
                                     {{"a", "乙站", 5.0, dt("2024-01-02 00:00:00"), qint64(3)},
                                      {"b", "甲站", -0.0, null, qint64(-2)},
                                      {"c", null, 0.0, dt("2024-01-01 00:00:00"), null},
                                      {"d", "乙站", -12.5, dt("2023-12-31 23:59:59"), qint64(9000000000)},
                                      {"e", "甲站", null, dt("2024-01-02 00:00:00"), qint64(-9000000000)},
                                      {"f", "乙站", 5.0, dt("2024-01-01 00:00:00"), qint64(0)}});
        // Natural order is the loading order, so slot 0 is row a, slot 1 is b, and so on up to
        // slot 5 for f. The slot numbers in the tests below rely on this.
        order.setNatural(store.slotCount());
    }
    // Leaves every row to the filter; the view changes only when it is rebuilt, so tests call this
    // after changing the index or the filter.
    void rebuild() {
        order.rebuild([](quint32) { return RowOrder::Show::IfPasses; });
    }
    // Reads the ID of each visible row from top to bottom, going from view row to slot to stored
    // text.
    QString ids() const {
        QString out;
        for (int r = 0; r < order.size(); ++r) out += store.textAt(order.slotAt(r), 0);
        return out;
    }
    // Defines the index, makes it active and rebuilds the view. An empty desc sorts every field
    // ascending. A failed ASSERT returns from this helper only, and the calling test goes on.
    void sortBy(const QStringList& fieldNames, const QList<bool>& desc = {}) {
        order.addIndex(IndexDef{QStringLiteral("SortIndexEh"), fieldNames, desc});
        ASSERT_TRUE(order.setActiveIndex(QStringLiteral("SortIndexEh")));
        rebuild();
    }

    ColumnStore store;
    FieldCatalogue fields;
    // Built from the store and the catalogue and reading them afterwards, so it must be declared
    // after them: members are constructed in this order and destroyed in reverse.
    RowOrder order{store, fields};
};

// An index definition and the IDs expected from top to bottom once it is active.
struct SortCase {
    const char* what;
    QStringList fields;
    QList<bool> descending;
    const char* ids;
};

// The generated test name is just the case number, so this text is what identifies the case in a
// report.
void PrintTo(const SortCase& c, std::ostream* os) {
    *os << c.what;
}

// The parameter interface is added to the plain fixture, so the TEST_F tests and these cases share
// the same rows.
class RowSorting : public RowOrderTest, public ::testing::WithParamInterface<SortCase> {};

TEST_P(RowSorting, OrdersLikeTheGridTitleClick) {
    const SortCase& c = GetParam();
    sortBy(c.fields, c.descending);
    EXPECT_EQ(ids().toStdString(), c.ids) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Indexes, RowSorting,
    ::testing::Values(SortCase{"text: NULL first, GBK order, ties in natural order", {"SITE"}, {}, "cbeadf"},
                      SortCase{"text descending: NULL last, ties still natural", {"site"}, {true}, "adfbec"},
                      SortCase{"float: NULL first, -0 equals 0", {"MONEY"}, {}, "edbcaf"},
                      SortCase{"float descending", {"MONEY"}, {true}, "afbcde"},
                      SortCase{"date-time", {"D"}, {}, "bdcfae"},
                      SortCase{"integer: the sign and large values", {"N"}, {}, "cebfad"},
                      SortCase{"text then float descending", {"SITE", "MONEY"}, {false, true}, "cbeafd"},
                      SortCase{"text then date descending", {"SITE", "D"}, {false, true}, "cebafd"},
                      SortCase{"equal float keys fall to the next field", {"MONEY", "ID"}, {false, true}, "edcbfa"}),
    [](const ::testing::TestParamInfo<SortCase>& i) { return std::to_string(i.index); });

TEST_F(RowOrderTest, TextSortsByCodePointForADatabaseMadeForIt) {
    // The setting is static and so shared by every RowOrder. It is put back right after the sort
    // and before the check, so no later test sorts by code point.
    RowOrder::setCodePointTextOrder(true);
    sortBy({QStringLiteral("SITE")});
    RowOrder::setCodePointTextOrder(false);
    EXPECT_EQ(ids().toStdString(), "cadfbe");
}

// A search by one or more fields, its options, and the ID of the row it must find.
struct FindCase {
    const char* what;
    QStringList fields;
    QVariantList values;
    // Partial accepts a stored text that begins with the given value.
    bool caseInsensitive;
    bool partial;
    const char* id;  // "" = not found
};

void PrintTo(const FindCase& c, std::ostream* os) {
    *os << c.what;
}

class RowSearch : public RowOrderTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(RowSearch, FindsTheFirstVisibleMatch) {
    const FindCase& c = GetParam();
    sortBy({QStringLiteral("MONEY")});  // e d b c a f: "first" is in this order
    // The search takes field positions, so the names are resolved first; require is used so that a
    // misspelt name in a case fails loudly.
    std::vector<int> fs;
    for (const QString& f : c.fields) fs.push_back(fields.require(f));
    const int row = order.find(fs, c.values, c.caseInsensitive, c.partial);
    // The result is a row of the view, negative when nothing matches; it has to go through slotAt
    // before the store can be read.
    EXPECT_EQ(row < 0 ? std::string() : store.textAt(order.slotAt(row), 0).toString().toStdString(), c.id) << c.what;
}

// Several rows often match and the view order e d b c a f decides: 乙站 is held by a, d and f, and d
// stands first. With MONEY 5 added, d drops out and a comes before f. A value is converted to the
// field's type, so "-12.5" finds d, but "abc" must find nothing in N instead of turning into 0 and
// matching f.
INSTANTIATE_TEST_SUITE_P(
    Locate, RowSearch,
    ::testing::Values(FindCase{"text, first in view order", {"SITE"}, {"乙站"}, false, false, "d"},
                      FindCase{"two fields", {"SITE", "MONEY"}, {"乙站", 5}, false, false, "a"},
                      FindCase{"number given as text", {"MONEY"}, {"-12.5"}, false, false, "d"},
                      FindCase{"-0 finds 0", {"MONEY"}, {0.0}, false, false, "b"},
                      FindCase{"NULL finds NULL only", {"MONEY"}, {QVariant()}, false, false, "e"},
                      FindCase{"NULL text", {"SITE"}, {QVariant()}, false, false, "c"},
                      FindCase{"a value the field cannot hold finds nothing", {"N"}, {"abc"}, false, false, ""},
                      FindCase{"date-time", {"D"}, {dt("2024-01-01 00:00:00")}, false, false, "c"},
                      FindCase{"date-time as text", {"D"}, {"2023-12-31 23:59:59"}, false, false, "d"},
                      FindCase{"case matters by default", {"ID"}, {"A"}, false, false, ""},
                      FindCase{"case ignored", {"ID"}, {"A"}, true, false, "a"},
                      FindCase{"prefix", {"SITE"}, {"甲"}, false, true, "e"},
                      FindCase{"prefix is no match without the option", {"SITE"}, {"甲"}, false, false, ""}),
    [](const ::testing::TestParamInfo<FindCase>& i) { return std::to_string(i.index); });

TEST_F(RowOrderTest, SearchNeedsAValuePerFieldAndSkipsHiddenRows) {
    rebuild();
    const std::vector<int> both{fields.require(QStringLiteral("SITE")), fields.require(QStringLiteral("MONEY"))};
    // Two fields but one value: refused, not searched by the first field alone.
    EXPECT_THROW(order.find(both, {QStringLiteral("乙站")}, false, false), DataSetError);
    order.filter().setText(QStringLiteral("MONEY<0"));
    order.filter().setEnabled(true);
    rebuild();
    // MONEY<0 leaves d alone in view, since the -0.0 of b is not below zero; d is therefore row 0.
    EXPECT_EQ(order.find({fields.require(QStringLiteral("SITE"))}, {QStringLiteral("乙站")}, false, false), 0);
    // Row a is still in the store but hidden, so the search must not return it.
    EXPECT_EQ(order.find({fields.require(QStringLiteral("ID"))}, {QStringLiteral("a")}, false, false), -1);
}

TEST_F(RowOrderTest, NaturalOrderWithoutAnIndexAndAfterLeavingOne) {
    rebuild();
    EXPECT_EQ(ids(), QStringLiteral("abcdef"));
    sortBy({QStringLiteral("MONEY")});
    // An empty name leaves the active index; the rebuild that follows restores the loading order.
    ASSERT_TRUE(order.setActiveIndex(QString()));
    EXPECT_FALSE(order.sorted());
    rebuild();
    EXPECT_EQ(ids(), QStringLiteral("abcdef"));
}

// Each step changes one key and moves just that row, without a full sort. The steps build on one
// another, so their order matters.
TEST_F(RowOrderTest, AnEditedRowFindsItsPlaceAmongTheOthers) {
    sortBy({QStringLiteral("MONEY")});  // e d b c a f
    struct Move {
        const char* id;
        double money;
        int row;
        const char* after;
    };
    // a at -100 goes to row 1, because the NULL of e still sorts first. e at 1000 goes to the end.
    // b at 5 ties with f and, being earlier in natural order, lands before it on row 3. c at 0.5
    // is already in place and keeps row 2.
    for (const Move& m : {Move{"a", -100, 1, "eadbcf"}, Move{"e", 1000, 5, "adbcfe"}, Move{"b", 5, 3, "adcbfe"},
                          Move{"c", 0.5, 2, "adcbfe"}}) {
        // The position in natural order equals the slot number here, because the fixture numbered
        // the slots in loading order.
        const int row = int(std::find_if(order.natural().begin(), order.natural().end(),
                                         [&](quint32 s) { return store.textAt(s, 0) == QLatin1String(m.id); }) -
                            order.natural().begin());
        const int from = order.rowOf(quint32(row));
        store.set(quint32(row), 2, m.money);
        // Works out the place from the new value but moves nothing; the other rows must already be
        // in order. The result is the final row, counted with the edited row taken out: e goes
        // from row 0 to 5 of six.
        const int to = order.sortedRow(from);
        EXPECT_EQ(to, m.row) << m.id;
        order.moveRow(from, to);
        EXPECT_EQ(ids().toStdString(), m.after) << m.id;
        // The map from slot to row has to follow the move as well as the view itself.
        EXPECT_EQ(order.rowOf(quint32(row)), to);
    }
    ASSERT_TRUE(order.setActiveIndex(QString()));
    EXPECT_EQ(order.sortedRow(3), 3) << "unsorted: a row stays where it is";
}

TEST_F(RowOrderTest, IndexesResolveAgainstTheFieldsThereAre) {
    order.addIndex(IndexDef{QStringLiteral("by money"), {QStringLiteral("MONEY")}, {}});
    // Index names are matched without regard to case or trailing blanks, and the active name is
    // reported as it was first written.
    EXPECT_TRUE(order.hasIndex(QStringLiteral("BY MONEY ")));
    ASSERT_TRUE(order.setActiveIndex(QStringLiteral("By Money")));
    EXPECT_EQ(order.activeIndexName(), QStringLiteral("by money"));

    // An index naming a field these rows lack is refused; the active one stays.
    order.addIndex(IndexDef{QStringLiteral("bad"), {QStringLiteral("NO_SUCH")}, {}});
    EXPECT_FALSE(order.setActiveIndex(QStringLiteral("bad")));
    EXPECT_EQ(order.activeIndexName(), QStringLiteral("by money"));

    // Closed (no fields): the index waits for the rows and sorts them once they come.
    fields.setFields({});
    // Must follow a change of fields, since an index refers to them by name and has to find their
    // positions again.
    order.resolveIndex();
    EXPECT_EQ(order.activeIndexName(), QStringLiteral("by money"));
    // The name is kept, but with no fields to compare there is no sorting for now.
    EXPECT_FALSE(order.sorted());
    // Fills the fields and rows again and resets the natural order, as a reopening would.
    SetUp();
    order.resolveIndex();
    rebuild();
    EXPECT_EQ(ids(), QStringLiteral("edbcaf"));

    // Reopened with rows that lack the field: back to natural order.
    fields.setFields({{QStringLiteral("ID"), FieldType::String, false, false}});
    // Here there are fields but MONEY is not among them, so the index is given up instead of
    // waiting as it did for an empty catalogue.
    order.resolveIndex();
    EXPECT_EQ(order.activeIndexName(), QString());

    // Dropping out as the active index did not delete the definition, so the first removal
    // succeeds and the second finds nothing.
    EXPECT_TRUE(order.removeIndex(QStringLiteral("by money")));
    EXPECT_FALSE(order.removeIndex(QStringLiteral("by money")));
}

TEST_F(RowOrderTest, TheFilterDecidesVisibilityExceptForRecordsBeingInserted) {
    RowFilter& filter = order.filter();
    // a and f pass by their amount, b and e by their site. c (0 and NULL) and d (-12.5 at 乙站) fail
    // both conditions.
    filter.setText(QStringLiteral("MONEY>0 or SITE='甲站'"));
    EXPECT_FALSE(filter.restricts()) << "not filtered until enabled";
    rebuild();
    EXPECT_EQ(ids(), QStringLiteral("abcdef"));

    filter.setEnabled(true);
    rebuild();
    EXPECT_EQ(ids(), QStringLiteral("abef"));
    EXPECT_EQ(order.rowOf(2), -1) << "c is filtered out";
    // Slot 4 is e, third in abef. A slot number and its view row part ways as soon as something is
    // hidden.
    EXPECT_EQ(order.rowOf(4), 2);

    // d is being inserted (always shown), a is deleted (never).
    order.rebuild([](quint32 s) {
        return s == 3 ? RowOrder::Show::Always : s == 0 ? RowOrder::Show::Never : RowOrder::Show::IfPasses;
    });
    EXPECT_EQ(ids(), QStringLiteral("bdef"));

    // Bad text is refused in words and the old condition stays.
    EXPECT_THROW(filter.setText(QStringLiteral("MONEY >")), DataSetError);
    EXPECT_EQ(filter.text(), QStringLiteral("MONEY>0 or SITE='甲站'"));
    // A condition on a field the rows lack fails when evaluated.
    filter.setText(QStringLiteral("NO_SUCH=1"));
    EXPECT_THROW(rebuild(), DataSetError);
    // The filter is still enabled, yet a blank text lets every row through.
    filter.setText(QStringLiteral("  "));
    EXPECT_FALSE(filter.restricts()) << "blank text filters nothing";
    rebuild();
    EXPECT_EQ(order.size(), 6);
}

TEST_F(RowOrderTest, RowsAddedAndRemovedKeepPositionsRight) {
    rebuild();
    const quint32 g = store.addSlot();
    // The natural order and the visible rows are kept separately, so a new slot has to be entered
    // in both.
    order.appendNatural(g);
    order.insertRow(2, g);
    EXPECT_EQ(order.rowOf(g), 2);
    // The view is now a, b, g, c, d, e, f, so c in slot 2 moved down from row 2 to row 3.
    EXPECT_EQ(order.rowOf(2), 3);
    // Takes a out of the view only; its slot stays in the natural order, as the last check shows.
    order.removeRow(0);
    EXPECT_EQ(order.rowOf(0), -1);
    EXPECT_EQ(order.rowOf(g), 1);
    // Drops slots from the natural order for good. Slot 0 survives although it is no longer
    // visible, because only g and slot 1 match.
    order.purge([g](quint32 s) { return s == g || s == 1; });
    EXPECT_EQ(order.natural(), (std::vector<quint32>{0, 2, 3, 4, 5}));
}

}  // namespace
