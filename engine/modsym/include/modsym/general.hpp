#pragma once
// Modular symbols of weight k >= 2 for Gamma0(N) with a Dirichlet character chi and a sign,
// modulo a prime ell = 1 (mod ord chi) in which chi takes its values through a fixed root of
// unity zeta of exact order ord chi. The Manin symbols X^i Y^(k-2-i) [c : d] are reduced by
// the 2-term and sign relations (a union-find with coefficients), by the points on which the
// character forces 0, and by the 3-term relations (sparse echelon); the classes left
// without a pivot, the free generators, are the basis the Hecke matrices are written in.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "modsym/character.hpp"
#include "modsym/linalg.hpp"
#include "modsym/p1list.hpp"
#include "modsym/space.hpp"

namespace modsym {

namespace general {

// [a, b, c, d]: rows (a, b) and (c, d). A point (u, v) goes to (u a + v c, u b + v d), the
// monomial X^i Y^(k-2-i) to (a X + b Y)^i (c X + d Y)^(k-2-i).
using Mat2 = std::array<std::int64_t, 4>;

// The class of a symbol: NONE when the symbol is 0 in the quotient, otherwise the symbol is
// `coefficient` times the basis symbol of class `cls`.
struct SymbolClass {
    static constexpr std::uint32_t NONE = 0xFFFFFFFFu;
    std::uint32_t cls = NONE;
    std::uint32_t coefficient = 0;   // a residue modulo ell < 2^31
    bool operator==(const SymbolClass&) const = default;
};

// An image under a Hecke operator: (class, value) pairs ascending by class, values in [1, ell).
using Image = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

// Primes = 1 modulo an order, below 2^31 and descending, handed out in batches. The first
// candidate is the largest integer below 2^31 that is 1 modulo the order (2^31 - 1 for the
// orders 1 and 2); candidates step down by the order.
class primes_one_mod {
public:
    explicit primes_one_mod(std::uint64_t order);

    // Up to `count` further primes in descending order; fewer (or none) once the candidates
    // fall below 3. Polls the interrupt flag while it searches.
    std::vector<std::uint64_t> take(std::size_t count);

    bool finished() const { return finished_; }

private:
    std::uint64_t first_, step_, taken_ = 0;
    bool finished_ = false;
};

// The first prime of primes_one_mod(order), as GeneralSpace::create picks it.
std::uint64_t first_prime_one_mod(std::uint64_t order);

// An element of exact multiplicative order `order` modulo the prime ell: g^((ell-1)/order)
// with g the least primitive root. Unwinds when order does not divide ell - 1.
std::uint64_t root_of_unity(std::uint64_t order, std::uint64_t ell);

// The image of X^i Y^(k-2-i) under g: k - 1 residues modulo ell, indexed by the exponent of
// X. `binomials` row r holds C(r, j) modulo ell for j <= r.
std::vector<std::uint64_t> transform(std::uint64_t k, std::uint64_t i, const Mat2& g,
                                     const std::vector<std::vector<std::uint64_t>>& binomials,
                                     std::uint64_t ell);

// Merel's matrices [a, b; c, d] of determinant q with a > b >= 0 and d > c >= 0, in their
// fixed order; unwinds with "Hecke prime {q} out of range" unless 2 <= q < 2^30.
std::vector<Mat2> heilbronn_merel(std::int64_t q);

// Memory allowed to one weight-k space with its dense matrices; larger spaces are refused
// before anything is allocated.
inline constexpr std::uint64_t SPACE_MEMORY_LIMIT = std::uint64_t{8} << 30;

// An upper estimate of the bytes of a space of level N (the modulus of chi), weight k, with
// `dense` dense matrices of its dimension (bounded by the sign-0 dimension) alive at once.
std::uint64_t estimated_bytes(std::uint64_t n, std::uint64_t k, const Character& chi, unsigned dense);

}  // namespace general

class GeneralSpace {
public:
    // The space with ell the first prime = 1 modulo the order of chi and zeta its root of
    // unity of that order.
    static qn::Result<GeneralSpace> create(std::uint64_t n, std::uint64_t k, const Character& chi, int sign);
    // The space modulo the given prime ell and root of unity zeta; an error message on a bad
    // (ell, zeta), weight, character or sign, or when the space would not fit in memory.
    static qn::Result<GeneralSpace> create_mod(std::uint64_t n, std::uint64_t k, const Character& chi,
                                               int sign, std::uint64_t ell, std::uint64_t zeta);

    std::uint64_t dim() const { return free.size(); }

    // Position of the normal form of (u, v) (read modulo N) and chi(lambda)^(-1) mod ell
    // for the unit lambda carrying the pair there, or nothing when it is not a point.
    std::optional<std::pair<std::uint32_t, std::uint64_t>> normalize(std::int64_t u, std::int64_t v) const;

    // The image of the basis symbol of class h under the sum over the matrices.
    general::Image hecke_image(const std::vector<general::Mat2>& matrices, std::uint32_t h) const;

    // The linear form over all classes that takes values[t] on free generator t and vanishes
    // on every 3-term relation.
    std::vector<std::uint64_t> extend(const std::vector<std::uint64_t>& values) const;

    // The matrix of T_q (U_q when q | N, by Merel's matrices) modulo ell: row r holds the
    // coordinates of T_q applied to free generator r. "q = {} must be a prime below 2^30".
    qn::Result<linalg::Matrix> hecke_matrix(std::uint64_t q) const;

    // sum r T_q over the terms (q, r), modulo ell; the first bad q's error.
    qn::Result<linalg::Matrix> hecke_combo_matrix(const std::vector<std::pair<std::uint64_t, std::int64_t>>& terms) const;

    // The characteristic polynomial of T_q modulo ell, constant term first, monic.
    qn::Result<std::vector<std::uint64_t>> hecke_charpoly(std::uint64_t q) const;

    Character chi;
    P1List p1;
    std::vector<std::vector<std::uint64_t>> binomials;   // row r: C(r, 0 .. r) mod ell
    std::vector<general::SymbolClass> classes;           // one per symbol
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reps;   // per class: (symbol, coefficient)
    std::vector<std::uint32_t> free;                     // classes without a pivot, ascending
    std::vector<linalg::PivotRow> pivots;                // echelon of the 3-term rows
    std::uint64_t n = 0;
    std::uint64_t k = 0;
    std::uint64_t ell = 0;
    std::uint64_t zeta = 0;
    std::uint64_t p1_len = 0;
    std::uint64_t class_count = 0;
    int sign = 0;

private:
    explicit GeneralSpace(std::uint64_t level) : p1(level) {}
    // chi(lambda)^(-1) modulo ell for the unit lambda, from the table of zeta's powers.
    std::uint64_t chi_inverse(std::uint64_t lambda) const;
    std::vector<std::uint64_t> zeta_powers_;   // zeta^0 .. zeta^(m-1) mod ell
};

}  // namespace modsym
