#pragma once
// The client data set: an in-memory table filled from SQL text through a RemoteServer,
// edited locally with a change log, and written back with applyUpdates().
//
// Rows live in a compact column store; the visible order (filter + local index) is a list
// of row slots, so sorting and filtering never copy rows. "Row" in the *At() accessors is
// a 0-based position in the visible order; recNo() is 1-based as forms expect.
//
// The pieces behind it (src/): FieldCatalogue (fields and their attributes), RowOrder
// (natural order, the view, local indexes, with RowFilter), ChangeLog (states, originals,
// delta, merge, the apply request), ViewNotifier (what views hear, and when). This class
// keeps the cursor, the edit states and the events, and ties the pieces together.

#include <platform/abort.h>
#include <platform/bookmark.h>
#include <platform/datapacket.h>
#include <platform/dataset_export.h>
#include <platform/dataseterror.h>
#include <platform/field.h>
#include <remote/remoteserver.h>

#include <QFlags>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

namespace platform {

// SetKey is never entered any more; it stays until the last caller stops naming it.
enum class DataSetState { Inactive, Browse, Edit, Insert, SetKey };

enum class Operation { Insert = 0x1, Modify = 0x2, Delete = 0x4 };
Q_DECLARE_FLAGS(Operations, Operation)

enum class LocateOption { CaseInsensitive = 0x1, PartialKey = 0x2 };
Q_DECLARE_FLAGS(LocateOptions, LocateOption)

class BALANCE_DATASET_EXPORT ClientDataSet : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(ClientDataSet&)>;
    // Returning false (or throwing platform::Abort) abandons the operation silently.
    using BeforeHandler = std::function<bool(ClientDataSet&)>;
    using FieldHandler = std::function<void(ClientDataSet&, const Field&)>;

    explicit ClientDataSet(QObject* parent = nullptr);
    ~ClientDataSet() override;

    // How local sorts order text, for every data set of the process: as the server does, GBK
    // byte order (Chinese names in pinyin order), or code points for a database made for them.
    static void setCodePointTextOrder(bool on);

    // --- where the rows come from
    void setRemoteServer(RemoteServer* server);
    RemoteServer* remoteServer() const;
    void setCommandText(const QString& text);
    QString commandText() const;
    void setDBID(int dbid);
    int dbid() const;
    void setReadOnly(bool on);
    bool readOnly() const;
    void setAllowedOperations(Operations ops);
    Operations allowedOperations() const;

    void open();
    void close();
    bool active() const;
    qint64 execute();  // runs the command text as a statement; rows affected
    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const;
    // An empty, active data set with these fields and no server behind it.
    void createDataSet(const QList<FieldDef>& fields);
    QString updateTable() const;

    // --- fields
    int fieldCount() const;
    QList<FieldDef> fieldDefs() const;
    int fieldIndex(const QString& name) const;  // case-insensitive; -1 when absent
    Field fieldByName(const QString& name);     // throws DataSetError when absent
    Field field(int index);

    // Current record shortcuts.
    QVariant value(const QString& name) const;
    void setValue(const QString& name, const QVariant& value);
    QString asString(const QString& name) const;
    double asFloat(const QString& name) const;
    qint64 asInteger(const QString& name) const;
    QDateTime asDateTime(const QString& name) const;
    bool isNull(const QString& name) const;

    // --- navigation (moving away from an edited record posts it first)
    int recordCount() const;
    bool isEmpty() const;
    int recNo() const;  // 1-based; 0 when empty
    void setRecNo(int recNo);
    void first();
    void last();
    void next();
    bool eof() const;  // after last(), a next() from the last record, or with no records
    // fields: names separated by ';'. Searches the visible records from the first.
    bool locate(const QString& fields, const QVariantList& values, LocateOptions options = {});
    bool locate(const QString& field, const QVariant& value, LocateOptions options = {});
    // Like locate, without moving: the result field of the first match, or a null QVariant.
    QVariant lookup(const QString& keyFields, const QVariantList& values, const QString& resultField) const;

    Bookmark bookmark() const;
    bool bookmarkValid(const Bookmark& bookmark) const;  // the record still exists
    bool gotoBookmark(const Bookmark& bookmark);         // false when deleted or filtered out
    int rowOfBookmark(const Bookmark& bookmark) const;   // visible position or -1
    Bookmark bookmarkAt(int row) const;

