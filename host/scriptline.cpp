/*
 * Splits one script line in a single pass with two flags, quoted and inWord. Quotes may start or
 * end inside a word, so ab"c d"e is the one word abc de, and a # inside a word is plain text.
 */
#include "scriptline.h"

ScriptLine ScriptLine::parse(int number, const QString& text) {
    ScriptLine line;
    line.number = number;
    line.text = text;
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    word += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                word += c;
            }
            continue;
        }
        if (c == QLatin1Char('"')) {
            quoted = true;
            // Set at the opening quote, so that "" yields an empty word, as needed to expect an
            // empty text.
            inWord = true;
        } else if (c == QLatin1Char('#') && !inWord) {
            break;
        } else if (c.isSpace()) {
            if (inWord) line.words.append(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quoted)
        line.error = QStringLiteral("引号没有结束");
    else if (inWord)
        line.words.append(word);
    return line;
}
