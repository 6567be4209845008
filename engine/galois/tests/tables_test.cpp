// The transitive-group catalogue: the readers on small texts, then every compiled-in entry
// against the mathematics it claims (generated group, order, cycle-type counts, maximal
// subgroups, seeds).
#include <gtest/gtest.h>

#include <map>
#include <unordered_set>

#include "bigint/bigint.hpp"
#include "galois/invariant.hpp"
#include "galois/tables.hpp"

namespace tables_test {

using namespace galois;
using group::Perm;

namespace {

Perm P(std::vector<std::uint32_t> v) { return Perm::from_images(std::move(v)).value(); }

const std::vector<std::size_t> DEGREES{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 17, 19, 23};

}  // namespace

TEST(Tables, CountsPerDegree) {
    // The numbers of transitive groups of each degree (GAP's library).
    const std::vector<std::size_t> counts{1, 1, 2, 5, 5, 16, 7, 50, 34, 45, 8, 301, 9, 10, 8, 7};
    for (std::size_t i = 0; i < DEGREES.size(); ++i)
        EXPECT_EQ(tables::transitive_groups(DEGREES[i]).size(), counts[i]) << "degree " << DEGREES[i];
}

TEST(Tables, FixedEntries) {
    const auto& one = tables::transitive_groups(1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].name, "1");
    EXPECT_TRUE(one[0].order == 1);
    const auto& four = tables::transitive_groups(4);
    const std::vector<std::string> names{"C(4) = 4", "E(4) = 2[x]2", "D(4)", "A4", "S4"};
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(four[k].name, names[k]);
    EXPECT_EQ(four[0].gens, (std::vector<Perm>{P({1, 0, 3, 2}), P({2, 3, 1, 0})}));
    ASSERT_EQ(four[2].maximal.size(), 2u);
    EXPECT_EQ(four[2].maximal[0], std::make_pair(std::size_t{1}, Perm::identity(4)));
    EXPECT_EQ(four[2].maximal[1], std::make_pair(std::size_t{2}, P({0, 2, 3, 1})));
    const auto& s4 = four[4].cycle_types;
    ASSERT_EQ(s4.size(), 5u);
    EXPECT_EQ(s4[0].first, (std::vector<std::size_t>{4}));
    EXPECT_TRUE(s4[0].second == 6);
    const auto& t23 = tables::transitive_groups(23);
    ASSERT_EQ(t23.size(), 7u);
    EXPECT_EQ(BigInt(t23[5].order).to_string(), "12926008369442488320000");
    EXPECT_EQ(t23[4].name, "M(23)");
    EXPECT_THROW(tables::transitive_groups(14), qn::Panic);
    try {
        tables::transitive_groups(14);
    } catch (const qn::Panic& e) {
        EXPECT_STREQ(e.what(), "transitive groups are tabulated for degrees 1..13, 17, 19, 23, not 14");
    }
}

TEST(Tables, Seeds) {
    EXPECT_EQ(tables::invariant_seed(4, 3, 0), std::optional<std::string_view>("p 1/2 1.2/3.4"));
    EXPECT_EQ(tables::invariant_seed(5, 5, 1), std::optional<std::string_view>("m 1^2 2^1 3^1"));
    EXPECT_EQ(tables::invariant_seed(3, 2, 0), std::optional<std::string_view>("p 1/2"));
    EXPECT_FALSE(tables::invariant_seed(4, 1, 0));
    EXPECT_FALSE(tables::invariant_seed(2, 1, 0));
    EXPECT_FALSE(tables::invariant_seed(14, 1, 0));
    EXPECT_THROW(tables::invariant_seed(24, 1, 0), qn::Panic);
}

TEST(Tables, Readers) {
    // Seeds: a space before the ':' of the key or a missing ';' drops the line; a repeated key
    // keeps the later seed (the map insertion replaces).
    const auto seeds = tables::parse_seeds("# c\n1 :0 ; m 1^1\n2:0 m 1^1\n3:0 ; p 1/2\r\n3:0 ; m 1^2\nx:1 ; p\n");
    ASSERT_EQ(seeds.size(), 2u);
    EXPECT_EQ(seeds[0].second, "p 1/2");
    EXPECT_EQ(seeds[1].first, std::make_pair(std::size_t{3}, std::size_t{0}));
    // A groups line of two fields has an empty name; body lines pair by position.
    const auto g = tables::parse_degree(2, "2 ; 2,1\n", "7 ; 2:1 1.1:1\n", "# none\n9 ;\n");
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].name, "");
    EXPECT_EQ(g[0].cycle_types.size(), 2u);
    EXPECT_TRUE(g[0].maximal.empty());
    EXPECT_EQ(tables::perm("+2,1,3"), P({1, 0, 2}));
    // Malformed texts are violated invariants.
    EXPECT_THROW(tables::parse_degree(2, "2 ; 2,2 ; x\n", "1 ; 2:1 1.1:1\n", "1 ;\n"), qn::Panic);
    EXPECT_THROW(tables::parse_degree(2, "2 ; 2,1\n", "1 2:1\n", "1 ;\n"), qn::Panic);
    EXPECT_THROW(tables::parse_degree(2, "2 ; 2,1\n2 ; 2,1\n", "1 ; 2:1 1.1:1\n", "1 ;\n"), qn::Panic);
    EXPECT_THROW(tables::parse_degree(2, "x ; 2,1\n", "1 ; 2:1 1.1:1\n", "1 ;\n"), qn::Panic);
}

