// The bills' statements byte for byte against the shapes of the statement corpus
// (tests/sql/corpus/statements.sql), with the corpus's own type table as the groups (in the
// order the corpus writes them). The group-column bill's final select also shows 本期应收 and
// 本期实收; apart from those two columns its text is the corpus's.
#include "formtest/formtestenvironment.h"

#include "frame_DataView.h"
#include "ubillcommon.h"
#include "ufrm_BalanceQuery1.h"

#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>

#include <platform/clientdataset.h>

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Cuts a corpus file into statements keyed by id. A line starting with "-- @@ " opens a statement,
// and the lines up to the next such line are its text; lines before the first marker are dropped.
// An id that occurs twice gets both texts joined into one entry.
QMap<QString, QString> corpus(const QString& file) {
    QFile in(QStringLiteral(CORPUS_DIR "/") + file);
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. If the file can't
    // be opened the map comes back empty, and shape() then reports the ids it misses.
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    QMap<QString, QString> out;
    QString id;
    for (const QString& line : QString::fromUtf8(in.readAll()).split(u'\n')) {
        if (line.startsWith(u"-- @@ "_s)) {
            // mid(6) skips the six characters of "-- @@ " and section takes the first word, so "--
            // @@ bill.query some note" gives the id bill.query.
            id = line.mid(6).section(u' ', 0, 0);
            // operator[] inserts an empty entry here, so an id without text still counts as
            // present.
            out[id];
        } else if (!id.isEmpty()) {
            // The line break goes in front of a line, and only once there is text, so blank lines
            // right after the marker vanish while breaks inside the statement stay.
            out[id] += (out[id].isEmpty() ? QString() : u"\n"_s) + line;
        }
    }
    // Blank lines between two statements belong to the upper one until this loop cuts them off.
    for (QString& text : out)
        while (text.endsWith(u' ') || text.endsWith(u'\n')) text.chop(1);
    return out;
}

// Drops trailing spaces only. A leading space or a trailing newline in a generated statement still
// counts as a difference from the corpus.
QString trimmed(QString text) {
    while (text.endsWith(u' ')) text.chop(1);
    return text;
}

// The corpus's types (BALANCE_TYPE, SUM_NAME, SUM_NAME2) as the grouping query returns them:
// no 其它费 category, ordered by the group field (code points), types of a group as inserted.
platform::ClientDataSet* TypeRows(const QString& groupField) {
    // The result belongs to the caller; both callers put it in a unique_ptr.
    struct Type {
        QString type, sumName, sumName2;
    };
    QList<Type> types;
    // Captures the first three quoted values. A value with a doubled quote ('O''x') doesn't match,
    // and a row that doesn't match is left out without a failure.
    const QRegularExpression row(uR"(values \('([^']*)','([^']*)','([^']*)')"_s);
    // QMap iterates by key, so the types arrive in the order of their statement ids, and one
    // insert yields at most one type, since match() stops at the first hit.
    for (const QString& text : corpus(u"fixture.sql"_s))
        if (text.startsWith(u"insert into TAB_BALANCE_TYPE"_s)) {
            const QRegularExpressionMatch m = row.match(text);
            if (m.hasMatch() && m.captured(2) != u"其它费"_s)
                types.append({m.captured(1), m.captured(2), m.captured(3)});
        }
    const bool bySumName = groupField == u"SUM_NAME"_s;
    // The sort must be stable: types with equal group names keep their order, and that order
    // decides the text of the generated columns.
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

// The expression for 本期实收. With 警戒金额 100 and 本期应收 -50, a 当前余额 of 120 gives 50, the whole amount;
// 80 gives 80+50-100 = 30, the part above the limit; 40 gives 0, since 90 doesn't pass it. The
// trailing comma lets it be spliced into a column list.
const QString Received =
    u"a.本期应收,(case when a.当前余额>=a.警戒金额 then abs(a.本期应收) else (case when "
    u"(a.当前余额+abs(a.本期应收))>a.警戒金额 then (a.当前余额+abs(a.本期应收))-a.警戒金额 else 0 end) end) as 本期实收,"_s;

class BillShapes : public ::testing::Test {
protected:
    void SetUp() override { statements = corpus(u"statements.sql"_s); }
    // Returns the corpus text of an id. An unknown id is reported by name and yields an empty
    // string, so the comparison that uses it fails too.
    QString shape(const char* id) {
        EXPECT_TRUE(statements.contains(QLatin1String(id))) << id;
        return statements.value(QLatin1String(id));
    }
    QMap<QString, QString> statements;
};

// Builds the columns once, from types ordered by SUM_NAME2, and compares three parameter sets:
// without site and area filters, with them, and with an apostrophe in the site name.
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
         {u"华南财务中心"_s,
          u"广州O'Neill网点"_s,
          u"全部"_s,
          u"全部"_s,
          {},
          u"2014-05-31 18:00:00"_s,
          u"2014-06-01 17:59:59"_s,
          true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        QString expected = shape(c.id);
        // replace() does nothing when its anchor is missing, so check for the anchor first;
        // otherwise a changed corpus would show up merely as a long text difference.
        ASSERT_TRUE(expected.contains(u"a.小计,(case"_s));
        // Puts the extra columns between 小计 and the "(case" that follows it, turning the corpus
        // text into what the bill really selects.
        expected.replace(u"a.小计,(case"_s, u"a.小计,"_s + Received + u"(case"_s);
        QString filter;
        // The call also hands back its filter through the last argument, which is checked on its
        // own below.
        EXPECT_EQ(trimmed(bills::GroupBillText(g, c.p, &filter)).toStdString(), expected.toStdString());
        EXPECT_TRUE(filter.contains(u"t.bl_confirm=1"_s));
    }
}

