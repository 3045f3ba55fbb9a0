// The fine entry and the spreadsheet import on a real database: their checks and messages
// (a box while typing, a report line while importing), the sign rule, spreadsheets imported
// through the real library and its dialogs where some rows are refused, the save that brings
// the database's refusals back, the row colour and the statement texts.
#include <formtest/formtest.h>

#include "frame_DataView.h"
#include "udm_GlobalData.h"
#include "ufrm_ExcelBalanceDetail.h"
#include "ufrm_InputBalanceDetail1.h"

#include <companions/gridexport.h>
#include <importexcel/importexcel.h>
#include <platform/dbcomboboxeh.h>
#include <platform/dbgridcolumn.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/dbmemoeh.h>
#include <platform/dbnumberediteh.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibrary>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

using platform::DataSetState;

namespace {

// Fine types (one closed to hand entry), a credit type, 丙站 and 戊站 (left the network) with
// open accounts at divido; 乙站's account stays disabled.
const QString Extra = QStringLiteral(
    "INSERT INTO TAB_BALANCE_TYPE (BALANCE_TYPE, SUM_NAME, SUM_NAME2, BL_INPUT, BL_INC, SORT_ORDER) VALUES "
    "('违规罚款', '收罚款', '罚款', 1, 0, 3), ('罚款返还', '收罚款', '罚款', 0, 1, 4),"
    " ('返还中转费', '中转费', '中转费', 1, 1, 5);"
    "UPDATE TAB_SITE SET BL_NOT_INPUT = 1 WHERE SITE_NAME = '戊站';"
    "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY,"
    " BL_JUDGE_WATCH, BL_NOT_NOTICE) VALUES ('divido', '丙站', 1, '2023-03-04 09:30:00', 0, 0, 1, 0),"
    " ('divido', '戊站', 1, '2023-03-04 09:30:00', 0, 0, 1, 0);");

// The text has to match the form's message in full, site name included. 戊站 gets it because Extra
// sets its BL_NOT_INPUT to 1.
const QString LeftNotice = QStringLiteral("详细：结算明细录入数据中网点【戊站】已退网，请确认！");

// Returns the line directly below the header "-- @@ tag ", so an entry is compared by that single
// line. The space after the tag keeps a tag from matching a longer one that begins with it. On
// failure the result is a marker text such as "<no corpus>", which makes the caller's comparison
// fail with its reason in the output.
QString corpus(const QString& tag) {
    QFile file(QStringLiteral(STATEMENT_CORPUS));
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<no corpus>");
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // The bound stops one line early because lines[i + 1] is read; a header on the last line has
    // no text to return.
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].startsWith(QStringLiteral("-- @@ ") + tag + u' ')) return lines[i + 1];
    return QStringLiteral("<no entry ") + tag + u'>';
}

// BALANCE_SHOTS_DIR=DIR keeps what the clerk sees.
void shot(QWidget* w, const QString& name) {
    // With the variable unset this does nothing, so tests may call it freely. window() widens the
    // grab from the given widget to its whole top-level window.
    const QString dir = qEnvironmentVariable("BALANCE_SHOTS_DIR");
    if (!dir.isEmpty()) w->window()->grab().save(dir + u'/' + name + QStringLiteral(".png"));
}

