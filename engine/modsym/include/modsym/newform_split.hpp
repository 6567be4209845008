#pragma once
// Newform splitting modulo a prime p: the weight-2 space of modular symbols for Gamma0(N)
// modulo p is split into simultaneous eigenspaces of T_q for small primes q, trying only the
// integers a with a^2 <= 4q (Hasse), the eigenspaces explained by newforms of lower levels
// are set aside, and the one-dimensional ones left are the rational newforms of level N.
// All vectors are linear functionals on the space, given by their values on its free
// generators.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/error.hpp"
#include "modsym/heilbronn.hpp"
#include "modsym/linalg.hpp"
#include "modsym/manin.hpp"
#include "modsym/rational_newforms.hpp"

namespace modsym::newforms {

// One subspace during splitting.
struct Sub {
    linalg::Matrix basis;       // rows of a reduced echelon form; their number is the dimension
    Coefficients eigenvalues;   // (q, a): every row is an eigenvector of T_q with eigenvalue a
};

// A lower level M | N with its newforms and old multiplicity d(N / M).
struct OldLevel {
    std::shared_ptr<const FormList> forms;
    std::uint64_t multiplicity = 0;
};

// The rational newforms of level N >= 1 modulo the odd prime p < 2^31, unchecked; the
// lower levels come from the cache (computed by rational_newforms when missing).
qn::Result<Newforms> newforms_mod(std::uint64_t n, std::uint64_t bound, std::uint64_t p);

// A basis of {x : rows x = 0 mod p}, one vector per non-pivot column, ascending.
linalg::Matrix kernel(linalg::Matrix rows, std::size_t ncols, std::uint64_t p);

// Sets aside the subspaces whose dimension equals the multiplicity of the old newforms that
// match their eigenvalues (appended to `old`); returns the others in order.
qn::Result<std::vector<Sub>> settle(std::vector<Sub> subs, const std::vector<OldLevel>& levels,
                                    std::vector<OldComponent>& old);

// The functional `values` (on all generators) composed with the Hecke operator of the given
// Heilbronn matrices, at generator g, in [0, p).
std::uint64_t heilbronn_pairing(const Presentation& presentation, std::span<const linalg::Heilbronn> matrices,
                                std::span<const std::uint64_t> values, std::uint32_t g, std::uint64_t p);

}  // namespace modsym::newforms
