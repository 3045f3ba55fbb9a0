// The client data set against a real SQLite file holding the settlement schema and ledger rules.

#include "memoryserver.h"

#include <platform/clientdataset.h>

#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

using namespace platform;

namespace {

// Gives each test its own database file, a MemoryServer on it and one data set wired to that
// server. Tests work on the data set and then look into the file through countInDb, past the data
// set, to see what was really written.
class DataSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        server = std::make_unique<MemoryServer>(dir.filePath(QStringLiteral("balance.db")));
        // The tables must exist before the rows below can go in.
        server->loadSchema();
        // The rows differ on purpose. 丙站 has BL_OPEN 0, G2 has a NULL REMARK, a midnight date and
        // a whole amount of 20, and G3 has a negative amount. Tests depend on these values, so
        // changing one shifts expected types, sort orders and counts.
        server->exec(
            QStringLiteral("INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME,SITE_NAME,BL_OPEN,WATCH_MONEY) VALUES"
                           " ('上海中心','甲站',1,100),('上海中心','乙站',1,200),('上海中心','丙站',0,300);"
                           "INSERT INTO TAB_BALANCE_DETAIL(GUID,BALANCE_DATE,BALANCE_TYPE,CENTER_NAME,SITE_NAME,"
                           " BALANCE_CONFIRM_MONEY,BALANCE_CUR_MONEY,REMARK,BL_CONFIRM) VALUES"
                           " ('G1','2024-03-01 09:00:00','存款','上海中心','甲站',50.5,50.5,'first',0),"
                           " ('G2','2024-03-02 00:00:00','存款','上海中心','乙站',20,20,NULL,0),"
                           " ('G3','2024-03-03 10:30:00','罚款','上海中心','甲站',-7.25,-7.25,'third',0);"));
        cds.setRemoteServer(server.get());
    }

    // The where text is joined on as it stands, so it has to begin with a space. Ordering by GUID
    // fixes the natural order, and with it the row numbers the tests expect: G1 is 1, G2 is 2, G3
    // is 3.
    void openDetails(const QString& where = QString()) {
        cds.close();
        cds.setCommandText(QStringLiteral("select * from tab_balance_detail") + where +
                           QStringLiteral(" order by GUID"));
        cds.open();
    }

    // Asks the server directly, so pending changes in the data set do not count. The query also
    // sets the server's lastDbid to 0.
    int countInDb(const QString& where) {
        const RowSet rs = server->query(QStringLiteral("select count(*) from TAB_BALANCE_DETAIL where ") + where, 0);
        return int(rs.rows.at(0).at(0).toLongLong());
    }

    // Goes through append and post like a user's entry. The new record stays current, which
    // callers use to edit or delete it straight away. REMARK is not set and stays NULL.
    void appendDetail(const QString& guid, const QString& site, double money) {
        cds.append();
        cds.setValue(QStringLiteral("GUID"), guid);
        cds.setValue(QStringLiteral("BALANCE_DATE"), QDateTime(QDate(2024, 4, 1), QTime(8, 0)));
        cds.setValue(QStringLiteral("BALANCE_TYPE"), QStringLiteral("收中转费"));
        cds.setValue(QStringLiteral("CENTER_NAME"), QStringLiteral("上海中心"));
        cds.setValue(QStringLiteral("SITE_NAME"), site);
        cds.setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), money);
        cds.setValue(QStringLiteral("BALANCE_CUR_MONEY"), money);
        cds.setValue(QStringLiteral("BL_CONFIRM"), 1);
        cds.post();
    }

    QStringList column(ClientDataSet& ds, const QString& field) {
        QStringList out;
        // Reads by row number, so the list shows the order of the active index.
        for (int r = 0; r < ds.recordCount(); ++r) out << ds.textAt(r, ds.fieldIndex(field));
        return out;
    }

    // Members are destroyed in reverse order: the data set goes first, then the server closes its
    // file, and last the directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<MemoryServer> server;
    ClientDataSet cds;
};

