#pragma once
// One line of an automation script split into words: blanks separate words, double quotes
// keep blanks inside one word ("" inside quotes is one quote character), and # outside
// quotes starts a comment.

#include <QString>
#include <QStringList>

struct ScriptLine {
    int number = 0;     // 1-based line in the file
    QString text;       // the line as written
    QStringList words;  // empty for blank and comment lines
    QString error;      // set when the line cannot be split (an unclosed quote)

    static ScriptLine parse(int number, const QString& text);
};
