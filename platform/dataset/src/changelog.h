#pragma once
// The change log of a client data set: what happened to each row slot since loading
// (or the last merge), the values as loaded of modified rows, the order of the entries,
// and the two ways the log leaves the data set: as a delta packet, and as the apply
// request sent to the server, settled by the server's answer.

#include <platform/datapacket.h>
#include <platform/dataset_export.h>
#include <remote/remoteserver.h>

#include <functional>
#include <unordered_map>
#include <vector>

namespace platform {

class ColumnStore;
class FieldCatalogue;

enum class SlotState : quint8 {
    Unmodified,
    Modified,
    Inserted,
    Deleted,
    Pending,  // a new record not posted yet
    Dead      // gone for good (a cancelled or deleted insert, an applied delete)
};

class BALANCE_DATASET_EXPORT ChangeLog {
public:
    ChangeLog(ColumnStore& store, const FieldCatalogue& fields);

    // Every slot of the store unmodified, nothing logged.
    void reset();
    // Delta records loaded as plain rows keep the status they had.
    void setLoadedStatus(quint32 slot, UpdateStatus status) { m_meta[slot].loaded = status; }
    // A data packet's own change log: the slots of packet.records, in the log's order.
    void restore(const QList<DataPacket::Record>& records);

    SlotState state(quint32 slot) const { return m_meta[slot].state; }
    bool isDead(quint32 slot) const { return m_meta[slot].state == SlotState::Dead; }
    // The record exists for the user (not deleted, not gone).
    bool isLive(quint32 slot) const {
        return slot < m_meta.size() && m_meta[slot].state != SlotState::Dead &&
               m_meta[slot].state != SlotState::Deleted;
    }
    UpdateStatus status(quint32 slot) const;
    int count() const { return m_count; }

    // --- what edits log
    void addPending(quint32 slot);  // a new slot of the store, in insert
    void logInsert(quint32 slot);   // its post
    // A posted edit; `before` holds the values the edit started from. Logged when a field
    // differs and the row was unmodified (a modified row keeps its first entry).
    void logEdit(quint32 slot, const Row& before);
    // Returns true when the slot is gone for good (an insert that never reached the server).
    bool logDelete(quint32 slot);
    void drop(quint32 slot);  // a cancelled insert

    // Values as loaded: the original of a modified or deleted row, else the current values.
    Row oldRow(quint32 slot) const;
    QVariant oldValue(quint32 slot, int f) const;

    // --- the log as a whole
    // Change-log form (see ClientDataSet::delta()).
    DataPacket delta(const QString& updateTable) const;
    // The rows of `natural` that `visible` lets through, with the log unless withLog is false.
    DataPacket data(const std::vector<quint32>& natural, const QString& updateTable, bool withLog,
                    const std::function<bool(quint32)>& visible) const;
    void merge();   // edits accepted locally
    void cancel();  // values as loaded come back, inserts go

    struct Batch {
        ApplyRequest request;
        std::vector<quint32> slots;  // slot of each change
    };
    // The request that writes the log. A row edited back to its loaded values leaves the
    // log here: there is nothing to write.
    Batch applyBatch(const QString& commandText, const QString& updateTable, int dbid);
    // Written changes leave the log, refused ones stay. Returns the number refused.
    int settle(const Batch& batch, const ApplyResult& result);

    qint64 bytes() const;

private:
    struct Meta {
        SlotState state = SlotState::Unmodified;
        UpdateStatus loaded = UpdateStatus::Unmodified;  // status a delta record was loaded with
        quint32 seq = 0;                                 // 0 = not in the log
    };
    void enter(quint32 slot);
    void commit(quint32 slot);
    std::vector<quint32> loggedSlots() const;

    ColumnStore& m_store;
    const FieldCatalogue& m_fields;
    std::vector<Meta> m_meta;
    std::unordered_map<quint32, Row> m_originals;  // loaded values of modified (and modified-then-deleted) rows
    quint32 m_next = 1;
    int m_count = 0;
};

}  // namespace platform