TEST_F(DataSetTest, OpenReadsTypedFieldsAndWalksRecords) {
    openDetails();
    EXPECT_EQ(cds.state(), DataSetState::Browse);
    ASSERT_EQ(cds.recordCount(), 3);
    EXPECT_EQ(cds.updateTable(), QStringLiteral("TAB_BALANCE_DETAIL"));
    EXPECT_EQ(cds.recNo(), 1);
    EXPECT_FALSE(cds.eof());

    // Names are case-insensitive; each reader converts.
    EXPECT_EQ(cds.fieldByName(QStringLiteral("site_name")).asString(), QStringLiteral("甲站"));
    EXPECT_DOUBLE_EQ(cds.fieldByName(QStringLiteral("Balance_Confirm_Money")).asFloat(), 50.5);
    EXPECT_EQ(cds.asDateTime(QStringLiteral("BALANCE_DATE")), QDateTime(QDate(2024, 3, 1), QTime(9, 0)));
    EXPECT_EQ(cds.asString(QStringLiteral("BALANCE_DATE")), QStringLiteral("2024-03-01 09:00:00"));
    EXPECT_EQ(cds.asInteger(QStringLiteral("BL_CONFIRM")), 0);
    EXPECT_THROW(cds.fieldByName(QStringLiteral("NO_SUCH")), DataSetError);

    // A whole-number date shows without its midnight time; NULL reads as empty/zero.
    cds.next();
    EXPECT_EQ(cds.asString(QStringLiteral("BALANCE_DATE")), QStringLiteral("2024-03-02"));
    EXPECT_TRUE(cds.isNull(QStringLiteral("REMARK")));
    EXPECT_EQ(cds.asString(QStringLiteral("REMARK")), QString());

    // The walk forms use: record-count steps, or until eof.
    QStringList guids;
    for (cds.first(); !cds.eof(); cds.next()) guids << cds.asString(QStringLiteral("GUID"));
    EXPECT_EQ(guids, (QStringList{"G1", "G2", "G3"}));
    // After the walk eof is set, but the cursor still rests on record 3, so reading fields there
    // works.
    EXPECT_EQ(cds.recNo(), 3);
    cds.next();  // past the end: stays on the last record
    EXPECT_EQ(cds.recNo(), 3);
    EXPECT_TRUE(cds.eof());
    cds.setRecNo(2);
    EXPECT_EQ(cds.recNo(), 2);
    EXPECT_FALSE(cds.eof());
    // A number beyond the end is cut back to the last record.
    cds.setRecNo(99);
    EXPECT_EQ(cds.recNo(), 3);
    // last() sets eof at once, while setRecNo(2) cleared it.
    cds.last();
    EXPECT_TRUE(cds.eof());

    cds.close();
    EXPECT_EQ(cds.state(), DataSetState::Inactive);
    // A closed data set has no rows to report, but moving in it is an error and not a silent
    // no-op.
    EXPECT_EQ(cds.recordCount(), 0);
    EXPECT_THROW(cds.first(), DataSetError);
}

// G1 is current after the open. Two posts on it leave one log entry, which the delta spells out as
// two records: the row as loaded, then the fields that differ.
TEST_F(DataSetTest, ModifiedRecordAppearsTwiceInDeltaWithOriginalOldValues) {
    openDetails();
    cds.edit();
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("changed once"));
    cds.post();
    cds.edit();  // a second edit keeps the values as loaded as the old values
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("changed twice"));
    cds.setValue(QStringLiteral("BL_CONFIRM"), 1);
    cds.post();
    EXPECT_EQ(cds.changeCount(), 1);
    EXPECT_EQ(cds.fieldByName(QStringLiteral("REMARK")).oldValue().toString(), QStringLiteral("first"));

    const DataPacket delta = cds.delta();
    ASSERT_EQ(delta.records.size(), 2);
    const int remark = cds.fieldIndex(QStringLiteral("REMARK"));
    const int guid = cds.fieldIndex(QStringLiteral("GUID"));
    const int confirm = cds.fieldIndex(QStringLiteral("BL_CONFIRM"));
    // The first record is a full row, so a reader can take the key from it; the second has NULL
    // there because GUID did not change.
    EXPECT_EQ(delta.records[0].status, UpdateStatus::Unmodified);
    EXPECT_EQ(delta.records[0].values[remark].toString(), QStringLiteral("first"));
    EXPECT_EQ(delta.records[0].values[guid].toString(), QStringLiteral("G1"));
    EXPECT_EQ(delta.records[1].status, UpdateStatus::Modified);
    EXPECT_EQ(delta.records[1].values[remark].toString(), QStringLiteral("changed twice"));
    EXPECT_EQ(delta.records[1].values[confirm].toLongLong(), 1);
    EXPECT_TRUE(delta.records[1].values[guid].isNull()) << "unchanged fields are NULL in the second record";

    // The way the forms read a change log: copy it into a scratch data set and walk it.
    ClientDataSet scratch;
    scratch.setData(cds.delta());
    ASSERT_EQ(scratch.recordCount(), 2);
    // A delta loaded as data becomes ordinary rows. The scratch set has nothing pending, yet each
    // row still tells the status it had in the delta.
    EXPECT_EQ(scratch.changeCount(), 0);
    // The second GUID is empty because it is NULL in the modified record.
    EXPECT_EQ(column(scratch, QStringLiteral("GUID")), (QStringList{"G1", ""}));
    scratch.first();
    EXPECT_EQ(scratch.updateStatus(), UpdateStatus::Unmodified);
    scratch.next();
    EXPECT_EQ(scratch.updateStatus(), UpdateStatus::Modified);
}

