// Any input either translates or raises SqlError: no crash, no hang, no other exception.
// Tokenizer and parser first; what parses also goes through binding, rewrites and the SQLite printer
// against a small catalog, and through the filter compiler.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "parser.h"
#include "sqlt/catalog.h"
#include "sqlt/filter.h"
#include "sqlt/sqlerror.h"
#include "sqlt/translator.h"

namespace {

const sqlt::Catalog& catalog() {
    static sqlt::MemoryCatalog* cat = [] {
        auto* c = new sqlt::MemoryCatalog;
        using T = sqlt::ColType;
        c->addTable({"TAB_SITE",
                     {{"SITE_NAME", T::Text}, {"TYPE", T::Text}, {"SUPERIOR_SITE", T::Text}, {"AREA_NAME", T::Text}},
                     {"SITE_NAME"}});
        c->addTable({"TAB_BALANCE_DETAIL",
                     {{"GUID", T::Text},
                      {"BALANCE_DATE", T::Date},
                      {"BALANCE_TYPE", T::Text},
                      {"BALANCE_CONFIRM_MONEY", T::Number},
                      {"CENTER_NAME", T::Text},
                      {"SITE_NAME", T::Text},
                      {"BALANCE_ORDER", T::Number},
                      {"BL_CONFIRM", T::Number}},
                     {"GUID"}});
        c->addSequence("TRANSFER_ORDER");
        return c;
    }();
    return *cat;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    bool parsed = false;
    try {
        sqlt::Parser(text).parseStatement();
        parsed = true;
    } catch (const sqlt::SqlError&) {}
    if (parsed) {
        static sqlt::Translator translator(catalog());
        try {
            translator.translateUncached(text);
        } catch (const sqlt::SqlError&) {}
    }
    try {
        sqlt::Filter::compile(text);
    } catch (const sqlt::SqlError&) {}
    return 0;
}
