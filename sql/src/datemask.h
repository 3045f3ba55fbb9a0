#pragma once
// Oracle date format masks (to_char / to_date): YYYY YY MM DD HH24 HH12 HH MI SS FM and literal text.
#include <optional>
#include <string>
#include <string_view>

#include "oradate.h"

namespace sqlt {

class DateMask {
public:
    // Throws std::invalid_argument naming the element or the input position that does not fit.
    static std::string format(const OraDate& d, std::string_view mask);
    // Fields absent from the mask: year and month from `now`, day 1, time 0 (as Oracle does).
    static OraDate parse(std::string_view text, std::string_view mask, const OraDate& now);
    // True when parse() does not depend on `now` (the mask names year and month).
    static bool isSelfContained(std::string_view mask);
};

}  // namespace sqlt
