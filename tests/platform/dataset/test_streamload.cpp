// Opening from a streamed result: the rows arrive value by value with the types known
// before the first row, and must end up exactly as loading the whole result with its
// settled types does (setData is that path).

#include <platform/clientdataset.h>

#include <QDateTime>
#include <cctype>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// The far side of one streamed column: header type, whether the values decide the type,
// the type settled at the end, the values.
struct StreamCase {
    const char* what;
    FieldType header;
    // When true, the header type is provisional and the values decide; when false, the column was
    // declared with that type.
    bool open;
    FieldType settled;
    QVariantList values;
};

// Plays one StreamCase back through the sink as a single column C, so a test controls exactly
// which types are announced and when. Everything but streaming is a stub.
class StreamingServer : public RemoteServer {
public:
    // The case is copied, so the server does not depend on the caller's object.
    explicit StreamingServer(const StreamCase& c) : m_case(c) {}
    // Keeps the order a sink expects: begin once with the fields, then each value followed by the
    // end of its row, and finish last. The query text and the limit are ignored.
    void queryInto(const QString&, int, RowSink& sink) override {
        const QList<FieldDef> header{{QStringLiteral("C"), m_case.header, false, false}};
        // The last argument holds one flag per column, and there is just one column here.
        sink.begin(header, QString(), {m_case.open});
        for (const QVariant& v : m_case.values) {
            sink.addValue(v);
            sink.endRow();
        }
        // The settled type is told only now, after the receiver has stored all values; it may
        // differ from the header, and then the loaded column has to be brought into line.
        sink.finish({{QStringLiteral("C"), m_case.settled, false, false}});
    }
    // Throws so that a data set falling back to loading the whole result fails the test instead of
    // passing by the wrong path.
    RowSet query(const QString&, int) override { throw RemoteError("this server only streams"); }
    qint64 execute(const QString&, int) override { return 0; }
    ApplyResult apply(const ApplyRequest&) override { return {}; }
    void startTransaction() override {}
    void commit() override {}
    void rollback() override {}
    bool inTransaction() const override { return false; }
    QDateTime serverTime() override { return QDateTime::currentDateTime(); }

private:
    StreamCase m_case;
};

// Gives 5000 invalid variants, which stand for NULL, and then the value, so the first real value
// arrives at row 5000.
QVariantList manyNullsThen(const QVariant& last) {
    QVariantList v(5000);
    v.append(last);
    return v;
}

class StreamLoad : public ::testing::TestWithParam<StreamCase> {};

// Loads the same values twice, streamed with the header type and whole with the settled type, and
// compares type, NULLs and values row by row. The whole load is the reference, so the cases need
// no expected values of their own.
TEST_P(StreamLoad, EndsAsTheWholeResultLoads) {
    const StreamCase& c = GetParam();
    // Declared before the data set that keeps a pointer to it, so it is destroyed after it.
    StreamingServer server(c);
    ClientDataSet streamed;
    streamed.setRemoteServer(&server);
    // Any text would do, as the streaming server does not read it.
    streamed.setCommandText(QStringLiteral("select"));
    streamed.open();

    ClientDataSet whole;
    DataPacket packet;
    packet.fields = {{QStringLiteral("C"), c.settled, false, false}};
    // Each value becomes one unmodified record with a single field.
    for (const QVariant& v : c.values) packet.records.append({{v}, UpdateStatus::Unmodified, {}, 0});
    whole.setData(packet);

    // An ASSERT, because the loop below reads both sets by the same row number.
    ASSERT_EQ(streamed.recordCount(), whole.recordCount());
    EXPECT_EQ(streamed.fieldDefs()[0].type, whole.fieldDefs()[0].type);
    for (int r = 0; r < whole.recordCount(); ++r) {
        // NULL is compared apart from the value, so that a NULL turned into an empty or zero value
        // cannot slip through.
        EXPECT_EQ(streamed.isNullAt(r, 0), whole.isNullAt(r, 0)) << r;
        EXPECT_EQ(streamed.valueAt(r, 0), whole.valueAt(r, 0)) << r;
    }
}

// Has a time of day, unlike the midnight value next to it in the text column case.
const QDateTime kWhen(QDate(2024, 3, 1), QTime(9, 30));

