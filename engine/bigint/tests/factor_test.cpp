// The integer factoriser, Baillie-PSW and the Montgomery/ECM kernels. Fixture values from
// PARI/GP (factor, isprime, ispseudoprime; scripts/oracles/factor_integer.gp), the verdicts
// cross-checked with SymPy's isprime (scripts/oracles/factor_integer_bpsw.py).
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "bigint/ecm.hpp"
#include "bigint/factor.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/siqs.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "mont_field.hpp"
#include "siqs_matrix.hpp"
#include "qn_testing.hpp"

namespace factor_test {

namespace {

BigInt big(const std::string& s) { return BigInt::from_str(s).value(); }

std::string text(const factor::Factorisation& f) {
    std::string s;
    for (const auto& [p, e] : f) s += " " + p.to_string() + " " + std::to_string(e);
    return s;
}

struct Line {
    char kind;
    std::string n, rest;
};

std::vector<Line> fixture() {
    std::vector<Line> out;
    for (const std::string& line : qn_testing::fixture_lines("engine/bigint/tests/data/factor_integer.txt")) {
        std::istringstream s(line);
        Line l;
        std::string kind;
        s >> kind >> l.n;
        l.kind = kind[0];
        std::getline(s, l.rest);
        out.push_back(l);
    }
    return out;
}

TEST(Factor, AgreesWithPariOnTheFixture) {
    std::size_t count = 0;
    for (const Line& l : fixture()) {
        if (l.kind != 'f') continue;
        ++count;
        const BigInt n = big(l.n);
        const auto f = factor::factor(n);
        ASSERT_TRUE(f.ok()) << l.n << ": " << f.error();
        EXPECT_EQ(text(*f), l.rest) << l.n;
        // Deterministic: the same path and answer twice.
        if (count % 8 == 0) {
            EXPECT_EQ(text(*factor::factor(n)), l.rest) << l.n;
        }
    }
    EXPECT_GE(count, 60u);
}

TEST(Factor, EdgeCases) {
    for (const char* n : {"0", "1", "-1"}) EXPECT_TRUE(factor::factor(big(n))->empty()) << n;
    EXPECT_EQ(text(*factor::factor(BigInt(-12))), " 2 2 3 1");
    // A 300-bit prime to the fifth power: split by the power test whatever its size.
    const BigInt p = big("1018517988167243043134222844204689080525734196832968125318070224677190649881668353091711339");
    ASSERT_TRUE(factor::is_probable_prime(p));
    EXPECT_EQ(text(*factor::factor(p.pow(5))), " " + p.to_string() + " 5");
    EXPECT_EQ(text(*factor::factor(-(p.pow(3) * BigInt(12)))), " 2 2 3 1 " + p.to_string() + " 3");
    // Two primes of 520 bits: beyond the Montgomery arithmetic.
    const BigInt q = (BigInt(1) << 519) + BigInt(1), r = (BigInt(1) << 520) + BigInt(1);
    BigInt a = q, b = r;
    while (!factor::is_probable_prime(a)) a += BigInt(2);
    while (!factor::is_probable_prime(b)) b += BigInt(2);
    const BigInt ab = a * b;
    const auto e = factor::factor(ab);
    ASSERT_FALSE(e.ok());
    EXPECT_EQ(e.error(), "cannot factor a composite of " + std::to_string(ab.bits()) +
                             " bits: rho and ECM work on at most 1024 bits");
    // Small primes beside it are not reported: the message alone comes back.
    EXPECT_FALSE(factor::factor(ab * BigInt(6)).ok());
}

TEST(Factor, EcmBudgetEndsWithAMessage) {
    // Two 165-bit primes (PARI/GP's nextprime above 2^164), beyond the quadratic sieve: rho
    // gives up after 2^20 steps, and two curves at B1 = 2000 cannot find a 50-digit factor.
    const BigInt n = big("23384026197294446691258957323460528314494920687733") *
                     big("23384026197294446691258957323460528314494920687751");
    ASSERT_GT(n.bits(), siqs::MAX_BITS);
    const auto r = factor::factor(n, factor::Budget{2});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "no divisor found within the elliptic-curve budget of 2 curves for a composite of " +
                             std::to_string(n.bits()) + " bits");
}

TEST(Factor, RandomProductsFactorBack) {
    // Products of word primes and probable primes of up to 60 bits: the factorisation must
    // multiply back, be sorted, and hold only (probable) primes.
    nmod::Xorshift g{0x1234567};
    for (int t = 0; t < 12; ++t) {
        BigInt n(1);
        const int parts = 1 + static_cast<int>(g() % 4);
        for (int i = 0; i < parts; ++i) {
            BigInt p = BigInt(g() >> (19 + g() % 40)) + BigInt(2);
            if (t % 3 == 0 && i == 0) p = (p << 15) + BigInt(g() % 1000);
            while (!factor::is_probable_prime(p)) p += BigInt(1);
            n *= p.pow(1 + static_cast<std::uint32_t>(g() % 3));
        }
        const auto f = factor::factor(n);
        ASSERT_TRUE(f.ok()) << n;
        BigInt back(1);
        for (std::size_t i = 0; i < f->size(); ++i) {
            const auto& [p, e] = (*f)[i];
            EXPECT_TRUE(factor::is_probable_prime(p)) << n;
            if (i > 0) {
                EXPECT_LT((*f)[i - 1].first, p) << n;
            }
            back *= p.pow(e);
        }
        EXPECT_EQ(back, n);
    }
}

TEST(IsPrime, AgreesWithBpswOnTheFixture) {
    std::size_t count = 0;
    for (const Line& l : fixture()) {
        if (l.kind != 'p') continue;
        ++count;
        // The fixture's verdict is that of a request: false for n <= 1, the sign counting.
        const BigInt n = big(l.n);
        EXPECT_EQ(n > 1 && factor::is_probable_prime(n), l.rest == " 1") << l.n;
    }
    EXPECT_GE(count, 200u);
}

TEST(IsPrime, TheLucasStep) {
    // Strong Lucas pseudoprimes for Selfridge's parameters (OEIS A217255): the Lucas test
    // alone passes them, the whole test does not.
    for (const int n : {5459, 5777, 10877, 16109, 18971, 22499, 24569, 25199, 40309, 58519, 75077, 97439, 100127}) {
        EXPECT_TRUE(factor::strong_lucas_prp(BigInt(n))) << n;
        EXPECT_FALSE(factor::is_probable_prime(BigInt(n))) << n;
    }
    // A strong pseudoprime to base 2 above 2^64 that the Lucas step rejects.
    const BigInt spsp = big("1506334550815795554361");
    EXPECT_FALSE(factor::strong_lucas_prp(spsp));
    EXPECT_FALSE(factor::is_probable_prime(spsp));
    // Primes pass it; squares (no D with (D / m) = -1) do not.
    EXPECT_TRUE(factor::strong_lucas_prp((BigInt(1) << 89) - BigInt(1)));
    EXPECT_FALSE(factor::strong_lucas_prp(BigInt(4294967291ull) * BigInt(4294967291ull)));
    EXPECT_TRUE(factor::is_probable_prime(BigInt(-7)));
    EXPECT_EQ(qn_testing::panic_message([] { factor::strong_lucas_prp(BigInt(70)); }),
              "strong Lucas test of an even number or one below 72");
}

TEST(Factor, PowerRootAndRho) {
    const BigInt p(4294967311ull);
    EXPECT_EQ(*factor::power_root(p.pow(7)), p);
    EXPECT_EQ(*factor::power_root(BigInt(65537) * BigInt(65537)), BigInt(65537));
    EXPECT_FALSE(factor::power_root(p * BigInt(4294967357ull)));
    // Two 30-bit primes are well within rho's budget.
    const BigInt n = BigInt(1073741789) * BigInt(1073741827);
    const auto d = factor::rho(n);
    ASSERT_TRUE(d);
    EXPECT_TRUE(*d == BigInt(1073741789) || *d == BigInt(1073741827));
    EXPECT_FALSE(factor::rho(BigInt(1) << 70));   // even: no Montgomery context
}

// ---- The quadratic sieve ----

struct Semiprime {
    BigInt n, p, q;
};

// Products of two primes from PARI/GP (scripts/oracles/factor_semiprimes.gp), up to 120 bits:
// the larger ones belong to the benchmarks.
std::vector<Semiprime> semiprimes(std::uint64_t max_bits) {
    std::vector<Semiprime> out;
    for (const std::string& line : qn_testing::fixture_lines("engine/bigint/tests/data/factor_semiprimes.txt")) {
        const auto f = qn_testing::fields(line);
        Semiprime s{big(f.at(0)), big(f.at(1)), big(f.at(2))};
        if (s.n.bits() <= max_bits) out.push_back(std::move(s));
    }
    return out;
}

TEST(Siqs, SplitsProductsOfTwoPrimes) {
    const auto cases = semiprimes(120);
    ASSERT_GE(cases.size(), 25u);
    for (const Semiprime& c : cases) {
        const auto d = siqs::split(c.n);
        ASSERT_TRUE(d) << c.n;
        EXPECT_TRUE(*d == c.p || *d == c.q) << c.n << ": " << *d;
        // The whole factoriser, by whichever road: the two primes.
        const auto f = factor::factor(c.n);
        ASSERT_TRUE(f.ok()) << c.n;
        EXPECT_EQ(text(*f), " " + c.p.to_string() + " 1 " + c.q.to_string() + " 1") << c.n;
    }
}

TEST(Siqs, EdgeCases) {
    // 2^70 + 25, 2^89 - 1 and PARI/GP's nextprime above 2^34 and 2^44: primes.
    const BigInt p = big("1180591620717411303449"), q = big("618970019642690137449562111");
    const BigInt r = big("17179869209"), t = big("17592186044423");
    // A prime and a prime power: every congruence of squares is trivial.
    EXPECT_FALSE(siqs::split(q));
    EXPECT_FALSE(siqs::split(r.pow(3)));
    // A square, an even number, and a small prime met while the factor base is built.
    EXPECT_EQ(*siqs::split(q * q), q);
    EXPECT_EQ(*siqs::split(q * BigInt(2)), BigInt(2));
    EXPECT_EQ(*siqs::split(q * BigInt(1009)), BigInt(1009));
    // Outside the sizes it is tuned for.
    EXPECT_FALSE(siqs::split(BigInt(65537) * BigInt(1000003)));
    EXPECT_FALSE(siqs::split(q.pow(4)));
    // Small factors beside a sieved cofactor: 2^3 * 65537 * t * p, and a square of a prime
    // beside it.
    auto f = factor::factor(BigInt(8) * BigInt(65537) * t * p);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(text(*f), " 2 3 65537 1 " + t.to_string() + " 1 " + p.to_string() + " 1");
    f = factor::factor(r * r * t * p);
    ASSERT_TRUE(f.ok());
    EXPECT_EQ(text(*f), " " + r.to_string() + " 2 " + t.to_string() + " 1 " + p.to_string() + " 1");
}

TEST(Siqs, InterruptUnwinds) {
    // Two 100-bit primes take the sieve seconds; the flag set meanwhile ends it.
    const auto cases = semiprimes(200);
    const Semiprime& c = *std::max_element(cases.begin(), cases.end(), [](const auto& a, const auto& b) { return a.n < b.n; });
    ASSERT_GE(c.n.bits(), 190u);
    qn_testing::InterruptRequested flag(20);
    EXPECT_THROW((void)siqs::split(c.n), interrupt::Interrupted);
}

TEST(Siqs, DependenciesOfASparseMatrix) {
    // Rows shaped like the sieve's: a few ones among the first columns (small primes, dense
    // columns) and a few among all of them, more rows than columns. Every dependency that either
    // elimination returns must sum to zero, and both must find many.
    nmod::Xorshift g{2024};
    siqs::detail::SparseRows m;
    m.ncols = 3000;
    for (int r = 0; r < 3100; ++r) {
        std::vector<std::uint32_t> row;
        for (int k = 0; k < 6; ++k) row.push_back(static_cast<std::uint32_t>(g() % 40));
        for (int k = 0; k < 14; ++k) row.push_back(static_cast<std::uint32_t>(g() % m.ncols));
        std::sort(row.begin(), row.end());
        // a column twice in a row cancels
        std::vector<std::uint32_t> odd;
        for (std::size_t i = 0; i < row.size(); ++i) {
            if (i + 1 < row.size() && row[i] == row[i + 1]) {
                ++i;
                continue;
            }
            odd.push_back(row[i]);
        }
        m.cols.insert(m.cols.end(), odd.begin(), odd.end());
        m.start.push_back(static_cast<std::uint32_t>(m.cols.size()));
    }
    const auto sums_to_zero = [&](const std::vector<std::uint32_t>& dep) {
        std::vector<int> count(m.ncols, 0);
        for (const std::uint32_t r : dep)
            for (std::uint32_t k = m.start[r]; k < m.start[r + 1]; ++k) ++count[m.cols[k]];
        return !dep.empty() && std::all_of(count.begin(), count.end(), [](int c) { return c % 2 == 0; });
    };
    // Every column here is in two rows at least, as the two ways require.
    const auto by_lanczos = siqs::detail::lanczos(m, 64, 1);
    const auto by_elimination = siqs::detail::dense(m, 64);
    const auto chosen = siqs::detail::dependencies(m, 64);
    for (const auto* deps : {&by_lanczos, &by_elimination, &chosen}) {
        EXPECT_GE(deps->size(), 32u);
        for (const auto& dep : *deps) EXPECT_TRUE(sums_to_zero(dep));
    }
}

// ---- Montgomery arithmetic and the curves ----

TEST(Mont, ContextLimits) {
    EXPECT_FALSE(ecm::Mont::make(BigUint(std::uint64_t{10})));
    EXPECT_FALSE(ecm::Mont::make((BigUint(std::uint64_t{1}) << 1024) + BigUint(std::uint64_t{1})));
    const auto top = ecm::Mont::make((BigUint(std::uint64_t{1}) << 1024) - BigUint(std::uint64_t{1}));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->len(), 16u);
    EXPECT_EQ(ecm::Mont::make(BigUint(std::uint64_t{3}))->len(), 1u);
}

