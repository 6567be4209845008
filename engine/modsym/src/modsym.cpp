/*
 * Computes the characteristic polynomial of a Hecke operator modulo p, and tests whether two such
 * operators commute. Both entry points first validate their arguments and then compare a memory
 * estimate with the limit, so unsuitable input comes back as an error before anything large is
 * allocated. After that a Presentation is built from the level, a Space from the presentation and
 * p, and Hecke matrices from both.
 */
#include "modsym/modsym.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "arith/nmod_poly.hpp"
#include "bigint/nmod.hpp"
#include "core/saturate.hpp"
#include "modsym/heilbronn.hpp"
#include "modsym/level.hpp"
#include "modsym/linalg.hpp"
#include "modsym/manin.hpp"
#include "modsym/space.hpp"

namespace modsym {
namespace {

constexpr std::uint64_t MAX_LEVEL = std::uint64_t{1} << 31;
// Equals the upper bound of check_hecke_prime, so a larger q is reported as an error here instead
// of panicking there.
constexpr std::uint64_t MAX_Q = (std::uint64_t{1} << 30) - 1;
constexpr std::uint64_t MAX_P = (std::uint64_t{1} << 31) - 1;

// The primality test must come before the remainder: it rejects q = 0, which would otherwise
// divide by zero.
bool good_hecke_prime(std::uint64_t n, std::uint64_t q) {
    return q <= MAX_Q && exact::is_prime(q) && n % q != 0;
}

std::string bad_q(std::uint64_t q, std::uint64_t n) {
    return "q = " + std::to_string(q) + " must be a prime below 2^30 not dividing N = " + std::to_string(n);
}

// The number of cusps of X0(N); callers have bounded N, and 0 stands for a level without
// invariants.
std::uint64_t cusps(std::uint64_t n) {
    const auto ld = exact::level_data(n);
    return ld ? ld->cusps : 0;
}

// Whole seconds and the remainder are converted separately, so 2500000000 ns gives 2 * 1000 + 500
// = 2500 ms.
double elapsed_ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
    if (to < from) return 0.0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    return static_cast<double>(ns / 1000000000) * 1000.0 + static_cast<double>(ns % 1000000000) / 1e6;
}

// Dense matrices alive at once in the commutation test: two Hecke matrices and both products.
constexpr unsigned COMMUTE_MATRICES = 4;

}  // namespace

namespace exact {

bool is_prime(std::uint64_t n) { return nmod::is_prime(n); }

}  // namespace exact

bool ModP::eisenstein_root() const {
    // On the Eisenstein part T_q acts as q + 1, so this asks whether that eigenvalue occurs modulo
    // p.
    return nmod_poly::evaluate(charpoly, q + 1, nmod::Modulus(p)) == 0;
}

std::optional<std::string> validate(std::uint64_t n, std::uint64_t q, std::optional<std::uint64_t> p) {
    if (n < 1 || n > MAX_LEVEL) return "level N = " + std::to_string(n) + " out of range";
    if (!good_hecke_prime(n, q)) return bad_q(q, n);
    // p = 2 is refused because the presentation sets classes with x = -x to zero, which needs 2 to
    // be invertible.
    if (p && (*p < 3 || *p > MAX_P || !exact::is_prime(*p)))
        return "p = " + std::to_string(*p) + " must be an odd prime below 2^31";
    return std::nullopt;
}

std::uint64_t estimated_bytes(std::uint64_t n, unsigned dense) {
    // Per symbol: its class and three-term row (64), the union-find (10), the reduced row
    // (about 64), the echelon and the 128 u32 lifts of a column block (over 8 + 512 bytes per
    // generator, with at most one generator per two symbols).
    constexpr std::uint64_t PER_SYMBOL = 400;
    const std::uint64_t symbols = p1::psi(n);
    // dim = genus + Eisenstein dimension <= (1 + psi/12 - cusps/2) + (cusps - 1).
    const std::uint64_t dim = symbols / 12 + cusps(n) / 2 + 1;
    // With 12 symbols and 2 cusps (N = 11), dim is 1 + 1 + 1 = 3 and a dense matrix counts 3 * 3 *
    // 8 = 72 bytes. Widening before the product keeps a huge level from wrapping to a small
    // estimate.
    const unsigned __int128 matrices = static_cast<unsigned __int128>(dim) * dim * 8 * dense;
    const unsigned __int128 total = matrices + static_cast<unsigned __int128>(symbols) * PER_SYMBOL + P1List::table_bytes(n);
    return qn::saturating_u64(total);
}

