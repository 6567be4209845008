#include <gtest/gtest.h>

#include "bigint/xorshift.hpp"
#include "qn_testing.hpp"

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "arith/zmat.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace zmat_test {

namespace {

using zmat::ZMat;

using qn_testing::panic_message;

BigInt pow2(std::uint64_t k) { return BigInt(1) << k; }

ZMat mat(std::size_t r, std::size_t c, std::vector<BigInt> e) { return ZMat{std::move(e), r, c}; }
ZMat mat(std::size_t r, std::size_t c, std::initializer_list<long> e) {
    std::vector<BigInt> v;
    for (long x : e) v.emplace_back(x);
    return ZMat{std::move(v), r, c};
}

ZMat identity(std::size_t n) {
    ZMat m{std::vector<BigInt>(n * n), n, n};
    for (std::size_t i = 0; i < n; ++i) m.at(i, i) = 1;
    return m;
}

std::vector<BigInt> ints(std::initializer_list<long> e) { return std::vector<BigInt>(e.begin(), e.end()); }

// ---- Integer matrices ----

TEST(ZMat, ProductShapesAndPaths) {
    EXPECT_EQ(ZMat::mul(mat(2, 0, {}), mat(0, 3, {})), mat(2, 3, {0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ZMat::mul(mat(2, 3, {1, 2, 3, 4, 5, 6}), mat(3, 0, {})), mat(2, 0, {}));
    EXPECT_EQ(ZMat::mul(mat(2, 2, {1, 2, 3, 4}), mat(2, 1, {5, 6})), mat(2, 1, {17, 39}));
    // 2^100 * 3 passes the size test but not the word conversion.
    EXPECT_EQ(ZMat::mul(mat(1, 1, {pow2(100)}), mat(1, 1, {BigInt(3)})), mat(1, 1, {pow2(100) * 3}));
    // a + b + bits(k) = 62 + 62 + 1 = 125 (word path) and 126 (general path), same values.
    const BigInt big = pow2(62) - 1, neg = -pow2(62) + 1;
    EXPECT_EQ(ZMat::mul(mat(1, 1, {big}), mat(1, 1, {neg})), mat(1, 1, {big * neg}));
    const BigInt big63 = pow2(63) - 1;
    EXPECT_EQ(ZMat::mul(mat(1, 1, {big63}), mat(1, 1, {neg})), mat(1, 1, {big63 * neg}));
    EXPECT_EQ(ZMat::mul(mat(1, 2, {big63, big63}), mat(2, 1, {big63, -big63})), mat(1, 1, {BigInt(0)}));
    EXPECT_EQ(panic_message([] { ZMat::mul(mat(1, 2, {1, 2}), mat(1, 2, {1, 2})); }), "matrix dimensions do not match");
}

TEST(ZMat, ConversionsAndRearrangements) {
    EXPECT_TRUE(mat(1, 1, {BigInt(INT64_MIN)}).as_i64().has_value());
    EXPECT_FALSE(mat(1, 1, {pow2(63)}).as_i64().has_value());
    const ZMat a = mat(2, 3, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(a.transpose(), mat(3, 2, {1, 4, 2, 5, 3, 6}));
    const std::size_t rows[] = {1, 1}, cols[] = {2, 0};
    EXPECT_EQ(a.select(rows, cols), mat(2, 2, {6, 4, 6, 4}));
    const std::size_t bad[] = {2};
    EXPECT_EQ(panic_message([&] { a.select(bad, cols); }), "row index out of range");
}

TEST(ZMat, NormBounds) {
    const auto r = mat(3, 2, {3, 4, 0, 0, 1, 1}).row_norm_log2();
    EXPECT_GT(r[0], std::log2(5.0));
    EXPECT_LT(r[0], std::log2(5.0) + 1e-8);
    EXPECT_EQ(r[1], -INFINITY);
    EXPECT_EQ(mat(1, 1, {pow2(600)}).row_norm_log2()[0], 600.5);
    EXPECT_EQ(zmat::hadamard_log2(mat(2, 2, {1, 0, 1, 0})), -INFINITY);
    const double h = zmat::hadamard_log2(identity(5));
    EXPECT_GT(h, 5e-9);
    EXPECT_LT(h, 1e-8);
    EXPECT_EQ(zmat::hadamard_log2(mat(0, 0, {})), 0.0);
}

// ---- Determinant ----

// The integer matrix inverse of the Hilbert matrix of order n (entries from the closed form).
ZMat inverse_hilbert(long n) {
    auto binom = [](long a, long b) {
        BigInt r(1);
        for (long i = 0; i < b; ++i) r = r * BigInt(a - i) / BigInt(i + 1);
        return r;
    };
    ZMat m{std::vector<BigInt>(n * n), std::size_t(n), std::size_t(n)};
    for (long i = 1; i <= n; ++i)
        for (long j = 1; j <= n; ++j) {
            BigInt v = BigInt(i + j - 1) * binom(n + i - 1, n - j) * binom(n + j - 1, n - i) * binom(i + j - 2, i - 1) *
                       binom(i + j - 2, i - 1);
            m.at(i - 1, j - 1) = (i + j) % 2 ? -v : v;
        }
    return m;
}

ZMat vandermonde(long n) {
    ZMat m{std::vector<BigInt>(n * n), std::size_t(n), std::size_t(n)};
    for (long i = 0; i < n; ++i)
        for (long j = 0; j < n; ++j) m.at(i, j) = BigInt(i + 1).pow(std::uint32_t(j));
    return m;
}

TEST(Det, KnownDeterminants) {
    // det of the inverse Hilbert matrix of order n is 1 / det H_n (PARI/GP 1/matdet(mathilbert(n))).
    EXPECT_EQ(zmat::det(inverse_hilbert(5)), 266716800000);
    EXPECT_EQ(zmat::det(inverse_hilbert(8)), BigInt::from_str("365356847125734485878112256000000").value());
    // Vandermonde on 1..n: product of (j - i), the superfactorials 288 and 1!2!...9!.
    EXPECT_EQ(zmat::det(vandermonde(5)), 288);
    EXPECT_EQ(zmat::det(vandermonde(10)), BigInt::from_str("1834933472251084800000").value());
    EXPECT_EQ(zmat::det(mat(0, 0, {})), 1);
    EXPECT_EQ(zmat::det(mat(1, 1, {-7})), -7);
    EXPECT_EQ(zmat::det(mat(3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 9})), -3);
    EXPECT_EQ(zmat::det(mat(2, 2, {BigInt(1), BigInt(0), BigInt(0), pow2(62) - 57})), pow2(62) - 57);
    EXPECT_EQ(panic_message([] { zmat::det(mat(1, 2, {1, 2})); }), "determinant of a non-square matrix");
}

TEST(Det, MethodsAgree) {
    // 7 x 7: one entry of 201 bits takes the direct method, 200 bits the multimodular one.
    for (std::uint64_t bits : {200, 201}) {
        ZMat a = vandermonde(7);
        a.at(3, 4) += pow2(bits - 1);
        BigInt expect = zmat::det(vandermonde(7));
        // det is linear in entry (3, 4): add 2^(bits-1) times its cofactor.
        ZMat minor{{}, 6, 6};
        for (std::size_t i = 0; i < 7; ++i)
            for (std::size_t j = 0; j < 7; ++j)
                if (i != 3 && j != 4) minor.entries.push_back(vandermonde(7).at(i, j));
        expect += pow2(bits - 1) * zmat::det(minor) * BigInt(-1);   // (-1)^(3+4)
        EXPECT_EQ(zmat::det(a), expect) << bits;
    }
    // 40 x 40 with 100-bit entries: the divisor from one solve, then few primes; with two
    // equal rows the solve reports the singular matrix.
    ZMat w{std::vector<BigInt>(1600), 40, 40};
    std::uint64_t s = 99;
    for (auto& e : w.entries) {
        nmod::xorshift_next(s);
        e = (BigInt(s) << 36) - BigInt(s >> 20);
    }
    EXPECT_EQ(zmat::det(w), zmat::det_crt(w, BigInt(1), zmat::hadamard_log2(w)));
    for (std::size_t j = 0; j < 40; ++j) w.at(7, j) = w.at(3, j);
    EXPECT_EQ(zmat::det(w), 0);
    // A zero column short-circuits to 0.
    ZMat z = vandermonde(8);
    for (std::size_t i = 0; i < 8; ++i) z.at(i, 2) = 0;
    EXPECT_EQ(zmat::det(z), 0);
}

// ---- Linear systems ----

TEST(Solve, SmallSystems) {
    auto s = zmat::solve(mat(2, 2, {2, 1, 1, 3}), mat(2, 1, {1, 2}));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->num, mat(2, 1, {1, 3}));
    EXPECT_EQ(s->den, 5);
    s = zmat::solve(mat(1, 1, {2}), mat(1, 1, {1}));
    EXPECT_EQ(s->num, mat(1, 1, {1}));
    EXPECT_EQ(s->den, 2);
    s = zmat::solve(mat(2, 2, {1, 1, 1, -1}), mat(2, 1, {1, 0}));
    EXPECT_EQ(s->num, mat(2, 1, {1, 1}));
    EXPECT_EQ(s->den, 2);
    const ZMat b = mat(3, 2, {1, -2, 3, 4, 5, 6});
    s = zmat::solve(identity(3), b);
    EXPECT_EQ(s->num, b);
    EXPECT_EQ(s->den, 1);
    s = zmat::solve(mat(0, 0, {}), mat(0, 2, {}));
    EXPECT_EQ(s->num, mat(0, 2, {}));
    EXPECT_EQ(s->den, 1);
    s = zmat::solve(identity(2), mat(2, 0, {}));
    EXPECT_EQ(s->num, mat(2, 0, {}));
    EXPECT_EQ(s->den, 1);
    EXPECT_FALSE(zmat::solve(mat(2, 2, {1, 2, 1, 2}), mat(2, 0, {})));
    EXPECT_FALSE(zmat::solve(mat(2, 2, {1, 2, 1, 2}), mat(2, 1, {1, 1})));
    EXPECT_FALSE(zmat::solve(mat(2, 2, {1, 0, 5, 0}), mat(2, 1, {1, 1})));
    EXPECT_EQ(panic_message([] { zmat::solve(mat(1, 2, {1, 2}), mat(1, 1, {1})); }),
              "solve needs a square matrix: left 1, right 2");
    EXPECT_EQ(panic_message([] { zmat::solve(identity(2), mat(3, 1, {1, 1, 1})); }),
              "right-hand side has the wrong number of rows: left 3, right 2");
}

// The 2 x 2 system a x = b inside a 14 x 14 one, beside the identity (past the size of the
// fraction-free elimination, so that p-adic lifting solves it): the first two coordinates
// of its solution, over its denominator.
std::optional<zmat::Fraction> solve_lifted(const ZMat& a, const ZMat& b) {
    const std::size_t n = 14;
    ZMat A{std::vector<BigInt>(n * n), n, n}, B{std::vector<BigInt>(n), n, 1};
    for (std::size_t i = 0; i < n; ++i) A.at(i, i) = 1;
    for (std::size_t i = 0; i < 2; ++i) {
        B.at(i, 0) = b.at(i, 0);
        for (std::size_t j = 0; j < 2; ++j) A.at(i, j) = a.at(i, j);
    }
    auto s = zmat::solve(A, B);
    if (!s) return s;
    for (std::size_t i = 2; i < n; ++i) EXPECT_EQ(s->num.at(i, 0), 0);
    return zmat::Fraction{mat(2, 1, {s->num.at(0, 0), s->num.at(1, 0)}), s->den};
}

// diag(1, p1 p2 p3 p4) is singular modulo the first four primes below 2^62: lifting starts
// at the fifth; with entries above 2^62 the primes below 2^31 serve instead. Each system
// alone and inside a larger one, through both solvers.
TEST(Solve, BadPrimesAndLargeEntries) {
    BigInt prod(1);
    nmod::Primes it(nmod::BOUND_62);
    for (int i = 0; i < 4; ++i) prod *= BigInt(it.next());
    for (const auto& solve : {std::function(zmat::solve), std::function(solve_lifted)}) {
        const ZMat a = mat(2, 2, {BigInt(1), BigInt(0), BigInt(0), BigInt(pow2(61) - 1)});
        auto s = solve(a, mat(2, 1, {3, 1}));
        EXPECT_EQ(s->num, mat(2, 1, {BigInt(3) * (pow2(61) - 1), BigInt(1)}));
        EXPECT_EQ(s->den, pow2(61) - 1);
        const ZMat bad = mat(2, 2, {BigInt(1), BigInt(1), BigInt(0), prod});
        s = solve(bad, mat(2, 1, {BigInt(0), prod}));
        EXPECT_EQ(s->num, mat(2, 1, {-1, 1}));
        EXPECT_EQ(s->den, 1);
        // A right-hand side far above 2^120 with a word-sized matrix.
        const BigInt huge = pow2(400) + 12345;
        s = solve(mat(2, 2, {3, 1, 1, 2}), mat(2, 1, {huge, BigInt(0)}));
        EXPECT_EQ(s->num, mat(2, 1, {huge * 2, -huge}));
        EXPECT_EQ(s->den, 5);
    }
}

// Random systems on both sides of the size where fraction-free elimination gives way to
// lifting: A num = den B with den > 0 and gcd(den, num) = 1, and nothing for a singular A.
TEST(Solve, RandomSystemsAgreeWithTheirCheck) {
    std::uint64_t s = 99;
    const auto draw = [&](int bits) {
        return (BigInt(static_cast<std::int64_t>(nmod::xorshift_next(s) >> 2)) >> (62 - bits)) - (BigInt(1) << (bits - 1));
    };
    for (std::size_t n = 1; n <= 16; ++n)
        for (const int bits : {3, 40, 150}) {
            ZMat a{std::vector<BigInt>(n * n), n, n}, b{std::vector<BigInt>(n * 2), n, 2};
            for (auto& e : a.entries) e = draw(bits);
            for (auto& e : b.entries) e = draw(bits);
            const auto x = zmat::solve(a, b);
            if (zmat::det(a).is_zero()) {
                EXPECT_FALSE(x) << n;
                continue;
            }
            ASSERT_TRUE(x) << n;
            EXPECT_TRUE(x->den.is_positive());
            BigInt g = x->den;
            for (const auto& e : x->num.entries) g = g.gcd(e);
            EXPECT_TRUE(g.is_one()) << n;
            for (std::size_t i = 0; i < n; ++i)
                for (std::size_t c = 0; c < 2; ++c) {
                    BigInt lhs(0);
                    for (std::size_t j = 0; j < n; ++j) lhs += a.at(i, j) * x->num.at(j, c);
                    EXPECT_EQ(lhs, x->den * b.at(i, c)) << n << " " << bits;
                }
            if (n >= 2) {
                // A repeated row makes it singular.
                for (std::size_t j = 0; j < n; ++j) a.at(n - 1, j) = a.at(0, j);
                EXPECT_FALSE(zmat::solve(a, b)) << n;
            }
        }
}

TEST(Solve, InterruptUnwinds) {
    const qn_testing::InterruptRequested flag;
    EXPECT_THROW(zmat::solve(vandermonde(6), mat(6, 1, {1, 2, 3, 4, 5, 6})), interrupt::Interrupted);
}

// ---- Echelon form, rank, kernel, inverse ----

TEST(Rref, ExamplesAndKernels) {
    const struct {
        ZMat a;
        ZMat num;
        long den;
        std::vector<std::size_t> pivots;
        ZMat kernel;
    } cases[] = {
        {mat(2, 3, {0, 0, 0, 0, 0, 0}), mat(0, 3, {}), 1, {}, identity(3)},
        {mat(2, 0, {}), mat(0, 0, {}), 1, {}, mat(0, 0, {})},
        {identity(2), identity(2), 1, {0, 1}, mat(0, 2, {})},
        {mat(1, 1, {2}), mat(1, 1, {1}), 1, {0}, mat(0, 1, {})},
        {mat(1, 2, {2, 3}), mat(1, 2, {2, 3}), 2, {0}, mat(1, 2, {-3, 2})},
        {mat(1, 3, {1, 1, 1}), mat(1, 3, {1, 1, 1}), 1, {0}, mat(2, 3, {-1, 1, 0, -1, 0, 1})},
        {mat(1, 3, {2, 1, 2}), mat(1, 3, {2, 1, 2}), 2, {0}, mat(2, 3, {-1, 2, 0, -2, 0, 2})},
        {mat(2, 2, {1, 2, 2, 4}), mat(1, 2, {1, 2}), 1, {0}, mat(1, 2, {-2, 1})},
        {mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), mat(2, 3, {1, 0, -1, 0, 1, 2}), 1, {0, 1}, mat(1, 3, {1, -2, 1})},
    };
    for (const auto& c : cases) {
        const auto r = zmat::rref(c.a);
        EXPECT_EQ(r.num, c.num);
        EXPECT_EQ(r.den, c.den);
        EXPECT_EQ(r.pivots, c.pivots);
        EXPECT_EQ(zmat::rank(c.a), c.pivots.size());
        EXPECT_EQ(zmat::kernel(c.a), c.kernel);
    }
}

TEST(Inverse, Examples) {
    const struct {
        ZMat a;
        ZMat num;
        BigInt den;
    } cases[] = {
        {identity(2), identity(2), BigInt(1)},
        {mat(1, 1, {2}), mat(1, 1, {1}), BigInt(2)},
        {mat(2, 2, {2, 0, 0, 4}), mat(2, 2, {2, 0, 0, 1}), BigInt(4)},
        {mat(1, 1, {-1}), mat(1, 1, {-1}), BigInt(1)},
        {mat(3, 3, {9, -36, 30, -36, 192, -180, 30, -180, 180}), mat(3, 3, {60, 30, 20, 30, 20, 15, 20, 15, 12}),
         BigInt(60)},
        {mat(2, 2, {BigInt(1), BigInt(0), BigInt(0), pow2(62) - 57}),
         mat(2, 2, {pow2(62) - 57, BigInt(0), BigInt(0), BigInt(1)}), pow2(62) - 57},
        {mat(0, 0, {}), mat(0, 0, {}), BigInt(1)},
    };
    for (const auto& c : cases) {
        const auto inv = zmat::inverse(c.a);
        ASSERT_TRUE(inv);
        EXPECT_EQ(inv->num, c.num);
        EXPECT_EQ(inv->den, c.den);
    }
    EXPECT_FALSE(zmat::inverse(mat(2, 2, {1, 2, 1, 2})));
    EXPECT_FALSE(zmat::inverse(mat(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})));
    EXPECT_FALSE(zmat::inverse(mat(2, 2, {0, 1, 0, 1})));
    EXPECT_EQ(zmat::rank(mat(2, 2, {BigInt(1), BigInt(0), BigInt(0), pow2(62) - 57})), 2u);
    EXPECT_EQ(panic_message([] { zmat::inverse(mat(1, 2, {1, 2})); }), "inverse of a non-square matrix: left 1, right 2");
}

