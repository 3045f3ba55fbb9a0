/*
 * Exercises an ini file store by writing through it and then checking both what it reads back and
 * the raw bytes on disk. Each test works in its own temporary folder, so no file carries over. The
 * store must follow the file as it is now rather than a remembered copy, match section and key
 * names without regard to case, and leave lines it does not understand untouched. A write that
 * cannot be done returns false, sets lastError and changes nothing.
 */
#include <platform/inistorage.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "qtprint.h"

using platform::IniStorage;

namespace {

// A file that cannot be opened and an empty file both give an empty array, so callers compare with
// definite content.
QByteArray readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray();
    return file.readAll();
}

// Puts content on disk behind the store's back. ASSERT needs a void function and leaves only this
// helper, so a failure here is recorded while the calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class IniStorageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    QTemporaryDir dir;
};

TEST_F(IniStorageTest, ChineseSectionsKeysAndValuesRoundTripAndStayReadableInTheFile) {
    // The first write has to create WindowsIni as well as the file.
    const QString file = path("WindowsIni/AreaName.ini");  // folder does not exist yet
    IniStorage ini(file);
    ASSERT_TRUE(ini.writeString("查询片区", "AreaName", ";华东片区;华南片区;"));
    ASSERT_TRUE(ini.writeString("查询片区", "备注", "上海 转运中心"));
    ASSERT_TRUE(ini.writeInteger("frm_OpenAccount.DataView1.DataViewGrid.", "余额", 96));

    IniStorage other(file);  // a second storage on the same file sees the writes
    EXPECT_EQ(other.readString("查询片区", "AreaName"), QStringLiteral(";华东片区;华南片区;"));
    EXPECT_EQ(other.readString("查询片区", "备注"), QStringLiteral("上海 转运中心"));
    EXPECT_EQ(other.readInteger("frm_OpenAccount.DataView1.DataViewGrid.", "余额"), 96);
    // Sections and keys are listed in file order with their spelling kept, not sorted.
    EXPECT_EQ(other.sections(), QStringList({"查询片区", "frm_OpenAccount.DataView1.DataViewGrid."}));
    EXPECT_EQ(other.keys("查询片区"), QStringList({"AreaName", "备注"}));

    // Reading the raw bytes as UTF-8 shows that Chinese names are stored unescaped, and that a new
    // file uses plain line feeds.
    const QString text = QString::fromUtf8(readBytes(file));
    EXPECT_TRUE(text.contains(QStringLiteral("[查询片区]\n")));
    // Semicolons inside a value are written as they are and do not start a comment.
    EXPECT_TRUE(text.contains(QStringLiteral("AreaName=;华东片区;华南片区;\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("余额=96\n")));
}

TEST_F(IniStorageTest, GridLayoutRecordWrittenInOneGoAndReadBack) {
    IniStorage ini(path("Balance.ini"));
    const QString section = "frm_OpenAccount.DataView1.DataViewGrid.";
    ASSERT_TRUE(ini.writeValues(
        section, {{"SITE_NAME", "120"}, {"CENTER_NAME", "85"}, {"FieldIndex", "SITE_NAME;CENTER_NAME;"}}));
    EXPECT_EQ(ini.readString(section, "FieldIndex"), QStringLiteral("SITE_NAME;CENTER_NAME;"));
    EXPECT_EQ(ini.readInteger(section, "SITE_NAME"), 120);
    EXPECT_EQ(ini.readInteger(section, "CENTER_NAME"), 85);

    // Saving again replaces the values in place instead of adding lines.
    ASSERT_TRUE(ini.writeValues(section, {{"SITE_NAME", "140"}, {"FieldIndex", "CENTER_NAME;SITE_NAME;"}}));
    EXPECT_EQ(ini.readInteger(section, "SITE_NAME"), 140);
    EXPECT_EQ(ini.readString(section, "FieldIndex"), QStringLiteral("CENTER_NAME;SITE_NAME;"));
    // Counting with the equals sign finds key lines only; the SITE_NAME inside the FieldIndex
    // value is followed by a semicolon and is not counted.
    EXPECT_EQ(QString::fromUtf8(readBytes(path("Balance.ini"))).count("SITE_NAME="), 1);
}

TEST_F(IniStorageTest, NamesCompareWithoutRegardToCase) {
    IniStorage ini(path("Url.ini"));
    const QString guid = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
    ASSERT_TRUE(ini.writeString(guid, "GUID", guid));
    ASSERT_TRUE(ini.writeString(guid, "Url", "http://127.0.0.1/pay?id=1&sign=ab"));
    // The default "url" differs from the stored address, so getting the address proves that the
    // lookup matched despite the different case.
    EXPECT_EQ(ini.readString(guid.toLower(), "url", "url"), QStringLiteral("http://127.0.0.1/pay?id=1&sign=ab"));
    ASSERT_TRUE(ini.writeString(guid.toLower(), "URL", "http://127.0.0.1/other"));
    // The write under "URL" changed the existing entry. The first spelling stays and no third key
    // appears.
    EXPECT_EQ(ini.keys(guid), QStringList({"GUID", "Url"}));
    EXPECT_EQ(ini.readString(guid, "Url"), QStringLiteral("http://127.0.0.1/other"));
}

TEST_F(IniStorageTest, MissingFileSectionOrKeyGivesTheDefaults) {
    IniStorage missing(path("nothing/here.ini"));
    EXPECT_FALSE(missing.fileExists());
    EXPECT_EQ(missing.readString("a", "b", "默认"), QStringLiteral("默认"));
    // A default comes back in the same way whether the file, the section or the key is absent.
    EXPECT_EQ(missing.readInteger("a", "b", 7), 7);
    EXPECT_FALSE(missing.sectionExists("a"));
    EXPECT_TRUE(missing.sections().isEmpty());
    EXPECT_FALSE(missing.fileExists());  // reading creates nothing

    IniStorage ini(path("Balance.ini"));
    ASSERT_TRUE(ini.writeString("grid", "FieldIndex", "A;"));
    EXPECT_EQ(ini.readString("other", "FieldIndex", "x"), QStringLiteral("x"));
    // "A" occurs only inside the value of FieldIndex, which must not make it a key.
    EXPECT_EQ(ini.readString("grid", "A", ""), QString());
    EXPECT_EQ(ini.readInteger("grid", "A", 0), 0);
    EXPECT_TRUE(ini.sectionExists("GRID"));
    EXPECT_TRUE(ini.valueExists("grid", "fieldindex"));
    EXPECT_FALSE(ini.valueExists("grid", "A"));
}

// The name becomes part of the test's name, so it must be unique and made of letters and digits
// only.
struct ValueCase {
    const char* name;
    QString value;
};

void PrintTo(const ValueCase& c, std::ostream* os) {
    *os << c.name;
}

std::string valueCaseName(const ::testing::TestParamInfo<ValueCase>& param) {
    return param.param.name;
}

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class IniValueTest : public IniStorageTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(IniValueTest, ValueRoundTripsExactly) {
    IniStorage ini(path("values.ini"));
    ASSERT_TRUE(ini.writeString("s", "k", GetParam().value));
    ASSERT_TRUE(ini.writeString("s", "after", "x"));  // the value does not spill into a neighbour
    EXPECT_EQ(IniStorage(path("values.ini")).readString("s", "k", "<none>"), GetParam().value);
    EXPECT_EQ(ini.readString("s", "after"), QStringLiteral("x"));
}

// Most of these are values a simple reader would alter: outer blanks could be trimmed, quotes
// stripped, a semicolon taken as a comment or a bracket as a section header. The value must come
// back with its own quotes and blanks.
INSTANTIATE_TEST_SUITE_P(Values, IniValueTest,
                         ::testing::Values(ValueCase{"Empty", ""}, ValueCase{"Plain", "abc"},
                                           ValueCase{"EqualsAndAmpersands", "http://h/p?a=1&&b=2"},
                                           ValueCase{"Semicolons", ";a;;b;"},
                                           ValueCase{"LeadingSemicolonAfterBlank", " ;x"},
                                           ValueCase{"SurroundingBlanks", "  两边有空格 "},
                                           ValueCase{"DoubleQuoted", "\"quoted\""}, ValueCase{"SingleQuoted", "'q'"},
                                           ValueCase{"LoneQuote", "\""}, ValueCase{"InnerQuotes", "a \"b\" c"},
                                           ValueCase{"Brackets", "[not a section]"},
                                           ValueCase{"Chinese", "结束日期不能超过开始日期\"31\"天！"}),
                         valueCaseName);

TEST_F(IniStorageTest, UnwritableFileReturnsFalseAndKeepsWhatWasThere) {
    // Running as root ignores permission bits, so make the write impossible by the layout:
    // a folder where the file should be, and a file where the folder should be.
    const QString asFolder = path("Balance.ini");
    // A folder now has the file's name, so it cannot be opened for writing by any user.
    ASSERT_TRUE(QDir().mkpath(asFolder));
    IniStorage blocked(asFolder);
    EXPECT_FALSE(blocked.writeString("grid", "FieldIndex", "A;"));
    EXPECT_FALSE(blocked.lastError().isEmpty());
    // Reading from something that is not a file gives the default, as for a missing file.
    EXPECT_EQ(blocked.readString("grid", "FieldIndex", "d"), QStringLiteral("d"));

    // Here the parent is a plain file, so the folder cannot be created. Its content is compared
    // afterwards to show it was not replaced.
    writeBytes(path("WindowsIni"), "not a folder");
    IniStorage underFile(path("WindowsIni/Balance.ini"));
    EXPECT_FALSE(underFile.writeString("grid", "FieldIndex", "A;"));
    EXPECT_FALSE(underFile.lastError().isEmpty());
    EXPECT_EQ(readBytes(path("WindowsIni")), QByteArray("not a folder"));
}

TEST_F(IniStorageTest, BadNamesAndLineBreaksAreRefusedWithoutTouchingTheFile) {
    IniStorage ini(path("Balance.ini"));
    ASSERT_TRUE(ini.writeString("s", "k", "v"));
    // Kept to compare with the file after all the refused writes.
    const QByteArray before = readBytes(path("Balance.ini"));
    // The first equals sign ends the key, so "a=b=v" would be read back as key "a" with value
    // "b=v".
    EXPECT_FALSE(ini.writeString("s", "a=b", "v"));
    EXPECT_FALSE(ini.writeString("s", "", "v"));
    EXPECT_FALSE(ini.writeString("", "k", "v"));
    // The bracket would close the header early and the section would be read back under another
    // name.
    EXPECT_FALSE(ini.writeString("a]b", "k", "v"));
    // A line feed would split the value, and its second half would become a line of its own.
    EXPECT_FALSE(ini.writeString("s", "k", "two\nlines"));
    // A batch is all or nothing: the good pair "ok" must not reach the file when its neighbour is
    // refused.
    EXPECT_FALSE(ini.writeValues("s", {{"ok", "1"}, {"bad\rkey", "2"}}));
    EXPECT_FALSE(ini.lastError().isEmpty());
    EXPECT_EQ(readBytes(path("Balance.ini")), before);
    EXPECT_TRUE(ini.writeString("s", "k", "w"));
    // A successful write clears the error left by the earlier refusal.
    EXPECT_TRUE(ini.lastError().isEmpty());
}

TEST_F(IniStorageTest, CorruptContentIsReadAroundAndPreservedOnWrite) {
    // The length is given because the text contains a zero byte, where a plain C string would end.
    // The 14 bytes include the two after "binary ".
    const QByteArray garbage("\xff\xfe\x00\x01 binary \x80\x81", 14);
    // A byte order mark, a key before any section, a header without its bracket, lines that are
    // not pairs, repeated keys and sections, invalid UTF-8, and a last line without an ending. The
    // assertions below depend on this order.
    const QByteArray content = QByteArray("\xEF\xBB\xBF") + "orphan=before any section\r\n" + garbage +
                               "\r\n"
                               "[unterminated\r\n" +
                               "k=from unterminated\r\n" +
                               "no equals sign here\r\n"
                               "=no key\r\n" +
                               "; comment=not a key\r\n" + "[grid]\r\n" +
                               "  Width =  80  \r\n"
                               "width=second\r\n" +
                               "bad=\xc3\x28\r\n" + "[GRID]\r\n" +
                               "Width=duplicate section\r\n"
                               "[]\r\n" +
                               "empty=section name";
    writeBytes(path("Balance.ini"), content);
    IniStorage ini(path("Balance.ini"));

    // A key that stands before the first header belongs to no section and cannot be reached with
    // an empty section name.
    EXPECT_EQ(ini.readString("", "orphan", "none"), QStringLiteral("none"));
    // A header that lacks its closing bracket still opens a section.
    EXPECT_EQ(ini.readString("unterminated", "k"), QStringLiteral("from unterminated"));
    EXPECT_EQ(ini.readString("unterminated", "no equals sign here", "d"), QStringLiteral("d"));
    EXPECT_EQ(ini.readString("unterminated", "; comment", "d"), QStringLiteral("d"));
    // Blanks around the key and the number are dropped, so "  Width =  80  " reads as 80.
    EXPECT_EQ(ini.readInteger("grid", "width"), 80);  // first section, first key
    // The bytes are not a number, so the default is returned.
    EXPECT_EQ(ini.readInteger("grid", "bad", -1), -1);
    // A repeated key is listed once, in its first spelling, and the second [GRID] adds nothing.
    EXPECT_EQ(ini.keys("grid"), QStringList({"Width", "bad"}));

    ASSERT_TRUE(ini.writeString("grid", "Height", "20"));
    ASSERT_TRUE(ini.writeString("新节", "键", "值"));
    const QByteArray after = readBytes(path("Balance.ini"));
    // Every original line survives byte for byte, in order, with its CRLF ending.
    qsizetype from = 0;
    // Walks through the old lines and looks for each one only after the place where the previous
    // one was found, which proves the order as well as the content.
    for (const QByteArray& line : content.split('\n')) {
        QByteArray expected = line;
        // The last original line had no ending; it must gain one before the new section is added,
        // or the header would run on from it.
        if (!expected.endsWith('\r')) expected += '\r';
        const qsizetype at = after.indexOf(QByteArray(expected + "\n"), from);
        ASSERT_GE(at, 0) << line.toStdString();
        from = at + expected.size();
    }
    // The new key goes at the end of the first [grid], before [GRID], and takes over the file's
    // CRLF endings.
    EXPECT_TRUE(after.contains("width=second\r\nbad=\xc3\x28\r\nHeight=20\r\n[GRID]"));
    EXPECT_TRUE(after.endsWith("[新节]\r\n键=值\r\n"));
    EXPECT_EQ(ini.readInteger("grid", "Height"), 20);
    EXPECT_EQ(ini.readString("新节", "键"), QStringLiteral("值"));
}

TEST_F(IniStorageTest, ChangesMadeByOthersAreSeenAtOnce) {
    IniStorage ini(path("Balance.ini"));
    ASSERT_TRUE(ini.writeString("grid", "A", "10"));
    EXPECT_EQ(ini.readInteger("grid", "A"), 10);
    // Same size, same moment: only the content tells the difference.
    writeBytes(path("Balance.ini"), "[grid]\nA=20\n");
    // A reader that trusted file size and time could still return the old 10.
    EXPECT_EQ(ini.readInteger("grid", "A"), 20);
    // The write has to start from the present content; working from a remembered copy would put A
    // back to 10.
    ASSERT_TRUE(ini.writeString("grid", "B", "5"));
    EXPECT_EQ(readBytes(path("Balance.ini")), QByteArray("[grid]\nA=20\nB=5\n"));
    ASSERT_TRUE(QFile::remove(path("Balance.ini")));
    // Once the file is deleted no earlier value may survive in the object, so the default is
    // returned.
    EXPECT_EQ(ini.readInteger("grid", "A", -1), -1);
}

TEST_F(IniStorageTest, KeysAndSectionsCanBeRemovedLeavingTheRest) {
    IniStorage ini(path("Url.ini"));
    ASSERT_TRUE(ini.writeValues("a", {{"GUID", "a"}, {"Url", "u1"}}));
    ASSERT_TRUE(ini.writeValues("b", {{"GUID", "b"}, {"Url", "u2"}}));
    // Removal matches names without regard to case too, and takes out that one key only.
    ASSERT_TRUE(ini.deleteKey("A", "url"));
    EXPECT_FALSE(ini.valueExists("a", "Url"));
    EXPECT_EQ(ini.readString("a", "GUID"), QStringLiteral("a"));
    ASSERT_TRUE(ini.eraseSection("a"));
    EXPECT_EQ(ini.sections(), QStringList({"b"}));
    EXPECT_EQ(ini.readString("b", "Url"), QStringLiteral("u2"));
    // Erasing a section that is not there counts as success, since the wanted state already holds.
    EXPECT_TRUE(ini.eraseSection("missing"));
}

}  // namespace
