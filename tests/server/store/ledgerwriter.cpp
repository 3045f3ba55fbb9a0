// Test helper: books COUNT confirmed details in one transaction, reporting "half" on stdout in the
// middle of the batch and then slowing down, so that a test can kill it before the commit.
// usage: store_ledger_writer FILE PREFIX COUNT DELAY_MICROSECONDS [bulk]
// (bulk: the batch is one run of the store's bulk booking instead of row-by-row statements)
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <memory>
#include <stdexcept>
#include <vector>

#include "bstore/database.h"
#include "bstore/detailbooking.h"

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: store_ledger_writer FILE PREFIX COUNT DELAY_MICROSECONDS [bulk]\n");
        return 2;
    }
    const bool bulk = argc == 6 && std::string(argv[5]) == "bulk";
    const std::string prefix = argv[2];
    const int count = std::atoi(argv[3]);
    const int delay = std::atoi(argv[4]);
    try {
        bstore::Database db(argv[1]);
        bstore::Transaction tx(db);
        std::unique_ptr<bstore::DetailBooking> run;
        int shape = 0;
        if (bulk) {
            run = std::make_unique<bstore::DetailBooking>(db);
            shape = run->shape({"GUID", "BALANCE_DATE", "BALANCE_TYPE", "BALANCE_CUR_MONEY", "BALANCE_CONFIRM_MONEY",
                                "CENTER_NAME", "SITE_NAME", "BL_CONFIRM"});
        }
        for (int i = 0; i < count; ++i) {
            if (run) {
                const std::vector<bstore::Value> row = {prefix + std::to_string(i),
                                                        std::string("2024-06-01 10:00:00"),
                                                        std::string("存款"),
                                                        1.25,
                                                        1.25,
                                                        std::string("C"),
                                                        std::string("S"),
                                                        int64_t(1)};
                if (auto refused = run->insert(shape, row)) throw std::runtime_error(*refused);
            } else {
                db.exec(
                    "INSERT INTO TAB_BALANCE_DETAIL(GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
                    "BALANCE_CONFIRM_MONEY, CENTER_NAME, SITE_NAME, BL_CONFIRM) VALUES('" +
                    prefix + std::to_string(i) + "', '2024-06-01 10:00:00', '存款', 1.25, 1.25, 'C', 'S', 1)");
            }
            if (i == count / 2) {
                std::printf("half\n");
                std::fflush(stdout);
            }
            if (i >= count / 2 && delay > 0) usleep(static_cast<useconds_t>(delay));
        }
        if (run) run->finish();
        tx.commit();
        std::printf("done\n");
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
