// The hand-written row CBOR: what one side writes the other reads back unchanged, it
// reads what Qt's CBOR writer produced (a server of the first protocol version), and
// no malformed or cut-short reply gets past it.
#include <gtest/gtest.h>

#include <QCborArray>
#include <cmath>
#include <limits>

#include "bnet/messagecodec.h"
#include "bnet/rowcodec.h"
#include "remote/rowsetbuilder.h"

namespace {

using bnet::RowCodec;

// A reply payload as the server streams it: {more, rows: [...]}.
QByteArray reply(const QList<platform::Row>& rows) {
    // The head holds all members but the rows, which encodeReply adds from the given range, here
    // the whole list.
    QCborMap head;
    head.insert(QStringLiteral("more"), false);
    return bnet::MessageCodec::encodeReply(head, rows, 0, rows.size());
}

// Reads a payload in the two steps a client uses: the head, which also finds where the rows start,
// then the rows into a builder. EXPECT is used because ASSERT cannot return from a function with a
// result.
platform::RowSet readBack(const QByteArray& payload, int columns) {
    qsizetype rowsAt = -1;
    const QCborMap head = RowCodec::readReplyHead(payload, &rowsAt);
    EXPECT_FALSE(head.contains(QStringLiteral("rows")));
    EXPECT_GE(rowsAt, 0);
    platform::RowSet rs;
    platform::RowSetBuilder builder(rs);
    // Default field definitions are enough, as these tests look at the values and need only the
    // number of columns.
    QList<platform::FieldDef> fields(columns);
    builder.begin(fields, {}, {});
    RowCodec::readRows(payload, rowsAt, columns, builder);
    return rs;
}

// The same row is encoded twice, by hand and by Qt's writer, and both must read back as the
// original values.
TEST(RowCodec, ValuesRoundTripExactlyBothWays) {
    const qint64 big = std::numeric_limits<qint64>::max();
    const qint64 small = std::numeric_limits<qint64>::min();
    // 90000 characters, or 210000 bytes in UTF-8, so the length no longer fits in two bytes.
    const QString longText = QStringLiteral("备注x").repeated(30000);  // past every short length form
    const QDateTime before1970(QDate(1969, 12, 31), QTime(23, 59, 59));
    const QDateTime when(QDate(2026, 3, 5), QTime(9, 0, 1));
    // The integers sit at the borders of CBOR's length forms: 23 fits in the first byte, 24 needs
    // one more, 256 two, 65536 four and 4294967296 eight. Negative numbers are stored as -1-n, so
    // -25 is the first that needs an extra byte.
    const platform::Row values = {QVariant(),
                                  qint64(0),
                                  qint64(23),
                                  qint64(24),
                                  qint64(255),
                                  qint64(256),
                                  qint64(65536),
                                  qint64(4294967296LL),
                                  qint64(-1),
                                  qint64(-25),
                                  big,
                                  small,
                                  0.1,
                                  -0.0,
                                  1e300,
                                  QString(),
                                  QStringLiteral("网点1"),
                                  longText,
                                  QByteArray("\x00\xff", 2),
                                  before1970,
                                  when};

    // Written by hand, as the streaming server does.
    QByteArray mine;
    // The headers announce their counts in advance: a map of one member, an array of one row, then
    // the row's size. The values appended later must match that last count exactly.
    RowCodec::appendMapHeader(mine, 1);
    RowCodec::appendText(mine, QStringLiteral("rows"));
    RowCodec::appendArrayHeader(mine, 1);
    RowCodec::appendArrayHeader(mine, values.size());
    platform::RowSet collected;
    {
        // The same values through the sink interface the server core feeds.
        struct Encoder : platform::RowSink {
            // Each call appends straight to the output. begin, endRow and finish stay empty
            // because the headers have been written already.
            QByteArray& out;
            explicit Encoder(QByteArray& o) : out(o) {}
            void begin(const QList<platform::FieldDef>&, const QString&, const QList<bool>&) override {}
            void addNull() override { RowCodec::appendNull(out); }
            void addInteger(qint64 v) override { RowCodec::appendInteger(out, v); }
            void addReal(double v) override { RowCodec::appendReal(out, v); }
            void addText(QAnyStringView v) override { RowCodec::appendText(out, v); }
            void addDateTime(qint64 ms) override { RowCodec::appendDateTime(out, ms); }
            void addBytes(QByteArrayView v) override { RowCodec::appendBytes(out, v); }
            void endRow() override {}
            void finish(const QList<platform::FieldDef>&) override {}
        } encoder(mine);
        for (const QVariant& v : values) encoder.addValue(v);
    }
    // And by Qt's writer, as a first-version server does.
    const QByteArray qts = reply({values});

    for (const QByteArray& payload : {mine, qts}) {
        const platform::RowSet rs = readBack(payload, int(values.size()));
        ASSERT_EQ(rs.rows.size(), 1);
        const platform::Row& back = rs.rows[0];
        ASSERT_EQ(back.size(), values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(back[i].isNull(), values[i].isNull());
            // A double must not come back as an integer of equal value. The sign is compared
            // separately because -0.0 == 0.0 holds.
            if (values[i].typeId() == QMetaType::Double) {
                EXPECT_EQ(back[i].typeId(), QMetaType::Double);
                EXPECT_EQ(std::signbit(back[i].toDouble()), std::signbit(values[i].toDouble()));
            }
            if (!values[i].isNull()) {
                EXPECT_EQ(back[i], values[i]);
            }
        }
    }
}

TEST(RowCodec, RowsArePaddedOrCutToTheFields) {
    // Against three columns, the row of one value gets two nulls and the row of four loses its
    // last value.
    const platform::RowSet rs = readBack(reply({{qint64(1)}, {qint64(1), qint64(2), qint64(3), qint64(4)}}), 3);
    ASSERT_EQ(rs.rows.size(), 2);
    EXPECT_EQ(rs.rows[0], (platform::Row{qint64(1), QVariant(), QVariant()}));
    EXPECT_EQ(rs.rows[1], (platform::Row{qint64(1), qint64(2), qint64(3)}));
}

TEST(RowCodec, RefusesEveryCutAndMalformedReply) {
    // Mixes an integer, a real, a text and a date, so the cuts below fall inside different kinds
    // of values.
    const QByteArray good =
        reply({{qint64(70000), 2.5, QStringLiteral("中心A"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))}});
    // Shows that the uncut reply is readable, so the errors below come from the cuts.
    ASSERT_EQ(readBack(good, 4).rows.size(), 1);
    auto read = [](const QByteArray& payload) {
        qsizetype rowsAt = -1;
        RowCodec::readReplyHead(payload, &rowsAt);
        // A head without rows is turned into the same exception, so each kind of bad payload can
        // be checked alike.
        if (rowsAt < 0) throw platform::RemoteError("no rows");
        platform::RowSet rs;
        platform::RowSetBuilder builder(rs);
        builder.begin(QList<platform::FieldDef>(4), {}, {});
        RowCodec::readRows(payload, rowsAt, 4, builder);
    };
    // Each length from 0 up to one byte short of the whole is tried, so cuts fall in the head as
    // well as in the rows.
    for (qsizetype n = 0; n < good.size(); ++n)
        EXPECT_THROW(read(good.left(n)), platform::RemoteError) << "cut to " << n << " bytes";
    // A complete reply followed by one more byte is refused too: the rows must end where the
    // payload ends.
    EXPECT_THROW(read(good + QByteArray(1, '\0')), platform::RemoteError) << "trailing byte";

