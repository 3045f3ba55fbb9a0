/*
 * Turns one transfer into ledger rows, or refuses it or ends it silently with nothing written.
 * Post opens a transaction on m_writer, re-reads the totals when limits are given, runs the
 * account checks through m_checks, then executes the inserts and commits after the last one. The
 * counter filled by the checks is stored in the queued rows, so the inserts are built after the
 * checks. The static functions build SQL or message text without touching the database, except
 * Total, which runs the query it is handed.
 */
#include "utransferposting.h"

#include "uformservices.h"
#include "usqltext.h"

#include <platform/clientdataset.h>

#include <QStringList>
#include <cmath>
#include <exception>

using platform::ClientDataSet;

namespace {

// Money compares on whole cents of a ten-thousandth: the balances are sums of decimals.
qint64 units(double money) {
    return std::llround(money * 10000.0);
}
bool notGreater(double a, double b) {
    return units(a) <= units(b);
}
bool below(double a, double b) {
    return units(a) < units(b);
}

const QString kAccountPrefix = QStringLiteral("select /*+index(t TAB_BALANCE_ACCOUNT_I)*/ ");

// One account movement before it becomes SQL. The account is the pair center and site, relative is
// the party at the other end, and money holds no sign because negative carries it. queued picks
// the table: tab_transfer_detail when true, tab_balance_detail when false.
struct Row {
    QString type;
    bool negative;
    QString center, site, relative;
    double money;
    bool queued;
};

// The insert names no columns, so the values must stay in the table's column order. The amount
// goes in twice, and the minus sign is put in front as text. This needs a non-negative money,
// since a second minus would start an SQL comment.
QString detailInsert(const TTransferVoucher& v, const Row& r) {
    SqlText sql(u"insert into tab_balance_detail values(sys_guid(),sysdate,");
    sql.text(r.type).add(u",0,0,").text(v.remark).add(u",").text(v.waybill);
    sql.add(r.negative ? u",-" : u",").money(r.money).add(r.negative ? u",-" : u",").money(r.money);
    sql.add(u",sysdate,'用户',").text(r.center).add(u",").text(r.site).add(u",0,0,0,").text(v.confirmFlag);
    sql.add(u",").text(r.relative).add(u",").text(v.employeeName).add(u",").text(v.employeeCode).add(u",");
    sql.text(v.site).add(u",'','','',sysdate,0,0,'',null,'',null,null)");
    return sql;
}

// Adds what a direct row lacks: a number from the transfer_order sequence, the transfer code and
// the count of passed checks.
QString queueInsert(const TTransferVoucher& v, const Row& r, int checks) {
    SqlText sql(u"insert into tab_transfer_detail values(sys_guid(),sysdate,");
    sql.text(r.type).add(u",").text(v.remark).add(u",").text(v.waybill);
    sql.add(r.negative ? u",-" : u",").money(r.money).add(r.negative ? u",-" : u",").money(r.money);
    sql.add(u",sysdate,'用户',").text(r.center).add(u",").text(r.site).add(u",transfer_order.nextval,");
    sql.text(r.relative).add(u",").text(v.employeeName).add(u",").text(v.employeeCode).add(u",").text(v.site);
    sql.add(u",0,'广东',").text(v.transferCode).add(u",'',").integer(checks).add(u",null,");
    // Of the row types that get queued, the two headquarters ones take the fixed position text and
    // a plain "转入" takes the other site's position.
    const bool headquarters = r.type != QStringLiteral("转入");
    sql.text(headquarters ? QStringLiteral("上海系统") : v.otherPosition).add(u")");
    return sql;
}

// The two-argument arg() fills both places in one pass, so a "%2" inside a site name is not
// replaced by the center.
QString format2(const QString& pattern, const QString& site, const QString& center) {
    return QStringLiteral("详细：") + pattern.arg(site, center);
}

}  // namespace

// "5000; 20000;0" gives single 5000, day 20000 and month 0, which is off. Parts after the third
// are ignored, while an empty or non-numeric part rejects the whole value, so no half-read limits
// come back.
std::optional<TTransferLimits> TTransferLimits::Parse(const QString& value) {
    const QStringList parts = value.split(QLatin1Char(';'));
    if (parts.size() < 3) return std::nullopt;
    TTransferLimits limits;
    double* numbers[] = {&limits.single, &limits.day, &limits.month};
    QString* texts[] = {&limits.singleText, &limits.dayText, &limits.monthText};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const QString text = parts[i].trimmed();
        *numbers[i] = text.toDouble(&ok);
        if (!ok || !std::isfinite(*numbers[i])) return std::nullopt;
        *texts[i] = text;
    }
    return limits;
}

