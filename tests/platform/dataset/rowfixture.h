#pragma once
// Rows in a column store with their field catalogue, for the tests of the pieces behind
// the client data set. Values are given as the server would send them.

#include "columnstore.h"
#include "fieldcatalogue.h"

#include <QStringList>

namespace platform::testing {

inline void fillStore(ColumnStore& store, FieldCatalogue& fields, const QList<FieldDef>& defs, const QList<Row>& rows) {
    fields.setFields(defs);
    store.reset(defs);
    for (const Row& row : rows) {
        const quint32 s = store.addSlot();
        for (int f = 0; f < defs.size() && f < row.size(); ++f)
            if (!row[f].isNull()) store.set(s, f, ColumnStore::convert(row[f], defs[f].type, defs[f].name));
    }
}

inline QVariant dt(const char* text) {
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace platform::testing
