// Test helper: books COUNT confirmed details in one transaction, reporting "half" on stdout in the
// middle of the batch and then slowing down, so that a test can kill it before the commit.
// usage: store_ledger_writer FILE PREFIX COUNT DELAY_MICROSECONDS
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bstore/database.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: store_ledger_writer FILE PREFIX COUNT DELAY_MICROSECONDS\n");
        return 2;
    }
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    const int delay = std::atoi(argv[4]);
    try {
        bstore::Database db(argv[1]);
        bstore::Transaction tx(db);
        for (int i = 0; i < count; ++i) {
            db.exec("INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
                    "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM) VALUES('" +
                    prefix + std::to_string(i) + "', '2024-06-01 10:00:00', '存款', 1.25, 1.25, 'C', 'S', 1)");
            if (i == count / 2) {
                std::printf("half\n");
                std::fflush(stdout);
            }
            if (i >= count / 2 && delay > 0)
                usleep(static_cast<useconds_t>(delay));
        }
        tx.commit();
        std::printf("done\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
