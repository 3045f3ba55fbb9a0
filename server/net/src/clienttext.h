#pragma once
// What leaves the server in words: error texts for clients and client-given text in
// the log.

#include <QString>
#include <QStringList>

namespace bnet {

// Client-given text (a user name, an operation) for one log line: control and
// line-separator characters are shown as \xNN / \uNNNN escapes, so nobody can start a
// forged line, and long text is cut.
QString logSafe(QStringView text, int maxChars = 64);

// Error texts that describe the server rather than the request (a file path, an I/O
// failure, "unable to open database file") are replaced by one generic message; the
// original is for the server's log only.
class ErrorFilter {
public:
    ErrorFilter() = default;
    // The database files: neither their paths nor their folders are shown to clients.
    explicit ErrorFilter(const QStringList& hiddenPaths);

    bool isInternal(const QString& message) const;
    static QString genericMessage();

private:
    QStringList m_hidden;
};

}  // namespace bnet
