// The change log on its own: which entries edits leave, in which order, with which old
// values, and how an apply request is built and settled.

#include "changelog.h"
#include "rowfixture.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Three loaded rows and a log over them, with helpers that act as the data set would: the store is
// changed first and the log told afterwards. Expectations are then read through deltaLines or the
// log's own queries.
class ChangeLogTest : public ::testing::Test {
protected:
    // G2 has a NULL REMARK, so the cases can cover setting NULL to NULL as well as a change from
    // NULL to text.
    void SetUp() override {
        platform::testing::fillStore(store, fields,
                                     {{QStringLiteral("GUID"), FieldType::String, true, true},
                                      {QStringLiteral("REMARK"), FieldType::String, true, false},
                                      {QStringLiteral("MONEY"), FieldType::Float, true, false}},
                                     {{"G1", "first", 50.5}, {"G2", QVariant(), 20.0}, {"G3", "third", -7.25}});
        // The log must start from the filled store; the three rows then count as loaded and not as
        // inserts.
        log.reset();
    }
    // Looks through every slot, live or not. A deleted row keeps its values in the store, which is
    // why tests can ask for the slot of G2 after removing it.
    quint32 slotOf(const char* guid) const {
        for (quint32 s = 0; s < store.slotCount(); ++s)
            if (store.textAt(s, 0) == QLatin1String(guid)) return s;
        ADD_FAILURE() << "no row " << guid;
        return 0;
    }
    // An edit as the data set posts it: values changed, then logged against the values before.
    void edit(const char* guid, const QVariant& remark) {
        const quint32 s = slotOf(guid);
        // Taken before the store is written; logEdit compares this copy with the row as it stands
        // and keeps it as the old values on a first edit.
        const Row before = store.row(s);
        store.set(s, 1, remark);
        log.logEdit(s, before);
    }
    void insert(const char* guid) {
        const quint32 s = store.addSlot();
        // Marks the slot as being inserted before values arrive. Until logInsert runs, the record
        // has status Inserted but is not counted as a change.
        log.addPending(s);
        store.set(s, 0, QString::fromLatin1(guid));
        store.set(s, 2, 1.0);
        log.logInsert(s);
    }
    void remove(const char* guid) { log.logDelete(slotOf(guid)); }

    // One line per delta record: status letter, GUID, REMARK.
    QStringList deltaLines() const {
        QStringList out;
        // A modified row gives two records, first the loaded values as "U", then "M" with the
        // changed fields filled and the others NULL. That is why an edit of G1 to x prints "U G1
        // first" and "M  x", with two spaces where the GUID would stand.
        for (const DataPacket::Record& r : log.delta(QStringLiteral("TAB_BALANCE_DETAIL")).records) {
            const char* status = r.status == UpdateStatus::Unmodified ? "U"
                                 : r.status == UpdateStatus::Modified ? "M"
                                 : r.status == UpdateStatus::Inserted ? "I"
                                                                      : "D";
            out << QStringLiteral("%1 %2 %3")
                       .arg(QLatin1String(status), r.values[0].toString(), r.values[1].toString());
        }
        return out;
    }

    ColumnStore store;
    FieldCatalogue fields;
    // Declared after store and fields because it is built from them, and members are initialised
    // in declaration order.
    ChangeLog log{store, fields};
};

// One action of a scripted case; guid names the row it acts on, or the new row for an insert.
struct Step {
    enum Kind { Edit, Insert, Delete } kind;
    const char* guid;
    const char* remark = nullptr;  // Edit: nullptr sets NULL
};

// A script with the number of log entries and the delta lines it must leave. The two numbers
// differ as soon as a row is modified, since such a row is one entry but two lines.
struct LogCase {
    const char* what;
    std::vector<Step> steps;
    int count;
    QStringList delta;
};

// GoogleTest finds this by name lookup and prints the description instead of the raw bytes of the
// struct.
void PrintTo(const LogCase& c, std::ostream* os) {
    *os << c.what;
}

class ChangeLogCases : public ChangeLogTest, public ::testing::WithParamInterface<LogCase> {};

