#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <numeric>
#include <string>

#include "arith/nmod_mat.hpp"
#include "arith/zmat.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/saturate.hpp"
#include "core/wide.hpp"

namespace zmat {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// The residual moves to 128-bit words once every entry is below this many bits.
constexpr std::uint64_t SMALL_RESIDUAL_BITS = 120;
// Factorisations tried on the first primes before the exact determinant decides singularity.
constexpr int QUICK_PRIMES = 3;
// The first reconstruction attempt comes after at most this many lifting steps.
constexpr std::uint64_t FIRST_ATTEMPT = 4;
// Systems up to this size are solved by fraction-free elimination, which beats the set-up of
// p-adic lifting there.
constexpr std::size_t FRACTION_FREE_MAX = 12;

// A X = B by Bareiss' elimination of [A | B] with row exchanges: every quotient is exact, the
// last pivot d is +-det A, and back substitution gives Y = d X, integral by Cramer's rule; then
// num / den = Y / d in lowest terms. Absent for a singular A.
std::optional<Fraction> solve_fraction_free(const ZMat& a, const ZMat& b) {
    const std::size_t n = a.rows, m = b.cols, w = n + m;
    std::vector<BigInt> M(n * w);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) M[i * w + j] = a.at(i, j);
        for (std::size_t j = 0; j < m; ++j) M[i * w + n + j] = b.at(i, j);
    }
    const auto at = [&](std::size_t i, std::size_t j) -> BigInt& { return M[i * w + j]; };
    BigInt prev(1), t;
    for (std::size_t i = 0; i < n; ++i) {
        interrupt::poll();
        if (at(i, i).is_zero()) {
            std::size_t k = i + 1;
            while (k < n && at(k, i).is_zero()) ++k;
            if (k == n) return std::nullopt;
            std::swap_ranges(M.begin() + static_cast<std::ptrdiff_t>(i * w), M.begin() + static_cast<std::ptrdiff_t>((i + 1) * w),
                             M.begin() + static_cast<std::ptrdiff_t>(k * w));
        }
        for (std::size_t r = i + 1; r < n; ++r) {
            for (std::size_t j = i + 1; j < w; ++j) {
                bigint::mul_into(t.raw(), at(r, j).raw(), at(i, i).raw());
                mpz_submul(t.raw(), at(r, i).raw(), at(i, j).raw());
                mpz_divexact(at(r, j).raw(), t.raw(), prev.raw());
            }
            mpz_set_ui(at(r, i).raw(), 0);
        }
        prev = at(i, i);
    }
    const BigInt d = at(n - 1, n - 1);
    ZMat Y{std::vector<BigInt>(n * m), n, m};
    for (std::size_t c = 0; c < m; ++c)
        for (std::size_t i = n; i-- > 0;) {
            bigint::mul_into(t.raw(), d.raw(), at(i, n + c).raw());
            for (std::size_t j = i + 1; j < n; ++j) mpz_submul(t.raw(), at(i, j).raw(), Y.at(j, c).raw());
            mpz_divexact(Y.at(i, c).raw(), t.raw(), at(i, i).raw());
        }
    BigInt g = d.abs();
    for (std::size_t e = 0; e < Y.entries.size() && !g.is_one(); ++e) g = g.gcd(Y.entries[e]);
    const bool negate = d.is_negative();
    for (BigInt& y : Y.entries) {
        if (!g.is_one()) mpz_divexact(y.raw(), y.raw(), g.raw());
        if (negate) y = -y;
    }
    BigInt den = d.abs();
    if (!g.is_one()) mpz_divexact(den.raw(), den.raw(), g.raw());
    return Fraction{std::move(Y), std::move(den)};
}

std::optional<nmod_mat::Lu> lu_mod(const ZMat& a, const nmod::Modulus& m) {
    nmod_mat::Mat am{std::vector<std::uint64_t>(a.entries.size()), a.rows, a.cols, m};
    for (std::size_t i = 0; i < a.entries.size(); ++i) am.data[i] = a.entries[i].mod_u64(m);
    return am.lu();
}

}  // namespace

