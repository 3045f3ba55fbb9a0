#pragma once
// An INI file read and written the way the Windows profile functions treat one: section and
// key names compare without regard to case, the first of duplicate sections or keys counts,
// names and values are trimmed, a value in matching quotes loses them, ';' starts a comment.
// Text is UTF-8 (a byte-order mark is accepted). Every read looks at the file as it is now and
// every write rewrites it at once, so several storages on one file stay in step. Lines the
// storage does not touch, including comments and undecodable bytes, are written back as
// they were.
//
// Nothing here throws: a missing file, section or key gives the default, and a write that
// cannot be done returns false with the reason in lastError().

#include <platform/balance_services_export.h>

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace platform {

class BALANCE_SERVICES_EXPORT IniStorage {
public:
    explicit IniStorage(QString filePath);

    QString filePath() const { return m_filePath; }
    bool fileExists() const;

    QString readString(const QString& section, const QString& key, const QString& defaultValue = QString()) const;
    // Decimal integers only; anything else gives the default.
    int readInteger(const QString& section, const QString& key, int defaultValue = 0) const;
    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;
    QStringList sections() const;
    QStringList keys(const QString& section) const;

    // Creates the file, its folder, the section and the key as needed.
    bool writeString(const QString& section, const QString& key, const QString& value);
    bool writeInteger(const QString& section, const QString& key, int value);
    // Several keys of one section in one rewrite of the file.
    bool writeValues(const QString& section, const QList<std::pair<QString, QString>>& values);
    bool deleteKey(const QString& section, const QString& key);
    bool eraseSection(const QString& section);

    // Why the last write failed; empty after a successful one.
    QString lastError() const { return m_lastError; }

private:
    QString m_filePath;
    QString m_lastError;
};

}  // namespace platform
