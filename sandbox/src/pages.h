#pragma once
// The HTML pages a payer sees: the cashier page of an order, the page after paying or cancelling,
// and a page for an address that cannot be paid. UTF-8 throughout.

#include <QByteArray>
#include <QString>

struct Order;

QByteArray cashierPage(const Order& order);
QByteArray resultPage(const Order& order);
QByteArray problemPage(const QString& message);

// Money text as shown: two decimals at least ("100" -> "100.00").
QString shownAmount(const QString& amount);