TEST_P(ChangeLogCases, LeaveTheEntriesTheServerNeeds) {
    for (const Step& s : GetParam().steps) {
        switch (s.kind) {
        case Step::Edit:
            // A null pointer becomes an invalid QVariant, which the store takes as NULL; an empty
            // string would not show the same intent.
            edit(s.guid, s.remark ? QVariant(QString::fromUtf8(s.remark)) : QVariant());
            break;
        case Step::Insert:
            insert(s.guid);
            break;
        case Step::Delete:
            remove(s.guid);
            break;
        }
    }
    EXPECT_EQ(log.count(), GetParam().count) << GetParam().what;
    EXPECT_EQ(deltaLines(), GetParam().delta) << GetParam().what;
}

// In the last case five steps leave four entries, because the second edit of G3 joins the first
// and keeps its place at the front. G3 and G2 give two lines each, N1 and G1 one each, which makes
// the six lines expected.
INSTANTIATE_TEST_SUITE_P(
    Edits, ChangeLogCases,
    ::testing::Values(
        LogCase{"an edit: old values, then only what changed", {{Step::Edit, "G1", "x"}}, 1, {"U G1 first", "M  x"}},
        LogCase{"a second edit keeps the values as loaded",
                {{Step::Edit, "G1", "x"}, {Step::Edit, "G1", "y"}},
                1,
                {"U G1 first", "M  y"}},
        LogCase{"an edit to NULL is a change", {{Step::Edit, "G3", nullptr}}, 1, {"U G3 third", "M  "}},
        LogCase{"an edit that changes nothing is no entry", {{Step::Edit, "G2", nullptr}}, 0, {}},
        LogCase{"an insert once, with its values", {{Step::Insert, "N1"}}, 1, {"I N1 "}},
        LogCase{"a deleted insert never reaches the server", {{Step::Insert, "N1"}, {Step::Delete, "N1"}}, 0, {}},
        LogCase{"modified then deleted: one delete with the loaded values",
                {{Step::Edit, "G3", "gone soon"}, {Step::Delete, "G3"}},
                1,
                {"D G3 third"}},
        LogCase{"entries in the order of each row's first change",
                {{Step::Edit, "G3", "a"},
                 {Step::Insert, "N1"},
                 {Step::Delete, "G1"},
                 {Step::Edit, "G2", "b"},
                 {Step::Edit, "G3", "c"}},
                4,
                {"U G3 third", "M  c", "I N1 ", "D G1 first", "U G2 ", "M  b"}}),
    [](const ::testing::TestParamInfo<LogCase>& i) { return std::to_string(i.index); });

// Leaves one row in each state, G1 modified, N1 inserted, G2 deleted and G3 untouched, then checks
// that cancel undoes all of it.
TEST_F(ChangeLogTest, OldValuesStatusesAndCancel) {
    edit("G1", QStringLiteral("x"));
    insert("N1");
    remove("G2");
    const quint32 g1 = slotOf("G1"), n1 = slotOf("N1"), g2 = slotOf("G2"), g3 = slotOf("G3");
    EXPECT_EQ(log.oldValue(g1, 1).toString(), QStringLiteral("first"));
    EXPECT_EQ(store.value(g1, 1).toString(), QStringLiteral("x"));
    EXPECT_EQ(log.oldRow(g3), store.row(g3)) << "unmodified: the current values";
    EXPECT_EQ(log.status(g1), UpdateStatus::Modified);
    EXPECT_EQ(log.status(n1), UpdateStatus::Inserted);
    EXPECT_EQ(log.status(g2), UpdateStatus::Deleted);
    EXPECT_EQ(log.status(g3), UpdateStatus::Unmodified);
    EXPECT_FALSE(log.isLive(g2));
    EXPECT_TRUE(log.isLive(g1));
    // slotCount() is one past the last slot, so this is the nearest index that must be answered
    // without reading the store.
    EXPECT_FALSE(log.isLive(store.slotCount())) << "a slot beyond the store";

    const quint32 pending = store.addSlot();
    log.addPending(pending);
    EXPECT_EQ(log.status(pending), UpdateStatus::Inserted);
    EXPECT_EQ(log.count(), 3) << "a record being inserted is not logged before its post";
    // Giving up a record before its post kills the slot at once; the count stays free of it.
    log.drop(pending);
    EXPECT_TRUE(log.isDead(pending));

    // Cancel restores G1's REMARK, kills the slot of N1 and brings G2 back, so the slots noted
    // above stay usable for the checks.
    log.cancel();
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(store.value(g1, 1).toString(), QStringLiteral("first"));
    EXPECT_TRUE(log.isDead(n1));
    EXPECT_TRUE(log.isLive(g2));
    EXPECT_TRUE(deltaLines().isEmpty());
}

