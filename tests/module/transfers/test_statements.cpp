// The statements the transfer forms send, byte for byte against the statement corpus (the
// shapes the server is known to translate and run).
#include "ufrm_SiteBalanceTran.h"
#include "utransferposting.h"

#include <QFile>
#include <QMap>
#include <QTextStream>
#include <gtest/gtest.h>

namespace {

// "-- @@ name ..." followed by the statement line.
QMap<QString, QString> corpus() {
    // Maps each name to the first line after its marker that does not start with "--". A name that
    // is not in the file gives an empty QString from value(), so a misspelled key shows up as a
    // failed comparison against empty text.
    QMap<QString, QString> statements;
    QFile file(QStringLiteral(BALANCE_CORPUS_FILE));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns a map. If the file does not open, the map stays empty and the
    // comparisons fail as well.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly | QIODevice::Text));
    QString name;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.startsWith(QStringLiteral("-- @@ "))) {
            // Drops the six characters of the marker and keeps the text up to the next blank: "--
            // @@ transfer.day_total x" gives "transfer.day_total".
            name = line.mid(6).section(QLatin1Char(' '), 0, 0);
        } else if (!name.isEmpty() && !line.startsWith(QStringLiteral("--"))) {
            // Clearing the name afterwards means that one line is taken per marker; further lines
            // are skipped until the next one. A blank line straight after a marker would be stored
            // as the statement.
            statements.insert(name, line);
            name.clear();
        }
    }
    return statements;
}

// The out chain has three different levels, while the in chain names 华南财务中心 as both second level
// and finance center. That difference decides which rows Inserts() produces. sameSystem,
// otherPosition and confirmFlag keep their defaults, and each test sets those it needs.
TTransferVoucher corpusVoucher() {
    TTransferVoucher v;
    v.out = {QStringLiteral("杭州西湖网点"), QStringLiteral("杭州二级财务中心"), QStringLiteral("华东财务中心")};
    v.in = {QStringLiteral("广州天河网点"), QStringLiteral("华南财务中心"), QStringLiteral("华南财务中心")};
    v.amount = 100;
    v.remark = QStringLiteral("六月货款(杭州西湖网点-广州天河网点)[货款]");
    v.waybill = QStringLiteral("HZ1000000001");
    v.transferCode = QStringLiteral("20140605090307123456");
    v.site = QStringLiteral("杭州西湖网点");
    v.employeeName = QStringLiteral("张三");
    v.employeeCode = QStringLiteral("0571001");
    return v;
}

TEST(TransferStatements, ChecksAndTotalsAreTheCorpusShapes) {
    const QMap<QString, QString> c = corpus();
    const QString hz = QStringLiteral("杭州西湖网点"), l2 = QStringLiteral("杭州二级财务中心"),
                  hd = QStringLiteral("华东财务中心"), hn = QStringLiteral("华南财务中心");
    EXPECT_EQ(TTransferPosting::HeadquartersOutCheck(hd), c.value("transferpost.check_hq_out"));
    EXPECT_EQ(TTransferPosting::HeadquartersInCheck(hn), c.value("transferpost.check_hq_in"));
    EXPECT_EQ(TTransferPosting::OutSecondCheck(hd, l2), c.value("transferpost.check_out_l2"));
    // The centers of the out chain serve here as well, since only the text is compared and nothing
    // is run.
    EXPECT_EQ(TTransferPosting::InSecondCheck(hd, l2), c.value("transferpost.check_in_l2"));
    EXPECT_EQ(TTransferPosting::OutSiteCheck(l2, hz), c.value("transferpost.check_out_site"));
    EXPECT_EQ(TTransferPosting::InSiteCheck(hn, QStringLiteral("广州天河网点")), c.value("transferpost.check_in_site"));
    // A site name with a quote in it, so the comparison also covers how the quote is written into
    // the literal.
    EXPECT_EQ(TTransferPosting::InSiteCheck(hn, QStringLiteral("广州O'Neill网点")),
              c.value("transferpost.check_in_site.quoted"));
    EXPECT_EQ(TTransferPosting::DayTotal(hz), c.value("transfer.day_total"));
    EXPECT_EQ(TTransferPosting::MonthTotal(hz), c.value("transfer.month_total"));
}