// Runs the three ways in which changes to the same record fold together, then checks the delta and
// a full cancel.
TEST_F(DataSetTest, ChangeLogKeepsOneEntryPerRecord) {
    openDetails();
    // An inserted record edited again is still one insert.
    appendDetail(QStringLiteral("N1"), QStringLiteral("甲站"), 5);
    cds.edit();
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("later"));
    cds.post();
    // A deleted inserted record leaves the log entirely.
    appendDetail(QStringLiteral("N2"), QStringLiteral("乙站"), 6);
    // The cursor is still on N2 after its post, so this removes the new record and not a loaded
    // one.
    cds.deleteRecord();
    // A modified then deleted record is one delete with its loaded values.
    cds.locate(QStringLiteral("GUID"), QStringLiteral("G3"));
    cds.edit();
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("gone soon"));
    cds.post();
    cds.deleteRecord();
    // The insert of N1 and the delete of G3 are left. Three loaded rows plus N1 less G3 make the
    // three records.
    EXPECT_EQ(cds.changeCount(), 2);
    EXPECT_EQ(cds.recordCount(), 3);

    const DataPacket delta = cds.delta();
    const int guid = cds.fieldIndex(QStringLiteral("GUID"));
    const int remark = cds.fieldIndex(QStringLiteral("REMARK"));
    ASSERT_EQ(delta.records.size(), 2);
    EXPECT_EQ(delta.records[0].status, UpdateStatus::Inserted);
    EXPECT_EQ(delta.records[0].values[guid].toString(), QStringLiteral("N1"));
    EXPECT_EQ(delta.records[0].values[remark].toString(), QStringLiteral("later"));
    EXPECT_EQ(delta.records[1].status, UpdateStatus::Deleted);
    // The delete carries "third" as loaded and not "gone soon", which never reached the server.
    EXPECT_EQ(delta.records[1].values[remark].toString(), QStringLiteral("third"));

    // Cancelling puts everything back as loaded.
    cds.cancelUpdates();
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_EQ(column(cds, QStringLiteral("GUID")), (QStringList{"G1", "G2", "G3"}));
    ASSERT_TRUE(cds.locate(QStringLiteral("GUID"), QStringLiteral("G3")));
    EXPECT_EQ(cds.asString(QStringLiteral("REMARK")), QStringLiteral("third"));
}

// Sends three inserts of which the server refuses one, then corrects that row and sends again. The
// point is that a refusal neither blocks the others nor makes them go out a second time.
TEST_F(DataSetTest, ApplyWritesAcceptedRowsAndKeepsExactlyTheRefusedOnePending) {
    // The condition matches no row, so the open brings just the field definitions and the set
    // starts empty.
    cds.setCommandText(QStringLiteral("select * from tab_balance_detail where 1=0"));
    cds.open();
    appendDetail(QStringLiteral("R1"), QStringLiteral("甲站"), -10);
    appendDetail(QStringLiteral("R2"), QStringLiteral("丁站"), -20);  // no account at this center
    appendDetail(QStringLiteral("R3"), QStringLiteral("乙站"), -30);
    ASSERT_EQ(cds.changeCount(), 3);

    try {
        // Raises for the refused row after the answer has been settled, so R1 and R3 are already
        // written and out of the log when the exception arrives.
        cds.applyUpdates(0);
        FAIL() << "a refused row must raise";
    } catch (const RemoteError& e) {
        const QString msg = QString::fromUtf8(e.what());
        EXPECT_TRUE(msg.contains(QStringLiteral("不存在已启用帐号"))) << msg.toStdString();
        // The message also gives the number of refused rows, here 1.
        EXPECT_TRUE(msg.contains(QStringLiteral("共1条"))) << msg.toStdString();
    }
    // The account query further down expects -30 for 乙站, which is R3 alone; G2 with its 20 has
    // BL_CONFIRM 0 and does not show in the sum.
    EXPECT_EQ(countInDb(QStringLiteral("GUID in ('R1','R3')")), 2);
    EXPECT_EQ(countInDb(QStringLiteral("GUID='R2'")), 0);
    // The ledger booked the written rows.
    EXPECT_EQ(server->query(QStringLiteral("select CONFIRM_MONEY from TAB_BALANCE_ACCOUNT where SITE_NAME='乙站'"), 0)
                  .rows[0][0]
                  .toDouble(),
              -30.0);

    // Exactly the refused R2 is left pending, still as an insert.
    EXPECT_EQ(cds.changeCount(), 1);
    const DataPacket pending = cds.delta();
    ASSERT_EQ(pending.records.size(), 1);
    EXPECT_EQ(pending.records[0].values[cds.fieldIndex(QStringLiteral("GUID"))].toString(), QStringLiteral("R2"));
    EXPECT_EQ(cds.recordCount(), 3) << "the rows in memory stay as the user edited them";

    // Corrected, the same row goes through and nothing is written twice.
    ASSERT_TRUE(cds.locate(QStringLiteral("GUID"), QStringLiteral("R2")));
    cds.edit();
    cds.setValue(QStringLiteral("SITE_NAME"), QStringLiteral("甲站"));
    cds.post();
    // The return value 0 goes with an empty log afterwards: nothing was refused this time.
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_EQ(countInDb(QStringLiteral("GUID like 'R%'")), 3);

    // Nothing pending: nothing is sent.
    const int calls = server->applyCalls;
    EXPECT_EQ(cds.applyUpdates(0), 0);
    EXPECT_EQ(server->applyCalls, calls);
}

// Works with one edit, one delete and one edit taken back, while a direct statement plays the
// other user. An update that wrote whole rows would put 50.5 back into G1.
TEST_F(DataSetTest, ApplyOfModificationsAndDeletesUsesOldKeysAndChangedFieldsOnly) {
    openDetails();
    // 1 differs from the server's start value of -1 and from the 0 that countInDb passes, so the
    // later check can only be met by apply.
    cds.setDBID(1);
    ASSERT_TRUE(cds.locate(QStringLiteral("GUID"), QStringLiteral("G2")));
    cds.edit();
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("checked"));
    cds.post();
    ASSERT_TRUE(cds.locate(QStringLiteral("GUID"), QStringLiteral("G3")));
    cds.deleteRecord();
    // Edited back to its loaded value: nothing to write, and it leaves the log.
    ASSERT_TRUE(cds.locate(QStringLiteral("GUID"), QStringLiteral("G1")));
    cds.edit();
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("x"));
    cds.post();
    cds.edit();
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("first"));
    cds.post();
    // Meanwhile another user changes G1's amount: an update of REMARK only must not undo it.
    server->exec(QStringLiteral("UPDATE TAB_BALANCE_DETAIL SET BALANCE_CONFIRM_MONEY=99 WHERE GUID='G1'"));

    EXPECT_EQ(cds.applyUpdates(0), 0);
    // Has to come before the countInDb calls, because their queries set lastDbid to 0.
    EXPECT_EQ(server->lastDbid, 1);
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_EQ(countInDb(QStringLiteral("GUID='G2' and REMARK='checked'")), 1);
    EXPECT_EQ(countInDb(QStringLiteral("GUID='G3'")), 0);
    // 99 survives because G1 left the log when the batch was built and was not sent at all.
    EXPECT_EQ(countInDb(QStringLiteral("GUID='G1' and BALANCE_CONFIRM_MONEY=99")), 1);
}

