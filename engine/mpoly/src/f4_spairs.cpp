// The exact row reduction of the S-pairs: each S-pair row is scattered into a dense row of
// integers over the columns of the common preprocessing and swept from its largest monomial
// down. Every non-zero entry either has a reducer row, which cancels it after scaling the
// rest of the row by the cofactor of a gcd, or has none, and then the S-polynomial does not
// reduce to zero. No prime and no bound is involved: the verdict is exact.
#include <algorithm>
#include <numeric>
#include <vector>

#include "core/interrupt.hpp"
#include "spairs.hpp"
#include "mpoly/threads.hpp"

namespace mpoly::f4 {

namespace {

// Pivots between two removals of the row's content, which keeps the fraction-free entries
// near the size of the reduced row.
constexpr std::size_t CONTENT_EVERY = 8;

// The scratch row of one thread: one integer per column, all zero between tests.
thread_local std::vector<BigInt> ACC;

}  // namespace

bool spair_row_reduces(std::span<const certify::ZElem> basis, std::span<const certify::SPair> pairs, std::size_t q,
                       const certify::Problem& pr) {
    qn::check(q < pairs.size() && pairs[q].i < basis.size() && pairs[q].j < basis.size(), "index out of range");
    const certify::ZElem& ri = basis[pairs[q].i];
    const certify::ZElem& rj = basis[pairs[q].j];
    qn::check(!ri.coeffs.empty() && !rj.coeffs.empty(), "empty basis element");
    std::vector<BigInt>& acc = ACC;
    if (acc.size() < pr.ncols) acc.resize(pr.ncols);
    BigInt g = ri.coeffs.front().gcd(rj.coeffs.front());
    BigInt a = rj.coeffs.front() / g, b = ri.coeffs.front() / g;
    const std::uint32_t* col = pr.halves.data() + pr.starts[q];
    std::size_t lo = pr.ncols, hi = 0;
    for (std::size_t t = 1; t < ri.coeffs.size(); ++t, ++col) {
        mpz_addmul(acc[*col].raw(), a.raw(), ri.coeffs[t].raw());
        lo = std::min<std::size_t>(lo, *col);
        hi = std::max<std::size_t>(hi, *col);
    }
    for (std::size_t t = 1; t < rj.coeffs.size(); ++t, ++col) {
        mpz_submul(acc[*col].raw(), b.raw(), rj.coeffs[t].raw());
        lo = std::min<std::size_t>(lo, *col);
        hi = std::max<std::size_t>(hi, *col);
    }
    if (lo > hi) return true;
    // An interrupt leaves through here: the row is cleared on the way out.
    struct Clear {
        std::vector<BigInt>& acc;
        std::size_t& lo;
        std::size_t& hi;
        ~Clear() {
            for (std::size_t m = lo; m <= hi; ++m) mpz_set_ui(acc[m].raw(), 0);
        }
    } clear{acc, lo, hi};
    BigInt c;
    std::size_t pivots = 0;
    for (std::size_t k = lo; k <= hi; ++k) {
        lo = k;
        if (acc[k].is_zero()) continue;
        if (!pr.pivot(k)) return false;
        mpz_swap(c.raw(), acc[k].raw());
        mpz_set_ui(acc[k].raw(), 0);
        ++pivots;
        interrupt::poll_every(pivots, 63);
        const auto cols = pr.pivot_cols(k);
        const std::size_t e = pr.pivot_elem(k);
        qn::check(e < basis.size(), "index out of range");
        const certify::ZElem& r = basis[e];
        // c * r_tail / lc(r) cancels the entry: scale the row by lc/g, then subtract (c/g) r,
        // g = gcd(c, lc). Mostly lc divides c (then g = lc), which saves the gcd.
        const BigInt& lc = r.coeffs.front();
        if (lc.is_one()) {
            mpz_set_ui(a.raw(), 1);
            mpz_swap(b.raw(), c.raw());
        } else if (mpz_divisible_p(c.raw(), lc.raw())) {
            mpz_set_ui(a.raw(), 1);
            mpz_divexact(b.raw(), c.raw(), lc.raw());
        } else {
            mpz_gcd(g.raw(), c.raw(), lc.raw());
            mpz_divexact(a.raw(), lc.raw(), g.raw());
            mpz_divexact(b.raw(), c.raw(), g.raw());
        }
        if (!a.is_one())
            for (std::size_t m = k + 1; m <= hi; ++m)
                if (!acc[m].is_zero()) bigint::mul_into(acc[m].raw(), acc[m].raw(), a.raw());
        const std::size_t len = std::min(r.coeffs.size(), cols.size());
        for (std::size_t t = 1; t < len; ++t) mpz_submul(acc[cols[t]].raw(), b.raw(), r.coeffs[t].raw());
        if (len > 1) hi = std::max<std::size_t>(hi, cols[len - 1]);
        if (pivots % CONTENT_EVERY == 0) {
            mpz_set_ui(g.raw(), 0);
            for (std::size_t m = k + 1; m <= hi && !g.is_one(); ++m)
                if (!acc[m].is_zero()) mpz_gcd(g.raw(), g.raw(), acc[m].raw());
            if (!g.is_zero() && !g.is_one())
                for (std::size_t m = k + 1; m <= hi; ++m)
                    if (!acc[m].is_zero()) mpz_divexact(acc[m].raw(), acc[m].raw(), g.raw());
        }
    }
    lo = hi + 1;
    return true;
}

bool spairs_reduce_to_zero(std::span<const certify::ZElem> basis, std::span<const certify::SPair> pairs,
                           const certify::Problem& pr) {
    std::vector<std::size_t> items(pairs.size());
    std::iota(items.begin(), items.end(), std::size_t{0});
    const auto verdicts = run_parallel(std::span<const std::size_t>(items), threads(),
                                       [&](std::size_t q) { return spair_row_reduces(basis, pairs, q, pr); });
    // A serial build ran the pairs on this thread: its scratch row goes with the call.
    std::vector<BigInt>().swap(ACC);
    return std::all_of(verdicts.begin(), verdicts.end(), [](bool v) { return v; });
}

}  // namespace mpoly::f4