std::optional<std::pair<std::vector<BigInt>, BigInt>> ratrecon_vec(std::span<const BigInt> x, const BigInt& P) {
    return RatRecon(P).vec(x);
}

RatRecon::RatRecon(const BigInt& P) : P_(P), H_(P >> 1), S_(H_.sqrt()) {}

bool RatRecon::widen(const BigInt& xe, BigInt& d) {
    const bool unit = d.is_one();
    if (!unit) {
        bigint::mul_into(y_.raw(), xe.raw(), d.raw());
        mpz_mod(y_.raw(), y_.raw(), P_.raw());
    } else if (mpz_cmpabs(xe.raw(), P_.raw()) < 0) {
        // x mod P without a division.
        if (xe.is_negative())
            mpz_add(y_.raw(), xe.raw(), P_.raw());
        else
            mpz_set(y_.raw(), xe.raw());
    } else {
        mpz_mod(y_.raw(), xe.raw(), P_.raw());
    }
    mpz_set(r1_.raw(), y_.raw());
    // The symmetric representative: v - P when 2v > P, that is when v > floor(P / 2).
    if (mpz_cmp(y_.raw(), H_.raw()) > 0) mpz_sub(y_.raw(), y_.raw(), P_.raw());
    if (mpz_cmpabs(y_.raw(), S_.raw()) <= 0) {
        mpz_swap(r1_.raw(), y_.raw());
        return true;
    }
    // The bound on the new cofactor: S / d.
    const BigInt* D = &S_;
    if (!unit) {
        mpz_tdiv_q(D_.raw(), S_.raw(), d.raw());
        if (D_.is_zero()) return false;
        D = &D_;
    }
    // Half-extended Euclid on (P, x d mod P), stopped at the first remainder <= S.
    if (mpz_size(P_.raw()) <= SMALL_LIMBS) {
        euclid_small();
    } else {
        mpz_set(r0_.raw(), P_.raw());
        mpz_set_ui(t0_.raw(), 0);
        mpz_set_ui(t1_.raw(), 1);
        std::uint64_t steps = 0;
        while (mpz_cmp(r1_.raw(), S_.raw()) > 0) {
            interrupt::poll_every(++steps, 63);
            mpz_tdiv_qr(q_.raw(), tmp_.raw(), r0_.raw(), r1_.raw());
            mpz_swap(r0_.raw(), r1_.raw());
            mpz_swap(r1_.raw(), tmp_.raw());
            bigint::mul_into(t_.raw(), q_.raw(), t1_.raw());
            mpz_sub(t_.raw(), t0_.raw(), t_.raw());
            mpz_swap(t0_.raw(), t1_.raw());
            mpz_swap(t1_.raw(), t_.raw());
        }
    }
    if (t1_.is_zero() || mpz_cmpabs(t1_.raw(), D->raw()) > 0) return false;
    if (t1_.is_negative()) {
        mpz_neg(t1_.raw(), t1_.raw());
        mpz_neg(r1_.raw(), r1_.raw());
    }
    mpz_gcd(tmp_.raw(), r1_.raw(), t1_.raw());
    if (mpz_cmp_ui(tmp_.raw(), 1) != 0) return false;
    if (unit)
        mpz_swap(d.raw(), t1_.raw());   // t1_ is rewritten by the next call
    else
        bigint::mul_into(d.raw(), d.raw(), t1_.raw());
    return true;
}