// Answers each window of an import as it comes up: the file dialog gets the file typed into
// its name box, the mapping is taken as offered, the library's report and the form's message
// list are read and closed.
class ImportDriver {
public:
    // Build the driver before clicking the import button. The click returns after the import is
    // over, and its modal dialogs run their own event loops, in which this timer keeps firing and
    // closes them. The timer is a member, so polling ends with the driver.
    explicit ImportDriver(QString file, QString prefix) : m_file(std::move(file)), m_prefix(std::move(prefix)) {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    // Windows in the order they came up. Comparing the whole list also proves which ones did not
    // appear, such as a report when no row was refused.
    QStringList seen;
    QStringList mappedHeaders;
    // Stays -1 when no report came up or it had no table, which differs from a report with 0 rows.
    int reportRows = -1;
    QString infoTitle;
    QStringList infoLines;

private:
    // Handles at most one window per tick and reads what the test needs before closing it, since
    // the contents may be gone afterwards.
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        // A window that is still closing can be the active modal one on the next tick; comparing
        // with m_last keeps it from being answered and recorded twice.
        if (!modal || !modal->isVisible() || modal == m_last) return;
        m_last = modal;
        if (auto* fd = qobject_cast<QFileDialog*>(modal)) {
            seen << QStringLiteral("file");
            // fileNameEdit belongs to Qt's own file dialog, so a native dialog would not have it.
            // accept is protected in QFileDialog, which is why it is invoked by name.
            fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(m_file);
            QMetaObject::invokeMethod(fd, "accept");
        } else if (modal->objectName() == QStringLiteral("ImportMappingDialog")) {
            seen << QStringLiteral("mapping");
            for (QComboBox* box : modal->findChildren<QComboBox*>())
                if (!box->objectName().isEmpty())  // "结算金额  [C列]": the header before its column
                    mappedHeaders << box->objectName() + u'=' + box->currentText().section(QStringLiteral("  ["), 0, 0);
            // Sorted by field name so that the expected list does not depend on the order in which
            // findChildren returns the boxes.
            mappedHeaders.sort();
            shot(modal, m_prefix + QStringLiteral("-mapping"));
            QMetaObject::invokeMethod(modal, "accept");
        } else if (modal->objectName() == QStringLiteral("ImportReportDialog")) {
            seen << QStringLiteral("report");
            if (auto* table = modal->findChild<QTableWidget*>(QStringLiteral("refusedRows")))
                reportRows = table->rowCount();
            shot(modal, m_prefix + QStringLiteral("-report"));
            QMetaObject::invokeMethod(modal, "reject");
        } else if (modal->objectName() == QStringLiteral("frm_Info")) {
            seen << QStringLiteral("info");
            infoTitle = modal->findChild<QLabel*>(QStringLiteral("pnlText"))->text();
            infoLines = modal->findChild<QPlainTextEdit*>(QStringLiteral("mmo"))->toPlainText().split(u'\n');
            shot(modal, m_prefix + QStringLiteral("-info"));
            QMetaObject::invokeMethod(modal, "accept");
        } else {
            // An unexpected window is closed so that the import cannot hang on it, and its name in
            // the list makes the comparison of seen fail.
            seen << modal->objectName();
            modal->close();
        }
    }

    QString m_file;
    QString m_prefix;
    QTimer m_timer;
    // A QPointer turns null when its window is deleted, so a later dialog created at the same
    // address still counts as new.
    QPointer<QWidget> m_last;
};

// One line of a test spreadsheet, in the order of the titles in writeSheet. The amount is a
// QVariant so that a cell can hold a number or a text such as "1,200.50".
struct SheetRow {
    QString site, type;
    QVariant money;
    QString bill, remark;
};

class FineImportTest : public FormTest {
protected:
    // The library has to be loaded before any form is opened. The ini file is removed before the
    // start as well as in TearDown, so a file left by an interrupted run cannot influence this
    // one.
    void SetUp() override {
        // Mapped here by path, so the forms' load by name finds it already there.
        library.setFileName(QStringLiteral(IMPORT_LIBRARY));
        ASSERT_TRUE(library.load()) << library.errorString().toStdString();
        QFile::remove(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ImportFromExcel.ini")));
        start(FormTestEnvironment::centerLogin(), Extra);
    }
    void TearDown() override {
        QFile::remove(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("ImportFromExcel.ini")));
        FormTest::TearDown();
    }

    // A spreadsheet as an office program keeps it: xlsx with the grid's titles as headers.
    QString writeSheet(const QString& name, const QList<SheetRow>& rows) {
        // Cells are matched to columns by position, so the titles and the values appended for each
        // row must keep the same order.
        gridexport::ExportTable table;
        const QStringList titles{QStringLiteral("开户站点"), QStringLiteral("结算类型"), QStringLiteral("结算金额"),
                                 QStringLiteral("运单编号"), QStringLiteral("备注")};
        for (const QString& t : titles) table.columns.append({t, 90, QString(), remote::FieldType::String});
        for (const SheetRow& r : rows) table.rows.append({r.site, r.type, r.money, r.bill, r.remark});
        const QString path = QDir(env->folder()).filePath(name);
        QString error;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return the path.
        EXPECT_TRUE(gridexport::writeXlsx(table, path, &error)) << error.toStdString();
        return path;
    }

    // A template because the two forms are used through their own cds members. The row is left in
    // insert state, so the test can still set further fields, queue an answer and then post it
    // itself.
    template <class Form>
    static void typeRow(Form* form, const QString& site, const QString& type, const QVariant& money,
                        const QString& bill = QString()) {
        form->cds->append();
        // An empty string is stored as null, as in a field left untouched. A text of blanks is
        // passed on as it is, which the blank site case of the import checks relies on.
        form->cds->setValue(QStringLiteral("SITE_NAME"), site.isEmpty() ? QVariant() : QVariant(site));
        form->cds->setValue(QStringLiteral("BALANCE_TYPE"), type.isEmpty() ? QVariant() : QVariant(type));
        form->cds->setValue(QStringLiteral("BALANCE_CONFIRM_MONEY"), money);
        if (!bill.isEmpty()) form->cds->setValue(QStringLiteral("BILL_CODE"), bill);
    }

