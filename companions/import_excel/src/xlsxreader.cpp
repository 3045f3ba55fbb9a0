// xlsx: the zip through QuaZip, each part through QXmlStreamReader, streamed.
#include "rawsheet.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <charconv>
#include <cmath>
#include <future>
#include <memory>

namespace importexcel {

namespace {

// Columns with an index from 0 to 1023 are kept, that is A to AMJ.
constexpr int kMaxColumns = 1024;

// The zip with its part names found regardless of case. The archive has one current file at a
// time, so a part must be let go before the next is opened, and none may outlive the package.
class XlsxPackage {
public:
    explicit XlsxPackage(const QString& path) : m_zip(path) {}

    bool open() {
        if (!m_zip.open(QuaZip::mdUnzip)) return false;
        // The lower-case name is the key; the value keeps the spelling in the archive, which
        // setCurrentFile() is given.
        for (const QString& name : m_zip.getFileNameList()) m_names.insert(name.toLower(), name);
        return true;
    }
    bool has(const QString& part) const { return m_names.contains(part.toLower()); }

    // The part opened for reading; null when absent or unreadable (encrypted entries too).
    std::unique_ptr<QuaZipFile> part(const QString& name, QString* why) {
        const auto it = m_names.constFind(name.toLower());
        if (it == m_names.constEnd()) {
            *why = QStringLiteral("缺少“%1”").arg(name);
            return nullptr;
        }
        if (!m_zip.setCurrentFile(it.value())) {
            *why = QStringLiteral("无法读取“%1”").arg(name);
            return nullptr;
        }
        auto file = std::make_unique<QuaZipFile>(&m_zip);
        if (!file->open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("无法读取“%1”（可能设有密码）").arg(name);
            return nullptr;
        }
        return file;
    }

private:
    QuaZip m_zip;
    QHash<QString, QString> m_names;
};

// OOXML writes control characters as _xHHHH_.
QString unescapeOoxml(const QString& text) {
    // Most texts hold no escape, and this spares them the regular expression. Otherwise each match
    // becomes one UTF-16 unit: "a_x000A_b" turns into a, a line feed and b.
    if (!text.contains(QLatin1String("_x"))) return text;
    static const QRegularExpression re(QStringLiteral("_x([0-9A-Fa-f]{4})_"));
    QString out;
    qsizetype last = 0;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(last, m.capturedStart() - last);
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

// The text of an <si> or <is>: every <t>, phonetic runs (<rPh>) left out.
QString readRichText(QXmlStreamReader& xml) {
    // Copied, because the view from name() does not last past the next readNext(). The caller
    // stands on the start tag, and the loop ends on the matching end tag.
    const QString end = xml.name().toString();
    QString text;
    int phonetic = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == u"rPh")
                ++phonetic;
            else if (xml.name() == u"t") {
                // Read even inside a phonetic run, to move past the element; only the adding is
                // skipped.
                const QString t = xml.readElementText();
                if (!phonetic) text += t;
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == u"rPh")
                --phonetic;
            else if (xml.name() == end)
                break;
        }
    }
    return unescapeOoxml(text);
}

// A format is a date format when a y, m, d, h or s is left after the literal parts are removed:
// "yyyy\-mm\-dd" is one.
bool isDateFormatCode(QString code) {
    if (code.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0) return false;
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"|\\\\.|\\[[^\\]]*\\]|_.|\\*."));
    // Without this the d in [Red] or the letters of a quoted unit would turn a number into a date.
    // Escaped characters, padding (_x) and fill (*x) go as well.
    code.remove(quoted);
    for (QChar c : code) {
        switch (c.toLower().unicode()) {
        case u'y':
        case u'm':
        case u'd':
        case u'h':
        case u's':
            return true;
        default:
            break;
        }
    }
    return false;
}