// The Euclidean steps of widen on limbs kept on the stack, for P of at most SMALL_LIMBS limbs:
// the same quotients and remainders, and the cofactors by magnitude, which grow as
// |t_(i+1)| = |t_(i-1)| + q_i |t_i| while their signs alternate (t_1 = 1, t_2 = -q_1, ...).
// Leaves the stopping remainder in r1_ and its cofactor in t1_.
//
// Runs of steps go by Lehmer's method: their quotients come from the leading 62 bits of r0
// and r1 alone, and the run's 2x2 cofactor matrix is applied to the full numbers once. With
// a = A r0 + B r1 and b = C r0 + D r1 for the run so far (A, B of opposite signs, likewise
// C, D) and a', b' the same combinations of the leading parts, the true a / 2^s lies between
// a' + A and a' + B and b / 2^s between b' + C and b' + D, so a quotient is accepted only
// when both ends of the ratio's range give it (Knuth, Algorithm 4.5.2L). A step is taken
// only while its divisor b is certainly above S (b > (b' - max(|C|, |D|)) 2^s), so a run
// never passes the first remainder <= S; where the leading bits do not decide, one exact
// step follows.
void RatRecon::euclid_small() {
    constexpr std::size_t W = SMALL_LIMBS + 2;
    // Subtractions tried before a division.
    constexpr mp_limb_t SUBTRACTIONS = 4;
    // Bits of the leading parts: sums of a part and a cofactor stay below 2^63.
    constexpr std::size_t LEAD = 62;
    using limb = mp_limb_t;
    limb buf[8][W];
    limb q[W], prod[2 * W];
    limb *r0 = buf[0], *r1 = buf[1], *r = buf[2], *t0 = buf[3], *t1 = buf[4], *t = buf[5], *rx = buf[6],
         *tx = buf[7];
    auto load = [](limb* dst, mpz_srcptr z) {
        const std::size_t n = mpz_size(z);
        std::copy(mpz_limbs_read(z), mpz_limbs_read(z) + n, dst);
        return n;
    };
    std::size_t n0 = load(r0, P_.raw()), n1 = load(r1, r1_.raw()), m0 = 0, m1 = 1;
    t1[0] = 1;
    const std::size_t ns = mpz_size(S_.raw());
    const limb* sp = ns ? mpz_limbs_read(S_.raw()) : nullptr;
    const std::size_t sbits = ns ? (ns - 1) * 64 + static_cast<std::size_t>(std::bit_width(sp[ns - 1])) : 0;
    auto above_s = [&] { return n1 != ns ? n1 > ns : mpn_cmp(r1, sp, static_cast<mp_size_t>(n1)) > 0; };
    auto trim = [](const limb* x, std::size_t n) {
        while (n > 0 && x[n - 1] == 0) --n;
        return n;
    };
    // Bits s .. s + 63 of x (n limbs).
    auto bits_at = [](const limb* x, std::size_t n, std::size_t s) -> std::uint64_t {
        const std::size_t w = s / 64, b = s % 64;
        if (w >= n) return 0;
        std::uint64_t v = x[w] >> b;
        if (b != 0 && w + 1 < n) v |= x[w + 1] << (64 - b);
        return v;
    };
    // One Lehmer run: its number of steps, 0 when the leading bits decide none.
    auto lehmer_run = [&]() -> std::uint64_t {
        const std::size_t h = (n0 - 1) * 64 + static_cast<std::size_t>(std::bit_width(r0[n0 - 1]));
        const std::size_t s = h > LEAD ? h - LEAD : 0;
        if (sbits >= s + LEAD) return 0;   // every divisor of a run would have to exceed 2^62
        const auto lim = static_cast<std::int64_t>(bits_at(sp, ns, s));
        auto a = static_cast<std::int64_t>(bits_at(r0, n0, s)), b = static_cast<std::int64_t>(bits_at(r1, n1, s));
        std::int64_t A = 1, B = 0, C = 0, D = 1;
        std::uint64_t run = 0;
        for (;;) {
            if (b - std::max(std::abs(C), std::abs(D)) <= lim) break;
            if (b + C <= 0 || b + D <= 0 || a + A < 0 || a + B < 0) break;
            const std::int64_t qq = (a + A) / (b + C);
            if (qq < 1 || qq != (a + B) / (b + D)) break;
            const std::int64_t nc = A - qq * C, nd = B - qq * D, nb = a - qq * b;
            A = C;
            B = D;
            C = nc;
            D = nd;
            a = b;
            b = nb;
            ++run;
        }
        if (run == 0) return 0;
        // x r0 + y r1 for the signed pair (x, y) of opposite signs (or one of them 0), whose
        // value is a true remainder, so not negative: |x| r0 - |y| r1 when x > 0, else the
        // reverse.
        auto remainder = [&](limb* dst, std::int64_t x, std::int64_t y) {
            limb u[W], v[W];
            const std::size_t n = n0 + 1;
            u[n0] = mpn_mul_1(u, r0, static_cast<mp_size_t>(n0), static_cast<limb>(std::abs(x)));
            v[n1] = mpn_mul_1(v, r1, static_cast<mp_size_t>(n1), static_cast<limb>(std::abs(y)));
            std::fill(v + n1 + 1, v + n, limb{0});
            if (x > 0)
                mpn_sub_n(dst, u, v, static_cast<mp_size_t>(n));
            else
                mpn_sub_n(dst, v, u, static_cast<mp_size_t>(n));
            return trim(dst, n);
        };
        // |x| |t0| + |y| |t1|: the magnitude of the new cofactor (|t1| >= |t0|).
        auto cofactor = [&](limb* dst, std::int64_t x, std::int64_t y) {
            dst[m1] = mpn_mul_1(dst, t1, static_cast<mp_size_t>(m1), static_cast<limb>(std::abs(y)));
            if (m0 > 0) {
                const limb c = mpn_addmul_1(dst, t0, static_cast<mp_size_t>(m0), static_cast<limb>(std::abs(x)));
                mpn_add_1(dst + m0, dst + m0, static_cast<mp_size_t>(m1 + 1 - m0), c);
            }
            return trim(dst, m1 + 1);
        };
        const std::size_t na = remainder(r, A, B), nb = remainder(rx, C, D);
        const std::size_t ma = cofactor(t, A, B), mb = cofactor(tx, C, D);
        std::swap(r0, r);
        std::swap(r1, rx);
        std::swap(t0, t);
        std::swap(t1, tx);
        n0 = na;
        n1 = nb;
        m0 = ma;
        m1 = mb;
        return run;
    };
    std::uint64_t steps = 0, rounds = 0;
    while (above_s()) {
        interrupt::poll_every(++rounds, 63);
        if (const std::uint64_t run = lehmer_run()) {
            steps += run;
            continue;
        }
        ++steps;
        // (q, r) = r0 divided by r1; r0 > r1 > 0. Most quotients are small: a few
        // subtractions find them, a division the rest.
        std::size_t nr = n0, qn = 1;
        std::copy(r0, r0 + n0, r);
        limb small = 0;
        auto at_least_r1 = [&] {
            return nr != n1 ? nr > n1 : mpn_cmp(r, r1, static_cast<mp_size_t>(nr)) >= 0;
        };
        while (small < SUBTRACTIONS && at_least_r1()) {
            mpn_sub(r, r, static_cast<mp_size_t>(nr), r1, static_cast<mp_size_t>(n1));
            while (nr > 0 && r[nr - 1] == 0) --nr;
            ++small;
        }
        q[0] = small;
        if (at_least_r1()) {
            limb rest[W];
            mpn_tdiv_qr(q, rest, 0, r, static_cast<mp_size_t>(nr), r1, static_cast<mp_size_t>(n1));
            qn = nr - n1 + 1;
            const limb carry = mpn_add_1(q, q, static_cast<mp_size_t>(qn), small);
            if (carry != 0) q[qn++] = carry;
            std::copy(rest, rest + n1, r);
            nr = n1;
            while (nr > 0 && r[nr - 1] == 0) --nr;
            while (qn > 0 && q[qn - 1] == 0) --qn;
        }
        // |t| = |t0| + q |t1|, with |t1| >= |t0| and q >= 1.
        std::size_t pn = 0;
        if (qn >= m1)
            mpn_mul(prod, q, static_cast<mp_size_t>(qn), t1, static_cast<mp_size_t>(m1));
        else
            mpn_mul(prod, t1, static_cast<mp_size_t>(m1), q, static_cast<mp_size_t>(qn));
        pn = qn + m1;
        while (pn > 0 && prod[pn - 1] == 0) --pn;
        limb carry = m0 > 0 ? mpn_add(t, prod, static_cast<mp_size_t>(pn), t0, static_cast<mp_size_t>(m0))
                            : (std::copy(prod, prod + pn, t), limb{0});
        std::size_t tn = pn;
        if (carry != 0) t[tn++] = carry;
        std::swap(r0, r1);
        std::swap(r1, r);
        n0 = n1;
        n1 = nr;
        std::swap(t0, t1);
        std::swap(t1, t);
        m0 = m1;
        m1 = tn;
    }
    auto store = [](mpz_ptr z, const limb* src, std::size_t n, bool negative) {
        limb* dst = mpz_limbs_write(z, static_cast<mp_size_t>(std::max<std::size_t>(n, 1)));
        std::copy(src, src + n, dst);
        mpz_limbs_finish(z, negative ? -static_cast<mp_size_t>(n) : static_cast<mp_size_t>(n));
    };
    store(r1_.raw(), r1, n1, false);
    store(t1_.raw(), t1, m1, steps % 2 == 1);
}

