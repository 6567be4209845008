#pragma once
// The new subspace S_k^new(N, chi) and its decomposition into Galois orbits of newforms.
//
// For every admissible level M (cond chi | M | N) the sign +1 modular-symbol space is built
// modulo a prime ell; the characteristic polynomial of a combined Hecke operator
// T = sum r_i T_(q_i) on it loses the Eisenstein eigenvalues (known in closed form) and the
// new polynomials of the lower levels with their old multiplicities, which leaves the new
// polynomial of level M. Over the whole Galois orbit of chi the product of these is an
// integer polynomial P; lifted by the Chinese remainder theorem under a proven bound on its
// coefficients and factored, its irreducible factors are the Galois orbits of newforms.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "dirichlet/cyclotomic.hpp"
#include "modsym/character.hpp"
#include "modsym/checked_factor.hpp"

namespace modsym::newspace {

using Poly = std::vector<std::uint64_t>;   // residues modulo a prime, constant term first
using Terms = std::vector<std::pair<std::uint64_t, std::int64_t>>;   // (q, r): sum r T_q

// One admissible level M of a newspace computation.
struct Level {
    Character chi;          // the restriction of chi to modulus M, minimal
    DirichletGroup group;   // the characters modulo M
    // Per Galois exponent a: one (psi values, phi values) pair per Eisenstein series of
    // weight k and character chi_M^a, values v standing for zeta_E^v (E = group.exponent),
    // entry j at the j-th prime of the list given to levels().
    std::vector<std::vector<std::pair<std::vector<std::uint64_t>, std::vector<std::uint64_t>>>> eis_values;
    // (index of an earlier level M' | M, number of divisors of M / M').
    std::vector<std::pair<std::size_t, std::uint32_t>> old;
    std::uint64_t level = 0;
    std::size_t dim_cusp = 0;
    std::size_t dim_new = 0;
};

// The records of every level M with cond(chi) | M | N, ascending; empty for N = 0.
qn::Result<std::vector<Level>> levels(std::uint64_t n, std::uint64_t k, const Character& chi,
                                      const std::vector<std::uint64_t>& exponents,
                                      const std::vector<std::uint64_t>& primes);

// Polynomial helpers modulo a prime p < 2^32 (results trimmed, the zero polynomial is [0]).
Poly pmul(const Poly& a, const Poly& b, std::uint64_t p);
std::pair<Poly, Poly> pdivrem(const Poly& a, const Poly& b, std::uint64_t p);
Poly pgcd(const Poly& a, const Poly& b, std::uint64_t p);
Poly deriv(const Poly& f, std::uint64_t p);

// The new polynomial h of T modulo ell for chi^a and whether h is prime to the rest of the
// characteristic polynomial at level N; nothing when ell is a bad prime.
struct NewPoly {
    Poly h;
    bool coprime = false;
};
using Outcome = qn::Result<std::optional<NewPoly>>;

Outcome new_poly_mod(const std::vector<Level>& levels, std::uint64_t k, const Terms& terms, std::uint64_t ell,
                     std::uint64_t zeta, std::uint64_t lambda, std::size_t position, std::uint64_t a,
                     const std::vector<std::size_t>& dims_plus);

// The fixed context of orbit_poly_mod.
struct OrbitContext {
    std::uint64_t lambda = 1;
    std::vector<std::uint64_t> exponents;
    const std::vector<Level>* levels = nullptr;
    std::uint64_t k = 2;
    std::vector<std::size_t> dims_plus;
};

// The product over the Galois exponents of new_poly_mod: the new polynomial of the orbit.
Outcome orbit_poly_mod(const OrbitContext& context, std::uint64_t ell, const Terms& terms);

struct NewspaceOrbits {
    std::uint64_t n = 0;
    std::uint64_t k = 0;
    std::uint64_t order = 1;
    std::size_t dim = 0;
    std::vector<std::size_t> dims_plus;
    Terms T;
    std::vector<std::size_t> orbit_dims;
    std::vector<std::vector<BigInt>> orbit_charpolys;
    std::size_t primes = 0;
    std::string status;
    std::vector<std::string> checks;
};

// The Galois orbits of newforms of level N, weight k and the Galois orbit of chi, with the
// factorisation done by the caller's factoriser.
qn::Result<NewspaceOrbits> newspace_orbits(std::uint64_t n, std::uint64_t k, const Character& chi,
                                           const orbits::FactorCallback& factoriser);

// The operator primes of level N: primes not dividing N whose residues generate (Z/NZ)*,
// the first two always and two more once the group is complete (`first_pass` of them), then
// further primes up to 16 in all.
std::vector<std::uint64_t> operator_primes(std::uint64_t n, std::size_t& first_pass);

// The Galois exponents of m: a in [0, max(m, 1)) prime to m.
using dirichlet::galois_exponents;

}  // namespace modsym::newspace
