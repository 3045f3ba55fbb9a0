#include "uvoucher.h"

#include <platform/dbnumberediteh.h>

namespace voucher {

std::optional<double> CommitAmount(platform::DBNumberEditEh* box) {
    // setText parses what is shown (thousands separators included) and applies the range.
    box->setText(box->text());
    return box->optionalValue();
}

QString MoneyToQuestion(double amount) {
    return QString::number(amount, 'f', 2);
}

}  // namespace voucher