    // Counts what has reached the database, not what the form holds. The condition is joined to
    // the centre's with "and", so one containing "or" needs its own parentheses.
    qint64 booked(const QString& where) {
        return scalar(QStringLiteral("select count(*) from tab_balance_detail where balance_site='divido' and ") +
                      where)
            .toLongLong();
    }

    // Holds the handle for the test's lifetime. Destroying a QLibrary does not unload the library,
    // so it stays mapped for later tests.
    QLibrary library;
};

TEST_F(FineImportTest, TheFineEntryOpensWithTheFineTypesAndTheImportButton) {
    auto* form = open<Tfrm_InputBalanceDetail1>();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("结算罚款录入"));
    EXPECT_EQ(form->objectName(), QStringLiteral("frm_InputBalanceDetail1"));
    // Every type of the sum name, whether open to hand entry or not.
    EXPECT_EQ(form->DBComboBoxEh1->items(), (QStringList{QStringLiteral("违规罚款"), QStringLiteral("罚款返还")}));
    EXPECT_EQ(form->DBComboBoxEh1->keyItems(), form->DBComboBoxEh1->items());
    // The sum name cannot be chosen on this form; the list of types above is already limited to
    // one.
    EXPECT_EQ(form->findChild<QComboBox*>(QStringLiteral("cbbBALANCE_SUM_Name")), nullptr);
    EXPECT_EQ(form->btnImpExcel->text(), QStringLiteral("Excel导入"));
    EXPECT_EQ(form->btnImpExcel->size(), QSize(78, 59));
    EXPECT_DOUBLE_EQ(form->DBNumberEditEh2->maxValue(), 100000.0);
    EXPECT_DOUBLE_EQ(form->DBNumberEditEh2->minValue(), -100000.0);
    // The import entry was resolved while the form opened, which depends on the library loaded in
    // SetUp.
    EXPECT_NE(form->Import.entry, nullptr);
    // The type table is shared through dm_GlobalData. A filter left on it after filling the list
    // would hide types from the next form that reads it, so this is checked after each form opens.
    EXPECT_FALSE(dm_GlobalData->BalanceType->filtered());

    auto* excel = open<Tfrm_ExcelBalanceDetail>();
    EXPECT_EQ(excel->windowTitle(), QStringLiteral("结算明细导入"));
    // Here the list leaves out types closed to hand entry: 罚款返还 has BL_INPUT 0 and is missing,
    // while 违规罚款 and 返还中转费 have 1 and are offered.
    EXPECT_EQ(excel->DBComboBoxEh1->items(),
              (QStringList{QStringLiteral("收中转费"), QStringLiteral("违规罚款"), QStringLiteral("返还中转费")}));
    EXPECT_DOUBLE_EQ(excel->DBNumberEditEh2->maxValue(), 1000000.0);
    EXPECT_FALSE(dm_GlobalData->BalanceType->filtered());
}

