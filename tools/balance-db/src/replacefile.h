#pragma once
// Puts a finished database file in place of another, for restore and upgrade: the file it
// replaces is kept beside it under DB.TAG-TIME (with its -wal and -shm, so it still opens), the new
// one gets the old one's owner and mode (the server's user must still own it when root runs the
// command), and the folder is flushed.

#include <string>

// A time stamp for names: YYYYMMDD-HHMMSS, local time.
std::string fileStamp();

// The name beside `db` to write the new file under before it is put in place.
std::string stagedNameFor(const std::string& db, const std::string& tag);

// Returns where the replaced file went, or empty when there was none.
std::string replaceDatabase(const std::string& staged, const std::string& db, const std::string& tag);
