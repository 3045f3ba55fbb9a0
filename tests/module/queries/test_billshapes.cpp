// The bills' statements byte for byte against the shapes of the statement corpus
// (tests/sql/corpus/statements.sql), with the corpus's own type table as the groups (in the
// order the corpus writes them). The group-column bill's final select also shows 本期应收 and
// 本期实收; apart from those two columns its text is the corpus's.
#include "ubillcommon.h"

#include <platform/clientdataset.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QMap<QString, QString> corpus(const QString& file) {
    QFile in(QStringLiteral(CORPUS_DIR "/") + file);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    QMap<QString, QString> out;
    QString id;
    for (const QString& line : QString::fromUtf8(in.readAll()).split(u'\n')) {
        if (line.startsWith(u"-- @@ "_s)) {
            id = line.mid(6).section(u' ', 0, 0);
            out[id];
        } else if (!id.isEmpty()) {
            out[id] += (out[id].isEmpty() ? QString() : u"\n"_s) + line;
        }
    }
    for (QString& text : out)
        while (text.endsWith(u' ') || text.endsWith(u'\n')) text.chop(1);
    return out;
}

QString trimmed(QString text) {
    while (text.endsWith(u' ')) text.chop(1);
    return text;
}

// The corpus's types (BALANCE_TYPE, SUM_NAME, SUM_NAME2) as the grouping query returns them:
// no 其它费 category, ordered by the group field (code points), types of a group as inserted.
platform::ClientDataSet* TypeRows(const QString& groupField) {
    struct Type {
        QString type, sumName, sumName2;
    };
    QList<Type> types;
    const QRegularExpression row(uR"(values \('([^']*)','([^']*)','([^']*)')"_s);
    for (const QString& text : corpus(u"fixture.sql"_s))
        if (text.startsWith(u"insert into TAB_BALANCE_TYPE"_s)) {
            const QRegularExpressionMatch m = row.match(text);
            if (m.hasMatch() && m.captured(2) != u"其它费"_s) types.append({m.captured(1), m.captured(2), m.captured(3)});
        }
    const bool bySumName = groupField == u"SUM_NAME"_s;
    std::stable_sort(types.begin(), types.end(), [&](const Type& a, const Type& b) {
        return bySumName ? a.sumName < b.sumName : a.sumName2 < b.sumName2;
    });
    auto* ds = new platform::ClientDataSet;
    ds->createDataSet({platform::FieldDef{u"SUM_NAME"_s, platform::FieldType::String},
                       platform::FieldDef{u"SUM_NAME2"_s, platform::FieldType::String},
                       platform::FieldDef{u"BALANCE_TYPE"_s, platform::FieldType::String}});
    for (const Type& t : types) {
        ds->append();
        ds->setValue(u"SUM_NAME"_s, t.sumName);
        ds->setValue(u"SUM_NAME2"_s, t.sumName2);
        ds->setValue(u"BALANCE_TYPE"_s, t.type);
        ds->post();
    }
    return ds;
}

const QString Received =
    u"a.本期应收,(case when a.当前余额>=a.警戒金额 then abs(a.本期应收) else (case when "
    u"(a.当前余额+abs(a.本期应收))>a.警戒金额 then (a.当前余额+abs(a.本期应收))-a.警戒金额 else 0 end) end) as 本期实收,"_s;

class BillShapes : public ::testing::Test {
protected:
    void SetUp() override { statements = corpus(u"statements.sql"_s); }
    QString shape(const char* id) {
        EXPECT_TRUE(statements.contains(QLatin1String(id))) << id;
        return statements.value(QLatin1String(id));
    }
    QMap<QString, QString> statements;
};

TEST_F(BillShapes, GroupBill) {
    std::unique_ptr<platform::ClientDataSet> rows(TypeRows(u"SUM_NAME2"_s));
    const bills::GroupColumns g = bills::BuildBillColumns(*rows);
    struct Case {
        const char* id;
        bills::GroupBillParams p;
    };
    const QString C = u"杭州二级财务中心"_s;
    const Case cases[] = {
        {"bill.query", {C, {}, u"全部"_s, u"全部"_s, {}, u"2014-05-31 18:00:00"_s, u"2014-06-01 17:59:59"_s, true}},
        {"bill.query.filters",
         {C, u"杭州西湖网点"_s, u"西湖片区"_s, u"浙江区域"_s, u"杭州分拨中心"_s, u"2014-05-31 18:00:00"_s,
          u"2014-06-30 17:59:59"_s, false}},
        {"bill.query.quoted",
         {u"华南财务中心"_s, u"广州O'Neill网点"_s, u"全部"_s, u"全部"_s, {}, u"2014-05-31 18:00:00"_s,
          u"2014-06-01 17:59:59"_s, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QString expected = shape(c.id);
        ASSERT_TRUE(expected.contains(u"a.小计,(case"_s));
        expected.replace(u"a.小计,(case"_s, u"a.小计,"_s + Received + u"(case"_s);
        QString filter;
        EXPECT_EQ(trimmed(bills::GroupBillText(g, c.p, &filter)).toStdString(), expected.toStdString());
        EXPECT_TRUE(filter.contains(u"t.bl_confirm=1"_s));
    }
}

TEST_F(BillShapes, SummaryBill) {
    std::unique_ptr<platform::ClientDataSet> rows(TypeRows(u"SUM_NAME"_s));
    const bills::GroupColumns g = bills::BuildSummaryColumns(*rows);
    const QString C = u"杭州二级财务中心"_s;
    struct Case {
        const char* id;
        bills::SummaryBillParams p;
    };
    const Case cases[] = {
        {"summarybill.query.by_day", {C, C, {}, u"2014-06-01 00:00:00"_s, u"2014-06-03 23:59:59"_s, true, false, {}}},
        {"summarybill.query.detail_opening",
         {C, C, u"杭州西湖网点"_s, u"2014-06-01 09:00:00"_s, u"2014-06-01 18:00:00"_s, false, true,
          {u"滨江片区"_s, u"西湖片区"_s, QString()}}},
        {"summarybill.query.quoted",
         {u"华南财务中心"_s, u"华南财务中心"_s, u"广州O'Neill网点"_s, u"2014-06-01 00:00:00"_s, u"2014-06-01 23:59:59"_s,
          true, true, {u"O'区"_s, QString()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(trimmed(bills::SummaryBillText(g, c.p)).toStdString(), shape(c.id).toStdString());
    }
}

}  // namespace