TEST_F(DataSetTest, LostConnectionDuringApplyLeavesTheChangeLogUntouched) {
    // Acts as a MemoryServer on the same file except for apply, which fails before touching the
    // database, as a broken connection would.
    struct LostServer : MemoryServer {
        using MemoryServer::MemoryServer;
        ApplyResult apply(const ApplyRequest&) override { throw RemoteError("连接已断开"); }
    };
    LostServer lost(dir.filePath(QStringLiteral("balance.db")));
    openDetails();
    // Switched after the open, so the rows come from the working server and just the apply meets
    // the broken one.
    cds.setRemoteServer(&lost);
    cds.edit();
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("pending"));
    cds.post();
    // Without an answer there is no telling which changes were accepted, so the log must keep them
    // all for another try.
    EXPECT_THROW(cds.applyUpdates(0), RemoteError);
    EXPECT_EQ(cds.changeCount(), 1);
    EXPECT_EQ(cds.asString(QStringLiteral("REMARK")), QStringLiteral("pending"));
}

// Records the order of the hooks and checks that a refused post, edit or delete leaves state,
// cursor and log as they were.
TEST_F(DataSetTest, BeforePostCanAbandonSilentlyLeavingTheRecordInEdit) {
    openDetails();
    QStringList events;
    // Runs when the new record is already in insert state, so the hook can set values without
    // calling edit.
    cds.afterInsert = [&](ClientDataSet& ds) {
        events << "afterInsert";
        ds.setValue(QStringLiteral("BL_CONFIRM"), 0);  // defaults of a new record
    };
    // Returning false stops the post. post reports that by throwing Abort, while tryPost turns the
    // same outcome into a plain false.
    cds.beforePost = [&](ClientDataSet& ds) {
        events << "beforePost";
        return !ds.asString(QStringLiteral("SITE_NAME")).isEmpty();
    };
    cds.afterPost = [&](ClientDataSet&) { events << "afterPost"; };
    cds.afterScroll = [&](ClientDataSet&) { events << "afterScroll"; };

    cds.append();
    EXPECT_EQ(cds.state(), DataSetState::Insert);
    EXPECT_EQ(cds.asInteger(QStringLiteral("BL_CONFIRM")), 0);
    EXPECT_THROW(cds.post(), Abort);
    EXPECT_EQ(cds.state(), DataSetState::Insert);
    EXPECT_FALSE(cds.tryPost());
    EXPECT_EQ(cds.changeCount(), 0);
    // Moving away posts first; an abandoned post keeps the cursor where it is.
    EXPECT_THROW(cds.first(), Abort);
    EXPECT_EQ(cds.recNo(), 4);

    // Throwing Abort inside the hook must count the same as returning false.
    cds.beforePost = [&](ClientDataSet&) -> bool { throw Abort(); };
    EXPECT_FALSE(cds.tryPost());
    cds.beforePost = {};
    cds.setValue(QStringLiteral("SITE_NAME"), QStringLiteral("甲站"));
    cds.post();
    EXPECT_EQ(cds.state(), DataSetState::Browse);
    EXPECT_EQ(cds.changeCount(), 1);
    // Three refusals were logged: post, tryPost and first. The replacement hook that threw and the
    // final post without a hook add no "beforePost", so a single "afterPost" follows.
    EXPECT_EQ(events,
              (QStringList{"afterInsert", "afterScroll", "beforePost", "beforePost", "beforePost", "afterPost"}));

    // A cancelled append goes back to the record that was current.
    cds.first();
    cds.next();
    // G2 is current here. The append moves to row 5, and cancel has to find the way back to G2 and
    // not just to some neighbour.
    cds.append();
    EXPECT_EQ(cds.recNo(), 5);
    EXPECT_EQ(cds.recordCount(), 5);
    cds.cancel();
    EXPECT_EQ(cds.recordCount(), 4);
    EXPECT_EQ(cds.asString(QStringLiteral("GUID")), QStringLiteral("G2"));

    // Edits outside edit state, and abandoned edits and deletes.
    EXPECT_THROW(cds.setValue(QStringLiteral("REMARK"), QStringLiteral("x")), DataSetError);
    // A false from beforeEdit or beforeDelete throws Abort as well, and the set stays in Browse
    // with its four records.
    cds.beforeEdit = [](ClientDataSet&) { return false; };
    EXPECT_THROW(cds.edit(), Abort);
    EXPECT_EQ(cds.state(), DataSetState::Browse);
    cds.beforeDelete = [](ClientDataSet&) { return false; };
    EXPECT_THROW(cds.deleteRecord(), Abort);
    EXPECT_EQ(cds.recordCount(), 4);
}