TEST(CrtAll, LiftsEachPosition) {
    const std::uint64_t primes[] = {5, 7};
    const std::vector<std::vector<std::uint64_t>> res = {{1, 4, 0}, {1, 6, 0}};
    EXPECT_EQ(zmat::crt_all(primes, res), ints({1, -1, 0}));
    const std::vector<std::vector<std::uint64_t>> short_res = {{1, 4, 0}, {1}};
    EXPECT_EQ(panic_message([&] { zmat::crt_all(primes, short_res); }), "residue vector too short");
    const double v[] = {3.0, -INFINITY, -2.0, 5.0};
    EXPECT_EQ(zmat::minor_bound_log2(v, 2), 8.0);
    EXPECT_EQ(zmat::minor_bound_log2(v, 9), 8.0);
}

// Rational reconstruction modulo products of 31-bit primes: a fraction n/d with |n| and d
// below sqrt(M/2) is the only one of its size congruent to its residue (two such fractions
// differ by less than M), so it must come back, whichever representative of the residue is
// given; the reusable context answers exactly as the vector form on every value, including
// values with no reconstruction and values far outside [0, M).
TEST(RatRecon, OneValueAgreesWithTheVectorForm) {
    nmod::Xorshift rng{0x9e3779b97f4a7c15};
    auto random_below = [&](std::uint64_t bits) {
        BigInt x(0);
        for (std::uint64_t b = 0; b < bits; b += 32) x = (x << 32) + BigInt(rng() >> 32);
        return x >> ((bits + 31) / 32 * 32 - bits);
    };
    // Up to 16 words the Euclidean steps run on stack limbs, beyond on GMP integers.
    for (const std::size_t k : {1, 2, 5, 10, 40}) {
        std::vector<std::uint64_t> primes;
        nmod::Primes it(nmod::BOUND_31);
        BigInt M(1);
        while (primes.size() < k) {
            primes.push_back(it.next());
            M *= BigInt(primes.back());
        }
        const BigInt S = (M >> 1).sqrt();
        zmat::RatRecon ctx(M);
        BigInt n, d;
        ASSERT_TRUE(ctx.one(BigInt(0), n, d));
        EXPECT_EQ(n, 0);
        EXPECT_EQ(d, 1);
        for (int trial = 0; trial < 60; ++trial) {
            // Numerator and denominator sizes from tiny to beyond the bound.
            const std::uint64_t nb = 1 + rng() % (S.bits() + 4), db = 1 + rng() % (S.bits() + 4);
            BigInt num = random_below(nb), den = random_below(db) + 1;
            if (rng() & 1) num = -num;
            const BigInt g = num.gcd(den);
            if (!g.is_zero() && !g.is_one()) {
                num = num / g;
                den = den / g;
            }
            const auto inv = den.modinv(M);
            if (!inv) continue;
            BigInt t = (num * *inv).mod_floor(M);
            if (rng() & 1) t -= M;                          // the symmetric or a negative representative
            if (trial % 7 == 0) t += M * BigInt(3);          // far outside [0, M)
            const auto want = zmat::ratrecon_vec(std::span<const BigInt>(&t, 1), M);
            const bool got = ctx.one(t, n, d);
            ASSERT_EQ(got, want.has_value()) << "k " << k << " t " << t;
            if (got) {
                EXPECT_EQ(n, want->first[0]) << "k " << k << " t " << t;
                EXPECT_EQ(d, want->second) << "k " << k << " t " << t;
            }
            if (num.abs() <= S && den <= S) {
                ASSERT_TRUE(got) << "k " << k << " " << num << "/" << den;
                EXPECT_EQ(n, num);
                EXPECT_EQ(d, den);
            }
        }
    }
}