TEST_F(FineImportTest, TheFineChecksShowTheirMessageWithoutMovingTheFocus) {
    auto* form = open<Tfrm_InputBalanceDetail1>();
    struct Case {
        const char* what;
        QString site, type;
        QVariant money;
        QString message;
    };
    // Several cases break more than one rule, which fixes the order of the checks. 子站 with no type
    // and amount 0 gets the site message, so the site is tested before the type and the amount.
    const QList<Case> cases{
        {"empty site", QString(), QString(), 10.0, QStringLiteral("详细：结算网点必须选择！")},
        {"site outside the list (account disabled)", QStringLiteral("乙站"), QString(), 10.0,
         QStringLiteral("详细：结算网点 \"乙站\" 在范围之外！")},
        {"site outside the list before an empty type", QStringLiteral("子站"), QString(), 0.0,
         QStringLiteral("详细：结算网点 \"子站\" 在范围之外！")},
        {"empty type", QStringLiteral("甲站"), QString(), 10.0, QStringLiteral("详细：结算类型必须选择！")},
        {"zero amount", QStringLiteral("甲站"), QStringLiteral("违规罚款"), 0.0,
         QStringLiteral("详细：结算金额必须输入，并且不能为零！")},
        {"no amount", QStringLiteral("甲站"), QStringLiteral("违规罚款"), QVariant(),
         QStringLiteral("详细：结算金额必须输入，并且不能为零！")},
        {"unknown type", QStringLiteral("甲站"), QStringLiteral("不存在类"), 10.0,
         QStringLiteral("详细：结算类型\"不存在类\"不存在！")},
    };
    for (const Case& c : cases) {
        typeRow(form, c.site, c.type, c.money);
        // The focus is put on a known field first; otherwise a check that moved it could go
        // unnoticed.
        form->DBEditEh2->setFocus();
        QApplication::processEvents();
        // The answer is queued before posting because the box comes up inside tryPost, which
        // returns after it is closed.
        env->answer(Button::Ok);
        EXPECT_FALSE(form->cds->tryPost()) << c.what;
        EXPECT_EQ(lastMessage(), c.message) << c.what;
        EXPECT_EQ(env->lastRecord()->caption, QStringLiteral("结算罚款录入")) << c.what;
        EXPECT_EQ(env->lastRecord()->icon, platform::MessageService::Icon::Warning) << c.what;
        EXPECT_TRUE(form->DBEditEh2->hasFocus()) << c.what << ": the focus stays";
        EXPECT_EQ(form->cds->state(), DataSetState::Insert) << c.what;
        // The refused row is still in insert state. Dropping it gives the next case a fresh row
        // and keeps it out of the change count checked at the end.
        form->cds->cancel();
    }

    // A fine typed as 30 is a charge; the refund type is a credit whatever was typed.
    struct Sign {
        QString site, type;
        double typed, stored;
    };
    // The sign comes from the type's BL_INC and the size from the typed amount. 违规罚款 has 0, so 30
    // becomes -30; 罚款返还 has 1, so -5 becomes 5.
    const QList<Sign> signs{{QStringLiteral("甲站"), QStringLiteral("违规罚款"), 30, -30},
                            {QStringLiteral("丙站"), QStringLiteral("罚款返还"), -5, 5}};
    for (const Sign& s : signs) {
        typeRow(form, s.site, s.type, s.typed);
        ASSERT_TRUE(form->cds->tryPost());
        EXPECT_DOUBLE_EQ(form->cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")), s.stored);
        EXPECT_DOUBLE_EQ(form->cds->asFloat(QStringLiteral("BALANCE_CUR_MONEY")), s.stored);
    }
    // The form keeps the type of the row posted last, here the second of the two signs.
    EXPECT_EQ(form->LastBalanceType, QStringLiteral("罚款返还"));
    typeRow(form, QStringLiteral("戊站"), QStringLiteral("违规罚款"), 1.0);
    env->answer(Button::Ok);
    EXPECT_TRUE(form->cds->tryPost()) << "the left-the-network notice only informs";
    EXPECT_EQ(lastMessage(), LeftNotice);
    // Two rows from the sign cases and the one for 戊站 make 3; the seven refused rows left no
    // change behind.
    EXPECT_EQ(form->cds->changeCount(), 3);
}

TEST_F(FineImportTest, TheImportChecksRefuseWithTheirMessagesAndABlankWaybillPasses) {
    auto* form = open<Tfrm_ExcelBalanceDetail>();
    struct Case {
        const char* what;
        QString site, type;
        QVariant money;
        QString bill;
        QString message;  // empty: posts
    };
    // Two rules differ from the fine entry: 乙站 passes here although its account is disabled, and
    // 罚款返还 is refused because it is closed to hand entry. The waybill with quotes must come back
    // unchanged in its message.
    const QList<Case> cases{
        {"empty site", QString(), QStringLiteral("收中转费"), 10.0, QString(),
         QStringLiteral("详细：结算网点必须选择！")},
        {"blank site", QStringLiteral("  "), QStringLiteral("收中转费"), 10.0, QString(),
         QStringLiteral("详细：结算网点必须选择！")},
        {"empty type", QStringLiteral("甲站"), QString(), 10.0, QString(), QStringLiteral("详细：结算类型必须选择！")},
        {"type closed to hand entry", QStringLiteral("甲站"), QStringLiteral("罚款返还"), 10.0, QString(),
         QStringLiteral("详细：结算类型 \"罚款返还\" 在范围之外！")},
        {"type that does not exist", QStringLiteral("甲站"), QStringLiteral("其它"), 10.0, QString(),
         QStringLiteral("详细：结算类型 \"其它\" 在范围之外！")},
        {"zero amount", QStringLiteral("甲站"), QStringLiteral("收中转费"), 0.0, QString(),
         QStringLiteral("详细：结算金额必须输入，并且不能为零！")},
        {"no amount", QStringLiteral("甲站"), QStringLiteral("收中转费"), QVariant(), QString(),
         QStringLiteral("详细：结算金额必须输入，并且不能为零！")},
        {"waybill against the rule", QStringLiteral("甲站"), QStringLiteral("收中转费"), 10.0, QStringLiteral("AB12"),
         QStringLiteral("详细： \"AB12\" 单号规则错误！")},
        {"waybill with quotes", QStringLiteral("甲站"), QStringLiteral("收中转费"), 10.0,
         QStringLiteral("1' or '1'='1"), QStringLiteral("详细： \"1' or '1'='1\" 单号规则错误！")},
        {"site without an account here passes to the save", QStringLiteral("乙站"), QStringLiteral("收中转费"), 10.0,
         QString(), QString()},
        {"waybill by the rule", QStringLiteral("甲站"), QStringLiteral("收中转费"), 10.0,
         QStringLiteral("880000000001"), QString()},
    };
    int posted = 0;
    for (const Case& c : cases) {
        typeRow(form, c.site, c.type, c.money, c.bill);
        // Clearing the log makes the last message empty for a row that posts silently, so one
        // comparison with c.message serves both outcomes.
        env->messages().clearLog();
        // An answer is queued just for the cases that expect a box, so none is left over for a
        // later case.
        if (!c.message.isEmpty()) env->answer(Button::Ok);
        EXPECT_EQ(form->cds->tryPost(), c.message.isEmpty()) << c.what;
        EXPECT_EQ(lastMessage(), c.message) << c.what;
        if (c.message.isEmpty()) {
            ++posted;
        } else {
            EXPECT_EQ(env->lastRecord()->caption, QStringLiteral("结算明细导入")) << c.what;
            form->cds->cancel();
        }
    }
    // Of the eleven cases two post, the one for 乙站 and the one with a valid waybill, and both stay
    // in the data set.
    EXPECT_EQ(form->cds->changeCount(), posted);
}

// Five rows go in. 乙站 is refused for its account and the first 丙站 row for its zero amount, which
// leaves three to be booked.
TEST_F(FineImportTest, FinesFromASpreadsheetRefusedRowsReportedOnceTheRestBookedOnce) {
    auto* form = open<Tfrm_InputBalanceDetail1>();
    const QString file =
        writeSheet(QStringLiteral("罚款.xlsx"),
                   {{QStringLiteral("甲站"), QStringLiteral("违规罚款"), 30.0, QStringLiteral("880000000011"),
                     QStringLiteral("O'Neill -- 备注 /* 原样 */")},
                    {QStringLiteral("乙站"), QStringLiteral("违规罚款"), 10.0, QString(), QStringLiteral("账户停用")},
                    {QStringLiteral("丙站"), QStringLiteral("违规罚款"), 0.0, QString(), QStringLiteral("零元")},
                    {QStringLiteral("丙站"), QStringLiteral("违规罚款"), QStringLiteral("1,200.50"), QString(),
                     QStringLiteral("千分位")},
                    {QStringLiteral("戊站"), QStringLiteral("罚款返还"), 5.0, QString(), QStringLiteral("退网站点")}});
    ImportDriver driver(file, QStringLiteral("fine"));
    env->answer(Button::Ok);  // the left-the-network notice is a box also during an import
    form->btnImpExcel->click();

    // The library's report comes before the form's own message list, so each refusal shows up once
    // in either place.
    EXPECT_EQ(driver.seen, (QStringList{QStringLiteral("file"), QStringLiteral("mapping"), QStringLiteral("report"),
                                        QStringLiteral("info")}));
    EXPECT_EQ(driver.mappedHeaders,
              (QStringList{QStringLiteral("BALANCE_CONFIRM_MONEY=结算金额"), QStringLiteral("BALANCE_TYPE=结算类型"),
                           QStringLiteral("BILL_CODE=运单编号"), QStringLiteral("REMARK=备注"),
                           QStringLiteral("SITE_NAME=开户站点")}));
    EXPECT_EQ(driver.reportRows, 2);
    EXPECT_EQ(driver.infoTitle, QStringLiteral("导入信息提示"));
    EXPECT_EQ(driver.infoLines, (QStringList{QStringLiteral("详细：结算网点 \"乙站\" 在范围之外！"),
                                             QStringLiteral("详细：结算金额必须输入，并且不能为零！")}));
    // The two refusals are missing here because they were collected for the list instead of being
    // shown as boxes.
    EXPECT_EQ(env->messageTexts(), QStringList{LeftNotice});
    // The collected messages and the importing flag must be reset when the import ends; otherwise
    // later typed rows would still be treated as imported ones.
    EXPECT_TRUE(form->Import.report.isEmpty());
    EXPECT_FALSE(form->Import.importing);

    ASSERT_EQ(form->cds->recordCount(), 3);
    // The three rows give -30 - 1200.50 + 5 = -1225.50, so the text "1,200.50" was read as a
    // number. Commas are removed to compare without the thousands separator.
    EXPECT_EQ(form->DataView1->DataViewGrid->footerText(2, 1).remove(u','), QStringLiteral("-1225.50"));
    QSet<QString> guids;
    for (form->cds->first(); !form->cds->eof(); form->cds->next()) guids << form->cds->asString(QStringLiteral("GUID"));
    EXPECT_EQ(guids.size(), 3) << "each imported row has its own GUID";
    // The import fills just the form's data set; the database is written by Button1Click below.
    EXPECT_EQ(booked(QStringLiteral("balance_type in ('违规罚款','罚款返还')")), 0) << "nothing before the save";

    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    EXPECT_EQ(form->cds->recordCount(), 0);
    EXPECT_EQ(booked(QStringLiteral("site_name='甲站' and balance_confirm_money=-30 and balance_cur_money=-30 and "
                                    "bill_code='880000000011' and remark='O''Neill -- 备注 /* 原样 */' and "
                                    "bl_confirm=1 and source_type='用户'")),
              1);
    EXPECT_EQ(booked(QStringLiteral("site_name='丙站' and balance_confirm_money=-1200.5")), 1);
    EXPECT_EQ(booked(QStringLiteral("site_name='戊站' and balance_confirm_money=5")), 1);
    // The total guards against what the single counts would miss: a refused row that was booked
    // after all.
    EXPECT_EQ(booked(QStringLiteral("balance_type in ('违规罚款','罚款返还')")), 3);
    // Saving also moves the account's balance. 丙站 has one booked row, so its total equals that
    // row's amount.
    EXPECT_DOUBLE_EQ(scalar(QStringLiteral("select confirm_money from tab_balance_account where center_name='divido'"
                                           " and site_name='丙站'"))
                         .toDouble(),
                     -1200.5);
}

// Two rows are refused by the form while importing. The one for 乙站 passes the form and is refused
// later by the database at the save.
TEST_F(FineImportTest, ImportedDetailsRefusedAtTheSaveComeBackAloneAndTheFooterFollows) {
    auto* form = open<Tfrm_ExcelBalanceDetail>();
    const QString file = writeSheet(
        QStringLiteral("明细.xlsx"),
        {{QStringLiteral("甲站"), QStringLiteral("收中转费"), 100.0, QString(), QStringLiteral("第一行")},
         {QStringLiteral("乙站"), QStringLiteral("返还中转费"), 30.0, QString(), QStringLiteral("乙站停用")},
         {QStringLiteral("丙站"), QStringLiteral("违规罚款"), 7.25, QStringLiteral("880000000001"),
          QStringLiteral("第三行")},
         {QStringLiteral("丙站"), QStringLiteral("违规罚款"), 7.0, QStringLiteral("AB12"), QStringLiteral("单号错")},
         {QStringLiteral("甲站"), QStringLiteral("罚款返还"), 3.0, QString(), QStringLiteral("不可录入")}});
    ImportDriver driver(file, QStringLiteral("excel"));
    form->btnImpExcel->click();
    EXPECT_EQ(driver.infoLines, (QStringList{QStringLiteral("详细： \"AB12\" 单号规则错误！"),
                                             QStringLiteral("详细：结算类型 \"罚款返还\" 在范围之外！")}));
    EXPECT_EQ(driver.reportRows, 2);
    ASSERT_EQ(form->cds->recordCount(), 3);
    // 收中转费 and 违规罚款 are charges and 返还中转费 is a credit: -100 + 30 - 7.25 = -77.25.
    EXPECT_EQ(form->DataView1->DataViewGrid->footerText(2, 1), QStringLiteral("-77.25"));
    ASSERT_TRUE(form->cds->locate(QStringLiteral("SITE_NAME"), QStringLiteral("乙站")));
    // The GUID identifies the row across the save, so the test can tell that the same row came
    // back and not a copy.
    const QString refused = form->cds->asString(QStringLiteral("GUID"));
    shot(form, QStringLiteral("excel-imported"));

    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), entrydetail::PartlySaved);
    ASSERT_EQ(form->cds->recordCount(), 1);
    form->cds->first();
    EXPECT_EQ(form->cds->asString(QStringLiteral("GUID")), refused);
    EXPECT_EQ(form->cds->asString(QStringLiteral("REMARK")), QStringLiteral("乙站停用"));
    EXPECT_DOUBLE_EQ(form->cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY")), 30.0);
    EXPECT_EQ(form->DataView1->DataViewGrid->footerText(2, 1), QStringLiteral("30.00"))
        << "the footer sums are recalculated after the save";
    // The accepted rows are booked although another row of the same save was refused; one refusal
    // does not undo the rest.
    EXPECT_EQ(booked(QStringLiteral("remark='第一行' and balance_confirm_money=-100")), 1);
    EXPECT_EQ(booked(QStringLiteral("remark='第三行' and balance_confirm_money=-7.25 and bill_code='880000000001'")),
              1);
    EXPECT_EQ(booked(QStringLiteral("site_name='乙站'")), 0);

    // Corrected to a site with an open account, the row is booked and nothing is left.
    form->cds->edit();
    form->cds->setValue(QStringLiteral("SITE_NAME"), QStringLiteral("丙站"));
    ASSERT_TRUE(form->cds->tryPost());
    env->answer(Button::Ok);
    form->Button1Click();
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：数据保存成功！"));
    // The corrected row keeps its GUID, so it is found under the one it had when it was refused.
    EXPECT_EQ(booked(QStringLiteral("guid='") + refused + QStringLiteral("' and site_name='丙站'")), 1);
    // Three in total shows that the second save did not send the two rows booked by the first one
    // again.
    EXPECT_EQ(booked(QStringLiteral("remark in ('第一行','第三行','乙站停用')")), 3) << "each booked once";
}

