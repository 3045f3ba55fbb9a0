// csv: the encoding told from the bytes (a byte-order mark, else strict UTF-8, else GBK),
// bytes that fit neither kept as a per-row error; then RFC 4180 records.
#include "rawsheet.h"

#include <companions/gridexport.h>

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <iconv.h>

namespace importexcel {

namespace {

// Result of one decoding attempt. ok turns false only when iconv has no converter for the
// encoding; bad bytes are reported through badOffsets instead.
struct Decoded {
    QString text;
    QList<qsizetype> badOffsets;  // byte offsets in the input that did not decode
    bool ok = true;
};

// iconv rather than QStringDecoder: it tells where each bad byte is, for the message.
Decoded decode(const QByteArray& bytes, const char* encoding, int maxBad) {
    Decoded out;
    iconv_t cd = iconv_open("UTF-8", encoding);
    if (cd == iconv_t(-1)) {
        out.ok = false;
        return out;
    }
    QByteArray utf8;
    // A first estimate only; the E2BIG branch enlarges the buffer when it runs out.
    utf8.resize(bytes.size() * 2 + 16);
    char* in = const_cast<char*>(bytes.constData());
    size_t inLeft = size_t(bytes.size());
    char* outPtr = utf8.data();
    size_t outLeft = size_t(utf8.size());
    // iconv moves in, inLeft, outPtr and outLeft as it goes, so each further call resumes where
    // the last one stopped.
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &outPtr, &outLeft) != size_t(-1)) break;
        if (errno == E2BIG) {
            // resize() may move the buffer, so the write position is kept as an offset and the
            // pointer rebuilt from it.
            const qsizetype used = outPtr - utf8.data();
            utf8.resize(utf8.size() * 2);
            outPtr = utf8.data() + used;
            outLeft = size_t(utf8.size() - used);
            continue;
        }
        // EILSEQ or EINVAL (cut off at the end): one byte replaced, go on.
        out.badOffsets << qsizetype(in - bytes.constData());
        // Stops early once the limit is passed, leaving the text incomplete; callers must compare
        // the count with maxBad before using it. With maxBad 0 the first bad byte ends the
        // attempt.
        if (out.badOffsets.size() > maxBad) break;
        if (outLeft < 3) {
            const qsizetype used = outPtr - utf8.data();
            utf8.resize(utf8.size() * 2);
            outPtr = utf8.data() + used;
            outLeft = size_t(utf8.size() - used);
        }
        // These three bytes are U+FFFD in UTF-8, which is why at least 3 bytes of room are ensured
        // above.
        memcpy(outPtr, "\xEF\xBF\xBD", 3);
        outPtr += 3;
        outLeft -= 3;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    utf8.resize(outPtr - utf8.data());
    out.text = QString::fromUtf8(utf8);
    return out;
}

// Counts the candidates outside quotes. Tab must beat the comma and at least equal the semicolon;
// semicolon must beat the comma; otherwise comma. In "x,y";z the comma is quoted, so the single
// semicolon wins.
QChar detectDelimiter(QStringView firstLine) {
    int comma = 0, semicolon = 0, tab = 0;
    bool quoted = false;
    for (QChar c : firstLine) {
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted) {
            comma += c == u',';
            semicolon += c == u';';
            tab += c == u'\t';
        }
    }
    if (tab > comma && tab >= semicolon) return u'\t';
    if (semicolon > comma) return u';';
    return u',';
}

}  // namespace

