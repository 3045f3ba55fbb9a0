#pragma once
// What the settlement query workbench and its variants (分拨中心结算查询, 转入转出查询,
// 转入转出确认) build alike: the grid columns, the look-up lists of centers, the audit marks of a
// posted detail and of a whole list, the arrival scans behind an audit-fee detail.

#include "balance_queries_export.h"

#include <platform/dbgrideh.h>

#include <QColor>
#include <QDateTime>
#include <QList>
#include <QString>

class QWidget;
class SqlText;

namespace platform {
class ClientDataSet;
class DBComboBoxEh;
class DBLookupComboboxEh;
}  // namespace platform

namespace workbench {

// Which form's detail grid: each drops or adds a few columns of the workbench's.
enum class DetailGrid { Workbench, Distribution, Transfer };
BALANCE_QUERIES_EXPORT QList<platform::DBGridColumn> DetailColumns(DetailGrid kind);
BALANCE_QUERIES_EXPORT QList<platform::DBGridColumn> ScanColumns();
// The details of one sum (统计数据) or of one reconciliation cell (每日对账查询).
BALANCE_QUERIES_EXPORT QList<platform::DBGridColumn> SumDetailColumns(bool daily, const QString& financeDateTitle);

// A site look-up of the query panels, under its design name.
BALANCE_QUERIES_EXPORT platform::DBLookupComboboxEh* SiteBox(QWidget* panel, const char* name);

// The finance center above the login's own: a finance center that is its own finance center (not
// the head office revu) has its superior site's.
BALANCE_QUERIES_EXPORT QString SuperiorFinanceCenterOf(const QString& site, const QString& superiorFinanceCenter,
                                                       const QString& superiorSite);

// The centers of the login's subtree (list of 所属中心) and the finance centers it may see (list
// of the 结算中心 boxes).
BALANCE_QUERIES_EXPORT QString SiteCentersSql(const QString& loginSite);
BALANCE_QUERIES_EXPORT QString FinanceCentersSql(const QString& loginSite);

// The 结算类型 box refilled for a 结算类型大类: `all` and the types of the category (every type
// for `all`), back at its first item.
BALANCE_QUERIES_EXPORT void ListCategoryTypes(QWidget* form, const QString& category, platform::DBComboBoxEh* types,
                                              const QString& all);

// " and t.BALANCE_TYPE in ( 'a', 'b') ": every type the box lists after its first item (全部).
BALANCE_QUERIES_EXPORT void AddTypeList(SqlText& sql, const platform::DBComboBoxEh* types);

// A detail row posted: its audit marks and remark into the row of `temp` with its GUID, the
// auditor and time stamped on every mark that is set (clearing one keeps who and when). False
// when the row is not one the login audits (the change then stays in the grid only).
BALANCE_QUERIES_EXPORT bool PostAuditColumns(platform::ClientDataSet& detail, platform::ClientDataSet& temp,
                                             const QString& remarkField, const QString& employee,
                                             const QDateTime& stamp);
// 审核全部 (audit) or 审核取消 over every row of the list: the login's own side of each row. The
// batch time is the server's, shared by the whole batch, and is cleared again afterwards.
BALANCE_QUERIES_EXPORT void AuditAllRows(QWidget* form, platform::ClientDataSet& detail, const QString& loginSite,
                                         bool audit, QDateTime& batchTime);
// The row is audited on the login's side (its center or its site mark): blue in every detail grid.
BALANCE_QUERIES_EXPORT bool AuditedBy(const platform::DBGridCellParams& p, const QString& loginSite);

// The arrival scans behind a fee-audit detail, from its remark ("审核结算费用：" site "[" start
// " 至 " end "]"); empty when the remark is not one.
BALANCE_QUERIES_EXPORT QString AuditedScansSql(const QString& remark, const QString& site, const QString& bill);
inline const QString FeeAuditPrefix = QStringLiteral("审核结算费用：");

// The two transfer forms (转入转出查询, 转入转出确认).
// The joins behind a transfer detail row.
BALANCE_QUERIES_EXPORT QString TransferFieldList();
// The head of a date query up to the date column: the list's or the audit columns' (cds_temp).
BALANCE_QUERIES_EXPORT QString TransferDateHead(bool billDate, bool audit);
// The audit columns of a bill-code query, up to "in ".
BALANCE_QUERIES_EXPORT QString TransferBillAuditHead();
// "全部" and the categories 转入 and 转出 as the type table holds them.
BALANCE_QUERIES_EXPORT QStringList TransferCategories();
// "全部" and the types of the category; for "全部" every transfer type.
BALANCE_QUERIES_EXPORT QStringList TransferTypes(const QString& category);
// Blue audited on the login's side, otherwise red confirmed and green still pending.
BALANCE_QUERIES_EXPORT QColor TransferColour(const platform::DBGridCellParams& p, const QString& loginSite);
// The 确认状态 choices and their condition (" and t.bl_confirm=1"; `blank` puts "= 1").
BALANCE_QUERIES_EXPORT QStringList ConfirmChoices();
BALANCE_QUERIES_EXPORT void AddConfirmCondition(SqlText& sql, int choice, bool blank);

}  // namespace workbench
