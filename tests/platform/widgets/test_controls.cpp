// Data-aware controls against real client data sets: reading the current record, writing
// back (which puts the data set into edit), read-only states, keys and lists.
#include <platform/dbcheckboxeh.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbdatetimeediteh.h>
#include <platform/dbediteh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QLineEdit>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

using namespace platform;

namespace {

// QTest::keyClicks knows only Latin-1 keys; clerks type Chinese.
void typeText(QWidget* w, const QString& text) {
    // Key code 0 leaves the character to travel in the event's text. sendEvent delivers at once,
    // so callers can check the data set straight after. A character outside the basic plane would
    // arrive as two halves.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

// Gives each test two fresh data sets: cds, whose current record the controls are bound to, and
// sites, the list behind the lookup combo.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        cds = std::make_unique<ClientDataSet>();
        cds->createDataSet({FieldDef{"SITE_NAME", FieldType::String}, FieldDef{"BL_OPEN", FieldType::Integer},
                            FieldDef{"WATCH_MONEY", FieldType::Float}, FieldDef{"START_DATE", FieldType::DateTime},
                            FieldDef{"PAY", FieldType::String}, FieldDef{"REMARK", FieldType::String}});
        // The tests rely on these two records: the first has every field filled, the second has
        // null money, date and remark.
        add({"北京", 1, 100.5, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), "1", "a"});
        add({"上海", 0, QVariant(), QVariant(), "0", QVariant()});
        cds->mergeChangeLog();
        // Appending left the second record current; the tests expect to start on 北京.
        cds->first();
        source = std::make_unique<DataSource>(cds.get());

        sites = std::make_unique<ClientDataSet>();
        sites->createDataSet({FieldDef{"SITE_CODE", FieldType::String}, FieldDef{"SITE_NAME", FieldType::String}});
        // The order matters: 广州 has to be row 2, counted from 0, for the findListRow check.
        for (const auto& r : QList<QStringList>{{"010", "北京"}, {"021", "上海"}, {"020", "广州"}}) {
            sites->append();
            sites->setValue("SITE_CODE", r[0]);
            sites->setValue("SITE_NAME", r[1]);
            sites->post();
        }
        sites->mergeChangeLog();
    }
    // Values go in by position, in the order of the field definitions. An empty QVariant leaves
    // its field null.
    void add(const QVariantList& v) {
        cds->append();
        for (int i = 0; i < v.size(); ++i) cds->setFieldValue(i, v[i]);
        cds->post();
    }
    std::unique_ptr<ClientDataSet> cds, sites;
    // Declared after cds so that it is destroyed before the data set it points to.
    std::unique_ptr<DataSource> source;
};

TEST_F(ControlsTest, EditFollowsTheRecordAndTypingPutsTheDataSetIntoEdit) {
    DBEditEh edit;
    edit.setDataSource(source.get());
    edit.setDataField("SITE_NAME");
    EXPECT_EQ(edit.text(), QString("北京"));
    cds->next();
    EXPECT_EQ(edit.text(), QString("上海"));
    EXPECT_EQ(cds->state(), DataSetState::Browse);
    // The character lands behind the existing text, and the field already holds 上海东 before
    // anything is posted.
    typeText(&edit, "东");
    EXPECT_EQ(cds->state(), DataSetState::Edit);
    EXPECT_EQ(cds->asString("SITE_NAME"), QString("上海东"));
    cds->cancel();
    EXPECT_EQ(edit.text(), QString("上海"));
    // With the data set read-only the key must change neither the state nor the shown text, or the
    // box would show something the record does not hold.
    cds->setReadOnly(true);
    typeText(&edit, "x");
    EXPECT_EQ(cds->state(), DataSetState::Browse);
    EXPECT_EQ(edit.text(), QString("上海"));
}

TEST_F(ControlsTest, MemoWritesItsTextAndCountsLinesLikeAList) {
    DBMemoEh memo;
    memo.setDataSource(source.get());
    memo.setDataField("REMARK");
    EXPECT_EQ(memo.text(), QString("a"));
    memo.setPlainText("x\ny\n");
    EXPECT_EQ(cds->state(), DataSetState::Edit);
    EXPECT_EQ(cds->asString("REMARK"), QString("x\ny\n"));
    // The final line break ends "y" and does not start a third, empty line, though the field keeps
    // it.
    EXPECT_EQ(memo.lines(), QStringList({"x", "y"}));
}