// Asked for ids that the styles part gives no format code for.
bool isBuiltInDateFormat(int id) {
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// Turns a relationship's target into a name in the zip: "worksheets/sheet1.xml" becomes
// "xl/worksheets/sheet1.xml", and "/xl/styles.xml" just loses its slash.
QString resolveTarget(const QString& target) {
    if (target.startsWith(QLatin1Char('/'))) return target.mid(1);
    QString t = target;
    while (t.startsWith(QLatin1String("../"))) t = t.mid(3);
    return t.startsWith(QLatin1String("xl/")) ? t : QStringLiteral("xl/") + t;
}

// A cell's number as the file writes it ("1234.5", "1.25E-3"): parsed from its Latin-1 bytes,
// which is several times quicker than QString::toDouble; anything unusual goes the slow way.
double cellNumber(const QString& raw, bool* ok) {
    char buffer[64];
    const qsizetype n = raw.size();
    // Up to 63 characters fit; longer texts take the slow way below.
    if (n > 0 && n < qsizetype(sizeof buffer)) {
        bool plain = true;
        for (qsizetype i = 0; i < n && plain; ++i) {
            const char16_t c = raw[i].unicode();
            plain = (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'e' || c == u'E' || c == u'+';
            buffer[i] = char(c);
        }
        double value = 0;
        if (plain && buffer[0] != '+') {
            const auto [end, error] = std::from_chars(buffer, buffer + n, value);
            if (error == std::errc() && end == buffer + n && std::isfinite(value)) {
                *ok = true;
                return value;
            }
        }
    }
    return raw.toDouble(ok);
}

// The text of an element holding only text (<v>), as readElementText gives it: the text is
// nearly always one piece, taken as it is instead of appended to an empty string.
QString simpleText(QXmlStreamReader& xml) {
    QString text;
    bool first = true;
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
        case QXmlStreamReader::EntityReference:
            if (first)
                text = xml.text().toString();
            else
                text += xml.text();
            first = false;
            break;
        case QXmlStreamReader::EndElement:
            return text;
        case QXmlStreamReader::StartElement:
            // The error ends the caller's loops too, since atEnd() is then true, and readXlsx()
            // reports the sheet as damaged.
            xml.raiseError(QStringLiteral("Expected character data."));
            return text;
        default:
            break;
        }
    }
    return text;
}

// "B3" -> (3, 1)
bool parseRef(QStringView ref, int* row, int* column) {
    // Letters first, then digits, both required: "B" and "3" are refused, and so is "$B$3". On
    // false the outputs may already have been changed.
    qsizetype i = 0;
    while (i < ref.size() && ref[i].isLetter()) ++i;
    if (i == 0 || i == ref.size()) return false;
    *column = columnIndex(ref.left(i));
    bool ok = false;
    *row = ref.mid(i).toInt(&ok);
    return ok && *column >= 0 && *row > 0;
}

// Both texts go into one arg() call, so a percent sign with a digit in the file name is not taken
// for the second place.
QString damaged(const QString& path, const QString& detail) {
    return QStringLiteral("文件“%1”已损坏，不能作为xlsx表格读取（%2）。").arg(fileLabel(path), detail);
}

}  // namespace