TEST_F(FineImportTest, WithoutTheLibraryTheButtonWarnsAndChangesNothing) {
    auto* form = open<Tfrm_InputBalanceDetail1>();
    typeRow(form, QStringLiteral("甲站"), QStringLiteral("违规罚款"), 8.0);
    ASSERT_TRUE(form->cds->tryPost());
    // Clearing the entry puts the form in the state of a missing library, although SetUp has
    // loaded it.
    form->Import.entry = nullptr;
    env->answer(Button::Ok);
    form->btnImpExcel->click();
    // No ImportDriver runs here: the warning has to come before any file dialog, which nobody
    // would close.
    EXPECT_EQ(env->messageTexts(), QStringList{entrydetail::ImportLibraryMissing});
    EXPECT_EQ(env->lastRecord()->caption, QStringLiteral("结算罚款录入"));
    // The row typed before the click is still waiting to be saved.
    EXPECT_EQ(form->cds->changeCount(), 1);
    EXPECT_FALSE(form->Import.importing);
    // Typed entry keeps working.
    typeRow(form, QStringLiteral("丙站"), QStringLiteral("违规罚款"), 2.0);
    EXPECT_TRUE(form->cds->tryPost());
}

TEST_F(FineImportTest, RowsOfSitesThatLeftTheNetworkArePaintedAqua) {
    auto* form = open<Tfrm_ExcelBalanceDetail>();
    typeRow(form, QStringLiteral("甲站"), QStringLiteral("收中转费"), 8.0);
    ASSERT_TRUE(form->cds->tryPost());
    typeRow(form, QStringLiteral("戊站"), QStringLiteral("收中转费"), 9.0);
    // Posting 戊站 raises the left-the-network notice, which needs an answer even though this test
    // does not check it.
    env->answer(Button::Ok);
    ASSERT_TRUE(form->cds->tryPost());
    platform::DBGridEh* grid = form->DataView1->DataViewGrid;
    // The colour must cover all five columns of the second row. The first row, of a site still in
    // the network, shows that it is not applied to the whole grid.
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(grid->cellParams(1, column).background, QColor(0, 255, 255)) << column;
        EXPECT_NE(grid->cellParams(0, column).background, QColor(0, 255, 255)) << column;
    }
}

