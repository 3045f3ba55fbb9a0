// Which reader a file needs (told by its first bytes), and the header and data rows of
// what it read.
#include "rawsheet.h"

#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace importexcel {

QString fileLabel(const QString& path) {
    return QFileInfo(path).fileName();
}

// Reads the letters as a number in base 26 with digits 1 to 26: "AA" is 1 * 26 + 1 = 27, less one
// is 26. The limit of three letters keeps the result at 18277 or below.
int columnIndex(QStringView letters) {
    if (letters.isEmpty() || letters.size() > 3) return -1;
    int index = 0;
    for (QChar c : letters) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z') return -1;
        index = index * 26 + (u - u'A' + 1);
    }
    return index - 1;
}

// The reverse of columnIndex(). There is no zero digit, hence the c - 1 in each step: column 27
// starts as 28, gives B, goes on with 1 and gives A, so "AB".
QString columnName(int column) {
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26) letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters;
}

// The whole part of the serial counts days, the fraction is the time of day. On failure ok is
// false and the result is invalid; readXlsx() then keeps the plain number.
QDateTime serialToDateTime(double serial, bool date1904, bool* ok) {
    *ok = false;
    if (!std::isfinite(serial) || serial < 0 || serial > 2958465.999999)  // up to 9999-12-31
        return {};
    double days = std::floor(serial);
    // Seconds rounded, so 0.99999999 of a day is the next midnight, not 23:59:59.
    qint64 seconds = qint64(std::llround((serial - days) * 86400.0));
    if (seconds >= 86400) {
        days += 1;
        seconds -= 86400;
    }
    QDate base;
    if (date1904) {
        base = QDate(1904, 1, 1);
    } else {
        if (days == 60)  // 1900-02-29 does not exist
            return {};
        // The base moves by a day to step over the false leap day: serial 59 is 1900-02-28 and
        // serial 61 is 1900-03-01.
        base = days < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    }
    *ok = true;
    // A wall-clock value: the data set keeps a date-time's calendar fields, and one in UTC is
    // made without asking the system's time zone about every cell.
    return QDateTime(base.addDays(qint64(days)), QTime(0, 0).addSecs(int(seconds)), Qt::UTC);
}

namespace {

// A text of spaces counts as blank too, so such cells neither start the header nor keep a row.
bool isBlank(const QVariant& v) {
    return v.isNull() || (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty());
}

// A header may be a number or a date, such as a year. A whole number is written without exponent;
// the 1e15 limit also keeps the cast to qint64 in range.
QString headerText(const QVariant& v) {
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        return d == std::floor(d) && std::fabs(d) < 1e15 ? QString::number(qint64(d)) : QString::number(d, 'g', 15);
    }
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd"));
    return v.toString().simplified();
}

enum class Kind { Xlsx, Xls, Text, Unknown };

// Tells the format by content, so a renamed xlsx or xls still reaches its reader. Plain text has
// no mark of its own, so there the suffix decides. With Kind::Unknown, error holds the message for
// the clerk.
Kind sniff(const QString& path, QString* error) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("无法打开文件“%1”：%2").arg(fileLabel(path), f.errorString());
        return Kind::Unknown;
    }
    const QByteArray head = f.read(8);
    if (head.isEmpty()) {
        *error = QStringLiteral("文件“%1”是空的。").arg(fileLabel(path));
        return Kind::Unknown;
    }
    if (head.startsWith("PK\x03\x04")) return Kind::Xlsx;
    if (head.startsWith(QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8))) {
        // An xlsx with a password is a compound document holding the encrypted package.
        f.seek(0);
        const QByteArray all = f.read(64 * 1024 * 1024);
        // Names inside a compound document are UTF-16, so the 16 letters are searched as 32 bytes.
        const QByteArray marker = QByteArray::fromRawData(reinterpret_cast<const char*>(u"EncryptedPackage"), 32);
        if (all.contains(marker)) {
            *error = QStringLiteral("文件“%1”设有密码（已加密），请在表格软件中取消密码、另存后再导入。")
                         .arg(fileLabel(path));
            return Kind::Unknown;
        }
        return Kind::Xls;
    }
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("csv") || suffix == QLatin1String("txt")) return Kind::Text;
    *error = QStringLiteral("文件“%1”不是表格文件（只能导入xlsx、xls和csv）。").arg(fileLabel(path));
    return Kind::Unknown;
}

}  // namespace

