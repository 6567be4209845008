/*
 * Computes the order and the invariants of Z^n modulo the lattice spanned by the relation rows. A
 * determinant of independent rows gives a modulus, which gcds with further determinants shrink
 * before the costlier Hermite step uses it. The size of that modulus selects one of three
 * arithmetics, and each branch yields the diagonal product and a smaller matrix. The Smith form of
 * that matrix gives the invariants, so the modulus must be final and non-zero before the Hermite
 * step starts.
 */
#include "classgroup/lattice.hpp"

#include <algorithm>
#include <numeric>

#include "bigint/xorshift.hpp"
#include "classgroup/linalg.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "trace.hpp"

namespace classgroup::imag {

namespace {

using u128 = unsigned __int128;

// Refinement rounds, and the size of d below which rounds 2 and 3 are skipped.
constexpr std::uint64_t REFINE_ROUNDS = 3;
constexpr std::uint64_t REFINE_MIN_BITS = 62;
// Mixed into the seed of the row orders.
constexpr std::uint64_t ORDER_MIX = 0x2545f4914f6cdd1dULL;

// The one-word modulus seen through two-word entries, for the cut-down.
struct WideModD {
    // Both operands must already be below d, which fits one word, so that the narrowing casts lose
    // nothing. The pointed-to modulus must outlive this view.
    u128 d;
    const linalg::ModD* m;
    u128 mul(u128 a, u128 b) const {
        return m->mul(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b));
    }
    u128 add(u128 a, u128 b) const { return m->add(static_cast<std::uint64_t>(a), static_cast<std::uint64_t>(b)); }
};

// Arithmetic modulo a big d, in the shape of the word moduli, for the cut-down.
struct ModBig {
    BigInt d;
    BigInt mul(const BigInt& a, const BigInt& b) const { return (a * b).mod_floor(d); }
    BigInt add(const BigInt& a, const BigInt& b) const { return (a + b).mod_floor(d); }
};

// The Smith input of an upper-triangular basis H of a lattice containing d Z^n: for each
// non-unit diagonal position r, row r reduced modulo d with every unit column cleared by its
// unit row, restricted to the non-unit positions (the diagonal kept unreduced). Its Smith
// form equals that of H.
template <class W, class M>
std::vector<std::vector<BigInt>> cut_down(const std::vector<std::vector<W>>& H, const M& m) {
    // For H = ((3, 2), (0, 1)) and d = 3 only position 0 is non-unit: its row reduces to (0, 2),
    // the unit row clears column 1, and the result is the 1 x 1 matrix (3). If every diagonal
    // entry is 1, the result is empty.
    const std::size_t n = H.size();
    std::vector<std::size_t> J;
    for (std::size_t i = 0; i < n; ++i)
        if (!(H[i][i] == W(1))) J.push_back(i);
    std::vector<std::vector<BigInt>> out;
    std::vector<W> v(n);
    for (std::size_t r : J) {
        interrupt::poll();
        for (std::size_t j = 0; j < n; ++j) v[j] = H[r][j] % m.d;
        // Row i is zero left of its diagonal, so going upward never refills a column that is
        // already cleared.
        for (std::size_t i = r + 1; i < n; ++i) {
            if (v[i] == W(0) || !(H[i][i] == W(1))) continue;
            // c stands for -v[i] modulo d: with d = 12 and v[i] = 5, c = 7 and the unit diagonal
            // turns column i into 5 + 7 = 0.
            const W c = m.d - v[i];
            for (std::size_t j = i; j < n; ++j) v[j] = m.add(v[j], m.mul(c, H[i][j] % m.d));
        }
        std::vector<BigInt> row;
        // The diagonal comes from H because reduction would turn an entry equal to d into 0 and
        // lose that invariant.
        for (std::size_t s : J) row.emplace_back(s == r ? H[r][r] : v[s]);
        out.push_back(std::move(row));
    }
    return out;
}

template <class W>
BigInt diagonal_product(const std::vector<std::vector<W>>& H) {
    // The product is taken in big integers since it may outgrow the entry type; an empty matrix
    // gives 1.
    BigInt h(1);
    for (std::size_t i = 0; i < H.size(); ++i) h *= BigInt(H[i][i]);
    return h;
}

}  // namespace

