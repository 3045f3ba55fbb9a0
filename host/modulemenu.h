#pragma once
// The module's 28 menu entries, grouped by subsystem, with their captions. The menu code the
// host passes is the form name followed by the user's right code for it.

#include <QList>
#include <QString>

struct ModuleMenuEntry {
    QString subsystem;
    QString formName;
    QString caption;
};

class ModuleMenu {
public:
    static const QList<ModuleMenuEntry>& entries();
    static QList<QString> subsystems();  // in menu order
};