// The reconstruction written out plainly: the extended Euclidean algorithm on (M, x mod M)
// stopped at the first remainder not above S = floor(sqrt(M / 2)) (none when the symmetric x
// is within S already), failing when the cofactor is 0, above S, or shares a factor with the
// remainder.
std::optional<std::pair<BigInt, BigInt>> plain_ratrecon(const BigInt& x, const BigInt& M) {
    const BigInt S = (M >> 1).sqrt();
    BigInt r1 = x.mod_floor(M);
    const BigInt sym = r1 * BigInt(2) > M ? r1 - M : r1;
    if (sym.abs() <= S) return std::make_pair(sym, BigInt(1));
    BigInt r0 = M, t0(0), t1(1);
    while (r1 > S) {
        const BigInt q = r0 / r1;
        BigInt r = r0 - q * r1, t = t0 - q * t1;
        r0 = std::move(r1);
        r1 = std::move(r);
        t0 = std::move(t1);
        t1 = std::move(t);
    }
    if (t1.is_zero() || t1.abs() > S) return std::nullopt;
    if (t1.is_negative()) {
        t1 = -t1;
        r1 = -r1;
    }
    if (!r1.gcd(t1).is_one()) return std::nullopt;
    return std::make_pair(r1, t1);
}

// Every residue, not only those of small fractions: most take a long run of Euclidean steps
// (quotients of every size, remainders crossing the bound anywhere), and the answer, or its
// absence, must be the plain algorithm's. Moduli from one prime (one word) to 16 words and
// beyond.
TEST(RatRecon, EveryResidueAsThePlainAlgorithm) {
    nmod::Xorshift rng{0x2545f4914f6cdd1d};
    for (const std::size_t k : {1, 2, 3, 4, 5, 8, 13, 20, 33, 40}) {
        nmod::Primes it(nmod::BOUND_31);
        BigInt M(1);
        for (std::size_t i = 0; i < k; ++i) M *= BigInt(it.next());
        zmat::RatRecon ctx(M);
        const BigInt S = (M >> 1).sqrt();
        for (int trial = 0; trial < 400; ++trial) {
            BigInt t(0);
            for (std::uint64_t b = 0; b < M.bits() + 64; b += 32) t = (t << 32) + BigInt(rng() >> 32);
            t = t.mod_floor(M);
            if (trial % 4 == 1) {
                // A fraction with a large denominator: long runs of small quotients.
                BigInt den = S - BigInt(rng() % 1000);
                if (den < BigInt(1)) den = BigInt(1);
                const auto inv = den.modinv(M);
                if (inv) t = (BigInt(static_cast<std::int64_t>(rng() % 2001)) - 1000) * *inv;
            } else if (trial % 4 == 2) {
                // A remainder of the bound's own size: the first remainder lands near S.
                t = (S + BigInt(static_cast<std::int64_t>(rng() % 5)) - 2) * (BigInt(1) + BigInt(rng() % 7));
            }
            BigInt n, d;
            const bool got = ctx.one(t, n, d);
            const auto want = plain_ratrecon(t, M);
            ASSERT_EQ(got, want.has_value()) << "k " << k << " t " << t;
            if (got) {
                EXPECT_EQ(n, want->first) << "k " << k << " t " << t;
                EXPECT_EQ(d, want->second) << "k " << k << " t " << t;
            }
        }
    }
}

