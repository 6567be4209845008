// The newspace chain: the checked factoriser, old and new levels, the new polynomial modulo
// a prime and the orbit decomposition, against worked examples and PARI/GP's mfsplit.
#include "modsym/newspace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "modsym/general.hpp"
#include "poly/factor.hpp"
#include "qn_testing.hpp"

namespace newspace_test {

namespace {

using modsym::Character;
using modsym::newspace::Poly;
using modsym::orbits::FactorCallback;
using modsym::orbits::FactorList;
using V = std::vector<std::uint64_t>;
using Z = std::vector<BigInt>;

// Coefficients run from the constant term up, so zpoly({-1, 0, 1}) is x^2 - 1.
Z zpoly(std::initializer_list<long> c) {
    Z out;
    for (long x : c) out.emplace_back(static_cast<std::int64_t>(x));
    return out;
}

// The integer factoriser as a supplier: irreducible factors and multiplicities, content dropped.
void poly_factor(FactorList& out, void*, const BigInt* c, std::size_t count) {
    const auto f = poly::factor(Z(c, c + count));
    for (const auto& fac : f.factors) out.emplace_back(fac.factor, fac.multiplicity);
}
// The context is null because poly_factor keeps no state and ignores that argument.
const FactorCallback FACTOR{nullptr, &poly_factor};

// A supplier that answers with a fixed list, counting its calls.
struct Canned {
    FactorList answer;
    int calls = 0;
};
// The context must point to a live Canned. The polynomial is ignored, which lets a test return a
// wrong answer on purpose, and the answer is copied so that it can serve repeated calls.
void canned(FactorList& out, void* ctx, const BigInt*, std::size_t) {
    auto* c = static_cast<Canned*>(ctx);
    ++c->calls;
    out = c->answer;
}

// Runs checked_factor on f with the fixed answer and returns "ok" or the error text. The call
// count is written on both paths, the factor list only on success, so after an error *result keeps
// its earlier value.
std::string checked(const Z& f, FactorList answer, FactorList* result = nullptr, int* calls = nullptr) {
    Canned c{std::move(answer)};
    auto r = modsym::orbits::checked_factor(FactorCallback{&c, &canned}, f);
    if (calls) *calls = c.calls;
    if (!r) return r.error();
    if (result) *result = r.value();
    return "ok";
}

TEST(CheckedFactor, AcceptsAndNormalises) {
    FactorList got;
    // Both factors come back with leading coefficient -1, and (1 - x)(-1 - x) = x^2 - 1 holds as
    // given. The accepted list has each one made monic: x - 1 and x + 1.
    EXPECT_EQ(checked(zpoly({-1, 0, 1}), {{zpoly({1, -1}), 1}, {zpoly({-1, -1}), 1}}, &got), "ok");
    EXPECT_EQ(got, (FactorList{{zpoly({-1, 1}), 1}, {zpoly({1, 1}), 1}}));
    // The constant 1 is the empty product, so an empty answer is right for it.
    EXPECT_EQ(checked(zpoly({1}), {}), "ok");
    EXPECT_EQ(checked(zpoly({1, 2, 1}), {{zpoly({1, 1}), 2}}, &got), "ok");
    EXPECT_EQ(got, (FactorList{{zpoly({1, 1}), 2}}));
}

TEST(CheckedFactor, RejectsWrongAnswers) {
    const std::string irreducible = "the factor callback did not return an irreducible factorization";
    const std::string not_monic = "checked_factor: the polynomial is not monic";
    int calls = -1;
    // The count is reset to 0 by the helper, so 0 here proves that the polynomial is refused
    // before the supplier is asked.
    EXPECT_EQ(checked(zpoly({2, 2}), {{zpoly({1, 1}), 1}}, nullptr, &calls), not_monic);
    EXPECT_EQ(calls, 0);
    // The top coefficient is a stored zero: x + 1 with an untrimmed end does not count as monic.
    EXPECT_EQ(checked(zpoly({1, 1, 0}), {{zpoly({1, 1}), 1}}, nullptr, &calls), not_monic);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(checked(Z{}, {}), not_monic);
    EXPECT_EQ(checked(zpoly({-1, 1}), {}), irreducible);
    // The product matches, but x^2 - 1 still splits, so a correct product alone is not enough.
    EXPECT_EQ(checked(zpoly({-1, 0, 1}), {{zpoly({-1, 0, 1}), 1}}), irreducible);
    // The constant has multiplicity 0 and leaves the product intact, yet it is refused with its
    // own message.
    EXPECT_EQ(checked(zpoly({-1, 0, 1}), {{zpoly({-1, 1}), 1}, {zpoly({1, 1}), 1}, {zpoly({2}), 0}}),
              "the factor callback returned a constant factor");
    EXPECT_EQ(checked(zpoly({-4, 0, 1}), {{zpoly({-4, 2}), 1}, {zpoly({2, 1}), 1}}), irreducible);
    // The product is taken over the factors as given: (x - 2)(-x - 2) = 4 - x^2 has the wrong
    // sign, although both factors would be right once made monic.
    EXPECT_EQ(checked(zpoly({-4, 0, 1}), {{zpoly({-2, 1}), 1}, {zpoly({-2, -1}), 1}}), irreducible);
    // With multiplicity 0 the factor 3x^2 + 1 does not disturb the product, so the test reaches
    // the check on leading coefficients.
    EXPECT_EQ(checked(zpoly({-1, 1}), {{zpoly({-1, 1}), 1}, {zpoly({1, 0, 3}), 0}}),
              "the factor callback returned a factor that is not monic up to sign");
    // A huge multiplicity is refused without multiplying it out.
    EXPECT_EQ(checked(zpoly({-1, 1}), {{zpoly({-1, 1}), 4000000000u}}), irreducible);
}

TEST(NewspaceHelpers, PolynomialsModP) {
    using namespace modsym::newspace;
    // A dividend of lower degree than the divisor is returned whole as the remainder. The zero
    // polynomial is written Poly{0}, not an empty vector.
    EXPECT_EQ(pdivrem(Poly{1, 2}, Poly{3, 0, 1}, 7), (std::pair<Poly, Poly>{Poly{0}, Poly{1, 2}}));
    // Modulo 7 these are (x - 1)(x - 2) and (x - 1)(x - 3), and the common factor x - 1 comes back
    // monic as {6, 1}.
    EXPECT_EQ(pgcd(pmul(Poly{6, 1}, Poly{5, 1}, 7), pmul(Poly{6, 1}, Poly{4, 1}, 7), 7), (Poly{6, 1}));
    EXPECT_EQ(pgcd(Poly{1, 0, 1}, Poly{0, 1}, 7), Poly{1});
    EXPECT_EQ(deriv(Poly{5}, 7), Poly{0});
    EXPECT_EQ(deriv(Poly{1, 2, 3}, 7), (Poly{2, 6}));
    // The derivative 2 + 6x loses its top term modulo 3 and must be trimmed to a constant, since a
    // stored zero would give a wrong degree.
    EXPECT_EQ(deriv(Poly{1, 2, 3}, 3), Poly{2});
    EXPECT_EQ(pmul(Poly{1, 1}, Poly{6, 1}, 7), (Poly{6, 0, 1}));
    EXPECT_EQ(pmul(Poly{0}, Poly{1, 1}, 7), Poly{0});
    // (x^3 + 2x + 5) = (x^2 + 3)(x + 0) + (-x + 5) modulo 11
    auto [q, r] = pdivrem(Poly{5, 2, 0, 1}, Poly{3, 0, 1}, 11);
    EXPECT_EQ(q, (Poly{0, 1}));
    EXPECT_EQ(r, (Poly{5, 10}));
}

TEST(NewspaceHelpers, OperatorPrimes) {
    using modsym::newspace::operator_primes;
    std::size_t first = 0;
    EXPECT_EQ(operator_primes(1, first), (V{2, 3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53}));
    EXPECT_EQ(first, 4u);
    // Divisors of N are left out and the list is filled up to sixteen again: 11 goes and 59 joins
    // at the end.
    EXPECT_EQ(operator_primes(11, first), (V{2, 3, 5, 7, 13, 17, 19, 23, 29, 31, 37, 41, 43, 47, 53, 59}));
    auto q15 = operator_primes(15, first);
    EXPECT_EQ(V(q15.begin(), q15.begin() + 4), (V{2, 7, 11, 13}));
    EXPECT_EQ(first, 4u);
    EXPECT_EQ(q15.size(), 16u);
}

TEST(NewspaceLevels, WorkedExamples) {
    using modsym::newspace::levels;
    auto one = levels(1, 12, Character::trivial(1), {0}, {}).value();
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].eis_values, (decltype(one[0].eis_values){{{V{}, V{}}}}));
    EXPECT_EQ(one[0].dim_cusp, 1u);
    EXPECT_EQ(one[0].dim_new, 1u);

