#pragma once
// Links controls to one client data set: they read the current record through it and
// hear about state changes and record moves. onStateChange is the one state-change
// handler a frame or form installs (the frame's DSStateChange by default in a data view).

#include <platform/balance_widgets_export.h>
#include <platform/clientdataset.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <functional>

namespace platform {

class BALANCE_WIDGETS_EXPORT DataSource : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(DataSource&)>;

    explicit DataSource(QObject* parent = nullptr);
    explicit DataSource(ClientDataSet* dataSet, QObject* parent = nullptr);
    ~DataSource() override;

    void setDataSet(ClientDataSet* dataSet);
    ClientDataSet* dataSet() const { return m_dataSet; }
    DataSetState state() const;  // Inactive without a data set
    bool isEditing() const;      // edit, insert or set-key

    Handler onStateChange;

Q_SIGNALS:
    void dataSetChanged();
    void stateChanged(platform::DataSetState state);
    // The current record moved, was reloaded or one of its values changed.
    void recordChanged();

private:
    QPointer<ClientDataSet> m_dataSet;
    QList<QMetaObject::Connection> m_connections;
};

}  // namespace platform
