#include <platform/inistorage.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSaveFile>

#include <algorithm>

namespace platform {

namespace {

struct Line {
    enum class Kind { Other, Section, Entry };
    QByteArray raw;  // as in the file, without its line feed
    Kind kind = Kind::Other;
    QString name;   // section or key name, trimmed
    QString value;  // entry value, trimmed and unquoted
};

struct Document {
    QList<Line> lines;
    QByteArray lineEnd = "\n";
};

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString unquote(const QString& value) {
    if (value.size() >= 2) {
        const QChar first = value.front();
        if ((first == u'"' || first == u'\'') && value.back() == first) return value.mid(1, value.size() - 2);
    }
    return value;
}

Line parseLine(const QByteArray& raw, bool first) {
    Line line;
    line.raw = raw;
    QByteArray bytes = raw;
    if (first && bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
    const QString text = QString::fromUtf8(bytes).trimmed();
    if (text.isEmpty() || text.startsWith(u';')) return line;
    if (text.startsWith(u'[')) {
        qsizetype close = text.indexOf(u']');
        if (close < 0) close = text.size();
        line.kind = Line::Kind::Section;
        line.name = text.mid(1, close - 1).trimmed();
        return line;
    }
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0) return line;
    const QString key = text.left(eq).trimmed();
    if (key.isEmpty()) return line;
    line.kind = Line::Kind::Entry;
    line.name = key;
    line.value = unquote(text.mid(eq + 1).trimmed());
    return line;
}

Document parse(const QByteArray& content) {
    Document doc;
    if (content.isEmpty()) return doc;
    QList<QByteArray> raws = content.split('\n');
    if (content.endsWith('\n')) raws.removeLast();
    if (!raws.isEmpty() && raws.front().endsWith('\r')) doc.lineEnd = "\r\n";
    for (qsizetype i = 0; i < raws.size(); ++i) {
        QByteArray raw = raws[i];
        if (raw.endsWith('\r')) raw.chop(1);
        doc.lines.append(parseLine(raw, i == 0));
    }
    return doc;
}

QByteArray serialize(const Document& doc) {
    QByteArray out;
    for (const Line& line : doc.lines) {
        out += line.raw;
        out += doc.lineEnd;
    }
    return out;
}

// Index of the header of the first section of that name, or -1.
qsizetype findSection(const Document& doc, const QString& section) {
    for (qsizetype i = 0; i < doc.lines.size(); ++i) {
        const Line& line = doc.lines[i];
        if (line.kind == Line::Kind::Section && sameName(line.name, section)) return i;
    }
    return -1;
}

// One past the last line belonging to the section whose header is at `header`.
qsizetype sectionEnd(const Document& doc, qsizetype header) {
    qsizetype i = header + 1;
    while (i < doc.lines.size() && doc.lines[i].kind != Line::Kind::Section) ++i;
    return i;
}

qsizetype findKey(const Document& doc, qsizetype header, const QString& key) {
    const qsizetype end = sectionEnd(doc, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line& line = doc.lines[i];
        if (line.kind == Line::Kind::Entry && sameName(line.name, key)) return i;
    }
    return -1;
}

// The line of `key` in `section` (names as the caller gave them, blanks around them ignored), or
// -1 when the section or the key is missing.
qsizetype findEntry(const Document& doc, const QString& section, const QString& key) {
    const qsizetype header = findSection(doc, section.trimmed());
    return header < 0 ? -1 : findKey(doc, header, key.trimmed());
}

bool hasLineBreak(const QString& text) {
    return text.contains(u'\n') || text.contains(u'\r');
}

QString checkSection(const QString& section) {
    const QString name = section.trimmed();
    if (name.isEmpty()) return QStringLiteral("INI 节名为空");
    if (hasLineBreak(name) || name.contains(u']')) return QStringLiteral("INI 节名不能含有换行或“]”：") % name;
    return QString();
}

QString checkKey(const QString& key) {
    const QString name = key.trimmed();
    if (name.isEmpty()) return QStringLiteral("INI 键名为空");
    if (hasLineBreak(name) || name.contains(u'=') || name.startsWith(u';') || name.startsWith(u'['))
        return QStringLiteral("INI 键名不能含有换行或“=”，也不能以“;”或“[”开头：") % name;
    return QString();
}

// A value is written so that reading it back gives the same text: surrounding blanks or
// surrounding quotes would otherwise be taken away on reading.
QByteArray entryText(const QString& key, const QString& value) {
    QString stored = value;
    const bool padded = !value.isEmpty() && (value.front().isSpace() || value.back().isSpace());
    if (padded || unquote(value) != value) stored = u'"' % value % u'"';
    return (key.trimmed() % u'=' % stored).toUtf8();
}

Line makeLine(const QByteArray& raw) {
    return parseLine(raw, false);
}

}  // namespace

IniStorage::IniStorage(QString filePath) : m_filePath(std::move(filePath)) {}

bool IniStorage::fileExists() const {
    return QFileInfo(m_filePath).isFile();
}

namespace {

// Parsed files shared by every storage of the process, keyed by path and checked against the
// file's bytes on every use. A grid restore reads dozens of keys; parsing the whole file for
// each of them would make opening a form noticeably slow, while reading and comparing the
// bytes is cheap and catches every change, whoever made it.
struct CachedFile {
    QByteArray bytes;
    Document doc;
};

QMutex cacheMutex;
QHash<QString, CachedFile>& cache() {
    static QHash<QString, CachedFile> files;
    return files;
}

QString cacheKey(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

// Reads the file; a missing one is an empty document. False when the file is there but
// cannot be read, so that a write never replaces content it did not see.
bool loadDocument(const QString& path, Document& doc, QString* error) {
    const QFileInfo info(path);
    const QString key = cacheKey(path);
    QMutexLocker lock(&cacheMutex);
    if (!info.exists()) {
        cache().remove(key);
        doc = Document();
        return true;
    }
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("无法读取 INI 文件 ") % path % QStringLiteral("：") %
                     (info.isDir() ? QStringLiteral("这是一个文件夹") : file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    const auto it = cache().constFind(key);
    if (it != cache().constEnd() && it->bytes == bytes) {
        doc = it->doc;  // shared, copied only when changed
        return true;
    }
    doc = parse(bytes);
    cache().insert(key, CachedFile{bytes, doc});
    return true;
}

bool saveDocument(const QString& path, const Document& doc, QString& error) {
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        error = QStringLiteral("无法创建文件夹 ") % info.absolutePath();
        return false;
    }
    QSaveFile file(path);
    // A writable file in a read-only folder is still written, in place.
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("无法写入 INI 文件 ") % path % QStringLiteral("：") % file.errorString();
        return false;
    }
    const QByteArray bytes = serialize(doc);
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        error = QStringLiteral("无法写入 INI 文件 ") % path % QStringLiteral("：") % file.errorString();
        return false;
    }
    QMutexLocker lock(&cacheMutex);
    cache().insert(cacheKey(path), CachedFile{bytes, doc});
    return true;
}

void setValue(Document& doc, const QString& section, const QString& key, const QString& value) {
    const QByteArray raw = entryText(key, value);
    qsizetype header = findSection(doc, section);
    if (header < 0) {
        if (!doc.lines.isEmpty() && !doc.lines.back().raw.trimmed().isEmpty()) doc.lines.append(Line());
        doc.lines.append(makeLine((u'[' % section.trimmed() % u']').toUtf8()));
        doc.lines.append(makeLine(raw));
        return;
    }
    const qsizetype at = findKey(doc, header, key);
    if (at >= 0) {
        // The key keeps the spelling it already has in the file.
        doc.lines[at] = makeLine(entryText(doc.lines[at].name, value));
        return;
    }
    // After the section's last entry, so blank lines and comments before the next section stay
    // where they are.
    qsizetype insertAt = header + 1;
    const qsizetype end = sectionEnd(doc, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        if (doc.lines[i].kind == Line::Kind::Entry) insertAt = i + 1;
    }
    doc.lines.insert(insertAt, makeLine(raw));
}

}  // namespace

