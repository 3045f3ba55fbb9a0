#include <platform/clientdataset.h>
#include <platform/displayformat.h>

#include "columnstore.h"
#include "storeloader.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>

#ifdef BALANCE_HAVE_SQL_FILTER
#include <sqlt/filter.h>
#endif

namespace platform {

namespace {

std::atomic<quint64> g_epochs{0};

enum class SlotState : quint8 { Unmodified, Modified, Inserted, Deleted, Pending, Dead };

struct SlotMeta {
    SlotState state = SlotState::Unmodified;
    UpdateStatus loaded = UpdateStatus::Unmodified; // status a delta record was loaded with
    quint32 logSeq = 0;                             // 0 = not in the change log
};

struct IndexDef {
    QString name;
    QStringList fields;
    QList<bool> descending;
};

struct FieldAttr {
    bool readOnly = false;
    bool visible = true;
    QString label;
    QString format;
};

QString upperKey(const QString &s) {
    return s.trimmed().toUpper();
}

std::string asciiUpper(std::string_view s) {
    std::string r(s);
    for (char &c : r)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    // trim blanks the parser may keep
    while (!r.empty() && r.back() == ' ')
        r.pop_back();
    return r;
}

QString floatText(double v) {
    return QString::number(v, 'g', 15);
}

bool needsFraction(const QVariant &v) {
    if (v.isNull())
        return false;
    double d = 0;
    const int id = v.metaType().id();
    if (id == QMetaType::Double || id == QMetaType::Float) {
        d = v.toDouble();
    } else if (id == QMetaType::QString) {
        bool ok = false;
        qint64 i = v.toString().trimmed().toLongLong(&ok);
        Q_UNUSED(i);
        if (ok)
            return false;
        d = v.toString().trimmed().toDouble(&ok);
        if (!ok)
            return false;
    } else {
        return false;
    }
    return std::isfinite(d) && d != std::floor(d);
}

QString sqlLiteral(const QVariant &v) {
    if (v.isNull())
        return QStringLiteral("null");
    switch (v.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return floatText(v.toDouble());
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::QDateTime:
        return QStringLiteral("to_date('") + v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
               QStringLiteral("','yyyy-mm-dd hh24:mi:ss')");
    default: {
        QString s = v.toString();
        s.replace(QLatin1Char('\''), QStringLiteral("''"));
        return QLatin1Char('\'') + s + QLatin1Char('\'');
    }
    }
}

} // namespace

// ====================================================================== Impl

struct ClientDataSet::Impl {
    explicit Impl(ClientDataSet *owner) : q(owner) {}

    ClientDataSet *q;
    RemoteServer *server = nullptr;
    QString commandText;
    QMap<QString, QPair<QString, QVariant>> params; // upper name -> (name, value)
    int dbid = 0;
    bool readOnly = false;
    Operations ops = Operation::Insert | Operation::Modify | Operation::Delete;
    int tag = 0;

    bool active = false;
    DataSetState state = DataSetState::Inactive;
    QList<FieldDef> fields;
    QString updateTable;
    QHash<QString, int> fieldByName;
    std::unordered_map<std::string, int> fieldByUtf8;
    std::vector<FieldAttr> attrs;
    QHash<QString, FieldAttr> savedAttrs;

    ColumnStore store;
    std::vector<SlotMeta> meta;
    std::vector<quint32> natural; // every slot except Dead, in natural order
    std::vector<quint32> view;    // visible slots in display order
    mutable std::vector<qint32> posOf;
    mutable bool posDirty = true;
    int cur = -1;
    bool eof = true;
    bool bof = true;
    std::unordered_map<quint32, Row>
        originals; // values as loaded of Modified (and modified-then-deleted) slots
    quint32 nextLog = 1;
    int logCount = 0;
    quint64 epoch = 0;

    // record in edit
    quint32 editSlot = 0;
    Row editBackup;
    bool editModified = false;
    // Set while cancel() takes an appended record out of the view: views that move their
    // current row in reaction must not post the record being thrown away.
    bool cancellingInsert = false;
    qint64 insertPrevSlot = -1;
    Row keyBuffer;

    // filter and indexes
    QString filterText;
    bool filtered = false;
#ifdef BALANCE_HAVE_SQL_FILTER
    std::unique_ptr<sqlt::Filter> compiled;
#endif
    QMap<QString, IndexDef> indexes; // upper name -> definition
    QString activeIndex;             // upper name; empty = natural order
    std::vector<int> sortFields;
    std::vector<bool> sortDesc;

    int disableCount = 0;
    bool dirty = false;

    // ------------------------------------------------------------ notifications
    bool notifying() const {
        return disableCount == 0;
    }
    bool beginReset() {
        if (!notifying()) {
            dirty = true;
            return false;
        }
        Q_EMIT q->aboutToReset();
        return true;
    }
    void endReset(bool n) {
        posDirty = true;
        if (n) {
            Q_EMIT q->wasReset();
            Q_EMIT q->currentChanged(cur);
        }
    }
    void rowChanged(int row) {
        if (notifying())
            Q_EMIT q->rowChanged(row);
        else
            dirty = true;
    }
    void currentChanged() {
        if (notifying())
            Q_EMIT q->currentChanged(cur);
        else
            dirty = true;
    }
    void setState(DataSetState s) {
        if (state == s)
            return;
        state = s;
        Q_EMIT q->stateChanged(s);
        if (q->onStateChange)
            q->onStateChange(*q);
    }
    void fire(const Handler &h) {
        if (h)
            h(*q);
    }
    // The end of every load (open, setData): a new epoch, the view rebuilt, browsing, the
    // open and scroll events. A filter naming a field the new rows lack leaves them unfiltered.
    void activate(bool notified) {
        epoch = ++g_epochs;
        active = true;
        try {
            rebuildView(-1);
        } catch (...) {
            filtered = false;
            rebuildView(-1);
            endReset(notified);
            setState(DataSetState::Browse);
            throw;
        }
        endReset(notified);
        setState(DataSetState::Browse);
        fire(q->afterOpen);
        fire(q->afterScroll);
    }
    void runBefore(const BeforeHandler &h) {
        if (h && !h(*q))
            throw Abort();
    }

    // ------------------------------------------------------------ view edits
    void viewInsert(int pos, quint32 slot) {
        const bool n = notifying();
        if (n)
            Q_EMIT q->rowsAboutToBeInserted(pos, pos);
        else
            dirty = true;
        view.insert(view.begin() + pos, slot);
        posDirty = true;
        if (n)
            Q_EMIT q->rowsInserted(pos, pos);
    }
    void viewRemove(int pos) {
        const bool n = notifying();
        if (n)
            Q_EMIT q->rowsAboutToBeRemoved(pos, pos);
        else
            dirty = true;
        view.erase(view.begin() + pos);
        posDirty = true;
        if (n)
            Q_EMIT q->rowsRemoved(pos, pos);
    }
    void viewMove(int from, int to) {
        if (from == to)
            return;
        const bool n = notifying();
        if (n)
            Q_EMIT q->rowAboutToBeMoved(from, to);
        else
            dirty = true;
        const quint32 slot = view[size_t(from)];
        view.erase(view.begin() + from);
        view.insert(view.begin() + to, slot);
        posDirty = true;
        if (n)
            Q_EMIT q->rowMoved(from, to);
    }
    int rowOfSlot(quint32 slot) const {
        if (posDirty) {
            posOf.assign(meta.size(), -1);
            for (size_t i = 0; i < view.size(); ++i)
                posOf[view[i]] = qint32(i);
            posDirty = false;
        }
        return slot < posOf.size() ? posOf[slot] : -1;
    }