TEST(Mont, ProductsAgreeWithBigIntegers) {
    nmod::Xorshift g{99};
    const auto random_below = [&](const BigUint& n) {
        BigUint x;
        for (std::uint64_t i = 0; i * 64 < n.bits() + 64; ++i) x = (x << 64) + BigUint(g());
        return x % n;
    };
    // Moduli of 64j - 1, 64j and 64j + 1 bits for every limb count.
    for (std::uint64_t bits = 3; bits <= 1024; bits += (bits % 64 == 63 || bits % 64 == 0) ? 1 : 61) {
        BigUint n = random_below(BigUint(std::uint64_t{1}) << bits);
        mpz_setbit(n.raw(), bits - 1);
        mpz_setbit(n.raw(), 0);
        const auto m = ecm::Mont::make(n);
        ASSERT_TRUE(m) << bits;
        const std::size_t k = m->len();
        const BigUint R = BigUint(std::uint64_t{1}) << (64 * k);
        for (int t = 0; t < 4; ++t) {
            const BigUint a = random_below(n), b = random_below(n);
            const auto am = m->to_mont(a), bm = m->to_mont(b);
            EXPECT_EQ(ecm::from_limbs(m->mul(am, bm), k), mul_ubig(mul_ubig(a, b) % n, R) % n) << bits;
            EXPECT_EQ(m->mul(am, m->one()), am);
            EXPECT_EQ(ecm::from_limbs(m->add(am, bm), k), (ecm::from_limbs(am, k) + ecm::from_limbs(bm, k)) % n);
            const BigUint x = ecm::from_limbs(am, k), y = ecm::from_limbs(bm, k);
            EXPECT_EQ(ecm::from_limbs(m->sub(am, bm), k), x >= y ? x - y : x + n - y);
            if (!a.is_zero()) {
                EXPECT_EQ(m->add(ecm::to_limbs(a, k), ecm::to_limbs(n - a, k)), ecm::Limbs{});
            }
        }
    }
}

