#pragma once
// Resolves every name against the catalog and the enclosing queries, expands stars, supplies the
// column list of full-row inserts, numbers sequence parameters, and infers the type of every expression.
#include <string>
#include <string_view>
#include <vector>

#include "ast.h"
#include "sqlt/catalog.h"

namespace sqlt {

class Binder {
public:
    Binder(const Catalog& catalog, std::string_view text) : catalog_(catalog), text_(text) {}
    void bind(ast::Statement& st);

    const std::vector<std::string>& sequences() const { return sequences_; }

private:
    // The columns of one FROM item: a catalog table's, or a sub-query's result columns.
    struct Source {
        std::string alias;
        const TableInfo* table = nullptr;
        const std::vector<std::string>* names = nullptr;
        const std::vector<ColType>* types = nullptr;
        size_t size() const { return table ? table->columns.size() : names->size(); }
        const std::string& name(size_t i) const { return table ? table->columns[i].name : (*names)[i]; }
        ColType type(size_t i) const { return table ? table->columns[i].type : (*types)[i]; }
    };
    struct Scope {
        std::vector<Source> sources;
        const Scope* parent = nullptr;
        bool connectBy = false;
        bool inConnectByClause = false;
        bool allowAggregates = false;
    };

    void bindSelect(ast::Select& sel, const Scope* parent);
    void bindCore(ast::SelectCore& core, const Scope* parent, ast::Select* owner, bool single);
    void bindExpr(ast::ExprPtr& e, Scope& scope);
    void bindColumn(ast::ExprPtr& e, Scope& scope);
    void expandStars(ast::SelectCore& core, const Scope& scope);
    void bindOrderBy(ast::Select& sel, Scope* coreScope);
    void resultNameFor(const ast::SelectItem& item, ast::Text& name) const;
    [[noreturn]] void fail(size_t pos, std::string_view token, const std::string& what) const;

    const Catalog& catalog_;
    std::string_view text_;
    std::vector<std::string> sequences_;
    std::vector<std::string> ownedNames_;
    int depth_ = 0;
};

bool containsAggregate(const ast::Expr& e);

}  // namespace sqlt