TEST(TransferStatements, PostedRowsAreTheCorpusShapes) {
    const QMap<QString, QString> c = corpus();
    TTransferVoucher v = corpusVoucher();
    v.sameSystem = true;
    const QStringList booked = TTransferPosting::Inserts(v, 6);
    // ASSERT, because the lines below index into the list and a shorter one would be read past its
    // end.
    ASSERT_EQ(booked.size(), 5);  // 1, 3, 5, 6 and 9 (no 8: 华南 is its own second level)
    EXPECT_EQ(booked[0], c.value("transferpost.out_site"));
    EXPECT_EQ(booked[1], c.value("transferpost.out_l2"));
    EXPECT_EQ(booked[2], c.value("transferpost.hq_out"));
    EXPECT_EQ(booked.last(), c.value("transferpost.in_site"));

    // The same voucher sent to another system: sameSystem off and a position given switch the
    // headquarters rows and the receiving site's row to their queue shapes. The places stay the
    // same, with hq_out still at index 2.
    v.sameSystem = false;
    v.otherPosition = QStringLiteral("08");
    const QStringList queued = TTransferPosting::Inserts(v, 4);
    EXPECT_EQ(queued[2], c.value("transferpost.queue.hq_out"));
    EXPECT_EQ(queued[3], c.value("transferpost.queue.hq_in"));
    v.in = {QStringLiteral("广州天河网点"), QStringLiteral("华南财务中心"), QStringLiteral("华南财务中心")};
    EXPECT_EQ(TTransferPosting::Inserts(v, 6).last(), c.value("transferpost.queue.in_site"));
}

// A center login's rows wait for confirmation ('0'); quotes in every text are doubled.
TEST(TransferStatements, PendingRowsAndQuotes) {
    const QMap<QString, QString> c = corpus();
    TTransferVoucher v = corpusVoucher();
    v.sameSystem = true;
    // Only the receiving site's row, the last one, is compared here; it carries the flag, the
    // employee and the entering site that were changed.
    v.confirmFlag = QStringLiteral("0");
    v.employeeName = QStringLiteral("李四");
    v.employeeCode = QStringLiteral("0571002");
    v.site = QStringLiteral("杭州分拨中心");
    EXPECT_EQ(TTransferPosting::Inserts(v, 6).last(), c.value("transferpost.in_site.unconfirmed"));

    // Starting again from corpusVoucher() also puts confirmFlag back to its default, so this row
    // is compared in its confirmed shape.
    v = corpusVoucher();
    v.sameSystem = true;
    v.in.site = QStringLiteral("广州O'Neill网点");
    // An amount with decimals, so that the number's text form is compared too, not just whole
    // amounts like 100.
    v.amount = 50.25;
    v.remark = QStringLiteral("加急'单'(杭州西湖网点-广州O'Neill网点)");
    v.waybill = QStringLiteral("GZ'01");
    v.employeeName = QStringLiteral("王'五");
    v.employeeCode = QStringLiteral("0200001");
    EXPECT_EQ(TTransferPosting::Inserts(v, 6).last(), c.value("transferpost.in_site.quotes"));
}

TEST(SiteBalanceTranStatements, AreTheCorpusShapes) {
    const QMap<QString, QString> c = corpus();
    const QString site = QStringLiteral("杭州西湖网点"), center = QStringLiteral("杭州二级财务中心");
    EXPECT_EQ(Tfrm_SiteBalanceTran::ShowText(site, false), c.value("sitebalancetran.show"));
    EXPECT_EQ(Tfrm_SiteBalanceTran::ShowText(site, true), c.value("sitebalancetran.show.refresh"));
    // An empty site name and 全部 set no filter on site or state; the calls after this one add a
    // site, a state, the last flag or a quoted name.
    EXPECT_EQ(Tfrm_SiteBalanceTran::QueryText(site, center, QString(), QStringLiteral("全部"), false),
              c.value("sitebalancetran.query"));
    EXPECT_EQ(
        Tfrm_SiteBalanceTran::QueryText(site, center, QStringLiteral("西湖二级网点"), QStringLiteral("已启用"), false),
        c.value("sitebalancetran.query.site_open"));
    EXPECT_EQ(Tfrm_SiteBalanceTran::QueryText(site, center, QString(), QStringLiteral("未启用"), true),
              c.value("sitebalancetran.query.closed_negative"));
    EXPECT_EQ(
        Tfrm_SiteBalanceTran::QueryText(site, center, QStringLiteral("广州O'Neill网点"), QStringLiteral("全部"), false),
        c.value("sitebalancetran.query.quoted_site"));
    // The amount is seen from the login's site: 200 is taken from 西湖二级网点 and given to 杭州西湖网点. The
    // waybill is left empty here and filled in the negative case.
    const QStringList plus = Tfrm_SiteBalanceTran::AdjustStatements(200, QStringLiteral("调整预付款"), QString(),
                                                                    center, QStringLiteral("西湖二级网点"), site,
                                                                    QStringLiteral("张三"), QStringLiteral("0571001"));
    // Comparing whole lists fixes the count and the order as well: out first, then in. The form's
    // test with a refused 转入 row relies on that order, as it needs a first row to undo.
    EXPECT_EQ(plus, QStringList({c.value("sitebalancetran.out"), c.value("sitebalancetran.in")}));
    const QStringList minus = Tfrm_SiteBalanceTran::AdjustStatements(
        -50, QStringLiteral("调整预付款"), QStringLiteral("HZ1000000002"), center, QStringLiteral("西湖二级网点"), site,
        QStringLiteral("张三"), QStringLiteral("0571001"));
    // A negative amount does not swap the two statements: the out statement stays first and takes
    // its negative shape.
    EXPECT_EQ(minus[0], c.value("sitebalancetran.out.negative"));
}

}  // namespace