TTransferPosting::TTransferPosting(ClientDataSet& checks, ClientDataSet& writer) : m_checks(checks), m_writer(writer) {}

// Selects bl_open instead of filtering on it, because the caller needs the balance and the warning
// amount from the same row. The receiving side's check needs no amounts, so there the presence of
// a row is the whole answer.
QString TTransferPosting::HeadquartersOutCheck(const QString& firstLevel) {
    return SqlText(kAccountPrefix)
        .add(
            u"t.bl_open,t.confirm_money,t.watch_money from tab_balance_account t where t.center_name='revu' and "
            u"t.site_name=")
        .text(firstLevel)
        .add(u" ");
}
QString TTransferPosting::HeadquartersInCheck(const QString& firstLevel) {
    return SqlText(kAccountPrefix)
        .add(u"1 from tab_balance_account t where t.center_name='revu' and t.site_name=")
        .text(firstLevel)
        .add(u" and t.bl_open=1");
}
// A second-level site's account is kept under its first level as center. Only an open account is
// asked for; no balance is read.
QString TTransferPosting::OutSecondCheck(const QString& first, const QString& second) {
    return SqlText(kAccountPrefix)
        .add(u"1 from tab_balance_account t where t.center_name=")
        .text(first)
        .add(u" and t.site_name=")
        .text(second)
        .add(u" and t.bl_open=1 ");
}
QString TTransferPosting::InSecondCheck(const QString& first, const QString& second) {
    return SqlText(kAccountPrefix)
        .add(u"1 from tab_balance_account t where t.center_name=")
        .text(first)
        .add(u"and t.site_name=")
        .text(second)
        .add(u" and t.bl_open=1");
}
QString TTransferPosting::OutSiteCheck(const QString& second, const QString& site) {
    return SqlText(kAccountPrefix)
        .add(
            u"t.bl_open,t.confirm_money,t.watch_money,t.BL_JUDGE_WATCH from tab_balance_account t where "
            u"t.center_name=")
        .text(second)
        .add(u" and t.site_name=")
        .text(site);
}
// The same question one level lower: the second level is now the center and the receiving site the
// account holder.
QString TTransferPosting::InSiteCheck(const QString& second, const QString& site) {
    return InSecondCheck(second, site);
}

// Formatting the date and parsing it back cuts off the time, so the range starts at today's
// midnight. abs() is needed because outgoing rows are stored negative. Fees have their own balance
// type and do not count.
QString TTransferPosting::DayTotal(const QString& site) {
    return SqlText(
               u" select  /*+index(a,TAB_BALANCE_DETAIL_I2)*/ sum(abs(a.BALANCE_CUR_MONEY)) as sum_money from "
               u"TAB_BALANCE_DETAIL a  where a.BALANCE_DATE between "
               u"to_Date(to_Char(sysdate,'yyyy-mm-dd'),'yyyy-mm-dd')  and "
               u"to_Date(to_Char(sysdate+1,'yyyy-mm-dd'),'yyyy-mm-dd')  and a.BALANCE_TYPE = '转出' and "
               u"a.site_name=")
        .text(site)
        .add(u" and a.BALANCE_SITE=")
        .text(site);
}
// A date parsed from year and month alone falls on the first day, so on 15 March the range runs
// from 1 March to 1 April.
QString TTransferPosting::MonthTotal(const QString& site) {
    return SqlText(
               u" select  /*+index(a,TAB_BALANCE_DETAIL_I2)*/ sum(abs(a.BALANCE_CUR_MONEY)) as sum_money from "
               u"TAB_BALANCE_DETAIL a  where a.BALANCE_DATE between to_Date(to_Char(sysdate,'yyyy-mm'),'yyyy-mm')"
               u"  and to_Date(to_Char(add_months(sysdate,1),'yyyy-mm'),'yyyy-mm')  and a.BALANCE_TYPE = '转出' "
               u"and a.site_name=")
        .text(site)
        .add(u" and a.BALANCE_SITE=")
        .text(site);
}

double TTransferPosting::Total(ClientDataSet& dataSet, const QString& sql) {
    dataSet.close();
    dataSet.setCommandText(sql);
    dataSet.open();
    const double total = dataSet.isEmpty() ? 0.0 : dataSet.asFloat(QStringLiteral("sum_money"));
    dataSet.close();
    return total;
}