    auto eleven = levels(11, 2, Character::trivial(11), {0}, {2, 3}).value();
    ASSERT_EQ(eleven.size(), 2u);
    EXPECT_EQ(eleven[0].eis_values[0].size(), 0u);
    EXPECT_EQ(eleven[1].eis_values[0].size(), 1u);
    // Each half of the pair has one entry per requested prime, here 2 and 3; the level 1 case
    // above asks for none and gets empty vectors.
    EXPECT_EQ(eleven[1].eis_values[0][0], (std::pair<V, V>{V{0, 0}, V{0, 0}}));
    // An entry is an index into the list of levels and a multiplicity. Level 1 embeds into level
    // 11 twice, once for each divisor of 11 / 1.
    EXPECT_EQ(eleven[1].old, (std::vector<std::pair<std::size_t, std::uint32_t>>{{0, 2}}));
    EXPECT_EQ(eleven[1].dim_cusp, 1u);
    EXPECT_EQ(eleven[1].dim_new, 1u);

    // A character of conductor 5 modulo 15: levels 5 and 15 only.
    auto chi = Character::from_generators(15, 4, V{11, 7}, V{0, 1}).value();
    ASSERT_EQ(chi.conductor(), 5u);
    auto fifteen = levels(15, 3, chi, {1, 3}, {}).value();
    ASSERT_EQ(fifteen.size(), 2u);
    EXPECT_EQ(fifteen[0].level, 5u);
    EXPECT_EQ(fifteen[1].level, 15u);
    EXPECT_TRUE(levels(0, 2, Character::trivial(0), {0}, {}).value().empty());