TEST(Mont, TwoLimbProductsNearTheModulus) {
    // Two limbs have their own product and reductions (without branches): many products,
    // operands up to n - 1, moduli from 65 bits to just below 2^128.
    nmod::Xorshift g{7};
    const BigUint one(std::uint64_t{1});
    for (const std::uint64_t bits : {65u, 100u, 127u, 128u}) {
        BigUint n = (BigUint(g()) << 64) + BigUint(g());
        n = n % (one << bits);
        mpz_setbit(n.raw(), bits - 1);
        mpz_setbit(n.raw(), 0);
        for (const BigUint& m : {n, (one << bits) - one}) {
            const auto ctx = ecm::Mont::make(m);
            ASSERT_TRUE(ctx);
            const BigUint R = one << 128;
            const auto value = [&](const ecm::Limbs& a) { return ecm::from_limbs(a, 2); };
            for (int t = 0; t < 500; ++t) {
                const BigUint a = t < 2 ? m - one - BigUint(std::uint64_t(t)) : ((BigUint(g()) << 64) + BigUint(g())) % m;
                const BigUint b = t % 3 == 0 ? m - one : ((BigUint(g()) << 64) + BigUint(g())) % m;
                const auto al = ecm::to_limbs(a, 2), bl = ecm::to_limbs(b, 2);
                // a b / R mod m: times R it is a b mod m
                EXPECT_EQ(mul_ubig(value(ctx->mul(al, bl)), R) % m, mul_ubig(a, b) % m) << bits;
                EXPECT_EQ(value(ctx->add(al, bl)), (a + b) % m) << bits;
                EXPECT_EQ(value(ctx->sub(al, bl)), a >= b ? a - b : a + m - b) << bits;
            }
        }
    }
}

