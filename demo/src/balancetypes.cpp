/*
 * Keeps the demo's table of balance types and hands it out whole or by name. makeTypes builds the
 * rows on first use, all keeps that one copy, and get finds a row through an index made from the
 * same copy. The two name lists at the end carry no flags or categories of their own; a name from
 * them becomes a full row through get, which throws if the table lacks it. Nothing is modified
 * once built, so the returned references stay valid while the program runs.
 */
#include "balancetypes.h"

#include <map>
#include <stdexcept>

namespace demo {
namespace {

// Group names (SUM_NAME2) become column names of the bills; "其它费" types fall into the bills'
// remainder column, so they borrow an existing group rather than naming one of their own.
std::vector<BalanceType> makeTypes() {
    std::vector<BalanceType> t;
    // Both flags are bools, so the compiler accepts them swapped: input comes first, credit
    // second. A row ending in "true, false" can be entered by hand and is a debit.
    auto add = [&](const char* name, const char* sum, const char* group, bool input, bool credit) {
        t.push_back({name, sum, group, input, credit});
    };
    // Money coming in.
    add("存款", "充值", "充值", false, true);
    add("充值", "充值", "充值", true, true);
    add("手工充值", "充值", "充值", true, true);
    add("支付宝充值", "充值", "充值", false, true);
    add("财付通充值", "充值", "充值", false, true);
    add("银联充值", "充值", "充值", false, true);
    // A withdrawal keeps a category of its own but shares the column group of the deposits, so
    // both directions meet in one column and only the credit flag tells them apart.
    add("提现", "提现", "充值", false, false);
    add("中心代存款", "中心代存款", "中心代存款", false, true);
    // Transfers along the finance chains.
    add("转出", "转出", "转账", false, false);
    add("中心转出", "转出", "转账", false, false);
    // The fee for a transfer is filed with the outgoing transfers, in category and group alike,
    // not with the handling fees further down.
    add("转账手续费", "转出", "转账", false, false);
    add("转入", "转入", "转账", false, true);
    add("中心转入", "转入", "转账", false, true);
    // Transfer and dispatch fees.
    add("中转费", "收中转费", "中转费", true, false);
    add("中转费-航空", "收中转费", "中转费", true, false);
    add("收中转费", "收中转费", "中转费", true, false);
    add("收转运费", "收中转费", "中转费", true, false);
    // Category and group are set independently: this row is summed under 付派件费 yet stays in the 中转费
    // column. Changing one string does not move the other.
    add("付转运费", "付派件费", "中转费", true, true);
    add("派件费", "收派件费", "派件费", true, false);
    add("应收派件费", "收派件费", "派件费", true, false);
    add("收派件费", "收派件费", "派件费", true, false);
    add("付派件费", "付派件费", "派件费", true, true);
    // To-pay money.
    add("收到付款", "到付款", "到付款|收", true, false);
    add("派到付款", "到付款", "到付款|收", true, false);
    // To-pay money has one category but two groups, split by direction: the 收 rows are debits, the
    // 付 rows credits. The bar is part of the group name, so it has to be written the same in each
    // row of a group.
    add("付到付款", "到付款", "到付款|付", true, true);
    add("寄到付款", "到付款", "到付款|付", true, true);
    add("应收货款", "货款", "货款", true, false);
    // Unlike to-pay money, both directions of goods money share a single group, and the credit
    // flag alone separates them.
    add("应付货款", "货款", "货款", true, true);
    // Periodic fees.
    add("包月费", "包月费", "包月费", true, false);
    add("包月超重费", "包月费", "包月费", true, false);
    add("地磅费", "包月费", "包月费", true, false);
    add("扫描费", "杂费收入", "扫描费", true, false);
    add("收扫描费", "杂费收入", "扫描费", true, false);
    add("车线费", "杂费收入", "车线费", true, false);
    add("收车线费", "杂费收入", "车线费", true, false);
    // For line-haul and insurance fees the paid side changes category, from 杂费收入 to 杂费支出, while
    // the group stays the same. The column therefore holds both sides, but the category totals
    // keep them apart.
    add("付车线费", "杂费支出", "车线费", true, true);
    add("保费", "杂费收入", "保价费", true, false);
    add("收保价费", "杂费收入", "保价费", true, false);
    add("付保价费", "杂费支出", "保价费", true, true);
    // Handling fees.
    add("收支付宝手续费", "手续费", "手续费", false, false);
    add("收财付通手续费", "手续费", "手续费", true, false);
    add("收手工充值手续费", "手续费", "手续费", true, false);
    add("收代收货款手续费", "手续费", "手续费", true, false);
    add("收寄到付款手续费", "手续费", "手续费", true, false);
    add("寄件货款手续费", "手续费", "手续费", true, false);
    // From here on the handling fees are credits: they leave the 手续费 category for 杂费支出 but remain
    // in the 手续费 group.
    add("付代收货款手续费", "杂费支出", "手续费", true, true);
    add("付回单手续费", "杂费支出", "手续费", true, true);
    add("付派到付款手续费", "杂费支出", "手续费", true, true);
    // Fines and compensation.
    add("收罚款", "收罚款", "罚款", true, false);
    add("收罚款-延误", "收罚款", "罚款", true, false);
    add("收罚款-违规操作", "收罚款", "罚款", true, false);
    add("收仲裁罚款", "收仲裁罚款", "罚款", true, false);
    add("付罚款取消", "付罚款取消", "罚款", true, true);
    // Shares the group and the credit flag with the cancelled fine above, but is summed under 杂费支出
    // instead of a category of its own.
    add("罚款支出", "杂费支出", "罚款", true, true);
    add("付赔偿款", "付赔偿款", "赔偿", true, true);
    add("付赔偿款-破损", "付赔偿款", "赔偿", true, true);
    // Everything else the finance report lists by name.
    for (const char* name : {"收财务服务费",
                             "收操作费",
                             "收超重费",
                             "收对赌收入",
                             "收改单费",
                             "收会务费",
                             "收加盟费",
                             "收进仓费",
                             "收进仓回单费",
                             "收其他费用",
                             "收品牌使用费",
                             "收其他物料款",
                             "收燃油费",
                             "收上楼费",
                             "收特殊货物上楼费",
                             "收通讯费",
                             "收网络建设费",
                             "收物料款工服",
                             "收物料款回单",
                             "收物料款交接清单",
                             "收物料款面单",
                             "收物料款宣传品",
                             "收物料款设备",
                             "收物料款子单",
                             "收系统费",
                             "收资金使用费",
                             "收确认超重费",
                             "收回单袋费",
                             "收特殊区域加收费",
                             "收多次派送费",
                             "收网点协商调账",
                             "收资金本金",
                             "收保证金",
                             "收物料款到付面单",
                             "收清点费",
                             "收仓储费",
                             "收转退件或代取件费",
                             "收理事会会费",
                             "收进仓服务费",
                             "收到付操作费",
                             "收盲区到达货费用加收",
                             "收请车费",
                             "收租车费"})
        add(name, "杂费收入", "杂费|收入", true, false);
    // The mirror of the loop above: these are credits in the expense category and group. A name
    // put in the wrong loop would get the opposite sign as well as the wrong column.
    for (const char* name : {"付操作费",
                             "付超重费",
                             "付对赌奖励",
                             "付奖励",
                             "付进仓费",
                             "付其他费用",
                             "付上楼费",
                             "付特殊货物上楼费",
                             "付网络补贴",
                             "付仓储费",
                             "付确认超重费",
                             "付回单袋费",
                             "付特殊区域加收费",
                             "付多次派送费",
                             "付网点协商调账",
                             "付转退件或代取件费",
                             "付请车费",
                             "付进仓服务费",
                             "付电商奖励",
                             "付清点费",
                             "付盲区到达货费用加收",
                             "付租车费"})
        add(name, "杂费支出", "杂费|支出", true, true);
    // The one credit in the 杂费|收入 group; the other rows there are debits. Its category 其它费 still
    // sets it apart from the 杂费收入 rows.
    add("冲帐", "其它费", "杂费|收入", true, true);
    add("其它费", "其它费", "杂费|收入", true, false);
    return t;
}

}  // namespace

// The local static is built once, on the first call, even if several threads arrive together.
// Later calls return the same vector.
const std::vector<BalanceType>& BalanceTypes::all() {
    static const std::vector<BalanceType> types = makeTypes();
    return types;
}

// Looks a type up by its exact name and throws std::logic_error for an unknown one, since a
// misspelt name is a mistake in the demo's code and not in its input.
const BalanceType& BalanceTypes::get(const std::string& name) {
    static const std::map<std::string, size_t> index = [] {
        std::map<std::string, size_t> m;
        // Stores positions, not copies of the rows. Were a name listed twice, emplace would keep
        // the first position and ignore the later one.
        for (size_t i = 0; i < all().size(); ++i) m.emplace(all()[i].name, i);
        return m;
    }();
    const auto found = index.find(name);
    if (found == index.end()) throw std::logic_error("demo data: unknown balance type " + name);
    return all()[found->second];
}

// Each type listed here is a debit open to manual entry: the income is not that of the account it
// is booked on. The names must match the table letter for letter, or get throws when one is looked
// up.
const std::vector<std::string>& BalanceTypes::siteIncome() {
    static const std::vector<std::string> names = {"收操作费", "收燃油费",     "收超重费",     "收改单费", "收上楼费",
                                                   "收进仓费", "收物料款面单", "收通讯费",     "收清点费", "收回单袋费",
                                                   "收保价费", "收扫描费",     "收多次派送费", "收仓储费", "收请车费"};
    return names;
}

// The counterpart with credits: each name has both flags set in the table. A type added here
// should keep that, because callers get only the name and no sign.
const std::vector<std::string>& BalanceTypes::siteCredits() {
    static const std::vector<std::string> names = {"付超重费",     "付上楼费",         "付奖励",
                                                   "付操作费",     "付网络补贴",       "付进仓费",
                                                   "付回单手续费", "付派到付款手续费", "付电商奖励"};
    return names;
}

}  // namespace demo