// These refusals throw DataSetError, in contrast to the Abort of a hook that gives up quietly. It
// covers the limits on the whole set, on kinds of operation and on a single field, and values that
// do not convert.
TEST_F(DataSetTest, ReadOnlyAndAllowedOperationsRefuseEdits) {
    openDetails();
    cds.setReadOnly(true);
    EXPECT_THROW(cds.edit(), DataSetError);
    EXPECT_THROW(cds.append(), DataSetError);
    EXPECT_THROW(cds.deleteRecord(), DataSetError);
    cds.setReadOnly(false);
    // Delete is left out of the flags, so edit still works below while deleteRecord throws.
    cds.setAllowedOperations(Operation::Modify | Operation::Insert);
    EXPECT_THROW(cds.deleteRecord(), DataSetError);
    cds.edit();
    // The field's own lock applies even though the record is in edit.
    cds.fieldByName(QStringLiteral("GUID")).setReadOnly(true);
    EXPECT_THROW(cds.setValue(QStringLiteral("GUID"), QStringLiteral("X")), DataSetError);
    // Text that is no date or no number is refused when it is set and not later at the post, so
    // the record in edit keeps its old value.
    EXPECT_THROW(cds.setValue(QStringLiteral("BALANCE_DATE"), QStringLiteral("not a date")), DataSetError);
    EXPECT_THROW(cds.setValue(QStringLiteral("BL_CONFIRM"), QStringLiteral("abc")), DataSetError);
    cds.cancel();
    EXPECT_EQ(cds.changeCount(), 0);
    EXPECT_EQ(cds.asString(QStringLiteral("GUID")), QStringLiteral("G1"));
}

TEST_F(DataSetTest, IntegerColumnTakingAFractionBecomesFloatInsteadOfRounding) {
    // Loads G2 alone: its amount is 20, so the column arrives as Integer. With G1 in the result,
    // 50.5 would have made it Float from the start and the test would show nothing.
    openDetails(QStringLiteral(" where GUID='G2'"));
    ASSERT_EQ(cds.fieldByName(QStringLiteral("BALANCE_CONFIRM_MONEY")).dataType(), FieldType::Integer);
    cds.edit();
    cds.setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), 20.75);
    cds.post();
    // The column itself changes type, because keeping Integer would turn 20.75 into a whole
    // number.
    EXPECT_EQ(cds.fieldByName(QStringLiteral("BALANCE_CONFIRM_MONEY")).dataType(), FieldType::Float);
    EXPECT_DOUBLE_EQ(cds.asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")), 20.75);
    EXPECT_EQ(cds.applyUpdates(0), 0);
    // Checks the stored amount too, so a rounding on the way to the server would show.
    EXPECT_EQ(countInDb(QStringLiteral("GUID='G2' and BALANCE_CONFIRM_MONEY=20.75")), 1);
}

TEST_F(DataSetTest, SortingByIndexesWithNullsFirstAndBackToNaturalOrder) {
    openDetails();
    // N0 is added last and so comes last in natural order. Its REMARK is NULL like that of G2,
    // which gives the index two equal keys.
    appendDetail(QStringLiteral("N0"), QStringLiteral("乙站"), 1);
    cds.edit();
    cds.setValue(QStringLiteral("REMARK"), QVariant());
    cds.post();
    // REMARK: first, NULL, third, NULL (natural order G1 G2 G3 N0)
    cds.addIndex(QStringLiteral("SortIndexEh"), {QStringLiteral("remark")});
    cds.setIndexName(QStringLiteral("SortIndexEh"));
    // Both NULL rows come first and keep their natural order among themselves, G2 before N0; then
    // "first" sorts before "third".
    EXPECT_EQ(column(cds, QStringLiteral("GUID")), (QStringList{"G2", "N0", "G1", "G3"}));
    EXPECT_EQ(cds.recNo(), 2) << "the current record stays current";
    EXPECT_EQ(cds.asString(QStringLiteral("GUID")), QStringLiteral("N0"));

    // Defining the active index again under the same name re-sorts at once. The second list holds
    // one descending flag per field, so sites ascend and money descends: 甲站 has 50.5 then -7.25,
    // 乙站 has 20 then 1.
    cds.addIndex(QStringLiteral("SortIndexEh"), {QStringLiteral("SITE_NAME"), QStringLiteral("BALANCE_CONFIRM_MONEY")},
                 {false, true});
    EXPECT_EQ(column(cds, QStringLiteral("GUID")), (QStringList{"G1", "G3", "G2", "N0"}))
        << "甲站 < 乙站 in GBK (jia, yi), as the server sorts; money descending within a site";

    // A posted edit moves its record into place.
    ASSERT_TRUE(cds.locate(QStringLiteral("GUID"), QStringLiteral("G3")));
    cds.edit();
    // 1000 is above G1's 50.5, so with descending money G3 moves from second to first place, and
    // the cursor moves with it.
    cds.setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), 1000);
    cds.post();
    EXPECT_EQ(column(cds, QStringLiteral("GUID")), (QStringList{"G3", "G1", "G2", "N0"}));
    EXPECT_EQ(cds.asString(QStringLiteral("GUID")), QStringLiteral("G3"));

    // An empty name switches back to the order in which the records were loaded and added.
    cds.setIndexName(QString());
    EXPECT_EQ(column(cds, QStringLiteral("GUID")), (QStringList{"G1", "G2", "G3", "N0"}));
    cds.setIndexName(QStringLiteral("SortIndexEh"));
    // Removing the active index must not leave its name or its order behind.
    cds.deleteIndex(QStringLiteral("SortIndexEh"));
    EXPECT_FALSE(cds.hasIndex(QStringLiteral("SortIndexEh")));
    EXPECT_EQ(cds.indexName(), QString());
    EXPECT_EQ(column(cds, QStringLiteral("GUID")), (QStringList{"G1", "G2", "G3", "N0"}));
    EXPECT_THROW(cds.setIndexName(QStringLiteral("missing")), DataSetError);
    // An unknown field is refused when the index is defined, before it is ever made active.
    EXPECT_THROW(cds.addIndex(QStringLiteral("bad"), {QStringLiteral("NO_SUCH")}), DataSetError);

    // Descending puts NULLs last.
    cds.addIndex(QStringLiteral("d"), {QStringLiteral("REMARK")}, {true});
    cds.setIndexName(QStringLiteral("d"));
    EXPECT_EQ(column(cds, QStringLiteral("REMARK")), (QStringList{"third", "first", "", ""}));
}

