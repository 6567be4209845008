// GMP's memory functions. GMP's own allocator prints "GNU MP: Cannot allocate memory" and
// aborts the process when malloc fails; ours throw std::bad_alloc instead, so a product too
// large for memory unwinds like any other allocation failure and reaches the call's frame,
// which answers "out of memory". The unwinding passes through GMP's C frames (built with
// unwind tables); what GMP held in temporary blocks at that moment is lost, which is the
// price of not ending the process.
#include <gmp.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "core/free_list.hpp"
#include "memory.hpp"

// GMP's default functions, exported by libgmp: ours replace only these, never an allocator
// that a host (another extension module of the same process) installed before us.
extern "C" {
void* __gmp_default_allocate(std::size_t);
void* __gmp_default_reallocate(void*, std::size_t, std::size_t);
void __gmp_default_free(void*, std::size_t);
}

namespace bigint {

namespace {

// The limb that GMP points every fresh integer at (it allocates nothing in mpz_init). mpz_mul
// records its destination's new size before allocating, so after a failed allocation a
// fresh destination claims this static limb as its block: releasing it does nothing.
const void* DUMMY_LIMB = nullptr;

// Allocations left before one fails, for the tests; 0 never fails.
thread_local std::uint64_t FAIL_COUNTDOWN = 0;

void fail_if_counted() {
    if (FAIL_COUNTDOWN != 0 && --FAIL_COUNTDOWN == 0) throw std::bad_alloc();
}

// Most integers of symbolic and exact work fit in one limb, and those of fixed-point and
// modular work in a few; they are made and dropped by the million, often many at once (a
// vector of them), more than malloc's own per-thread cache keeps. Freed blocks of one to
// SMALL_LIMBS limbs (all of them malloc's) wait on a list of their size for the next
// allocation of that size.
void free_block(void* p) { std::free(p); }
constexpr std::size_t SMALL_LIMBS = 8;
template <std::size_t L>
struct LimbTag {};
template <std::size_t L>
using LimbBlocks = core::FreeList<LimbTag<L>, (L == 1 ? std::size_t{1} << 12 : std::size_t{1} << 10), free_block>;

template <std::size_t... L>
void* take_small(std::size_t limbs, std::index_sequence<L...>) {
    void* p = nullptr;
    static_cast<void>(((limbs == L + 1 ? (p = LimbBlocks<L + 1>::take(), true) : false) || ...));
    return p;
}

template <std::size_t... L>
void give_small(void* p, std::size_t limbs, std::index_sequence<L...>) {
    static_cast<void>(((limbs == L + 1 ? (LimbBlocks<L + 1>::give(p), true) : false) || ...));
}

// The number of limbs of a block of n bytes, when it is a small size kept on a list; else 0.
std::size_t small_limbs(std::size_t n) {
    return n % sizeof(mp_limb_t) == 0 && n <= SMALL_LIMBS * sizeof(mp_limb_t) ? n / sizeof(mp_limb_t) : 0;
}

void* allocate(std::size_t n) {
    fail_if_counted();
    if (const std::size_t limbs = small_limbs(n))
        if (void* p = take_small(limbs, std::make_index_sequence<SMALL_LIMBS>{})) return p;
    void* p = std::malloc(n);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

void* reallocate(void* p, std::size_t, std::size_t n) {
    fail_if_counted();
    void* q = std::realloc(p, n);
    if (q == nullptr) throw std::bad_alloc();
    return q;
}

void release(void* p, std::size_t n) {
    if (p == DUMMY_LIMB) return;
    if (const std::size_t limbs = small_limbs(n))
        give_small(p, limbs, std::make_index_sequence<SMALL_LIMBS>{});
    else
        std::free(p);
}

}  // namespace

void fail_allocation_after(std::uint64_t count) { FAIL_COUNTDOWN = count; }

bool install_memory_functions() {
    void* (*a)(std::size_t) = nullptr;
    void* (*r)(void*, std::size_t, std::size_t) = nullptr;
    void (*f)(void*, std::size_t) = nullptr;
    mp_get_memory_functions(&a, &r, &f);
    if (a == allocate) return true;
    // Blocks from the default functions and from ours are both malloc's, so either may free
    // the other's.
    if (a != __gmp_default_allocate || r != __gmp_default_reallocate || f != __gmp_default_free) return false;
    mpz_t z;
    mpz_init(z);
    if (z->_mp_alloc == 0) DUMMY_LIMB = z->_mp_d;
    mpz_clear(z);
    mp_set_memory_functions(allocate, reallocate, release);
    return true;
}

}  // namespace bigint
