#pragma once
#include "random.h"

#include <set>
#include <string>

namespace demo {

// Invented, Chinese-looking names for places, people and companies. Place names are unique
// for the life of the generator, since site names are keys everywhere.
class NameGenerator {
public:
    explicit NameGenerator(Random random);

    // Two or three characters, never returned twice.
    std::string place();
    std::string person();
    std::string company(const std::string& place);
    // Reserves a name chosen elsewhere (the fixed sites) so place() never repeats it.
    void reserve(const std::string& name) { used_.insert(name); }

private:
    Random random_;
    std::set<std::string> used_;
};

}  // namespace demo