TEST_F(ControlsTest, CheckBoxUsesItsValuesAndHonoursReadOnly) {
    DBCheckBoxEh box("启用");
    box.setDataSource(source.get());
    box.setDataField("BL_OPEN");
    EXPECT_TRUE(box.isChecked());
    box.click();
    EXPECT_EQ(cds->state(), DataSetState::Edit);
    EXPECT_EQ(cds->asInteger("BL_OPEN"), 0);
    // Posting returns the data set to Browse, so the last check of this test speaks for the second
    // box alone.
    cds->post();
    DBCheckBoxEh pay;
    pay.setValueChecked("Y");
    pay.setValueUnchecked("N");
    pay.setDataSource(source.get());
    pay.setDataField("PAY");
    EXPECT_FALSE(pay.isChecked());  // "1" is neither
    pay.setReadOnly(true);
    pay.click();
    EXPECT_FALSE(pay.isChecked());
    EXPECT_EQ(cds->state(), DataSetState::Browse);
}

TEST_F(ControlsTest, NumberEditParsesClampsStepsAndMayBeEmpty) {
    struct Case {
        QString text;
        bool valid;
        double value;
    };
    // Thousands separators are dropped and a leading zero is optional. 1e400 is beyond the range
    // of a double and counts as no number, not as infinity.
    for (const Case& c : QList<Case>{{"1,234.50", true, 1234.5},
                                     {"-3", true, -3},
                                     {".5", true, 0.5},
                                     {"", false, 0},
                                     {"abc", false, 0},
                                     {"1e400", false, 0}}) {
        const auto v = DBNumberEditEh::parse(c.text);
        EXPECT_EQ(v.has_value(), c.valid) << c.text.toStdString();
        if (v) {
            EXPECT_DOUBLE_EQ(*v, c.value);
        }
    }
    DBNumberEditEh num;
    num.setDisplayFormat("#,##0.00");
    num.setDataSource(source.get());
    num.setDataField("WATCH_MONEY");
    EXPECT_DOUBLE_EQ(num.value(), 100.5);
    EXPECT_EQ(num.text(), QString("100.50"));
    cds->next();
    // A null field shows as empty, which is kept apart from the value 0.
    EXPECT_TRUE(num.isEmpty());
    EXPECT_TRUE(num.text().isEmpty());
    num.setMinValue(0);
    num.setMaxValue(50);
    // Stepping from empty counts from 0, so 0 + 3 gives 3 and the null field receives a number.
    num.stepBy(3);
    EXPECT_EQ(cds->state(), DataSetState::Edit);
    EXPECT_DOUBLE_EQ(cds->asFloat("WATCH_MONEY"), 3.0);
    // 3 + 100 = 103 lies above the maximum and is cut to 50.
    num.stepBy(100);
    EXPECT_DOUBLE_EQ(num.value(), 50.0);
    // Clearing the text writes null, not 0 or the minimum.
    num.setText("");
    EXPECT_TRUE(num.isEmpty());
    EXPECT_TRUE(cds->isNull("WATCH_MONEY"));
    cds->cancel();
    EXPECT_TRUE(num.isEmpty());
}