// A bookmark names a record and not a row number: it has to hold when the order changes and turn
// invalid when its record goes.
TEST_F(DataSetTest, BookmarksSurviveSortingAndDieWithTheirRecord) {
    openDetails();
    ASSERT_TRUE(cds.locate(QStringLiteral("GUID"), QStringLiteral("G3")));
    const Bookmark g3 = cds.bookmark();
    cds.first();
    const Bookmark g1 = cds.bookmark();
    cds.addIndex(QStringLiteral("by money"), {QStringLiteral("BALANCE_CONFIRM_MONEY")});
    cds.setIndexName(QStringLiteral("by money"));
    ASSERT_TRUE(cds.gotoBookmark(g3));
    EXPECT_EQ(cds.asString(QStringLiteral("GUID")), QStringLiteral("G3"));
    // Ascending by money gives -7.25, 20, 50.5, so G3 is now row 1 although it was row 3 when the
    // bookmark was taken.
    EXPECT_EQ(cds.recNo(), 1);

    cds.deleteRecord();
    EXPECT_FALSE(cds.bookmarkValid(g3));
    // Going to a dead bookmark answers false instead of throwing.
    EXPECT_FALSE(cds.gotoBookmark(g3));
    EXPECT_TRUE(cds.bookmarkValid(g1));

    // A grid's selection walked in selection order, toggling a 0/1 flag on each row; the
    // deleted record drops out of the walk.
    ASSERT_TRUE(cds.locate(QStringLiteral("GUID"), QStringLiteral("G2")));
    QStringList walked;
    cds.disableControls();
    // The list is built once before the loop starts, so cds.bookmark() means G2 throughout even
    // though the cursor moves on.
    for (const Bookmark& b : {cds.bookmark(), g1, g3}) {
        if (!cds.bookmarkValid(b)) continue;
        ASSERT_TRUE(cds.gotoBookmark(b));
        walked << cds.asString(QStringLiteral("GUID"));
        cds.edit();
        // Flips the flag: |0 - 1| is 1 and |1 - 1| is 0.
        cds.setValue(QStringLiteral("BL_CONFIRM"), std::abs(cds.asInteger(QStringLiteral("BL_CONFIRM")) - 1));
        cds.post();
    }
    cds.enableControls();
    EXPECT_EQ(walked, (QStringList{"G2", "G1"}));
    // One delete for G3 and one edit each for G2 and G1.
    EXPECT_EQ(cds.changeCount(), 3);

    cds.close();
    cds.open();
    EXPECT_FALSE(cds.bookmarkValid(g1)) << "a reopened data set has new records";
}

// Shows the default match and its options. Row numbers are checked after each call, since a hit
// moves the cursor and a miss must not.
TEST_F(DataSetTest, LocateMatchesCaseAndPrefixOptionsOverSeveralFields) {
    openDetails();
    EXPECT_TRUE(
        cds.locate(QStringLiteral("CENTER_NAME;SITE_NAME"), {QStringLiteral("上海中心"), QStringLiteral("甲站")}));
    EXPECT_EQ(cds.asString(QStringLiteral("GUID")), QStringLiteral("G1"));
    // The stored text is "third"; without an option upper and lower case differ.
    EXPECT_FALSE(cds.locate(QStringLiteral("REMARK"), QStringLiteral("THIRD")));
    EXPECT_EQ(cds.recNo(), 1) << "a failed locate does not move";
    EXPECT_TRUE(cds.locate(QStringLiteral("REMARK"), QStringLiteral("THIRD"), LocateOption::CaseInsensitive));
    EXPECT_EQ(cds.recNo(), 3);
    // PartialKey accepts a prefix, so "fi" finds "first".
    EXPECT_TRUE(cds.locate(QStringLiteral("REMARK"), QStringLiteral("fi"), LocateOption::PartialKey));
    EXPECT_EQ(cds.recNo(), 1);
    // The key is text but the column is numeric; the match is made on the value.
    EXPECT_TRUE(cds.locate(QStringLiteral("BALANCE_CONFIRM_MONEY"), QStringLiteral("-7.25")));
    EXPECT_EQ(cds.recNo(), 3);
    // A null key finds a NULL field, here G2.
    EXPECT_TRUE(cds.locate(QStringLiteral("REMARK"), QVariant()));
    EXPECT_EQ(cds.recNo(), 2);
    // lookup reads REMARK from G3 and leaves the cursor on row 2, unlike locate.
    EXPECT_EQ(cds.lookup(QStringLiteral("GUID"), {QStringLiteral("G3")}, QStringLiteral("REMARK")).toString(),
              QStringLiteral("third"));
    EXPECT_EQ(cds.recNo(), 2);
    // A misspelt field name raises instead of looking like a plain miss.
    EXPECT_THROW(cds.locate(QStringLiteral("NOPE"), QStringLiteral("x")), DataSetError);
}