// Here the types are ordered by SUM_NAME, and the corpus text is compared as it stands, with no
// columns spliced in.
TEST_F(BillShapes, SummaryBill) {
    std::unique_ptr<platform::ClientDataSet> rows(TypeRows(u"SUM_NAME"_s));
    const bills::GroupColumns g = bills::BuildSummaryColumns(*rows);
    const QString C = u"杭州二级财务中心"_s;
    struct Case {
        const char* id;
        bills::SummaryBillParams p;
    };
    // In the second and third cases the last list ends with a null QString beside the named areas,
    // so the text produced for an empty entry is compared as well.
    const Case cases[] = {
        {"summarybill.query.by_day", {C, C, {}, u"2014-06-01 00:00:00"_s, u"2014-06-03 23:59:59"_s, true, false, {}}},
        {"summarybill.query.detail_opening",
         {C,
          C,
          u"杭州西湖网点"_s,
          u"2014-06-01 09:00:00"_s,
          u"2014-06-01 18:00:00"_s,
          false,
          true,
          {u"滨江片区"_s, u"西湖片区"_s, QString()}}},
        {"summarybill.query.quoted",
         {u"华南财务中心"_s,
          u"华南财务中心"_s,
          u"广州O'Neill网点"_s,
          u"2014-06-01 00:00:00"_s,
          u"2014-06-01 23:59:59"_s,
          true,
          true,
          {u"O'区"_s, QString()}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(trimmed(bills::SummaryBillText(g, c.p)).toStdString(), shape(c.id).toStdString());
    }
}

// The fixed-column bill's statements as the form sends them, for the logins the corpus names;
// each one also runs.
TEST_F(BillShapes, FixedBillOfTheForm) {
    // The doubled quotes are SQL escapes: the stored names are 广州O'Neill网点 and O'区, as the third
    // case spells them. Both login centers get an opened account, which the form needs to offer
    // them in its center box.
    FormTestEnvironment env(
        uR"(
INSERT INTO TAB_SITE (SITE_NAME, SITE_CODE, TYPE, SUPERIOR_SITE, SUPERIOR_FINANCE_CENTER, SUPERIOR_TWO_FINANCE_CENTER, AREA_NAME) VALUES
  ('杭州二级财务中心', '571000', '二级财务中心', '上海', '杭州二级财务中心', '杭州二级财务中心', '浙江片区'),
  ('杭州西湖网点', '571002', '网点', '杭州二级财务中心', '杭州二级财务中心', '杭州二级财务中心', '西湖片区'),
  ('华南财务中心', '510000', '财务中心', 'revu', '华南财务中心', '华南财务中心', '华南片区'),
  ('广州O''Neill网点', '510001', '网点', '华南财务中心', '华南财务中心', '华南财务中心', 'O''区');
INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY, BL_JUDGE_WATCH) VALUES
  ('杭州二级财务中心', '杭州西湖网点', 1, '2014-01-01 08:00:00', 100, -100, 1),
  ('华南财务中心', '广州O''Neill网点', 1, '2014-01-01 08:00:00', 100, -100, 1);
)"_s);
    env.host().show();
    struct Case {
        const char* id;
        const char* center;
        const char* end;
        bool billDate;
        const char* site;
        const char* area;
        QStringList drills;  // ids of bill1.drill.<field>
    };
    const Case cases[] = {
        {"bill1.query",
         "杭州二级财务中心",
         "2014-06-01 17:59:59",
         false,
         "",
         "全部",
         {u"trans_fee"_s, u"rec_disp_fee"_s, u"month_fee"_s, u"other_fee"_s, u"deposit_fee"_s, u"sum_fee"_s}},
        {"bill1.query.filters", "杭州二级财务中心", "2014-06-02 17:59:59", true, "杭州西湖网点", "西湖片区", {}},
        {"bill1.query.quoted", "华南财务中心", "2014-06-01 17:59:59", false, "广州O'Neill网点", "O'区", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // Log in before creating the form, since it opens on the login's own center.
        env.login({QString::fromUtf8(c.center), u"9001"_s, u"测试员"_s, u"1"_s});
        auto form = std::make_unique<Tfrm_BalanceQuery1>();
        form->ShowInMdiArea(env.host().mdiArea());
        QApplication::processEvents();
        EXPECT_EQ(form->DBLookupComboboxEh4->text(), QString::fromUtf8(c.center)) << "a center with enabled accounts";
        form->DBDateTimeEditEh3->setText(u"2014-05-31 18:00:00"_s);
        form->DBDateTimeEditEh4->setText(QString::fromUtf8(c.end));
        form->rb1->setChecked(c.billDate);
        form->DBLookupComboboxEh5->setText(QString::fromUtf8(c.site));
        // findText gives -1 for an area the list doesn't hold; the assertion below then stops the
        // test before a wrong statement is compared.
        form->DBComboBoxEh4->setItemIndex(form->DBComboBoxEh4->findText(QString::fromUtf8(c.area)));
        ASSERT_EQ(form->DBComboBoxEh4->text(), QString::fromUtf8(c.area));
        // The text is compared first, then the button runs the query on the database, so a
        // statement that matches the corpus but fails to execute is caught as well.
        EXPECT_EQ(trimmed(form->QueryText()).toStdString(), shape(c.id).toStdString());
        form->Button1->click();
        ASSERT_TRUE(form->cdsSum->active());
        EXPECT_EQ(env.messageTexts(), QStringList());
        // locate() stands on the left so that it runs in every case: it moves cdsSum to the site's
        // row before the drill texts are built. A missing row matters only when there are drills
        // to check.
        ASSERT_TRUE(form->cdsSum->locate(u"SITE_NAME"_s, u"杭州西湖网点"_s) || c.drills.isEmpty());
        for (const QString& field : c.drills)
            EXPECT_EQ(trimmed(form->DrillText(field)).toStdString(),
                      shape(("bill1.drill." + field.toStdString()).c_str()).toStdString())
                << field.toStdString();
        // With rb1 checked the drill has a shape of its own, compared here for one field.
        if (c.billDate) {
            ASSERT_TRUE(form->cdsSum->locate(u"SITE_NAME"_s, u"杭州西湖网点"_s));
            EXPECT_EQ(trimmed(form->DrillText(u"trans_fee"_s)).toStdString(),
                      shape("bill1.drill.bill_date").toStdString());
        }
    }
    EXPECT_FALSE(env.messages().failed());
}

}  // namespace
