/*
 * Tracks what happened to each row slot as a small state machine. A slot's Meta holds its state
 * and a sequence number that is nonzero while the slot is logged, and m_originals holds the loaded
 * values of modified rows. Edits log a slot once through enter(), and commit() takes it out when
 * the change is accepted. For saving, applyBatch() turns the log into a request in sequence order
 * and settle() commits what the server did not refuse. The meta table is indexed unchecked, so
 * reset() or addPending() must cover a slot first.
 */
#include "changelog.h"

#include "columnstore.h"
#include "fieldcatalogue.h"

#include <QSet>
#include <algorithm>

namespace platform {

ChangeLog::ChangeLog(ColumnStore& store, const FieldCatalogue& fields) : m_store(store), m_fields(fields) {}

void ChangeLog::reset() {
    // Sized by the store's slot count, so the store has to be filled before this call.
    m_meta.assign(size_t(m_store.slotCount()), Meta());
    m_originals.clear();
    m_next = 1;
    m_count = 0;
}

void ChangeLog::restore(const QList<DataPacket::Record>& records) {
    std::vector<std::pair<int, quint32>> logged;
    for (qsizetype r = 0; r < records.size(); ++r) {
        const DataPacket::Record& rec = records[r];
        // Record r of the packet is taken to be slot r, so the store must hold the same list in
        // the same order, and reset() must have run since it was filled.
        Meta& m = m_meta[size_t(r)];
        switch (rec.status) {
        case UpdateStatus::Unmodified:
            continue;
        case UpdateStatus::Modified: {
            m.state = SlotState::Modified;
            Row orig;
            // Converted to the catalogue's types so that later equalTo() checks compare like with
            // like.
            for (int f = 0; f < m_fields.count(); ++f)
                orig << ColumnStore::convert(rec.original.value(f), m_fields.type(f), m_fields.name(f));
            m_originals[quint32(r)] = orig;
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
    // The packet's numbers give only the order and are replaced by new ones: after a reset(),
    // entries numbered 7, 2 and 9 become 2, 1 and 3. Equal numbers keep the record order.
    std::stable_sort(logged.begin(), logged.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& entry : logged) enter(entry.second);
}

UpdateStatus ChangeLog::status(quint32 slot) const {
    const Meta& m = m_meta[slot];
    switch (m.state) {
    case SlotState::Modified:
        return UpdateStatus::Modified;
    case SlotState::Inserted:
    case SlotState::Pending:
        return UpdateStatus::Inserted;
    case SlotState::Deleted:
        return UpdateStatus::Deleted;
    default:
        // Unmodified rows report the status they were loaded with, which is how rows of a delta
        // packet keep theirs.
        return m.loaded;
    }
}

void ChangeLog::enter(quint32 slot) {
    m_meta[slot].seq = m_next++;
    ++m_count;
}

void ChangeLog::commit(quint32 slot) {
    Meta& m = m_meta[slot];
    // A slot outside the log is left alone, so merge() can call this for every slot without
    // touching a pending insert.
    if (m.seq == 0) return;
    // An accepted delete leaves nothing to show, so the slot dies; an accepted insert or edit
    // becomes an ordinary row.
    m.state = m.state == SlotState::Deleted ? SlotState::Dead : SlotState::Unmodified;
    m.seq = 0;
    --m_count;
    m_originals.erase(slot);
}

void ChangeLog::addPending(quint32 slot) {
    if (m_meta.size() <= slot) m_meta.resize(size_t(slot) + 1);
    m_meta[slot] = Meta{SlotState::Pending, UpdateStatus::Unmodified, 0};
}

void ChangeLog::logInsert(quint32 slot) {
    m_meta[slot].state = SlotState::Inserted;
    enter(slot);
}

void ChangeLog::logEdit(quint32 slot, const Row& before) {
    Meta& m = m_meta[slot];
    // An inserted row is sent whole from the store, and a modified row must keep the values from
    // before its first edit, so neither takes a new entry or a new original.
    if (m.state != SlotState::Unmodified) return;
    bool changed = false;
    for (int f = 0; f < m_fields.count() && !changed; ++f) changed = !m_store.equalTo(slot, f, before.value(f));
    if (!changed) return;
    m_originals[slot] = before;
    m.state = SlotState::Modified;
    enter(slot);
}

bool ChangeLog::logDelete(quint32 slot) {
    Meta& m = m_meta[slot];
    switch (m.state) {
    case SlotState::Inserted:  // never reached the server: forget it
        m.state = SlotState::Dead;
        m.seq = 0;
        --m_count;
        return true;
    case SlotState::Unmodified:
        m.state = SlotState::Deleted;
        enter(slot);
        return false;
    case SlotState::Modified:
        m.state = SlotState::Deleted;  // keeps its log place and its values as loaded
        return false;
    default:
        return false;
    }
}

// A pending insert has no sequence number yet, so neither the count nor the log needs correcting.
void ChangeLog::drop(quint32 slot) {
    m_meta[slot].state = SlotState::Dead;
}

Row ChangeLog::oldRow(quint32 slot) const {
    // A row deleted without an earlier edit has no original here; its values in the store are
    // still the loaded ones.
    const auto it = m_originals.find(slot);
    return it != m_originals.end() ? it->second : m_store.row(slot);
}

QVariant ChangeLog::oldValue(quint32 slot, int f) const {
    const auto it = m_originals.find(slot);
    return it != m_originals.end() ? it->second.value(f) : m_store.value(slot, f);
}

// Every logged slot; dead slots are never logged.
std::vector<quint32> ChangeLog::loggedSlots() const {
    std::vector<quint32> slots;
    slots.reserve(size_t(m_count));
    for (quint32 s = 0; s < m_meta.size(); ++s)
        if (m_meta[s].seq) slots.push_back(s);
    // Slot order is not log order: slot 8 may have been edited before slot 2.
    std::sort(slots.begin(), slots.end(), [this](quint32 a, quint32 b) { return m_meta[a].seq < m_meta[b].seq; });
    return slots;
}

DataPacket ChangeLog::delta(const QString& updateTable) const {
    DataPacket p;
    p.fields = m_fields.defs();
    p.updateTable = updateTable;
    p.delta = true;
    int order = 0;
    const int n = m_fields.count();
    for (quint32 s : loggedSlots()) {
        switch (m_meta[s].state) {
        case SlotState::Inserted:
            p.records.append({m_store.row(s), UpdateStatus::Inserted, Row(), ++order});
            break;
        case SlotState::Deleted:
            p.records.append({oldRow(s), UpdateStatus::Deleted, Row(), ++order});
            break;
        case SlotState::Modified: {
            const Row old = oldRow(s);
            Row changed(n);
            for (int f = 0; f < n; ++f)
                if (!m_store.equalTo(s, f, old.value(f))) changed[f] = m_store.value(s, f);
            // A modification takes two records, the loaded row and then the changed fields alone.
            // Changing (A, 5) to (A, 8) gives (A, 5) and (null, 8).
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

DataPacket ChangeLog::data(const std::vector<quint32>& natural, const QString& updateTable, bool withLog,
                           const std::function<bool(quint32)>& visible) const {
    DataPacket p;
    p.fields = m_fields.defs();
    p.updateTable = updateTable;
    for (quint32 s : natural) {
        const Meta& m = m_meta[s];
        if (m.state == SlotState::Dead || m.state == SlotState::Pending) continue;
        // Deleted rows skip the `visible` test, so a filter cannot drop a logged delete from the
        // packet.
        if (m.state == SlotState::Deleted) {
            if (withLog) p.records.append({oldRow(s), UpdateStatus::Deleted, Row(), int(m.seq)});
            continue;
        }
        if (!visible(s)) continue;
        DataPacket::Record r;
        r.values = m_store.row(s);
        if (withLog) {
            r.logOrder = int(m.seq);
            if (m.state == SlotState::Modified) {
                r.status = UpdateStatus::Modified;
                r.original = oldRow(s);
            } else if (m.state == SlotState::Inserted) {
                r.status = UpdateStatus::Inserted;
            }
        }
        p.records.append(r);
    }
    return p;
}

void ChangeLog::merge() {
    for (quint32 s = 0; s < m_meta.size(); ++s) commit(s);
    // Clears what is left after the commits, so that originals and count agree with an empty log.
    m_originals.clear();
    m_count = 0;
}

void ChangeLog::cancel() {
    for (quint32 s = 0; s < m_meta.size(); ++s) {
        Meta& m = m_meta[s];
        if (!m.seq) continue;
        if (m.state == SlotState::Inserted) {
            m.state = SlotState::Dead;
        } else {
            const auto it = m_originals.find(s);
            // Covers modified rows and rows modified and then deleted; a plain delete needs only
            // its state put back.
            if (it != m_originals.end()) m_store.setRow(s, it->second);
            m.state = SlotState::Unmodified;
        }
        m.seq = 0;
    }
    m_originals.clear();
    m_count = 0;
}

ChangeLog::Batch ChangeLog::applyBatch(const QString& commandText, const QString& updateTable, int dbid) {
    Batch b;
    b.request.commandText = commandText;
    b.request.updateTable = updateTable;
    b.request.fields = m_fields.defs();
    b.request.dbid = dbid;
    const int n = m_fields.count();
    for (quint32 s : loggedSlots()) {
        ChangeRecord c;
        switch (m_meta[s].state) {
        case SlotState::Inserted:
            c.kind = ChangeRecord::Kind::Insert;
            c.newValues = m_store.row(s);
            break;
        case SlotState::Deleted:
            c.kind = ChangeRecord::Kind::Delete;
            c.oldValues = oldRow(s);
            break;
        case SlotState::Modified: {
            c.kind = ChangeRecord::Kind::Modify;
            c.oldValues = oldRow(s);
            c.newValues = m_store.row(s);
            bool any = false;
            for (int f = 0; f < n; ++f) {
                const bool ch = !m_store.equalTo(s, f, c.oldValues.value(f));
                c.changed << ch;
                any = any || ch;
            }
            if (!any) {  // edited back to what was loaded
                // The loop runs over its own copy of the slot list, so taking an entry out of the
                // log here does not disturb it.
                commit(s);
                continue;
            }
            break;
        }
        default:
            continue;
        }
        b.request.changes.append(c);
        // Kept in step with the changes: change i came from slots[i], and settle() relies on that
        // to read the server's answer.
        b.slots.push_back(s);
    }
    return b;
}

int ChangeLog::settle(const Batch& batch, const ApplyResult& result) {
    // A set, so repeated and out-of-range indexes do not distort the count: for 3 changes,
    // refusals 1, 1 and 7 count as one, and changes 0 and 2 are committed.
    QSet<int> refused;
    for (int i : result.refused)
        if (i >= 0 && i < int(batch.slots.size())) refused.insert(i);
    for (size_t i = 0; i < batch.slots.size(); ++i)
        if (!refused.contains(int(i))) commit(batch.slots[i]);
    return int(refused.size());
}

qint64 ChangeLog::bytes() const {
    return qint64(m_meta.capacity() * sizeof(Meta));
}

}  // namespace platform
