#pragma once
// The workbench variants' fixture on the form test network: accounts of divido's sites (and of
// 庚站, which is not divido's to see) at the finance center 上海 at the finance center 上海,
// the transfer types, two clerks of 上海, confirmed details of yesterday and today, and the
// transfers divido booked unconfirmed.

#include "formtest/formtestenvironment.h"

#include <bstore/database.h>
#include <bstore/ledger.h>
#include <platform/clientdataset.h>

#include <QDate>
#include <QString>
#include <QStringList>

#include <ostream>
#include <string>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace variantstest {

inline QString day(int offset, const char* time) {
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ') +
           QLatin1String(time);
}

struct Detail {
    const char *guid, *type, *center, *site, *booker, *bill;
    int dayOffset;
    const char* time;
    double money;
    int confirmed;
};

// Written as the vouchers leave them: a pending transfer carries no balances, the ledger books a
// confirmed detail as it is written.
inline QString detailSql(const Detail& d) {
    return QStringLiteral(
               "INSERT INTO TAB_BALANCE_DETAIL (GUID, BALANCE_DATE, BALANCE_TYPE, BALANCE_CUR_MONEY, "
               "BALANCE_CONFIRM_MONEY, FINANCE_DATE, OPERATA_DATE, SOURCE_TYPE, CENTER_NAME, SITE_NAME, BILL_CODE, "
               "BL_CONFIRM, BALANCE_SITE, BALANCE_MAN, REMARK) VALUES ('%1','%2','%3',%4,%4,'%2','%2','用户','%5','%6',"
               "'%7',%8,'%9','分拨会计','');\n")
        .arg(QLatin1String(d.guid), day(d.dayOffset, d.time), QString::fromUtf8(d.type), QString::number(d.money),
             QString::fromUtf8(d.center), QString::fromUtf8(d.site), QLatin1String(d.bill))
        .arg(d.confirmed)
        .arg(QString::fromUtf8(d.booker));
}

inline const Detail Details[] = {
    // Yesterday, for the statistics.
    {"{S1}", "收中转费", "上海", "甲站", "上海", "SB1", -1, "09:00:00", -20, 1},
    {"{S2}", "收中转费", "上海", "甲站", "上海", "SB2", -1, "10:00:00", -10, 1},
    {"{S3}", "存款", "上海", "丙站", "丙站", "SB3", -1, "11:00:00", 40, 1},
    {"{S4}", "收中转费", "上海", "庚站", "上海", "SB4", -1, "12:00:00", -7, 1},
    {"{S5}", "收中转费", "divido", "甲站", "divido", "SB5", -1, "13:00:00", -3, 1},
    // Today.
    {"{Q1}", "收中转费", "上海", "甲站", "上海", "QB1", 0, "08:30:00", -20, 1},
    {"{Q2}", "收中转费", "上海", "庚站", "上海", "QB2", 0, "08:40:00", -5, 1},
    {"{Q3}", "存款", "上海", "丙站", "丙站", "QB3", 0, "08:50:00", 15, 1},
    {"{Q4}", "存款", "上海", "divido", "divido", "QB4", 0, "08:55:00", 100, 1},
    // Transfers of today: divido (a center) books them pending; 己站 settles with voziva.
    {"{T1}", "转出", "上海", "divido", "divido", "TB1", 0, "09:00:00", -100, 0},
    {"{T2}", "转入", "上海", "丙站", "divido", "TB1", 0, "09:00:01", 100, 0},
    {"{T3}", "转出", "上海", "己站", "己站", "TB3", 0, "09:30:00", -60, 0},
    {"{T4}", "中心转入", "上海", "divido", "divido", "TB4", 0, "10:00:00", 30, 1},
    {"{T5}", "存款", "上海", "divido", "divido", "TB1", 0, "10:30:00", 70, 0},
    // A second-level site's (its superior 甲站 is a site, not a center), confirmed at once.
    {"{T6}", "转入", "上海", "子站", "己站", "TB6", 0, "11:00:00", 10, 1},
};

inline QString fixtureSql() {
    QString sql = QStringLiteral(
        "INSERT INTO TAB_BALANCE_ACCOUNT (CENTER_NAME, SITE_NAME, BL_OPEN, START_DATE, WATCH_MONEY, CLOSE_MONEY) VALUES"
        " ('上海', '甲站', 1, '2023-03-04 09:30:00', 100, -500),"
        " ('上海', '丙站', 1, '2023-03-04 09:30:00', 100, -500),"
        " ('上海', '庚站', 1, '2023-03-04 09:30:00', 100, -500),"
        " ('上海', '己站', 1, '2023-03-04 09:30:00', 100, -500),"
        " ('上海', '子站', 1, '2023-03-04 09:30:00', 100, -500);"
        "INSERT INTO TAB_BALANCE_TYPE (BALANCE_TYPE, SUM_NAME, SUM_NAME2, BL_INPUT, BL_INC, SORT_ORDER) VALUES"
        " ('转出', '转出', '转帐', 0, 0, 3), ('转入', '转入', '转帐', 0, 1, 4),"
        " ('中心转出', '转出', '转帐', 0, 0, 5), ('中心转入', '转入', '转帐', 0, 1, 6);"
        "INSERT INTO TAB_EMPLOYEE (EMPLOYEE_CODE, EMPLOYEE_NAME, OWNER_SITE, EMPLOYEE_TYPE, USER_TYPE, BL_OPEN) VALUES"
        " ('3001', '上海会计', '上海', '财务', '1', 1), ('3002', '上海复核', '上海', '财务', '1', 1);\n");
    for (const Detail& d : Details) sql += detailSql(d);
    return sql;
}

inline FormTestEnvironment::Login financeLogin() {
    return {QStringLiteral("上海"), QStringLiteral("3001"), QStringLiteral("上海会计"), QStringLiteral("1")};
}

inline QStringList guidsOf(platform::ClientDataSet* cds) {
    QStringList out;
    for (int row = 0; row < cds->recordCount(); ++row)
        out << cds->valueAt(row, cds->fieldIndex(QStringLiteral("GUID"))).toString();
    out.sort();
    return out;
}

inline std::string verifyProblems(const QString& databaseFile) {
    bstore::OpenOptions options;
    options.create = false;
    bstore::Database db(databaseFile.toStdString(), options);
    const bstore::VerifyReport report = bstore::verifyLedger(db.handle());
    std::string all;
    for (const std::string& p : report.problems) all += p + "\n";
    return all;
}

}  // namespace variantstest