// The total must already include the new amount, as Post passes it. Reaching the limit exactly is
// allowed: with a limit of 20000, a total of 20000 passes and 20000.01 is refused.
QString TTransferPosting::DayLimitMessage(double total, const TTransferLimits& limits) {
    if (limits.day == 0 || notGreater(total, limits.day)) return QString();
    return QStringLiteral("详细：当天转账总金额为") + SqlMoney(total) + QStringLiteral("元，不能大于") +
           limits.dayText + QStringLiteral("元，请重新输入！");
}
QString TTransferPosting::MonthLimitMessage(double total, const TTransferLimits& limits) {
    if (limits.month == 0 || notGreater(total, limits.month)) return QString();
    return QStringLiteral("详细：本月转账总金额为") + SqlMoney(total) + QStringLiteral("元，不能大于") +
           limits.monthText + QStringLiteral("元，请重新输入！");
}

QString TTransferPosting::NoAccountMessage(const QString& site, const QString& center) {
    return format2(QStringLiteral("网点\"%1\"在结算中心\"%2\"中不存在已启用帐号！"), site, center);
}
QString TTransferPosting::WarningMessage(const QString& site, const QString& center) {
    return format2(QStringLiteral("网点\"%1\"在结算中心\"%2\"转账后余额低于警戒金额！"), site, center);
}
QString TTransferPosting::BelowZeroMessage(const QString& site, const QString& center) {
    return format2(QStringLiteral("网点\"%1\"在结算中心\"%2\"转账后余额低于0！"), site, center);
}

// The chain runs site, second level, first level. With no fee, 100 from A (under B, under C) to X
// (under Y, under Z) gives six rows: -100 for A at B, B at C and C at headquarters, then +100 for
// Z at headquarters, Y at Z and X at Y. A level equal to the next one has no account of its own
// there and is skipped. The sender's own chain is written directly even when the rest is queued.
QStringList TTransferPosting::Inserts(const TTransferVoucher& v, int checks) {
    // Sender's rows name the receiving site, the receiver's rows the sending one.
    const QString& other = v.in.site;
    const bool fee = v.fee > 0;
    const bool across = v.out.first != v.in.first;
    QList<Row> rows;
    if (v.out.second != v.out.site) {
        rows.append({QStringLiteral("转出"), true, v.out.second, v.out.site, other, v.amount, false});
        if (fee) rows.append({QStringLiteral("转账手续费"), true, v.out.second, v.out.site, other, v.fee, false});
    }
    if (v.out.second != v.out.first) {
        rows.append({QStringLiteral("转出"), true, v.out.first, v.out.second, other, v.amount, false});
        if (fee) rows.append({QStringLiteral("转账手续费"), true, v.out.first, v.out.second, other, v.fee, false});
    }
    if (across) {
        rows.append({QStringLiteral("中心转出"), true, kHeadquarters, v.out.first, other, v.amount, !v.sameSystem});
        rows.append(
            {QStringLiteral("中心转入"), false, kHeadquarters, v.in.first, v.out.site, v.amount, !v.sameSystem});
    }
    if (fee) rows.append({QStringLiteral("转账手续费"), true, kHeadquarters, v.in.first, other, v.fee, false});
    if (v.in.second != v.in.first)
        rows.append({QStringLiteral("转入"), false, v.in.first, v.in.second, v.out.site, v.amount, !v.sameSystem});
    if (v.in.second != v.in.site)
        rows.append({QStringLiteral("转入"), false, v.in.second, v.in.site, v.out.site, v.amount, !v.sameSystem});

    QStringList statements;
    for (const Row& r : rows) statements << (r.queued ? queueInsert(v, r, checks) : detailInsert(v, r));
    return statements;
}

