#pragma once
// Refusal texts of the ledger rules that the store's own code raises too. The schema's triggers
// carry the static ones as literals (RAISE takes nothing else); the tests compare both paths.

#include <string>
#include <string_view>

namespace bstore::ledger {

inline std::string noOpenAccount(std::string_view site, std::string_view center) {
    return "网点\"" + std::string(site) + "\"在结算中心\"" + std::string(center) +
           "\"中不存在已启用帐号，不能记入结算明细！";
}

inline constexpr const char* kLedgerMarkByHand = "结算明细的记帐标记只能由帐务规则设置！";
inline constexpr const char* kConfirmedNeedsFields = "已确认的结算明细必须有结算类型、结算日期和两个金额！";

}  // namespace bstore::ledger