    // --- editing
    DataSetState state() const;
    bool isEditing() const;  // edit or insert
    bool modified() const;   // the record in edit has a changed field
    // True while cancel() takes an appended record out of the view.
    bool cancellingInsert() const;
    void append();
    void edit();
    void post();     // throws Abort when a before-post handler abandons
    bool tryPost();  // false when abandoned; the record stays in edit
    void cancel();
    void deleteRecord();
    void checkBrowseMode();  // posts a pending edit
    UpdateStatus updateStatus() const;

    // --- change log
    int changeCount() const;  // records with pending changes
    // Change-log form: an inserted record once (its values), a deleted one once (its old
    // values), a modified one twice: old values (Unmodified) then only the changed values
    // (Modified; unchanged fields NULL). In log order.
    DataPacket delta() const;
    // Visible records (and the change log unless withChangeLog is false) in natural order.
    DataPacket data(bool withChangeLog = true) const;
    void setData(const DataPacket& packet);
    void mergeChangeLog();
    void cancelUpdates();
    // Sends the change log to the server. Written records leave the log, refused ones stay
    // pending. Raises RemoteError naming the first refusal when more than maxErrors were
    // refused (maxErrors < 0: never raises). Returns the number of refused records.
    int applyUpdates(int maxErrors);

    // --- filter (the translator's filter expressions) and local indexes
    void setFilter(const QString& text);  // throws DataSetError on bad text; keeps the old one
    QString filter() const;
    void setFiltered(bool on);
    bool filtered() const;
    // descending: one flag per field (missing flags are ascending). NULLs sort first ascending.
    void addIndex(const QString& name, const QStringList& fields, const QList<bool>& descending = {});
    void deleteIndex(const QString& name);  // returns to natural order when it was active
    bool hasIndex(const QString& name) const;
    void setIndexName(const QString& name);  // "" = natural order
    QString indexName() const;

    // --- controls
    void disableControls();
    void enableControls();
    bool controlsDisabled() const;

    // --- direct access for views, without moving the current record
    int currentRow() const;   // recNo() - 1; -1 when empty
    bool moveToRow(int row);  // false when posting the old record was abandoned
    QVariant valueAt(int row, int field) const;
    bool isNullAt(int row, int field) const;
    // asString: numbers as the shortest exact decimal, never an exponent (safe in SQL text).
    QString textAt(int row, int field) const;
    QString displayTextAt(int row, int field) const;  // as a grid shows it (display format)
    UpdateStatus updateStatusAt(int row) const;

    // Heap bytes held by the rows (for the benchmark).
    qint64 storageBytes() const;

    // --- events
    Handler afterOpen, afterClose, afterInsert, afterEdit, afterPost, afterCancel, afterDelete, afterScroll;
    BeforeHandler beforeInsert, beforeEdit, beforePost, beforeDelete;
    FieldHandler onDataChange;  // a field value of the current record changed
    Handler onStateChange;

    // Field attributes (used by Field).
    bool fieldReadOnly(int field) const;
    void setFieldReadOnly(int field, bool on);
    bool fieldVisible(int field) const;
    void setFieldVisible(int field, bool on);
    QString fieldDisplayLabel(int field) const;
    void setFieldDisplayLabel(int field, const QString& label);
    QString fieldDisplayFormat(int field) const;
    void setFieldDisplayFormat(int field, const QString& format);
    QVariant oldValueAt(int row, int field) const;
    // Current record by field index.
    QVariant fieldValue(int field) const;
    void setFieldValue(int field, const QVariant& value);

Q_SIGNALS:
    // Always emitted, also while controls are disabled.
    void stateChanged(platform::DataSetState state);
    // View notifications; suppressed while controls are disabled (one reset follows).
    void aboutToReset();
    void wasReset();
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowAboutToBeMoved(int from, int to);  // to: final position
    void rowMoved(int from, int to);
    void rowChanged(int row);
    void currentChanged(int row);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace platform

Q_DECLARE_OPERATORS_FOR_FLAGS(platform::Operations)
Q_DECLARE_OPERATORS_FOR_FLAGS(platform::LocateOptions)
