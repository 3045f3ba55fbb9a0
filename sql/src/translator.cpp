/*
 * Turns a statement's text into its translation for one dialect and keeps recent results in a
 * bounded cache. translate() looks the text up under the mutex and, on a miss, runs
 * translateUncached() without it, then stores the result as the most recent entry.
 * translateUncached() parses, binds, applies the rewriting passes to the tree and prints it, and
 * only then takes the names and types out of the tree.
 */
#include "sqlt/translator.h"

#include <list>
#include <mutex>
#include <unordered_map>

#include "binder.h"
#include "connectbyrewrite.h"
#include "constantfolder.h"
#include "emptystringpass.h"
#include "equalitypass.h"
#include "parser.h"
#include "rownumrewrite.h"
#include "postgres/pgprinter.h"
#include "sqlite/sqliteprinter.h"

namespace sqlt {

namespace {

// Follows the first FROM entry of the first core down through nested subqueries until it meets a
// table. For "select * from (select * from A) x, B" the result is A; without a FROM, or with
// another kind of entry, it is empty.
std::string firstTable(const ast::Select& sel) {
    if (sel.cores.empty() || sel.cores[0].from.empty()) return {};
    const ast::TableRef& r = sel.cores[0].from[0];
    if (r.kind == ast::TableRef::Kind::Table) return r.name;
    if (r.kind == ast::TableRef::Kind::Subquery) return firstTable(*r.sub);
    return {};
}

}  // namespace

struct Translator::Impl {
    Impl(const Catalog& c, Dialect d, size_t cap, TextOrder o) : catalog(c), dialect(d), textOrder(o), capacity(cap) {}
    // Held by reference, so the catalog must outlive the translator.
    const Catalog& catalog;
    Dialect dialect;
    TextOrder textOrder;
    size_t capacity;
    mutable std::mutex mutex;
    // Least recently used at the back.
    std::list<std::pair<std::string, std::shared_ptr<const Translation>>> order;
    // The keys are views of the strings stored in order's nodes. List nodes stay put when spliced,
    // so keys and iterators hold until the node itself is popped.
    std::unordered_map<std::string_view, decltype(order)::iterator> index;
};

Translator::Translator(const Catalog& catalog, Dialect dialect, size_t cacheCapacity, TextOrder textOrder)
    : impl_(std::make_unique<Impl>(catalog, dialect, cacheCapacity ? cacheCapacity : 1, textOrder)) {}

Translator::~Translator() = default;

Translation Translator::translateUncached(std::string_view text) const {
    Parser parser(text, true);  // the text and the parser outlive the tree
    ast::Statement st = parser.parseStatement();
    const Parser::Facts& facts = parser.facts();
    // The parser's facts name what occurred in the text, so passes with nothing to do are skipped.
    // This one changes the tree before the binder sees it; the others work on the bound tree.
    if (!facts.emptyStrings.empty()) EmptyStringPass::run(facts.emptyStrings);
    Binder binder(impl_->catalog, text);
    binder.bind(st);
    if (!facts.toDateCalls.empty()) ConstantFolder::run(st, text, facts.toDateCalls);
    if (facts.rownum) RownumRewrite::run(st, text);
    if (facts.connectBy) ConnectByRewrite::run(st, text);
    EqualityPass::run(st);

    Translation t;
    switch (impl_->dialect) {
    case Dialect::SQLite:
        t.sql = SqlitePrinter(text, impl_->textOrder).print(st);
        break;
    case Dialect::PostgreSQL:
        t.sql = PgPrinter(text, impl_->textOrder).print(st);
        break;
    }
    switch (st.kind) {
    case ast::Statement::Kind::Select:
        t.kind = StatementKind::Select;
        t.targetTable = firstTable(*st.select);
        // printed already: the tree gives its names away
        t.resultNames = std::move(st.select->resultNames);
        t.resultTypes = std::move(st.select->resultTypes);
        break;
    case ast::Statement::Kind::Insert:
        t.kind = StatementKind::Insert;
        break;
    case ast::Statement::Kind::Update:
        t.kind = StatementKind::Update;
        break;
    case ast::Statement::Kind::Delete:
        t.kind = StatementKind::Delete;
        break;
    }
    if (st.kind != ast::Statement::Kind::Select) t.targetTable = st.table;
    t.sequences = binder.sequences();
    return t;
}

std::shared_ptr<const Translation> Translator::translate(std::string_view text) {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        auto it = impl_->index.find(text);
        if (it != impl_->index.end()) {
            // A hit moves the node to the front without copying it, and it->second stays valid.
            impl_->order.splice(impl_->order.begin(), impl_->order, it->second);
            return it->second->second;
        }
    }
    // Translate outside the lock; two threads racing on the same text both translate, one result is kept.
    auto result = std::make_shared<const Translation>(translateUncached(text));
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->index.find(text);
    // Another thread may have stored this text while the lock was free. Its entry is returned and
    // the local result dropped, so the list never holds two nodes for one text.
    if (it != impl_->index.end()) return it->second->second;
    impl_->order.emplace_front(std::string(text), result);
    // The key must view the string inside the node, not the caller's text, which may be gone by
    // the next lookup.
    impl_->index.emplace(impl_->order.front().first, impl_->order.begin());
    while (impl_->order.size() > impl_->capacity) {
        // The index entry goes first, because its key views the string that pop_back() destroys.
        impl_->index.erase(impl_->order.back().first);
        impl_->order.pop_back();
    }
    return result;
}

size_t Translator::cacheSize() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->order.size();
}

}  // namespace sqlt
