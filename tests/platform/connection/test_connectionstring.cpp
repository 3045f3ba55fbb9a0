/*
 * Checks how ConnectionString::parse reads the embedded, tcp and tls forms and how it turns down
 * text it cannot use. A parameterised test runs once per row of a table, comparing the path for
 * embedded and the host and port otherwise. A separate test walks a list of bad strings and
 * expects a RemoteError whose message shows a usable form.
 */
#include <gtest/gtest.h>

#include "platform/connectionstring.h"
#include "remote/remoteserver.h"

using platform::ConnectionString;

namespace {

struct Good {
    const char* text;
    ConnectionString::Kind kind;
    const char* pathOrHost;
    quint16 port;
};

class ConnectionStringGood : public ::testing::TestWithParam<Good> {};

TEST_P(ConnectionStringGood, Parses) {
    const Good& g = GetParam();
    const ConnectionString c = ConnectionString::parse(QString::fromUtf8(g.text));
    EXPECT_EQ(c.kind, g.kind) << g.text;
    if (g.kind == ConnectionString::Kind::Embedded) {
        EXPECT_EQ(c.path, QString::fromUtf8(g.pathOrHost));
    } else {
        EXPECT_EQ(c.host, QString::fromUtf8(g.pathOrHost));
        EXPECT_EQ(c.port, g.port);
    }
    EXPECT_EQ(ConnectionString::parse(c.toString()).toString(), c.toString());
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ConnectionStringGood,
    ::testing::Values(Good{"embedded:/var/balance/balance.db", ConnectionString::Kind::Embedded,
                           "/var/balance/balance.db", 0},
                      Good{"embedded:var/demo.db", ConnectionString::Kind::Embedded, "var/demo.db", 0},
                      Good{"embedded:///abs/数据.db", ConnectionString::Kind::Embedded, "/abs/数据.db", 0},
                      Good{"  tcp://10.0.0.5:9000 ", ConnectionString::Kind::Tcp, "10.0.0.5", 9000},
                      Good{"tcp://server.local", ConnectionString::Kind::Tcp, "server.local", 8866},
                      Good{"TCP://[::1]:8866", ConnectionString::Kind::Tcp, "::1", 8866},
                      Good{"tls://server.local:8867/", ConnectionString::Kind::Tls, "server.local", 8867}));

TEST(ConnectionString, RefusesWhatItCannotReach) {
    // 70000 is here because a quint16 port ends at 65535.
    for (const char* bad : {"", "balance.db", "embedded:", "http://host:80", "tcp://", "tcp://host:port",
                            "tcp://host:70000", "tcp://host:8866/db", "tcp://user:pw@host:8866", "tcp://host?x=1"}) {
        try {
            ConnectionString::parse(QString::fromUtf8(bad));
            // ADD_FAILURE records the failure and goes on, so one accepted string does not hide
            // the ones after it.
            ADD_FAILURE() << "accepted \"" << bad << "\"";
        } catch (const platform::RemoteError& e) {
            EXPECT_NE(std::string(e.what()).find("embedded:/path/balance.db"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