// Disabling nests, so code that disables controls can call other code that does the same. Row
// signals are held back meanwhile, and one reset at the last enable stands in for them.
TEST_F(DataSetTest, DisabledControlsSendOneResetAtTheOutermostEnable) {
    openDetails();
    QSignalSpy resets(&cds, &ClientDataSet::wasReset);
    QSignalSpy changes(&cds, &ClientDataSet::rowChanged);
    QSignalSpy inserts(&cds, &ClientDataSet::rowsInserted);
    QSignalSpy states(&cds, &ClientDataSet::stateChanged);
    cds.disableControls();
    cds.disableControls();
    EXPECT_TRUE(cds.controlsDisabled());
    // An edit and an append together would normally send both change and insert signals; here they
    // must end in a single reset.
    cds.edit();
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("quiet"));
    cds.post();
    appendDetail(QStringLiteral("Q1"), QStringLiteral("甲站"), 1);
    cds.enableControls();
    // Two disables and one enable leave the count at one, so nothing may be sent yet.
    EXPECT_TRUE(cds.controlsDisabled());
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_GT(states.count(), 0) << "state changes still reach the data source";
    cds.enableControls();
    EXPECT_FALSE(cds.controlsDisabled());
    EXPECT_EQ(resets.count(), 1);
    cds.enableControls();  // unbalanced enable is harmless
    EXPECT_EQ(resets.count(), 1);
}

// Copies through data() take the pending changes along, copies through data(false) do not, and a
// set built from field definitions works with no server at all.
TEST_F(DataSetTest, DataCopiesCarryTheChangeLogAndOnlyFilteredRows) {
    openDetails();
    cds.edit();
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("edited"));
    cds.post();
    ClientDataSet copy;
    int opened = 0;
    // Taking data counts as an open, so the hook runs once.
    copy.afterOpen = [&](ClientDataSet&) { ++opened; };
    copy.setData(cds.data());
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(copy.recordCount(), 3);
    EXPECT_EQ(copy.changeCount(), 1);
    // The copy still knows the value as loaded, which shows that the log travelled with the rows
    // and not just the current values.
    EXPECT_EQ(copy.fieldByName(QStringLiteral("REMARK")).oldValue().toString(), QStringLiteral("first"));
    // Merging accepts "edited" as the loaded value inside the copy; nothing is sent to a server.
    copy.mergeChangeLog();
    EXPECT_EQ(copy.changeCount(), 0);
    EXPECT_EQ(copy.asString(QStringLiteral("REMARK")), QStringLiteral("edited"));

    ClientDataSet plain;
    plain.setData(cds.data(false));
    EXPECT_EQ(plain.changeCount(), 0);

    // A created data set with another's fields takes rows as text.
    ClientDataSet errs;
    errs.createDataSet(cds.fieldDefs());
    errs.append();
    errs.setValue(QStringLiteral("GUID"), QStringLiteral("E1"));
    // Text is converted to the type of the field, so the date can be read back as a QDateTime
    // further down.
    errs.setValue(QStringLiteral("BALANCE_DATE"), QStringLiteral("2024-05-06 07:08:09"));
    errs.setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), QStringLiteral("12.5"));
    errs.post();
    EXPECT_EQ(errs.asDateTime(QStringLiteral("BALANCE_DATE")), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9)));
}

// Commands and transactions need no open data set; this one is never opened with success here.
TEST_F(DataSetTest, ExecuteAndTransactionsGoThroughTheServer) {
    cds.setCommandText(QStringLiteral("update TAB_BALANCE_DETAIL set REMARK='x' where SITE_NAME='甲站'"));
    cds.startTransaction();
    EXPECT_TRUE(cds.inTransaction());
    // G1 and G3 belong to 甲站, hence two changed rows.
    EXPECT_EQ(cds.execute(), 2);
    cds.rollback();
    // The count runs on the same connection after the rollback, so 0 means the update was really
    // undone.
    EXPECT_EQ(countInDb(QStringLiteral("REMARK='x'")), 0);
    cds.setCommandText(QStringLiteral("select nonsense from"));
    EXPECT_THROW(cds.open(), RemoteError);
    // A failed open must leave the set closed and not half open without fields.
    EXPECT_FALSE(cds.active());
}

}  // namespace