// The reconstruction on words gives the plain algorithm's answer for moduli up to 2^127 - 1:
// products of 31-bit primes, single words, two words with a small top, and the largest;
// values of either sign beyond the modulus, at and around the bound S and the half of M, and
// fractions with denominators near S.
TEST(RatRecon, WordsAsThePlainAlgorithm) {
    nmod::Xorshift rng{0x6c8e9cf570932bd5};
    std::vector<BigInt> moduli = {BigInt(7), BigInt(2), (BigInt(1) << 64) - BigInt(59), (BigInt(1) << 64) + BigInt(13),
                                  (BigInt(1) << 126) + BigInt(5), (BigInt(1) << 127) - BigInt(1)};
    {
        nmod::Primes it(nmod::BOUND_31);
        BigInt M(1);
        for (int k = 0; k < 4; ++k) moduli.push_back(M *= BigInt(it.next()));
    }
    for (const BigInt& M : moduli) {
        const zmat::RatReconWord word(M);
        const BigInt S = (M >> 1).sqrt(), half = M >> 1;
        std::vector<BigInt> xs = {BigInt(0), BigInt(1), BigInt(-1), S, -S, S + BigInt(1), -S - BigInt(1), half, -half,
                                  half + BigInt(1), M - BigInt(1), M, -M, M + S};
        for (int trial = 0; trial < 300; ++trial) {
            BigInt t(0);
            for (std::uint64_t b = 0; b < M.bits() + 32; b += 32) t = (t << 32) + BigInt(rng() >> 32);
            t = t.mod_floor(M);
            if (trial % 3 == 1) {
                BigInt den = S - BigInt(rng() % 1000);
                if (den < BigInt(1)) den = BigInt(1);
                if (const auto inv = den.modinv(M)) t = ((BigInt(static_cast<std::int64_t>(rng() % 2001)) - 1000) * *inv).mod_floor(M);
            }
            if (rng() & 1) t -= M;   // the other representative, negative
            xs.push_back(t);
        }
        for (const BigInt& x : xs) {
            const auto xw = x.to_i128();
            if (!xw) continue;
            __int128 n = 0;
            unsigned __int128 d = 0;
            const bool got = word.one(*xw, n, d);
            const auto want = plain_ratrecon(x, M);
            ASSERT_EQ(got, want.has_value()) << "M " << M << " x " << x;
            if (got) {
                EXPECT_EQ(BigInt(n), want->first) << "M " << M << " x " << x;
                EXPECT_EQ(BigInt(d), want->second) << "M " << M << " x " << x;
            }
        }
    }
    EXPECT_EQ(qn_testing::panic_message([] { zmat::RatReconWord w(BigInt(1) << 127); }), "modulus too large for words");
    EXPECT_EQ(qn_testing::panic_message([] { zmat::RatReconWord w(BigInt(0)); }), "modulus must be at least 1");
}

