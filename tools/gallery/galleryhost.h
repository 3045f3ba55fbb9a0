#pragma once
// A stand-in for balance-host's main form, just enough for the pieces that read the host: a
// login at a head office, its global values and its loginSite data set.

#include <QDateTime>
#include <QList>
#include <QObject>

class QWidget;

class GalleryHost : public QObject {
    Q_OBJECT
    Q_PROPERTY(quintptr GlobalCdsAddr READ globalCdsAddr)
    Q_PROPERTY(quintptr GlobalValueAddr READ globalValueAddr)
    Q_PROPERTY(QDateTime ServerDateTime READ serverDateTime)
public:
    // Logged in at `site`, whose finance center is itself.
    explicit GalleryHost(const QString& site, QObject* parent = nullptr);
    ~GalleryHost() override;

    quintptr globalCdsAddr() const { return reinterpret_cast<quintptr>(&m_dataSets); }
    quintptr globalValueAddr() const { return reinterpret_cast<quintptr>(&m_values); }
    QDateTime serverDateTime() const { return QDateTime::currentDateTime(); }

private:
    QList<QObject*> m_dataSets;
    QList<QWidget*> m_values;
};
