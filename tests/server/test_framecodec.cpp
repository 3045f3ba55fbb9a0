// Frames and value encoding, fed the way sockets deliver bytes.
#include <gtest/gtest.h>

#include <QCborArray>
#include <QtEndian>

#include "bnet/framecodec.h"
#include "bnet/loginchecker.h"
#include "bnet/messagecodec.h"

namespace {

// Builds the length prefix by hand so that a test can announce a length its payload does not have.
// 1025 becomes the bytes 00 00 04 01.
QByteArray header(quint32 length) {
    QByteArray h(4, '\0');
    qToBigEndian<quint32>(length, h.data());
    return h;
}

TEST(FrameCodec, ReassemblesFramesFromAnyChunking) {
    QCborMap a;
    a.insert(QStringLiteral("op"), QStringLiteral("query"));
    a.insert(QStringLiteral("sql"), QStringLiteral("select '网点' from dual"));
    // Two frames back to back: the codec has to find the boundary from the first length, which
    // counts encoded bytes and not characters, since the SQL text holds multi-byte ones.
    const QByteArray bytes = bnet::FrameCodec::encode(a) + bnet::FrameCodec::encode(QCborValue(42));
    bnet::FrameCodec codec;
    QList<QCborValue> got;
    for (char c : bytes) {
        // One byte per feed is the harshest split, cutting through both prefix and payload.
        // Draining after each byte also shows that next() yields nothing for a partial frame.
        codec.feed(QByteArray(1, c));
        while (auto f = codec.next()) got.append(*f);
    }
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].toMap(), a);
    EXPECT_EQ(got[1].toInteger(), 42);
    EXPECT_FALSE(codec.failed());
}

TEST(FrameCodec, RefusesOversizedAndMalformedFrames) {
    struct Case {
        const char* what;
        QByteArray bytes;
    };
    // Encodes to two bytes, so the case with two values announces a length of 4 and its first
    // value ends halfway through the frame.
    const QByteArray valid = QCborValue(QStringLiteral("x")).toCbor();
    // Only the first case sends fewer bytes than it announces: 1025 is one over the limit of 1024,
    // so it must be refused from the prefix alone. The others are complete frames with bad
    // content; 0x62, for instance, promises two bytes of text and one follows.
    const QList<Case> cases = {
        {"length over the limit", header(1025) + QByteArray(10, 'a')},
        {"not CBOR", header(4) + QByteArray("\xff\xff\xff\xff", 4)},
        {"truncated CBOR", header(2) + QByteArray("\x62\x61", 2)},
        {"two values in one frame", header(valid.size() * 2) + valid + valid},
        {"empty payload", header(0)},
    };
    for (const Case& c : cases) {
        // A fresh codec per case, because failure is permanent and would carry over to the next
        // one.
        bnet::FrameCodec codec(1024);
        codec.feed(c.bytes);
        EXPECT_FALSE(codec.next().has_value()) << c.what;
        // An empty result alone could also mean that more bytes are needed; failed() tells refusal
        // from waiting.
        EXPECT_TRUE(codec.failed()) << c.what;
        // Once failed it stays failed: the stream cannot be trusted any more.
        codec.feed(bnet::FrameCodec::encode(QCborValue(1)));
        EXPECT_FALSE(codec.next().has_value()) << c.what;
    }
}

