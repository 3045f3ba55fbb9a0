/*
 * Relays the signals of one data set to whatever listens here, so listeners keep their connection
 * while the data set behind it is swapped. State changes go to the signal first and then to the
 * optional callback; moves, resets and changes of the current row all become recordChanged. With
 * no data set the state reads as Inactive.
 */
#include <platform/datasource.h>

namespace platform {

DataSource::DataSource(QObject* parent) : QObject(parent) {}

DataSource::DataSource(ClientDataSet* dataSet, QObject* parent) : QObject(parent) {
    setDataSet(dataSet);
}

DataSource::~DataSource() = default;

void DataSource::setDataSet(ClientDataSet* dataSet) {
    if (m_dataSet == dataSet) return;
    // Without this the old data set would go on reporting here.
    for (const auto& c : m_connections) disconnect(c);
    m_connections.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        m_connections << connect(dataSet, &ClientDataSet::stateChanged, this, [this](DataSetState s) {
            Q_EMIT stateChanged(s);
            if (onStateChange) onStateChange(*this);
        });
        m_connections << connect(dataSet, &ClientDataSet::currentChanged, this, [this] { Q_EMIT recordChanged(); });
        m_connections << connect(dataSet, &ClientDataSet::wasReset, this, [this] { Q_EMIT recordChanged(); });
        m_connections << connect(dataSet, &ClientDataSet::rowChanged, this, [this](int row) {
            // Row 5 changing while row 2 is current is not passed on.
            if (m_dataSet && row == m_dataSet->currentRow()) Q_EMIT recordChanged();
        });
        // A data set usually dies with its form, next to controls that are dying too: tell no one.
        m_connections << connect(dataSet, &QObject::destroyed, this, [this] { m_connections.clear(); });
    }
    Q_EMIT dataSetChanged();
    Q_EMIT recordChanged();
}

DataSetState DataSource::state() const {
    return m_dataSet ? m_dataSet->state() : DataSetState::Inactive;
}

bool DataSource::isEditing() const {
    return m_dataSet && m_dataSet->isEditing();
}

}  // namespace platform