RawResult readCsv(const QString& path, const Progress& progress) {
    RawResult result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("无法打开文件“%1”：%2").arg(fileLabel(path), file.errorString());
        return result;
    }
    QByteArray bytes = file.readAll();
    // UTF-16 text normally contains zero bytes, so they mark a file as binary only when it has no
    // UTF-16 byte-order mark.
    if (bytes.contains('\0') && !bytes.startsWith("\xFF\xFE") && !bytes.startsWith("\xFE\xFF")) {
        result.error = QStringLiteral("文件“%1”不是文本表格（含有二进制内容），无法导入。").arg(fileLabel(path));
        return result;
    }
    const char* encoding = nullptr;
    QString encodingName;
    qsizetype skipped = 0;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        encoding = "UTF-8";
        skipped = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        encoding = "UTF-16LE";
        skipped = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        encoding = "UTF-16BE";
        skipped = 2;
    }
    // The mark is removed so that it does not end up as an invisible character in the first
    // header. Bad byte offsets count from here on.
    bytes.remove(0, skipped);
    // A file with more bad bytes than this is not text in either encoding.
    const int maxBad = 20 + int(bytes.size() / 200);
    Decoded text;
    if (encoding) {
        encodingName = QString::fromLatin1(encoding);
        text = decode(bytes, encoding, maxBad);
    } else {
        // UTF-8 goes first and with no tolerance, because its strict byte patterns rarely fit GBK
        // text by chance, whereas GBK accepts many UTF-8 sequences as wrong characters.
        text = decode(bytes, "UTF-8", 0);
        encodingName = QStringLiteral("UTF-8");
        if (!text.badOffsets.isEmpty()) {
            text = decode(bytes, "GBK", maxBad);
            encodingName = QStringLiteral("GBK");
        }
    }
    if (!text.ok) {
        result.error = QStringLiteral("系统不支持%1编码，无法读取文件“%2”。").arg(encodingName, fileLabel(path));
        return result;
    }
    if (text.badOffsets.size() > maxBad) {
        result.error = QStringLiteral("文件“%1”既不是UTF-8也不是GBK编码的文本表格（无法识别的字节太多），无法导入。")
                           .arg(fileLabel(path));
        return result;
    }

    // Line of each bad byte, for the rows that hold one.
    QList<int> badLines;
    QList<uchar> badBytes;
    for (qsizetype offset : text.badOffsets) {
        badLines << int(QByteArrayView(bytes.constData(), offset).count('\n')) + 1;
        badBytes << uchar(bytes.at(offset));
    }

    const QString& s = text.text;
    // Only the text up to the first newline decides the delimiter, which then holds for the whole
    // file.
    const QChar delimiter = detectDelimiter(QStringView(s).left(s.indexOf(u'\n') < 0 ? s.size() : s.indexOf(u'\n')));
    RawSheet& sheet = result.sheet;
    sheet.sheetName = QFileInfo(path).completeBaseName();
    int line = 1;
    qsizetype i = 0;
    const qsizetype n = s.size();
    int records = 0;
    // Each pass reads one record, which may cover several lines when a quoted field contains
    // newlines. A newline at the very end of the file starts no further record.
    while (i < n) {
        const int firstLine = line;
        QVariantList cells;
        QString field;
        bool quoted = false;
        bool wasQuoted = false;
        bool endOfRecord = false;
        auto finishField = [&] {
            const QString value = gridexport::csvUnescapeText(field);
            // An empty field becomes a null QVariant, quoted or not, so convertCell sees it as
            // nothing to set.
            cells << (value.isEmpty() ? QVariant() : QVariant(value));
            field.clear();
            wasQuoted = false;
        };
        while (i < n && !endOfRecord) {
            const QChar c = s[i];
            if (quoted) {
                if (c == u'"') {
                    // A doubled quote inside quotes stands for one quote character and does not
                    // close the field.
                    if (i + 1 < n && s[i + 1] == u'"') {
                        field += u'"';
                        i += 2;
                        continue;
                    }
                    quoted = false;
                } else {
                    // The newline stays in the field but still counts as a line, so later row
                    // numbers agree with the file.
                    if (c == u'\n') ++line;
                    field += c;
                }
                ++i;
                continue;
            }
            // A quote opens a quoted field only at the field's start; in 5" pipe it is an ordinary
            // character. wasQuoted prevents a second opening after an empty quoted part.
            if (c == u'"' && field.isEmpty() && !wasQuoted) {
                quoted = true;
                wasQuoted = true;
            } else if (c == delimiter) {
                finishField();
            } else if (c == u'\r' && i + 1 < n && s[i + 1] == u'\n') {
                // the \n ends the record
            } else if (c == u'\n' || c == u'\r') {
                endOfRecord = true;
                ++line;
            } else {
                field += c;
            }
            ++i;
        }
        // The last field has no delimiter after it, so it is closed here.
        finishField();
        const int lastLine = endOfRecord ? line - 1 : line;
        QString error;
        // The first bad byte within the record's lines supplies the message; a single one is
        // enough to mark the row.
        for (qsizetype b = 0; b < badLines.size(); ++b) {
            if (badLines[b] >= firstLine && badLines[b] <= lastLine) {
                error = QStringLiteral("第%1行含有无法识别的字节0x%2（文件按%3编码读取），该行未导入，请检查文件编码")
                            .arg(badLines[b])
                            .arg(QString::number(badBytes[b], 16).toUpper().rightJustified(2, QLatin1Char('0')))
                            .arg(encodingName);
                break;
            }
        }
        bool empty = true;
        for (const QVariant& v : cells) empty = empty && (v.isNull() || v.toString().trimmed().isEmpty());
        // Blank records are dropped unless they carry an error. Row numbers come from the file, so
        // they may have gaps.
        if (!empty || !error.isEmpty()) {
            // The three lists run in parallel and must grow together.
            sheet.rowNumbers << firstLine;
            sheet.rows << cells;
            sheet.rowErrors << error;
        }
        // Progress is measured in characters of decoded text. A cancel returns before result.ok is
        // set, with the sheet only partly filled.
        if (++records % 5000 == 0 && progress && !progress(i, n)) {
            result.cancelled = true;
            return result;
        }
    }
    result.ok = true;
    return result;
}

}  // namespace importexcel
