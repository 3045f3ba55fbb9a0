#pragma once
// The one way values get into statement text: literal pieces of the form's own text, and values
// that always go in through a rule of their kind. A text value is put between single quotes with
// its quotes doubled; money is the shortest decimal that reads back as the same amount (never an
// exponent); a date text is read with the date mask. Nothing else turns a value into SQL.
//
//   SqlText sql(u"select * from tab_balance_account a where CENTER_NAME=");
//   sql.text(site).addIf(onlyOpen, u" and a.BL_OPEN=1");

#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>

class SqlText {
public:
    SqlText() = default;
    explicit SqlText(QStringView head) : m_text(head.toString()) {}

    // A literal piece of the statement (never a typed value).
    SqlText& add(QStringView piece);
    // A sub-statement built the same way.
    SqlText& add(const SqlText& part) { return add(QStringView(part.str())); }
    // The piece only when the condition holds.
    SqlText& addIf(bool condition, QStringView piece);
    // Several steps only when the condition holds.
    SqlText& when(bool condition, const std::function<void(SqlText&)>& steps);

    // 'value' with its quotes doubled.
    SqlText& text(const QString& value);
    // The value with its quotes doubled, without the surrounding quotes: for a value that
    // stands inside a quoted literal of the form's text ("like '%" ... "%'").
    SqlText& inQuotes(const QString& value);
    // 'a','b','c': the values quoted and joined by commas.
    SqlText& textList(const QStringList& values);
    // An amount: the shortest fixed-point text that reads back as the same double.
    SqlText& money(double amount);
    SqlText& integer(qint64 value);
    // to_date('text','yyyy-mm-dd hh24:mi:ss') for a date box's text.
    SqlText& date(const QString& dateText);

    const QString& str() const { return m_text; }
    operator const QString&() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    QString m_text;
};

// Doubles every single quote: the quoting rule behind SqlText::text.
QString QuoteSql(const QString& text);

// The money rule behind SqlText::money: "1500", "1234.56", "0.1", "-300"; never an exponent.
QString SqlMoney(double amount);
