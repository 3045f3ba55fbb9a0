/*
 * Builds SQL fragments, keys and digests from text, checks typed dates and waybill numbers, and
 * walks data sets record by record. The two checks answer in opposite senses: CheckDateRange
 * returns true for bad input, CheckWaybillNo for a good number. JoinFieldValues and
 * BuildInCondition walk the caller's own data set under a WalkGuard, while DeltaToList walks a
 * scratch copy and leaves the source's position alone. What outlives a call is one compiled
 * pattern behind a mutex and a random generator per thread.
 */
#include "ucommon.h"
#include "usqltext.h"

#include <platform/busycursor.h>
#include <platform/clientdataset.h>
#include <platform/datasource.h>
#include <platform/dbgrideh.h>
#include <platform/dblookupcomboboxeh.h>
#include <platform/messageservice.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUuid>

// PCRE2 needs the width defined before its header is included; 8 selects the byte-wise functions,
// which fit the UTF-8 text passed below.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <iconv.h>

#include <cerrno>
#include <mutex>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>

using platform::MessageService;

QString NewGuidString() {
    // A random (version 4) GUID from a per-thread generator seeded once from the system's
    // entropy. The system source costs microseconds per call (a CPU instruction that may trap in
    // a virtual machine), paid per row by batch entry and imports; a GUID is a key, not a secret.
    thread_local std::mt19937_64 generator = [] {
        quint32 seed[16];
        QRandomGenerator::system()->fillRange(seed);
        std::seed_seq sequence(std::begin(seed), std::end(seed));
        return std::mt19937_64(sequence);
    }();
    // Two 64-bit draws supply the 128 bits; six of them are then overwritten by the version and
    // variant marks.
    const quint64 high = generator(), low = generator();
    QUuid guid;
    guid.data1 = uint(high >> 32);
    guid.data2 = ushort(high >> 16);
    guid.data3 = ushort((high & 0x0fff) | 0x4000);  // version 4
    // Takes the bytes from the top down: i = 0 shifts by 56 and i = 7 by 0.
    for (int i = 0; i < 8; ++i) guid.data4[i] = uchar(low >> (56 - 8 * i));
    guid.data4[0] = uchar((guid.data4[0] & 0x3f) | 0x80);  // the RFC 4122 variant
    return guid.toString(QUuid::WithBraces).toUpper();
}

void SplitToList(QStringList& list, const QString& text, const QString& separator) {
    list.clear();
    if (separator.isEmpty()) return;
    qsizetype pos = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, pos);
        // With "a;;b" and ";" the hits are at 1 and 2, which add "a" and an empty line; the search
        // from 3 finds nothing, so "b" is left out.
        if (at < 0) break;
        list.append(text.mid(pos, at - pos));
        pos = at + separator.size();
    }
}

namespace {

// Date-time boxes hold "yyyy-MM-dd hh:mm:ss"; a date alone means its midnight. Times are
// compared as written, without a time zone, so a daylight-saving change cannot shift a span.
std::optional<QDateTime> parseDateTime(const QString& text) {
    // Simplifying first lets stray or repeated blanks pass; what remains must be a date, or a date
    // and a time.
    const QStringList parts = text.simplified().split(u' ', Qt::SkipEmptyParts);
    if (parts.isEmpty() || parts.size() > 2) return std::nullopt;
    const QDate date = QDate::fromString(parts[0], QStringLiteral("yyyy-M-d"));
    if (!date.isValid()) return std::nullopt;
    QTime time(0, 0);
    if (parts.size() == 2) {
        time = QTime::fromString(parts[1], QStringLiteral("H:m:s"));
        // Seconds may be left out, so "8:05" is read as 08:05:00.
        if (!time.isValid()) time = QTime::fromString(parts[1], QStringLiteral("H:m"));
        if (!time.isValid()) return std::nullopt;
    }
    return QDateTime(date, time, QTimeZone::utc());
}

void warn(const QString& text, const QString& caption) {
    MessageService::instance().show(text, caption, MessageService::Icon::Warning, MessageService::Buttons::Ok);
}

}  // namespace