TEST(Mont, TwoWordReductionInTheRedundantRange) {
    // The one-step reduction of rho and the two-limb curves, on operands up to 4n - 1 (the
    // redundant range allows any a b < n 2^128) and moduli from 2^64 + 1 to just below 2^124:
    // a b / 2^128 + plus - n must be congruent to a b / 2^128 and lie in (plus - n, plus + n).
    nmod::Xorshift g{11};
    const BigUint one(std::uint64_t{1});
    const BigUint R = one << 128;
    using u128 = unsigned __int128;
    const auto value = [](u128 x) { return (BigUint(static_cast<std::uint64_t>(x >> 64)) << 64) + BigUint(static_cast<std::uint64_t>(x)); };
    for (const std::uint64_t bits : {65u, 80u, 100u, 123u, 124u}) {
        BigUint n = (BigUint(g()) << 64) + BigUint(g());
        n = n % (one << bits);
        mpz_setbit(n.raw(), bits - 1);
        mpz_setbit(n.raw(), 0);
        for (const BigUint& m : {n, (one << bits) - one, (one << 64) + one}) {
            const auto ctx = ecm::Mont::make(m);
            ASSERT_TRUE(ctx);
            const auto words = ecm::to_limbs(m, 2);
            const u128 nn = (static_cast<u128>(words[1]) << 64) | words[0];
            const ecm::detail::Redc2 f(nn, ctx->n_inv());
            const BigUint four_n = m * BigUint(std::uint64_t{4});
            for (int t = 0; t < 400; ++t) {
                // the largest operands first, then random ones below 4n
                const BigUint a = t < 3 ? four_n - one - BigUint(std::uint64_t(t)) : ((BigUint(g()) << 64) + BigUint(g())) % four_n;
                const BigUint b = t % 3 == 0 ? four_n - one : ((BigUint(g()) << 64) + BigUint(g())) % four_n;
                const auto al = ecm::to_limbs(a, 2), bl = ecm::to_limbs(b, 2);
                const u128 au = (static_cast<u128>(al[1]) << 64) | al[0], bu = (static_cast<u128>(bl[1]) << 64) | bl[0];
                const u128 plus = t % 2 == 0 ? nn : nn + (nn >> 1);
                // a b / R + (plus - n), congruent mod m, in (plus - n, plus + n)
                const auto check = [&](u128 r, const BigUint& x, const BigUint& y, u128 with) {
                    const BigUint v = value(r), shift = value(with) - m;
                    EXPECT_EQ(mul_ubig(v, R) % m, (mul_ubig(x, y) + mul_ubig(shift, R)) % m) << bits;
                    EXPECT_TRUE(v > shift && v < value(with) + m) << bits;
                };
                if (mul_ubig(a, b) < mul_ubig(m, R)) check(f.mul_plus(au, bu, plus), a, b, plus);
                if (mul_ubig(a, a) < mul_ubig(m, R)) check(f.sqr_plus(au, plus), a, a, plus);
                check(f.mul(au % (2 * nn), bu), a % (m * BigUint(std::uint64_t{2})), b, nn);
            }
        }
    }
}