namespace {

// Cycle-type counts by walking every element through the stabiliser chain.
void walk(const group::Chain& c, std::size_t level, const Perm& acc, std::map<std::vector<std::size_t>, std::uint64_t>& out) {
    if (level == c.levels.size()) {
        ++out[acc.cycle_type()];
        return;
    }
    const auto& L = c.levels[level];
    for (auto x : L.orbit) walk(c, level + 1, L.transversal[x]->first.mul(acc), out);
}

tables::u128 factorial(std::size_t n) {
    tables::u128 r = 1;
    for (std::size_t i = 2; i <= n; ++i) r *= i;
    return r;
}

// n! / z_lambda: the number of permutations of cycle type lambda.
tables::u128 class_size(const std::vector<std::size_t>& type, std::size_t n) {
    std::map<std::size_t, std::size_t> m;
    for (auto l : type) ++m[l];
    tables::u128 z = 1;
    for (auto [l, k] : m)
        for (std::size_t i = 1; i <= k; ++i) z *= l * i;
    return factorial(n) / z;
}

void partitions(std::size_t n, std::size_t max, std::vector<std::size_t>& cur, std::vector<std::vector<std::size_t>>& out) {
    if (n == 0) {
        out.push_back(cur);
        return;
    }
    for (std::size_t l = std::min(n, max); l >= 1; --l) {
        cur.push_back(l);
        partitions(n - l, l, cur, out);
        cur.pop_back();
    }
}

// Groups with more elements than this are checked by formula (S_n, A_n) or by order alone.
constexpr std::uint64_t WALK_LIMIT = 1100000;

}  // namespace

TEST(Tables, EveryEntryIsTheGroupItClaims) {
    for (auto n : DEGREES) {
        if (n == 1) continue;
        const auto& cat = tables::transitive_groups(n);
        const std::size_t m = cat.size();
        EXPECT_TRUE(cat[m - 1].order == factorial(n)) << n;
        if (n > 2) {
            EXPECT_TRUE(cat[m - 2].order == factorial(n) / 2) << n;
        }
        for (std::size_t i = 0; i < m; ++i) {
            const auto& T = cat[i];
            const std::string label = std::to_string(n) + "T" + std::to_string(i + 1);
            auto G = group::Group::with_base(static_cast<std::uint32_t>(n), T.gens, {});
            ASSERT_TRUE(G.ok()) << label;
            EXPECT_EQ(G->order().to_string(), BigInt(T.order).to_string()) << label;
            EXPECT_EQ(G->orbits().size(), 1u) << label;
            // Types descending, counts summing to the order.
            tables::u128 sum = 0;
            for (std::size_t t = 0; t < T.cycle_types.size(); ++t) {
                sum += T.cycle_types[t].second;
                if (t > 0) {
                    EXPECT_GT(T.cycle_types[t - 1].first, T.cycle_types[t].first) << label;
                }
            }
            EXPECT_TRUE(sum == T.order) << label;
            std::map<std::vector<std::size_t>, tables::u128> listed;
            for (const auto& [type, count] : T.cycle_types) listed[type] = count;
            if (i + 2 >= m) {
                std::vector<std::vector<std::size_t>> parts;
                std::vector<std::size_t> cur;
                partitions(n, n, cur, parts);
                std::map<std::vector<std::size_t>, tables::u128> want;
                for (const auto& lam : parts) {
                    std::size_t even = 0;
                    for (auto l : lam) even += l % 2 == 0;
                    if (i == m - 1 || even % 2 == 0) want[lam] = class_size(lam, n);
                }
                EXPECT_TRUE(listed == want) << label;
            } else if (T.order <= WALK_LIMIT) {
                std::map<std::vector<std::size_t>, std::uint64_t> seen;
                walk(G->chain, 0, Perm::identity(static_cast<std::uint32_t>(n)), seen);
                std::map<std::vector<std::size_t>, tables::u128> got(seen.begin(), seen.end());
                EXPECT_TRUE(listed == got) << label;
            }
            // Maximal subgroups: conjugates of catalogue groups inside G, of smaller order;
            // every one has exactly one seed, which rebuilds to an invariant of H moved by G.
            for (std::size_t mi = 0; mi < T.maximal.size(); ++mi) {
                const auto& [j, y] = T.maximal[mi];
                ASSERT_TRUE(j >= 1 && j <= m) << label;
                EXPECT_TRUE(cat[j - 1].order < T.order) << label;
                EXPECT_EQ(T.order % cat[j - 1].order, 0) << label;
                for (const auto& h : cat[j - 1].gens) EXPECT_TRUE(G->contains(h.conj(y))) << label << " max " << mi;
                const auto seed = tables::invariant_seed(n, i + 1, mi);
                ASSERT_TRUE(seed) << label << " max " << mi;
                auto [g, hh] = catalogue_pair(n, i, mi);
                const auto inv = Invariant::rebuild(*seed, hh.gens);
                ASSERT_TRUE(inv) << label << " max " << mi;
                bool moved = false;
                if (inv->is_product()) {
                    auto sorted = inv->forms;
                    std::sort(sorted.begin(), sorted.end());
                    for (const auto& x : hh.gens) {
                        auto [img, flag] = act_atoms(sorted, x);
                        EXPECT_TRUE(img == sorted && !flag) << label << " max " << mi;
                    }
                    for (const auto& x : g.gens) {
                        auto [img, flag] = act_atoms(sorted, x);
                        moved = moved || flag || img != sorted;
                    }
                } else {
                    std::unordered_set<Monomial, MonomialHash> in(inv->terms.begin(), inv->terms.end());
                    for (const auto& x : g.gens)
                        for (const auto& t : inv->terms) moved = moved || !in.count(act(t, x));
                }
                EXPECT_TRUE(moved) << label << " max " << mi;
            }
            EXPECT_FALSE(tables::invariant_seed(n, i + 1, T.maximal.size())) << label;
        }
    }
}

}  // namespace tables_test