bool CheckDateRange(const QString& startText, const QString& endText, int maxDays, bool show) {
    const auto start = parseDateTime(startText);
    const auto end = parseDateTime(endText);
    if (!start || !end) {
        if (show) warn(QStringLiteral("详细：您所输入的日期时间错误！"), QStringLiteral("日期时间格式"));
        return true;
    }
    if (*start > *end) {
        if (show) warn(QStringLiteral("详细：结束日期不能比开始日期还早！"), QStringLiteral("日期时间错误"));
        return true;
    }
    // Counts in seconds, so exactly maxDays still passes: with 31 the limit is 2678400 seconds,
    // and one second more is refused. The 64-bit product keeps a large maxDays from overflowing an
    // int.
    if (start->secsTo(*end) > qint64(maxDays) * 86400) {
        if (show)
            warn(QStringLiteral("详细：结束日期不能超过开始日期\"") % QString::number(maxDays) %
                     QStringLiteral("\"天！"),
                 QStringLiteral("日期时间错误"));
        return true;
    }
    return false;
}

namespace {

// The compiled waybill pattern, kept while the pattern text stays the same (it normally is
// the one global value "AllBill") and freed when the library goes.
class WaybillPattern {
public:
    ~WaybillPattern() { release(); }

    // 1 match, 0 no match, -1 the pattern or the match failed.
    int match(const QString& number, const QString& pattern) {
        // The lock covers the compiling as well as the match, because another thread could
        // otherwise free the code or overwrite the match data in use.
        std::lock_guard lock(m_mutex);
        if (!m_compiled || pattern != m_pattern) compile(pattern);
        if (!m_code) return -1;
        const QByteArray subject = number.toUtf8();
        const int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(subject.constData()),
                                   PCRE2_SIZE(subject.size()), 0, 0, m_matchData, nullptr);
        if (rc >= 0) return 1;
        return rc == PCRE2_ERROR_NOMATCH ? 0 : -1;
    }

private:
    // Marks the pattern as tried before compiling it, so an empty or faulty pattern is not
    // compiled again on each call; match then sees a null code and returns -1.
    void compile(const QString& pattern) {
        release();
        m_pattern = pattern;
        m_compiled = true;
        if (pattern.isEmpty()) return;
        const QByteArray text = pattern.toUtf8();
        int errorCode = 0;
        PCRE2_SIZE errorOffset = 0;
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(text.constData()), PCRE2_SIZE(text.size()), PCRE2_UTF,
                               &errorCode, &errorOffset, nullptr);
        if (!m_code) return;
        m_matchData = pcre2_match_data_create_from_pattern(m_code, nullptr);
        // Code and match data exist together or not at all, so match needs to test only the code.
        if (!m_matchData) {
            pcre2_code_free(m_code);
            m_code = nullptr;
        }
    }

    // Both PCRE2 free functions accept null, so this also works before the first compile and after
    // a failed one.
    void release() {
        pcre2_match_data_free(m_matchData);
        pcre2_code_free(m_code);
        m_matchData = nullptr;
        m_code = nullptr;
        m_compiled = false;
    }

    std::mutex m_mutex;
    QString m_pattern;
    bool m_compiled = false;  // m_pattern has been tried; m_code is null when it failed
    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_matchData = nullptr;
};

WaybillPattern& waybillPattern() {
    static WaybillPattern pattern;
    return pattern;
}

}  // namespace

bool CheckWaybillNo(const QString& number, const QString& pattern, bool show) {
    // A result of -1 also ends as false, but without the warning, since a broken pattern says
    // nothing about the number.
    const int result = waybillPattern().match(number, pattern);
    if (result == 0 && show)
        warn(QStringLiteral("详细：运单编号\"") % number % QStringLiteral("\"不是本公司的单号！"),
             QStringLiteral("单号错误"));
    return result == 1;
}

