#pragma once
// Online backups of a settlement database: a consistent copy taken while clients keep working
// (SQLite's backup API inside one read transaction of the source, so the copy is the database
// as it stood when the backup began and writers never wait for it), written under a temporary
// name beside the destination, checked (SQLite's own check and the ledger's verify) and only then
// given its name. A failed backup leaves no file behind and never touches the source.

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace badmin {

class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BackupResult {
    int64_t pages = 0;
    int64_t bytes = 0;
    int64_t details = 0;  // settlement details in the copy
    int schemaVersion = 0;
};

struct BackupOptions {
    // Pages copied per step; between steps the backup looks at `stop`.
    int pagesPerStep = 4096;
    // Set from another thread or a signal handler to abandon the backup (server shutdown, ^C);
    // looked at between steps and once more before the copy gets its name. The partial file goes.
    const std::atomic<bool>* stop = nullptr;
    // Copying a backup back (restore): the source is only read, so it may lie on a read-only
    // medium, and takes no backup lock.
    bool sourceIsBackup = false;
};

// Copies `source` (an existing settlement database) into the new file `destination`. Refuses a
// destination that exists, a source that is not a settlement database, and a second backup of the
// same source while one runs (any process: a lock on `source` + ".backup-lock").
BackupResult backupDatabase(const std::string& source, const std::string& destination,
                            const BackupOptions& options = {});

// What a file holds, checked without changing it: a settlement database that passes SQLite's
// check and the ledger's verify. Throws BackupError naming what is wrong.
struct CheckedFile {
    int schemaVersion = 0;
    int64_t details = 0;
};
CheckedFile checkSettlementFile(const std::string& path);

}  // namespace badmin
