// The integral LLL loop. Row k is size-reduced against row k - 1, tested by Lovasz' condition
// in integers (100 d[k+1] d[k-1] < 99 d[k]^2 - 100 lambda[k][k-1]^2 swaps), and otherwise
// size-reduced against the other earlier rows; the Gram-Schmidt data of a row are computed the
// first time the loop reaches it and kept up to date by the exchange formulas afterwards.
#include "arith/lll.hpp"

#include <algorithm>

#include "arith/hnf.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace lll {

namespace {

// Holds the rows with their Gram-Schmidt data in integers: d_[i] is the Gram determinant of the
// first i rows, with d_[0] = 1, and lam(k, j) for j < k is the scaled projection coefficient.
// Entries are valid for rows 0 to kmax of run. The scratch integers t0_ to t2_ are shared by the
// methods, so no value in them survives a call.
class Integral {
public:
    // J_ is read by the initialisers of d_ and lam_, so it must stay declared before them and
    // after b_.
    explicit Integral(std::vector<Row> rows) : b_(std::move(rows)), J_(b_.size()), d_(J_ + 1), lam_(J_ * J_) {
        mpz_set_ui(d_[0].raw(), 1);
    }

    Reduced run() {
        if (J_ == 0) return {std::move(b_), std::move(d_)};
        gram_schmidt(0);
        std::size_t kmax = 0, k = 1;
        while (k < J_) {
            interrupt::poll();
            if (k > kmax) {
                gram_schmidt(k);
                kmax = k;
            }
            // The exchange test reads lambda[k][k-1] but no other lambda of row k, so the
            // remaining reductions wait until the row is known to stay.
            red(k, k - 1);
            if (lovasz_fails(k)) {
                swap(k, kmax);
                // Row k - 1 is new after an exchange and must be tested against its own
                // predecessor; k stops at 1 because row 0 has none.
                k = std::max<std::size_t>(1, k - 1);
            } else {
                for (std::size_t l = k - 1; l-- > 0;) red(k, l);
                ++k;
            }
        }
        return {std::move(b_), std::move(d_)};
    }

private:
    BigInt& lam(std::size_t k, std::size_t j) { return lam_[k * J_ + j]; }

    void dot(mpz_ptr out, const Row& x, const Row& y) {
        mpz_set_ui(out, 0);
        const std::size_t n = std::min(x.size(), y.size());
        for (std::size_t t = 0; t < n; ++t) mpz_addmul(out, x[t].raw(), y[t].raw());
    }

    // Fraction-free recurrence, which needs the data of all rows before k. For rows (1,1) and
    // (1,2): d[1] = 2, lambda[1][0] = 3, and d[2] = (2 * 5 - 3 * 3) / 1 = 1.
    void gram_schmidt(std::size_t k) {
        for (std::size_t j = 0; j <= k; ++j) {
            mpz_ptr u = t0_.raw();
            dot(u, b_[k], b_[j]);
            for (std::size_t i = 0; i < j; ++i) {
                bigint::mul_into(u, u, d_[i + 1].raw());
                mpz_submul(u, lam(k, i).raw(), lam(j, i).raw());
                divexact(u, u, d_[i]);
            }
            if (j < k)
                mpz_set(lam(k, j).raw(), u);
            else
                mpz_set(d_[k + 1].raw(), u);
        }
    }

    static void divexact(mpz_ptr out, mpz_srcptr a, const BigInt& by) {
        // mpz_divexact needs a non-zero divisor that divides without remainder; a zero d means
        // that the leading rows are dependent.
        qn::check(!by.is_zero(), "the rows are linearly dependent");
        mpz_divexact(out, a, by.raw());
    }

    // Size reduction of row k by row l when |2 lambda[k][l]| > d[l+1].
    void red(std::size_t k, std::size_t l) {
        mpz_srcptr dl = d_[l + 1].raw();
        mpz_srcptr lkl = lam(k, l).raw();
        // Bit lengths decide most cases: |2 lambda| < d when lambda is two bits shorter.
        if (mpz_sgn(lkl) == 0 || mpz_sizeinbase(lkl, 2) + 1 < mpz_sizeinbase(dl, 2)) return;
        mpz_ptr two = t0_.raw();
        mpz_mul_2exp(two, lkl, 1);
        if (mpz_cmpabs(two, dl) <= 0) return;
        // q = floor((2 lambda + d) / (2 d)): the nearest integer, halves rounded up.
        mpz_ptr q = t1_.raw();
        mpz_add(two, two, dl);
        mpz_mul_2exp(t2_.raw(), dl, 1);
        // With lambda = 7 and d = 4, q = floor(18 / 8) = 2 and lambda becomes -1. Floor division
        // keeps the rounding right for negative lambda too.
        mpz_fdiv_q(q, two, t2_.raw());
        Row& bk = b_[k];
        const Row& bl = b_[l];
        const std::size_t n = std::min(bk.size(), bl.size());
        for (std::size_t t = 0; t < n; ++t) mpz_submul(bk[t].raw(), q, bl[t].raw());
        // Subtracting a multiple of an earlier row changes no Gram determinant, so d_ stays as it
        // is. Row l has d[l+1] in the place of its own diagonal lambda.
        mpz_submul(lam(k, l).raw(), q, dl);
        for (std::size_t i = 0; i < l; ++i) mpz_submul(lam(k, i).raw(), q, lam(l, i).raw());
    }

