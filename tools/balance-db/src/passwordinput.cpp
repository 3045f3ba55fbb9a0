/*
 * Reads passwords from standard input into plain strings and lets callers overwrite them
 * afterwards. Prompts go to standard error, which keeps standard output free for results. Both
 * password readers end in the same line reader; on a terminal it runs with echo switched off and
 * the saved settings put back after it.
 */
#include "passwordinput.h"

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

#include <QString>

#include "bauth/passwordrules.h"

namespace {

// False only when input ends before any character: an empty line counts as read, and so does a
// last line without a newline. "abc\r\n" gives "abc".
bool readLine(std::string& line) {
    line.clear();
    int c;
    while ((c = std::fgetc(stdin)) != EOF && c != '\n') line.push_back(char(c));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return c != EOF || !line.empty();
}

bool readHidden(const std::string& prompt, std::string& line) {
    std::cerr << prompt << std::flush;
    termios saved{};
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also discards input typed before the prompt appeared.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    const bool ok = readLine(line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed either, so the cursor is still on the prompt's line.
        std::cerr << '\n';
    }
    return ok;
}

}  // namespace

void wipe(std::string& secret) {
    // Writing through volatile keeps the compiler from dropping stores to text that is about to be
    // discarded.
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i) p[i] = 0;
    secret.clear();
}

std::optional<std::string> readPassword(const std::string& prompt) {
    std::string line;
    if (!readHidden(prompt + ": ", line)) return std::nullopt;
    return line;
}

std::optional<std::string> readNewPassword(const std::string& prompt) {
    std::string first;
    // Piped input gets no prompt and no second entry.
    if (!isatty(STDIN_FILENO)) {
        if (!readLine(first)) return std::nullopt;
        return first;
    }
    std::string second;
    if (!readHidden(prompt + ": ", first) || !readHidden(prompt + " (again): ", second)) return std::nullopt;
    if (first != second) {
        wipe(first);
        wipe(second);
        std::cerr << "两次输入的密码不一致 (the passwords differ)\n";
        return std::nullopt;
    }
    wipe(second);
    return first;
}

std::string passwordProblem(const std::string& password, const std::string& employeeCode) {
    return bauth::passwordProblem(QString::fromUtf8(password.data(), qsizetype(password.size())),
                                  QString::fromStdString(employeeCode))
        .toStdString();
}