namespace {

// Length of a UTF-8 character judged by its first byte: 0xE4 gives 3. A byte that cannot start a
// character counts as 1, so the caller's loop still moves on.
qsizetype utf8SequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;
}

QByteArray toCodePage936(const QString& text) {
    iconv_t cd = iconv_open("CP936", "UTF-8");
    // Some iconv libraries know the code page only by its other name.
    if (cd == reinterpret_cast<iconv_t>(-1)) cd = iconv_open("GBK", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("code page 936 (GBK) conversion is not available");

    QByteArray in = text.toUtf8();
    QByteArray out;
    out.resize(in.size() * 2 + 16);
    char* inPtr = in.data();
    size_t inLeft = size_t(in.size());
    char* outPtr = out.data();
    size_t outLeft = size_t(out.size());
    while (inLeft > 0) {
        // On an error iconv leaves the pointers just past what it has converted, so the loop
        // resumes there after making room or replacing the character. Success means the whole
        // input is used up.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != size_t(-1)) break;
        if (errno == E2BIG) {
            // Resizing may move the buffer, so the write position is kept as an offset and the
            // pointer rebuilt from it.
            const qsizetype used = outPtr - out.data();
            out.resize(out.size() * 2);
            outPtr = out.data() + used;
            outLeft = size_t(out.size() - used);
        } else {
            // Not in GBK (or cut short): one '?' for the character, as Windows writes it.
            const qsizetype skip =
                qMin<qsizetype>(utf8SequenceLength(static_cast<unsigned char>(*inPtr)), qsizetype(inLeft));
            inPtr += skip;
            inLeft -= size_t(skip);
            if (outLeft == 0) {
                const qsizetype used = outPtr - out.data();
                out.resize(out.size() * 2);
                outPtr = out.data() + used;
                outLeft = size_t(out.size() - used);
            }
            *outPtr++ = '?';
            --outLeft;
        }
    }
    iconv_close(cd);
    out.resize(outPtr - out.data());
    return out;
}

}  // namespace

QString MD5Hex(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(toCodePage936(text), QCryptographicHash::Md5).toHex());
}

namespace {
// Disables the data set's controls and remembers the current record for the walk; both are
// restored on every way out.
class WalkGuard {
public:
    // Controls are disabled before the walk starts, so bound controls do not follow each step.
    explicit WalkGuard(platform::ClientDataSet& dataSet) : m_dataSet(dataSet) {
        m_dataSet.disableControls();
        m_mark = m_dataSet.bookmark();
    }
    ~WalkGuard() {
        // An exception leaving a destructor would end the program, so a failed return to the
        // record is dropped and the controls are still enabled.
        try {
            if (m_dataSet.bookmarkValid(m_mark)) m_dataSet.gotoBookmark(m_mark);
        } catch (...) {}
        m_dataSet.enableControls();
    }
    WalkGuard(const WalkGuard&) = delete;
    WalkGuard& operator=(const WalkGuard&) = delete;

private:
    platform::ClientDataSet& m_dataSet;
    platform::Bookmark m_mark;
};
}  // namespace

QString JoinFieldValues(platform::ClientDataSet& dataSet, const QString& fieldName, const QString& separator) {
    QString result;
    WalkGuard guard(dataSet);
    dataSet.first();
    const int count = dataSet.recordCount();
    for (int i = 0; i < count; ++i) {
        result += dataSet.asString(fieldName);
        // The separator goes between values only, so one record gives its bare text and an empty
        // data set an empty string.
        if (i < count - 1) result += separator;
        dataSet.next();
    }
    return result;
}

