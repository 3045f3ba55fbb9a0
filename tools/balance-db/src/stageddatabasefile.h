#pragma once
// A database file written under a temporary name beside its target and put in place only when
// it is complete. Until then the target does not exist, so a failed or interrupted run (an error,
// SIGINT, SIGTERM, SIGHUP) leaves nothing that looks like a finished database: the temporary file
// and its -wal, -shm and -journal companions are removed, by the destructor or by the signal
// handler, which then lets the signal end the process as it would have.
//
// One at a time per process (the signal handler knows one set of paths).

#include <string>

class StagedDatabaseFile {
public:
    // Throws std::runtime_error when the target exists already or its folder cannot take a new
    // file.
    explicit StagedDatabaseFile(const std::string& target);
    ~StagedDatabaseFile();
    StagedDatabaseFile(const StagedDatabaseFile&) = delete;
    StagedDatabaseFile& operator=(const StagedDatabaseFile&) = delete;

    // Where to write: an empty file, which SQLite takes as a new database.
    const std::string& path() const { return m_path; }

    // Gives the finished file its target name. Every connection to it must be closed (so that
    // nothing is left in its WAL). Throws std::runtime_error when the target appeared meanwhile;
    // it is never replaced.
    void commit();

private:
    std::string m_target;
    std::string m_path;
    bool m_committed = false;
};
