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

#ifdef SQLT_PLAIN_NODES
// Under AddressSanitizer every node is its own allocation, so a use after free is caught.
void* Expr::operator new(size_t size) { return ::operator new(size); }
void Expr::operator delete(void* p, size_t) noexcept { ::operator delete(p); }
#else

namespace {

struct FreeBlock {
    FreeBlock* next;
};

// Blocks stay with the thread for reuse; a thread's list is released when the thread ends.
struct Pool {
    FreeBlock* head = nullptr;
    size_t count = 0;
    bool closed = false;  // nodes freed after the thread's pool is gone go straight back to malloc
    ~Pool() {
        while (head) {
            FreeBlock* n = head->next;
            std::free(head);
            head = n;
        }
        count = 0;
        closed = true;
    }
};

thread_local Pool pool;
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
