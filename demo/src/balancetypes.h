#pragma once
#include <string>
#include <vector>

namespace demo {

struct BalanceType {
    std::string name;      // BALANCE_TYPE
    std::string sumName;   // SUM_NAME: the category
    std::string sumName2;  // SUM_NAME2: the bill and reconciliation column group
    bool input = false;    // BL_INPUT: may be entered by hand
    bool credit = false;   // BL_INC: stored positive
};

// Every balance type the forms name, with the categories and column groups they rely on.
class BalanceTypes {
public:
    static const std::vector<BalanceType>& all();
    static const BalanceType& get(const std::string& name);
    // Hand-entry fee types the demo books now and then on sites' accounts.
    static const std::vector<std::string>& siteIncome();
    static const std::vector<std::string>& siteCredits();
};

}  // namespace demo