QString IniStorage::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    Document doc;
    if (!loadDocument(m_filePath, doc, nullptr)) return defaultValue;
    const qsizetype at = findEntry(doc, section, key);
    if (at < 0) return defaultValue;
    return doc.lines[at].value;
}

int IniStorage::readInteger(const QString& section, const QString& key, int defaultValue) const {
    bool ok = false;
    const int value = readString(section, key).toInt(&ok, 10);
    return ok ? value : defaultValue;
}

bool IniStorage::sectionExists(const QString& section) const {
    Document doc;
    return loadDocument(m_filePath, doc, nullptr) && findSection(doc, section.trimmed()) >= 0;
}

bool IniStorage::valueExists(const QString& section, const QString& key) const {
    Document doc;
    if (!loadDocument(m_filePath, doc, nullptr)) return false;
    return findEntry(doc, section, key) >= 0;
}

QStringList IniStorage::sections() const {
    Document doc;
    QStringList names;
    if (!loadDocument(m_filePath, doc, nullptr)) return names;
    for (const Line& line : doc.lines) {
        if (line.kind == Line::Kind::Section &&
            std::none_of(names.cbegin(), names.cend(), [&](const QString& n) { return sameName(n, line.name); }))
            names.append(line.name);
    }
    return names;
}

QStringList IniStorage::keys(const QString& section) const {
    Document doc;
    QStringList names;
    if (!loadDocument(m_filePath, doc, nullptr)) return names;
    const qsizetype header = findSection(doc, section.trimmed());
    if (header < 0) return names;
    const qsizetype end = sectionEnd(doc, header);
    for (qsizetype i = header + 1; i < end; ++i) {
        const Line& line = doc.lines[i];
        if (line.kind == Line::Kind::Entry &&
            std::none_of(names.cbegin(), names.cend(), [&](const QString& n) { return sameName(n, line.name); }))
            names.append(line.name);
    }
    return names;
}

