/*
 * Decides whether a split script line may run by looking up its first word in one table and
 * comparing the count of the remaining words with the limits there. check returns an empty string
 * or the reason as text, and adds rules of its own for sql and expect-exit. The other arguments
 * are only counted: "answer maybe" passes here and fails when the line runs.
 */
#include "scriptcommands.h"

namespace ScriptCommands {

// The list is constant and lives until the program ends, so the pointers find returns into it stay
// valid.
const QList<ScriptCommand>& all() {
    static const QList<ScriptCommand> commands = {
        {"login", 3, 3, "login SITE EMPLOYEE_CODE PASSWORD"},
        {"login-refused", 3, 4, "login-refused SITE EMPLOYEE_CODE PASSWORD [TEXT]"},
        {"change-password", 4, 4, "change-password SITE EMPLOYEE_CODE OLD NEW"},
        {"menu", 1, 1, "menu MENUCODE"},
        {"set", 2, 2, "set FORM.COMPONENT VALUE"},
        {"type", 2, 2, "type FORM.COMPONENT TEXT"},
        {"click", 1, 3, "click FORM.COMPONENT [ROW [FIELD]]"},
        {"dblclick", 1, 3, "dblclick FORM.COMPONENT [ROW [FIELD]]"},
        {"hover", 1, 3, "hover FORM.COMPONENT [ROW [FIELD]]"},
        {"key", 2, 2, "key FORM.COMPONENT KEY"},
        {"select", 2, 2, "select FORM.COMPONENT ROW[,ROW...]"},
        {"answer", 1, 1, "answer OK|Cancel|Yes|No"},
        {"expect-message", 1, 1, "expect-message TEXT"},
        {"expect-messages", 0, -1, "expect-messages [TEXT ...]"},
        {"expect-caption", 1, 1, "expect-caption TEXT"},
        {"expect-icon", 1, 1, "expect-icon warning|information|question|error"},
        {"expect-text", 2, 2, "expect-text FORM.COMPONENT TEXT"},
        {"expect-items", 2, 2, "expect-items FORM.COMPONENT ITEM|ITEM|..."},
        {"expect-state", 2, 2, "expect-state FORM.COMPONENT enabled|disabled|visible|hidden|readonly|editable"},
        {"expect-focus", 1, 1, "expect-focus FORM.COMPONENT"},
        {"expect-rows", 2, 2, "expect-rows FORM.COMPONENT N"},
        {"expect-cell", 4, 4, "expect-cell FORM.COMPONENT ROW FIELD VALUE"},
        {"expect-url", 1, 1, "expect-url PREFIX"},
        {"dump", 2, 2, "dump FORM.COMPONENT FILE"},
        {"sql", 1, 3, "sql \"STATEMENT\" [expect VALUE]"},
        {"ini", 4, 4, "ini FILE SECTION KEY VALUE"},
        {"screenshot", 2, 2, "screenshot FORM|main FILE"},
        {"close", 1, 1, "close FORM"},
        {"wait", 1, 1, "wait MILLISECONDS"},
        {"expect-exit", 0, 1, "expect-exit [CODE]"},
    };
    return commands;
}

const ScriptCommand* find(const QString& name) {
    // Only the script's word is lowered, so names in the table must be in lower case to be found.
    const QString n = name.toLower();
    for (const ScriptCommand& c : all())
        if (n == QLatin1String(c.name)) return &c;
    return nullptr;
}

QString check(const ScriptLine& line, bool last) {
    if (line.words.isEmpty()) return QString();
    const ScriptCommand* command = find(line.words.first());
    if (!command) return QStringLiteral("不认识的命令\"%1\"").arg(line.words.first());
    const int n = int(line.words.size()) - 1;
    // The table's range of 1 to 3 would also admit two words after sql. An unquoted "sql select 1"
    // has n = 2 and is refused here, as is a third form whose middle word is not expect.
    const bool sqlShape = QLatin1String(command->name) != QLatin1String("sql") || n == 1 ||
                          (n == 3 && line.words.at(2).toLower() == QLatin1String("expect"));
    if (n < command->minArguments || (command->maxArguments >= 0 && n > command->maxArguments) || !sqlShape)
        return QStringLiteral("参数个数不对，用法：") + QString::fromUtf8(command->usage);
    if (QLatin1String(command->name) == QLatin1String("expect-exit")) {
        // The runner compares the program's exit code with the script's last line, so the command
        // has no meaning elsewhere.
        if (!last) return QStringLiteral("expect-exit只能是脚本的最后一行");
        // Without a code ok stays true, and the runner then accepts whatever code the program ends
        // with.
        bool ok = true;
        if (n == 1) line.words.at(1).toInt(&ok);
        if (!ok) return QStringLiteral("退出码\"%1\"不是整数").arg(line.words.at(1));
    }
    return QString();
}

}  // namespace ScriptCommands