// Past about 11600 primes the precomputed context would need more than 2^27 words; the lift
// then goes one prime at a time and must give the same values.
TEST(CrtAll, ManyPrimesLiftInLinearMemory) {
    std::vector<std::uint64_t> primes;
    nmod::Primes it(nmod::BOUND_31);
    while (primes.size() < 11600) primes.push_back(it.next());
    const BigInt x = (BigInt(3) << 300000) + 12345, y = -(BigInt(5) << 299999);
    std::vector<std::vector<std::uint64_t>> res;
    for (auto p : primes) {
        const nmod::Modulus m(p);
        res.push_back({x.mod_u64(m), y.mod_u64(m), 0});
    }
    EXPECT_EQ(zmat::crt_all(primes, res), (std::vector<BigInt>{x, y, BigInt(0)}));
}

// Every multimodular routine polls between primes or steps.
TEST(Interrupt, LongOperationsUnwind) {
    const ZMat a = vandermonde(9);
    const ZMat big = mat(2, 2, {pow2(5000), BigInt(1), BigInt(3), pow2(5000)});
    const std::function<void()> ops[] = {
        [&] { zmat::det(a); },
        [&] { zmat::rref(big); },
        [&] { zmat::inverse(big); },
        [&] { zmat::charpoly(big); },
        [&] { ZMat::mul(big, big); },
    };
    const qn_testing::InterruptRequested flag;
    for (const auto& op : ops) EXPECT_THROW(op(), interrupt::Interrupted);
}

