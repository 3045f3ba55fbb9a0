// The script-line splitter and the right codes from the configuration file.
#include "hostoptions.h"
#include "scriptline.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Each row pairs a raw line with the words it must give. Runs of blanks separate words, double
// quotes hold blanks together, and a doubled quote inside them stands for one quote. An empty pair
// still makes a word, so set f.c "" has three, while a blank line has none. A # starts a comment
// only at the start of an unquoted word, which is why 保存#1成功 stays whole.
TEST(ScriptLineTest, SplitsWordsQuotesAndComments) {
    struct Case {
        const char* text;
        QStringList words;
    } cases[] = {
        {"menu frm_BalanceDeposit000", {"menu", "frm_BalanceDeposit000"}},
        {"  set   f.c   12.50  ", {"set", "f.c", "12.50"}},
        {"sql \"select 1 from dual\" expect 1", {"sql", "select 1 from dual", "expect", "1"}},
        {"set f.Memo1 \"a \"\"quoted\"\" word\"", {"set", "f.Memo1", "a \"quoted\" word"}},
        {"answer OK # the save question", {"answer", "OK"}},
        {"# only a comment", {}},
        {"", {}},
        {"expect-message 详细：保存#1成功", {"expect-message", "详细：保存#1成功"}},
        {"set f.c \"\"", {"set", "f.c", ""}},
        {"set f.c \"#not a comment\"", {"set", "f.c", "#not a comment"}},
    };
    for (const Case& c : cases) {
        const ScriptLine line = ScriptLine::parse(7, QString::fromUtf8(c.text));
        EXPECT_EQ(line.words, c.words) << c.text;
        EXPECT_TRUE(line.error.isEmpty()) << c.text;
        // The number passed in must come back unchanged, since script failures are reported by
        // line.
        EXPECT_EQ(line.number, 7);
    }
    EXPECT_FALSE(ScriptLine::parse(1, "set f.c \"open").error.isEmpty());
}

// The lookup goes from the user type's form rule to the type's default, then the general form
// rule, then the general default. For type 2, frm_OpenAccount has no rule in [rights.2], so 000
// wins over the general 100.
TEST(HostOptionsTest, RightCodesByUserTypeThenDefault) {
    QTemporaryDir dir;
    const QString file = dir.filePath("host.ini");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(
        "[connection]\ntarget=tcp://127.0.0.1:9999\n"
        "[deployment]\nAllBill=^8[0-9]{11}$\nTransferLimit=\"1000;5000;20000\"\n"
        "[rights]\ndefault=110\nfrm_OpenAccount=100\nfrm_TransType=1x1\n"
        "[rights.2]\ndefault=000\nfrm_BalanceQuery1=001\n"
        "[userSite]\nE9=\"('A','B')\"\n");
    // Closing writes out the buffered text before the options are read from the same path.
    f.close();

    int argc = 1;
    char name[] = "host_test";
    char* argv[] = {name};
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    HostOptions::addCommandLineOptions(parser);
    // parse() reports a bad command line by returning false, where process() would end the test
    // program.
    ASSERT_TRUE(parser.parse({"balance-host", "--config", file}));
    const HostOptions o = HostOptions::fromCommandLine(parser);

    EXPECT_EQ(o.connectTarget, "tcp://127.0.0.1:9999");
    EXPECT_EQ(o.allBill, "^8[0-9]{11}$");
    EXPECT_EQ(o.transferLimit, "1000;5000;20000");
    struct Case {
        const char* form;
        const char* userType;
        const char* code;
    } cases[] = {
        {"frm_OpenAccount", "1", "100"},   // form rule of every type
        {"frm_BalanceQuery", "1", "110"},  // default of every type
        {"frm_TransType", "1", "110"},     // a malformed code is ignored
        {"frm_OpenAccount", "2", "000"},   // the type's default comes before the general form rule
        {"frm_BalanceQuery1", "2", "001"},
    };
    for (const Case& c : cases) EXPECT_EQ(o.rightCodeFor(c.form, c.userType), c.code) << c.form << " " << c.userType;
    EXPECT_EQ(o.userSiteFor("E9"), "('A','B')");
    EXPECT_EQ(o.userSiteFor("E1"), "");

    // --connect wins over the file.
    QCommandLineParser again;
    HostOptions::addCommandLineOptions(again);
    ASSERT_TRUE(again.parse({"balance-host", "--config", file, "--connect", "embedded:/x.db"}));
    EXPECT_EQ(HostOptions::fromCommandLine(again).connectTarget, "embedded:/x.db");
}

}  // namespace