    // With d[k-1] = 1, d[k] = 10 and lambda = 5 the right side is 9900 - 2500 = 7400, so d[k+1] =
    // 73 swaps and 74 does not.
    bool lovasz_fails(std::size_t k) {
        mpz_ptr lhs = t0_.raw();
        mpz_ptr rhs = t1_.raw();
        bigint::mul_into(lhs, d_[k + 1].raw(), d_[k - 1].raw());
        mpz_mul_ui(lhs, lhs, 100);
        bigint::mul_into(rhs, d_[k].raw(), d_[k].raw());
        mpz_mul_ui(rhs, rhs, 99);
        bigint::mul_into(t2_.raw(), lam(k, k - 1).raw(), lam(k, k - 1).raw());
        mpz_submul_ui(rhs, t2_.raw(), 100);
        return mpz_cmp(lhs, rhs) < 0;
    }

    void swap(std::size_t k, std::size_t kmax) {
        std::swap(b_[k], b_[k - 1]);
        for (std::size_t j = 0; j + 1 < k; ++j) mpz_swap(lam(k, j).raw(), lam(k - 1, j).raw());
        // The exchange leaves lambda[k][k-1] unchanged, so it is read here and not written.
        mpz_srcptr l0 = lam(k, k - 1).raw();
        // Bn = (d[k-1] d[k+1] + l0^2) / d[k].
        mpz_ptr bn = t1_.raw();
        bigint::mul_into(bn, d_[k - 1].raw(), d_[k + 1].raw());
        mpz_addmul(bn, l0, l0);
        divexact(bn, bn, d_[k]);
        // Rows after kmax have no data yet; gram_schmidt computes theirs from the exchanged rows.
        for (std::size_t i = k + 1; i <= kmax; ++i) {
            mpz_ptr t = t0_.raw();
            // The old lambda[i][k] is saved because the next step overwrites it, while the update
            // of lambda[i][k-1] needs both the old and the new value.
            mpz_set(t, lam(i, k).raw());
            mpz_ptr lik = lam(i, k).raw();
            bigint::mul_into(lik, d_[k + 1].raw(), lam(i, k - 1).raw());
            mpz_submul(lik, l0, t);
            divexact(lik, lik, d_[k]);
            mpz_ptr lik1 = lam(i, k - 1).raw();
            bigint::mul_into(lik1, bn, t);
            mpz_addmul(lik1, l0, lik);
            divexact(lik1, lik1, d_[k + 1]);
        }
        // d[k] changes last, since the divisions above use its old value.
        mpz_swap(d_[k].raw(), bn);
    }

    std::vector<Row> b_;
    std::size_t J_;
    std::vector<BigInt> d_;
    std::vector<BigInt> lam_;
    BigInt t0_, t1_, t2_;
};

}  // namespace

Reduced reduce(std::vector<Row> rows) { return Integral(std::move(rows)).run(); }

std::vector<Row> lll(std::span<const Row> rows) {
    if (rows.empty()) return {};
    const std::size_t width = rows[0].size();
    for (const Row& r : rows) qn::check(r.size() == width, "lll: rows of different lengths");
    std::vector<Row> basis = hnf::hnf(rows);
    // Rows of full rank are reduced as given; the Hermite form replaces them just when they are
    // dependent.
    if (basis.size() == rows.size()) basis.assign(rows.begin(), rows.end());
    const std::size_t rank = basis.size();
    // Padding rows come first, so the result has as many rows as the input: three rows of rank 2
    // give one padding row and two reduced ones.
    std::vector<Row> out(rows.size() - rank, Row(width));
    for (Row& r : reduce(std::move(basis)).rows) out.push_back(std::move(r));
    return out;
}

}  // namespace lll
