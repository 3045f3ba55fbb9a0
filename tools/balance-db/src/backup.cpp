// balance-db backup DB DEST and balance-db restore BACKUP DB.
#include "admincommands.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include <sqlite3.h>

#include "badmin/databasebackup.h"
#include "badmin/fileprobe.h"
#include "badmin/schemaversion.h"
#include "replacefile.h"

namespace {

// The only thing the signal handler touches. backupDatabase sees it through options.stop and
// throws, so cleanup happens in destructors on the normal stack.
std::atomic<bool> g_stop{false};

void onSignal(int) {
    g_stop = true;
}

// ^C, SIGTERM or SIGHUP abandon the copy at the next step; the partial file is removed by the
// ordinary path rather than inside the handler.
void stopOnSignals() {
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
}

}  // namespace

int cmdBackup(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::cerr << "usage: balance-db backup DB DEST\n";
        return 2;
    }
    try {
        // Installed before the copy starts, because the default action of these signals would end
        // the process without running destructors and leave the partial file behind.
        stopOnSignals();
        badmin::BackupOptions options;
        options.stop = &g_stop;
        const badmin::BackupResult r = badmin::backupDatabase(args[0], args[1], options);
        std::cout << "backup " << args[1] << ": " << r.details << " details, " << r.bytes << " bytes, schema version "
                  << r.schemaVersion << ", verify ok\n";
        return 0;
    } catch (const badmin::BackupError& e) {
        std::cerr << "balance-db backup: " << e.what() << '\n';
        return 1;
    }
}

int cmdRestore(const std::vector<std::string>& args) {
    if (args.size() != 2) {
        std::cerr << "usage: balance-db restore BACKUP DB\n";
        return 2;
    }
    const std::string& backup = args[0];
    const std::string& db = args[1];
    try {
        // The backup is checked in full before the target is looked at, so a damaged or foreign
        // file ends the restore with nothing written.
        const badmin::CheckedFile checked = badmin::checkSettlementFile(backup);
        const int current = badmin::currentSchemaVersion();
        if (checked.schemaVersion > current)
            throw badmin::BackupError("备份\"" + backup + "\"的结构版本 " + std::to_string(checked.schemaVersion) +
                                      " 比本程序新（" + std::to_string(current) + "），请用新版本的 balance-db 恢复");
        // This has to stay ahead of anything here that opens `db`, since the probe's close would
        // drop this process's own POSIX locks on it.
        if (badmin::databaseInUse(db))
            throw badmin::BackupError("数据库\"" + db +
                                      "\"正被程序打开（balance-server 在运行？），不能覆盖；"
                                      "请先停止服务器 (systemctl stop balance-server) 再恢复 (the database is open)");

        // Copied under a temporary name beside DB and put in place whole.
        const std::string staged = stagedNameFor(db, "restore");
        // From here these signals only set the flag. One that arrives after the copy's last look
        // at it no longer stops the restore, and the replacement runs to its end.
        stopOnSignals();
        badmin::BackupOptions options;
        options.stop = &g_stop;
        options.sourceIsBackup = true;
        // Until this returns, `db` is untouched. The staged copy goes through the same checks as
        // any backup, and a failure removes its own partial file.
        badmin::backupDatabase(backup, staged, options);
        std::string aside;
        // The staged file is complete by now and no PartialFile guards it any more, so a failed
        // replacement has to delete it here.
        try {
            aside = replaceDatabase(staged, db, "replaced");
        } catch (const std::runtime_error& e) {
            ::unlink(staged.c_str());
            throw badmin::BackupError(e.what());
        }
        std::cout << "restored " << db << " from " << backup << ": " << checked.details << " details, verify ok\n";
        if (!aside.empty()) std::cout << "the database it replaced is kept as " << aside << '\n';
        // An older backup is restored as it is and counts as success, while a newer one was
        // refused above. With the program at 3, a backup at 2 is put in place and this hint
        // printed.
        if (checked.schemaVersion < current)
            std::cout << "the backup has schema version " << checked.schemaVersion << "; run balance-db upgrade " << db
                      << " before starting the server\n";
        return 0;
    } catch (const badmin::BackupError& e) {
        std::cerr << "balance-db restore: " << e.what() << '\n';
        return 1;
    }
}
