#pragma once
// The Data property of a client data set: fields, records and (optionally) the change log,
// as plain values that can be handed to another data set. A delta packet holds the change
// log itself as records (see ClientDataSet::delta()).

#include <QList>
#include <QString>
#include <remote/remoteserver.h>

namespace platform {

enum class UpdateStatus { Unmodified, Modified, Inserted, Deleted };

struct DataPacket {
    struct Record {
        Row values;  // current values (Deleted: values as loaded)
        UpdateStatus status = UpdateStatus::Unmodified;
        Row original;      // Modified: values as loaded
        int logOrder = 0;  // position in the change log, 0 = not logged
    };

    QList<FieldDef> fields;
    QString updateTable;
    QList<Record> records;  // natural order; deleted records included with status Deleted
    bool delta = false;     // records are change-log entries; loaded as plain rows that keep their status
};

}  // namespace platform