    // ------------------------------------------------------------ checks
    void requireActive() const {
        if (!active)
            throw DataSetError(QStringLiteral("数据集没有打开"));
    }
    void requireWritable(Operation op) const {
        requireActive();
        if (readOnly)
            throw DataSetError(QStringLiteral("数据集是只读的，不能修改"));
        if (!ops.testFlag(op)) {
            switch (op) {
            case Operation::Insert:
                throw DataSetError(QStringLiteral("数据集不允许新增记录"));
            case Operation::Modify:
                throw DataSetError(QStringLiteral("数据集不允许修改记录"));
            case Operation::Delete:
                throw DataSetError(QStringLiteral("数据集不允许删除记录"));
            }
        }
    }
    RemoteServer *requireServer() const {
        if (!server)
            throw DataSetError(QStringLiteral("数据集没有连接服务器"));
        return server;
    }
    int requireField(const QString &name) const {
        const int f = fieldByName.value(upperKey(name), -1);
        if (f < 0)
            throw DataSetError(QStringLiteral("字段\"%1\"不存在").arg(name));
        return f;
    }
    bool editing() const {
        return state == DataSetState::Edit || state == DataSetState::Insert || state == DataSetState::SetKey;
    }
    bool validRow(int row) const {
        return row >= 0 && row < int(view.size());
    }

