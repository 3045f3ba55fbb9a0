// The client data set against the real embedded server core: translated SQL, the apply
// with a savepoint per change, and refusals from the ledger rules.

#include "memoryserver.h"

#include <platform/clientdataset.h>
#include <bsrv/embeddedsession.h>

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// Three inserts go out in one apply and the ledger rules refuse the middle one. The test looks at
// both sides afterwards: the client must keep just the refused change, and the server must hold
// the other two.
TEST(EmbeddedApply, RefusedSecondOfThreeInsertsStaysPendingAlone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("balance.db"));
    {
        // The inner scope ends this setup object before the session below opens the same file, so
        // the data reaches the session through the database file alone.
        MemoryServer setup(file);  // the schema and ledger rules of the source tree
        setup.loadSchema();
        setup.exec(
            QStringLiteral("INSERT INTO TAB_BALANCE_ACCOUNT(CENTER_NAME,SITE_NAME,BL_OPEN) VALUES"
                           " ('上海中心','甲站',1),('上海中心','乙站',1)"));
    }
    const auto server = bsrv::EmbeddedSession::open(file);
    ClientDataSet cds;
    cds.setRemoteServer(server.get());
    // The condition matches no row, so the data set opens empty but with its fields, and the table
    // to update is still worked out from the statement.
    cds.setCommandText(QStringLiteral("select * from tab_balance_detail where 1=0"));
    cds.open();
    ASSERT_EQ(cds.updateTable().toUpper(), QStringLiteral("TAB_BALANCE_DETAIL"));
    // Refusing the middle site shows that the apply goes on after a failure: stopping at E2 would
    // leave E3 unwritten, and undoing the whole batch would lose E1.
    const char* sites[] = {"甲站", "丁站", "乙站"};  // 丁站 has no account at this center
    for (int i = 0; i < 3; ++i) {
        cds.append();
        cds.setValue(QStringLiteral("GUID"), QStringLiteral("E%1").arg(i + 1));
        cds.setValue(QStringLiteral("BALANCE_DATE"), QDateTime(QDate(2024, 4, 1), QTime(8, 0)));
        cds.setValue(QStringLiteral("BALANCE_TYPE"), QStringLiteral("收中转费"));
        cds.setValue(QStringLiteral("CENTER_NAME"), QStringLiteral("上海中心"));
        cds.setValue(QStringLiteral("SITE_NAME"), QString::fromUtf8(sites[i]));
        // The amounts are -12.5, -25 and -37.5, different for each row, so a booked sum can be
        // traced back to its insert.
        cds.setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), -12.5 * (i + 1));
        cds.setValue(QStringLiteral("BALANCE_CUR_MONEY"), -12.5 * (i + 1));
        cds.setValue(QStringLiteral("BL_CONFIRM"), 1);
        cds.post();
    }
    // The exception reports the refusal; it does not mean that nothing was written, as the checks
    // below show.
    EXPECT_THROW(cds.applyUpdates(0), RemoteError);
    EXPECT_EQ(cds.changeCount(), 1);
    const DataPacket pending = cds.delta();
    // An ASSERT, because the next line reads record 0.
    ASSERT_EQ(pending.records.size(), 1);
    EXPECT_EQ(pending.records[0].values[cds.fieldIndex(QStringLiteral("GUID"))].toString(), QStringLiteral("E2"));

    // Read directly through the session, past the client's own copy; sorting by GUID fixes E1 at
    // row 0 and E3 at row 1.
    const RowSet written = server->query(
        QStringLiteral("select GUID, BALANCE_BACK_CONFIRM_MONEY from tab_balance_detail order by GUID"), 0);
    ASSERT_EQ(written.rows.size(), 2);
    EXPECT_EQ(written.rows[0][0].toString(), QStringLiteral("E1"));
    EXPECT_EQ(written.rows[1][0].toString(), QStringLiteral("E3"));
    // The client never set this column. E3 was the third insert (i = 2), so the value booked for
    // it is -12.5 * 3.
    EXPECT_DOUBLE_EQ(written.rows[1][1].toDouble(), -37.5) << "booked by the ledger rules";
}

// A list sorts the same whether the server sorted it or the grid's title click did: GBK byte order,
// Chinese names in pinyin order, traditional characters and characters GBK lacks included.
TEST(EmbeddedApply, TheServerAndTheGridSortNamesAlike) {
    // The input order is deliberately unsorted, and it mixes digits, both letter cases, a name
    // that is the prefix of another, simplified and traditional characters, and an emoji.
    const QStringList names = {"上海",  "北京",  "广州", "深圳", "杭州",    "阿里",         "长沙", "中心", "Zeta",
                               "alpha", "网点A", "网点", "網點", "🙂站", "华东财务中心", "華東", "revu", "123"};
    // Capitals come before small letters, so Zeta precedes alpha, and a prefix precedes the longer
    // name, as 网点 does 网点A. A traditional form has its own place: 網點 sorts before 上海, far from 网点.
    const QStringList gbkOrder = {"123",  "🙂站",      "Zeta", "alpha", "revu", "阿里", "北京", "长沙",  "广州",
                                  "杭州", "华东财务中心", "網點", "華東",  "上海", "深圳", "网点", "网点A", "中心"};
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("balance.db"));
    {
        MemoryServer setup(file);
        setup.loadSchema();
    }
    const auto server = bsrv::EmbeddedSession::open(file);
    for (const QString& n : names)
        server->execute(QStringLiteral("insert into tab_site (site_name, type) values ('%1', '网点')").arg(n), 0);
    // Reads the names by row number in the current view, so an active index shows in the result
    // and the cursor is not involved.
    auto column = [](ClientDataSet& ds) {
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r) out << ds.textAt(r, ds.fieldIndex(QStringLiteral("SITE_NAME")));
        return out;
    };
    // Both sets read the same table through the same session; the first leaves sorting to the SQL,
    // the second sorts its fetched rows with a local index.
    ClientDataSet byServer, byGrid;
    byServer.setRemoteServer(server.get());
    byServer.setCommandText(QStringLiteral("select site_name from tab_site order by site_name"));
    byServer.open();
    byGrid.setRemoteServer(server.get());
    byGrid.setCommandText(QStringLiteral("select site_name from tab_site"));
    byGrid.open();
    byGrid.addIndex(QStringLiteral("SortIndexEh"), {QStringLiteral("SITE_NAME")});
    // Adding an index only defines it; naming it here puts the rows in its order.
    byGrid.setIndexName(QStringLiteral("SortIndexEh"));
    EXPECT_EQ(column(byServer), gbkOrder);
    EXPECT_EQ(column(byGrid), gbkOrder);
}

}  // namespace
