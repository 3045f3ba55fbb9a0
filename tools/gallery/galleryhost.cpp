/*
 * Fills two lists, one of data sets and one of labels, whose addresses the properties publish as
 * plain integers. Readers reach the lists through those numbers, so the host must stay alive and
 * in place while they are in use. The constructor creates widgets, so a QApplication must exist
 * first.
 */
#include "galleryhost.h"

#include <platform/clientdataset.h>

#include <QLabel>

using platform::FieldDef;
using platform::FieldType;

GalleryHost::GalleryHost(const QString& site, QObject* parent) : QObject(parent)
{
    // A child of this object, so QObject's destructor deletes it; the list only refers to it.
    auto* loginSite = new platform::ClientDataSet(this);
    loginSite->setObjectName(QStringLiteral("loginSite"));
    loginSite->createDataSet({FieldDef{"SITE_NAME", FieldType::String}, FieldDef{"TYPE", FieldType::String},
                              FieldDef{"SUPERIOR_SITE", FieldType::String},
                              FieldDef{"SUPERIOR_FINANCE_CENTER", FieldType::String}});
    loginSite->append();
    loginSite->setValue(QStringLiteral("SITE_NAME"), site);
    loginSite->setValue(QStringLiteral("TYPE"), QStringLiteral("总部"));
    loginSite->setValue(QStringLiteral("SUPERIOR_FINANCE_CENTER"), site);
    // SUPERIOR_SITE stays unset: a head office has nothing above it.
    loginSite->post();
    loginSite->mergeChangeLog();
    m_dataSets.append(loginSite);
    // The values are hidden labels, named for the value, as the host publishes them.
    for (const auto& [name, text] : QList<std::pair<QString, QString>>{{QStringLiteral("site"), site},
                                                                       {QStringLiteral("employeeName"), QStringLiteral("展示")},
                                                                       {QStringLiteral("employeeCode"), QStringLiteral("1000011")}}) {
        // Has no parent, since this host is no widget and cannot be one; the destructor deletes
        // these labels.
        auto* label = new QLabel(text);
        label->setObjectName(name);
        m_values.append(label);
    }
}

GalleryHost::~GalleryHost() { qDeleteAll(m_values); }
