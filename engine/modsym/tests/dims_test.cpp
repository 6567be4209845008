#include <array>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "modsym/character.hpp"
#include "modsym/dims.hpp"
#include "modsym/level.hpp"
#include "qn_testing.hpp"

namespace dims_test {

using modsym::Character;
using modsym::DirichletGroup;
using modsym::LevelData;
namespace dims = modsym::dims;

namespace {

Character from_gens(std::uint64_t n, std::uint64_t order, std::vector<std::uint64_t> gens,
                    std::vector<std::uint64_t> vals) {
    return Character::from_generators(n, order, gens, vals).value();
}

TEST(LevelData, KnownLevels) {
    // Psi, genus and cusps of X0(N); the sign +1 space by msinit(N, 2, 1) (PARI/GP).
    const struct {
        std::uint64_t n;
        LevelData d;
    } cases[] = {
        {1, {1, 0, 1, 0, 0}},
        {2, {3, 0, 2, 1, 1}},
        {11, {12, 1, 2, 1, 2}},
        {64, {96, 3, 12, 7, 10}},
        {100, {180, 7, 18, 11, 18}},
        {389, {390, 32, 2, 1, 33}},
        {5077, {5078, 422, 2, 1, 423}},
        {2147483647, {2147483648, 178956970, 2, 1, 178956971}},
        // 2^61: genus by mfdim([2^61, 2], 1); 2^31 cusps, 2^30 + 2 classes up to sign.
        {std::uint64_t{1} << 61, {std::uint64_t{3} << 60, 288230375077969921ull, std::uint64_t{1} << 31,
                                  (std::uint64_t{1} << 30) + 1, 288230376151711746ull}},
    };
    for (const auto& c : cases) EXPECT_EQ(modsym::exact::level_data(c.n).value(), c.d) << "N=" << c.n;
    for (std::uint64_t n : {std::uint64_t{0}, (std::uint64_t{1} << 61) + 1, ~std::uint64_t{0}})
        EXPECT_EQ(modsym::exact::level_data(n).error(), "level N = " + std::to_string(n) + " out of range");
}

TEST(Dims, KnownSpaces) {
    // dim S_k and dim E_k by mfdim([N, k, chi], 1) and (.., 3) in PARI/GP.
    const Character quad7 = from_gens(7, 2, {3}, {1});        // Conrey 6 mod 7, odd
    const Character sext13 = from_gens(13, 6, {2}, {1});      // Conrey 4 mod 13, even, conductor 13
    const struct {
        Character chi;
        std::uint64_t k, cusp, eis;
    } cases[] = {
        {Character::trivial(1), 12, 1, 1},
        {Character::trivial(1), 2, 0, 0},
        {Character::trivial(1), 4, 0, 1},
        {Character::trivial(11), 2, 1, 1},
        {Character::trivial(11), 12, 10, 2},
        {Character::trivial(11), 4, 2, 2},
        {quad7, 3, 1, 2},
        {quad7, 2, 0, 0},      // odd character, even weight
        {sext13, 2, 1, 2},
        {sext13, 4, 2, 2},
        {sext13, 3, 0, 0},     // even character, odd weight
        // Weights where a double evaluation of the formula is off or fails to round.
        {Character::trivial(39), 2147483646, 10021590342ull, 4},
        {Character::trivial(200), 2147483646, 64424509338ull, 24},
        {Character::trivial(1), 2147483646, 178956970, 1},
        {sext13, 2147483646, 2505397585ull, 2},
        {quad7, 2147483647, 1431655763ull, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dims::dim_cusp_forms(c.chi, c.k), c.cusp) << "N=" << c.chi.n << " k=" << c.k;
        EXPECT_EQ(dims::dim_eisenstein(c.chi, c.k), c.eis) << "N=" << c.chi.n << " k=" << c.k;
        EXPECT_EQ(dims::dim_modsym(c.chi, c.k), 2 * c.cusp + c.eis) << "N=" << c.chi.n << " k=" << c.k;
    }
    // Huge weights saturate instead of wrapping.
    EXPECT_EQ(dims::dim_cusp_forms(Character::trivial(1), ~std::uint64_t{0} - 1), 1537228672809129300ull);
    EXPECT_EQ(dims::dim_modsym(Character::trivial(200), ~std::uint64_t{0} - 1), ~std::uint64_t{0});
}

TEST(Dims, WeightBelowTwo) {
    const Character chi = Character::trivial(11);
    for (std::uint64_t k : {0, 1}) {
        EXPECT_THROW(
            {
                try {
                    dims::dim_cusp_forms(chi, k);
                } catch (const qn::Panic& p) {
                    EXPECT_STREQ(p.what(), "assertion failed: k >= 2");
                    throw;
                }
            },
            qn::Panic);
        EXPECT_THROW(dims::dim_eisenstein(chi, k), qn::Panic);
        EXPECT_THROW(dims::dim_modsym(chi, k), qn::Panic);
    }
}

// A table that is not a character (chi(2) = i while chi(4) = 1) breaks the integrality of
// the root sums; the formula then reports its value instead of returning a dimension.
TEST(Dims, NotACharacter) {
    const Character bad{{modsym::NOT_UNIT, 0, 1, 1, 0}, 5, 4};
    try {
        dims::dim_cusp_forms(bad, 4);
        ADD_FAILURE() << "no failure";
    } catch (const qn::Panic& p) {
        EXPECT_STREQ(p.what(), "Cohen-Oesterle gave 0.5 + 0.5 i");
    }
}

// The formula as a floating evaluation would give it; where that lands within 1e-6 of an
// integer and stays well inside double precision, the exact count must agree with it.
std::optional<std::uint64_t> cusp_dim_in_doubles(const Character& chi, std::uint64_t k) {
    const std::uint64_t n = chi.n;
    const std::uint32_t em1 = chi.exponents[n - 1];
    const bool even = em1 == modsym::NOT_UNIT || em1 % chi.order == 0;
    if (even != (k % 2 == 0)) return 0;
    const std::uint64_t f = chi.conductor();
    const auto psi = modsym::exact::level_data(n).value().psi;
    std::uint64_t lambda = 1;
    for (auto [p, r] : modsym::exact::factor(n)) {
        std::uint32_t s = 0;
        for (std::uint64_t g = f; g % p == 0; g /= p) ++s;
        auto pw = [p = p](std::uint32_t e) { return static_cast<std::uint64_t>(std::pow(double(p), e)); };
        lambda *= 2 * s > r ? 2 * pw(r - s) : (r % 2 == 0 ? pw(r / 2) + pw(r / 2 - 1) : 2 * pw((r - 1) / 2));
    }
    const double g4 = k % 4 == 0 ? 0.25 : (k % 4 == 2 ? -0.25 : 0.0);
    const double g3 = k % 3 == 0 ? 1.0 / 3 : (k % 3 == 2 ? -1.0 / 3 : 0.0);
    double re4 = 0, im4 = 0, re3 = 0, im3 = 0;
    for (std::uint64_t x = 0; x < n; ++x) {
        const double a = 6.283185307179586 * chi.exponents[x] / double(chi.order);
        if (g4 != 0 && (x * x + 1) % n == 0) re4 += std::cos(a), im4 += std::sin(a);
        if (g3 != 0 && (x * (x + 1) + 1) % n == 0) re3 += std::cos(a), im3 += std::sin(a);
    }
    bool trivial = true;
    for (auto e : chi.exponents) trivial = trivial && (e == 0 || e == modsym::NOT_UNIT);
    double t = (double(k - 1) / 12.0) * double(psi);
    t = t - double(lambda) * 0.5;
    t = re4 * g4 + t;
    t = re3 * g3 + t;
    const double real = t + (k == 2 && trivial ? 1 : 0), imag = im3 * g3 + im4 * g4;
    const double b = std::round(real);
    if (std::abs(real - b) < 1e-6 && std::abs(imag) < 1e-6 && b >= 0) return static_cast<std::uint64_t>(b);
    return std::nullopt;
}

TEST(Dims, AgreesWithDoubleEvaluationWhereThatSucceeds) {
    int compared = 0;
    for (std::uint64_t n = 1; n <= 40; ++n) {
        const DirichletGroup g(n);
        std::uint64_t count = 1;
        for (auto o : g.orders) count *= o;
        for (std::uint64_t i = 0; i < count; ++i) {
            const Character chi = g.character(g.vector(i));
            for (std::uint64_t k : {2ull, 3ull, 5ull, 8ull, 13ull, 24ull, 1001ull, 99999ull, 1234567ull}) {
                const auto d = cusp_dim_in_doubles(chi, k);
                if (!d) continue;
                EXPECT_EQ(dims::dim_cusp_forms(chi, k), *d) << "N=" << n << " #" << i << " k=" << k;
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 3000);
}

// dims_n200.txt, made by scripts/oracles/modsym_dims.gp with PARI/GP: level data and
// msinit dimensions for Gamma0(N), and mfdim of S_k, E_k for one character of every Galois
// orbit mod N, given by its values at PARI's generators of (Z/NZ)*.
TEST(Dims, AgreeWithPariUpTo200) {
    const std::uint64_t weights[5] = {2, 3, 4, 6, 12};

    struct Level {
        std::uint64_t n = 0;
        std::vector<std::uint64_t> gens;
        // values at PARI's generators in units of 1/exponent -> (dim S_k, dim E_k) per weight
        std::map<std::vector<std::uint64_t>, std::array<std::uint64_t, 10>> chars;
        std::vector<std::pair<std::uint64_t, std::vector<std::uint64_t>>> reps;   // (order, vals)
        std::vector<std::array<std::uint64_t, 10>> rep_dims;
    };
    std::vector<Level> levels;
    for (const std::string& line : qn_testing::fixture_lines("engine/modsym/tests/data/dims_n200.txt")) {
        std::istringstream s(line);
        std::string tag;
        s >> tag;
        if (tag == "L") {
            Level lv;
            LevelData d;
            std::uint64_t ms[4];
            s >> lv.n >> d.psi >> d.genus >> d.cusps >> d.eisenstein >> d.dim >> ms[0] >> ms[1] >> ms[2] >> ms[3];
            EXPECT_EQ(modsym::exact::level_data(lv.n).value(), d) << "N=" << lv.n;
            const Character triv = Character::trivial(lv.n);
            EXPECT_EQ(dims::dim_cusp_forms(triv, 2), d.genus) << "N=" << lv.n;
            const std::uint64_t ks[4] = {2, 4, 6, 12};
            for (int i = 0; i < 4; ++i) {
                // PARI's msinit(1, 4) comes out empty, while 2 dim S_4(1) + dim E_4(1) = 1
                // (the space of E_4); every other level and weight agrees.
                if (lv.n == 1 && ks[i] == 4) continue;
                EXPECT_EQ(dims::dim_modsym(triv, ks[i]), ms[i]) << "N=" << lv.n << " k=" << ks[i];
            }
            levels.push_back(std::move(lv));
        } else if (tag == "G") {
            for (std::uint64_t g; s >> g;) levels.back().gens.push_back(g);
        } else if (tag == "C") {
            Level& lv = levels.back();
            std::uint64_t o;
            s >> o;
            std::vector<std::uint64_t> vals(lv.gens.size());
            for (auto& v : vals) s >> v;
            std::string colon;
            s >> colon;
            std::array<std::uint64_t, 10> d;
            for (auto& x : d) s >> x;
            ASSERT_TRUE(s && colon == ":") << line;
            lv.reps.emplace_back(o, vals);
            lv.rep_dims.push_back(d);
        }
    }
    ASSERT_EQ(levels.size(), 200u);

    std::uint64_t checked = 0;
    for (auto& lv : levels) {
        // The exponent of (Z/NZ)*: the largest order of a character.
        std::uint64_t lambda = 1;
        for (auto& [o, v] : lv.reps) lambda = std::lcm(lambda, o);
        for (std::size_t r = 0; r < lv.reps.size(); ++r) {
            const auto& [o, vals] = lv.reps[r];
            for (std::uint64_t a = 1; a <= o; ++a) {
                if (std::gcd(a, o) != 1) continue;   // Galois conjugates share the dimensions
                std::vector<std::uint64_t> conj(vals.size()), key(vals.size());
                for (std::size_t j = 0; j < vals.size(); ++j) {
                    conj[j] = a * vals[j] % o;
                    key[j] = conj[j] * (lambda / o);
                }
                const Character chi = from_gens(lv.n, o, lv.gens, conj);
                EXPECT_EQ(chi.order, o) << "N=" << lv.n;
                for (int w = 0; w < 5; ++w) {
                    EXPECT_EQ(dims::dim_cusp_forms(chi, weights[w]), lv.rep_dims[r][2 * w]) << "N=" << lv.n << " k=" << weights[w];
                    EXPECT_EQ(dims::dim_eisenstein(chi, weights[w]), lv.rep_dims[r][2 * w + 1]) << "N=" << lv.n << " k=" << weights[w];
                    EXPECT_EQ(dims::dim_modsym(chi, weights[w]), 2 * lv.rep_dims[r][2 * w] + lv.rep_dims[r][2 * w + 1]);
                }
                EXPECT_TRUE(lv.chars.emplace(key, lv.rep_dims[r]).second) << "N=" << lv.n << " repeated character";
            }
        }

        // Every character of our numbering is one of PARI's, each met once, with its values
        // zeta_(o_j)^(digit j) at our generators.
        const DirichletGroup g(lv.n);
        EXPECT_EQ(g.exponent, lambda) << "N=" << lv.n;
        std::uint64_t count = 1;
        for (auto o : g.orders) count *= o;
        ASSERT_EQ(count, lv.chars.size()) << "N=" << lv.n;
        std::map<std::vector<std::uint64_t>, int> met;
        for (std::uint64_t i = 0; i < count; ++i) {
            const auto digits = g.vector(i);
            const Character chi = g.character(digits);
            for (std::size_t j = 0; j < g.gens.size(); ++j)
                EXPECT_EQ(chi.exponents[g.gens[j]] * (lambda / chi.order) % lambda, digits[j] * (lambda / g.orders[j]))
                    << "N=" << lv.n << " #" << i;
            std::vector<std::uint64_t> key;
            for (auto pg : lv.gens) key.push_back(chi.exponents[pg % lv.n] * (lambda / chi.order) % lambda);
            auto it = lv.chars.find(key);
            ASSERT_NE(it, lv.chars.end()) << "N=" << lv.n << " #" << i;
            EXPECT_EQ(++met[key], 1) << "N=" << lv.n << " #" << i;
            for (int w = 0; w < 5; ++w) {
                EXPECT_EQ(dims::dim_cusp_forms(chi, weights[w]), it->second[2 * w]) << "N=" << lv.n << " #" << i;
                EXPECT_EQ(dims::dim_eisenstein(chi, weights[w]), it->second[2 * w + 1]) << "N=" << lv.n << " #" << i;
            }
            ++checked;
        }
    }
    EXPECT_EQ(checked, 12232u);   // sum of phi(N) for N <= 200
}

}  // namespace

}  // namespace dims_test