QString BuildInCondition(platform::ClientDataSet& dataSet, const QString& fieldName, const QString& column,
                         int chunkSize) {
    QString result;
    QString chunk;
    // Closes the current chunk as one bracketed condition and empties it, so the next value starts
    // a new list.
    const auto flush = [&] {
        if (result.isEmpty())
            result = QStringLiteral("(") + column + QStringLiteral(" in (") + chunk + QStringLiteral("))");
        else
            result += QStringLiteral("or(") + column + QStringLiteral(" in (") + chunk + QStringLiteral("))");
        chunk.clear();
    };
    WalkGuard guard(dataSet);
    dataSet.first();
    const int count = dataSet.recordCount();
    for (int i = 0; i < count; ++i) {
        // Quoted here as well: a site name with a quote must not end the literal early.
        const QString value = QuoteSql(dataSet.asString(fieldName));
        if (chunk.isEmpty())
            chunk = QLatin1Char('\'') + value + QLatin1Char('\'');
        else
            chunk += QStringLiteral(",'") + value + QLatin1Char('\'');
        // With values A, B, C and a chunk size of 2, the list closes after B (i = 1), and C is
        // left for the flush after the loop. A size of zero or less never closes here, so all
        // values share one list.
        if (chunkSize > 0 && (i + 1) % chunkSize == 0) flush();
        dataSet.next();
    }
    // When the count is a multiple of the chunk size nothing is left over, and flushing would add
    // an invalid empty list.
    if (!chunk.isEmpty()) flush();
    return QStringLiteral("(") + result + QStringLiteral(")");
}

void DeltaToList(platform::ClientDataSet& source, platform::ClientDataSet& scratch, QStringList& list,
                 const QString& fieldName) {
    // Replaces whatever scratch held; the list is not cleared, so lines from earlier calls stay.
    scratch.setData(source.delta());
    if (scratch.isEmpty()) return;
    scratch.first();
    while (!scratch.eof()) {
        if (fieldName.isEmpty()) {
            QString line;
            for (int f = 0; f < scratch.fieldCount(); ++f) line += scratch.field(f).asString() + QLatin1Char(' ');
            list.append(line);
        } else {
            list.append(scratch.asString(fieldName));
        }
        scratch.next();
    }
}

void SetFlagOnSelectedRows(platform::DBGridEh& grid, const QString& fieldName, int mode) {
    platform::ClientDataSet* dataSet = grid.dataSet();
    if (!dataSet) return;
    platform::BusyCursor busy;
    dataSet->disableControls();
    // Enables the controls again even when edit or post throws partway; rows posted before the
    // error keep their new value.
    struct Enable {
        platform::ClientDataSet* d;
        ~Enable() { d->enableControls(); }
    } enable{dataSet};
    const QList<platform::Bookmark> rows = grid.selectedBookmarks();
    for (const platform::Bookmark& mark : rows) {
        // A row whose bookmark can no longer be reached is skipped and the walk goes on.
        if (!dataSet->gotoBookmark(mark)) continue;
        dataSet->edit();
        if (mode == 0 || mode == 1)
            dataSet->setValue(fieldName, mode);
        else if (mode == 2)
            dataSet->setValue(fieldName, qAbs(dataSet->asInteger(fieldName) - 1));
        dataSet->post();
    }
}

void ResolveLookupText(platform::DBLookupComboboxEh& combo) {
    platform::DataSource* source = combo.dataSource();
    const bool bound = source && source->dataSet();
    // A bound box whose record is not in edit keeps its text untouched, matched or not.
    if (bound && !source->isEditing()) return;
    const QString text = combo.text();
    if (text.isEmpty()) return;
    if (platform::ClientDataSet* list = combo.listSource()) {
        // The fields are tried in order and the first hit wins, so a text that is one row's list
        // text and another row's key resolves to the former.
        for (const QString& field : {combo.listField(), combo.keyField(), combo.indexField()}) {
            if (field.isEmpty() || list->fieldIndex(field) < 0) continue;
            const int row = combo.findListRow(field, text);
            if (row >= 0) {
                const int keyIndex = list->fieldIndex(combo.keyField());
                // The key text replaces what was typed; if the list lacks the key field, the typed
                // text stays.
                if (keyIndex >= 0) combo.setText(list->textAt(row, keyIndex));
                return;
            }
        }
    }
    // No field matched: the user is put back into the box, which is then emptied.
    if (!bound || source->isEditing()) combo.setFocus();
    combo.setText(QString());
}