TEST(MessageCodec, ValuesKeepTheirKind) {
    const QDateTime when(QDate(2026, 1, 31), QTime(23, 59, 59));
    // The pairs that are easily confused sit in one row: NULL and an empty string, the integer 7
    // and the double 7.0.
    const platform::Row row = {QVariant(), qint64(7), 7.0, 0.1, QStringLiteral("中心A"), when, QString()};
    const platform::Row back = bnet::MessageCodec::decodeRow(QCborValue(bnet::MessageCodec::encodeRow(row)));
    ASSERT_EQ(back.size(), row.size());
    EXPECT_TRUE(back[0].isNull());
    EXPECT_EQ(back[1].typeId(), QMetaType::LongLong);
    EXPECT_EQ(back[2].typeId(), QMetaType::Double) << "a whole double must not turn into an integer";
    EXPECT_EQ(back[3].toDouble(), 0.1);
    EXPECT_EQ(back[4].toString(), "中心A");
    EXPECT_EQ(back[5].toDateTime(), when);
    // QDateTime equality compares instants, so a value returned in UTC would pass the line above;
    // the time spec needs its own check.
    EXPECT_EQ(back[5].toDateTime().timeSpec(), Qt::LocalTime);
    // An empty string has to come back as a string, not as the NULL of the first column.
    EXPECT_EQ(back[6].typeId(), QMetaType::QString);
}

TEST(MessageCodec, ApplyRequestRoundTrips) {
    platform::ApplyRequest r;
    r.updateTable = QStringLiteral("TAB_BALANCE_DETAIL");
    r.dbid = 1;
    r.fields = {{QStringLiteral("GUID"), platform::FieldType::String, true, true},
                {QStringLiteral("N"), platform::FieldType::Float, true, false}};
    // The modification carries old values, new values and one changed flag per field: GUID stays G
    // while N goes from 1.5 to 2.5. The deletion has old values only, one of them NULL, and its
    // empty lists must stay empty.
    r.changes = {
        {platform::ChangeRecord::Kind::Modify, {QStringLiteral("G"), 1.5}, {QStringLiteral("G"), 2.5}, {false, true}},
        {platform::ChangeRecord::Kind::Delete, {QStringLiteral("H"), QVariant()}, {}, {}}};
    const platform::ApplyRequest b = bnet::MessageCodec::decodeApplyRequest(bnet::MessageCodec::encodeApplyRequest(r));
    EXPECT_EQ(b.updateTable, r.updateTable);
    EXPECT_EQ(b.dbid, 1);
    ASSERT_EQ(b.fields.size(), 2);
    EXPECT_TRUE(b.fields[0].key);
    EXPECT_EQ(b.fields[1].type, platform::FieldType::Float);
    ASSERT_EQ(b.changes.size(), 2);
    EXPECT_EQ(b.changes[0].kind, platform::ChangeRecord::Kind::Modify);
    EXPECT_EQ(b.changes[0].newValues[1].toDouble(), 2.5);
    EXPECT_EQ(b.changes[0].changed, (QList<bool>{false, true}));
    EXPECT_EQ(b.changes[1].kind, platform::ChangeRecord::Kind::Delete);
    EXPECT_TRUE(b.changes[1].newValues.isEmpty());
    // A map without the expected entries is rejected with an exception rather than decoded into an
    // empty request.
    EXPECT_THROW(bnet::MessageCodec::decodeApplyRequest(QCborMap()), platform::RemoteError);
}

TEST(LoginChecker, AcceptsOnlyTheConfiguredUserAndPassword) {
    const bnet::LoginChecker check(QStringLiteral("ST"), QStringLiteral("secret"));
    EXPECT_TRUE(check.check(QStringLiteral("ST"), QStringLiteral("secret")));
    EXPECT_TRUE(check.check(QStringLiteral("st"), QStringLiteral("secret"))) << "user names ignore case";
    EXPECT_FALSE(check.check(QStringLiteral("ST"), QStringLiteral("Secret")));
    // The password is compared exactly, so neither case nor a trailing space is forgiven.
    EXPECT_FALSE(check.check(QStringLiteral("ST"), QStringLiteral("secret ")));
    EXPECT_FALSE(check.check(QStringLiteral("SA"), QStringLiteral("secret")));
    EXPECT_FALSE(check.check(QString(), QString()));
    // Here the given password equals the configured one, both empty, so a plain comparison would
    // let the user in.
    const bnet::LoginChecker none(QStringLiteral("ST"), QString());
    EXPECT_FALSE(none.configured());
    EXPECT_FALSE(none.check(QStringLiteral("ST"), QString())) << "no password configured: nobody gets in";
}

}  // namespace