    // QCborMap keeps the order of insertion, so here a member follows the rows, although the
    // reader expects them last.
    QCborMap rowsFirst;
    rowsFirst.insert(QStringLiteral("rows"), QCborArray());
    rowsFirst.insert(QStringLiteral("more"), false);
    QCborArray unknownTag;
    // The tag stands inside a row, where a plain value or a known tag is expected.
    unknownTag.append(QCborArray{QCborValue(QCborTag(1), 5)});
    QCborMap tagged;
    tagged.insert(QStringLiteral("rows"), unknownTag);
    QCborArray notARow;
    notARow.append(5);
    QCborMap flat;
    flat.insert(QStringLiteral("rows"), notARow);
    const QList<std::pair<const char*, QByteArray>> bad = {
        {"not a map", QCborValue(5).toCbor()},
        {"rows before other members", QCborValue(rowsFirst).toCbor()},
        {"unknown tag in a row", QCborValue(tagged).toCbor()},
        {"a row that is not an array", QCborValue(flat).toCbor()},
        {"indefinite rows", QByteArray("\xa1\x64rows\x9f\xff", 8)},
        {"integer past 64 bits", QByteArray("\xa1\x64rows\x81\x81\x3b\xff\xff\xff\xff\xff\xff\xff\xff", 15)},
        {"text longer than the reply", QByteArray("\xa1\x64rows\x81\x81\x7a\x7f\xff\xff\xff", 12)},
    };
    // All must end in RemoteError; another exception type would fail the test as surely as none.
    for (const auto& [what, payload] : bad) EXPECT_THROW(read(payload), platform::RemoteError) << what;
}

}  // namespace
