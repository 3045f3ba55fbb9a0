#pragma once
// What the deposit vouchers share beyond their base (TVoucherDialog): reading the amount they
// book and showing it in their question.

#include <QString>
#include <optional>

namespace platform {
class DBNumberEditEh;
}

namespace voucher {

// The amount as the box shows it now: typed text that was not committed yet (the buttons take
// no focus) is committed first, so range and format are the box's own. Empty: nullopt.
std::optional<double> CommitAmount(platform::DBNumberEditEh* box);

// "%f" of the questions: two decimals, no thousands separator.
QString MoneyToQuestion(double amount);

}  // namespace voucher
