#pragma once
// libBalance.so, loaded once after the main form and the global data sets exist, and its
// exec function. Kept loaded for the life of the program.

#include <balance/exec.h>

#include <QString>

class ModuleLibrary {
public:
    ~ModuleLibrary();

    // Looks in order: the given path, $BALANCE_MODULE, next to the program, the build tree.
    static QString locate(const QString& configured);
    // False with the reason in error() when the file cannot be loaded or has no exec.
    bool load(const QString& path);
    bool loaded() const { return m_exec != nullptr; }
    QString path() const { return m_path; }
    QString error() const { return m_error; }
    BalanceExecFunction exec() const { return m_exec; }

private:
    void* m_handle = nullptr;
    BalanceExecFunction m_exec = nullptr;
    QString m_path;
    QString m_error;
};