// Picks the reader, then shapes its RawSheet in a fixed order: merged values are spread first,
// because the header search and the two-level titles read the filled cells; then come the header,
// the width and the data rows. On failure ok stays false, with either an error text or cancelled
// set.
ReadResult readSpreadsheet(const QString& path, const Progress& progress) {
    ReadResult result;
    result.sheet.fileName = path;
    QString error;
    RawResult raw;
    switch (sniff(path, &error)) {
    case Kind::Xlsx:
        result.sheet.format = QStringLiteral("xlsx");
        raw = readXlsx(path, progress);
        break;
    case Kind::Xls:
        result.sheet.format = QStringLiteral("xls");
        raw = readXls(path, progress);
        break;
    case Kind::Text:
        result.sheet.format = QStringLiteral("csv");
        raw = readCsv(path, progress);
        break;
    case Kind::Unknown:
        result.error = error;
        return result;
    }
    if (!raw.ok) {
        result.cancelled = raw.cancelled;
        result.error = raw.error;
        return result;
    }
    RawSheet& rs = raw.sheet;
    result.sheet.sheetName = rs.sheetName;
    result.sheet.date1904 = rs.date1904;

    // A merged range's value stands in each of its cells: a site merged over three rows
    // belongs to all three.
    QHash<int, int> indexOfRow;
    // Readers may skip empty rows, so a sheet row number is not an index into rows.
    for (int i = 0; i < rs.rowNumbers.size(); ++i) indexOfRow.insert(rs.rowNumbers[i], i);
    for (const RawSheet::Merge& m : rs.merges) {
        const auto top = indexOfRow.constFind(m.firstRow);
        if (top == indexOfRow.constEnd() || m.lastRow - m.firstRow > 100000 || m.lastColumn - m.firstColumn > 1000)
            continue;
        // Copied before the loop, which may lengthen this very row and overwrites its cells.
        const QVariant value = rs.rows[top.value()].value(m.firstColumn);
        for (int r = m.firstRow; r <= m.lastRow; ++r) {
            auto it = indexOfRow.constFind(r);
            if (it == indexOfRow.constEnd()) continue;  // an empty row inside a merge stays empty
            QVariantList& cells = rs.rows[it.value()];
            while (cells.size() <= m.lastColumn) cells << QVariant();
            for (int c = m.firstColumn; c <= m.lastColumn; ++c) cells[c] = value;
        }
    }

    // The header is the first row with a cell that is not blank, looked for no further than the
    // named data range.
    int header = -1;
    for (int i = 0; i < rs.rows.size() && header < 0; ++i) {
        if (rs.dataLastRow > 0 && rs.rowNumbers[i] > rs.dataLastRow) break;
        for (const QVariant& v : rs.rows[i])
            if (!isBlank(v)) {
                header = i;
                break;
            }
    }
    if (header < 0) {
        result.error = QStringLiteral("文件“%1”的工作表“%2”中没有数据。").arg(fileLabel(path), rs.sheetName);
        return result;
    }
    const int headerRow = rs.rowNumbers[header];
    // Two header rows when a range merged in the header row spans columns or both rows.
    bool twoLevel = false;
    for (const RawSheet::Merge& m : rs.merges)
        if (m.firstRow == headerRow && (m.lastColumn > m.firstColumn || m.lastRow == headerRow + 1)) twoLevel = true;
    // The second header row must directly follow the first; readers leave out empty rows, so the
    // next stored row may lie further down.
    twoLevel = twoLevel && header + 1 < rs.rows.size() && rs.rowNumbers[header + 1] == headerRow + 1;

    int width = 0;
    // The widest row sets the width, so data to the right of the last header still gets a column.
    for (int i = header; i < rs.rows.size(); ++i) width = std::max(width, int(rs.rows[i].size()));
    if (rs.dataLastColumn >= 0) width = std::min(width, rs.dataLastColumn + 1);
    QStringList& headers = result.sheet.headers;
    for (int c = 0; c < width; ++c) {
        QString upper = headerText(rs.rows[header].value(c));
        if (twoLevel) {
            const QString lower = headerText(rs.rows[header + 1].value(c));
            // "Amount" merged over two columns with "Debit" and "Credit" below gives
            // "Amount|Debit" and "Amount|Credit". A title merged over both rows reads the same
            // twice and is kept once.
            if (!lower.isEmpty() && lower != upper) upper = upper.isEmpty() ? lower : upper + QLatin1Char('|') + lower;
        }
        // A column without a title gets one from its letters, such as "列C", so that it can still
        // be chosen.
        headers << (upper.isEmpty() ? QStringLiteral("列%1").arg(columnName(c)) : upper);
    }

    for (int i = header + (twoLevel ? 2 : 1); i < rs.rows.size(); ++i) {
        if (rs.dataLastRow > 0 && rs.rowNumbers[i] > rs.dataLastRow) break;
        QVariantList cells = rs.rows[i].mid(0, width);
        bool blank = true;
        for (const QVariant& v : cells) blank = blank && isBlank(v);
        // A blank row is dropped unless the reader noted an error on it, which has to reach the
        // report.
        if (blank && rs.rowErrors[i].isEmpty()) continue;
        while (cells.size() < width) cells << QVariant();
        // The sheet's own row number goes along, since dropped rows make the index differ from it.
        result.sheet.rows << SheetRow{rs.rowNumbers[i], cells, rs.rowErrors[i]};
    }
    result.ok = true;
    return result;
}

}  // namespace importexcel
