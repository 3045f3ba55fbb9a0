#pragma once
// A host main form for the entry tests: the three published properties, ResetSearch, an MDI
// area, and the notifications the module's forms send, counted.

#include <platform/clientdataset.h>
#include <platform/hostmessage.h>

#include <QDateTime>
#include <QEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>

class TestHostForm : public QMainWindow {
    Q_OBJECT
    Q_PROPERTY(quintptr GlobalCdsAddr READ globalCdsAddr)
    Q_PROPERTY(quintptr GlobalValueAddr READ globalValueAddr)
    Q_PROPERTY(QDateTime ServerDateTime READ serverDateTime)
    Q_PROPERTY(QObject* MdiArea READ mdiArea)
public:
    TestHostForm()
    {
        m_area = new QMdiArea(this);
        setCentralWidget(m_area);
        resize(800, 600);
    }

    quintptr globalCdsAddr() const { return reinterpret_cast<quintptr>(&dataSets); }
    quintptr globalValueAddr() const { return reinterpret_cast<quintptr>(&values); }
    QDateTime serverDateTime() const { return QDateTime::currentDateTime(); }
    QObject* mdiArea() const { return m_area; }
    QMdiArea* area() const { return m_area; }

    Q_INVOKABLE void ResetSearch(QObject* grid) { lastSearchGrid = grid; }

    platform::ClientDataSet* addDataSet(const QString& name, const QStringList& fields,
                                        const QList<QStringList>& rows = {})
    {
        auto* cds = new platform::ClientDataSet(this);
        cds->setObjectName(name);
        QList<platform::FieldDef> defs;
        for (const QString& f : fields)
            defs.append(platform::FieldDef{f, platform::FieldType::String, false, false});
        cds->createDataSet(defs);
        for (const QStringList& row : rows) {
            cds->append();
            for (int i = 0; i < row.size(); ++i)
                cds->setValue(fields.at(i), row.at(i));
            cds->post();
        }
        cds->mergeChangeLog();
        dataSets.append(cds);
        return cds;
    }

    void setValue(const QString& name, const QString& text)
    {
        for (QWidget* w : values) {
            if (w->objectName() == name) {
                static_cast<QLineEdit*>(w)->setText(text);
                return;
            }
        }
        auto* edit = new QLineEdit(text, this);
        edit->setObjectName(name);
        edit->hide();
        values.append(edit);
    }

    // The data sets the module takes at load.
    void addStandardDataSets()
    {
        addDataSet("site", {"SITE_NAME", "SITE_CODE"}, {{"网点A", "1001"}});
        addDataSet("BalanceType", {"BALANCE_TYPE"}, {{"存款"}});
        addDataSet("AllSite", {"SITE_NAME", "TYPE"}, {{"网点A", "网点"}, {"中心X", "中心"}});
        addDataSet("loginSiteOwner", {"SITE_NAME"}, {{"网点A"}});
        addDataSet("loginSiteEmployeeOwner", {"EMPLOYEE_CODE"}, {{"E1"}});
        addDataSet("destination", {"SITE_NAME"}, {{"中心X"}});
    }

    QList<QObject*> dataSets;
    QList<QWidget*> values;
    QObject* lastSearchGrid = nullptr;
    QList<int> messages;

protected:
    bool event(QEvent* e) override
    {
        if (platform::HostMessageEvent::isHostMessage(e)) {
            messages.append(int(e->type()));
            return true;
        }
        return QMainWindow::event(e);
    }

private:
    QMdiArea* m_area;
};