// The hard cases are those where the type changes late. In 1, 2.0, 3 no value has a fraction, so
// the float type is known only at finish. In 5, " 012", "", "x", 6 the column ends as text, and "
// 012" must keep its blank and its zero, which an early conversion to 12 would lose. An all-NULL
// column announced as text may still settle as float. Unreadable texts in number and date columns
// must end up just as the whole load leaves them.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamLoad,
    ::testing::Values(
        StreamCase{"integer column taking a fraction",
                   FieldType::Integer,
                   false,
                   FieldType::Float,
                   {qint64(1), 2.0, 2.5, QVariant(), qint64(4)}},
        StreamCase{"integer column settled as float by whole doubles",
                   FieldType::Integer,
                   false,
                   FieldType::Float,
                   {qint64(1), 2.0, qint64(3)}},
        StreamCase{"computed column: numbers, then text",
                   FieldType::String,
                   true,
                   FieldType::String,
                   {qint64(1), 0.1, QStringLiteral("12"), QStringLiteral("abc")}},
        StreamCase{"computed column: text that parses keeps its form",
                   FieldType::Float,
                   true,
                   FieldType::String,
                   {qint64(5), QStringLiteral(" 012"), QStringLiteral(""), QStringLiteral("x"), qint64(6)}},
        StreamCase{"computed column: numbers and a text that reads as one",
                   FieldType::String,
                   true,
                   FieldType::String,
                   {qint64(1), QStringLiteral("012"), 2.5}},
        StreamCase{
            "computed column: every value NULL", FieldType::String, true, FieldType::Float, {QVariant(), QVariant()}},
        StreamCase{"computed column: double first, then integers",
                   FieldType::String,
                   true,
                   FieldType::Float,
                   {2.0, qint64(3), QVariant()}},
        StreamCase{"date column with a text it cannot read",
                   FieldType::DateTime,
                   false,
                   FieldType::DateTime,
                   {kWhen, QStringLiteral("2024/01/02"), QStringLiteral("garbage")}},
        StreamCase{"date column with a text it reads",
                   FieldType::DateTime,
                   false,
                   FieldType::DateTime,
                   {kWhen, QStringLiteral("2024/01/02"), QVariant()}},
        StreamCase{"float column with numbers as text",
                   FieldType::Float,
                   false,
                   FieldType::Float,
                   {1.5, QStringLiteral("2.25"), qint64(3)}},
        StreamCase{"integer column with a text that only fits a float",
                   FieldType::Integer,
                   false,
                   FieldType::Integer,
                   {qint64(1), QStringLiteral("2.5"), QStringLiteral("7")}},
        StreamCase{"text column with numbers and dates",
                   FieldType::String,
                   false,
                   FieldType::String,
                   {qint64(-3), 1e20, kWhen, QDateTime(QDate(2024, 3, 2), QTime(0, 0)), QStringLiteral("网点1")}},
        StreamCase{"a value after thousands of NULLs", FieldType::String, false, FieldType::String,
                   manyNullsThen(QStringLiteral("最后"))}),
    [](const ::testing::TestParamInfo<StreamCase>& caseInfo) {
        // GoogleTest allows only letters, digits and underscores in a test name, so every other
        // character becomes an underscore. Descriptions must still differ after that, since names
        // have to be unique.
        std::string name;
        // The cast to unsigned char is needed because isalnum is undefined for negative values
        // other than EOF, which a plain char can hold.
        for (const char* p = caseInfo.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

// A column that arrived all NULL holds nothing yet; editing it and appending past the
// loaded rows must still work.
TEST(StreamLoadEdits, AllNullColumnTakesValuesAndNewRows) {
    // 3000 NULLs in a column whose type is fixed as text, so the load ends without one stored
    // value.
    StreamCase c{"", FieldType::String, false, FieldType::String, QVariantList(3000)};
    StreamingServer server(c);
    ClientDataSet ds;
    ds.setRemoteServer(&server);
    ds.setCommandText(QStringLiteral("select"));
    ds.open();
    ASSERT_EQ(ds.recordCount(), 3000);
    // Record numbers start at 1 and row indexes at 0, so this is row 1499 in the checks below.
    ds.setRecNo(1500);
    ds.edit();
    ds.setValue(QStringLiteral("C"), QStringLiteral("中间"));
    ds.post();
    // The new rows take indexes 3000 to 3999, so the last one holds the text 999.
    for (int i = 0; i < 1000; ++i) {
        ds.append();
        ds.setValue(QStringLiteral("C"), QString::number(i));
        ds.post();
    }
    ASSERT_EQ(ds.recordCount(), 4000);
    EXPECT_EQ(ds.textAt(1499, 0), QStringLiteral("中间"));
    // The neighbours on both sides of the edited row must stay NULL, showing that the value went
    // into one row only.
    EXPECT_TRUE(ds.isNullAt(1498, 0));
    EXPECT_TRUE(ds.isNullAt(1500, 0));
    EXPECT_EQ(ds.textAt(3999, 0), QStringLiteral("999"));
    // One edited record and 1000 appended ones.
    EXPECT_EQ(ds.changeCount(), 1001);
}

}  // namespace