// Merging makes the present values the loaded ones without a server: edits and inserts become
// plain rows and deleted rows are gone for good.
TEST_F(ChangeLogTest, MergeAcceptsEverythingLocally) {
    edit("G1", QStringLiteral("x"));
    remove("G3");
    insert("N1");
    log.merge();
    EXPECT_EQ(log.count(), 0);
    EXPECT_EQ(log.oldValue(slotOf("G1"), 1).toString(), QStringLiteral("x")) << "the edit is the loaded value now";
    EXPECT_TRUE(log.isDead(slotOf("G3")));
    EXPECT_EQ(log.status(slotOf("N1")), UpdateStatus::Unmodified);
    // A new edit has to start from the merged value, so the delta shows "U G1 x" and not "first".
    edit("G1", QStringLiteral("y"));
    EXPECT_EQ(deltaLines(), (QStringList{"U G1 x", "M  y"}));
}

TEST_F(ChangeLogTest, ApplyRequestCarriesOldKeysAndChangedFieldsAndSettlesByTheAnswer) {
    edit("G1", QStringLiteral("x"));
    edit("G1", QStringLiteral("first"));  // back to what was loaded: nothing to write
    edit("G2", QStringLiteral("checked"));
    remove("G3");
    insert("N1");
    insert("N2");
    // G1 still counts although its REMARK is back to "first". Each post compares with the row just
    // before it, so returning to the loaded value is noticed later, when the batch is built.
    ASSERT_EQ(log.count(), 5);

    const ChangeLog::Batch batch =
        log.applyBatch(QStringLiteral("select * from tab_balance_detail"), QStringLiteral("TAB_BALANCE_DETAIL"), 1);
    EXPECT_EQ(log.count(), 4) << "the row edited back left the log";
    EXPECT_EQ(batch.request.dbid, 1);
    EXPECT_EQ(batch.request.updateTable, QStringLiteral("TAB_BALANCE_DETAIL"));
    EXPECT_EQ(batch.request.fields.size(), 3);
    ASSERT_EQ(batch.request.changes.size(), 4);
    // G1 has dropped out, so index 0 is G2, followed by G3, N1 and N2 in the order of their first
    // change.
    const ChangeRecord& modify = batch.request.changes[0];
    EXPECT_EQ(modify.kind, ChangeRecord::Kind::Modify);
    EXPECT_EQ(modify.oldValues[0].toString(), QStringLiteral("G2"));
    EXPECT_TRUE(modify.oldValues[1].isNull());
    EXPECT_EQ(modify.newValues[1].toString(), QStringLiteral("checked"));
    // One flag per field, in the order GUID, REMARK, MONEY.
    EXPECT_EQ(modify.changed, (QList<bool>{false, true, false}));
    EXPECT_EQ(batch.request.changes[1].kind, ChangeRecord::Kind::Delete);
    EXPECT_EQ(batch.request.changes[1].oldValues[1].toString(), QStringLiteral("third"));
    EXPECT_EQ(batch.request.changes[2].kind, ChangeRecord::Kind::Insert);
    EXPECT_EQ(batch.request.changes[2].newValues[0].toString(), QStringLiteral("N1"));
    // Slots run parallel to the changes; settle uses this to get from a refused index back to a
    // row.
    EXPECT_EQ(batch.slots, (std::vector<quint32>{slotOf("G2"), slotOf("G3"), slotOf("N1"), slotOf("N2")}));

    // The server refused N1 (and named an index it never got, which is ignored).
    ApplyResult answer;
    // Index 2 is N1. Index 9 lies beyond the four changes and must not count, so settle returns 1
    // and not 2.
    answer.refused = {2, 9};
    answer.messages = {QStringLiteral("不存在已启用帐号"), QString()};
    EXPECT_EQ(log.settle(batch, answer), 1);
    EXPECT_EQ(log.count(), 1);
    EXPECT_EQ(deltaLines(), (QStringList{"I N1 "}));
    EXPECT_TRUE(log.isDead(slotOf("G3"))) << "an applied delete is gone";
    // An accepted edit becomes the loaded state, so its old value is now "checked".
    EXPECT_EQ(log.status(slotOf("G2")), UpdateStatus::Unmodified);
    EXPECT_EQ(log.oldValue(slotOf("G2"), 1).toString(), QStringLiteral("checked"));
}

