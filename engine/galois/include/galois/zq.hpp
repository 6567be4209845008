#pragma once
// The unramified extension of the p-adic integers of degree k, modulo p^e: Z[t]/(g, p^e) for
// the g of a finite field F_p[t]/(g). Elements are k big-integer coefficients in [0, p^e);
// `Small` is the one-word twin for p^e < 2^62. Also Hensel lifting of simple roots and the
// recognition of small rational integers.
#include <cstdint>
#include <optional>
#include <vector>

#include "bigint/bigint.hpp"
#include "galois/fq.hpp"

namespace galois {

using ZElem = std::vector<BigInt>;

struct Zq {
    std::vector<BigInt> g;
    BigInt modulus;
    std::uint64_t p = 0;
    std::uint32_t e = 0;

    static Zq make(const Fq& F, std::uint32_t e);
    std::size_t k() const { return g.size() - 1; }
    ZElem scalar(const BigInt& c) const;
    ZElem mul(const ZElem& a, const ZElem& b) const;
    ZElem sub(const ZElem& a, const ZElem& b) const;
    ZElem add(const ZElem& a, const ZElem& b) const;
    ZElem eval(const std::vector<BigInt>& f, const ZElem& x) const;
    // The root of f congruent to the simple root x0 of f mod p. Unwinds with "not
    // invertible" for a multiple root and "Hensel lifting failed" if the check fails.
    ZElem lift_root(const Fq& F, const std::vector<BigInt>& f, const Elem& x0) const;
    // The integer in (-p^e/2, p^e/2] congruent to the constant x, when it has at most `bits` bits.
    std::optional<BigInt> small_integer(const ZElem& x, std::uint64_t bits) const;
};

// The precision ladder of the Newton lift: e = 10 gives [2, 3, 5, 10]; e = 1 gives [].
std::vector<std::uint32_t> ladder(std::uint32_t e);

struct Small {
    std::vector<std::uint64_t> g;
    std::uint64_t modulus = 0;
    nmod::Modulus mod{2};

    Small(std::vector<std::uint64_t> g_, std::uint64_t m) : g(std::move(g_)), modulus(m), mod(m) {}

    std::size_t k() const { return g.size() - 1; }
    void mul(const std::uint64_t* a, const std::uint64_t* b, std::uint64_t* out) const;
    std::vector<std::uint64_t> mul(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b) const;
};

// The two-word twin for 2^62 <= p^e < 2^124 and k <= 64: elements are k values below the
// modulus as unsigned 128-bit words; products are summed exactly in 256 bits and reduced
// once per coefficient.
struct Mid {
    std::vector<std::uint64_t> g;
    unsigned __int128 modulus = 0;

    static constexpr std::size_t MAX_K = 64;
    std::size_t k() const { return g.size() - 1; }
    void mul(const unsigned __int128* a, const unsigned __int128* b, unsigned __int128* out) const;
    unsigned __int128 add(unsigned __int128 a, unsigned __int128 b) const {
        const unsigned __int128 t = a + b;
        return t >= modulus ? t - modulus : t;
    }
    unsigned __int128 sub(unsigned __int128 a, unsigned __int128 b) const { return a >= b ? a - b : a + (modulus - b); }
};

}  // namespace galois
