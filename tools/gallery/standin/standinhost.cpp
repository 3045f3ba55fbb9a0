/*
 * Stands in for the host window by keeping global data sets and values in two member lists whose
 * addresses are published as integer properties. Callers fill the lists by name, and code holding
 * an address reads the same live lists. Host messages and search resets are recorded in arrival
 * order for later inspection.
 */
#include "standin/standinhost.h"

#include <platform/clientdataset.h>
#include <platform/hostmessage.h>

#include <QLineEdit>
#include <QMdiArea>

StandInHost::StandInHost() {
    setObjectName(QStringLiteral("StandInHost"));
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MdiArea"));
    setCentralWidget(m_mdi);
    resize(1280, 800);
}

// Left to the base destructor, the MDI area would outlive the member lists.
StandInHost::~StandInHost() {
    // Forms first: their close steps still talk to the host.
    delete m_mdi;
    m_mdi = nullptr;
}

void StandInHost::addDataSet(platform::ClientDataSet* dataSet) {
    dataSet->setParent(this);
    m_dataSets.append(dataSet);
}

platform::ClientDataSet* StandInHost::addDataSet(const QString& name, const QStringList& fields,
                                                 const QList<QVariantList>& rows) {
    auto* cds = new platform::ClientDataSet(this);
    cds->setObjectName(name);
    QList<platform::FieldDef> defs;
    for (const QString& f : fields) defs << platform::FieldDef{f, platform::FieldType::String, false, false};
    cds->createDataSet(defs);
    for (const QVariantList& row : rows) {
        cds->append();
        // A row may be shorter than fields, leaving the trailing ones unset, but must not be
        // longer: with two fields, a third value would index past the end.
        for (int i = 0; i < row.size(); ++i) cds->setValue(fields[i], row[i]);
        cds->post();
    }
    cds->mergeChangeLog();
    m_dataSets.append(cds);
    return cds;
}

platform::ClientDataSet* StandInHost::dataSet(const QString& name) const {
    // The first match wins, ignoring case, so a later duplicate is unreachable by name.
    for (QObject* o : m_dataSets)
        if (o->objectName().compare(name, Qt::CaseInsensitive) == 0) return qobject_cast<platform::ClientDataSet*>(o);
    return nullptr;
}

void StandInHost::setValue(const QString& name, const QString& text) {
    for (QWidget* w : m_values) {
        if (w->objectName().compare(name, Qt::CaseInsensitive) == 0) {
            // The cast relies on m_values holding only line edits, as appended below.
            static_cast<QLineEdit*>(w)->setText(text);
            return;
        }
    }
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(name);
    edit->hide();
    m_values.append(edit);
}

// Pointers to the deleted objects dangle afterwards, but the published list addresses stay valid.
void StandInHost::clearGlobals() {
    qDeleteAll(m_dataSets);
    m_dataSets.clear();
    qDeleteAll(m_values);
    m_values.clear();
}

void StandInHost::ResetSearch(QObject* grid) {
    m_searchGrid = grid;
    m_searchResets << QPointer<QObject>(grid);
    ++m_resetSearchCalls;
}

int StandInHost::noticeCount(int message) const {
    int n = 0;
    for (const Notice& notice : m_notices) n += notice.message == message ? 1 : 0;
    return n;
}

bool StandInHost::event(QEvent* e) {
    if (platform::HostMessageEvent::isHostMessage(e)) {
        auto* message = static_cast<platform::HostMessageEvent*>(e);
        // Notice holds the form in a QPointer, which turns null once the form is destroyed, while
        // the message still counts.
        m_notices.append(Notice{message->message(), message->form()});
        return true;
    }
    return QMainWindow::event(e);
}

QObject* StandInHost::mdiAreaObject() const {
    return m_mdi;
}
