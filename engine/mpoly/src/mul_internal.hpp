#pragma once
// The pieces the heap product and the dense block product share: the exact accumulator of a
// sum of word products and the growing product that keeps word coefficients until one does
// not fit.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "bigint/bigint.hpp"
#include "bigint/nmod.hpp"
#include "core/parallel.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly::detail {

// carry * 2^128 + signed(hi:lo): a sum of products of two i64 values, exact however many.
struct Acc {
    std::uint64_t lo = 0;
    std::int64_t hi = 0;
    std::int64_t carry = 0;

    void add(__int128 p) {
        const __int128 s = static_cast<__int128>((static_cast<unsigned __int128>(static_cast<std::uint64_t>(hi)) << 64) | lo);
        __int128 t;
        if (__builtin_add_overflow(s, p, &t)) carry += p > 0 ? 1 : -1;
        lo = static_cast<std::uint64_t>(t);
        hi = static_cast<std::int64_t>(static_cast<unsigned __int128>(t) >> 64);
    }
    bool is_zero() const { return lo == 0 && hi == 0 && carry == 0; }
};

BigInt acc_to_big(std::uint64_t lo, std::int64_t hi, std::int64_t carry);

// The product under construction: terms arrive in strictly decreasing monomial order, none
// zero. Coefficients are words while all fit; from the first one that does not, every
// coefficient is a big integer. With a modulus every coefficient is reduced into [0, p) as
// it arrives (terms that vanish are dropped), so the product stays in words. Refuses to grow
// beyond MAX_TERMS terms or MAX_BYTES of big coefficients.
class Out {
public:
    // `capacity`: the expected number of terms (an upper bound is best: untouched capacity
    // costs no memory, while growing copies the vectors).
    explicit Out(std::size_t capacity, const nmod::Modulus* mod = nullptr);

    void push(std::uint64_t m, std::uint64_t lo, std::int64_t hi, std::int64_t carry) {
        if (mod_) {
            push_residue(m, residue(lo, hi, carry));
            return;
        }
        start(m);
        if (!big_ && carry == 0 && hi == (static_cast<std::int64_t>(lo) < 0 ? -1 : 0)) small_.push_back(static_cast<std::int64_t>(lo));
        else push_value(acc_to_big(lo, hi, carry));
    }
    void push_word(std::uint64_t m, std::int64_t c) {
        if (mod_) {
            push_residue(m, residue(static_cast<std::uint64_t>(c), c < 0 ? -1 : 0, 0));
            return;
        }
        start(m);
        if (!big_) small_.push_back(c);
        else push_value(BigInt(c));
    }
    void push_big(std::uint64_t m, BigInt v) {
        start(m);
        push_value(std::move(v));
    }

    std::size_t size() const { return monomials_.size(); }
    ZPoly finish(std::size_t nvars, std::uint32_t bits) &&;
    // The terms of `parts` in order, each part's terms after the previous part's; the parts
    // are moved into place on up to `workers` threads.
    static ZPoly concat(std::vector<Out>&& parts, std::size_t nvars, std::uint32_t bits, std::size_t workers);

private:
    // carry * 2^128 + signed(hi:lo) modulo the modulus, in [0, p).
    std::uint64_t residue(std::uint64_t lo, std::int64_t hi, std::int64_t carry) const;
    void push_residue(std::uint64_t m, std::uint64_t r) {
        if (r == 0) return;
        start(m);
        small_.push_back(static_cast<std::int64_t>(r));
    }
    void start(std::uint64_t m) {
        if (monomials_.size() >= MAX_TERMS) too_many_terms();
        monomials_.push_back(m);
    }
    void push_value(BigInt v);
    void make_big();

    std::vector<std::uint64_t> monomials_;
    std::vector<std::int64_t> small_;
    std::vector<BigInt> big_values_;
    bool big_ = false;
    std::uint64_t big_bytes_ = 0;
    const nmod::Modulus* mod_ = nullptr;
};

// The dense block product of a and b (both at the product's width), or nothing when it
// declines; t trailing variables are dense, `words` when neither operand is Big; reduced
// modulo `mod` when one is given (operands then hold residues).
std::optional<ZPoly> mul_dense(const ZPoly& a, const ZPoly& b, const std::vector<std::uint64_t>& bounds,
                               std::size_t t, bool words, const nmod::Modulus* mod);

// Products of more term pairs than this are spread over the worker threads.
inline constexpr std::uint64_t THREADED_PRODUCTS = 19'999'999;

// Kronecker substitution for a product a * b: the width of a slot that holds every
// coefficient of the product as a balanced digit, and the choice between one product of
// packed operands and the products of the terms.
struct Kronecker {
    std::uint64_t slot;      // bits per slot
    std::uint64_t direct;    // the cost of one product of two coefficients (see the cost model)
    std::uint64_t workers;   // the threads that share the products of terms

    Kronecker(const ZPoly& a, const ZPoly& b);
    // Words of packed operands spanning `slots` slots in all (saturating).
    std::uint64_t words(std::uint64_t slots) const;
    // Whether `products` products of terms cost more than one product of packed operands of
    // `words` words in all, which costs about n log n word operations; never for operands so
    // large that their product would keep the interrupt flag unread for long.
    bool pays(std::uint64_t products, std::uint64_t words) const;
};
// The sum of coeffs[p] 2^(slot (index[p] - base)), `Coef` a word or a BigInt; every magnitude
// below 2^(slot - 1) and every index at least base.
template <class Coef, class Index>
BigInt kronecker_pack(std::span<const Coef> coeffs, std::span<const Index> index, std::uint64_t base,
                      std::uint64_t slot);
// The balanced digits of x in `slots` slots of `slot` bits (each below 2^(slot - 1) in
// magnitude): visit(i, digit i) for every non-zero digit, from the highest slot down.
void kronecker_unpack(const BigInt& x, std::uint64_t slots, std::uint64_t slot,
                      qn::FunctionRef<void(std::uint64_t, BigInt&&)> visit);
// The product by one Kronecker substitution over all variables (at least one; both operands
// at the product's width, not reduced modulo a prime), or nothing when its packed operands
// are too large or the products of terms cost less.
std::optional<ZPoly> mul_kronecker(const ZPoly& a, const ZPoly& b, const std::vector<std::uint64_t>& bounds);

}  // namespace mpoly::detail