// Reads the parts in the order they depend on each other: the workbook names the sheet, the
// relationships give its part, the styles tell which numbers are dates, then the sheet itself is
// streamed. Shared strings are read on a second thread and put into the cells at the end. On each
// early return ok is still false, with error or cancelled set.
RawResult readXlsx(const QString& path, const Progress& progress) {
    RawResult result;
    XlsxPackage zip(path);
    if (!zip.open()) {
        result.error = QStringLiteral("文件“%1”已损坏或不是xlsx表格，无法打开。").arg(fileLabel(path));
        return result;
    }
    // Other documents are zips as well; one without a workbook part gets its own message.
    if (!zip.has(QStringLiteral("xl/workbook.xml"))) {
        result.error = QStringLiteral("文件“%1”不是xlsx表格（压缩包中没有工作簿）。").arg(fileLabel(path));
        return result;
    }
    QString why;

    // Workbook: the first visible sheet, the date system, our export's data range.
    QString sheetRel;
    QString definedRange;
    {
        auto part = zip.part(QStringLiteral("xl/workbook.xml"), &why);
        if (!part) {
            result.error = damaged(path, why);
            return result;
        }
        QXmlStreamReader xml(part.get());
        // The first sheet whatever its state, used when the loop picks none as visible.
        QString firstAny, firstAnyName;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) continue;
            if (xml.name() == u"workbookPr") {
                const QString v = xml.attributes().value(QLatin1String("date1904")).toString();
                result.sheet.date1904 =
                    v == QLatin1String("1") || v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
            } else if (xml.name() == u"sheet") {
                QString rid;
                // Compared by local name, since the prefix in r:id is up to the writer. sheetId is
                // a different name and does not match.
                for (const QXmlStreamAttribute& a : xml.attributes())
                    if (a.name() == u"id") rid = a.value().toString();
                const QString name = xml.attributes().value(QLatin1String("name")).toString();
                if (firstAny.isEmpty()) {
                    firstAny = rid;
                    firstAnyName = name;
                }
                if (sheetRel.isEmpty() && xml.attributes().value(QLatin1String("state")).isEmpty()) {
                    sheetRel = rid;
                    result.sheet.sheetName = name;
                }
            } else if (xml.name() == u"definedName") {
                // Must be read before readElementText(), which moves on to the end tag, where
                // there are no attributes.
                const bool ours =
                    xml.attributes().value(QLatin1String("name")) == QLatin1String(gridexport::DataRangeName);
                const QString text = xml.readElementText();
                if (ours) definedRange = text;
            }
        }
        if (xml.hasError()) {
            result.error = damaged(path, QStringLiteral("工作簿：%1").arg(xml.errorString()));
            return result;
        }
        if (sheetRel.isEmpty()) {
            sheetRel = firstAny;
            result.sheet.sheetName = firstAnyName;
        }
    }
    if (sheetRel.isEmpty()) {
        result.error = QStringLiteral("文件“%1”中没有工作表。").arg(fileLabel(path));
        return result;
    }

    // The usual names serve as defaults for a workbook whose relationships do not list these two
    // parts.
    QString sheetPart, sharedPart = QStringLiteral("xl/sharedStrings.xml"),
                       stylesPart = QStringLiteral("xl/styles.xml");
    // If the relationships cannot be read, sheetPart stays empty and the check below reports the
    // sheet as not found.
    if (auto rels = zip.part(QStringLiteral("xl/_rels/workbook.xml.rels"), &why)) {
        QXmlStreamReader xml(rels.get());
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement() || xml.name() != u"Relationship") continue;
            const auto a = xml.attributes();
            const QString target = resolveTarget(a.value(QLatin1String("Target")).toString());
            const QString type = a.value(QLatin1String("Type")).toString();
            if (a.value(QLatin1String("Id")) == sheetRel)
                sheetPart = target;
            else if (type.endsWith(QLatin1String("/sharedStrings")))
                sharedPart = target;
            else if (type.endsWith(QLatin1String("/styles")))
                stylesPart = target;
        }
    }
    if (sheetPart.isEmpty()) {
        result.error = damaged(path, QStringLiteral("找不到工作表“%1”").arg(result.sheet.sheetName));
        return result;
    }

    // The shared strings are read beside the sheet, from a package of their own: a sheet of
    // many distinct texts spends as long on them as on its cells. The sheet keeps each string
    // cell's index until both are done.
    struct SharedStrings {
        QStringList strings;
        QString error;
    };
    // A future from std::async waits in its destructor, so an early return further down still
    // lasts until the strings are read. It stays without a task when the workbook has no shared
    // strings.
    std::future<SharedStrings> sharedRead;
    if (zip.has(sharedPart))
        sharedRead = std::async(std::launch::async, [path, sharedPart] {
            SharedStrings out;
            // The outer package is busy with the sheet and has one current file, so this thread
            // opens the archive again. path and sharedPart are captured by copy.
            XlsxPackage own(path);
            QString failed;
            std::unique_ptr<QuaZipFile> part = own.open() ? own.part(sharedPart, &failed) : nullptr;
            if (!part) {
                // failed is empty when the archive itself did not open, as part() was then not
                // called.
                out.error = failed.isEmpty() ? QStringLiteral("无法读取“%1”").arg(sharedPart) : failed;
                return out;
            }
            QXmlStreamReader xml(part.get());
            while (!xml.atEnd()) {
                xml.readNext();
                // The order of the <si> elements is the index the cells use, so an empty string
                // must be kept in the list as well.
                if (xml.isStartElement() && xml.name() == u"si") out.strings << readRichText(xml);
            }
            if (xml.hasError()) out.error = QStringLiteral("共享字符串：%1").arg(xml.errorString());
            return out;
        });

    // A cell's s attribute is an index into this list. Without a styles part it stays empty and
    // numbers are not turned into dates.
    QList<bool> dateStyle;  // by cell format index
    if (zip.has(stylesPart)) {
        if (auto part = zip.part(stylesPart, &why)) {
            QXmlStreamReader xml(part.get());
            QHash<int, bool> customDate;
            // <xf> also stands in cellStyleXfs; counting those would shift each index.
            bool inCellXfs = false;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    if (xml.name() == u"numFmt")
                        customDate.insert(
                            xml.attributes().value(QLatin1String("numFmtId")).toInt(),
                            isDateFormatCode(xml.attributes().value(QLatin1String("formatCode")).toString()));
                    else if (xml.name() == u"cellXfs")
                        inCellXfs = true;
                    else if (inCellXfs && xml.name() == u"xf") {
                        const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                        // A format code in the file goes before the built-in meaning of its id.
                        // The numFmt elements come ahead of cellXfs, so customDate is filled by
                        // now.
                        dateStyle << (customDate.contains(id) ? customDate.value(id) : isBuiltInDateFormat(id));
                    }
                } else if (xml.isEndElement() && xml.name() == u"cellXfs") {
                    inCellXfs = false;
                }
            }
        }
    }

    if (!definedRange.isEmpty()) {
        // ='Sheet1'!$A$1:$F$12
        static const QRegularExpression re(QStringLiteral("!\\$?([A-Z]+)\\$?(\\d+):\\$?([A-Z]+)\\$?(\\d+)\\s*$"));
        const auto m = re.match(definedRange);
        if (m.hasMatch()) {
            // For $A$1:$F$12 the last row is 12 and the last column 5, so readSpreadsheet() stops
            // after row 12 and keeps at most six columns. The start of the range is not used.
            result.sheet.dataLastRow = m.captured(4).toInt();
            result.sheet.dataLastColumn = columnIndex(m.captured(3));
        }
    }

    auto part = zip.part(sheetPart, &why);
    if (!part) {
        result.error = damaged(path, why);
        return result;
    }
    // The unpacked size, to match pos(), which counts unpacked bytes; at least 1, as callers
    // divide by it.
    const qint64 total = part->usize() > 0 ? part->usize() : 1;
    if (progress && !progress(0, total)) {
        result.cancelled = true;
        return result;
    }
    QXmlStreamReader xml(part.get());
    RawSheet& sheet = result.sheet;
    int rowNumber = 0;
    QVariantList cells;
    int rowsSeen = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == u"row") {
                const int r = xml.attributes().value(QLatin1String("r")).toInt();
                // The r attribute is optional; a row without one follows the row before it.
                rowNumber = r > 0 ? r : rowNumber + 1;
                cells.clear();
            } else if (name == u"c") {
                // A cell without an address goes right after the last one stored in the row.
                int r = 0, c = int(cells.size());
                QString type;
                int style = 0;
                {
                    // Let go of the attributes before reading on, so the reader reuses its own.
                    const QXmlStreamAttributes a = xml.attributes();
                    for (const QXmlStreamAttribute& attribute : a) {
                        const QStringView key = attribute.name();
                        if (key == u"r") {
                            // An address that cannot be parsed refuses the file, since the value
                            // might otherwise land in the wrong column.
                            if (!attribute.value().isEmpty() && !parseRef(attribute.value(), &r, &c)) {
                                result.error = damaged(path, QStringLiteral("单元格地址“%1”").arg(attribute.value()));
                                return result;
                            }
                        } else if (key == u"t") {
                            type = attribute.value().toString();
                        } else if (key == u"s") {
                            style = attribute.value().toInt();
                        }
                    }
                }
                QString raw;
                bool hasValue = false;
                QString inlineText;
                bool hasInline = false;
                // Runs to the </c> of this cell, so the outer loop does not see what is inside it.
                while (!xml.atEnd()) {
                    xml.readNext();
                    if (xml.isStartElement()) {
                        if (xml.name() == u"v") {
                            raw = simpleText(xml);
                            hasValue = true;
                        } else if (xml.name() == u"is") {
                            inlineText = readRichText(xml);
                            hasInline = true;
                        } else {
                            // Passes over the formula, among others; the result cached in <v> is
                            // what counts.
                            xml.skipCurrentElement();
                        }
                    } else if (xml.isEndElement() && xml.name() == u"c") {
                        break;
                    }
                }
                QVariant value;
                if (type == u"inlineStr") {
                    if (hasInline) value = inlineText;
                } else if (!hasValue) {
                    // A formula without a cached value, or an empty styled cell.
                } else if (type == u"s") {
                    // A bad index becomes -1 and is reported after the sheet is read, together
                    // with the cell's address.
                    bool ok = false;
                    const int index = raw.toInt(&ok);
                    // An index (qint64, which no other cell holds) until the strings are read.
                    value = ok && index >= 0 ? QVariant(qint64(index)) : QVariant(qint64(-1));
                } else if (type == u"str" || type == u"e") {
                    // Formula texts and error values such as #N/A both arrive as text.
                    value = unescapeOoxml(raw);
                } else if (type == u"b") {
                    // A double like other numbers, so a boolean is not mistaken for a string
                    // index.
                    value = raw.trimmed() == u"1" ? 1.0 : 0.0;
                } else if (type == u"d") {
                    // The first 19 characters are the date and time to the second: from
                    // "2024-03-05T10:20:30.000Z" the fraction and the zone are cut off. What does
                    // not parse stays text.
                    QDateTime dt = QDateTime::fromString(raw.left(19), Qt::ISODate);
                    value = dt.isValid() ? QVariant(dt) : QVariant(raw);
                } else {
                    bool ok = false;
                    const double d = cellNumber(raw, &ok);
                    if (!ok)
                        value = raw;
                    else if (style >= 0 && style < dateStyle.size() && dateStyle[style]) {
                        // A serial without a date, such as 60 in the 1900 system, stays a number.
                        bool dateOk = false;
                        const QDateTime dt = serialToDateTime(d, sheet.date1904, &dateOk);
                        value = dateOk ? QVariant(dt) : QVariant(d);
                    } else
                        value = d;
                }
                // Cells far to the right are no column a clerk maps; a crafted address must
                // not make every row 16,384 cells wide.
                if (!value.isNull() && c < kMaxColumns) {
                    while (cells.size() <= c) cells << QVariant();
                    // The gap before it was filled with nulls, so a cell's place in the list is
                    // its column.
                    cells[c] = value;
                }
            } else if (name == u"mergeCell") {
                const QString ref = xml.attributes().value(QLatin1String("ref")).toString();
                int r1, c1, r2, c2;
                const qsizetype colon = ref.indexOf(QLatin1Char(':'));
                // The outputs are set by parseRef() before the comparisons read them. A reference
                // without a colon or with its corners reversed is ignored. The values are spread
                // later, in readSpreadsheet().
                if (colon > 0 && parseRef(QStringView(ref).left(colon), &r1, &c1) &&
                    parseRef(QStringView(ref).mid(colon + 1), &r2, &c2) && r2 >= r1 && c2 >= c1)
                    sheet.merges << RawSheet::Merge{r1, c1, r2, c2};
            }
        } else if (xml.isEndElement() && xml.name() == u"row") {
            // Rows without values are not stored, and rowNumbers shows the gap.
            if (!cells.isEmpty()) {
                sheet.rowNumbers << rowNumber;
                sheet.rows << cells;
                sheet.rowErrors << QString();
            }
            // Empty rows count too, so a long stretch of them still moves the window and can be
            // cancelled. The position is that of the bytes the XML reader has taken, a little
            // ahead of the row.
            if (++rowsSeen % 2000 == 0 && progress && !progress(part->pos(), total)) {
                result.cancelled = true;
                return result;
            }
        }
    }
    // A part cut off in the middle ends here as well; rowNumber tells roughly where.
    if (xml.hasError()) {
        result.error = damaged(path, QStringLiteral("工作表第%1行附近：%2").arg(rowNumber).arg(xml.errorString()));
        return result;
    }
    // Waits for the other thread if it is still reading. Without shared strings the list is empty,
    // and a cell that refers to one is refused below.
    const SharedStrings shared = sharedRead.valid() ? sharedRead.get() : SharedStrings();
    if (!shared.error.isEmpty()) {
        result.error = damaged(path, shared.error);
        return result;
    }
    for (qsizetype r = 0; r < sheet.rows.size(); ++r) {
        QVariantList& row = sheet.rows[r];
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Only the placeholders are of this type: numbers are double, the rest text or
            // date-time.
            if (row[c].typeId() != QMetaType::LongLong) continue;
            const qint64 index = row[c].toLongLong();
            // Covers the -1 of an unreadable index as well as one past the end of the list.
            if (index < 0 || index >= shared.strings.size()) {
                result.error = damaged(
                    path,
                    QStringLiteral("单元格%1%2引用的字符串不存在").arg(columnName(int(c))).arg(sheet.rowNumbers[r]));
                return result;
            }
            // Assigning the text changes the cell's type, so no placeholder is left once the loops
            // are through.
            row[c] = shared.strings[index];
        }
    }
    result.ok = true;
    return result;
}

}  // namespace importexcel