TEST_F(ChangeLogTest, DataPacketsCarryTheLogAndComeBackInItsOrder) {
    edit("G3", QStringLiteral("later"));
    remove("G1");
    insert("N1");
    const quint32 pending = store.addSlot();
    log.addPending(pending);
    // Slots in the order they were added: G1, G2, G3, N1 and the pending one.
    std::vector<quint32> natural;
    for (quint32 s = 0; s < store.slotCount(); ++s) natural.push_back(s);

    // Records follow the row order handed in, while logOrder keeps the order of the changes. G3
    // was edited first and has 1, deleted G1 has 2 and N1 has 3.
    const DataPacket all = log.data(natural, QString(), true, [](quint32) { return true; });
    ASSERT_EQ(all.records.size(), 4) << "the record being inserted is not data yet";
    EXPECT_EQ(all.records[0].status, UpdateStatus::Deleted);
    EXPECT_EQ(all.records[1].status, UpdateStatus::Unmodified);
    EXPECT_EQ(all.records[2].status, UpdateStatus::Modified);
    EXPECT_EQ(all.records[2].original[1].toString(), QStringLiteral("third"));
    EXPECT_EQ(all.records[3].status, UpdateStatus::Inserted);
    EXPECT_EQ(all.records[2].logOrder, 1);
    EXPECT_EQ(all.records[0].logOrder, 2);
    EXPECT_EQ(all.records[3].logOrder, 3);

    // Without the log the deleted G1 is left out, the pending slot is no data yet and the filter
    // stops G2, which leaves G3 and N1 as plain rows.
    const DataPacket plain = log.data(natural, QString(), false, [this](quint32 s) { return s != slotOf("G2"); });
    ASSERT_EQ(plain.records.size(), 2) << "no deleted rows, and only what the filter lets through";
    EXPECT_EQ(plain.records[0].status, UpdateStatus::Unmodified);
    EXPECT_EQ(plain.records[0].logOrder, 0);

    // Another log takes the packet: same entries in the same order; originals typed.
    DataPacket copy = all;
    // Text in place of the number checks that restore converts originals to the field's type.
    copy.records[2].original[2] = QStringLiteral("-7.25");
    ColumnStore store2;
    FieldCatalogue fields2;
    // All four records go into the second store, the deleted one included, so that record i sits
    // in slot i when restore matches them up.
    platform::testing::fillStore(store2, fields2, copy.fields, [&] {
        QList<Row> rows;
        for (const auto& r : copy.records) rows << r.values;
        return rows;
    }());
    ChangeLog log2(store2, fields2);
    log2.reset();
    log2.restore(copy.records);
    EXPECT_EQ(log2.count(), 3);
    // Four records from three entries, since the modified G3 takes two. The rows came in as G1,
    // G2, G3, N1, so G3 in front shows that logOrder was followed.
    const DataPacket delta = log2.delta(QString());
    ASSERT_EQ(delta.records.size(), 4);
    EXPECT_EQ(delta.records[0].status, UpdateStatus::Unmodified);  // G3 first, as logged
    EXPECT_EQ(delta.records[0].values[0].toString(), QStringLiteral("G3"));
    EXPECT_EQ(delta.records[0].values[2].metaType().id(), QMetaType::Double);
    EXPECT_EQ(delta.records[2].status, UpdateStatus::Deleted);
    EXPECT_EQ(delta.records[3].status, UpdateStatus::Inserted);
}

}  // namespace
