#pragma once
// A form's property storage: named values kept in the module's INI file under the form's
// section. Inactive by default, as the forms' designs leave it; values are written only
// while active.

#include <platform/balance_widgets_export.h>

#include <QObject>
#include <QString>

namespace platform {

class IniStorage;

class BALANCE_WIDGETS_EXPORT PropStorage : public QObject {
    Q_OBJECT
public:
    explicit PropStorage(QObject* parent = nullptr);

    void setStorageManager(IniStorage* ini) { m_ini = ini; }
    IniStorage* storageManager() const { return m_ini; }
    void setSection(const QString& section) { m_section = section; }
    QString section() const { return m_section; }
    void setActive(bool on) { m_active = on; }
    bool active() const { return m_active; }

    QString readString(const QString& key, const QString& defaultValue = {}) const;
    bool writeString(const QString& key, const QString& value);

private:
    IniStorage* m_ini = nullptr;
    QString m_section;
    bool m_active = false;
};

}  // namespace platform