// Follows the flag through edit, set, cancel, append and post. It tells whether a value was set in
// the record now being edited, which is a different thing from changeCount and its posted changes.
TEST_F(DataSetTest, ModifiedTellsWhetherTheRecordInEditChanged) {
    openDetails();
    EXPECT_FALSE(cds.modified());
    cds.edit();
    EXPECT_FALSE(cds.modified()) << "entering edit changes nothing";
    cds.setValue(QStringLiteral("REMARK"), QStringLiteral("x"));
    EXPECT_TRUE(cds.modified());
    cds.cancel();
    EXPECT_FALSE(cds.modified());
    cds.append();
    EXPECT_FALSE(cds.modified()) << "an appended row nobody typed into";
    cds.setValue(QStringLiteral("GUID"), QStringLiteral("N9"));
    EXPECT_TRUE(cds.modified());
    cds.post();
    // The post hands the change over to the log, so the flag falls although the new record is
    // still waiting to be applied.
    EXPECT_FALSE(cds.modified());
}

// Many appends, edits of the sort key, deletes and cancelled appends with a local index active:
// after each step every row's bookmark finds that row, the rows stay in key order (equal keys in
// the order they were added), and every bookmark kept from earlier still finds its own record.
TEST(DataSetPositions, StayRightThroughManyEditsWithASortIndex) {
    ClientDataSet ds;
    // Built from definitions alone: positions are a matter of the data set itself, and no server
    // is needed.
    ds.createDataSet({FieldDef{QStringLiteral("ID"), FieldType::Integer, true, false},
                      FieldDef{QStringLiteral("K"), FieldType::Integer, true, false}});
    ds.addIndex(QStringLiteral("ByK"), {QStringLiteral("K")});
    ds.setIndexName(QStringLiteral("ByK"));
    // The expected contents, kept beside the data set: every append, move and delete is mirrored
    // here and compared later.
    std::map<qint64, std::pair<Bookmark, qint64>> live;  // id -> bookmark, key
    // A fixed seed gives the same sequence on each run, so a step number from a failure message
    // can be reached again.
    quint32 seed = 12345;
    auto rnd = [&seed](quint32 n) {
        // The unsigned arithmetic wraps by definition. The low bits of such a generator repeat
        // quickly, so they are shifted out before the remainder is taken.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    qint64 nextId = 0;
    for (int step = 0; step < 1500; ++step) {
        // 0 to 4 append, 5 to 7 change a key, 8 and 9 delete. Appends outnumber deletes, so the
        // set grows over the run.
        const quint32 what = rnd(10);
        // An empty set forces an append whatever was drawn. The other branches pick a row with
        // rnd(recordCount()), which would divide by zero.
        if (what < 5 || ds.isEmpty()) {  // append; small keys so that many are equal
            // The id is used up even if the append is cancelled below, so ids may have gaps but
            // never repeat.
            const qint64 id = nextId++, key = qint64(rnd(40));
            ds.append();
            ds.setFieldValue(0, id);
            ds.setFieldValue(1, key);
            if (what == 4 && step % 3 == 0) {
                ds.cancel();
                // Nothing was added, so the model is left alone and the checks of this step are
                // skipped.
                continue;
            }
            ds.post();
            ASSERT_EQ(ds.fieldValue(0).toLongLong(), id) << "the posted record stays current";
            live[id] = {ds.bookmark(), key};
        } else if (what < 8) {  // move a record by changing its key
            // rnd gives 0 to count - 1 while record numbers start at 1.
            ds.setRecNo(int(rnd(quint32(ds.recordCount()))) + 1);
            const qint64 id = ds.fieldValue(0).toLongLong(), key = qint64(rnd(40));
            ds.edit();
            ds.setFieldValue(1, key);
            ds.post();
            // The post may carry the record to another row, and the cursor has to go with it.
            ASSERT_EQ(ds.fieldValue(0).toLongLong(), id);
            // Just the key is updated; the bookmark from the append is kept to prove that it
            // outlives the moves.
            live[id].second = key;
        } else {
            ds.setRecNo(int(rnd(quint32(ds.recordCount()))) + 1);
            // Must run before the delete, as the cursor stands on another record afterwards.
            live.erase(ds.fieldValue(0).toLongLong());
            ds.deleteRecord();
        }
        ASSERT_EQ(ds.recordCount(), int(live.size())) << "step " << step;
        for (int r = 0; r < ds.recordCount(); ++r) {
            // Going from row to bookmark and back has to give the same row, which fails as soon as
            // the stored positions lag behind the order.
            ASSERT_EQ(ds.rowOfBookmark(ds.bookmarkAt(r)), r) << "step " << step;
            if (r > 0) {
                // Less or equal, because 40 possible keys among so many rows make repeats certain.
                ASSERT_LE(ds.valueAt(r - 1, 1).toLongLong(), ds.valueAt(r, 1).toLongLong()) << "step " << step;
            }
        }
        // Looks up every kept bookmark, including those taken long before; every 50th step is
        // enough and keeps the run short.
        if (step % 50 == 0)
            for (const auto& [id, entry] : live) {
                const int r = ds.rowOfBookmark(entry.first);
                // A negative row means that the bookmark no longer finds its record.
                ASSERT_GE(r, 0) << "record " << id << " lost at step " << step;
                EXPECT_EQ(ds.valueAt(r, 0).toLongLong(), id);
                EXPECT_EQ(ds.valueAt(r, 1).toLongLong(), entry.second);
            }
    }
    // Makes sure the run really built up a large set, since the checks above would pass easily on
    // a handful of rows.
    EXPECT_GT(live.size(), 100u);
}