TEST_F(ControlsTest, DateTimeEditHoldsTheTextFormat) {
    // In the source format mm is the month and nn the minutes, whereas Qt uses MM and mm, so both
    // have to change together. The case of the input letters does not matter.
    EXPECT_EQ(DBDateTimeEditEh::toQtFormat("yyyy-mm-dd hh:nn:ss"), QString("yyyy-MM-dd HH:mm:ss"));
    EXPECT_EQ(DBDateTimeEditEh::toQtFormat("YYYY/MM/DD"), QString("yyyy/MM/dd"));
    EXPECT_EQ(DBDateTimeEditEh::toQtFormat("HH:NN:SS"), QString("HH:mm:ss"));
    DBDateTimeEditEh dt;
    EXPECT_TRUE(dt.setText("2026-12-22 23:59:59"));
    EXPECT_EQ(dt.text(), QString("2026-12-22 23:59:59"));
    // A date without a time is taken as midnight.
    EXPECT_TRUE(dt.setText("2026-12-01"));
    EXPECT_EQ(dt.text(), QString("2026-12-01 00:00:00"));
    // Refused text leaves the previous value standing.
    EXPECT_FALSE(dt.setText("not a date"));
    EXPECT_EQ(dt.text(), QString("2026-12-01 00:00:00"));
    dt.setDataSource(source.get());
    dt.setDataField("START_DATE");
    EXPECT_EQ(dt.text(), QString("2026-01-02 03:04:05"));
    dt.setDateTime(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
    EXPECT_EQ(cds->state(), DataSetState::Edit);
    EXPECT_EQ(cds->asDateTime("START_DATE"), QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
}

TEST_F(ControlsTest, ComboKeepsKeysApartFromItems) {
    DBComboBoxEh combo;
    // \r, \n and \r\n each count as one separator, and the one at the end adds no empty item.
    combo.setItemsText("全部\r支付成功\r\n等待支付\n");
    // The leading \r makes the first key empty, so keys and items pair by position: 全部 with "",
    // 支付成功 with "1", 等待支付 with "0".
    combo.setKeyItemsText("\r1\r0");
    EXPECT_EQ(combo.items(), QStringList({"全部", "支付成功", "等待支付"}));
    EXPECT_EQ(combo.keyItems(), QStringList({"", "1", "0"}));
    combo.setItemIndex(1);
    EXPECT_EQ(combo.value(), QString("1"));
    EXPECT_EQ(combo.text(), QString("支付成功"));
    combo.setDataSource(source.get());
    combo.setDataField("PAY");
    EXPECT_EQ(combo.itemIndex(), 1);
    cds->next();
    EXPECT_EQ(combo.itemIndex(), 2);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test has to
    // send the signal itself.
    combo.setCurrentIndex(1);
    Q_EMIT combo.activated(1);  // as the user's pick arrives
    EXPECT_EQ(cds->state(), DataSetState::Edit);
    EXPECT_EQ(cds->asString("PAY"), QString("1"));
    // A value that matches no key selects nothing; the box does not stay on the old item.
    combo.setValue("nope");
    EXPECT_EQ(combo.itemIndex(), -1);
    DBComboBoxEh plain;
    plain.setItemsText("A\rB");
    plain.setItemIndex(1);
    EXPECT_EQ(plain.value(), QString("B"));  // no keys: the item itself
}

TEST_F(ControlsTest, LookupComboShowsListTextKeepsKeysAndAllowsFreeTyping) {
    DBLookupComboboxEh look;
    look.setListSource(sites.get());
    look.setKeyField("SITE_CODE");
    look.setListField("SITE_NAME");
    look.setDropDownColumns({GridColumn{"SITE_CODE", "网点编号"}, GridColumn{"SITE_NAME", "网点名称"}});
    // Only a whole match counts: the prefix 广 finds no row and gives -1.
    EXPECT_EQ(look.findListRow("SITE_NAME", "广州"), 2);
    EXPECT_EQ(look.findListRow("SITE_NAME", "广"), -1);
    // Text found in the list yields the key of its row, other text becomes the value itself, and
    // empty text gives null.
    look.setText("上海");
    EXPECT_EQ(look.value().toString(), QString("021"));
    look.setText("自由输入");
    EXPECT_EQ(look.value().toString(), QString("自由输入"));
    look.setText("");
    EXPECT_TRUE(look.value().isNull());
    look.setValue("020");
    EXPECT_EQ(look.text(), QString("广州"));
    // Refiltering the list keeps what the box shows.
    sites->setFilter("SITE_NAME='北京'");
    // The filter hides the 广州 row, so looking the key 020 up again now would find no text for it.
    sites->setFiltered(true);
    EXPECT_EQ(look.text(), QString("广州"));
    sites->setFiltered(false);

    // Bound: the field holds the key field of the list (here the name, as the forms use it).
    DBLookupComboboxEh bound;
    bound.setListSource(sites.get());
    bound.setKeyField("SITE_NAME");
    bound.setListField("SITE_NAME");
    bound.setDataSource(source.get());
    bound.setDataField("SITE_NAME");
    EXPECT_EQ(bound.text(), QString("北京"));
    bound.setText("广州");  // browsing: only the box changes
    EXPECT_EQ(cds->asString("SITE_NAME"), QString("北京"));
    // Unlike typing in DBEditEh, setText does not start an edit, so the data set must already be
    // in Edit for the field to change. The same text is set again and still gets written, although
    // the box already shows it.
    cds->edit();
    bound.setText("广州");
    EXPECT_EQ(cds->asString("SITE_NAME"), QString("广州"));
    cds->cancel();
    EXPECT_EQ(bound.text(), QString("北京"));
    bound.setReadOnly(true);
    // The combo's inner line edit takes the typing, so the read-only state has to reach it too.
    EXPECT_TRUE(bound.lineEdit()->isReadOnly());
}

}  // namespace
