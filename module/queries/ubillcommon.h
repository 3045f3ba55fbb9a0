#pragma once
// What the settlement bills share: the group columns read from the type table, the derived
// figures of a bill row (receivable, received, accumulated debt), the center deposit opened
// from a bill cell, and the bill as it is printed and exported (the center, the period, the
// site and the totals over the grid).

#include "balance_queries_export.h"

#include "usqltext.h"

#include <platform/dbgridcolumn.h>

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;
class TDataView;
class Tfrm_Basic;

namespace platform {
class DBLookupComboboxEh;
class ClientDataSet;
}  // namespace platform

namespace bills {

inline const QString All = QStringLiteral("全部");
inline const QString OtherFee = QStringLiteral("其它|其它费");
inline const QString Total = QStringLiteral("小计");
inline const QString Receivable = QStringLiteral("本期应收");
inline const QString Received = QStringLiteral("本期实收");
inline const QString Debt = QStringLiteral("累积欠款");
inline const QString Deposit = QStringLiteral("中心代存款");

// A group name as a column name: bare when it is one word, else in double quotes (a "|" makes
// a two-level title). A name holding a double quote or a control character cannot be a column:
// its types are left to 其它费.
BALANCE_QUERIES_EXPORT bool Writable(const QString& name);
BALANCE_QUERIES_EXPORT QString ColumnName(const QString& name);

// The group columns of a bill, built once per form from the type table.
struct BALANCE_QUERIES_EXPORT GroupColumns {
    QStringList names;      // in the order the type table gives them
    QStringList typeLists;  // parallel to names: 'a','b'
    QString allTypes;       // every type of every group: 'a','b',...
    QString sums;           // ",sum(case when t.balance_type in (...) then ... end) as name" per group
    QString otherFee;       // the middle select computing 其它费
    QString siteHead;       // the account-level select up to the warning amount
    QString siteColumns;    // its group columns, 其它费, 小计 and 本期应收
    QString resultColumns;  // "a.name, " per group, for the outer select

    bool isGroup(const QString& field) const { return names.contains(field); }
    // The receivable: every group but the center deposits, and the other fees.
    QString receivableTerms() const;
};

// The group-column bill's pieces: groups by SUM_NAME2 from "rows" (SUM_NAME2, BALANCE_TYPE in
// the type table's order), sums read from the details.
BALANCE_QUERIES_EXPORT GroupColumns BuildBillColumns(platform::ClientDataSet& rows);
// The summary bill's pieces: groups by SUM_NAME, sums read from the daily sums.
BALANCE_QUERIES_EXPORT GroupColumns BuildSummaryColumns(platform::ClientDataSet& rows);

// The detail grid behind a bill cell. The fixed-column bill shows the bill date (operata_date)
// and titles FINANCE_DATE "扫描时间"; the group-column bill titles it "账单日期" and adds the
// service name; the summary bill titles it "扫描时间" and has neither.
enum class DetailGrid { Fixed, Groups, Summary };
BALANCE_QUERIES_EXPORT QList<platform::DBGridColumn> DetailColumns(DetailGrid kind);
// The bill grid's formatting after a query: BL_OPEN hidden, width 80, no footers; from the
// fifth column on the centred "总金额" and sum, the first column "记录数" and the row count.
BALANCE_QUERIES_EXPORT QList<platform::DBGridColumn> BillColumns(const QList<QString>& fields);

// The group-column bill of one center for a period: every account at or of the center, the
// balances before and after the period, the group sums, 其它, 小计, the receivable, received and
// debt. Also gives the filter its cells' details are read with.
struct GroupBillParams {
    QString center, site, area, range, superior;
    QString start, end;   // date box texts
    bool settled = true;  // by settlement date, else by bill date
};
BALANCE_QUERIES_EXPORT QString GroupBillText(const GroupColumns& groups, const GroupBillParams& params,
                                             QString* drillFilter = nullptr);
// The outer select of the group-column bill, up to the "(" of the account-level select.
BALANCE_QUERIES_EXPORT SqlText OuterSelect(const GroupColumns& g, const QString& X, const QString& D,
                                           const QString& center, const SqlText& range, bool withOther);

// The summary bill of one center for whole days, from the daily sums, with the opening balance
// (from the day balances in by-day mode, else from the details). Also gives its filter.
struct SummaryBillParams {
    QString center, box, site;
    QString start, end;  // "yyyy-mm-dd hh:nn:ss"
    bool byDay = true;
    bool withAreas = false;
    QStringList areas;  // the IN-list items, in the order they are written
};
BALANCE_QUERIES_EXPORT QString SummaryBillText(const GroupColumns& groups, const SummaryBillParams& params,
                                               QString* billFilter = nullptr);

// What the bill's received and debt columns hold for a row (as the statements compute them).
BALANCE_QUERIES_EXPORT double ReceivedOf(double balance, double watch, double receivable);
BALANCE_QUERIES_EXPORT double DebtOf(double balance, double watch);

// The center deposit asked for on a bill cell: refused without all three rights or for user
// type "2", refused for a disabled account, otherwise the dialog over a copy of the bill's
// accounts (site_name, CONFIRM_MONEY, WATCH_MONEY) with the row's site preselected.
BALANCE_QUERIES_EXPORT void OpenCenterDeposit(Tfrm_Basic* form, platform::ClientDataSet& accounts,
                                              const QString& siteField, const QString& balanceField,
                                              const QString& watchField);

// The bill grid printed in landscape (kept as the clerk's choice afterwards).
BALANCE_QUERIES_EXPORT void PrepareBillPrint(TDataView* view);
// The printed bill's header: the center, the period, the site (or all sites) and the column
// totals of receivable, received and debt; set after each query.
BALANCE_QUERIES_EXPORT void SetBillHeader(TDataView* view, const QString& center, const QString& from,
                                          const QString& to, const QString& site, const QString& receivableField,
                                          const QString& receivedField, const QString& debtField);

// 导出Excel on the bill grid's context menu: the grid as xlsx, two-level titles kept.
BALANCE_QUERIES_EXPORT void AddExportAction(TDataView* view, const QString& caption);
BALANCE_QUERIES_EXPORT bool ExportBill(TDataView* view, const QString& path, QString* error);

// The login site keeps accounts as a center (an open account has it as its center).
BALANCE_QUERIES_EXPORT bool KeepsAccounts(QWidget* form, const QString& loginSite);
// The bill's 结算中心 and 网点 preset for the login: a center its own site, otherwise its finance
// center; a plain site (not an administrator) sees only itself.
BALANCE_QUERIES_EXPORT void PresetCenterAndSite(platform::DBLookupComboboxEh* center,
                                                platform::DBLookupComboboxEh* site, const QString& loginSite,
                                                const QString& financeCenter, bool isCenter);

// A site look-up of the bill panels (站点编号, 站点名称, 所属站点), under its design name.
BALANCE_QUERIES_EXPORT platform::DBLookupComboboxEh* BillSiteBox(QWidget* panel, const char* name);

}  // namespace bills