bool IniStorage::writeString(const QString& section, const QString& key, const QString& value) {
    return writeValues(section, {{key, value}});
}

bool IniStorage::writeInteger(const QString& section, const QString& key, int value) {
    return writeString(section, key, QString::number(value));
}

bool IniStorage::writeValues(const QString& section, const QList<std::pair<QString, QString>>& values) {
    m_lastError = checkSection(section);
    if (!m_lastError.isEmpty()) return false;
    for (const auto& [key, value] : values) {
        m_lastError = checkKey(key);
        if (m_lastError.isEmpty() && hasLineBreak(value))
            m_lastError = QStringLiteral("INI 值不能含有换行：") % key.trimmed();
        if (!m_lastError.isEmpty()) return false;
    }
    Document doc;
    if (!loadDocument(m_filePath, doc, &m_lastError)) return false;
    for (const auto& [key, value] : values) setValue(doc, section.trimmed(), key.trimmed(), value);
    return saveDocument(m_filePath, doc, m_lastError);
}

bool IniStorage::deleteKey(const QString& section, const QString& key) {
    m_lastError.clear();
    Document doc;
    if (!loadDocument(m_filePath, doc, &m_lastError)) return false;
    const qsizetype at = findEntry(doc, section, key);
    if (at < 0) return true;
    doc.lines.removeAt(at);
    return saveDocument(m_filePath, doc, m_lastError);
}

bool IniStorage::eraseSection(const QString& section) {
    m_lastError.clear();
    Document doc;
    if (!loadDocument(m_filePath, doc, &m_lastError)) return false;
    const qsizetype header = findSection(doc, section.trimmed());
    if (header < 0) return true;
    doc.lines.remove(header, sectionEnd(doc, header) - header);
    return saveDocument(m_filePath, doc, m_lastError);
}

}  // namespace platform