TEST(Mont, ThreeAndFourLimbsInTheRedundantRange) {
    // Products of operands below 4n stay below 2n, sums and differences below 4n, every value
    // congruent to the reduced one; moduli up to R / 16 of three and four limbs.
    nmod::Xorshift g{13};
    const BigUint one(std::uint64_t{1});
    const auto random_below = [&](const BigUint& m) {
        BigUint x;
        for (int i = 0; i < 5; ++i) x = (x << 64) + BigUint(g());
        return x % m;
    };
    const auto run = [&](const auto& f, const BigUint& m, std::size_t k) {
        const BigUint R = one << (64 * k), two_n = m + m, four_n = two_n + two_n;
        const auto limbs = [&](const BigUint& x) { return f.narrow(ecm::to_limbs(x, k)); };
        const auto value = [&](const auto& e) { return ecm::from_limbs(f.widen(e), k); };
        for (int t = 0; t < 300; ++t) {
            const BigUint a = t < 2 ? four_n - one : random_below(four_n), b = t % 2 == 0 ? four_n - one : random_below(four_n);
            const BigUint p = value(f.mul(limbs(a), limbs(b)));
            EXPECT_EQ(mul_ubig(p, R) % m, mul_ubig(a, b) % m) << k;
            EXPECT_TRUE(p < two_n) << k;
            const BigUint c = random_below(two_n), d = t < 2 ? two_n - one : random_below(two_n);
            EXPECT_EQ(value(f.add(limbs(c), limbs(d))), c + d) << k;
            EXPECT_EQ(value(f.sub(limbs(c), limbs(d))), c + two_n - d) << k;
        }
    };
    for (const std::uint64_t bits : {129u, 160u, 188u, 193u, 252u}) {
        BigUint n = random_below(one << bits);
        mpz_setbit(n.raw(), bits - 1);
        mpz_setbit(n.raw(), 0);
        const auto ctx = ecm::Mont::make(n);
        ASSERT_TRUE(ctx && ecm::detail::redundant_fits(ctx->len(), bits)) << bits;
        if (ctx->len() == 3) run(ecm::detail::Field<3, true>(*ctx), n, 3);
        else run(ecm::detail::Field<4, true>(*ctx), n, 4);
    }
    EXPECT_FALSE(ecm::detail::redundant_fits(3, 189));
    EXPECT_FALSE(ecm::detail::redundant_fits(5, 260));
}

