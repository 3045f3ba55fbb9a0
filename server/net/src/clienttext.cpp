/*
 * Guards text on its way into the log or back to a client. Client-given words are escaped and cut
 * before logging, and error messages are searched for details about the server. An ErrorFilter
 * gathers the path spellings once, at construction; isInternal then looks for these and for fixed
 * phrases, and genericMessage supplies the replacement text.
 */
#include "clienttext.h"

#include <QDir>
#include <QFileInfo>

namespace bnet {

QString logSafe(QStringView text, int maxChars) {
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), maxChars) + 8);
    int shown = 0;
    for (const QChar ch : text) {
        // The limit counts input characters, not output: "a", a line feed and "b" with maxChars 2
        // give a\x0a and then the ellipsis.
        if (shown >= maxChars) {
            out += QStringLiteral("…");
            break;
        }
        // A backslash is doubled below, so a client that types \x0a literally can't be mistaken
        // for an escaped line feed.
        const char16_t u = ch.unicode();
        if (u < 0x20 || u == 0x7f)
            out += QStringLiteral("\\x%1").arg(unsigned(u), 2, 16, QLatin1Char('0'));
        else if ((u >= 0x80 && u < 0xa0) || u == 0x2028 || u == 0x2029 || u == 0x85 || (u >= 0x202a && u <= 0x202e) ||
                 (u >= 0x2066 && u <= 0x2069))
            out += QStringLiteral("\\u%1").arg(unsigned(u), 4, 16, QLatin1Char('0'));
        else if (u == '\\')
            out += QStringLiteral("\\\\");
        else
            out += ch;
        ++shown;
    }
    return out;
}

ErrorFilter::ErrorFilter(const QStringList& hiddenPaths) {
    for (const QString& p : hiddenPaths) {
        if (p.isEmpty()) continue;
        // For /srv/db/main.db this hides the full path, the folder /srv/db and the bare name
        // main.db. One-character entries such as the folder / are left out, since they would match
        // any message with a slash in it.
        const QFileInfo info(p);
        for (const QString& s : {p, info.absoluteFilePath(), info.absolutePath(), info.fileName()})
            if (s.size() > 1 && !m_hidden.contains(s)) m_hidden.append(s);
    }
}

bool ErrorFilter::isInternal(const QString& message) const {
    // SQLite's words for trouble with the file, the disk or the process, not with the request.
    static const char* const internal[] = {"unable to open database",
                                           "disk I/O error",
                                           "database disk image is malformed",
                                           "file is not a database",
                                           "out of memory",
                                           "readonly database",
                                           "database or disk is full",
                                           "locking protocol",
                                           "cannot open",
                                           "no such file",
                                           "permission denied",
                                           "bad_alloc",
                                           "std::"};
    for (const char* text : internal)
        if (message.contains(QLatin1StringView(text), Qt::CaseInsensitive)) return true;
    // Paths are matched with their exact case, unlike the phrases above.
    for (const QString& s : m_hidden)
        if (message.contains(s)) return true;
    return false;
}

QString ErrorFilter::genericMessage() {
    return QStringLiteral("服务器内部错误，请稍后再试或联系管理员 (internal server error)");
}

}  // namespace bnet
