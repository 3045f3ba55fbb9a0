// Times `balance-db demo --sites 2000 --days 90` on a new file and verifies the result.
// Usage: bench_demo [SITES [DAYS [FILE]]]

#include "demo/generator.h"

#include <bstore/database.h>
#include <bstore/ledger.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char** argv) {
    const int sites = argc > 1 ? std::stoi(argv[1]) : 2000;
    const int days = argc > 2 ? std::stoi(argv[2]) : 90;
    // The process id in the default name keeps two runs at the same time off each other's file.
    const std::string file =
        argc > 3
            ? argv[3]
            : (std::filesystem::temp_directory_path() / ("bench-demo-" + std::to_string(::getpid()) + ".db")).string();
    // A -wal file left by an earlier run must not be paired with the new database. Removing a file
    // that does not exist is no error.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
    try {
        using Clock = std::chrono::steady_clock;
        // Opening the file and init() are inside the measured time, along with the generating.
        const auto start = Clock::now();
        bstore::OpenOptions open;
        open.serialized = false;  // as balance-db opens it: one thread
        bstore::Database db(file, open);
        db.init();
        demo::Options options;
        options.sites = sites;
        options.days = days;
        options.password = "bench-only";
        // A fixed day keeps the generated period from moving with the date of the run.
        options.today = "2024-06-30";
        const demo::Result result = demo::generate(db, options);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto verifyStart = Clock::now();
        const bstore::VerifyReport report = bstore::verifyLedger(db.handle());
        const double verifySeconds = std::chrono::duration<double>(Clock::now() - verifyStart).count();
        // The size is that of the main file alone; pages still in the -wal file are not in it.
        std::printf("demo --sites %d --days %d: %.1f s, %lld details (%.0f per second), %lld accounts, file %.0f MB\n",
                    sites, days, seconds, static_cast<long long>(result.details), double(result.details) / seconds,
                    static_cast<long long>(result.accounts), double(std::filesystem::file_size(file)) / 1e6);
        std::printf("verify: %s in %.1f s\n", report.ok() ? "ok" : "FAILED", verifySeconds);
        for (const auto& problem : report.problems) std::printf("  %s\n", problem.c_str());
        // A file named on the command line is kept for inspection; the temporary one goes.
        if (argc <= 3)
            for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
        // A failed verification gives exit code 1, so a script can notice it.
        return report.ok() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_demo: %s\n", e.what());
        return 1;
    }
}