    // ------------------------------------------------------------ values
    QString textOf(quint32 slot, int f) const {
        if (store.isNull(slot, f))
            return QString();
        switch (store.type(f)) {
        case FieldType::String:
            return store.textAt(slot, f).toString();
        case FieldType::Integer:
            return QString::number(store.intAt(slot, f));
        case FieldType::Float:
            return floatText(store.realAt(slot, f));
        case FieldType::DateTime: {
            const QDateTime dt = ColumnStore::fromCivilMs(store.intAt(slot, f));
            // The platform left out a midnight time.
            return dt.toString(dt.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd")
                                                        : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        }
        return QString();
    }
    QVariant convert(const QVariant &v, int f) const {
        return ColumnStore::convert(v, fields[f].type, fields[f].name);
    }

    // ------------------------------------------------------------ fields
    void setFields(const QList<FieldDef> &defs) {
        fields = defs;
        fieldByName.clear();
        fieldByUtf8.clear();
        attrs.assign(size_t(defs.size()), FieldAttr());
        for (qsizetype i = 0; i < defs.size(); ++i) {
            const QString key = upperKey(defs[i].name);
            if (!fieldByName.contains(key))
                fieldByName.insert(key, int(i));
            fieldByUtf8.emplace(asciiUpper(defs[i].name.trimmed().toUtf8().toStdString()), int(i));
            attrs[size_t(i)] = savedAttrs.value(key);
        }
        keyBuffer = Row(defs.size());
        resolveIndex();
    }

    // Decides the storage type of each column so that nothing the server sent is lost:
    // an integer column holding fractions becomes a float column, an unparsable number or
    // date column becomes text.
    template <typename RowAt> void widenTypes(QList<FieldDef> &defs, qsizetype rowCount, RowAt rowAt) {
        for (qsizetype f = 0; f < defs.size(); ++f) {
            FieldType t = defs[f].type;
            if (t == FieldType::String)
                continue;
            for (qsizetype r = 0; r < rowCount; ++r) {
                const Row &row = rowAt(r);
                if (f >= row.size())
                    continue;
                const QVariant &v = row[f];
                if (v.isNull())
                    continue;
                const int id = v.metaType().id();
                if (t == FieldType::Integer) {
                    if (id == QMetaType::LongLong || id == QMetaType::Int)
                        continue;
                    if (id == QMetaType::Double) {
                        const double d = v.toDouble();
                        if (d != std::floor(d) || std::fabs(d) > 9.0e18)
                            t = FieldType::Float;
                        continue;
                    }
                } else if (t == FieldType::Float) {
                    if (id == QMetaType::Double || id == QMetaType::LongLong || id == QMetaType::Int)
                        continue;
                } else if (t == FieldType::DateTime) {
                    if (id == QMetaType::QDateTime)
                        continue;
                }
                try {
                    ColumnStore::convert(v, t, defs[f].name);
                } catch (const DataSetError &) {
                    if (t == FieldType::Integer) {
                        try {
                            ColumnStore::convert(v, FieldType::Float, defs[f].name);
                            t = FieldType::Float;
                            continue;
                        } catch (const DataSetError &) {
                        }
                    }
                    t = FieldType::String;
                    break;
                }
            }
            defs[f].type = t;
        }
    }

    template <typename RowAt> void loadRows(QList<FieldDef> defs, qsizetype rowCount, RowAt rowAt) {
        widenTypes(defs, rowCount, rowAt);
        setFields(defs);
        store.reset(defs);
        store.reserve(quint32(rowCount));
        meta.clear();
        meta.reserve(size_t(rowCount));
        natural.clear();
        natural.reserve(size_t(rowCount));
        originals.clear();
        nextLog = 1;
        logCount = 0;
        for (qsizetype r = 0; r < rowCount; ++r) {
            const Row &row = rowAt(r);
            const quint32 s = store.addSlot();
            for (int f = 0; f < defs.size() && f < row.size(); ++f) {
                const QVariant &v = row[f];
                if (v.isNull())
                    continue;
                store.set(s, f,
                          sameType(v, defs[f].type) ? v
                                                    : ColumnStore::convert(v, defs[f].type, defs[f].name));
            }
            meta.push_back(SlotMeta());
            natural.push_back(s);
        }
    }
    // Rows a StoreLoader has put into their own store.
    void adoptRows(const QList<FieldDef> &defs, ColumnStore &&loaded) {
        setFields(defs);
        store = std::move(loaded);
        const quint32 rows = store.slotCount();
        meta.assign(size_t(rows), SlotMeta());
        natural.resize(size_t(rows));
        for (quint32 s = 0; s < rows; ++s)
            natural[s] = s;
        originals.clear();
        nextLog = 1;
        logCount = 0;
    }
    static bool sameType(const QVariant &v, FieldType t) {
        switch (t) {
        case FieldType::String:
            return v.metaType().id() == QMetaType::QString;
        case FieldType::Integer:
            return v.metaType().id() == QMetaType::LongLong || v.metaType().id() == QMetaType::Int;
        case FieldType::Float:
            return v.metaType().id() == QMetaType::Double;
        case FieldType::DateTime:
            return v.metaType().id() == QMetaType::QDateTime;
        }
        return false;
    }

    void resetRows() {
        store.clearRows();
        meta.clear();
        natural.clear();
        view.clear();
        originals.clear();
        posDirty = true;
        nextLog = 1;
        logCount = 0;
        cur = -1;
        eof = bof = true;
        editBackup.clear();
        editModified = false;
        insertPrevSlot = -1;
    }

    // ------------------------------------------------------------ filter
    bool passes(quint32 slot) const;
    void compileFilter(const QString &text);

    // ------------------------------------------------------------ sorting
    void resolveIndex() {
        sortFields.clear();
        sortDesc.clear();
        if (activeIndex.isEmpty())
            return;
        const auto it = indexes.constFind(activeIndex);
        if (it == indexes.cend()) {
            activeIndex.clear();
            return;
        }
        std::vector<int> fs;
        for (qsizetype i = 0; i < it->fields.size(); ++i) {
            const int f = fieldByName.value(upperKey(it->fields[i]), -1);
            if (f < 0) {
                if (!fields.isEmpty()) {
                    // The index names a field these rows lack: fall back to natural order.
                    activeIndex.clear();
                    sortFields.clear();
                    sortDesc.clear();
                }
                return;
            }
            sortFields.push_back(f);
            sortDesc.push_back(i < it->descending.size() && it->descending[i]);
        }
    }
    int compareField(quint32 a, quint32 b, int f) const {
        const bool na = store.isNull(a, f), nb = store.isNull(b, f);
        if (na || nb)
            return na == nb ? 0 : (na ? -1 : 1);
        switch (store.type(f)) {
        case FieldType::Integer:
        case FieldType::DateTime: {
            const qint64 x = store.intAt(a, f), y = store.intAt(b, f);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case FieldType::Float: {
            const double x = store.realAt(a, f), y = store.realAt(b, f);
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case FieldType::String: {
            const int c = store.textAt(a, f).compare(store.textAt(b, f), Qt::CaseSensitive);
            return c < 0 ? -1 : (c > 0 ? 1 : 0);
        }
        }
        return 0;
    }
    int compareSlots(quint32 a, quint32 b, size_t from = 0) const {
        for (size_t i = from; i < sortFields.size(); ++i) {
            int c = compareField(a, b, sortFields[i]);
            if (c)
                return sortDesc[i] ? -c : c;
        }
        return a < b ? -1 : (a > b ? 1 : 0);
    }
    // Order-preserving 64-bit key of the first sort field; ties are settled by compareSlots.
    quint64 sortKey(quint32 slot) const {
        const int f = sortFields[0];
        quint64 k = 0;
        if (!store.isNull(slot, f)) {
            switch (store.type(f)) {
            case FieldType::Integer:
            case FieldType::DateTime:
                k = quint64(store.intAt(slot, f)) ^ (quint64(1) << 63);
                break;
            case FieldType::Float: {
                double d = store.realAt(slot, f);
                if (d == 0.0)
                    d = 0.0; // -0 and +0 compare equal
                quint64 bits;
                std::memcpy(&bits, &d, sizeof bits);
                k = (bits >> 63) ? ~bits : (bits | (quint64(1) << 63));
                break;
            }
            case FieldType::String: {
                const QStringView t = store.textAt(slot, f);
                for (int i = 0; i < 4; ++i)
                    k = (k << 16) | (i < t.size() ? quint64(t[i].unicode()) : 0);
                break;
            }
            }
        }
        return sortDesc[0] ? ~k : k;
    }
    void sortView() {
        if (sortFields.empty() || view.size() < 2)
            return;
        struct Item {
            quint64 key;
            quint32 slot;
        };
        std::vector<Item> items(view.size());
        if (store.type(sortFields[0]) == FieldType::String) {
            // Text: rank the values once (one sort of the texts themselves), then sort by rank.
            struct Text {
                QStringView text;
                bool null;
                quint32 slot;
            };
            const int f = sortFields[0];
            std::vector<Text> texts(view.size());
            for (size_t i = 0; i < view.size(); ++i)
                texts[i] = Text{store.textAt(view[i], f), store.isNull(view[i], f), view[i]};
            std::sort(texts.begin(), texts.end(), [](const Text &x, const Text &y) {
                if (x.null != y.null)
                    return x.null;
                return x.text.compare(y.text, Qt::CaseSensitive) < 0;
            });
            quint64 rank = 0;
            for (size_t i = 0; i < texts.size(); ++i) {
                if (i > 0 && (texts[i].null != texts[i - 1].null || texts[i].text != texts[i - 1].text))
                    ++rank;
                items[i] = Item{sortDesc[0] ? ~rank : rank, texts[i].slot};
            }
        } else {
            for (size_t i = 0; i < view.size(); ++i)
                items[i] = Item{sortKey(view[i]), view[i]};
        }
        // The key decides most comparisons; equal keys fall back to the remaining sort
        // fields and then slot order. A text rank is exact, so its field is not compared again.
        const size_t from = store.type(sortFields[0]) == FieldType::String ? 1 : 0;
        std::sort(items.begin(), items.end(), [this, from](const Item &x, const Item &y) {
            if (x.key != y.key)
                return x.key < y.key;
            return compareSlots(x.slot, y.slot, from) < 0;
        });
        for (size_t i = 0; i < items.size(); ++i)
            view[i] = items[i].slot;
        posDirty = true;
    }

    // Rebuilds the visible order; keeps `keep` current when it stays visible.
    void rebuildView(qint64 keep) {
        view.clear();
        view.reserve(natural.size());
        for (quint32 s : natural) {
            const SlotState st = meta[s].state;
            if (st == SlotState::Deleted || st == SlotState::Dead)
                continue;
            if (st != SlotState::Pending && !passes(s))
                continue;
            view.push_back(s);
        }
        sortView();
        posDirty = true;
        cur = view.empty() ? -1 : 0;
        if (keep >= 0) {
            const int r = rowOfSlot(quint32(keep));
            if (r >= 0)
                cur = r;
        }
        eof = bof = view.empty();
        if (cur == 0)
            bof = true;
    }

    void purgeDead() {
        natural.erase(std::remove_if(natural.begin(), natural.end(),
                                     [this](quint32 s) { return meta[s].state == SlotState::Dead; }),
                      natural.end());
    }

    // Post-edit placement: filtered out rows leave the view, sorted ones move into place.
    void place(quint32 slot) {
        int pos = rowOfSlot(slot);
        if (pos < 0)
            return;
        if (filtered && !passes(slot)) {
            viewRemove(pos);
            cur = view.empty() ? -1 : std::min(pos, int(view.size()) - 1);
            eof = bof = view.empty();
            currentChanged();
            return;
        }
        if (sortFields.empty())
            return;
        // Find the final place among the other rows.
        int lo = 0, hi = int(view.size()) - 1; // search over view without `pos`
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            const int idx = mid < pos ? mid : mid + 1;
            if (compareSlots(view[size_t(idx)], slot) < 0)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo != pos) {
            viewMove(pos, lo);
            cur = lo;
            currentChanged();
        }
    }

    void setCurrent(int row) {
        if (row == cur)
            return;
        cur = row;
        currentChanged();
        fire(q->afterScroll);
    }

    // Makes `row` current as a search or positioning does: neither before the first nor after
    // the last record any more.
    void moveTo(int row) {
        bof = eof = false;
        setCurrent(row);
    }

    void commitSlot(quint32 s) {
        SlotMeta &m = meta[s];
        if (m.logSeq == 0)
            return;
        if (m.state == SlotState::Deleted)
            m.state = SlotState::Dead;
        else
            m.state = SlotState::Unmodified;
        m.logSeq = 0;
        --logCount;
        originals.erase(s);
    }

    Row oldRow(quint32 s) const {
        const auto it = originals.find(s);
        return it != originals.end() ? it->second : store.row(s);
    }

    std::vector<quint32> loggedSlots() const {
        std::vector<quint32> slots;
        slots.reserve(size_t(logCount));
        for (quint32 s : natural)
            if (meta[s].logSeq)
                slots.push_back(s);
        std::sort(slots.begin(), slots.end(),
                  [this](quint32 a, quint32 b) { return meta[a].logSeq < meta[b].logSeq; });
        return slots;
    }

    QString expandParams(const QString &text) const;
    std::vector<int> fieldList(const QString &names) const {
        std::vector<int> out;
        const QStringList parts = names.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &p : parts) {
            if (p.trimmed().isEmpty())
                continue;
            out.push_back(requireField(p));
        }
        if (out.empty())
            throw DataSetError(QStringLiteral("没有指定查找字段"));
        return out;
    }
    int findRow(const std::vector<int> &fs, const QVariantList &values, LocateOptions options) const;
#ifdef BALANCE_HAVE_SQL_FILTER
    class SlotAccessor;
#endif
};

// ---------------------------------------------------------------- filter glue

#ifdef BALANCE_HAVE_SQL_FILTER
class ClientDataSet::Impl::SlotAccessor : public sqlt::RowAccessor {
public:
    SlotAccessor(const ClientDataSet::Impl &impl, quint32 slot) : m_d(impl), m_slot(slot) {}
    std::optional<sqlt::Value> field(std::string_view name) const override;

private:
    const ClientDataSet::Impl &m_d;
    quint32 m_slot;
};

std::optional<sqlt::Value> ClientDataSet::Impl::SlotAccessor::field(std::string_view name) const {
    const auto it = m_d.fieldByUtf8.find(asciiUpper(name));
    if (it == m_d.fieldByUtf8.end())
        return std::nullopt;
    const int f = it->second;
    const ColumnStore &st = m_d.store;
    if (st.isNull(m_slot, f))
        return sqlt::Value(std::monostate());
    switch (st.type(f)) {
    case FieldType::Integer:
        return sqlt::Value(int64_t(st.intAt(m_slot, f)));
    case FieldType::Float:
        return sqlt::Value(st.realAt(m_slot, f));
    case FieldType::DateTime:
        return sqlt::Value(ColumnStore::fromCivilMs(st.intAt(m_slot, f))
                               .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                               .toStdString());
    case FieldType::String:
        return sqlt::Value(st.textAt(m_slot, f).toUtf8().toStdString());
    }
    return std::nullopt;
}
#endif

bool ClientDataSet::Impl::passes(quint32 slot) const {
    if (!filtered || filterText.trimmed().isEmpty())
        return true;
#ifdef BALANCE_HAVE_SQL_FILTER
    if (!compiled)
        return true;
    try {
        return compiled->matches(SlotAccessor(*this, slot));
    } catch (const std::exception &e) {
        throw DataSetError(QStringLiteral("过滤条件错误：%1").arg(QString::fromUtf8(e.what())));
    }
#else
    Q_UNUSED(slot);
    return true;
#endif
}

void ClientDataSet::Impl::compileFilter(const QString &text) {
#ifdef BALANCE_HAVE_SQL_FILTER
    if (text.trimmed().isEmpty()) {
        compiled.reset();
        return;
    }
    try {
        compiled = sqlt::Filter::compile(text.toStdString());
    } catch (const std::exception &e) {
        throw DataSetError(QStringLiteral("过滤条件\"%1\"错误：%2").arg(text, QString::fromUtf8(e.what())));
    }
#else
    if (!text.trimmed().isEmpty())
        throw DataSetError(QStringLiteral("本程序没有编入过滤表达式解析器，不能过滤"));
#endif
}

QString ClientDataSet::Impl::expandParams(const QString &text) const {
    if (params.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) { // quoted literal or name
            qsizetype j = i + 1;
            while (j < n) {
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            out += text.mid(i, j - i + 1);
            i = j + 1;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && text[i + 1] == QLatin1Char('-')) {
            qsizetype j = text.indexOf(QLatin1Char('\n'), i);
            if (j < 0)
                j = n;
            out += text.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && text[i + 1] == QLatin1Char('*')) {
            qsizetype j = text.indexOf(QStringLiteral("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            out += text.mid(i, j - i);
            i = j;
            continue;
        }
        if (c == QLatin1Char(':') && i + 1 < n &&
            (text[i + 1].isLetter() || text[i + 1] == QLatin1Char('_'))) {
            qsizetype j = i + 1;
            while (j < n && (text[j].isLetterOrNumber() || text[j] == QLatin1Char('_')))
                ++j;
            const QString name = text.mid(i + 1, j - i - 1).toUpper();
            const auto it = params.constFind(name);
            if (it != params.cend()) {
                out += sqlLiteral(it->second);
                i = j;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

int ClientDataSet::Impl::findRow(const std::vector<int> &fs, const QVariantList &values,
                                 LocateOptions options) const {
    if (values.size() < qsizetype(fs.size()))
        throw DataSetError(QStringLiteral("查找的值个数与字段个数不符"));
    const bool ci = options.testFlag(LocateOption::CaseInsensitive);
    const bool partial = options.testFlag(LocateOption::PartialKey);
    struct Key {
        int field;
        bool null;
        QString text;
        QVariant typed;
    };
    std::vector<Key> keys;
    for (size_t i = 0; i < fs.size(); ++i) {
        Key k{fs[i], values[qsizetype(i)].isNull(), QString(), QVariant()};
        if (!k.null) {
            if (store.type(fs[i]) == FieldType::String) {
                k.text = values[qsizetype(i)].toString();
                if (values[qsizetype(i)].metaType().id() == QMetaType::QDateTime ||
                    values[qsizetype(i)].metaType().id() == QMetaType::Double)
                    k.text = ColumnStore::convert(values[qsizetype(i)], FieldType::String, fields[fs[i]].name)
                                 .toString();
            } else {
                try {
                    k.typed = convert(values[qsizetype(i)], fs[i]);
                } catch (const DataSetError &) {
                    return -1; // a value the field can never hold
                }
                k.null = k.typed.isNull();
            }
        }
        keys.push_back(k);
    }
    const Qt::CaseSensitivity cs = ci ? Qt::CaseInsensitive : Qt::CaseSensitive;
    for (size_t r = 0; r < view.size(); ++r) {
        const quint32 s = view[r];
        bool all = true;
        for (const Key &k : keys) {
            const bool null = store.isNull(s, k.field);
            if (k.null || null) {
                if (k.null != null)
                    all = false;
            } else if (store.type(k.field) == FieldType::String) {
                const QStringView t = store.textAt(s, k.field);
                all = partial ? t.startsWith(k.text, cs) : t.compare(k.text, cs) == 0;
            } else {
                all = store.equalTo(s, k.field, k.typed);
            }
            if (!all)
                break;
        }
        if (all)
            return int(r);
    }
    return -1;
}

// ====================================================================== ClientDataSet

ClientDataSet::ClientDataSet(QObject *parent) : QObject(parent), d(std::make_unique<Impl>(this)) {}

ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::setRemoteServer(RemoteServer *server) {
    d->server = server;
}
RemoteServer *ClientDataSet::remoteServer() const {
    return d->server;
}
void ClientDataSet::setCommandText(const QString &text) {
    d->commandText = text;
}
QString ClientDataSet::commandText() const {
    return d->commandText;
}

void ClientDataSet::setParam(const QString &name, const QVariant &value) {
    QString n = name.trimmed();
    if (n.startsWith(QLatin1Char(':')))
        n.remove(0, 1);
    d->params.insert(n.toUpper(), qMakePair(n, value));
}
QVariant ClientDataSet::param(const QString &name) const {
    QString n = name.trimmed();
    if (n.startsWith(QLatin1Char(':')))
        n.remove(0, 1);
    return d->params.value(n.toUpper()).second;
}
QStringList ClientDataSet::paramNames() const {
    QStringList out;
    for (const auto &p : d->params)
        out << p.first;
    return out;
}
void ClientDataSet::clearParams() {
    d->params.clear();
}
void ClientDataSet::setDBID(int dbid) {
    d->dbid = dbid;
}
int ClientDataSet::dbid() const {
    return d->dbid;
}
void ClientDataSet::setReadOnly(bool on) {
    d->readOnly = on;
}
bool ClientDataSet::readOnly() const {
    return d->readOnly;
}
void ClientDataSet::setAllowedOperations(Operations ops) {
    d->ops = ops;
}
Operations ClientDataSet::allowedOperations() const {
    return d->ops;
}
void ClientDataSet::setTag(int tag) {
    d->tag = tag;
}
int ClientDataSet::tag() const {
    return d->tag;
}
QString ClientDataSet::updateTable() const {
    return d->updateTable;
}

void ClientDataSet::open() {
    if (d->active)
        return;
    RemoteServer *server = d->requireServer();
    if (d->commandText.trimmed().isEmpty())
        throw DataSetError(QStringLiteral("数据集没有查询语句"));
    // Rows go straight into a store of their own as they arrive; the data set changes only
    // once the whole result is in.
    ColumnStore loaded;
    StoreLoader loader(loaded);
    server->queryInto(d->expandParams(d->commandText), d->dbid, loader);
    if (!loader.finished())
        throw RemoteError("the server's reply to the query ended without its rows");
    const bool n = d->beginReset();
    d->resetRows();
    d->adoptRows(loader.fields(), std::move(loaded));
    d->updateTable = loader.updateTable();
    d->activate(n);
}

void ClientDataSet::close() {
    if (!d->active)
        return;
    const bool n = d->beginReset();
    d->resetRows();
    d->setFields({}); // fields come with the next opening
    d->store.reset({});
    d->active = false;
    d->epoch = ++g_epochs;
    d->endReset(n);
    d->setState(DataSetState::Inactive);
    d->fire(afterClose);
}

bool ClientDataSet::active() const {
    return d->active;
}

qint64 ClientDataSet::execute() {
    RemoteServer *server = d->requireServer();
    if (d->commandText.trimmed().isEmpty())
        throw DataSetError(QStringLiteral("数据集没有执行语句"));
    return server->execute(d->expandParams(d->commandText), d->dbid);
}

void ClientDataSet::startTransaction() {
    d->requireServer()->startTransaction();
}
void ClientDataSet::commit() {
    d->requireServer()->commit();
}
void ClientDataSet::rollback() {
    d->requireServer()->rollback();
}
bool ClientDataSet::inTransaction() const {
    return d->server && d->server->inTransaction();
}

void ClientDataSet::createDataSet(const QList<FieldDef> &fields) {
    if (fields.isEmpty())
        throw DataSetError(QStringLiteral("没有字段定义，不能创建数据集"));
    const bool n = d->beginReset();
    d->resetRows();
    d->setFields(fields);
    d->store.reset(fields);
    d->updateTable.clear();
    d->epoch = ++g_epochs;
    d->active = true;
    d->rebuildView(-1);
    d->endReset(n);
    d->setState(DataSetState::Browse);
    d->fire(afterOpen);
}

void ClientDataSet::emptyDataSet() {
    d->requireActive();
    if (d->editing())
        cancel();
    const bool n = d->beginReset();
    d->resetRows();
    d->store.reset(d->fields);
    d->epoch = ++g_epochs;
    d->endReset(n);
    d->fire(afterScroll);
}

// ---------------------------------------------------------------- fields

int ClientDataSet::fieldCount() const {
    return int(d->fields.size());
}
QList<FieldDef> ClientDataSet::fieldDefs() const {
    return d->fields;
}
int ClientDataSet::fieldIndex(const QString &name) const {
    return d->fieldByName.value(upperKey(name), -1);
}
Field ClientDataSet::fieldByName(const QString &name) {
    return Field(this, d->requireField(name));
}
Field ClientDataSet::findField(const QString &name) {
    const int f = fieldIndex(name);
    return f < 0 ? Field() : Field(this, f);
}
Field ClientDataSet::field(int index) {
    if (index < 0 || index >= fieldCount())
        throw DataSetError(QStringLiteral("字段序号%1超出范围").arg(index));
    return Field(this, index);
}

QVariant ClientDataSet::fieldValue(int f) const {
    if (f < 0 || f >= fieldCount())
        throw DataSetError(QStringLiteral("字段序号%1超出范围").arg(f));
    if (d->state == DataSetState::SetKey)
        return d->keyBuffer.value(f);
    if (!d->validRow(d->cur))
        return QVariant();
    return d->store.value(d->view[size_t(d->cur)], f);
}

void ClientDataSet::setFieldValue(int f, const QVariant &value) {
    if (f < 0 || f >= fieldCount())
        throw DataSetError(QStringLiteral("字段序号%1超出范围").arg(f));
    if (!d->editing())
        throw DataSetError(
            QStringLiteral("数据集不在编辑或新增状态，不能修改字段\"%1\"").arg(d->fields[f].name));
    if (d->fields[f].type == FieldType::Integer && needsFraction(value)) {
        // Never round money away: the column becomes a float column.
        d->store.promoteToFloat(f);
        d->fields[f].type = FieldType::Float;
    }
    const QVariant typed = d->convert(value, f);
    if (d->state == DataSetState::SetKey) {
        d->keyBuffer[f] = typed;
        return;
    }
    if (d->attrs[size_t(f)].readOnly)
        throw DataSetError(QStringLiteral("字段\"%1\"是只读的，不能修改").arg(d->fields[f].name));
    d->store.set(d->editSlot, f, typed);
    d->editModified = true;
    d->rowChanged(d->cur);
    if (onDataChange)
        onDataChange(*this, Field(this, f));
}

QVariant ClientDataSet::value(const QString &name) const {
    return fieldValue(d->requireField(name));
}
void ClientDataSet::setValue(const QString &name, const QVariant &value) {
    setFieldValue(d->requireField(name), value);
}
QString ClientDataSet::asString(const QString &name) const {
    return const_cast<ClientDataSet *>(this)->fieldByName(name).asString();
}
double ClientDataSet::asFloat(const QString &name) const {
    return const_cast<ClientDataSet *>(this)->fieldByName(name).asFloat();
}
qint64 ClientDataSet::asInteger(const QString &name) const {
    return const_cast<ClientDataSet *>(this)->fieldByName(name).asInteger();
}
QDateTime ClientDataSet::asDateTime(const QString &name) const {
    return const_cast<ClientDataSet *>(this)->fieldByName(name).asDateTime();
}
bool ClientDataSet::isNull(const QString &name) const {
    return value(name).isNull();
}

bool ClientDataSet::fieldReadOnly(int f) const {
    return d->attrs.at(size_t(f)).readOnly;
}
bool ClientDataSet::fieldVisible(int f) const {
    return d->attrs.at(size_t(f)).visible;
}
QString ClientDataSet::fieldDisplayLabel(int f) const {
    const QString &l = d->attrs.at(size_t(f)).label;
    return l.isEmpty() ? d->fields[f].name : l;
}
QString ClientDataSet::fieldDisplayFormat(int f) const {
    return d->attrs.at(size_t(f)).format;
}

void ClientDataSet::setFieldReadOnly(int f, bool on) {
    d->attrs.at(size_t(f)).readOnly = on;
    d->savedAttrs[upperKey(d->fields[f].name)] = d->attrs[size_t(f)];
}
void ClientDataSet::setFieldVisible(int f, bool on) {
    d->attrs.at(size_t(f)).visible = on;
    d->savedAttrs[upperKey(d->fields[f].name)] = d->attrs[size_t(f)];
}
void ClientDataSet::setFieldDisplayLabel(int f, const QString &label) {
    d->attrs.at(size_t(f)).label = label;
    d->savedAttrs[upperKey(d->fields[f].name)] = d->attrs[size_t(f)];
}
void ClientDataSet::setFieldDisplayFormat(int f, const QString &format) {
    d->attrs.at(size_t(f)).format = format;
    d->savedAttrs[upperKey(d->fields[f].name)] = d->attrs[size_t(f)];
}

// ---------------------------------------------------------------- navigation

int ClientDataSet::recordCount() const {
    return int(d->view.size());
}
bool ClientDataSet::isEmpty() const {
    return d->view.empty();
}
int ClientDataSet::recNo() const {
    return d->cur + 1;
}
int ClientDataSet::currentRow() const {
    return d->cur;
}

void ClientDataSet::setRecNo(int recNo) {
    d->requireActive();
    if (d->view.empty())
        return;
    checkBrowseMode();
    const int row = std::clamp(recNo - 1, 0, int(d->view.size()) - 1);
    d->moveTo(row);
}

bool ClientDataSet::cancellingInsert() const { return d->cancellingInsert; }

bool ClientDataSet::moveToRow(int row) {
    d->requireActive();
    if (!d->validRow(row))
        return false;
    if (row == d->cur)
        return true;
    // The cancel in progress places the current record itself once the row is gone.
    if (d->cancellingInsert)
        return true;
    if (!tryPost())
        return false;
    d->moveTo(row);
    return true;
}

void ClientDataSet::first() {
    d->requireActive();
    checkBrowseMode();
    d->bof = true;
    d->eof = d->view.empty();
    if (!d->view.empty())
        d->setCurrent(0);
}

void ClientDataSet::last() {
    d->requireActive();
    checkBrowseMode();
    d->eof = true;
    d->bof = d->view.empty();
    if (!d->view.empty())
        d->setCurrent(int(d->view.size()) - 1);
}

void ClientDataSet::next() {
    moveBy(1);
}
void ClientDataSet::prior() {
    moveBy(-1);
}

int ClientDataSet::moveBy(int distance) {
    d->requireActive();
    checkBrowseMode();
    if (d->view.empty()) {
        d->eof = d->bof = true;
        return 0;
    }
    const int n = int(d->view.size());
    const int target = std::clamp(d->cur + distance, 0, n - 1);
    if (distance > 0) {
        d->bof = false;
        if (d->cur + distance > n - 1)
            d->eof = true;
    } else if (distance < 0) {
        d->eof = false;
        if (d->cur + distance < 0)
            d->bof = true;
    }
    const int moved = target - d->cur;
    d->setCurrent(target);
    return moved;
}

bool ClientDataSet::eof() const {
    return d->eof;
}
bool ClientDataSet::bof() const {
    return d->bof;
}

bool ClientDataSet::locate(const QString &fields, const QVariantList &values, LocateOptions options) {
    d->requireActive();
    checkBrowseMode();
    const int row = d->findRow(d->fieldList(fields), values, options);
    if (row < 0)
        return false;
    d->moveTo(row);
    return true;
}

bool ClientDataSet::locate(const QString &field, const QVariant &value, LocateOptions options) {
    return locate(field, QVariantList{value}, options);
}

QVariant ClientDataSet::lookup(const QString &keyFields, const QVariantList &values,
                               const QString &resultField) const {
    d->requireActive();
    const int rf = d->requireField(resultField);
    const int row = d->findRow(d->fieldList(keyFields), values, {});
    return row < 0 ? QVariant() : d->store.value(d->view[size_t(row)], rf);
}

Bookmark ClientDataSet::bookmark() const {
    if (!d->validRow(d->cur))
        return Bookmark();
    return Bookmark{d->epoch, d->view[size_t(d->cur)]};
}

Bookmark ClientDataSet::bookmarkAt(int row) const {
    if (!d->validRow(row))
        return Bookmark();
    return Bookmark{d->epoch, d->view[size_t(row)]};
}

bool ClientDataSet::bookmarkValid(const Bookmark &b) const {
    if (!d->active || b.isNull() || b.epoch != d->epoch || b.slot >= d->meta.size())
        return false;
    const SlotState st = d->meta[b.slot].state;
    return st != SlotState::Dead && st != SlotState::Deleted;
}

int ClientDataSet::rowOfBookmark(const Bookmark &b) const {
    if (!bookmarkValid(b))
        return -1;
    return d->rowOfSlot(b.slot);
}

bool ClientDataSet::gotoBookmark(const Bookmark &b) {
    const int row = rowOfBookmark(b);
    if (row < 0)
        return false;
    checkBrowseMode();
    const int again = rowOfBookmark(b); // posting may have moved rows
    if (again < 0)
        return false;
    d->moveTo(again);
    return true;
}

// ---------------------------------------------------------------- editing

DataSetState ClientDataSet::state() const {
    return d->state;
}
bool ClientDataSet::isEditing() const {
    return d->editing();
}
bool ClientDataSet::modified() const {
    return (d->state == DataSetState::Edit || d->state == DataSetState::Insert) && d->editModified;
}

void ClientDataSet::append() {
    d->requireActive();
    checkBrowseMode();
    d->requireWritable(Operation::Insert);
    d->runBefore(beforeInsert);
    const quint32 s = d->store.addSlot();
    d->meta.push_back(SlotMeta{SlotState::Pending, UpdateStatus::Unmodified, 0});
    d->insertPrevSlot = d->validRow(d->cur) ? qint64(d->view[size_t(d->cur)]) : -1;
    d->natural.push_back(s);
    const int pos = int(d->view.size());
    d->viewInsert(pos, s);
    d->editSlot = s;
    d->editBackup.clear();
    d->editModified = false;
    d->cur = pos;
    d->bof = d->eof = false;
    d->currentChanged();
    d->setState(DataSetState::Insert);
    d->fire(afterInsert);
    d->fire(afterScroll);
}

void ClientDataSet::insert() {
    d->requireActive();
    checkBrowseMode();
    d->requireWritable(Operation::Insert);
    d->runBefore(beforeInsert);
    const quint32 s = d->store.addSlot();
    d->meta.push_back(SlotMeta{SlotState::Pending, UpdateStatus::Unmodified, 0});
    int pos = 0;
    if (d->validRow(d->cur)) {
        const quint32 before = d->view[size_t(d->cur)];
        d->insertPrevSlot = before;
        const auto it = std::find(d->natural.begin(), d->natural.end(), before);
        d->natural.insert(it, s);
        pos = d->cur;
    } else {
        d->insertPrevSlot = -1;
        d->natural.push_back(s);
    }
    d->viewInsert(pos, s);
    d->editSlot = s;
    d->editBackup.clear();
    d->editModified = false;
    d->cur = pos;
    d->bof = d->eof = false;
    d->currentChanged();
    d->setState(DataSetState::Insert);
    d->fire(afterInsert);
    d->fire(afterScroll);
}

void ClientDataSet::edit() {
    d->requireActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        return;
    if (d->state == DataSetState::SetKey)
        cancel();
    if (d->view.empty()) { // editing an empty data set starts a new record, as the platform did
        append();
        return;
    }
    d->requireWritable(Operation::Modify);
    d->runBefore(beforeEdit);
    d->editSlot = d->view[size_t(d->cur)];
    d->editBackup = d->store.row(d->editSlot);
    d->editModified = false;
    d->setState(DataSetState::Edit);
    d->fire(afterEdit);
}

void ClientDataSet::post() {
    if (d->state == DataSetState::SetKey) {
        d->setState(DataSetState::Browse);
        return;
    }
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        return;
    d->runBefore(beforePost); // an Abort leaves the record in edit
    const quint32 s = d->editSlot;
    SlotMeta &m = d->meta[s];
    if (d->state == DataSetState::Insert) {
        m.state = SlotState::Inserted;
        m.logSeq = d->nextLog++;
        ++d->logCount;
    } else {
        bool changed = false;
        for (int f = 0; f < fieldCount() && !changed; ++f)
            changed = !d->store.equalTo(s, f, d->editBackup.value(f));
        if (changed && m.state == SlotState::Unmodified) {
            d->originals[s] = d->editBackup;
            m.state = SlotState::Modified;
            m.logSeq = d->nextLog++;
            ++d->logCount;
        }
    }
    d->editBackup.clear();
    d->editModified = false;
    d->insertPrevSlot = -1;
    d->setState(DataSetState::Browse);
    d->place(s);
    if (d->validRow(d->cur))
        d->rowChanged(d->cur);
    d->fire(afterPost);
}

bool ClientDataSet::tryPost() {
    try {
        post();
        return true;
    } catch (const Abort &) {
        return false;
    }
}

void ClientDataSet::checkBrowseMode() {
    if (d->state == DataSetState::SetKey)
        cancel();
    else if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        post();
}

void ClientDataSet::cancel() {
    switch (d->state) {
    case DataSetState::SetKey:
        d->setState(DataSetState::Browse);
        return;
    case DataSetState::Edit: {
        const quint32 s = d->editSlot;
        d->store.setRow(s, d->editBackup);
        d->editBackup.clear();
        d->editModified = false;
        d->setState(DataSetState::Browse);
        const int row = d->rowOfSlot(s);
        if (row >= 0)
            d->rowChanged(row);
        d->fire(afterCancel);
        return;
    }
    case DataSetState::Insert: {
        const quint32 s = d->editSlot;
        d->meta[s].state = SlotState::Dead;
        d->purgeDead();
        const int row = d->rowOfSlot(s);
        if (row >= 0) {
            d->cancellingInsert = true;
            struct Reset {
                bool& flag;
                ~Reset() { flag = false; }
            } reset{d->cancellingInsert};
            d->viewRemove(row);
        }
        d->editModified = false;
        int back = d->insertPrevSlot >= 0 ? d->rowOfSlot(quint32(d->insertPrevSlot)) : -1;
        if (back < 0)
            back = d->view.empty() ? -1 : std::min(std::max(row, 0), int(d->view.size()) - 1);
        d->insertPrevSlot = -1;
        d->cur = back;
        d->eof = d->bof = d->view.empty();
        d->currentChanged();
        d->setState(DataSetState::Browse);
        d->fire(afterCancel);
        d->fire(afterScroll);
        return;
    }
    default:
        return;
    }
}

void ClientDataSet::deleteRecord() {
    d->requireActive();
    if (d->state == DataSetState::Insert || d->state == DataSetState::SetKey) {
        cancel();
        return;
    }
    if (d->view.empty())
        throw DataSetError(QStringLiteral("数据集为空，不能删除"));
    d->requireWritable(Operation::Delete);
    d->runBefore(beforeDelete);
    if (d->state == DataSetState::Edit) {
        d->store.setRow(d->editSlot, d->editBackup);
        d->editBackup.clear();
        d->editModified = false;
        d->setState(DataSetState::Browse);
    }
    const int pos = d->cur;
    const quint32 s = d->view[size_t(pos)];
    SlotMeta &m = d->meta[s];
    switch (m.state) {
    case SlotState::Inserted: // never reached the server: forget it
        m.state = SlotState::Dead;
        m.logSeq = 0;
        --d->logCount;
        d->purgeDead();
        break;
    case SlotState::Unmodified:
        m.state = SlotState::Deleted;
        m.logSeq = d->nextLog++;
        ++d->logCount;
        break;
    case SlotState::Modified:
        m.state = SlotState::Deleted; // keeps its log place and its values as loaded
        break;
    default:
        break;
    }
    d->viewRemove(pos);
    d->cur = d->view.empty() ? -1 : std::min(pos, int(d->view.size()) - 1);
    d->eof = d->view.empty() || pos >= int(d->view.size());
    d->bof = d->view.empty();
    d->currentChanged();
    d->fire(afterDelete);
    d->fire(afterScroll);
}

UpdateStatus ClientDataSet::updateStatus() const {
    return updateStatusAt(d->cur);
}

UpdateStatus ClientDataSet::updateStatusAt(int row) const {
    if (!d->validRow(row))
        return UpdateStatus::Unmodified;
    const SlotMeta &m = d->meta[d->view[size_t(row)]];
    switch (m.state) {
    case SlotState::Modified:
        return UpdateStatus::Modified;
    case SlotState::Inserted:
    case SlotState::Pending:
        return UpdateStatus::Inserted;
    case SlotState::Deleted:
        return UpdateStatus::Deleted;
    default:
        return m.loaded;
    }
}

void ClientDataSet::setKey() {
    d->requireActive();
    checkBrowseMode();
    d->keyBuffer = Row(fieldCount());
    d->setState(DataSetState::SetKey);
}

bool ClientDataSet::gotoKey(const QString &fields) {
    d->requireActive();
    std::vector<int> fs;
    if (!fields.trimmed().isEmpty())
        fs = d->fieldList(fields);
    else
        fs = d->sortFields;
    if (fs.empty())
        throw DataSetError(QStringLiteral("没有当前索引，不能按关键字查找"));
    QVariantList values;
    for (int f : fs)
        values << d->keyBuffer.value(f);
    if (d->state == DataSetState::SetKey)
        d->setState(DataSetState::Browse);
    const int row = d->findRow(fs, values, {});
    if (row < 0)
        return false;
    d->moveTo(row);
    return true;
}

// ---------------------------------------------------------------- change log

int ClientDataSet::changeCount() const {
    return d->logCount;
}

DataPacket ClientDataSet::delta() const {
    DataPacket p;
    p.fields = d->fields;
    p.updateTable = d->updateTable;
    p.delta = true;
    int order = 0;
    for (quint32 s : d->loggedSlots()) {
        const SlotMeta &m = d->meta[s];
        switch (m.state) {
        case SlotState::Inserted:
            p.records.append({d->store.row(s), UpdateStatus::Inserted, Row(), ++order});
            break;
        case SlotState::Deleted:
            p.records.append({d->oldRow(s), UpdateStatus::Deleted, Row(), ++order});
            break;
        case SlotState::Modified: {
            const Row old = d->oldRow(s);
            Row changed(fieldCount());
            for (int f = 0; f < fieldCount(); ++f)
                if (!d->store.equalTo(s, f, old.value(f)))
                    changed[f] = d->store.value(s, f);
            p.records.append({old, UpdateStatus::Unmodified, Row(), ++order});
            p.records.append({changed, UpdateStatus::Modified, Row(), ++order});
            break;
        }
        default:
            break;
        }
    }
    return p;
}

DataPacket ClientDataSet::data(bool withChangeLog) const {
    DataPacket p;
    p.fields = d->fields;
    p.updateTable = d->updateTable;
    for (quint32 s : d->natural) {
        const SlotMeta &m = d->meta[s];
        if (m.state == SlotState::Dead || m.state == SlotState::Pending)
            continue;
        if (m.state == SlotState::Deleted) {
            if (withChangeLog)
                p.records.append({d->oldRow(s), UpdateStatus::Deleted, Row(), int(m.logSeq)});
            continue;
        }
        if (!d->passes(s))
            continue;
        DataPacket::Record r;
        r.values = d->store.row(s);
        if (withChangeLog) {
            r.logOrder = int(m.logSeq);
            if (m.state == SlotState::Modified) {
                r.status = UpdateStatus::Modified;
                r.original = d->oldRow(s);
            } else if (m.state == SlotState::Inserted) {
                r.status = UpdateStatus::Inserted;
            }
        }
        p.records.append(r);
    }
    return p;
}

void ClientDataSet::setData(const DataPacket &packet) {
    if (d->editing())
        cancel();
    const bool n = d->beginReset();
    d->resetRows();
    const auto &recs = packet.records;
    d->loadRows(packet.fields, recs.size(), [&recs](qsizetype r) -> const Row & { return recs[r].values; });
    d->updateTable = packet.updateTable;
    if (packet.delta) {
        for (qsizetype r = 0; r < recs.size(); ++r)
            d->meta[size_t(r)].loaded = recs[r].status;
    } else {
        std::vector<std::pair<int, quint32>> logged;
        for (qsizetype r = 0; r < recs.size(); ++r) {
            const auto &rec = recs[r];
            SlotMeta &m = d->meta[size_t(r)];
            switch (rec.status) {
            case UpdateStatus::Unmodified:
                continue;
            case UpdateStatus::Modified: {
                m.state = SlotState::Modified;
                Row orig;
                for (int f = 0; f < d->fields.size(); ++f)
                    orig << d->convert(rec.original.value(f), f);
                d->originals[quint32(r)] = orig;
                break;
            }
            case UpdateStatus::Inserted:
                m.state = SlotState::Inserted;
                break;
            case UpdateStatus::Deleted:
                m.state = SlotState::Deleted;
                break;
            }
            logged.emplace_back(rec.logOrder, quint32(r));
        }
        std::stable_sort(logged.begin(), logged.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[order, slot] : logged) {
            d->meta[slot].logSeq = d->nextLog++;
            ++d->logCount;
        }
    }
    d->activate(n);
}

void ClientDataSet::mergeChangeLog() {
    d->requireActive();
    for (quint32 s : d->natural)
        d->commitSlot(s);
    d->originals.clear();
    d->logCount = 0;
    d->purgeDead();
}

void ClientDataSet::cancelUpdates() {
    d->requireActive();
    if (d->editing())
        cancel();
    if (d->logCount == 0)
        return;
    const qint64 keep = d->validRow(d->cur) ? qint64(d->view[size_t(d->cur)]) : -1;
    const bool n = d->beginReset();
    for (quint32 s : d->natural) {
        SlotMeta &m = d->meta[s];
        if (!m.logSeq)
            continue;
        if (m.state == SlotState::Inserted) {
            m.state = SlotState::Dead;
        } else {
            const auto it = d->originals.find(s);
            if (it != d->originals.end())
                d->store.setRow(s, it->second);
            m.state = SlotState::Unmodified;
        }
        m.logSeq = 0;
    }
    d->originals.clear();
    d->logCount = 0;
    d->purgeDead();
    d->rebuildView(keep);
    d->endReset(n);
    d->fire(afterScroll);
}

int ClientDataSet::applyUpdates(int maxErrors) {
    d->requireActive();
    checkBrowseMode();
    if (d->logCount == 0)
        return 0;
    RemoteServer *server = d->requireServer();
    if (d->updateTable.isEmpty())
        throw DataSetError(QStringLiteral("数据集的查询没有可以更新的表，不能保存"));
    ApplyRequest req;
    req.commandText = d->commandText;
    req.updateTable = d->updateTable;
    req.fields = d->fields;
    req.dbid = d->dbid;
    std::vector<quint32> sent;
    for (quint32 s : d->loggedSlots()) {
        const SlotMeta &m = d->meta[s];
        ChangeRecord c;
        if (m.state == SlotState::Inserted) {
            c.kind = ChangeRecord::Kind::Insert;
            c.newValues = d->store.row(s);
        } else if (m.state == SlotState::Deleted) {
            c.kind = ChangeRecord::Kind::Delete;
            c.oldValues = d->oldRow(s);
        } else if (m.state == SlotState::Modified) {
            c.kind = ChangeRecord::Kind::Modify;
            c.oldValues = d->oldRow(s);
            c.newValues = d->store.row(s);
            bool any = false;
            for (int f = 0; f < fieldCount(); ++f) {
                const bool ch = !d->store.equalTo(s, f, c.oldValues.value(f));
                c.changed << ch;
                any = any || ch;
            }
            if (!any) { // edited back to what was loaded: nothing to write
                d->commitSlot(s);
                continue;
            }
        } else {
            continue;
        }
        req.changes.append(c);
        sent.push_back(s);
    }
    if (req.changes.isEmpty())
        return 0;
    const ApplyResult result = server->apply(req);
    QSet<int> refused;
    for (int i : result.refused)
        if (i >= 0 && i < int(sent.size()))
            refused.insert(i);
    for (size_t i = 0; i < sent.size(); ++i)
        if (!refused.contains(int(i)))
            d->commitSlot(sent[i]);
    d->purgeDead();
    d->posDirty = true;
    const int errors = int(refused.size());
    if (errors > 0 && maxErrors >= 0 && errors > maxErrors) {
        QString first = result.messages.value(0).trimmed();
        if (first.isEmpty())
            first = QStringLiteral("服务器拒绝了修改");
        throw RemoteError(QStringLiteral("%1（共%2条记录未能保存）").arg(first).arg(errors).toStdString());
    }
    return errors;
}

// ---------------------------------------------------------------- filter and indexes

void ClientDataSet::setFilter(const QString &text) {
    if (text == d->filterText)
        return;
    if (d->filtered && d->active)
        checkBrowseMode();
    d->compileFilter(text); // throws on bad text, the old filter stays
    const QString old = d->filterText;
    d->filterText = text;
    if (d->filtered && d->active) {
        const bool n = d->beginReset();
        try {
            d->rebuildView(-1);
        } catch (...) {
            d->filterText = old;
            d->compileFilter(old);
            d->rebuildView(-1);
            d->endReset(n);
            throw;
        }
        d->endReset(n);
        d->fire(afterScroll);
    }
}

QString ClientDataSet::filter() const {
    return d->filterText;
}

void ClientDataSet::setFiltered(bool on) {
    if (on == d->filtered)
        return;
    if (d->active)
        checkBrowseMode();
    d->filtered = on;
    if (!d->active)
        return;
    const bool n = d->beginReset();
    try {
        d->rebuildView(-1);
    } catch (...) {
        d->filtered = false;
        d->rebuildView(-1);
        d->endReset(n);
        throw;
    }
    d->endReset(n);
    d->fire(afterScroll);
}

bool ClientDataSet::filtered() const {
    return d->filtered;
}

void ClientDataSet::addIndex(const QString &name, const QStringList &fields, const QList<bool> &descending) {
    if (name.trimmed().isEmpty())
        throw DataSetError(QStringLiteral("索引名不能为空"));
    if (fields.isEmpty())
        throw DataSetError(QStringLiteral("索引\"%1\"没有字段").arg(name));
    if (d->active)
        for (const QString &f : fields)
            d->requireField(f);
    d->indexes.insert(upperKey(name), IndexDef{name.trimmed(), fields, descending});
    if (d->activeIndex == upperKey(name))
        setIndexName(name); // re-sort with the new definition
}

void ClientDataSet::deleteIndex(const QString &name) {
    const QString key = upperKey(name);
    if (!d->indexes.contains(key))
        return;
    if (d->activeIndex == key)
        setIndexName(QString());
    d->indexes.remove(key);
}

bool ClientDataSet::hasIndex(const QString &name) const {
    return d->indexes.contains(upperKey(name));
}

QStringList ClientDataSet::indexNames() const {
    QStringList out;
    for (const IndexDef &i : d->indexes)
        out << i.name;
    return out;
}

void ClientDataSet::clearIndexes() {
    setIndexName(QString());
    d->indexes.clear();
}

void ClientDataSet::setIndexName(const QString &name) {
    const QString key = upperKey(name);
    if (!key.isEmpty() && !d->indexes.contains(key))
        throw DataSetError(QStringLiteral("索引\"%1\"不存在").arg(name));
    if (d->active)
        checkBrowseMode();
    const QString old = d->activeIndex;
    d->activeIndex = key;
    d->resolveIndex();
    if (!key.isEmpty() && d->activeIndex.isEmpty() && d->active) {
        d->activeIndex = old;
        d->resolveIndex();
        throw DataSetError(QStringLiteral("索引\"%1\"的字段不存在").arg(name));
    }
    if (!d->active)
        return;
    const qint64 keep = d->validRow(d->cur) ? qint64(d->view[size_t(d->cur)]) : -1;
    const bool n = d->beginReset();
    d->rebuildView(keep);
    if (d->cur > 0)
        d->bof = false;
    d->endReset(n);
}

QString ClientDataSet::indexName() const {
    return d->activeIndex.isEmpty() ? QString() : d->indexes.value(d->activeIndex).name;
}

QStringList ClientDataSet::indexFields() const {
    QStringList out;
    for (int f : d->sortFields)
        out << d->fields[f].name;
    return out;
}

// ---------------------------------------------------------------- controls

void ClientDataSet::disableControls() {
    ++d->disableCount;
}

void ClientDataSet::enableControls() {
    if (d->disableCount == 0)
        return;
    if (--d->disableCount == 0 && d->dirty) {
        d->dirty = false;
        Q_EMIT aboutToReset();
        d->posDirty = true;
        Q_EMIT wasReset();
        Q_EMIT currentChanged(d->cur);
    }
}

bool ClientDataSet::controlsDisabled() const {
    return d->disableCount > 0;
}

// ---------------------------------------------------------------- direct access

QVariant ClientDataSet::valueAt(int row, int f) const {
    if (!d->validRow(row) || f < 0 || f >= fieldCount())
        return QVariant();
    return d->store.value(d->view[size_t(row)], f);
}

bool ClientDataSet::isNullAt(int row, int f) const {
    if (!d->validRow(row) || f < 0 || f >= fieldCount())
        return true;
    return d->store.isNull(d->view[size_t(row)], f);
}

QString ClientDataSet::textAt(int row, int f) const {
    if (!d->validRow(row) || f < 0 || f >= fieldCount())
        return QString();
    return d->textOf(d->view[size_t(row)], f);
}

QString ClientDataSet::displayTextAt(int row, int f) const {
    if (!d->validRow(row) || f < 0 || f >= fieldCount())
        return QString();
    const QString &fmt = d->attrs[size_t(f)].format;
    if (fmt.isEmpty())
        return d->textOf(d->view[size_t(row)], f);
    return DisplayFormat::format(valueAt(row, f), d->fields[f].type, fmt);
}

QVariant ClientDataSet::oldValueAt(int row, int f) const {
    if (!d->validRow(row) || f < 0 || f >= fieldCount())
        return QVariant();
    const quint32 s = d->view[size_t(row)];
    if (d->state == DataSetState::Edit && s == d->editSlot && d->meta[s].state == SlotState::Unmodified)
        return d->editBackup.value(f);
    const auto it = d->originals.find(s);
    return it != d->originals.end() ? it->second.value(f) : d->store.value(s, f);
}

qint64 ClientDataSet::storageBytes() const {
    return d->store.bytes() + qint64(d->meta.capacity() * sizeof(SlotMeta)) +
           qint64((d->natural.capacity() + d->view.capacity()) * sizeof(quint32)) +
           qint64(d->posOf.capacity() * sizeof(qint32));
}

} // namespace platform