TEST(Ecm, LadderAndCurves) {
    const BigUint n(std::uint64_t{1000000007} * 998244353);
    const auto m = ecm::Mont::make(n);
    const ecm::Limbs a24 = m->to_mont(BigUint(std::uint64_t{5}));
    const ecm::Point p{m->to_mont(BigUint(std::uint64_t{2})), m->one()};
    const auto one = ecm::ladder(*m, p, BigUint(std::uint64_t{1}), a24);
    EXPECT_EQ(one.x, p.x);
    EXPECT_EQ(one.z, p.z);
    // [5] P = [3] P + [2] P with difference P, in projective terms: X5 Z5' = X5' Z5.
    const auto p2 = ecm::ladder(*m, p, BigUint(std::uint64_t{2}), a24);
    const auto p3 = ecm::ladder(*m, p, BigUint(std::uint64_t{3}), a24);
    const auto p5 = ecm::ladder(*m, p, BigUint(std::uint64_t{5}), a24);
    const auto s5 = ecm::add(*m, p3, p2, p);
    EXPECT_EQ(m->mul(p5.x, s5.z), m->mul(s5.x, p5.z));
    EXPECT_EQ(ecm::stage2_steps().size(), 240u);
    EXPECT_EQ(ecm::stage2_steps().back(), 1153u);

    // A 40-bit times 80-bit product: the curves' divisors are proper, and some curve finds one.
    const BigUint f(std::uint64_t{1099511627791});
    const BigUint big_n = mul_ubig(f, BigUint(big("1208925819614629174706189").magnitude()));
    const auto primes = ntheory::primes_up_to(100000 + 2310);
    const std::vector<std::uint32_t> table(primes.begin(), primes.end());
    int found = 0;
    for (std::uint64_t sigma = 6; sigma < 40; ++sigma)
        if (auto d = ecm::ecm_curve(big_n, sigma, 2000, 100000, table)) {
            EXPECT_TRUE(*d == f || *d == big_n / f) << sigma;
            ++found;
        }
    EXPECT_GT(found, 0);
    EXPECT_FALSE(ecm::ecm_curve(BigUint(std::uint64_t{1} << 40), 7, 2000, 100000, table));
}

}  // namespace

}  // namespace factor_test
