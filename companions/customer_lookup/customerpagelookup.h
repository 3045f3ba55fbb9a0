#pragma once
// The customer picker: an editable drop-down over the customer table (TAB_CUSTOMER: code, name,
// owning site). What is typed selects customers whose key starts with it, a page at a time in
// key order, so the list opens at once however many customers the network has; scrolling to
// the end of the list fetches the next page (the rows up to it; the list is short-lived and
// rarely scrolled far). Type, arrows and Enter pick; the picked text is
// the key (the customer's name or code). Every typed value goes into the statement quoted,
// "%" and "_" as plain characters.

#include "balance_customer_lookup_export.h"

#include <QComboBox>
#include <QStringList>

class QCompleter;
class QStringListModel;

namespace remote {
class RemoteServer;
}

class BALANCE_CUSTOMER_LOOKUP_EXPORT CustomerPageLookup : public QComboBox {
    Q_OBJECT
public:
    static constexpr int PageSize = 20;

    explicit CustomerPageLookup(QWidget* parent = nullptr);

    void setConnection(remote::RemoteServer* server) { m_server = server; }
    // "customer_name" or "customer_code".
    void setKeyField(const QString& field);
    QString keyField() const { return m_key; }
    // All customers, or only those of the owner site.
    void setAllCustomers(bool all) { m_all = all; }
    void setOwnerSite(const QString& site) { m_ownerSite = site; }

    QString text() const { return currentText().trimmed(); }
    void setText(const QString& t) { setEditText(t); }

    // The keys starting with `typed` up to the end of page `page` (from 0), in key order.
    QString PageText(const QString& typed, int page) const;
    // Fetches the first page for what is typed now (what typing does); the keys listed.
    QStringList Refresh();
    // Appends the next page; false when there was none.
    bool FetchMore();
    QStringList Listed() const { return m_listed; }
    int PagesRead() const { return m_pages; }

Q_SIGNALS:
    void picked(const QString& key);

private:
    QStringList fetch(int page);

    remote::RemoteServer* m_server = nullptr;
    QString m_key = QStringLiteral("customer_name");
    bool m_all = true;
    QString m_ownerSite;
    QString m_typed;
    QStringList m_listed;
    int m_pages = 0;
    bool m_more = false;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_model = nullptr;
};