TEST_F(FineImportTest, TheGridsExportReadsBackAsTheSameRowsAndImportsAgain) {
    auto* form = open<Tfrm_ExcelBalanceDetail>();
    typeRow(form, QStringLiteral("甲站"), QStringLiteral("收中转费"), 100.0, QStringLiteral("880000000001"));
    // Set between typeRow and the post, while the row is still open. The leading "=" would make a
    // spreadsheet take the text for a formula if the export did not write it as text.
    form->cds->setValue(QStringLiteral("REMARK"), QStringLiteral("=1+2 O'Neill"));
    ASSERT_TRUE(form->cds->tryPost());
    typeRow(form, QStringLiteral("乙站"), QStringLiteral("返还中转费"), 30.5);
    ASSERT_TRUE(form->cds->tryPost());
    typeRow(form, QStringLiteral("丙站"), QStringLiteral("违规罚款"), 1234.5);
    form->cds->setValue(QStringLiteral("REMARK"), QStringLiteral("第三行"));
    ASSERT_TRUE(form->cds->tryPost());

    // 导出 as the toolbar runs it: the save dialog, then the outcome.
    const QString file = QDir(env->folder()).filePath(QStringLiteral("导出.xlsx"));
    // Registered before Export is called, because the save dialog blocks that call until the
    // callback has accepted it.
    WhenModalShown([&](QWidget* modal) {
        auto* fd = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(fd, nullptr);
        fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(file);
        QMetaObject::invokeMethod(fd, "accept");
    });
    env->answer(Button::Ok);
    ASSERT_TRUE(form->DataView1->Export(form->windowTitle()));
    EXPECT_EQ(lastMessage(), QStringLiteral("详细：已导出3行到文件“%1”。").arg(file));
    EXPECT_EQ(env->lastRecord()->caption, QStringLiteral("结算明细导入"));

    // Reads the file with the import library's reader and no form, so an export fault shows here
    // and not as a difference after the import below.
    const importexcel::ReadResult read = importexcel::readSpreadsheet(file);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    EXPECT_EQ(read.sheet.format, QStringLiteral("xlsx"));
    EXPECT_EQ(read.sheet.headers,
              (QStringList{QStringLiteral("开户站点"), QStringLiteral("结算类型"), QStringLiteral("结算金额"),
                           QStringLiteral("运单编号"), QStringLiteral("备注")}));
    ASSERT_EQ(read.sheet.rows.size(), 3) << "the footers are not rows";
    const QVariantList first = read.sheet.rows[0].cells;
    EXPECT_EQ(first[0].toString(), QStringLiteral("甲站"));
    EXPECT_EQ(first[1].toString(), QStringLiteral("收中转费"));
    // 100 was typed, but the charge is exported with its stored sign.
    EXPECT_DOUBLE_EQ(first[2].toDouble(), -100.0);
    EXPECT_EQ(first[2].typeId(), QMetaType::Double) << "a number stays a number";
    EXPECT_EQ(first[3].toString(), QStringLiteral("880000000001"));
    EXPECT_EQ(first[4].toString(), QStringLiteral("=1+2 O'Neill")) << "text, never a formula";
    EXPECT_DOUBLE_EQ(read.sheet.rows[2].cells[2].toDouble(), -1234.5);

    // Imported back into an empty entry form: the same rows, each with a GUID of its own.
    auto rowsOf = [](platform::ClientDataSet* cds) {
        QStringList rows;
        for (cds->first(); !cds->eof(); cds->next())
            rows << QStringList{cds->asString(QStringLiteral("SITE_NAME")),
                                cds->asString(QStringLiteral("BALANCE_TYPE")),
                                QString::number(cds->asFloat(QStringLiteral("BALANCE_CONFIRM_MONEY"))),
                                cds->asString(QStringLiteral("BILL_CODE")), cds->asString(QStringLiteral("REMARK"))}
                        .join(u'|');
        return rows;
    };
    const QStringList exported = rowsOf(form->cds);
    QStringList guids;
    for (form->cds->first(); !form->cds->eof(); form->cds->next()) guids << form->cds->asString(QStringLiteral("GUID"));
    // Closing drops the unsaved rows, so the rows compared below can come from the file alone.
    form->cds->close();
    form->cds->open();
    EXPECT_EQ(form->cds->recordCount(), 0);
    ImportDriver driver(file, QStringLiteral("roundtrip"));
    form->btnImpExcel->click();
    EXPECT_EQ(driver.seen, (QStringList{QStringLiteral("file"), QStringLiteral("mapping")})) << "nothing refused";
    // The amounts survive because the sign is set by the type: the -100 read for a charge stays
    // -100 and is not turned round again.
    EXPECT_EQ(rowsOf(form->cds), exported);
    for (form->cds->first(); !form->cds->eof(); form->cds->next())
        EXPECT_FALSE(guids.contains(form->cds->asString(QStringLiteral("GUID"))));
}

TEST_F(FineImportTest, StatementsAreTheCorpusTexts) {
    auto* fine = open<Tfrm_InputBalanceDetail1>();
    auto* excel = open<Tfrm_ExcelBalanceDetail>();
    // Both forms are handled through their common base, so the data sets are looked up by object
    // name instead of by member.
    for (Tfrm_BasicBoot* form : {static_cast<Tfrm_BasicBoot*>(fine), static_cast<Tfrm_BasicBoot*>(excel)}) {
        auto* cds = form->findChild<platform::ClientDataSet*>(QStringLiteral("cds"));
        auto* account = form->findChild<platform::ClientDataSet*>(QStringLiteral("cdsAccount"));
        EXPECT_EQ(cds->commandText(), corpus(QStringLiteral("inputdetail.entry_set")));
        // The site query is built for the centre that is logged in, divido in these tests.
        EXPECT_EQ(account->commandText(), entrydetail::SiteQuery(QStringLiteral("divido")));
    }
    // The corpus holds this statement with another centre's name in it, so the builder is called
    // with that name to compare the text in full.
    EXPECT_EQ(entrydetail::SiteQuery(QStringLiteral("杭州二级财务中心")),
              corpus(QStringLiteral("inputdetail.site_list")));
}

}  // namespace
