#pragma once
// The commands of an automation script: name, how many words may follow it and its usage
// line. A script is checked against this table before anything runs, so a misspelt command
// or a missing word is refused at once rather than after half the script has run.

#include "scriptline.h"

#include <QList>
#include <QString>

struct ScriptCommand {
    const char* name;
    int minArguments;
    int maxArguments;  // -1: any number
    const char* usage;
};

namespace ScriptCommands {

const QList<ScriptCommand>& all();
// Null when the line's first word is no command.
const ScriptCommand* find(const QString& name);
// Why the line cannot run (unknown command, wrong number of words, expect-exit before the
// last line); empty when it can. `last`: the line is the script's last command line.
QString check(const ScriptLine& line, bool last);

}  // namespace ScriptCommands