    // Weight 2 level 22 = 2 * 11: S_2(22) is the old space of 11 twice.
    auto l22 = levels(22, 2, Character::trivial(22), {0}, {3}).value();
    // The divisors 1, 2, 11 and 22 come in ascending order, so index 3 is level 22 itself. Its new
    // dimension is 2 - 2 * 1 = 0.
    ASSERT_EQ(l22.size(), 4u);
    EXPECT_EQ(l22[3].dim_cusp, 2u);
    EXPECT_EQ(l22[3].dim_new, 0u);
}

TEST(NewPolyModP, LevelElevenEisensteinStripped) {
    using namespace modsym::newspace;
    auto L = levels(11, 2, Character::trivial(11), {0}, {2, 3}).value();
    const std::uint64_t ell = 2147483171;
    // A tenth root of unity exists modulo this ell because ell - 1 = 2147483170 is divisible by
    // 10.
    const std::uint64_t zeta = modsym::general::root_of_unity(10, ell);
    auto out = new_poly_mod(L, 2, {{2, 1}, {3, 1}}, ell, zeta, 10, 0, 0, {0, 2}).value();
    ASSERT_TRUE(out.has_value());
    // On the cusp form T_2 + T_3 acts as -2 - 1 = -3, which gives x + 3. The Eisenstein eigenvalue
    // 3 + 4 = 7 must be gone.
    EXPECT_EQ(out->h, (Poly{3, 1}));
    EXPECT_TRUE(out->coprime);
    // A wrong expected dimension marks the prime as bad.
    EXPECT_FALSE(new_poly_mod(L, 2, {{2, 1}, {3, 1}}, ell, zeta, 10, 0, 0, {0, 3}).value().has_value());
}

