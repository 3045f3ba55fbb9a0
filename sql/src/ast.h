#pragma once
// The dialect-neutral syntax tree. Parser builds it, passes rewrite it, printers print it.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sqlt/catalog.h"
#include "text.h"

namespace sqlt::ast {

struct Select;
struct Expr;
using ExprPtr = std::unique_ptr<Expr>;
using SelectPtr = std::unique_ptr<Select>;

// Children of a node: most nodes have three or fewer, kept inline.
class ExprList {
public:
    ExprList() = default;
    ExprList(const ExprList&) = delete;
    ExprList& operator=(const ExprList&) = delete;

    void push_back(ExprPtr&& e);
    void reserve(size_t) {}
    void clear() {
        for (size_t i = 0; i < kInline; ++i) inline_[i].reset();
        heap_.reset();
        size_ = 0;
        capacity_ = kInline;
    }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    ExprPtr& operator[](size_t i) { return data()[i]; }
    const ExprPtr& operator[](size_t i) const { return data()[i]; }
    ExprPtr& back() { return data()[size_ - 1]; }
    const ExprPtr& back() const { return data()[size_ - 1]; }
    ExprPtr* begin() { return data(); }
    ExprPtr* end() { return data() + size_; }
    const ExprPtr* begin() const { return data(); }
    const ExprPtr* end() const { return data() + size_; }

private:
    static constexpr size_t kInline = 3;
    ExprPtr* data() { return heap_ ? heap_.get() : inline_; }
    const ExprPtr* data() const { return heap_ ? heap_.get() : inline_; }
    void grow();
    ExprPtr inline_[kInline];
    std::unique_ptr<ExprPtr[]> heap_;
    size_t size_ = 0;
    size_t capacity_ = kInline;
};

enum class ExprKind {
    Null,
    Number,        // text = literal digits
    String,        // text = value
    DateLit,       // text = 'YYYY-MM-DD HH:MM:SS' (folded to_date)
    Column,        // qualifier.text ; after binding qualifier is the source alias (or empty for a select-list alias)
    Star,          // qualifier.* or * ; expanded by the binder
    Unary,         // text "-" or "NOT"
    Binary,        // text: + - * / || AND OR = <> < <= > >= LIKE
    IsNull,        // args[0]; negated = IS NOT NULL
    Between,       // args[0] between args[1] and args[2]; negated
    InList,        // args[0] in (args[1..]); negated
    InSelect,      // args[0..k-1] in (sub); negated
    Exists,        // sub; negated
    ScalarSelect,  // (sub)
    Case,          // hasOperand: args[0] operand; then when/then pairs; hasElse: last arg
    Function,      // text = upper-case name; args; distinct; star (count(*))
    Prior,         // args[0], only inside CONNECT BY
    RowNum,
    Level,
    SysDate,
    NextVal,   // text = sequence name; paramIndex set by the sequence pass
    RowId,     // qualifier = source alias; produced by rewrites
    Internal,  // text = internal operation name produced by rewrites (printers map it)
};

struct Expr {
    ExprKind kind;
    size_t pos = 0;  // byte offset in the statement
    Text text;
    Text qualifier;
    bool quoted = false;  // Column: name was a quoted identifier
    bool negated = false;
    bool distinct = false;    // Function
    bool star = false;        // Function: count(*)
    bool hasOperand = false;  // Case
    bool hasElse = false;     // Case
    bool native = false;      // Binary produced by a rewrite: print the plain operator
    int paramIndex = 0;       // NextVal
    ColType type = ColType::Unknown;
    ExprList args;
    SelectPtr sub;

    explicit Expr(ExprKind k, size_t p = 0) : kind(k), pos(p) {}
    // constructing the text in place is cheaper than assigning it afterwards
    Expr(ExprKind k, size_t p, Text t) : kind(k), pos(p), text(std::move(t)) {}
    ~Expr();

    // Nodes come from a per-thread free list: a statement builds and drops hundreds of them.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;
};

inline void ExprList::push_back(ExprPtr&& e) {
    if (size_ == capacity_) grow();
    data()[size_++] = std::move(e);
}

// Node texts against a literal: a size check and a fixed-length compare, no library call.
template <size_t N>
inline bool textIs(std::string_view s, const char (&lit)[N]) {
    return s.size() == N - 1 && std::memcmp(s.data(), lit, N - 1) == 0;
}

struct SelectItem {
    ExprPtr expr;
    std::string alias;
    bool aliasQuoted = false;
    size_t sourceBegin = 0, sourceEnd = 0;  // the item as written (byte range), for Oracle's headings
    Text outputName;                        // set by the binder: the result column name as Oracle reports it
};

enum class JoinType { First, Comma, Inner, Left, Right, Full, Cross };

struct TableRef {
    enum class Kind { Table, Subquery, Dual } kind = Kind::Table;
    std::string name;   // upper-case table name
    std::string alias;  // upper-case, or the table name when none was given
    bool aliasGiven = false;
    SelectPtr sub;
    JoinType join = JoinType::First;
    ExprPtr on;
    size_t pos = 0;
    // filled by the binder: the catalog table, or the columns of DUAL (a sub-query's are its result columns)
    const TableInfo* table = nullptr;
    std::vector<std::string> columnNames;
    std::vector<ColType> columnTypes;
};

struct OrderItem {
    ExprPtr expr;
    bool desc = false;
    int nulls = 0;  // 0 default (Oracle: last for asc, first for desc), 1 first, 2 last
};

struct Cte {
    std::string name;
    std::vector<std::string> columns;
    SelectPtr query;
};

struct SelectCore {
    bool distinct = false;
    std::vector<SelectItem> items;
    std::vector<TableRef> from;
    ExprPtr where;
    ExprPtr startWith;
    ExprPtr connectBy;
    bool noCycle = false;
    size_t connectPos = 0;
    std::vector<ExprPtr> groupBy;
    ExprPtr having;
    long long limit = -1;  // from rownum
    size_t pos = 0;
};

enum class SetOp { Union, UnionAll, Minus, Intersect };

struct Select {
    std::vector<Cte> with;  // produced by rewrites; always recursive-capable
    std::vector<SelectCore> cores;
    std::vector<SetOp> ops;  // ops[i] joins cores[i] and cores[i+1]
    std::vector<OrderItem> orderBy;
    long long limit = -1;
    // filled by the binder
    std::vector<std::string> resultNames;
    std::vector<ColType> resultTypes;
};

struct Assignment {
    std::string column;  // upper-case (or exact when quoted)
    ExprPtr value;
    size_t pos = 0;
};

struct Statement {
    enum class Kind { Select, Insert, Update, Delete } kind = Kind::Select;
    SelectPtr select;  // Select; Insert ... select
    // Insert / Update / Delete
    std::string table;
    std::string alias;
    size_t tablePos = 0;
    std::vector<std::string> columns;        // Insert column list (may be empty)
    std::vector<std::vector<ExprPtr>> rows;  // Insert values rows
    std::vector<Assignment> assignments;     // Update
    ExprPtr where;                           // Update / Delete
};

}  // namespace sqlt::ast