// ---- Characteristic polynomial ----

TEST(Charpoly, Examples) {
    EXPECT_EQ(zmat::charpoly(mat(0, 0, {})), ints({1}));
    EXPECT_EQ(zmat::charpoly(mat(1, 1, {5})), ints({-5, 1}));
    EXPECT_EQ(zmat::charpoly(mat(2, 2, {1, 2, 3, 4})), ints({-2, -5, 1}));
    EXPECT_EQ(zmat::charpoly(identity(3)), ints({-1, 3, -3, 1}));
    EXPECT_EQ(zmat::charpoly(mat(3, 3, {0, 0, 0, 0, 0, 0, 0, 0, 0})), ints({0, 0, 0, 1}));
    // The companion matrix of x^3 + c2 x^2 + c1 x + c0 with large coefficients.
    const BigInt c0 = pow2(300) + 1, c1 = -pow2(250), c2 = BigInt(7);
    const ZMat comp = mat(3, 3, {BigInt(0), BigInt(0), -c0, BigInt(1), BigInt(0), -c1, BigInt(0), BigInt(1), -c2});
    EXPECT_EQ(zmat::charpoly(comp), (std::vector<BigInt>{c0, c1, c2, BigInt(1)}));
    EXPECT_EQ(panic_message([] { zmat::charpoly(mat(1, 2, {1, 2})); }), "charpoly of a non-square matrix: left 1, right 2");
}

}  // namespace

}  // namespace zmat_test
