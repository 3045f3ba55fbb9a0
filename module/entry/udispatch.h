#pragma once
// The menu dispatch: which form a menu name opens, of which kind, with which right code and
// after which pre-check. The table is data, compared in its order.

#include <QPointer>
#include <QString>

class Tfrm_Basic;

enum class FormKind { Mdi, Dialog };

enum class RightRule {
    Menu,        // the menu code's own three characters
    Fixed,       // the entry's fixed code
    SecondOnly,  // "0" + the second character of the menu's code + "0"
};

enum class PreCheck { None, A, B, C, D };

struct DispatchEntry {
    const char* formName;
    const char* className;
    FormKind kind;
    RightRule rightRule;
    const char* fixedCode;           // RightRule::Fixed only
    PreCheck preCheck;               // dialogs only
    QPointer<Tfrm_Basic>* instance;  // MDI only: the entry's single instance
};

// Splits "frm_OpenAccount110" into "frm_OpenAccount" and "110". Three characters or fewer
// give an empty form name.
void SplitMenuCode(const QString& menuCode, QString* formName, QString* rightCode);

// Null when no entry has that name (names compare case-sensitively).
const DispatchEntry* FindDispatchEntry(const QString& formName);

QString RightCodeFor(const DispatchEntry& entry, const QString& menuRightCode);

// The pre-check statement with the login site quoted.
QString PreCheckSql(PreCheck check, const QString& site);

// Creates or shows the form of a menu code. Throws what form creation or a pre-check throws;
// the caller reports it.
void DispatchMenuCode(const QString& menuCode);
