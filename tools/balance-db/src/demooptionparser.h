#pragma once
// The options of `balance-db demo FILE [--sites N] [--days D] [--seed S] [--password P]
// [--today YYYY-MM-DD]`, checked before anything is written.

#include <string>
#include <vector>

#include "demo/generator.h"

class DemoOptionParser {
public:
    // The flags after FILE. Throws std::invalid_argument with a message naming the flag and what
    // it takes.
    static demo::Options parse(const std::vector<std::string>& flags);
};