bool RatRecon::numerator(const BigInt& xe, const BigInt& d, BigInt& v) {
    bigint::mul_into(v.raw(), xe.raw(), d.raw());
    mpz_mod(v.raw(), v.raw(), P_.raw());
    if (mpz_cmp(v.raw(), H_.raw()) > 0) mpz_sub(v.raw(), v.raw(), P_.raw());
    return mpz_cmpabs(v.raw(), S_.raw()) <= 0;
}

std::optional<std::pair<std::vector<BigInt>, BigInt>> RatRecon::vec(std::span<const BigInt> x) {
    BigInt d(1);
    for (const BigInt& xe : x)
        if (!widen(xe, d)) return std::nullopt;
    std::vector<BigInt> num(x.size());
    for (std::size_t e = 0; e < x.size(); ++e)
        if (!numerator(x[e], d, num[e])) return std::nullopt;
    return std::make_pair(std::move(num), std::move(d));
}

bool RatRecon::one(const BigInt& x, BigInt& n, BigInt& d) {
    mpz_set_ui(d.raw(), 1);
    if (!widen(x, d)) return false;
    // x d is congruent modulo P to the remainder where widen stopped (x itself when it was
    // small already), which lies within the bound: that remainder is the numerator.
    mpz_set(n.raw(), r1_.raw());
    return true;
}

