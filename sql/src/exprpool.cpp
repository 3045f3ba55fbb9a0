// Storage of syntax tree nodes: a per-thread free list of node-sized blocks.
#include <cstdlib>
#include <new>

#include "ast.h"

#if defined(__SANITIZE_ADDRESS__)
#define SQLT_PLAIN_NODES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SQLT_PLAIN_NODES 1
#endif
#endif

namespace sqlt::ast {

Expr::~Expr() = default;

// Out of line: push_back stays small enough to inline.
void ExprList::grow() {
    size_t cap = capacity_ * 2;
    auto bigger = std::make_unique<ExprPtr[]>(cap);
    for (size_t i = 0; i < size_; ++i) bigger[i] = std::move(data()[i]);
    heap_ = std::move(bigger);
    capacity_ = cap;
}

#ifdef SQLT_PLAIN_NODES
// Under AddressSanitizer every node is its own allocation, so a use after free is caught.
void* Expr::operator new(size_t size) {
    return ::operator new(size);
}
void Expr::operator delete(void* p, size_t) noexcept {
    ::operator delete(p);
}
#else

namespace {

struct FreeBlock {
    FreeBlock* next;
};

// Blocks stay with the thread for reuse; a thread's list is released when the thread ends.
// The list itself is plain data initialised as a constant, so using it costs no first-use check;
// the releaser, which has a destructor, is touched once, when the list first keeps a block.
struct Pool {
    FreeBlock* head;
    size_t count;
    bool registered;  // the releaser exists
    bool closed;      // nodes freed after the thread's pool is gone go straight back to malloc
};

constinit thread_local Pool pool{nullptr, 0, false, false};

struct PoolReleaser {
    ~PoolReleaser() {
        while (pool.head) {
            FreeBlock* n = pool.head->next;
            std::free(pool.head);
            pool.head = n;
        }
        pool.count = 0;
        pool.closed = true;
    }
};

thread_local PoolReleaser releaser;
constexpr size_t kMaxKept = 4096;

}  // namespace

// Each function looks the thread's pool up once: in a shared library every look-up is a call.
void* Expr::operator new(size_t size) {
    Pool& pl = pool;
    if (size == sizeof(Expr) && pl.head) {
        FreeBlock* b = pl.head;
        pl.head = b->next;
        --pl.count;
        return b;
    }
    if (void* p = std::malloc(size < sizeof(FreeBlock) ? sizeof(FreeBlock) : size)) return p;
    throw std::bad_alloc();
}

void Expr::operator delete(void* p, size_t size) noexcept {
    if (!p) return;
    Pool& pl = pool;
    if (size == sizeof(Expr) && !pl.closed && pl.count < kMaxKept) {
        if (!pl.registered) {
            static_cast<void>(&releaser);  // constructs it, so the list is released with the thread
            pl.registered = true;
        }
        auto* b = static_cast<FreeBlock*>(p);
        b->next = pl.head;
        pl.head = b;
        ++pl.count;
        return;
    }
    std::free(p);
}

#endif

}  // namespace sqlt::ast