TEST(NewspaceOrbits, LevelElevenAsWorkedOut) {
    auto r = modsym::newspace::newspace_orbits(11, 2, Character::trivial(11), FACTOR).value();
    EXPECT_EQ(r.orbit_charpolys, (std::vector<Z>{zpoly({3, 1})}));
    EXPECT_EQ(r.orbit_dims, (std::vector<std::size_t>{1}));
    EXPECT_EQ(r.dim, 1u);
    EXPECT_EQ(r.T, (modsym::newspace::Terms{{2, 1}, {3, 1}}));
    EXPECT_EQ(r.primes, 1u);
    EXPECT_EQ(r.status, "proven");
    // The report lines are compared literally, so a change of wording in them has to be made here
    // as well.
    EXPECT_EQ(r.checks, (std::vector<std::string>{
                            "dim M^+ at levels [1, 11]: [0, 2] (certified at ell = 2147483171)",
                            "T = [(2, 1), (3, 1)]; h of degree 1 = 1 x 1 (phi(ord eps) x dim S_k^new); 1 primes, 0 rejected"}));
}

TEST(NewspaceOrbits, EmptySpacesAndArgumentErrors) {
    using modsym::newspace::newspace_orbits;
    EXPECT_EQ(newspace_orbits(11, 1, Character::trivial(11), FACTOR).error(), "need k >= 2 and a character mod N");
    EXPECT_EQ(newspace_orbits(11, 2, Character::trivial(22), FACTOR).error(), "need k >= 2 and a character mod N");
    // The trivial character has eps(-1) = 1 while (-1)^3 = -1, so the space is zero and the parity
    // line is the whole report.
    auto odd = newspace_orbits(11, 3, Character::trivial(11), FACTOR).value();
    EXPECT_EQ(odd.dim, 0u);
    EXPECT_EQ(odd.checks, std::vector<std::string>{"eps(-1) != (-1)^k"});
    EXPECT_EQ(odd.status, "proven");
    // Parity holds here, but there are no cusp forms of weight 4 at level 1; the result is empty
    // without any check line.
    auto n1 = newspace_orbits(1, 4, Character::trivial(1), FACTOR).value();
    EXPECT_EQ(n1.dim, 0u);
    EXPECT_TRUE(n1.checks.empty());
}

TEST(NewspaceOrbits, MinimalOrderAndDebugLine) {
    // The character of order 6 modulo 13 given as one of order 12 with even exponents.
    const auto chi6 = Character::from_generators(13, 6, V{2}, V{1}).value();
    // Doubling keeps the values, since a sixth root of unity to the power e is a twelfth root to
    // the power 2e. The NOT_UNIT marker is no exponent and must stay as it is.
    std::vector<std::uint32_t> doubled = chi6.exponents;
    for (auto& e : doubled)
        if (e != modsym::NOT_UNIT) e *= 2;
    const auto chi12 = Character::from_exponents(13, 12, doubled).value();
    ::setenv("NEWSPACE_DEBUG", "", 1);
    testing::internal::CaptureStderr();
    auto r = modsym::newspace::newspace_orbits(13, 2, chi12, FACTOR);
    const std::string err = testing::internal::GetCapturedStderr();
    ::unsetenv("NEWSPACE_DEBUG");
    // Capture and environment are restored before this line because a failing ASSERT leaves the
    // test at once, and later tests would inherit the variable.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->order, 6u);
    EXPECT_EQ(r->dim, 2u);   // phi(6) conjugates of a one-dimensional newspace
    // The discriminant of x^2 + 5x + 7 is 25 - 28 = -3, so its roots generate the field of the
    // sixth roots of unity.
    EXPECT_EQ(r->orbit_charpolys, (std::vector<Z>{zpoly({7, 5, 1})}));
    EXPECT_EQ(err, "N=13 k=2 ops [(2, 1), (3, 1)]: deg h 2 deg gcd(h, h') 0\n");
}

TEST(NewspaceOrbits, FailingFactoriserIsReported) {
    Canned c;
    auto r = modsym::newspace::newspace_orbits(23, 2, Character::trivial(23), FactorCallback{&c, &canned});
    EXPECT_EQ(r.error(), "the factor callback did not return an irreducible factorization");
    // A wrong answer ends the computation; the supplier is not asked again.
    EXPECT_EQ(c.calls, 1);
}

// One space of the PARI/GP fixture: orbit dimensions, orbit charpolys of T_q1 + T_q2 and of
// T_q1 + 3 T_q2, and (where computed) the labelled trace forms.
struct OracleSpace {
    // The order of the character is m; empty gens mean the trivial character, whatever m is.
    std::uint64_t n = 0, k = 0, m = 1;
    V gens, vals;
    std::vector<std::size_t> dims;
    std::vector<Z> polys1, polys3;
    std::vector<std::vector<long>> traces;
    bool has_traces = false;
};

