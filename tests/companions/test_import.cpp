// The spreadsheet import on real files of each format, into a real grid: what the readers
// make of each file (good and bad), the rows that arrive through append and post, the report
// of refused rows and its saved form, the remembered mapping, cancelling, the round trip
// through the grid export, and the exported `exec` loaded by name.
#include "entrygrid.h"
#include "spreadsheetfiles.h"

#include <dialogs.h>

#include <platform/inistorage.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace importexcel;

// gtest finds PrintTo by argument-dependent lookup, so the overloads must stand in the namespace
// of QString itself. The Qt macros open that namespace when Qt was built with one and expand to
// nothing otherwise. Without the overloads a failed EXPECT_EQ would not show readable text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// One entry per line, so two lists of rows can be compared by eye in a failure.
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral("\n  ")).toStdString() << ']';
}
QT_END_NAMESPACE

namespace {

// BALANCE_SOURCE_DIR has to be defined by the build as a string literal, since it is joined to the
// next literal before QStringLiteral sees it.
QString demoFile(const QString& name) {
    return QStringLiteral(BALANCE_SOURCE_DIR "/demo/spreadsheets/") + name;
}

// Gives a cell one text form whatever type the reader chose for it. Null becomes the empty string,
// so an expectation cannot tell an empty cell from an empty text.
QString cellText(const QVariant& v) {
    if (v.isNull()) return QString();
    // Fifteen significant digits print 880000000001 in full, where the default six would give an
    // exponent, and hide binary noise: 0.1 + 0.2 comes out as 0.3.
    if (v.typeId() == QMetaType::Double) return QString::number(v.toDouble(), 'g', 15);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return v.toString();
}

// "row: a|b|c" per data row, " !error" when the row could not be read.
QStringList render(const SheetData& sheet) {
    // The number in front is the row in the file as the reader reported it, not the index in the
    // list, so a gap such as 3 followed by 5 shows that a row was left out.
    QStringList out;
    for (const SheetRow& row : sheet.rows) {
        QStringList cells;
        for (const QVariant& v : row.cells) cells << cellText(v);
        // The cells are put in by the last arg(), so a percent sign in a cell is not taken for a
        // placeholder. The plus binds tighter than the stream operator, which makes the error part
        // of the same entry.
        out << QStringLiteral("%1: %2").arg(row.sourceRow).arg(cells.join(QLatin1Char('|'))) +
                   (row.error.isEmpty() ? QString() : QStringLiteral(" !") + row.error);
    }
    return out;
}

// Does nothing unless BALANCE_SHOTS_DIR is set; in an ordinary run the dialogs given to it are not
// even shown by it.
void saveShot(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("BALANCE_SHOTS_DIR");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    w.show();
    // Lets the pending layout and paint events run before the window is grabbed.
    QApplication::processEvents();
    w.grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

// Plays the user for runImport. It builds the real mapping and report dialogs but never runs them
// modally, so a test cannot block, and it records what was shown for the test to look at
// afterwards.
struct ScriptedUi : ImportUi {
    QString file;
    // Acts on the mapping dialog in place of the user. Left empty, the mapping the dialog proposes
    // is accepted as it stands.
    std::function<void(MappingDialog&)> adjust;
    QString shotPrefix;
    QString reportSavePath;
    int cancelAtRow = -1;  // false from the progress once this many rows were appended
    bool mappingShown = false;
    bool reportShown = false;
    QString summary;
    QStringList errors;
    // Whether the progress now running is the one for appending rows. beginProgress sets it anew
    // for each stage and stepProgress reads it.
    bool appending = false;

    QString chooseFile(QWidget*, const QString&) override { return file; }
    bool chooseMapping(QWidget* parent, const SheetData& sheet, const QList<TargetField>& targets,
                       ColumnMapping* mapping) override {
        mappingShown = true;
        MappingDialog dialog(sheet, targets, *mapping, parent);
        if (adjust) adjust(dialog);
        if (!shotPrefix.isEmpty()) saveShot(dialog, shotPrefix + QStringLiteral("-mapping"));
        *mapping = dialog.mapping();
        return true;
    }
    void showReport(QWidget* parent, const ImportReport& report) override {
        reportShown = true;
        ReportDialog dialog(report, parent);
        // Copied out because the dialog is gone when this method returns, while the tests check
        // the summary after the import.
        summary = dialog.summary();
        if (!shotPrefix.isEmpty()) saveShot(dialog, shotPrefix + QStringLiteral("-report"));
        if (!reportSavePath.isEmpty()) {
            EXPECT_TRUE(dialog.saveTo(reportSavePath));
        }
    }
    void showError(QWidget*, const QString& text) override { errors << text; }
    void beginProgress(QWidget*, const QString& label, qint64) override {
        // The stage is known only by the start of its label. If that wording changes in the
        // import, the flag stays false and cancelAtRow no longer has any effect.
        appending = label.startsWith(QStringLiteral("正在导入"));
    }
    // False asks for a cancel. With cancelAtRow at 200 a step of 199 goes on and 200 stops; at -1,
    // or in a stage other than appending, the answer is always true.
    bool stepProgress(qint64 done) override { return !(appending && cancelAtRow >= 0 && done >= cancelAtRow); }
    void endProgress() override {}
};

QStringList refusals(const ImportReport& report) {
    QStringList out;
    for (const RefusedRow& r : report.refused) out << QStringLiteral("%1: %2").arg(r.sourceRow).arg(r.reason);
    return out;
}

// gtest builds a new fixture for each test, so each gets its own directory, removed at the end,
// and its own ini file. Two imports within one test share both, which the test of the remembered
// mapping relies on.
class ImportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no test goes on without a
        // directory to write to.
        ASSERT_TRUE(dir.isValid());
        // The service is shared by the whole process, so it is reset first and only then made
        // strict; otherwise messages from an earlier test could count against this one.
        platform::MessageService::reset();
        platform::MessageService::instance().setStrict(true);
        options.iniPath = dir.filePath(QStringLiteral("ImportFromExcel.ini"));
    }
    void TearDown() override {
        // Checked after each test that uses this fixture, so a failure noted by the message
        // service fails the test even if its own expectations all held.
        EXPECT_TRUE(platform::MessageService::instance().failures().isEmpty())
            << platform::MessageService::instance().failures().join(QLatin1Char('\n')).toStdString();
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    ImportReport import(EntryGrid& entry, const QString& file, ScriptedUi& ui) {
        ui.file = file;
        // runImport gets a copy, so the fixture's options are the same for a second import in the
        // same test.
        ImportOptions o = options;
        return runImport(*entry.grid, ui, o);
    }

    QTemporaryDir dir;
    ImportOptions options;
};

// --- the readers

struct ReadCase {
    // Becomes the end of the gtest name, so it must be unique in its table and hold only letters,
    // digits and underscores.
    const char* name;
    std::function<QString(const QString& dir)> make;  // returns the file's path
    // The headers joined with a bar; the rows below are in the form that render() gives.
    QString headers;
    QStringList rows;
};

class ReadTest : public ::testing::TestWithParam<ReadCase> {};

// Puts a demo file into the test's own directory under its own name, keeping the ending. The
// result of the copy is not looked at here; a demo file that is not there shows up as a failed
// read in the test.
QString copyOf(const QString& dir, const QString& demo) {
    const QString target = QDir(dir).filePath(QFileInfo(demo).fileName());
    QFile::copy(demoFile(demo), target);
    return target;
}

// Puts 0xFF, which cannot occur in valid UTF-8, in front of the first place where the given text
// stands. The text must occur in the bytes. The array is taken by value, so the caller's copy
// stays whole.
QByteArray strayByte(QByteArray bytes, const QByteArray& before) {
    bytes.insert(bytes.indexOf(before), '\xFF');
    return bytes;
}

// Shared by all the csv encodings: the same table must read the same whatever its bytes. Amounts
// such as 1,200.00 are still text at this stage, and no row 5 is expected.
const QStringList kCsvRows{
    QStringLiteral("2: 网点1|罚款|30|880000000011|含逗号,和\"引号\""),
    QStringLiteral("3: 网点2|奖励|1,200.00|880000000012|-- 注释符 # ; 原样"),
    QStringLiteral("4: |罚款|5|880000000013|没有网点"),
    QStringLiteral("6: 网点1|罚款|12.345|880000000014|三位小数"),
};

// The index counts in the list, not in the file: index 1 in kCsvRows is the row numbered 3. The
// list is a copy, so the shared constant is not changed.
QStringList withRow(QStringList rows, int index, const QString& row) {
    rows[index] = row;
    return rows;
}

// Each case creates its file only when its test runs, since make is called from the test body with
// that test's directory.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadTest,
    ::testing::Values(
        ReadCase{
            "office_xlsx",
            [](const QString& d) {
                const QString p = d + "/office.xlsx";
                // The expected rows have no number 4 and keep all twelve decimals of row 6, so the
                // reader must neither renumber nor round. Limits on decimals come later, when a
                // cell is turned into a field.
                testfiles::writeOfficeXlsx(p);
                return p;
            },
            QStringLiteral("结算网点|结算类型|金额|运单号|备注|日期|多余的列"),
            {QStringLiteral("2: 网点1|罚款|30|880000000001|=\"1\" -- 'x' #注|2026-12-01 09:30:00|不导入"),
             QStringLiteral("3: 网点2||1,234.50|880000000002|||"), QStringLiteral("5: 网点1||30||||"),
             QStringLiteral("6: 网点1||1.123456789012||||"), QStringLiteral("7: 网点2||5||||"),
             QStringLiteral("8: 网点2||6.1||||"), QStringLiteral("9: ||7||||"), QStringLiteral("10: 网点1||0||||")}},
        ReadCase{"handmade_xlsx_1904_inline",
                 [](const QString& d) {
                     const QString p = d + "/handmade.xlsx";
                     // Dates here count from 1904, so the first one lands on 1904-01-01. The cell
                     // with a formula error is expected as its text #DIV/0! and does not make the
                     // row unreadable; refusing it is left to the conversion.
                     testfiles::writeHandmadeXlsx(p);
                     return p;
                 },
                 QStringLiteral("结算网点|金额|日期|备注"),
                 {QStringLiteral("3: 网点1|12.5|1904-01-01 00:00:00|第一行\n第二行"),
                  QStringLiteral("4: 网点2|#DIV/0!|2024-06-19 12:00:00|1")}},
        ReadCase{"xls",
                 [](const QString& d) { return copyOf(d, QStringLiteral("fines.xls")); },
                 QStringLiteral("结算网点|结算类型|金额|运单号|备注|日期"),
                 {QStringLiteral("2: 网点1|罚款|30|880000000001|称\"重\"不符 -- 见#12|2026-12-01 09:30:00"),
                  QStringLiteral("3: 网点2|罚款|1,234.50|880000000002||2026-12-02 00:00:00"),
                  QStringLiteral("5: |罚款|12|880000000003|没有网点|"),
                  QStringLiteral("6: 网点1|罚款|abc|880000000004|金额不是数字|")}},
        ReadCase{"csv_utf8", [](const QString& d) { return copyOf(d, QStringLiteral("fines-utf8.csv")); },
                 QStringLiteral("结算网点|结算类型|金额|运单号|备注"), kCsvRows},
        ReadCase{"csv_utf8_bom",
                 [](const QString& d) {
                     const QString p = d + "/bom.csv";
                     // The expected headers are the same as without the mark, so the three bytes
                     // must not stick to the first header, which would then match no field.
                     testfiles::writeBytes(
                         p, "\xEF\xBB\xBF" + testfiles::readBytes(demoFile(QStringLiteral("fines-utf8.csv"))));
                     return p;
                 },
                 QStringLiteral("结算网点|结算类型|金额|运单号|备注"), kCsvRows},
        ReadCase{"csv_gbk", [](const QString& d) { return copyOf(d, QStringLiteral("fines-gbk.csv")); },
                 QStringLiteral("结算网点|结算类型|金额|运单号|备注"), kCsvRows},
        ReadCase{"csv_utf16_bom",
                 [](const QString& d) {
                     const QString p = d + "/utf16.csv";
                     const QString text =
                         QString::fromUtf8(testfiles::readBytes(demoFile(QStringLiteral("fines-utf8.csv"))));
                     // The length of the mark is given, and the text follows as raw code units of
                     // two bytes each, hence size() * 2. QString holds them in the machine's byte
                     // order, so FF FE is the right mark on a little-endian machine.
                     testfiles::writeBytes(
                         p, QByteArray("\xFF\xFE", 2) +
                                QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
                     return p;
                 },
                 QStringLiteral("结算网点|结算类型|金额|运单号|备注"), kCsvRows},
        ReadCase{
            "csv_gbk_stray_byte",
            [](const QString& d) {
                const QString p = d + "/stray.csv";
                const QByteArray gbk = testfiles::readBytes(demoFile(QStringLiteral("fines-gbk.csv")));
                // The byte lands in front of the bill number of row 3. Digits are the same bytes
                // in GBK as in ASCII, so the place is found without decoding. Only that row may
                // carry an error, with U+FFFD where the byte was, and the other rows must read as
                // usual.
                testfiles::writeBytes(
                    p, strayByte(gbk, QStringLiteral("奖励").toLocal8Bit().isEmpty() ? QByteArray()
                                                                                     : QByteArray("880000000012")));
                return p;
            },
            QStringLiteral("结算网点|结算类型|金额|运单号|备注"),
            withRow(kCsvRows, 1,
                    QStringLiteral("3: 网点2|奖励|1,200.00|\uFFFD880000000012|-- 注释符 # ; 原样 "
                                   "!第3行含有无法识别的字节0xFF（文件按GBK编码读取），该行未导入，请检查文件编码"))},
        ReadCase{"csv_utf8_bom_stray_byte",
                 [](const QString& d) {
                     const QString p = d + "/stray-bom.csv";
                     const QByteArray utf8 = testfiles::readBytes(demoFile(QStringLiteral("fines-utf8.csv")));
                     // Here the mark settles the encoding, so the bad byte is reported against
                     // UTF-8 and the file must not be tried as GBK. The byte goes into row 4, and
                     // the other three rows stay as in kCsvRows.
                     testfiles::writeBytes(p, "\xEF\xBB\xBF" + strayByte(utf8, "880000000013"));
                     return p;
                 },
                 QStringLiteral("结算网点|结算类型|金额|运单号|备注"),
                 withRow(kCsvRows, 2,
                         QStringLiteral(
                             "4: |罚款|5|\uFFFD880000000013|没有网点 "
                             "!第4行含有无法识别的字节0xFF（文件按UTF-8编码读取），该行未导入，请检查文件编码"))}),
    [](const ::testing::TestParamInfo<ReadCase>& p) { return std::string(p.param.name); });

TEST_P(ReadTest, HeadersAndRows) {
    // Declared before the read so that the directory, removed by its destructor, is still there
    // while the file is being read.
    QTemporaryDir dir;
    const ReadCase& c = GetParam();
    const ReadResult result = readSpreadsheet(c.make(dir.path()));
    // Fatal, because the headers and rows are worth comparing only after a successful read; the
    // reader's own message is printed to say why it failed.
    ASSERT_TRUE(result.ok) << result.error.toStdString();
    EXPECT_EQ(result.sheet.headers.join(QLatin1Char('|')), c.headers);
    EXPECT_EQ(render(result.sheet), c.rows);
}

struct BadCase {
    const char* name;
    // Part of the case and not just a label: the ending says what the file claims to be, and
    // several of the expected messages quote the name.
    const char* fileName;
    // A function, so that the cases which need a temporary file to build their bytes do so when
    // the test runs and not when the table is set up.
    std::function<QByteArray()> bytes;
    const char* message;  // a part of the message
};

class BadFileTest : public ::testing::TestWithParam<BadCase> {};

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    ::testing::Values(
        BadCase{"truncated_xlsx", "cut.xlsx",
                [] {
                    QTemporaryDir d;
                    testfiles::writeOfficeXlsx(d.filePath("o.xlsx"));
                    // The writer needs a path, so the file is made in a short-lived directory,
                    // read back and cut. A zip keeps its directory at the end, which is lost when
                    // only the first 300 bytes stay.
                    return testfiles::readBytes(d.filePath("o.xlsx")).left(300);
                },
                "文件“cut.xlsx”已损坏或不是xlsx表格"},
        BadCase{"password_xlsx", "locked.xlsx", [] { return testfiles::encryptedXlsxLookalike(); },
                "文件“locked.xlsx”设有密码"},
        BadCase{"picture_named_xlsx", "photo.xlsx", [] { return QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); },
                "文件“photo.xlsx”不是表格文件"},
        BadCase{"text_named_xls", "notes.xls", [] { return QByteArray("just some notes\n"); },
                "文件“notes.xls”不是表格文件"},
        BadCase{"zip_without_workbook", "archive.xlsx",
                [] {
                    QTemporaryDir d;
                    // A sound zip archive with no spreadsheet in it, so opening it works and the
                    // refusal has to come from the search for a workbook.
                    testfiles::writeZip(d.filePath("a.zip"), {{QStringLiteral("readme.txt"), "hello"}});
                    return testfiles::readBytes(d.filePath("a.zip"));
                },
                "压缩包中没有工作簿"},
        BadCase{"broken_sheet_xml", "broken.xlsx",
                [] {
                    QTemporaryDir d;
                    // The workbook and its relations are complete and lead to the sheet, so the
                    // reader gets as far as the sheet's XML. That text ends before sheetData and
                    // worksheet are closed, which must refuse the file and not return the one row
                    // read so far.
                    testfiles::writeZip(
                        d.filePath("b.xlsx"),
                        {{QStringLiteral("xl/workbook.xml"),
                          "<workbook><sheets><sheet name=\"S\" r:id=\"rId1\" xmlns:r=\"r\"/></sheets></workbook>"},
                         {QStringLiteral("xl/_rels/workbook.xml.rels"),
                          "<Relationships><Relationship Id=\"rId1\" Target=\"worksheets/s.xml\"/></Relationships>"},
                         {QStringLiteral("xl/worksheets/s.xml"),
                          "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"}});
                    return testfiles::readBytes(d.filePath("b.xlsx"));
                },
                "已损坏"},
        BadCase{"garbage_compound_document", "broken.xls",
                [] {
                    // The right signature followed by 600 equal bytes: the file passes for a
                    // compound document at first sight and fails only when its structure is read.
                    // The lengths are given so that the bytes are taken as they are.
                    QByteArray bytes("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
                    bytes.append(QByteArray(600, '\x07'));
                    return bytes;
                },
                "xls"},
        BadCase{"binary_named_csv", "data.csv", [] { return QByteArray("a,b\n\0\0\x01\x02", 8); }, "含有二进制内容"},
        BadCase{"empty_csv", "empty.csv", [] { return QByteArray(); }, "文件“empty.csv”是空的"},
        BadCase{"neither_utf8_nor_gbk", "noise.csv", [] { return QByteArray(3000, '\xFF'); }, "既不是UTF-8也不是GBK"},
        BadCase{"header_only_no_rows", "blank.csv", [] { return QByteArray(" , ,\r\n\r\n"); }, "没有数据"}),
    [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

TEST_P(BadFileTest, ClearMessageNoCrash) {
    QTemporaryDir dir;
    const BadCase& c = GetParam();
    const QString p = dir.filePath(QString::fromUtf8(c.fileName));
    testfiles::writeBytes(p, c.bytes());
    const ReadResult result = readSpreadsheet(p);
    EXPECT_FALSE(result.ok);
    // The expected part is decoded as UTF-8, so this source file has to be compiled with its
    // literals in UTF-8.
    EXPECT_TRUE(result.error.contains(QString::fromUtf8(c.message))) << result.error.toStdString();
}

// --- cells into fields

TEST(ConvertCell, TableOfCases) {
    using FT = remote::FieldType;
    // The last value limits the decimals: with 2, 1234.5 passes and 12.345 is refused, not
    // rounded.
    const TargetField money{QStringLiteral("M"), QStringLiteral("金额"), FT::Float, 2};
    const TargetField count{QStringLiteral("N"), QStringLiteral("件数"), FT::Integer, -1};
    const TargetField text{QStringLiteral("T"), QStringLiteral("单号"), FT::String, -1};
    const TargetField when{QStringLiteral("D"), QStringLiteral("日期"), FT::DateTime, -1};
    struct Case {
        QVariant cell;
        // Points at the fields declared above, which live until the end of the test.
        const TargetField* target;
        QString expected;  // the value as text, or "!" + the reason
    };
    // The same moment is used as a cell for a number field, which refuses it, and for a text
    // field, which writes it out. As a serial number it is 46357.395833333336: the fraction times
    // 24 is 9.5 hours, so 09:30.
    const QDateTime dt(QDate(2026, 12, 1), QTime(9, 30));
    // Some pairs belong together. 0.1 + 0.2 passes with two decimals although its binary value is
    // not exactly 0.3, while 1.123456789012 has real extra decimals and is refused. 1,234.50
    // passes but 1,23 does not, so a comma counts only as a proper thousands separator. A cell of
    // blanks converts to an empty value and is no refusal. Serial 60 is the 29th of February 1900,
    // a day that never existed.
    const QList<Case> cases{
        {1234.5, &money, QStringLiteral("1234.5")},
        {QStringLiteral(" 1,234.50 "), &money, QStringLiteral("1234.5")},
        {QStringLiteral("￥1,234,567.8"), &money, QStringLiteral("1234567.8")},
        {QStringLiteral("（12.5）"), &money, QStringLiteral("-12.5")},
        {QStringLiteral("１２．５"), &money, QStringLiteral("12.5")},
        {0.1 + 0.2, &money, QStringLiteral("0.3")},
        {1.123456789012, &money, QStringLiteral("!“1.123456789012”的小数超过2位")},
        {QStringLiteral("12.345"), &money, QStringLiteral("!“12.345”的小数超过2位")},
        {QStringLiteral("1,23"), &money, QStringLiteral("!“1,23”不是数字")},
        {QStringLiteral("#DIV/0!"), &money, QStringLiteral("!“#DIV/0!”不是数字")},
        {dt, &money, QStringLiteral("!“2026-12-01 09:30:00”是日期，不是数字")},
        {QStringLiteral("   "), &money, QString()},
        {QStringLiteral("12"), &count, QStringLiteral("12")},
        {12.5, &count, QStringLiteral("!“12.5”不是整数")},
        {880000000002.0, &text, QStringLiteral("880000000002")},
        {QStringLiteral(" 'quoted' -- #x "), &text, QStringLiteral(" 'quoted' -- #x ")},
        {dt, &text, QStringLiteral("2026-12-01 09:30:00")},
        {46357.395833333336, &when, QStringLiteral("2026-12-01 09:30:00")},
        {QStringLiteral("2026/12/1"), &when, QStringLiteral("2026-12-01 00:00:00")},
        {QStringLiteral("2026年12月1日"), &when, QStringLiteral("2026-12-01 00:00:00")},
        {60.0, &when, QStringLiteral("!“60”不是日期")},
        {QStringLiteral("明天"), &when, QStringLiteral("!“明天”不是日期（应为“年-月-日 时:分:秒”）")},
    };
    for (const Case& c : cases) {
        // New for each case, so a value or reason left by the case before cannot pass for this
        // one's.
        QVariant out;
        QString reason;
        const bool ok = convertCell(c.cell, *c.target, false, &out, &reason);
        const QString got = ok ? cellText(out) : QStringLiteral("!") + reason;
        EXPECT_EQ(got, c.expected) << "cell " << c.cell.toString().toStdString();
    }
    // The 1904 system counts from the first of January 1904.
    QVariant out;
    QString reason;
    // The third argument chooses the date system. The cases above pass false and so count in the
    // 1900 system.
    ASSERT_TRUE(convertCell(0.0, when, true, &out, &reason));
    EXPECT_EQ(cellText(out), QStringLiteral("1904-01-01 00:00:00"));
}

// --- into the grid

TEST_F(ImportTest, RowsArriveThroughPostAndRefusedOnesAreReported) {
    EntryGrid entry;
    const QString file = path(QStringLiteral("office.xlsx"));
    testfiles::writeOfficeXlsx(file);
    ScriptedUi ui;
    ui.shotPrefix = QStringLiteral("import-xlsx");
    ui.reportSavePath = path(QStringLiteral("refused.xlsx"));
    const ImportReport report = import(entry, file, ui);

    EXPECT_TRUE(ui.mappingShown);
    // Rows 3, 5, 7 and 8 have no type in the file and arrive with 罚款 from the form's defaults. The
    // file's last column belongs to no field and does not appear.
    EXPECT_EQ(entry.rows(),
              (QStringList{QStringLiteral("网点1|罚款|30.00|880000000001|=\"1\" -- 'x' #注|2026-12-01 09:30:00"),
                           QStringLiteral("网点2|罚款|1234.50|880000000002||"), QStringLiteral("网点1|罚款|30.00|||"),
                           QStringLiteral("网点2|罚款|5.00|||"), QStringLiteral("网点2|罚款|6.10|||")}));
    // The form's defaults ran for each row: every one has its own GUID.
    QSet<QString> guids;
    // The set drops duplicates, so five entries from five rows mean that no two share a GUID. The
    // empty string has to be ruled out on its own, because one row without a GUID would still
    // count as an entry.
    for (int r = 0; r < entry.cds.recordCount(); ++r) guids.insert(entry.cds.textAt(r, 0));
    EXPECT_EQ(guids.size(), 5);
    EXPECT_FALSE(guids.contains(QString()));
    EXPECT_EQ(entry.cds.changeCount(), 5) << "imported rows are pending inserts, nothing else";
    // The sum of the imported amounts alone: 30 + 1234.50 + 30 + 5 + 6.10 = 1305.60. A refused row
    // left behind in the grid would show here.
    EXPECT_EQ(entry.grid->footerText(2, 1), QStringLiteral("1,305.60"));

    // The eight rows read are the five imported plus the three refused; the row numbered 4, which
    // the reader leaves out, is not counted.
    EXPECT_EQ(report.read, 8);
    EXPECT_EQ(report.imported, 5);
    // Two kinds of refusal, both under the row number of the file. Row 6 fails when its cell is
    // converted, so the reason names the column; rows 9 and 10 convert well and are refused by the
    // form's own check, with the form's message.
    EXPECT_EQ(refusals(report), (QStringList{QStringLiteral("6: “金额”列：“1.123456789012”的小数超过2位"),
                                             QStringLiteral("9: 详细：结算网点必须选择！"),
                                             QStringLiteral("10: 详细：结算金额必须输入，并且不能为零！")}));
    ASSERT_TRUE(ui.reportShown);
    EXPECT_TRUE(ui.summary.contains(QStringLiteral("读取8行，导入5行，3行未导入"))) << ui.summary.toStdString();

    // The saved report: the file's own columns between 行号 and 错误原因, values as read.
    const ReadResult saved = readSpreadsheet(ui.reportSavePath);
    ASSERT_TRUE(saved.ok) << saved.error.toStdString();
    EXPECT_EQ(saved.sheet.headers.join(QLatin1Char('|')),
              QStringLiteral("行号|结算网点|结算类型|金额|运单号|备注|日期|多余的列|错误原因"));
    // Two numbers per row: the first is the place in the report, the second, in the 行号 column, the
    // row in the original file. The amount keeps all its decimals, since it is saved as read.
    EXPECT_EQ(render(saved.sheet),
              (QStringList{QStringLiteral("2: 6|网点1||1.123456789012|||||“金额”列：“1.123456789012”的小数超过2位"),
                           QStringLiteral("3: 9|||7|||||详细：结算网点必须选择！"),
                           QStringLiteral("4: 10|网点1||0|||||详细：结算金额必须输入，并且不能为零！")}));

    // Corrected and imported again with the same grid: the reason column stays out.
    ScriptedUi again;
    EntryGrid second;
    // The values are saved unchanged, so all three rows must be read and refused once more. The
    // columns 行号 and 错误原因 have to be left unmapped for that.
    const ImportReport re = import(second, ui.reportSavePath, again);
    EXPECT_EQ(re.read, 3);
    EXPECT_EQ(refusals(re).size(), 3);
}

struct FileImportCase {
    const char* name;
    const char* demo;
    QStringList rows;
    QStringList refused;
};

// ImportTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring a second Test base.
class FileImportTest : public ImportTest, public ::testing::WithParamInterface<FileImportCase> {};

// What is left of the four rows in kCsvRows once the one without a site and the one with three
// decimals are refused. The empty last place is the date, a column the csv files do not have. The
// test of the exported call expects the same rows.
const QStringList kCsvImported{QStringLiteral("网点1|罚款|30.00|880000000011|含逗号,和\"引号\"|"),
                               QStringLiteral("网点2|奖励|1200.00|880000000012|-- 注释符 # ; 原样|")};

INSTANTIATE_TEST_SUITE_P(
    Formats, FileImportTest,
    ::testing::Values(
        FileImportCase{"xls",
                       "fines.xls",
                       {QStringLiteral("网点1|罚款|30.00|880000000001|称\"重\"不符 -- 见#12|2026-12-01 09:30:00"),
                        QStringLiteral("网点2|罚款|1234.50|880000000002||2026-12-02 00:00:00")},
                       {QStringLiteral("5: 详细：结算网点必须选择！"), QStringLiteral("6: “金额”列：“abc”不是数字")}},
        FileImportCase{
            "csv_utf8",
            "fines-utf8.csv",
            kCsvImported,
            {QStringLiteral("4: 详细：结算网点必须选择！"), QStringLiteral("6: “金额”列：“12.345”的小数超过2位")}},
        FileImportCase{
            "csv_gbk",
            "fines-gbk.csv",
            kCsvImported,
            {QStringLiteral("4: 详细：结算网点必须选择！"), QStringLiteral("6: “金额”列：“12.345”的小数超过2位")}}),
    [](const ::testing::TestParamInfo<FileImportCase>& p) { return std::string(p.param.name); });

TEST_P(FileImportTest, SameRowsFromEachFormat) {
    EntryGrid entry;
    ScriptedUi ui;
    const ImportReport report = import(entry, demoFile(QString::fromUtf8(GetParam().demo)), ui);
    EXPECT_EQ(entry.rows(), GetParam().rows);
    EXPECT_EQ(refusals(report), GetParam().refused);
    // Refused rows belong in the report only; showError is kept for what stops the import as a
    // whole.
    EXPECT_TRUE(ui.errors.isEmpty()) << ui.errors.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ImportTest, BadFileGivesOneMessageAndChangesNothing) {
    EntryGrid entry;
    const QString file = path(QStringLiteral("locked.xlsx"));
    testfiles::writeBytes(file, testfiles::encryptedXlsxLookalike());
    ScriptedUi ui;
    const ImportReport report = import(entry, file, ui);
    // Exactly one message, and the mapping must not come up: the file is read before the user is
    // asked anything about its columns.
    EXPECT_EQ(ui.errors.size(), 1);
    EXPECT_FALSE(ui.mappingShown);
    EXPECT_EQ(entry.cds.recordCount(), 0);
    EXPECT_EQ(report.read, 0);

    // This one is readable and still has nothing to import, so it too must end in a single
    // message.
    testfiles::writeBytes(path(QStringLiteral("header.csv")), "结算网点,金额\r\n");
    ScriptedUi headerOnly;
    import(entry, path(QStringLiteral("header.csv")), headerOnly);
    EXPECT_EQ(headerOnly.errors, QStringList{QStringLiteral("文件“header.csv”只有标题行，没有数据。")});
}

TEST_F(ImportTest, ARowBeingTypedThatFailsItsCheckStopsTheImportFirst) {
    EntryGrid entry;
    entry.cds.append();  // the clerk has started a row and not chosen its site yet
    ScriptedUi ui;
    const ImportReport report = import(entry, demoFile(QStringLiteral("fines-utf8.csv")), ui);
    EXPECT_EQ(ui.errors, QStringList{QStringLiteral("表格中正在录入的行没有通过检查，请先改正或取消它，再导入。")});
    // Settles the order of steps: the row in the grid is checked before the mapping is asked for,
    // so the user does not choose columns for an import that cannot start.
    EXPECT_FALSE(ui.mappingShown);
    EXPECT_EQ(report.read, 0);
    EXPECT_EQ(entry.cds.state(), platform::DataSetState::Insert) << "the typed row is left as it was";
    EXPECT_EQ(entry.cds.recordCount(), 1);
}

TEST_F(ImportTest, MappingByHeaderNamesIsRememberedBetweenRuns) {
    const QString file = path(QStringLiteral("own.csv"));
    testfiles::writeBytes(file, "单号,网点名称,金额(元),说明\r\n880000000021,网点1,15,不导入的说明\r\n");
    {
        EntryGrid entry;
        ScriptedUi ui;
        ui.adjust = [](MappingDialog& d) {
            // Two ways of counting meet here. In the box, index 0 means that no column is chosen,
            // while choose() takes the column's place in the file from 0: 单号 is 0, 网点名称 is 1 and
            // 金额(元) is 2.
            EXPECT_EQ(d.boxOf(QStringLiteral("SITE_NAME"))->currentIndex(), 0) << "no header matches yet";
            d.choose(QStringLiteral("SITE_NAME"), 1);
            d.choose(QStringLiteral("BALANCE_CONFIRM_MONEY"), 2);
            d.choose(QStringLiteral("BILL_CODE"), 0);
        };
        import(entry, file, ui);
        EXPECT_EQ(entry.rows(), QStringList{QStringLiteral("网点1|罚款|15.00|880000000021||")});
    }
    const platform::IniStorage ini(options.iniPath);
    // The section is made of the form's and the grid's names, the key is the field. The value is
    // the header's text and not its position, which is why the choice still holds when the columns
    // move.
    EXPECT_EQ(ini.readString(QStringLiteral("frm_TestEntry.DataViewGrid"), QStringLiteral("SITE_NAME")),
              QStringLiteral("网点名称"));
    EXPECT_EQ(ini.readString(QStringLiteral("frm_TestEntry.DataViewGrid"), QStringLiteral("REMARK")), QString());

    // The next run, on a file with the columns in another order, finds them by their names;
    // 备注 stays out although "说明" was never chosen for it.
    const QString moved = path(QStringLiteral("moved.csv"));
    testfiles::writeBytes(moved, "说明,金额(元),网点名称,单号\r\nx,16,网点2,880000000022\r\n");
    EntryGrid entry;
    ScriptedUi ui;
    ColumnMapping seen;
    // Takes the proposal as the dialog opens and changes nothing, so the import below runs on the
    // remembered mapping alone.
    ui.adjust = [&](MappingDialog& d) { seen = d.mapping(); };
    import(entry, moved, ui);
    // In this file 金额(元) is column 1, 网点名称 column 2 and 单号 column 3. A field without a column has
    // no entry at all, so 备注 must be missing from the mapping.
    EXPECT_EQ(seen, (ColumnMapping{{QStringLiteral("SITE_NAME"), 2},
                                   {QStringLiteral("BALANCE_CONFIRM_MONEY"), 1},
                                   {QStringLiteral("BILL_CODE"), 3}}));
    EXPECT_EQ(entry.rows(), QStringList{QStringLiteral("网点2|罚款|16.00|880000000022||")});
}

TEST_F(ImportTest, CancelKeepsTheRowsBeforeAndSaysWhere) {
    QByteArray csv("结算网点,金额\r\n");
    // The amounts run from 1 to 450, so none is zero and every row would pass the form's check. A
    // refused row among them would shift the counts below.
    for (int i = 1; i <= 450; ++i) csv += "网点1," + QByteArray::number(i) + "\r\n";
    const QString file = path(QStringLiteral("long.csv"));
    testfiles::writeBytes(file, csv);
    EntryGrid entry;
    ScriptedUi ui;
    ui.cancelAtRow = 200;
    const ImportReport report = import(entry, file, ui);
    EXPECT_TRUE(report.cancelled);
    // Exactly 200 requires that the progress is stepped when 200 rows are in. If it were stepped
    // only every 150 rows, the cancel would be seen at 300.
    EXPECT_EQ(report.imported, 200);
    EXPECT_EQ(entry.cds.recordCount(), 200);
    // The header is row 1 of the file, so the 200th data row is row 201 and the first one not
    // taken is 202.
    EXPECT_EQ(report.cancelledBeforeRow, 202);
    EXPECT_TRUE(ui.reportShown);
    EXPECT_TRUE(ui.summary.contains(QStringLiteral("导入已取消，第202行起没有读入"))) << ui.summary.toStdString();
}

// --- export and back

TEST_F(ImportTest, ExportedGridImportsBackAsTheSameRows) {
    EntryGrid source;
    // Without the two handlers the values go in just as listed: no defaults are filled in and no
    // row is refused.
    source.cds.afterInsert = nullptr;
    source.cds.beforePost = nullptr;
    // In the order of the data set's fields, GUID first. The values are ones that easily suffer on
    // the way: a text that looks like a formula, leading zeros in 0012, quotes, commas and
    // apostrophes, a negative amount, seconds in a time, and nulls.
    const QList<QVariantList> rows{
        {QStringLiteral("G1"), QStringLiteral("网点1"), QStringLiteral("罚款"), -30.0, QStringLiteral("880000000031"),
         QStringLiteral("=1+2 \"引号\" -- #"), QDateTime(QDate(2026, 12, 1), QTime(9, 30, 5))},
        {QStringLiteral("G2"), QStringLiteral("网点2"), QStringLiteral("奖励"), 1234567.89, QStringLiteral("0012"),
         QStringLiteral("'@x, y'"), QDateTime(QDate(2026, 12, 2), QTime(0, 0))},
        {QStringLiteral("G3"), QStringLiteral("网点'3"), QStringLiteral("罚款"), 0.1, QVariant(), QVariant(),
         QVariant()},
    };
    for (const QVariantList& r : rows) {
        source.cds.append();
        for (int f = 0; f < r.size(); ++f) source.cds.setFieldValue(f, r[f]);
        source.cds.post();
    }
    source.grid->moveColumnTo(3, 0);  // column order is the grid's display order
    // Taken from the grid itself, so both sides of the comparison below have gone through the same
    // formatting.
    const QStringList expected = source.rows();

    for (const QString& suffix : {QStringLiteral("xlsx"), QStringLiteral("csv")}) {
        SCOPED_TRACE(suffix.toStdString());
        // The export is told the format by nothing but the ending of this name.
        const QString file = path(QStringLiteral("export.") + suffix);
        QString error;
        ASSERT_TRUE(gridexport::exportGrid(*source.grid, file, &error)) << error.toStdString();
        const ReadResult read = readSpreadsheet(file);
        ASSERT_TRUE(read.ok) << read.error.toStdString();
        // The moved 运单号 comes first, and the GUID, being no column of the grid, is not exported.
        EXPECT_EQ(read.sheet.headers.join(QLatin1Char('|')), QStringLiteral("运单号|结算网点|结算类型|金额|备注|日期"));

        EntryGrid target;
        ScriptedUi ui;
        // The target keeps its handlers, so the rows come in as in real use. They pass the check
        // because each has a site and an amount that is not zero.
        const ImportReport report = import(target, file, ui);
        EXPECT_EQ(target.rows(), expected);
        // The three data rows are rows 2 to 4, so in csv the footers are rows 5 and 6. The first
        // has the label 总金额 where a number is expected; the second has the sum, which converts,
        // but no site.
        if (suffix == QLatin1String("xlsx")) {
            // The footers are outside the named data range.
            EXPECT_TRUE(report.refused.isEmpty()) << refusals(report).join(QLatin1Char('\n')).toStdString();
        } else {
            // csv cannot mark them: its two footer lines come back as refused rows.
            EXPECT_EQ(refusals(report), (QStringList{QStringLiteral("5: “金额”列：“总金额”不是数字"),
                                                     QStringLiteral("6: 详细：结算网点必须选择！")}));
        }
    }
}

TEST(GridExport, TwoLevelTitlesFootersAndFormatsInXlsx) {
    QTemporaryDir dir;
    // The data set is declared before the source and the grid that point to it, so it is destroyed
    // after them.
    platform::ClientDataSet cds;
    cds.createDataSet({{QStringLiteral("A"), remote::FieldType::String},
                       {QStringLiteral("B"), remote::FieldType::Float},
                       {QStringLiteral("C"), remote::FieldType::Float}});
    // Gives 1000.5, 2001 and 3001.5 in B, 6003 in all, and -1.25, -2.5 and -3.75 in C, -7.5 in
    // all. These sums are looked for in the footers below.
    for (int i = 1; i <= 3; ++i) {
        cds.append();
        cds.setValue(QStringLiteral("A"), QStringLiteral("网点%1").arg(i));
        cds.setValue(QStringLiteral("B"), i * 1000.5);
        cds.setValue(QStringLiteral("C"), -i * 1.25);
        cds.post();
    }
    platform::DataSource source;
    source.setDataSet(&cds);
    platform::DBGridEh grid;
    grid.setDataSource(&source);
    // The bar in a title separates its levels, so 收入 and 支出 stand under a common 金额. The empty
    // first footer of C moves its sum to the second line, level with the sum of B.
    grid.setColumns(
        {platform::DBGridColumn(QStringLiteral("A"), QStringLiteral("网点")),
         platform::DBGridColumn(QStringLiteral("B"), QStringLiteral("金额|收入"))
             .format(QStringLiteral("#,##0.00"))
             .withFooters({platform::DBGridFooter::staticText(QStringLiteral("合计")), platform::DBGridFooter::sum()}),
         platform::DBGridColumn(QStringLiteral("C"), QStringLiteral("金额|支出"))
             .format(QStringLiteral("0.00"))
             .withFooters({{}, platform::DBGridFooter::sum()})});
    const QString file = dir.filePath(QStringLiteral("two.xlsx"));
    QString error;
    ASSERT_TRUE(gridexport::exportGrid(grid, file, &error)) << error.toStdString();
    const ReadResult read = readSpreadsheet(file);
    ASSERT_TRUE(read.ok) << read.error.toStdString();
    // The titles take two rows of the sheet, and the reader has to join them again with the bar.
    // That is why the data begins at row 3.
    EXPECT_EQ(read.sheet.headers,
              (QStringList{QStringLiteral("网点"), QStringLiteral("金额|收入"), QStringLiteral("金额|支出")}));
    EXPECT_EQ(render(read.sheet),
              (QStringList{QStringLiteral("3: 网点1|1000.5|-1.25"), QStringLiteral("4: 网点2|2001|-2.5"),
                           QStringLiteral("5: 网点3|3001.5|-3.75")}));

    // The parts of the file a reader of ours skips: number formats and the footer rows.
    QuaZip zip(file);
    ASSERT_TRUE(zip.open(QuaZip::mdUnzip));
    // The archive has one current file at a time, so each call selects its part, reads it whole
    // and closes it when f goes out of scope.
    auto part = [&](const QString& name) {
        zip.setCurrentFile(name);
        QuaZipFile f(&zip);
        f.open(QIODevice::ReadOnly);
        return QString::fromUtf8(f.readAll());
    };
    EXPECT_TRUE(part(QStringLiteral("xl/styles.xml")).contains(QStringLiteral("formatCode=\"#,##0.00\"")));
    const QString shared = part(QStringLiteral("xl/sharedStrings.xml"));
    // The footers are stored as finished text, already in their column's format, and so are found
    // among the shared strings: -7.5 as -7.50 and 6003 as 6,003.00.
    for (const QString& t : {QStringLiteral("合计"), QStringLiteral("6,003.00"), QStringLiteral("-7.50")})
        EXPECT_TRUE(shared.contains(t)) << t.toStdString();
    // The common title 金额 has to span its two columns in the first row.
    EXPECT_TRUE(
        part(QStringLiteral("xl/worksheets/sheet1.xml")).contains(QStringLiteral("<mergeCell ref=\"B1:C1\"/>")));
}

// --- the exported call, loaded by name as the entry forms do

TEST_F(ImportTest, ExecLoadedByNameDrivesTheRealDialogs) {
    // RTLD_NOW resolves every symbol at once, so a library that lacks one fails here with a
    // message and not in the middle of a dialog.
    void* handle = dlopen(IMPORT_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    // The symbol must be exported under the plain name exec. The compiler cannot compare the type
    // with the real function, so the two have to be kept in step by hand.
    auto execFn = reinterpret_cast<ImportFromExcelExec>(dlsym(handle, "exec"));
    ASSERT_NE(execFn, nullptr);
    // The call takes no options, so it uses the default mapping file and not the fixture's. It is
    // removed before, so that an older mapping cannot steer the dialog, and again after; whatever
    // was remembered at that path on the machine is lost.
    QFile::remove(MappingMemory::defaultPath());

    EntryGrid entry;
    entry.window.show();
    const QString file = demoFile(QStringLiteral("fines-gbk.csv"));
    QStringList seen;
    // Each modal window as it comes up: the file dialog, the mapping, the report.
    std::function<void()> drive = [&] {
        // Runs from a timer inside the modal loop of whichever dialog is open, deals with that one
        // and sets the timer again. If no window is up yet, it simply looks again later.
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* fd = qobject_cast<QFileDialog*>(modal)) {
            seen << QStringLiteral("file");
            // As the clerk types it into the name box.
            auto* name = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            // A fatal assertion returns from the function it stands in, so here it leaves only
            // this lambda, which for that reason must return void.
            ASSERT_NE(name, nullptr);
            name->setText(file);
            // Called by name because accept() is protected in QFileDialog.
            QMetaObject::invokeMethod(fd, "accept");
        } else if (auto* md = qobject_cast<MappingDialog*>(modal)) {
            seen << QStringLiteral("mapping");
            saveShot(*md, QStringLiteral("exec-mapping"));
            md->accept();
        } else if (auto* rd = qobject_cast<ReportDialog*>(modal)) {
            seen << QStringLiteral("report");
            saveShot(*rd, QStringLiteral("exec-report"));
            EXPECT_EQ(rd->table()->rowCount(), 2);
            // Column 1 holds the reason. The first refused row of this file is row 4, the one
            // without a site.
            EXPECT_EQ(rd->table()->item(0, 1)->text(), QStringLiteral("详细：结算网点必须选择！"));
            rd->reject();
            // The report is the last window, so the timer is not set again; the lambda refers to
            // locals of this test and must not run after it has ended.
            return;
        }
        // Looks again after 50 ms until three windows have been dealt with.
        if (seen.size() < 3) QTimer::singleShot(50, drive);
    };
    // Has to be set before the call, which does not return until the dialogs are closed.
    QTimer::singleShot(50, drive);
    execFn(qApp, QGuiApplication::primaryScreen(), entry.grid);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("file"), QStringLiteral("mapping"), QStringLiteral("report")}));
    EXPECT_EQ(entry.rows(), kCsvImported);
    // Shows that the mapping accepted in the dialog was saved, since the file was removed before
    // the call.
    EXPECT_TRUE(QFile::exists(MappingMemory::defaultPath()));
    QFile::remove(MappingMemory::defaultPath());

    // Nothing crosses into the caller, also without a grid.
    platform::MessageService::instance().queueAnswer(platform::MessageService::Button::Ok);
    // The answer is queued beforehand because the call puts up a message and needs a reply to it.
    // The null grid must end in that message and not in an exception or a crash.
    execFn(qApp, nullptr, nullptr);
    EXPECT_EQ(platform::MessageService::instance().log().last().text, QStringLiteral("详细：没有给出要导入的表格。"));
}

}  // namespace
