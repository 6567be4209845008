#pragma once
// Multivariate polynomials modulo a word prime in recursive dense form, for exact quotients
// and subresultant gcds (no evaluation points, so any field size works). A polynomial of
// level L >= 1 is the vector of its coefficients in its main variable (constant term
// first), each of level L - 1; level 0 is a residue. Vectors carry no trailing zeros.
#include <cstdint>
#include <optional>
#include <vector>

#include "bigint/nmod.hpp"
#include "mpoly/gcd.hpp"

namespace mpoly::rdense {

struct D {
    bool leaf = true;
    std::uint64_t c = 0;   // the residue of a leaf
    std::vector<D> v;      // the coefficients of a vector

    static D constant(std::uint64_t x) { return D{true, x, {}}; }
    static D vec(std::vector<D> x = {}) { return D{false, 0, std::move(x)}; }
    bool is_zero() const { return leaf ? c == 0 : v.empty(); }
    friend bool operator==(const D&, const D&) = default;
};

// Decoding and encoding in the packing (nvars, bits); the level of a decoded list is nvars.
D from_words(std::size_t nvars, std::uint32_t bits, const gcd::TermsModP& words);
gcd::TermsModP to_words(std::size_t nvars, std::uint32_t bits, const D& a);

class Ring {
public:
    explicit Ring(const nmod::Modulus& m) : m_(m) {}

    D mul(const D& a, const D& b) const;
    void addmul(D& acc, const D& a, const D& b) const;
    void add_scaled(D& a, const D& b, std::uint64_t s) const;
    D scale(const D& a, std::uint64_t s) const;
    // The quotient a / b, absent when b does not divide a.
    std::optional<D> divexact(const D& a, const D& b) const;
    // Made monic in the lexicographic order (leading constant 1).
    D normal(const D& a) const;
    D content(const D& a) const;
    D pp(const D& a) const;
    // The monic gcd, by the subresultant sequence on primitive parts, level by level.
    D gcd(const D& a, const D& b) const;

private:
    const nmod::Modulus& m_;
};

}  // namespace mpoly::rdense