// An empty string gives no pieces and a trailing separator adds none, while an empty piece between
// two separators is kept.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

std::string strip(const std::string& s) {
    const auto a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

std::vector<std::string> items(const std::string& field, char sep) {
    const std::string t = strip(field);
    return t.empty() ? std::vector<std::string>{} : split(t, sep);
}

std::vector<OracleSpace> oracle_spaces() {
    std::vector<OracleSpace> out;
    for (const std::string& line : qn_testing::fixture_lines("engine/modsym/tests/data/newspace_orbits.txt")) {
        const auto f = split(line, '|');
        // Lines without exactly seven fields are skipped silently; the minimum count in the grid
        // test guards against losing many of them.
        if (f.size() != 7) continue;
        OracleSpace s;
        std::istringstream head(f[0]);
        head >> s.n >> s.k >> s.m;
        for (const auto& g : items(f[1], ',')) s.gens.push_back(std::stoull(g));
        for (const auto& v : items(f[2], ',')) s.vals.push_back(std::stoull(v));
        for (const auto& d : items(f[3], ',')) s.dims.push_back(std::stoull(d));
        auto polys = [](const std::string& field) {
            std::vector<Z> ps;
            for (const auto& p : items(field, ';')) {
                Z c;
                for (const auto& x : split(p, ',')) c.push_back(BigInt::from_str(x).value());
                ps.push_back(c);
            }
            // Orbits have no natural order, so the polynomials are sorted here and the computed
            // ones are sorted before they are compared.
            std::sort(ps.begin(), ps.end());
            return ps;
        };
        s.polys1 = polys(f[4]);
        s.polys3 = polys(f[5]);
        // A lone dash marks a space without computed traces.
        s.has_traces = strip(f[6]) != "-";
        if (s.has_traces)
            for (const auto& t : items(f[6], ';')) {
                std::vector<long> row;
                for (const auto& x : split(t, ',')) row.push_back(std::stol(x));
                s.traces.push_back(row);
            }
        out.push_back(s);
    }
    return out;
}

Character oracle_character(const OracleSpace& s) {
    if (s.gens.empty()) return Character::trivial(s.n);
    return Character::from_generators(s.n, s.m, s.gens, s.vals).value();
}

TEST(NewspaceOrbits, AgreesWithPariGrid) {
    const auto spaces = oracle_spaces();
    ASSERT_GE(spaces.size(), 70u);
    std::size_t compared = 0;
    for (const auto& s : spaces) {
        const std::string where = "N = " + std::to_string(s.n) + ", k = " + std::to_string(s.k) + ", m = " + std::to_string(s.m);
        auto r = modsym::newspace::newspace_orbits(s.n, s.k, oracle_character(s), FACTOR);
        ASSERT_TRUE(r.ok()) << where << ": " << r.error();
        EXPECT_EQ(r->status, "proven") << where;
        auto dims = r->orbit_dims;
        auto want = s.dims;
        std::sort(dims.begin(), dims.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(dims, want) << where;
        std::size_t total = 0;
        for (auto d : want) total += d;
        EXPECT_EQ(r->dim, total) << where;
        // An empty operator has no T[0] or T[1], so this must come before they are read.
        if (r->T.empty()) continue;
        auto got = r->orbit_charpolys;
        std::sort(got.begin(), got.end());
        const auto q1 = r->T[0].first, q2 = r->T[1].first;
        // The fixture holds polynomials for coefficients (1, 1) and (1, 3) only. A space split by
        // another operator has just its dimensions compared and does not raise the count.
        if (r->T == modsym::newspace::Terms{{q1, 1}, {q2, 1}}) {
            EXPECT_EQ(got, s.polys1) << where;
            ++compared;
        } else if (r->T == modsym::newspace::Terms{{q1, 1}, {q2, 3}}) {
            EXPECT_EQ(got, s.polys3) << where;
            ++compared;
        }
    }
    // Most spaces are split by one of the first two operators already.
    EXPECT_GE(compared, 40u);
}

}  // namespace

}  // namespace newspace_test