namespace {

// The half-extended Euclid on (a0, a1), stopped at the first remainder <= s: that remainder
// into r and the magnitude of its cofactor into t (|t_(i+1)| = |t_(i-1)| + q_i |t_i|). The
// cofactors' signs alternate from t_1 = 1: true when t's is negative.
template <class W>
bool half_euclid(W a0, W a1, W s, W& r, W& t) {
    W c0 = 0, c1 = 1;
    bool odd = false;
    while (a1 > s) {
        W q;
        if constexpr (sizeof(W) > 8)
            q = (a0 >> 64) == 0 ? W{static_cast<std::uint64_t>(a0) / static_cast<std::uint64_t>(a1)} : a0 / a1;
        else
            q = a0 / a1;
        const W an = a0 - q * a1, cn = c0 + q * c1;
        a0 = a1;
        a1 = an;
        c0 = c1;
        c1 = cn;
        odd = !odd;
    }
    r = a1;
    t = c1;
    return odd;
}

}  // namespace

RatReconWord::RatReconWord(const BigInt& P) {
    qn::check(!P.is_negative() && !P.is_zero(), "modulus must be at least 1");
    qn::check(P.bits() <= 127, "modulus too large for words");
    const BigInt H = P >> 1;
    auto word = [](const BigInt& x) { return static_cast<unsigned __int128>(*x.to_i128()); };
    P_ = word(P);
    H_ = word(H);
    S_ = word(H.sqrt());
}

