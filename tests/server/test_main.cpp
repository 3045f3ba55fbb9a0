// Test runner. Run as `test_server --hold-transaction URL` it is instead a client
// that opens a transaction, writes one detail and waits to be killed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/socketconnection.h"
#include "serverprocess.h"
#include "testdatabase.h"

static int holdTransaction(const char* url) {
    platform::SocketConnection c;
    c.setLoginPassword(kTestPassword);
    c.open(QString::fromUtf8(url));
    loginEmployee(c);
    c.startTransaction();
    c.execute(detailInsert("KILLED", "网点1", 77), 0);
    std::printf("holding\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return 0;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--hold-transaction") == 0) return holdTransaction(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
