#include "customerpagelookup.h"

#include <remote/remoteserver.h>
#include <sqlt/textorder.h>

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>
#include <QScrollBar>
#include <QStringListModel>

namespace {

QString quoted(const QString& v) {
    QString q = v;
    q.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// A typed prefix as a LIKE pattern: its own "%", "_" and "\" stand for themselves.
QString prefixPattern(const QString& typed) {
    QString p;
    for (const QChar c : typed) {
        if (c == u'%' || c == u'_' || c == u'\\') p += u'\\';
        p += c;
    }
    return p + u'%';
}

}  // namespace

CustomerPageLookup::CustomerPageLookup(QWidget* parent) : QComboBox(parent) {
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
    m_model = new QStringListModel(this);
    m_completer = new QCompleter(m_model, this);
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setMaxVisibleItems(12);
    setCompleter(m_completer);
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        Refresh();
        if (!m_listed.isEmpty()) m_completer->complete();
    });
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& key) {
        setEditText(key);
        Q_EMIT picked(key);
    });
    // Reaching the end of the list fetches the next page.
    connect(m_completer->popup()->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (value == m_completer->popup()->verticalScrollBar()->maximum() && m_more) FetchMore();
    });
}

void CustomerPageLookup::setKeyField(const QString& field) {
    // Only the two key columns of the table; anything else keeps the name.
    m_key = field.compare(QLatin1String("customer_code"), Qt::CaseInsensitive) == 0 ? QStringLiteral("customer_code")
                                                                                    : QStringLiteral("customer_name");
}

QString CustomerPageLookup::PageText(const QString& typed, int page) const {
    // The stored sort key (the first GBK bytes) orders the rows through its index; names that
    // share it are put in order among themselves. A typed prefix bounds the key, and the LIKE
    // keeps exactly the keys that start with it.
    const QString sortKey = m_key + QStringLiteral("_KEY");
    QString inner = QStringLiteral("select a.%1 from TAB_CUSTOMER a where a.%1 is not null").arg(m_key);
    if (!typed.isEmpty()) {
        const unsigned long long k =
            sqlt::gbkKey(std::u16string_view(reinterpret_cast<const char16_t*>(typed.utf16()), size_t(typed.size())));
        int bytes = 8;
        while (bytes > 0 && ((k >> (8 * (8 - bytes))) & 0xff) == 0) --bytes;
        const unsigned long long low = k >> 8;
        const unsigned long long high = bytes >= 7 ? low : low | ((1ULL << (8 * (7 - bytes))) - 1);
        inner += QStringLiteral(" and a.%1 between %2 and %3").arg(sortKey).arg(low).arg(high);
        inner += QStringLiteral(" and a.%1 like %2 escape '\\'").arg(m_key, quoted(prefixPattern(typed)));
    }
    if (!m_all && !m_ownerSite.isEmpty()) inner += QStringLiteral(" and a.OWNER_SITE=") + quoted(m_ownerSite);
    inner += QStringLiteral(" order by a.%1, a.%2").arg(sortKey, m_key);
    // Pages up to this one in the server's own text order (a key comparison would not follow it);
    // the earlier ones are skipped here.
    return QStringLiteral("select p.%1 from (%2) p where rownum<=%3").arg(m_key, inner).arg((page + 1) * PageSize);
}

QStringList CustomerPageLookup::fetch(int page) {
    QStringList keys;
    if (!m_server) return keys;
    const remote::RowSet rows = m_server->query(PageText(m_typed, page), 0);
    for (qsizetype r = qsizetype(page) * PageSize; r < rows.rows.size(); ++r) keys << rows.rows[r].value(0).toString();
    m_more = keys.size() == PageSize;
    return keys;
}

QStringList CustomerPageLookup::Refresh() {
    m_typed = lineEdit()->text();
    m_pages = 0;
    m_listed = fetch(0);
    m_pages = 1;
    m_model->setStringList(m_listed);
    return m_listed;
}

bool CustomerPageLookup::FetchMore() {
    if (!m_more) return false;
    const QStringList next = fetch(m_pages);
    if (next.isEmpty()) return false;
    ++m_pages;
    m_listed += next;
    m_model->setStringList(m_listed);
    return true;
}