bool RatReconWord::one(__int128 x, __int128& n, unsigned __int128& d) const {
    using u128 = unsigned __int128;
    // y = x mod P in [0, P), and its symmetric representative: small values are their own
    // fraction.
    const u128 mag = qn::magnitude(x);
    const u128 r = mag < P_ ? mag : mag % P_;
    const u128 y = x < 0 && r != 0 ? P_ - r : r;
    const bool upper = y > H_;
    const u128 ymag = upper ? P_ - y : y;
    if (ymag <= S_) {
        n = upper ? -static_cast<__int128>(ymag) : static_cast<__int128>(ymag);
        d = 1;
        return true;
    }
    // Half-extended Euclid on (P, y), stopped at the first remainder <= S. Below 2^64 every
    // remainder and cofactor is a word (|t_(i+1)| <= P / r_i).
    u128 r1 = 0, t1 = 0;
    bool odd = false;
    if ((P_ >> 64) == 0) {
        std::uint64_t rw = 0, tw = 0;
        odd = half_euclid<std::uint64_t>(static_cast<std::uint64_t>(P_), static_cast<std::uint64_t>(y),
                                         static_cast<std::uint64_t>(S_), rw, tw);
        r1 = rw;
        t1 = tw;
    } else {
        odd = half_euclid<u128>(P_, y, S_, r1, t1);
    }
    if (t1 == 0 || t1 > S_) return false;
    // Both are at most S < 2^64 here.
    if (std::gcd(static_cast<std::uint64_t>(r1), static_cast<std::uint64_t>(t1)) != 1) return false;
    n = odd ? -static_cast<__int128>(r1) : static_cast<__int128>(r1);
    d = t1;
    return true;
}

