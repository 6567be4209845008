// Factor bases and relations of the sieve.
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <cmath>
#include <vector>

#include "classgroup/form.hpp"
#include "classgroup/relations.hpp"

namespace relations_test {

namespace {

using namespace classgroup;
using form::Form;

BigInt big(const char* s) { return BigInt::from_str(s).value(); }

const relations::FbPrime* find(const relations::FactorBase& fb, std::uint64_t p) {
    const auto it = fb.index.find(p);
    return it == fb.index.end() ? nullptr : &fb.primes[it->second];
}

TEST(FactorBase, PrimesAndTheirForms) {
    // 2 by D mod 8: refused for 5, b = 1, 2, 0 for 1, 4 and 0.
    EXPECT_EQ(find(relations::FactorBase::make(BigInt(-3), 10), 2), nullptr);
    EXPECT_EQ(find(relations::FactorBase::make(BigInt(-7), 10), 2)->b, 1);
    EXPECT_EQ(find(relations::FactorBase::make(BigInt(-4), 10), 2)->b, 2);
    EXPECT_EQ(find(relations::FactorBase::make(BigInt(-8), 10), 2)->b, 0);
    // An odd prime dividing D: r = 0, b = p for odd D and 0 for even D.
    const auto odd = relations::FactorBase::make(BigInt(-15), 10);
    EXPECT_EQ(find(odd, 3)->r, 0u);
    EXPECT_EQ(find(odd, 3)->b, 3);
    EXPECT_EQ(find(relations::FactorBase::make(BigInt(-20), 10), 5)->b, 0);
    // Conductor primes have no primitive prime form: -36 = 3^2 (-4) keeps 2, drops 3; -12 =
    // 2^2 (-3) drops 2; 1000 = 5^2 40 drops 5.
    EXPECT_EQ(find(relations::FactorBase::make(BigInt(-36), 10), 3), nullptr);
    EXPECT_NE(find(relations::FactorBase::make(BigInt(-36), 10), 2), nullptr);
    EXPECT_EQ(find(relations::FactorBase::make(BigInt(-12), 10), 2), nullptr);
    EXPECT_EQ(find(relations::FactorBase::make(BigInt(1000), 10), 5), nullptr);
    // Every admitted prime: b = D mod 2, b^2 = D mod 4p, 0 <= b <= p, r^2 = D mod p, the
    // divisibility constants and the rounded logarithm.
    const BigInt D = big("-100000000000000000003");
    const auto fb = relations::FactorBase::make(D, 2000);
    for (const auto& f : fb.primes) {
        const BigInt b(f.b);
        EXPECT_TRUE(((b * b - D) % BigInt(4 * f.p)).is_zero()) << f.p;
        EXPECT_TRUE(f.b >= 0 && f.b <= static_cast<relations::i128>(f.p));
        EXPECT_TRUE(((BigInt(f.r) * BigInt(f.r) - D) % BigInt(f.p)).is_zero()) << f.p;
        if (f.p == 2) continue;
        EXPECT_EQ(f.p * f.pinv, 1u);
        EXPECT_EQ(f.qmax, UINT64_MAX / f.p);
        EXPECT_EQ(f.logp, static_cast<std::uint8_t>(std::lround(std::log2(static_cast<double>(f.p)))));
    }
}

// The prime forms of a relation multiply to the principal class.
void expect_principal(const relations::FactorBase& fb, const relations::RelationRow& row) {
    const BigInt& D = fb.d;
    Form acc = Form::make(1, D.is_odd() ? 1 : 0, D).reduced();
    for (const auto& [col, e] : row) {
        const auto& f = fb.primes[col];
        const BigInt b = e > 0 ? BigInt(f.b) : -BigInt(f.b);
        const Form g = Form::make(BigInt(f.p), b, D).reduced();
        for (std::int64_t i = 0; i < (e > 0 ? e : -e); ++i) acc = acc.compose(g);
    }
    EXPECT_EQ(acc, Form::make(1, D.is_odd() ? 1 : 0, D).reduced());
}

relations::SieveParams params(std::uint64_t sieve_bound) {
    relations::SieveParams p{};
    p.half_width = 2048;
    p.small_prime_bound = 30;
    p.large_prime_factor = 40;
    p.sieve_bound = sieve_bound;
    return p;
}

TEST(Sieve, RelationsArePrincipalAndRepeat) {
    for (const char* ds : {"-100000000000000000003", "-4000000000000000000036", "-99999999999999999999999"}) {
        const BigInt D = big(ds);
        const double L = std::log(std::fabs(D.to_f64()));
        const auto fb = relations::FactorBase::make(D, static_cast<std::uint64_t>(std::ceil(3.875 * L * L)));
        std::vector<std::uint32_t> cov(fb.primes.size(), 0), cov2 = cov;
        relations::SieveStats stats, stats2;
        const auto p = params(900);
        const auto got = relations::collect(fb, 300, p, 1, stats, cov);
        ASSERT_EQ(got.rows.size(), 300u) << ds;
        ASSERT_EQ(got.gens.size(), 300u);
        EXPECT_EQ(stats.full_relations + stats.combined_relations, 300u);
        EXPECT_GT(stats.polynomials, 0u);
        std::vector<std::uint32_t> counted(fb.primes.size(), 0);
        for (std::size_t i = 0; i < got.rows.size(); ++i) {
            const auto& row = got.rows[i];
            ASSERT_FALSE(row.empty());
            for (std::size_t k = 0; k < row.size(); ++k) {
                EXPECT_NE(row[k].second, 0);
                if (k > 0) {
                    EXPECT_LT(row[k - 1].first, row[k].first);
                }
                ++counted[row[k].first];
            }
            const auto& g = got.gens[i];
            ASSERT_TRUE(g.size() == 1 || g.size() == 2);
            if (g.size() == 1) {
                EXPECT_EQ(g[0].second, 1);
                // A direct relation factors (B^2 - D)/4 = a Q(x) completely.
                BigInt n = (BigInt(g[0].first) * BigInt(g[0].first) - D).abs() >> 2;
                for (const auto& [col, e] : row) n /= BigInt(fb.primes[col].p).pow(static_cast<std::uint32_t>(e > 0 ? e : -e));
                EXPECT_EQ(n, BigInt(1));
            }
            expect_principal(fb, row);
        }
        EXPECT_EQ(counted, cov);
        // The same arguments give the same relations.
        const auto again = relations::collect(fb, 300, p, 1, stats2, cov2);
        EXPECT_EQ(again.rows, got.rows);
        EXPECT_EQ(again.gens, got.gens);
        // need = 0: nothing, and no counter moves.
        relations::SieveStats none;
        EXPECT_TRUE(relations::collect(fb, 0, p, 2, none, cov).rows.empty());
        EXPECT_EQ(none.polynomials, 0u);
    }
}

}  // namespace

}  // namespace relations_test
