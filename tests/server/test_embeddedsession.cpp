// The one way into embedded mode: sessions on a file share the process's core of that file,
// each with a transaction of its own, and close it with the last one; a missing file is
// refused, not created.
#include <gtest/gtest.h>

#include <QFile>

#include "bsrv/embeddedsession.h"
#include "bsrv/servercore.h"
#include "testdatabase.h"

namespace {

TEST(EmbeddedSession, SharesOneCorePerFileAndRefusesMissingFiles) {
    TestDatabase db;
    auto a = bsrv::EmbeddedSession::open(db.path());
    auto b = bsrv::EmbeddedSession::open(db.path());
    EXPECT_EQ(&a->core(), &b->core());
    const std::weak_ptr<bsrv::ServerCore> shared = bsrv::EmbeddedSession::sharedCore(db.path());
    EXPECT_EQ(shared.lock().get(), &a->core());
    a->execute(detailInsert("E1", "网点1", 1), 0);
    EXPECT_EQ(b->query("select GUID from TAB_BALANCE_DETAIL", 0).rows.at(0).at(0).toString(), "E1");
    // Each has its own session: b's transaction is not a's.
    b->startTransaction();
    EXPECT_FALSE(a->inTransaction());
    b->rollback();
    // The core, and with it the file, is closed with the last session on it.
    a.reset();
    EXPECT_FALSE(shared.expired());
    b.reset();
    EXPECT_TRUE(shared.expired());

    try {
        bsrv::EmbeddedSession::open(db.dir() + "/nope.db");
        FAIL() << "a missing file was opened";
    } catch (const remote::RemoteError& e) {
        EXPECT_NE(std::string(e.what()).find("nope.db"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(QFile::exists(db.dir() + "/nope.db")) << "opening must not create an empty database";
}

}  // namespace