std::optional<Fraction> solve(const ZMat& a, const ZMat& b) {
    if (a.rows != a.cols)
        qn::panic("solve needs a square matrix: left " + std::to_string(a.rows) + ", right " + std::to_string(a.cols));
    if (b.rows != a.rows)
        qn::panic("right-hand side has the wrong number of rows: left " + std::to_string(b.rows) + ", right " +
                  std::to_string(a.rows));
    qn::check(a.entries.size() == a.rows * a.cols && b.entries.size() == b.rows * b.cols,
              "matrix entries do not match its dimensions");
    const std::size_t n = a.rows, m = b.cols, nm = n * m;
    if (n == 0) return Fraction{ZMat{{}, 0, m}, BigInt(1)};
    if (n <= FRACTION_FREE_MAX) return solve_fraction_free(a, b);

    // Size class and prime bound: with entries below 2^w and primes below 2^62, every
    // 128-bit dot product of the residual stays below n 2^w 2^62 <= 2^124.
    std::uint64_t w = 0;
    for (const auto& e : a.entries) w = std::max(w, e.bits());
    std::optional<std::vector<std::int64_t>> a64;
    if (w <= 62) a64 = a.as_i64();
    const std::uint64_t bound = (a64 && w + std::bit_width(std::uint64_t{n}) <= 62) ? nmod::BOUND_62 : nmod::BOUND_31;

    // The lifting prime: the first of three whose factorisation succeeds; failing that, the
    // exact determinant decides between a singular A and more primes.
    std::optional<nmod::Modulus> mod;
    std::optional<nmod_mat::Lu> lu;
    {
        nmod::Primes it(bound);
        for (int i = 0; i < QUICK_PRIMES && !lu; ++i) {
            mod.emplace(it.next());
            lu = lu_mod(a, *mod);
        }
        if (!lu) {
            const double h = hadamard_log2(a);
            if (h == -INFINITY) return std::nullopt;
            if (det_crt(a, BigInt(1), h).is_zero()) return std::nullopt;
            // A non-zero determinant has finitely many prime factors: the search ends.
            for (std::uint64_t tries = 0; !lu; ++tries) {
                interrupt::poll_every(tries, 15);
                mod.emplace(it.next());
                lu = lu_mod(a, *mod);
            }
        }
    }
    const nmod::Modulus& pm = *mod;
    const std::uint64_t p = pm.n();

    // Step target from Hadamard's bound on det A and on every Cramer numerator.
    const auto rn = a.row_norm_log2(), cn = a.col_norm_log2();
    double hr = 0, hc = 0;
    for (double x : rn) hr += x;
    for (double x : cn) hc += x;
    double H = std::min(hr, hc);
    if (!(H > 0)) H = 0;
    std::uint64_t beta = 0;
    for (const auto& e : b.entries) beta = std::max(beta, e.bits());
    double SN = 0;
    for (double r : rn) SN += std::max(0.0, std::max(r, static_cast<double>(beta)) + 0.5);
    const double T = H + SN + 2;
    const double kd = std::ceil(T / std::log2(static_cast<double>(p)));
    const std::uint64_t K = qn::saturating_add(qn::saturating_u64(kd), 2);

    // p^-1 mod 2^128 by Newton's iteration; each step doubles the correct low bits.
    u128 pinv = 2 - static_cast<u128>(p);
    for (int i = 0; i < 6; ++i) pinv *= 2 - static_cast<u128>(p) * pinv;

    std::vector<BigInt> X(nm), R = b.entries;
    std::vector<i128> R128;
    bool small = false;
    BigInt P(1);
    std::vector<std::uint64_t> x(nm), col(n), rm(nm);
    std::uint64_t s = 0, c = std::min<std::uint64_t>(K, FIRST_ATTEMPT);
    BigInt dotb;

    for (;;) {
        // (a) Switch the residual to 128-bit words once it is small enough.
        if (!small && a64) {
            bool fits = true;
            for (const auto& r : R)
                if (r.bits() > SMALL_RESIDUAL_BITS) {
                    fits = false;
                    break;
                }
            if (fits) {
                R128.resize(nm);
                for (std::size_t e = 0; e < nm; ++e) R128[e] = *R[e].to_i128();
                R.clear();
                small = true;
            }
        }
        // (b) R mod p.
        for (std::size_t e = 0; e < nm; ++e) {
            if (small) {
                const i128 v = R128[e];
                const u128 mag = v < 0 ? -static_cast<u128>(v) : static_cast<u128>(v);
                const std::uint64_t r = pm.reduce_wide(mag);
                rm[e] = (v < 0 && r != 0) ? p - r : r;
            } else {
                rm[e] = R[e].mod_u64(pm);
            }
        }
        // (c) The p-adic digit: A x = R mod p, column by column.
        if (m == 1) {
            x = lu->solve_vec(rm);
        } else {
            for (std::size_t j = 0; j < m; ++j) {
                for (std::size_t i = 0; i < n; ++i) col[i] = rm[i * m + j];
                const auto xj = lu->solve_vec(col);
                for (std::size_t i = 0; i < n; ++i) x[i * m + j] = xj[i];
            }
        }
        // (d) R = (R - A x) / p, exactly.
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < m; ++j) {
                const std::size_t e = i * m + j;
                if (a64) {
                    const std::int64_t* ai = a64->data() + i * n;
                    i128 dot = 0;
                    for (std::size_t l = 0; l < n; ++l) dot += static_cast<i128>(ai[l]) * static_cast<i128>(x[l * m + j]);
                    if (small) {
                        R128[e] = static_cast<i128>((static_cast<u128>(R128[e]) - static_cast<u128>(dot)) * pinv);
                    } else {
                        R[e] -= BigInt(dot);
                        bigint::w64::divexact(R[e].raw(), R[e].raw(), p);
                    }
                } else {
                    mpz_set_ui(dotb.raw(), 0);
                    for (std::size_t l = 0; l < n; ++l) {
                        const std::uint64_t xl = x[l * m + j];
                        if (xl != 0) bigint::w64::addmul(dotb.raw(), a.entries[i * n + l].raw(), xl);
                    }
                    R[e] -= dotb;
                    bigint::w64::divexact(R[e].raw(), R[e].raw(), p);
                }
            }
        // (e) X = X + x P; P = P p.
        for (std::size_t e = 0; e < nm; ++e)
            if (x[e] != 0) bigint::w64::addmul(X[e].raw(), P.raw(), x[e]);
        bigint::w64::mul(P.raw(), P.raw(), p);
        // (f)
        interrupt::poll();
        // (g) Reconstruction attempts at a doubling, then regular, schedule.
        if (++s == c) {
            if (auto rec = ratrecon_vec(X, P)) {
                ZMat N{std::move(rec->first), n, m};
                const BigInt& d = rec->second;
                const ZMat AN = ZMat::mul(a, N);
                bool ok = true;
                for (std::size_t e = 0; e < nm && ok; ++e) ok = AN.entries[e] == b.entries[e] * d;
                if (ok) return Fraction{std::move(N), d};
            }
            if (c < K) c = std::min(2 * c, K);
            else c += std::max<std::uint64_t>(K, FIRST_ATTEMPT);
        }
    }
}

}  // namespace zmat
