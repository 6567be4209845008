// Trace forms and the labelled order of Galois orbits: the worked examples and PARI/GP's
// trace forms (mfcoefs of the newforms, traced down to Q over all conjugates).
#include "modsym/traces.hpp"
#include "core/parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "modsym/general.hpp"
#include "poly/factor.hpp"
#include "qn_testing.hpp"

namespace traces_test {

namespace {

using modsym::Character;
using modsym::traces::LabelledOrbit;
using V = std::vector<std::uint64_t>;
using Z = std::vector<BigInt>;

// The cast hands BigInt a 64-bit integer whatever the width of long on the platform.
Z zvec(std::initializer_list<long> c) {
    Z out;
    for (long x : c) out.emplace_back(static_cast<std::int64_t>(x));
    return out;
}

// Adapter from the callback interface to poly::factor: copies the count coefficients at c into a
// vector and appends each factor with its multiplicity to out. The unnamed pointer is the
// callback's context, which is not needed here, so FACTOR passes nullptr.
void poly_factor(modsym::orbits::FactorList& out, void*, const BigInt* c, std::size_t count) {
    const auto f = poly::factor(Z(c, c + count));
    for (const auto& fac : f.factors) out.emplace_back(fac.factor, fac.multiplicity);
}
const modsym::orbits::FactorCallback FACTOR{nullptr, &poly_factor};

modsym::newspace::NewspaceOrbits orbits_of(std::uint64_t n, std::uint64_t k, const Character& chi) {
    return modsym::newspace::newspace_orbits(n, k, chi, FACTOR).value();
}

TEST(Traces, HelpersModP) {
    using namespace modsym::traces;
    const modsym::linalg::Matrix m{{1, 2}, {3, 4}};
    // The matrix acts on a column vector: (1 + 2, 3 + 4) = (3, 7), which is (3, 0) mod 7.
    EXPECT_EQ(matvec(m, V{1, 1}, 7), (V{3, 0}));
    // (2 + M) v = 2v + M v
    EXPECT_EQ(poly_apply(Poly{2, 1}, m, V{1, 1}, 7), (V{5, 2}));
    // The empty polynomial is zero, but the result keeps the length of the vector.
    EXPECT_EQ(poly_apply(Poly{}, m, V{1, 1}, 7), (V{0, 0}));
    // x * x mod (x^2 + 1) = -1, padded to two coefficients
    EXPECT_EQ(mulmod_poly(Poly{0, 1}, Poly{0, 1}, Poly{1, 0, 1}, 7), (Poly{6, 0}));
    // Modulo the constant 1 everything vanishes, so 3 * 2 gives 0; the result still has one
    // coefficient rather than none.
    EXPECT_EQ(mulmod_poly(Poly{3}, Poly{2}, Poly{1}, 7), (Poly{0}));
}

TEST(Traces, LevelElevenModuloOnePrime) {
    const auto orbits = orbits_of(11, 2, Character::trivial(11));
    const auto levels = modsym::newspace::levels(11, 2, Character::trivial(11), {0}, {2, 3}).value();
    // A root of unity of order 10 = phi(11) exists modulo this prime because 10 divides ell - 1 =
    // 2147483170.
    const std::uint64_t ell = 2147483171;
    const std::uint64_t zeta = modsym::general::root_of_unity(10, ell);
    auto r = modsym::traces::traces_mod(11, 2, Character::trivial(11), orbits, levels, {{3, 1}}, {1}, ell, zeta, 10, 0,
                                        0, 5)
                 .value();
    ASSERT_TRUE(r.has_value());
    // Residues lie in [0, ell), so the traces -2 and -1 appear as ell - 2 and ell - 1. The last
    // argument sets how many traces come back: five here, one below.
    EXPECT_EQ(*r, (std::vector<V>{{1, ell - 2, ell - 1, 2, 1}}));
    auto one = modsym::traces::traces_mod(11, 2, Character::trivial(11), orbits, levels, {{3, 1}}, {1}, ell, zeta, 10,
                                          0, 0, 1)
                   .value();
    EXPECT_EQ(*one, (std::vector<V>{{1}}));
}

TEST(LabelledOrbits, WorkedExamplesAndEdges) {
    using modsym::traces::labelled_orbits;
    const auto o11 = orbits_of(11, 2, Character::trivial(11));
    // Fields in order: dimension, the traces of a_1 to a_5, and the charpoly with its constant
    // term first, so {3, 1} is x + 3.
    EXPECT_EQ(labelled_orbits(11, 2, Character::trivial(11), o11, 5).value(),
              (std::vector<LabelledOrbit>{{1, zvec({1, -2, -1, 2, 1}), zvec({3, 1})}}));
    // No orbits: nothing computed.
    const auto o22 = orbits_of(22, 2, Character::trivial(22));
    EXPECT_TRUE(labelled_orbits(22, 2, Character::trivial(22), o22, 5).value().empty());
    // 2^30 breaks both limits and gets the range message, so that check comes before the memory
    // limit, which 2^20 + 1 is the first value to break.
    EXPECT_EQ(labelled_orbits(11, 2, Character::trivial(11), o11, std::size_t{1} << 30).error(),
              "trace bound 1073741824 must be below 2^30");
    EXPECT_EQ(labelled_orbits(11, 2, Character::trivial(11), o11, (std::size_t{1} << 20) + 1).error(),
              "trace bound 1048577 needs too much memory (at most 2^20 traces, 8 GiB)");
    // bound 1: two orbits of dimension 1 at level 22, k = 4, are told apart on longer forms.
    const auto o22k4 = orbits_of(22, 4, Character::trivial(22));
    const auto one = labelled_orbits(22, 4, Character::trivial(22), o22k4, 1).value();
    const auto ten = labelled_orbits(22, 4, Character::trivial(22), o22k4, 10).value();
    ASSERT_EQ(one.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(one[i].traces, Z{BigInt(1)});
        // With bound 1 the traces are all 1 and cannot show the order; the charpoly tells which
        // orbit sits in each place, and it must match the run with bound 10.
        EXPECT_EQ(one[i].charpoly, ten[i].charpoly);
    }
}

TEST(LabelledOrbits, Level389AndThreadCounts) {
    // PARI/GP: the five orbits of S_2(389) and the traces of their first six coefficients.
    const auto o = orbits_of(389, 2, Character::trivial(389));
    // Since a_1 = 1 in a normalized form, each first trace is the orbit's dimension: 1 + 2 + 3 + 6
    // + 20 = 32 in all. The labelled order compares traces from the first on, so here the
    // dimension decides it.
    const std::vector<Z> want = {zvec({1, -2, -2, 2, -3, 4}), zvec({2, 0, -4, 0, -2, 4}), zvec({3, 0, 0, 2, -5, -8}),
                                 zvec({6, -3, -5, 1, 3, -1}), zvec({20, 3, 11, 27, 1, 1})};
    std::vector<std::vector<LabelledOrbit>> runs;
    for (int threads : {1, 4}) {
        // The orbits are computed again inside the pool, so both stages run with the given number
        // of threads and are compared with o, computed outside it. runs then holds the result for
        // 1 thread, followed by that for 4.
        qn::run_in_pool(threads, [&] {
            auto again = modsym::newspace::newspace_orbits(389, 2, Character::trivial(389), FACTOR).value();
            EXPECT_EQ(again.orbit_charpolys, o.orbit_charpolys);
            EXPECT_EQ(again.checks, o.checks);
            runs.push_back(modsym::traces::labelled_orbits(389, 2, Character::trivial(389), again, 6).value());
        });
    }
    ASSERT_EQ(runs[0].size(), 5u);
    for (std::size_t j = 0; j < 5; ++j) EXPECT_EQ(runs[0][j].traces, want[j]) << j;
    // Compares whole orbits, so the charpolys must not depend on the thread count either.
    EXPECT_EQ(runs[0], runs[1]);
}

TEST(LabelledOrbits, TimingLines) {
    ::setenv("QUORLIN_TIMING", "", 1);
    testing::internal::CaptureStderr();
    const auto o = orbits_of(11, 2, Character::trivial(11));
    auto r = modsym::traces::labelled_orbits(11, 2, Character::trivial(11), o, 5);
    const std::string err = testing::internal::GetCapturedStderr();
    ::unsetenv("QUORLIN_TIMING");
    // Asserted after the capture has ended and the variable is unset: a failing ASSERT returns at
    // once and would leave both in force for later tests.
    ASSERT_TRUE(r.ok());
    const std::string seconds = "{d+}.{d}{d}{d}{d}";
    // Just the times are patterns; the counts must match exactly. The second line carries the
    // bound 5, which is passed to labelled_orbits alone, so the order of the two lines follows the
    // order of the calls.
    EXPECT_TRUE(qn_testing::matches(
        err, R"({"n":11,"k":2,"d":1,"dims_plus":[0, 2],"levels":[1, 11],"t_levels":)" + seconds + R"(,"certify":)" +
                 seconds + R"(,"choose":)" + seconds + R"(,"tried":1,"crt":)" + seconds + R"(,"primes":1,"factor":)" +
                 seconds + "}\n" + R"({"n":11,"k":2,"bound":5,"traces":)" + seconds + R"(,"trace_primes":1,"orbits":1})" +
                 "\n"))
        << err;
}

TEST(LabelledOrbits, AgreesWithPariTraceForms) {
    std::size_t checked = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/modsym/tests/data/newspace_orbits.txt")) {
        // Rows without exactly seven fields are skipped. Field 0 holds n, k and m, fields 1 and 2
        // the character's generators and values, field 3 the dimensions and field 6 the trace
        // forms.
        const std::vector<std::string> f = qn_testing::fields(line, '|');
        if (f.size() != 7) continue;
        std::istringstream head(f[0]);
        std::uint64_t n, k, m;
        head >> n >> k >> m;
        // Splits at sep and drops blank pieces, so a blank field gives an empty list. Other pieces
        // keep their leading spaces, which std::stoull skips by itself.
        auto nums = [](const std::string& s, char sep) {
            std::vector<std::string> out;
            std::istringstream is(s);
            for (std::string t; std::getline(is, t, sep);)
                if (t.find_first_not_of(' ') != std::string::npos) out.push_back(t);
            return out;
        };
        V gens, vals;
        for (auto& g : nums(f[1], ',')) gens.push_back(std::stoull(g));
        for (auto& v : nums(f[2], ',')) vals.push_back(std::stoull(v));
        const Character chi = gens.empty() ? Character::trivial(n) : Character::from_generators(n, m, gens, vals).value();
        std::vector<std::pair<std::size_t, Z>> want;
        const auto dims = nums(f[3], ',');
        const auto forms = nums(f[6], ';');
        // A forms field that is blank, or whose first entry has nothing but spaces and dashes,
        // means there is nothing to compare. A negative number such as -2 contains a digit and
        // does not trigger this.
        if (forms.empty() || forms[0].find_first_not_of(" -") == std::string::npos) continue;
        for (std::size_t j = 0; j < forms.size(); ++j) {
            Z t;
            // Leading spaces are cut off here before the text goes to BigInt::from_str.
            for (auto& x : nums(forms[j], ',')) t.push_back(BigInt::from_str(x.substr(x.find_first_not_of(' '))).value());
            want.emplace_back(std::stoull(dims[j]), t);
        }
        const auto o = orbits_of(n, k, chi);
        auto got = modsym::traces::labelled_orbits(n, k, chi, o, 10);
        ASSERT_TRUE(got.ok()) << n << " " << k << ": " << got.error();
        // Equal sizes are needed before the loop indexes got by j. The comparison goes place by
        // place, so it tests the labelled order as well as the set of orbits.
        ASSERT_EQ(got->size(), want.size()) << n;
        for (std::size_t j = 0; j < want.size(); ++j) {
            EXPECT_EQ((*got)[j].dimension, want[j].first) << "N = " << n << ", k = " << k << ", orbit " << j;
            EXPECT_EQ((*got)[j].traces, want[j].second) << "N = " << n << ", k = " << k << ", orbit " << j;
        }
        ++checked;
    }
    // Skipped rows raise no failure, so this minimum keeps the test from passing on a fixture that
    // yields few or no comparisons.
    EXPECT_GE(checked, 30u);
}

}  // namespace

}  // namespace traces_test
