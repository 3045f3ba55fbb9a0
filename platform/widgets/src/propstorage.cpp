/*
 * Reads and writes strings by key in one section of an ini store; without a store, reads give the
 * default and writes return false.
 */
#include <platform/inistorage.h>
#include <platform/propstorage.h>

namespace platform {

PropStorage::PropStorage(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("Prop"));
}

QString PropStorage::readString(const QString& key, const QString& defaultValue) const {
    if (!m_ini) return defaultValue;
    return m_ini->readString(m_section, key, defaultValue);
}

bool PropStorage::writeString(const QString& key, const QString& value) {
    // Writing also needs m_active; reading does not.
    if (!m_ini || !m_active) return false;
    return m_ini->writeString(m_section, key, value);
}

}  // namespace platform