// Walks from headquarters down to the sites and stops at the first refusal. counter rises by one
// for each passed check, up to six when the first levels differ and both chains have three
// distinct levels.
std::optional<TTransferResult> TTransferPosting::runChecks(const TTransferVoucher& v, int& counter) {
    auto refuse = [](const QString& message) {
        TTransferResult r;
        r.outcome = TTransferResult::Outcome::Refused;
        r.message = message;
        return std::optional<TTransferResult>(r);
    };
    // Leaves the result open so the caller can read fields of the row just found; the next call
    // closes it before changing the command.
    auto read = [this](const QString& sql) {
        m_checks.close();
        m_checks.setCommandText(sql);
        m_checks.open();
        return !m_checks.isEmpty();
    };
    const QString kBlOpen = QStringLiteral("bl_open"), kConfirm = QStringLiteral("confirm_money"),
                  kWatch = QStringLiteral("watch_money");

    // A default result has the outcome Ended, so Post returns without inserts and the transaction
    // is rolled back.
    if (v.in.site == kHeadquarters) return TTransferResult{};
    if (v.out.first != v.in.first) {
        // The row must be known to exist before bl_open is read, so the order of the two
        // conditions matters.
        if (!read(HeadquartersOutCheck(v.out.first)) || m_checks.asInteger(kBlOpen) == 0)
            return refuse(NoAccountMessage(v.out.first, kHeadquarters));
        // Landing exactly on the warning amount is refused too: 1000 - 300 against a warning
        // amount of 700 fails.
        if (notGreater(m_checks.asFloat(kConfirm) - v.amount, m_checks.asFloat(kWatch)))
            return refuse(WarningMessage(v.out.first, kHeadquarters));
        ++counter;
        if (!read(HeadquartersInCheck(v.in.first))) return refuse(NoAccountMessage(v.in.first, kHeadquarters));
        ++counter;
    }
    // With a shared second level, the amount leaves and re-enters the same account, so these two
    // checks are skipped.
    if (v.out.second != v.in.second) {
        if (v.out.second != v.out.first) {
            if (!read(OutSecondCheck(v.out.first, v.out.second)))
                return refuse(NoAccountMessage(v.out.second, v.out.first));
            ++counter;
        }
        if (v.in.second != v.in.first) {
            if (!read(InSecondCheck(v.in.first, v.in.second))) return refuse(NoAccountMessage(v.in.second, v.in.first));
            ++counter;
        }
    }
    if (v.out.site == v.in.site) return TTransferResult{};
    if (v.out.second != v.out.site) {
        if (!read(OutSiteCheck(v.out.second, v.out.site)) || m_checks.asInteger(kBlOpen) == 0)
            return refuse(NoAccountMessage(v.out.site, v.out.second));
        const double rest = m_checks.asFloat(kConfirm) - v.amount;
        // The warning amount binds only accounts flagged with BL_JUDGE_WATCH. The zero floor below
        // holds for the others as well: 500 out of 500 passes there, 500.01 does not.
        if (m_checks.asInteger(QStringLiteral("BL_JUDGE_WATCH")) == 1 && notGreater(rest, m_checks.asFloat(kWatch)))
            return refuse(WarningMessage(v.out.site, v.out.second));
        if (below(rest, 0)) return refuse(BelowZeroMessage(v.out.site, v.out.second));
        ++counter;
    }
    if (v.in.second != v.in.site) {
        if (!read(InSiteCheck(v.in.second, v.in.site))) return refuse(NoAccountMessage(v.in.site, v.in.second));
        ++counter;
    }
    m_checks.close();
    return std::nullopt;
}

TTransferResult TTransferPosting::Post(const TTransferVoucher& v, const std::optional<TTransferLimits>& limits) {
    TTransferResult result;
    // Rolled back on every way out but the commit.
    std::optional<ScopedTransaction> tx;
    int counter = 0;
    try {
        // Started inside the try so that a failure to open the transaction is reported like a
        // failed check. The optional is declared outside because the transaction must last into
        // the second try block.
        tx.emplace(m_writer);
        if (limits) {
            // Read again under the write lock: what another transfer of this site booked meanwhile counts.
            const QString day = DayLimitMessage(Total(m_checks, DayTotal(v.site)) + v.amount, *limits);
            // The month query is skipped once the day limit has refused, and the day message wins.
            const QString month =
                day.isEmpty() ? MonthLimitMessage(Total(m_checks, MonthTotal(v.site)) + v.amount, *limits) : QString();
            if (!day.isEmpty() || !month.isEmpty()) {
                result.outcome = TTransferResult::Outcome::Refused;
                result.message = day.isEmpty() ? month : day;
                result.information = true;
                result.dayLimit = true;
                return result;
            }
        }
        if (std::optional<TTransferResult> stop = runChecks(v, counter)) {
            stop->checksPassed = counter;
            return *stop;
        }
    } catch (const std::exception&) {
        // An exception in this phase comes before the first insert, so it counts as a refusal and
        // not as a failed write.
        m_checks.close();
        result.outcome = TTransferResult::Outcome::Refused;
        result.message = NetworkMessage;
        result.checksPassed = counter;
        return result;
    }
    result.checksPassed = counter;

    try {
        const QStringList inserts = Inserts(v, counter);
        for (const QString& statement : inserts) {
            m_writer.close();
            m_writer.setCommandText(statement);
            m_writer.execute();
        }
        // An exception from any insert or from the commit itself skips the result lines below and
        // leads to Failed, with the rollback done when tx goes out of scope.
        tx->commit();
        result.outcome = TTransferResult::Outcome::Posted;
        result.rowsWritten = int(inserts.size());
    } catch (const std::exception& e) {
        result.outcome = TTransferResult::Outcome::Failed;
        result.message = FailedPrefix + QString::fromUtf8(e.what());
    }
    return result;
}