std::optional<LatticeGroup> lattice_group_impl(std::span<const std::vector<std::int64_t>> rows, std::size_t ncols,
                                               std::span<const std::size_t> basis, double target,
                                               const std::optional<BigInt>& det, std::uint64_t seed, bool debug,
                                               bool proof) {
    const trace::Clock clock;
    const std::size_t n = ncols, nrows = rows.size();
    qn::check(basis.size() >= n, "fewer basis rows than columns");
    for (std::size_t i = 0; i < n; ++i) qn::check(basis[i] < nrows, "basis row out of range");
    std::vector<std::vector<std::int64_t>> square;
    // Refills the shared `square` with n rows; `index` maps 0..n-1 to positions in `rows`.
    auto select = [&](auto&& index) {
        square.clear();
        for (std::size_t i = 0; i < n; ++i) square.push_back(rows[index(i)]);
    };
    BigInt d;
    if (det) {
        // The sign depends only on the order of the rows, so the absolute value is kept.
        d = det->abs();
    } else {
        select([&](std::size_t i) { return basis[i]; });
        d = linalg::det_crt_impl(square, n, !proof).abs();
    }
    if (debug) trace::line("  first det " + std::to_string(d.bits()) + " bits at " + qn::fixed_form(clock.ms(), 1) + " ms\n");

    std::vector<std::size_t> order(nrows);
    std::vector<std::vector<std::int64_t>> shuffled;
    for (std::uint64_t Z = 1; Z <= REFINE_ROUNDS; ++Z) {
        // Round 1 runs even when d is 0, because gcd(0, x) = x lets its determinant take over.
        if (Z > 1 && (d.is_zero() || d.bits() < REFINE_MIN_BITS)) break;
        std::iota(order.begin(), order.end(), 0);
        // Z gives each round its own order, while equal seeds repeat the same ones. Z is too small
        // to cancel the low half of the constant, so the state never starts at 0, where a xorshift
        // generator would stay.
        std::uint64_t x = ((seed << 32) + Z) ^ ORDER_MIX;
        for (std::size_t m = nrows; m-- > 1;) std::swap(order[m], order[nmod::xorshift_next(x) % (m + 1)]);
        shuffled.clear();
        for (std::size_t i : order) shuffled.push_back(rows[i]);
        const auto ind = linalg::independent_rows(shuffled, n);
        if (!ind.full) continue;
        // ind.rows holds positions in the shuffled list, and `order` leads back to `rows`: with
        // order = (2, 0, 1), position 1 is row 0.
        select([&](std::size_t i) { return order[ind.rows[i]]; });
        // Each such determinant is a multiple of det L, hence so is the gcd: for det L = 5, d = 30
        // and a new 20 leave 10.
        d = d.gcd(linalg::det_crt_impl(square, n, !proof).abs());
    }
    if (debug) trace::line("  det multiple " + std::to_string(d.bits()) + " bits at " + qn::fixed_form(clock.ms(), 1) + " ms\n");
    if (d.is_zero()) return std::nullopt;

    std::vector<hnf::Row> hrows;
    hrows.reserve(nrows);
    std::vector<char> in_basis(nrows, 0);
    // The basis rows go first so that independent rows come before the extra ones; the flags keep
    // them from being added twice.
    for (std::size_t i = 0; i < n; ++i) {
        hrows.emplace_back(rows[basis[i]]);
        in_basis[basis[i]] = 1;
    }
    for (std::size_t i = 0; i < nrows; ++i)
        if (!in_basis[i]) hrows.emplace_back(rows[i]);

    LatticeGroup out;
    std::vector<std::vector<BigInt>> smith_input;
    // Up to 62 bits, two residues sum to less than 2^63 and still fit one word; the 126-bit limit
    // does the same for two words.
    if (d.bits() <= 62) {
        const linalg::ModD m(*d.to_u64());
        const auto H = linalg::hnf_mod_until(hrows, n, m, target);
        out.h = diagonal_product(H);
        smith_input = cut_down(H, WideModD{m.d, &m});
    } else if (d.bits() <= 126) {
        const auto [sign, words] = d.to_u64_digits();
        // The low word comes first, and a d of 63 or 64 bits has no second one, so its upper half
        // is set to 0.
        const u128 dw = (static_cast<u128>(words.size() > 1 ? words[1] : 0) << 64) | words[0];
        const linalg::ModD128 m(dw);
        const auto H = linalg::hnf_mod_until(hrows, n, m, target);
        out.h = diagonal_product(H);
        smith_input = cut_down(H, m);
    } else {
        // This branch takes no `target`, so the early stop applies to the word moduli only. The
        // cut-down uses the modulus returned with the form.
        auto big = hnf::hnf_mod_big(hrows, n, d);
        out.h = diagonal_product(big.h);
        smith_input = cut_down(big.h, ModBig{big.d});
    }
    if (debug) trace::line("  hnf at " + qn::fixed_form(clock.ms(), 1) + " ms\n");
    out.cyc = linalg::smith(smith_input);
    return out;
}

}  // namespace classgroup::imag
