#pragma once
// Whether another process has a database file open through SQLite. A connection in WAL mode holds
// a read lock on one byte of the -shm file for as long as it is open; one in rollback mode locks
// the file's lock bytes while it reads or writes. Both are POSIX locks, seen with F_GETLK without
// taking them.
//
// Call it before this process opens the file with SQLite: closing the probe's descriptor drops
// every POSIX lock this process holds on the file.

#include <string>

namespace badmin {

bool databaseInUse(const std::string& path);

}  // namespace badmin