std::uint64_t hecke_image_bytes(std::uint64_t n, std::uint64_t q) {
    // A pair (12 bytes, padded to 16) in the images and a term (12 bytes) per prime in flight.
    constexpr std::uint64_t PER_ENTRY = 28;
    const std::uint64_t symbols = p1::psi(n);
    const std::uint64_t dim = symbols / 12 + cusps(n) / 2 + 1;
    // Upper bound on the Heilbronn matrices: each division step at least halves the remainder, so
    // one e takes at most about log2 q steps. For q = 3 this gives about 15.3, against 6 matrices
    // visited.
    const double matrices = q == 2 ? 4.0 : 1.0 + (static_cast<double>(q) + 1.0) * (std::log2(static_cast<double>(q)) + 2.0);
    // An image lists each generator once, so it cannot have more entries than there are symbols.
    const double reached = std::min(matrices, static_cast<double>(symbols));
    const double total = static_cast<double>(dim) * reached * PER_ENTRY;
    return qn::saturating_u64(total);
}

std::optional<std::string> memory_error(std::uint64_t n, unsigned dense, std::uint64_t extra) {
    const std::uint64_t base = estimated_bytes(n, dense);
    // Testing base first keeps the subtraction from wrapping, and no sum is formed that could
    // overflow when an estimate is saturated.
    if (base <= MEMORY_LIMIT && extra <= MEMORY_LIMIT - base) return std::nullopt;
    return "level N = " + std::to_string(n) + " out of range: the computation would need more than 8 GiB of memory";
}

qn::Result<ModP> hecke_charpoly(std::uint64_t n, std::uint64_t q, std::uint64_t p) {
    if (auto e = validate(n, q, p)) return qn::err(*e);
    if (auto e = memory_error(n, CHARPOLY_MATRICES, hecke_image_bytes(n, q))) return qn::err(*e);
    using clock = std::chrono::steady_clock;
    ModP out;
    const auto t0 = clock::now();
    {
        const Presentation presentation(n);
        const Space space(presentation, p);
        const auto t1 = clock::now();
        linalg::Matrix t = space.hecke_matrix(presentation, q);
        const auto t2 = clock::now();
        out.charpoly = linalg::charpoly(std::move(t), p);
        const auto t3 = clock::now();
        out.symbols = presentation.p1.size();
        out.gens = presentation.ngens;
        out.dim = space.dim();
        out.ms = {elapsed_ms(t0, t1), elapsed_ms(t1, t2), elapsed_ms(t2, t3)};
    }
    out.n = n, out.q = q, out.p = p;
    return out;
}

qn::Result<bool> hecke_commute(std::uint64_t n, std::uint64_t q, std::uint64_t r, std::uint64_t p) {
    if (auto e = validate(n, q, p)) return qn::err(*e);
    if (!good_hecke_prime(n, r)) return qn::err(bad_q(r, n));
    // The larger image estimate is enough, not the sum: each hecke_matrix call drops its images
    // before the next one starts.
    if (auto e = memory_error(n, COMMUTE_MATRICES, std::max(hecke_image_bytes(n, q), hecke_image_bytes(n, r))))
        return qn::err(*e);
    const Presentation presentation(n);
    const Space space(presentation, p);
    const linalg::Matrix a = space.hecke_matrix(presentation, q);
    const linalg::Matrix b = space.hecke_matrix(presentation, r);
    return linalg::matmul(a, b, p) == linalg::matmul(b, a, p);
}

}  // namespace modsym
