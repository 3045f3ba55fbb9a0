#include "ubillcommon.h"

#include "uquerycolumns.h"

#include "frame_DataView.h"
#include "ufrm_Basic.h"
#include "ufrm_CenterDeposit.h"
#include "uhostcontext.h"
#include "usqltext.h"

#include <companions/gridexport.h>

#include <platform/clientdataset.h>
#include <platform/dbgrideh.h>
#include <platform/dbgridprinter.h>
#include <platform/messageservice.h>

#include <QAction>
#include <QLocale>
#include <QPageLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace bills {

bool Writable(const QString& name) {
    return !name.isEmpty() && !name.contains(u'"') &&
           std::none_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString ColumnName(const QString& name) {
    const bool word = std::all_of(name.begin(), name.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
    return word ? name : u'"' + name + u'"';
}

QString GroupColumns::receivableTerms() const {
    QStringList terms;
    for (const QString& name : names)
        if (name != Deposit) terms << u"nvl(b."_s + ColumnName(name) + u",0)"_s;
    terms << u"nvl(b.其它费,0)"_s;
    return u",("_s + terms.join(u'+') + u") as 本期应收 "_s;
}

namespace {

// Consecutive rows with the same group name make one group; a name that cannot be a column
// leaves its types to 其它费.
GroupColumns Collect(platform::ClientDataSet& rows, const QString& groupField) {
    GroupColumns g;
    QString name;
    QStringList types;
    auto close = [&] {
        if (types.isEmpty() || !Writable(name)) return;
        const QString list = SqlText().textList(types);
        g.sums += u",sum(case when t.balance_type in ("_s + list + u") then t.BALANCE_CONFIRM_MONEY else 0 end) as "_s +
                  ColumnName(name);
        g.names << name;
        g.typeLists << list;
        g.allTypes += (g.allTypes.isEmpty() ? QString() : u","_s) + list;
    };
    for (rows.first(); !rows.eof(); rows.next()) {
        const QString next = rows.asString(groupField);
        if (next != name) {
            close();
            name = next;
            types.clear();
        }
        types << rows.asString(u"BALANCE_TYPE"_s);
    }
    close();
    for (const QString& n : std::as_const(g.names)) g.resultColumns += u"a."_s + ColumnName(n) + u", "_s;
    return g;
}

}  // namespace

GroupColumns BuildBillColumns(platform::ClientDataSet& rows) {
    GroupColumns g = Collect(rows, u"SUM_NAME2"_s);
    g.sums += u",sum(t.balance_confirm_money) as 小计 from tab_balance_detail t "_s;
    g.otherFee = u"select t.*,(nvl(t.小计,0) "_s;
    g.siteHead = u"select a.site_name as 站点,a.BL_OPEN,a.CONFIRM_MONEY as 当前余额,a.WATCH_MONEY as 警戒金额"_s;
    for (const QString& name : std::as_const(g.names)) {
        g.otherFee += u"-nvl(t."_s + ColumnName(name) + u",0)"_s;
        g.siteColumns += u",nvl(b."_s + ColumnName(name) + u",0) as "_s + ColumnName(name);
    }
    g.otherFee += u") as 其它费"_s;
    g.siteColumns += u",nvl(b.其它费,0) as \"其它|其它费\",nvl(b.小计,0) as 小计"_s + g.receivableTerms();
    return g;
}

GroupColumns BuildSummaryColumns(platform::ClientDataSet& rows) {
    GroupColumns g = Collect(rows, u"SUM_NAME"_s);
    g.sums = u"select /*+index(t,TAB_BALANCE_SUM_P)*/ t.site_name"_s + g.sums +
             u",sum(t.balance_confirm_money) as 小计 from TAB_BALANCE_SUM t "_s;
    g.otherFee = u"select t.*,(nvl(t.小计,0)"_s;
    g.siteHead = u"select a.site_name as 站点,a.BL_OPEN,a.CONFIRM_MONEY as 当前余额,a.WATCH_MONEY as 警戒金额"_s;
    for (const QString& name : std::as_const(g.names)) {
        g.otherFee += u"-nvl(t."_s + ColumnName(name) + u",0)"_s;
        g.siteColumns += u",nvl(b."_s + ColumnName(name) + u",0) as "_s + ColumnName(name);
    }
    g.otherFee += u") as 其它费"_s;
    g.siteColumns += u",nvl(b.其它费,0) as 其它费,nvl(b.小计,0) as 小计"_s + g.receivableTerms();
    return g;
}

double ReceivedOf(double balance, double watch, double receivable) {
    const double r = std::abs(receivable);
    if (balance >= watch) return r;
    return balance + r > watch ? balance + r - watch : 0;
}

double DebtOf(double balance, double watch) {
    return balance >= watch ? 0 : balance - watch;
}

void OpenCenterDeposit(Tfrm_Basic* form, platform::ClientDataSet& accounts, const QString& siteField,
                       const QString& balanceField, const QString& watchField) {
    auto& box = platform::MessageService::instance();
    if (!form->RightFlag1() || !form->RightFlag2() || !form->RightFlag3() ||
        GetGlobalValue(u"userType"_s) == u"2"_s) {
        box.warning(u"详细：您没有权限进行中心代存款操作！"_s, form->Caption());
        return;
    }
    if (accounts.asInteger(u"BL_OPEN"_s) != 1) {
        box.warning(u"详细：未启用的开户站点不允许存款！"_s, form->Caption());
        return;
    }
    Tfrm_CenterDeposit::Execute(form, accounts, accounts.asString(siteField), accounts.asFloat(balanceField),
                                accounts.asFloat(watchField));
}

QList<platform::DBGridColumn> DetailColumns(DetailGrid kind) {
    using querycolumns::col;
    using querycolumns::Money;
    using querycolumns::summed;
    QList<platform::DBGridColumn> c = {
        col("GUID").hidden(),
        col("CENTER_NAME", "结算中心"),
        col("SITE_NAME", "开户站点"),
        col("BILL_CODE", "运单编号", 110),
        col("BALANCE_DATE", "结算/上传日期", 140),
        col("BALANCE_TYPE", "结算类型"),
        kind == DetailGrid::Groups ? col("FINANCE_DATE", "账单日期", 140) : col("FINANCE_DATE", "扫描时间", 140)};
    if (kind == DetailGrid::Fixed) c << col("operata_date", "账单日期", 140);
    c << col("BALANCE_PRE_CUR_MONEY").hidden() << col("BALANCE_PRE_CONFIRM_MONEY", "结算|前余额").format(Money)
      << summed(col("BALANCE_CONFIRM_MONEY", "结算|金额").format(Money), "总金额", Money)
      << col("BALANCE_BACK_CONFIRM_MONEY", "结算|后余额").format(Money) << col("RELATIVE_SITE", "转帐站点")
      << col("SOURCE_TYPE", "来源", 50) << col("REMARK", "备注", 160) << col("BALANCE_CUR_MONEY").hidden()
      << col("BALANCE_BACK_CUR_MONEY").hidden() << col("BALANCE_ORDER").hidden() << col("BL_CONFIRM").hidden()
      << col("BALANCE_SITE", "数据产生来源|站点") << col("BALANCE_MAN", "数据产生来源|姓名")
      << col("BALANCE_MAN_CODE", "数据产生来源|编号") << col("COMPUTER_ID", "数据产生来源|计算机标识")
      << col("CONFIRM_SITE", "结算中心确认|站点") << col("CONFIRM_MAN", "结算中心确认|姓名")
      << col("CONFIRM_MAN_CODE", "结算中心确认|编号") << col("CONFIRM_COMPUTER_ID", "结算中心确认|计算机标识");
    if (kind == DetailGrid::Groups) c << col("SERVIC_NAME", "业务类型");
    return c;
}

QList<platform::DBGridColumn> BillColumns(const QList<QString>& fields) {
    using platform::DBGridFooter;
    QList<platform::DBGridColumn> columns;
    for (int i = 0; i < fields.size(); ++i) {
        platform::DBGridColumn c(fields[i], fields[i], 80);
        c.readOnly = true;
        if (fields[i].compare(u"BL_OPEN"_s, Qt::CaseInsensitive) == 0) c.visible = false;
        if (fields[i] != u"所属中心"_s && fields[i] != u"站点"_s) c.format(querycolumns::Money);
        if (i >= 4) {
            c.withFooters({DBGridFooter::staticText(u"总金额"_s), DBGridFooter::sum(querycolumns::Money)});
        }
        if (i == 0) {
            c.width = 120;
            c.withFooters({DBGridFooter::staticText(u"记录数"_s), DBGridFooter::recordCount()});
        }
        columns << c;
    }
    return columns;
}

void PrepareBillPrint(TDataView* view) {
    // A bill is wide: landscape unless the clerk picks otherwise in the preview.
    view->DataViewPrint->setOrientation(QPageLayout::Landscape);
}

void SetBillHeader(TDataView* view, const QString& center, const QString& from, const QString& to,
                   const QString& site, const QString& receivableField, const QString& receivedField,
                   const QString& debtField) {
    platform::ClientDataSet* ds = view->DataSet();
    const QLocale c(QLocale::English);  // 1,234.56 as the grid shows money
    auto total = [&](const QString& field) {
        double sum = 0;
        const int index = ds && ds->active() ? ds->fieldIndex(field) : -1;
        if (index < 0) return QString();
        for (int row = 0; row < ds->recordCount(); ++row) sum += ds->valueAt(row, index).toDouble();
        QString text = c.toString(sum, 'f', 2);
        return text == u"-0.00"_s ? u"0.00"_s : text;
    };
    // Short labels: the whole line has to fit beside the print time on a landscape page.
    view->DataViewPrint->setConditions({{u"中心"_s, center},
                                        {u"期间"_s, from + u" 至 "_s + to},
                                        {u"站点"_s, site.isEmpty() ? u"全部"_s : site},
                                        {u"应收"_s, total(receivableField)},
                                        {u"实收"_s, total(receivedField)},
                                        {u"欠款"_s, total(debtField)}});
}

bool ExportBill(TDataView* view, const QString& path, QString* error) {
    return gridexport::exportGrid(*view->DataViewGrid, path, error);
}

void AddExportAction(TDataView* view, const QString& caption) {
    platform::DBGridEh* grid = view->DataViewGrid;
    auto* action = new QAction(u"导出Excel"_s, grid);
    action->setObjectName(u"actExportXlsx"_s);
    QObject::connect(action, &QAction::triggered, grid,
                     [grid, caption] { gridexport::exportGridInteractive(*grid, caption, caption + u".xlsx"_s); });
    grid->addAction(action);
    grid->setContextMenuPolicy(Qt::ActionsContextMenu);
}

}  // namespace bills
