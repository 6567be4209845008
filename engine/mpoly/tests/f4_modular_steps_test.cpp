// F4 over the rationals with multimodular steps: the lifting of rows, the run's modes, the
// proofs of its road, and its agreement with the multimodular road.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <variant>

#include "groebner_fixture.hpp"
#include "mpoly/f4.hpp"
#include "../src/f4_modular_steps.hpp"
#include "../src/multimodular.hpp"
#include "../src/verify_q.hpp"
#include "mpoly_testing.hpp"

namespace {

using mpoly::multimodular::Image;
using mpoly::multimodular::IntRow;
using mpoly::multimodular::RowCache;
using mpoly::order::Order;
using mpoly_testing::q;

constexpr std::uint64_t P0 = 2147483647, P1 = 2147483629, P2 = 2147483587;

std::uint32_t inv_mod(std::uint64_t a, std::uint64_t p) {
    // a^(p-2) mod p.
    unsigned __int128 r = 1, b = a % p;
    for (std::uint64_t e = p - 2; e; e >>= 1, b = b * b % p)
        if (e & 1) r = r * b % p;
    return static_cast<std::uint32_t>(r);
}

// One image of the row [1 at column 0, n/d at column 3] modulo p.
Image pivot_row_image(std::uint64_t p, std::int64_t n, std::uint64_t d) {
    const std::uint64_t v = static_cast<std::uint64_t>((n % static_cast<std::int64_t>(p) + static_cast<std::int64_t>(p))) % p;
    const auto e = static_cast<std::uint32_t>(static_cast<unsigned __int128>(v) * inv_mod(d, p) % p);
    return Image{p, {spelim::Row{{0, 3}, {1, e}}}};
}

TEST(F4Q, ReconstructRows) {
    // 1/3 with margin 60: two 31-bit primes (62 bits) cannot certify it, three can.
    RowCache cache;
    std::vector<Image> ims = {pivot_row_image(P0, 1, 3), pivot_row_image(P1, 1, 3)};
    EXPECT_FALSE(mpoly::multimodular::reconstruct_rows_opt(ims, 60, true, cache));
    EXPECT_EQ(cache.fail_row, 0u);
    EXPECT_EQ(cache.fail_pos, 0u);
    ims.push_back(pivot_row_image(P2, 1, 3));
    auto got = mpoly::multimodular::reconstruct_rows_opt(ims, 60, true, cache);
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 1u);
    EXPECT_EQ((*got)[0].d, BigInt(3));
    ASSERT_EQ((*got)[0].entries.size(), 1u);
    EXPECT_EQ((*got)[0].entries[0].first, 3u);
    EXPECT_EQ((*got)[0].entries[0].second, BigInt(1));
    EXPECT_TRUE(cache.rows.empty());

    // A small integer passes the cheap test at once; a pivot-only row gives (1, no entries);
    // without `check` the pivot is an entry like any other.
    RowCache c2;
    const std::vector<Image> small = {
        Image{P0, {spelim::Row{{1, 2}, {1, static_cast<std::uint32_t>(P0 - 5)}}, spelim::Row{{4}, {1}}}},
        Image{P1, {spelim::Row{{1, 2}, {1, static_cast<std::uint32_t>(P1 - 5)}}, spelim::Row{{4}, {1}}}},
    };
    const auto rows = mpoly::multimodular::reconstruct_rows_opt(small, 30, true, c2);
    ASSERT_TRUE(rows);
    EXPECT_EQ((*rows)[0].d, BigInt(1));
    EXPECT_EQ((*rows)[0].entries, (std::vector<std::pair<std::uint32_t, BigInt>>{{2, BigInt(-5)}}));
    EXPECT_TRUE((*rows)[1].entries.empty());
    RowCache c3;
    const auto whole = mpoly::multimodular::reconstruct_rows_opt(small, 30, false, c3);
    ASSERT_TRUE(whole);
    EXPECT_EQ((*whole)[0].entries, (std::vector<std::pair<std::uint32_t, BigInt>>{{1, BigInt(1)}, {2, BigInt(-5)}}));
}

// The values of an image row at the columns of a lifted row: 0 off the row, the pivot left
// out when checked, in the entries' order even where the columns do not ascend.
TEST(F4Q, ValuesAtEntryColumns) {
    spelim::Row r;
    r.cols = {2, 4, 7, 9};
    r.vals = {1, 5, 6, 8};
    struct Case {
        std::vector<std::uint32_t> cols;
        bool check;
        std::vector<std::uint32_t> want;
    };
    const std::vector<Case> cases = {
        {{2, 3, 4, 9, 10}, true, {0, 0, 5, 8, 0}},
        {{2, 7, 8}, false, {1, 6, 0}},
        {{9, 4, 7, 2}, true, {8, 5, 6, 0}},
        {{9, 2, 9}, false, {8, 1, 8}},
        {{}, true, {}},
        // Exactly the row's columns, and as many columns but not the same ones.
        {{4, 7, 9}, true, {5, 6, 8}},
        {{2, 4, 7, 9}, false, {1, 5, 6, 8}},
        {{4, 8, 9}, true, {5, 0, 8}},
    };
    for (const Case& c : cases) {
        IntRow row;
        for (const std::uint32_t col : c.cols) row.entries.emplace_back(col, BigInt(1));
        std::vector<std::uint32_t> got{77};
        mpoly::multimodular::values_at(r, row, c.check, got);
        std::vector<std::uint32_t> want{77};
        want.insert(want.end(), c.want.begin(), c.want.end());
        EXPECT_EQ(got, want);
        for (std::size_t k = 0; k < c.cols.size(); ++k)
            EXPECT_EQ(mpoly::multimodular::value_at(r, c.cols[k], c.check), c.want[k]);
    }
}

TEST(F4Q, ReconstructKeepsAnsweredRows) {
    // Row 0 (-5) lifts from two primes with margin 30, row 1 (1/3^21) needs a third: the
    // answer of row 0 is kept and only compared with the third image.
    constexpr std::uint64_t D = 10460353203;   // 3^21
    RowCache cache;
    std::vector<Image> ims;
    for (const std::uint64_t p : {P0, P1}) {
        Image im = pivot_row_image(p, 1, D);
        im.rows[0].cols = {2, 3};
        im.rows.insert(im.rows.begin(), spelim::Row{{0, 1}, {1, static_cast<std::uint32_t>(p - 5)}});
        ims.push_back(std::move(im));
    }
    EXPECT_FALSE(mpoly::multimodular::reconstruct_rows_opt(ims, 30, true, cache));
    ASSERT_EQ(cache.rows.size(), 2u);
    ASSERT_TRUE(cache.rows[0]);
    EXPECT_EQ(cache.rows[0]->second, 2u);
    EXPECT_FALSE(cache.rows[1]);
    EXPECT_EQ(cache.fail_row, 1u);
    Image third = pivot_row_image(P2, 1, D);
    third.rows[0].cols = {2, 3};
    third.rows.insert(third.rows.begin(), spelim::Row{{0, 1}, {1, static_cast<std::uint32_t>(P2 - 5)}});
    ims.push_back(std::move(third));
    const auto got = mpoly::multimodular::reconstruct_rows_opt(ims, 30, true, cache);
    ASSERT_TRUE(got);
    EXPECT_EQ((*got)[0].entries, (std::vector<std::pair<std::uint32_t, BigInt>>{{1, BigInt(-5)}}));
    EXPECT_EQ((*got)[1].d, BigInt(D));
    EXPECT_EQ((*got)[1].entries, (std::vector<std::pair<std::uint32_t, BigInt>>{{3, BigInt(1)}}));

    // An image that contradicts a stored row sends the row back to a fresh lift.
    std::vector<Image> two = {Image{P0, {spelim::Row{{0, 1}, {1, 7}}}}, Image{P1, {spelim::Row{{0, 1}, {1, 7}}}}};
    RowCache c3;
    c3.rows.resize(1);
    c3.rows[0].emplace(IntRow{BigInt(1), {{1, BigInt(7)}}}, 1);
    two[1].rows[0].vals[1] = 8;
    const auto fresh = mpoly::multimodular::reconstruct_rows_opt(two, 0, true, c3);
    ASSERT_TRUE(fresh);
    EXPECT_NE((*fresh)[0].entries[0].second, BigInt(7));
}

// Rows lifted one prime at a time, as the proofs call it: the trails that a failed row leaves
// for the next call change nothing. Every call gives the same answer and the same failure
// position as with the trails dropped before each call (a fresh lift of every failed row).
// Rows of rationals with several denominators, rows whose images disagree at one prime, rows
// whose columns differ between images, with and without the pivot left out; no margin (where
// many early reconstructions are wrong) and the proofs' margin. Images whose rows share the
// first image's columns lift the same way.
TEST(F4Q, ReconstructTrailsChangeNothing) {
    nmod::Xorshift rng{0x2b9e5c07d1f3};
    std::vector<std::uint64_t> primes;
    for (std::uint64_t p = P0; primes.size() < 12; p -= 2)
        if (nmod::is_prime(p)) primes.push_back(p);
    struct Entry {
        std::uint32_t col;
        BigInt n, d;
    };
    const std::uint64_t small[] = {3, 5, 7, 11, 13, 17, 19, 23, 29, 31, 37, 41};
    for (const std::uint32_t margin : {0u, 30u})
    for (const bool check : {false, true})
        for (int trial = 0; trial < 4; ++trial) {
            std::vector<std::vector<Entry>> rows(24);
            for (auto& row : rows) {
                // Each entry's denominator is one of a few per row, so that D stays in reach.
                std::vector<BigInt> pool{BigInt(1)};
                for (int f = 0; f < 3; ++f)
                    pool.push_back(BigInt(small[rng() % 12]) * BigInt(static_cast<std::int64_t>(1 + rng() % (1 << (4 * trial + 4)))));
                std::uint32_t col = 1;
                const std::size_t len = 4 + rng() % 40;
                for (std::size_t e = 0; e < len; ++e) {
                    col += 1 + static_cast<std::uint32_t>(rng() % 3);
                    BigInt n(static_cast<std::int64_t>(rng() >> (20 + rng() % 40)) - (1 << 10));
                    if (n.is_zero()) n = BigInt(1);
                    const BigInt& d = pool[rng() % pool.size()];
                    const BigInt g = n.gcd(d);
                    row.push_back(Entry{col, n / g, d / g});
                }
            }
            std::vector<Image> ims;
            for (std::size_t j = 0; j < primes.size(); ++j) {
                const std::uint64_t p = primes[j];
                Image im{p, {}};
                for (std::size_t r = 0; r < rows.size(); ++r) {
                    spelim::Row row;
                    if (check) {
                        row.cols.push_back(0);
                        row.vals.push_back(1);
                    }
                    for (const Entry& e : rows[r]) {
                        auto v = static_cast<std::uint64_t>(static_cast<unsigned __int128>(e.n.mod_u64(p)) * inv_mod(e.d.mod_u64(p), p) % p);
                        // Images that disagree, at a prime met before the rows can lift.
                        if (j == (margin == 0 ? 1 : 4) && (r % 5 == 1 || (r % 5 == 2 && e.col % 2 == 0))) v = (v + 1 + rng() % 1000) % p;
                        if (r % 7 == 3 && j == 4 && v != 0 && e.col % 3 == 0) v = 0;  // a column missing
                        if (v == 0) continue;
                        row.cols.push_back(e.col);
                        row.vals.push_back(static_cast<std::uint32_t>(v));
                    }
                    im.rows.push_back(std::move(row));
                }
                ims.push_back(std::move(im));
            }
            // The same images with the rows of later images holding their values alone where
            // their columns are the first image's.
            std::vector<Image> shared = ims;
            for (std::size_t j = 1; j < shared.size(); ++j)
                for (std::size_t r = 0; r < rows.size(); ++r)
                    if (shared[j].rows[r].cols == ims[0].rows[r].cols) shared[j].rows[r].cols.clear();
            RowCache with, without, sharing;
            for (std::size_t k = 1; k <= ims.size(); ++k) {
                const std::span<const Image> some(ims.data(), k);
                without.trails.clear();
                const auto a = mpoly::multimodular::reconstruct_rows_opt(some, margin, check, with);
                const auto b = mpoly::multimodular::reconstruct_rows_opt(some, margin, check, without);
                const auto c = mpoly::multimodular::reconstruct_rows_opt(std::span<const Image>(shared.data(), k), margin, check, sharing);
                ASSERT_EQ(a.has_value(), b.has_value()) << k << " primes";
                ASSERT_EQ(a.has_value(), c.has_value()) << k << " primes";
                EXPECT_EQ(with.fail_row, without.fail_row) << k << " primes";
                EXPECT_EQ(with.fail_pos, without.fail_pos) << k << " primes";
                EXPECT_EQ(with.fail_row, sharing.fail_row) << k << " primes";
                EXPECT_EQ(with.fail_pos, sharing.fail_pos) << k << " primes";
                if (!a) continue;
                for (std::size_t r = 0; r < a->size(); ++r) {
                    EXPECT_EQ((*a)[r].d, (*b)[r].d) << "row " << r;
                    EXPECT_EQ((*a)[r].entries, (*b)[r].entries) << "row " << r;
                    EXPECT_EQ((*a)[r].d, (*c)[r].d) << "row " << r;
                    EXPECT_EQ((*a)[r].entries, (*c)[r].entries) << "row " << r;
                }
                break;
            }
        }
}

// The images modulo p of rows of fractions n / d: a pivot 1 at column 0, then (column, n, d)
// by ascending column.
struct Frac {
    std::uint32_t col;
    BigInt n;
    std::uint64_t d;
};
Image fraction_images(std::uint64_t p, const std::vector<std::vector<Frac>>& rows) {
    Image im{p, {}};
    for (const auto& fr : rows) {
        spelim::Row r{{0}, {1}};
        for (const Frac& f : fr) {
            const std::uint64_t v = f.n.mod_u64(p);
            r.cols.push_back(f.col);
            r.vals.push_back(static_cast<std::uint32_t>(static_cast<unsigned __int128>(v) * inv_mod(f.d, p) % p));
        }
        im.rows.push_back(std::move(r));
    }
    return im;
}

// The size test at its boundary: with two 31-bit primes (M of 62 bits) and a margin of 30 an
// integer entry of 31 bits is determined at once (31 + 1 + 30 bits), one of 32 bits is not,
// and no fraction within the bound stands for it modulo P0 P1 (the plain reconstruction
// finds none), so the call asks for a third prime, which determines it.
TEST(F4Q, SizeTestAtTheBoundary) {
    const std::int64_t b31 = (std::int64_t{1} << 30) + 12345, b32 = (std::int64_t{1} << 31) + 12345;
    const struct { std::int64_t v; bool at_two; } cases[] = {{b31, true}, {-b31, true}, {b32, false}, {-b32, false}};
    for (const auto& c : cases) {
        const std::vector<std::vector<Frac>> rows = {{{3, BigInt(c.v), 1}}};
        RowCache cache;
        std::vector<Image> ims = {fraction_images(P0, rows), fraction_images(P1, rows)};
        auto got = mpoly::multimodular::reconstruct_rows_opt(ims, 30, false, cache);
        ASSERT_EQ(got.has_value(), c.at_two) << c.v;
        if (!got) {
            EXPECT_EQ(cache.fail_pos, 1u) << c.v;
            ims.push_back(fraction_images(P2, rows));
            got = mpoly::multimodular::reconstruct_rows_opt(ims, 30, false, cache);
            ASSERT_TRUE(got) << c.v;
        }
        EXPECT_EQ((*got)[0].d, BigInt(1));
        EXPECT_EQ((*got)[0].entries, (std::vector<std::pair<std::uint32_t, BigInt>>{{0, BigInt(1)}, {3, BigInt(c.v)}})) << c.v;
    }
}

// Lifting with word entries answers every call as the lifting with integer entries: the same
// failures, the same stored rows, the same values; values beyond a signed word are kept as
// integers, and the residues of the entries are those of their values.
TEST(F4Q, WordRowsLiftAsIntegerRows) {
    const BigInt two63 = BigInt(1) << 63;
    const std::vector<std::vector<Frac>> rows = {
        {{2, BigInt(-5), 1}, {5, BigInt(7), 1}},
        {{1, (BigInt(1) << 70) + BigInt(3), 1}, {4, -two63, 1}, {6, two63, 1}},
        // 1/3^21 and 2/3 over one denominator: the first entry takes the later factor.
        {{3, BigInt(2), 3}, {7, BigInt(1), 10460353203}, {8, BigInt(-1) - two63, 1}},
        {},
        // Long rows, in groups of four entries and a last group of fewer: words on both sides
        // of a fraction with values at the size limit of two primes (the row lifts from two),
        // and a value beyond it within a group (the row needs a third).
        {{1, BigInt(3), 1}, {2, BigInt(-7), 1}, {3, BigInt(11), 1}, {4, BigInt(1) << 30, 1}, {5, -(BigInt(1) << 30), 1},
         {6, BigInt(5), 7}, {7, BigInt(1), 1}, {8, BigInt(-2), 1}, {9, BigInt(3), 1}, {10, BigInt(4), 1},
         {11, BigInt(5), 1}, {12, BigInt(6), 1}, {13, BigInt(-1), 1}},
        {{1, BigInt(1), 1}, {2, BigInt(2), 1}, {3, BigInt(3), 1}, {4, BigInt(4), 1}, {5, BigInt(1) << 40, 1},
         {6, BigInt(6), 1}},
    };
    const std::vector<std::uint64_t> primes = {P0, P1, P2, 2147483579, 2147483563, 2147483549};
    for (const bool check : {true, false}) {
        RowCache ic;
        mpoly::multimodular::RowCacheOf<mpoly::multimodular::WordRow> wc;
        std::vector<Image> ims;
        bool done = false;
        for (const std::uint64_t p : primes) {
            ims.push_back(fraction_images(p, rows));
            // The first rows become known before the last, so the stored rows are compared too.
            const auto a = mpoly::multimodular::reconstruct_rows_opt(ims, 30, check, ic);
            const auto b = mpoly::multimodular::reconstruct_rows_opt(ims, 30, check, wc);
            ASSERT_EQ(a.has_value(), b.has_value()) << ims.size();
            EXPECT_EQ(ic.fail_row, wc.fail_row);
            EXPECT_EQ(ic.fail_pos, wc.fail_pos);
            ASSERT_EQ(ic.rows.size(), wc.rows.size());
            for (std::size_t i = 0; i < ic.rows.size(); ++i) {
                ASSERT_EQ(ic.rows[i].has_value(), wc.rows[i].has_value());
                if (ic.rows[i]) {
                    EXPECT_EQ(ic.rows[i]->second, wc.rows[i]->second);
                }
            }
            if (!a) continue;
            ASSERT_EQ(a->size(), b->size());
            for (std::size_t i = 0; i < a->size(); ++i) {
                const auto& x = (*a)[i];
                const auto& y = (*b)[i];
                EXPECT_EQ(x.d, y.d);
                // The lifted row is the row of fractions: entry / d = n / den at each column
                // (without `check` the pivot 1 at column 0 comes first).
                std::vector<Frac> want_row;
                if (!check) want_row.push_back(Frac{0, BigInt(1), 1});
                want_row.insert(want_row.end(), rows[i].begin(), rows[i].end());
                ASSERT_EQ(x.entries.size(), want_row.size()) << "row " << i;
                for (std::size_t k = 0; k < want_row.size(); ++k) {
                    EXPECT_EQ(x.entries[k].first, want_row[k].col);
                    EXPECT_EQ(x.entries[k].second * BigInt(want_row[k].d), want_row[k].n * x.d) << "row " << i << " entry " << k;
                }
                ASSERT_EQ(x.entries.size(), y.entries.size());
                for (std::size_t k = 0; k < x.entries.size(); ++k) {
                    const auto& e = y.entries[k];
                    EXPECT_EQ(e.col, x.entries[k].first);
                    const BigInt& want = x.entries[k].second;
                    EXPECT_EQ(e.big, want < -two63 || want >= two63) << want;
                    EXPECT_EQ(mpoly::multimodular::integer(y, e), want);
                    EXPECT_EQ(mpoly::multimodular::value_bits(e, y), want.bits());
                    // The same value as an entry of a list of integers.
                    const std::vector<BigInt> list{want};
                    const mpoly::multimodular::WordEntry listed{e.col, e.big, e.big ? 0 : e.v};
                    EXPECT_EQ(mpoly::multimodular::value_bits(listed, list), want.bits());
                    for (const std::uint64_t m : {P0, std::uint64_t{3}, std::uint64_t{2}}) {
                        const BigInt r = ((want % BigInt(m)) + BigInt(m)) % BigInt(m);
                        EXPECT_EQ(BigInt(mpoly::multimodular::residue(listed, list, nmod::Modulus(m))), r) << want << " " << m;
                    }
                }
            }
            done = true;
            break;
        }
        EXPECT_TRUE(done);
    }
}

// Rows of words handed back are written over by the next lifting on the thread: it gives what
// a lifting into new rows gives, whatever the rows given back held (integers beyond a word,
// more entries, fewer rows).
TEST(F4Q, GivenBackRowsAreWrittenOver) {
    const BigInt two63 = BigInt(1) << 63;
    const std::vector<std::vector<Frac>> first = {
        {{1, (BigInt(1) << 70) + BigInt(3), 1}, {4, -two63, 1}, {6, two63, 1}, {9, BigInt(5), 7}},
        {{2, BigInt(-5), 1}, {5, BigInt(7), 1}},
    };
    const std::vector<std::vector<Frac>> second = {
        {{3, BigInt(2), 3}},
        {{1, BigInt(-1) - two63, 1}, {2, BigInt(4), 1}},
        {{5, BigInt(1), 10460353203}, {8, BigInt(9), 1}},
    };
    const std::vector<std::uint64_t> primes = {P0, P1, P2, 2147483579, 2147483563, 2147483549};
    // The rows lifted with as many primes as they need.
    auto lift = [&](const std::vector<std::vector<Frac>>& rows, auto& cache) {
        std::vector<Image> ims;
        for (const std::uint64_t p : primes) {
            ims.push_back(fraction_images(p, rows));
            if (auto got = mpoly::multimodular::reconstruct_rows_opt(ims, 30, true, cache)) return std::move(*got);
        }
        ADD_FAILURE() << "not lifted";
        return std::decay_t<decltype(*mpoly::multimodular::reconstruct_rows_opt(ims, 30, true, cache))>{};
    };
    mpoly::multimodular::RowCacheOf<mpoly::multimodular::WordRow> wc;
    auto old = lift(first, wc);
    ASSERT_EQ(old.size(), first.size());
    ASSERT_FALSE(old[0].limbs.empty());
    mpoly::multimodular::give_back(std::move(old));
    const auto got = lift(second, wc);
    RowCache ic;
    const auto want = lift(second, ic);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].d, want[i].d) << i;
        ASSERT_EQ(got[i].entries.size(), want[i].entries.size()) << i;
        // Nothing of the row written over is left in its limbs.
        std::size_t words = 0;
        for (std::size_t k = 0; k < want[i].entries.size(); ++k) {
            const auto& e = got[i].entries[k];
            EXPECT_EQ(e.col, want[i].entries[k].first);
            if (e.big) words += 1 + got[i].magnitude_of(e).size();
            EXPECT_EQ(mpoly::multimodular::integer(got[i], e), want[i].entries[k].second) << i;
        }
        EXPECT_EQ(got[i].limbs.size(), words) << i;
    }
}

// Rows that need more than four primes: values of up to 123 bits over denominators that are
// products of small primes, or single primes near 2^28 on either side, with entries whose
// denominators bring new factors along the row; also values near the reconstruction bound, and
// values and denominators beyond 128 bits.
// Whatever road finds each fraction, the lifted rows are the rows of fractions, over the lcm of
// their denominators, for rows of integers and rows of words alike.
TEST(F4Q, ManyPrimesSmallDenominators) {
    nmod::Xorshift rng{0x6d1f0b3a95c7};
    std::vector<std::uint64_t> primes;
    for (std::uint64_t p = P0; primes.size() < 16; p -= 2)
        if (nmod::is_prime(p)) primes.push_back(p);
    const std::uint64_t dens[] = {2, 3, 4, 5, 6, 9, 10, 12, 35, 64, 243, 1001, (1u << 28) - 57, (1u << 28) + 3, (1u << 29) - 3};
    std::vector<std::vector<Frac>> rows(40);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        std::uint32_t col = 1;
        const std::size_t len = 1 + rng() % 12;
        for (std::size_t e = 0; e < len; ++e) {
            col += 1 + static_cast<std::uint32_t>(rng() % 4);
            // Numerators of 1 to 110 bits, either sign; the last rows' of 120 to 123 bits, beyond
            // the reconstruction bound with a small denominator below eight primes.
            const std::size_t bits = r >= 36 ? 120 + rng() % 4 : 1 + rng() % 110;
            BigInt n = (BigInt(static_cast<std::int64_t>(rng() >> 1)) << (bits > 63 ? bits - 63 : 0)) >> (bits < 63 ? 63 - bits : 0);
            if (n.is_zero()) n = BigInt(1);
            if (rng() % 2) n = -n;
            const std::uint64_t d = r % 8 == 0 ? 1 : dens[rng() % std::size(dens)];
            const BigInt g = n.gcd(BigInt(d));
            rows[r].push_back(Frac{col, n / g, d / *g.to_u64()});
        }
    }
    // Rows whose values or denominator leave 128 bits: an integer of 200 bits, and entries over
    // five distinct denominators near 2^28 (their lcm has more than 128 bits).
    rows.push_back({{2, (BigInt(1) << 200) + BigInt(1), 1}, {5, BigInt(3), 1}});
    rows.push_back({{1, BigInt(1), (1u << 28) - 57}, {3, BigInt(-1), (1u << 28) + 3}, {4, BigInt(5), (1u << 28) - 63},
                    {6, BigInt(7), (1u << 28) - 87}, {9, BigInt(1), (1u << 28) - 89}});
    for (const std::uint32_t margin : {30u, 45u}) {
        RowCache ic;
        mpoly::multimodular::RowCacheOf<mpoly::multimodular::WordRow> wc, gc;
        // gc lifts from images whose answered rows are let go after every failed call: the
        // same failures, the same answer.
        std::vector<Image> ims, freed;
        bool done = false;
        for (const std::uint64_t p : primes) {
            ims.push_back(fraction_images(p, rows));
            freed.push_back(fraction_images(p, rows));
            const auto a = mpoly::multimodular::reconstruct_rows_opt(ims, margin, true, ic);
            const auto b = mpoly::multimodular::reconstruct_rows_opt(ims, margin, true, wc);
            const auto g = mpoly::multimodular::reconstruct_rows_opt(freed, margin, true, gc);
            ASSERT_EQ(a.has_value(), b.has_value()) << ims.size();
            ASSERT_EQ(a.has_value(), g.has_value()) << ims.size();
            EXPECT_FALSE(gc.lost);
            if (!a) {
                EXPECT_EQ(std::pair(gc.fail_row, gc.fail_pos), std::pair(wc.fail_row, wc.fail_pos)) << ims.size();
                mpoly::multimodular::let_go_answered(freed, gc);
                continue;
            }
            EXPECT_GT(ims.size(), 5u);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const auto& x = (*a)[i];
                BigInt lcm(1);
                for (const Frac& f : rows[i]) lcm = lcm / lcm.gcd(BigInt(f.d)) * BigInt(f.d);
                EXPECT_EQ(x.d, lcm) << "row " << i;
                EXPECT_EQ((*b)[i].d, lcm) << "row " << i;
                ASSERT_EQ(x.entries.size(), rows[i].size()) << "row " << i;
                for (std::size_t k = 0; k < rows[i].size(); ++k) {
                    EXPECT_EQ(x.entries[k].first, rows[i][k].col);
                    EXPECT_EQ(x.entries[k].second * BigInt(rows[i][k].d), rows[i][k].n * x.d) << "row " << i << " entry " << k;
                    const auto& e = (*b)[i].entries[k];
                    EXPECT_EQ(mpoly::multimodular::integer((*b)[i], e), x.entries[k].second);
                    EXPECT_EQ(mpoly::multimodular::integer((*g)[i], (*g)[i].entries[k]), x.entries[k].second);
                }
                EXPECT_EQ((*g)[i].d, lcm) << "row " << i;
            }
            done = true;
            break;
        }
        EXPECT_TRUE(done) << margin;
    }
}

std::vector<std::string> texts(const std::vector<mpoly::f4_modular_steps::QPolyQ>& basis) {
    std::vector<std::string> out;
    for (const auto& f : basis) out.push_back(mpoly::sparse::from_q(f, f.nvars).to_text());
    return out;
}

// Rows answered by the first images are let go from them; when a later image disagrees with
// such a row (here a corrupted one) it cannot be lifted again, and the call says so with an
// empty cache, from which images at other primes answer every row.
TEST(F4Q, LettingGoOfAnsweredRows) {
    using mpoly::multimodular::integer;
    const BigInt big = (BigInt(1) << 40) + BigInt(3);
    const std::vector<std::vector<Frac>> rows = {{{2, BigInt(5), 7}, {4, BigInt(-3), 1}}, {{3, big, 1}}, {{1, BigInt(2), 3}}};
    mpoly::multimodular::RowCacheOf<mpoly::multimodular::WordRow> cache;
    std::vector<Image> ims = {fraction_images(P0, rows), fraction_images(P1, rows)};
    // Two primes determine rows 0 and 2; the 41-bit integer of row 1 needs a third.
    ASSERT_FALSE(mpoly::multimodular::reconstruct_rows_opt(ims, 30, true, cache));
    EXPECT_FALSE(cache.lost);
    EXPECT_EQ(cache.fail_row, 1u);
    mpoly::multimodular::let_go_answered(ims, cache);
    // The first image keeps the columns, for the images to come.
    for (const std::size_t i : {0, 2}) {
        EXPECT_FALSE(ims[0].rows[i].cols.empty());
        EXPECT_TRUE(ims[0].rows[i].vals.empty() && ims[1].rows[i].cols.empty() && ims[1].rows[i].vals.empty());
    }
    for (const Image& im : ims) EXPECT_EQ(im.rows[1].cols, (std::vector<std::uint32_t>{0, 3}));
    ims.push_back(fraction_images(P2, rows));
    ims.back().rows[0].vals[1] ^= 1;
    ASSERT_FALSE(mpoly::multimodular::reconstruct_rows_opt(ims, 30, true, cache));
    EXPECT_TRUE(cache.lost);
    EXPECT_TRUE(cache.rows.empty() && cache.trails.empty() && cache.primes.empty() && cache.gone.empty());

    std::vector<Image> anew;
    std::optional<std::vector<mpoly::multimodular::WordRow>> got;
    for (std::uint64_t p = P2 - 2; !got; p -= 2) {
        if (!nmod::is_prime(p)) continue;
        anew.push_back(fraction_images(p, rows));
        got = mpoly::multimodular::reconstruct_rows_opt(anew, 30, true, cache);
        ASSERT_LE(anew.size(), 3u);
    }
    EXPECT_FALSE(cache.lost);
    const auto& r = *got;
    EXPECT_EQ(r[0].d, BigInt(7));
    ASSERT_EQ(r[0].entries.size(), 2u);
    EXPECT_EQ(integer(r[0], r[0].entries[0]), BigInt(5));
    EXPECT_EQ(integer(r[0], r[0].entries[1]), BigInt(-21));
    EXPECT_EQ(r[1].d, BigInt(1));
    EXPECT_EQ(integer(r[1], r[1].entries[0]), big);
    EXPECT_EQ(r[2].d, BigInt(3));
    EXPECT_EQ(integer(r[2], r[2].entries[0]), BigInt(2));

    // An answer kept while more images come: they are only checked against it, and one that
    // disagrees loses it.
    const std::vector<mpoly::multimodular::WordRow> answer = r;
    mpoly::multimodular::keep_answer(anew, std::move(*got), cache);
    EXPECT_TRUE(anew[0].rows[1].vals.empty() && anew[2].rows[1].cols.empty() && anew[2].rows[1].vals.empty());
    anew.push_back(fraction_images(P2, rows));
    got = mpoly::multimodular::reconstruct_rows_opt(anew, 30, true, cache);
    ASSERT_TRUE(got);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ((*got)[i].d, answer[i].d);
        ASSERT_EQ((*got)[i].entries.size(), answer[i].entries.size());
        for (std::size_t k = 0; k < answer[i].entries.size(); ++k)
            EXPECT_EQ(integer((*got)[i], (*got)[i].entries[k]), integer(answer[i], answer[i].entries[k]));
    }
    mpoly::multimodular::keep_answer(anew, std::move(*got), cache);
    anew.push_back(fraction_images(P1, rows));
    anew.back().rows[1].vals[1] ^= 1;
    EXPECT_FALSE(mpoly::multimodular::reconstruct_rows_opt(anew, 30, true, cache));
    EXPECT_TRUE(cache.lost);
}

TEST(F4Q, RunModes) {
    // A single generator: made monic, with or without the interreduction.
    const std::vector<mpoly::QPoly> one = {q(2, "1,1:6;0,0:4")};
    for (const bool reduce : {false, true}) {
        auto r = mpoly::f4_modular_steps::run(one, Order::DegRevLex, 8, false, reduce);
        ASSERT_TRUE(std::holds_alternative<mpoly::f4_modular_steps::Run>(r));
        EXPECT_EQ(texts(std::get<mpoly::f4_modular_steps::Run>(r).basis()), std::vector<std::string>{"1,1:1;0,0:2/3"});
    }
    // Word coefficients with a content and a negative leading one, and the least word (whose
    // magnitude needs more than a signed word): each generator made monic.
    const std::pair<const char*, const char*> monic_cases[] = {
        {"1,1:-6;0,0:4", "1,1:1;0,0:-2/3"},
        {"1,0:-9223372036854775808;0,1:4611686018427387904", "1,0:1;0,1:-1/2"},
        {"1,0:9223372036854775807;0,1:-9223372036854775807", "1,0:1;0,1:-1"},
    };
    for (const auto& [gen, want] : monic_cases)
        for (const auto& [given, reduce] : {std::pair{false, false}, {false, true}, {true, false}, {true, true}}) {
            auto r = mpoly::f4_modular_steps::run(std::vector{q(2, gen)}, Order::DegRevLex, 8, given, reduce);
            ASSERT_TRUE(std::holds_alternative<mpoly::f4_modular_steps::Run>(r)) << gen;
            const auto& run = std::get<mpoly::f4_modular_steps::Run>(r);
            EXPECT_EQ(texts(run.basis()), std::vector<std::string>{want}) << gen;
            // The element in the form the rational conversion gives (numerator and
            // denominator coprime, positive denominator).
            const mpoly::QPoly form = mpoly::sparse::from_q(run.basis().front(), 2);
            EXPECT_TRUE(run.polys.front().equals(form)) << gen;
            EXPECT_EQ(run.polys.front().den.to_string(), form.den.to_string()) << gen;
        }
    // Rational multiples of one generator give one element.
    auto twice = mpoly::f4_modular_steps::run(std::vector{q(2, "1,0:2;0,1:4"), q(2, "1,0:-1/3;0,1:-2/3")}, Order::DegRevLex, 8, false, true);
    EXPECT_EQ(texts(std::get<mpoly::f4_modular_steps::Run>(twice).basis()), std::vector<std::string>{"1,0:1;0,1:2"});
    // Without the interreduction by ascending leading monomial, with it by descending one.
    const std::vector<mpoly::QPoly> gens = {q(2, "2,0:1;0,0:-2"), q(2, "1,1:1;0,0:-1")};
    auto minimal = std::get<mpoly::f4_modular_steps::Run>(mpoly::f4_modular_steps::run(gens, Order::DegRevLex, 8, false, false));
    auto reduced = std::get<mpoly::f4_modular_steps::Run>(mpoly::f4_modular_steps::run(gens, Order::DegRevLex, 8, false, true));
    ASSERT_EQ(minimal.polys.size(), reduced.polys.size());
    EXPECT_LT(minimal.basis().front().terms.front().key, minimal.basis().back().terms.front().key);
    EXPECT_GT(reduced.basis().front().terms.front().key, reduced.basis().back().terms.front().key);
    EXPECT_TRUE(reduced.consistent);
    // The elements as QPoly are in the form that the rational conversion gives back.
    const std::vector<mpoly::QPoly> dens = {q(2, "2,0:3;0,1:2;0,0:-5"), q(2, "1,1:7;0,0:-3"), q(2, "0,2:2/9;1,0:5")};
    for (const auto* g : {&gens, &dens})
        for (const bool reduce : {false, true}) {
            const auto r = std::get<mpoly::f4_modular_steps::Run>(mpoly::f4_modular_steps::run(*g, Order::DegRevLex, 8, false, reduce));
            const auto basis = r.basis();
            ASSERT_EQ(r.polys.size(), basis.size());
            for (std::size_t i = 0; i < basis.size(); ++i) {
                const mpoly::QPoly want = mpoly::sparse::from_q(basis[i], 2);
                EXPECT_TRUE(r.polys[i].equals(want)) << r.polys[i].to_text() << " vs " << want.to_text();
                EXPECT_EQ(r.polys[i].num.bits, want.num.bits);
                EXPECT_EQ(r.polys[i].num.coeffs.is_big(), want.num.coeffs.is_big());
            }
        }
    // An exponent that needs every bit of the field (guard bit included) overflows before
    // any prime work; one bit less ingests.
    EXPECT_TRUE(std::holds_alternative<mpoly::f4_modular_steps::Stop>(mpoly::f4_modular_steps::run(std::vector{q(1, "128:1;0:1")}, Order::DegRevLex, 8, false, true)));
    EXPECT_TRUE(std::holds_alternative<mpoly::f4_modular_steps::Run>(mpoly::f4_modular_steps::run(std::vector{q(1, "127:1;0:1")}, Order::DegRevLex, 8, false, true)));
    // A leading coefficient divisible by 2^31 - 1: that prime is bad for the whole run, the
    // run is not consistent with it, and the basis is still right (x^2 - 1/p, y - x).
    auto bad = std::get<mpoly::f4_modular_steps::Run>(mpoly::f4_modular_steps::run(
        std::vector{q(2, "2,0:2147483647;0,0:-1"), q(2, "1,0:1;0,1:-1")}, Order::DegRevLex, 8, false, true));
    EXPECT_FALSE(bad.consistent);
    EXPECT_EQ(texts(bad.basis()), (std::vector<std::string>{"0,2:1;0,0:-1/2147483647", "1,0:1;0,1:-1"}));
}

// Dehomogenising equals unpacking every term, dropping the last exponent and packing again
// at the width of the largest exponent: same width, terms, merged and cancelled terms,
// coefficient form and denominator.
TEST(F4Q, DehomogeniseEqualsRepacking) {
    const struct { std::size_t nvars; const char* text; } cases[] = {
        {3, "1,0,2:1;0,1,1:1"},
        {3, "1,0,1:1;1,0,0:1"},                                          // x h + x = 2 x
        {3, "1,0,1:1;1,0,0:-1"},                                         // cancels to 0
        {3, "5,0,0:1;0,0,3:2"},                                          // narrower fields
        {3, "1,0,3:99999999999999999999;0,1,0:-1/3"},                    // big coefficient
        {3, "1,0,1:9223372036854775807;1,0,0:9223372036854775807"},      // a sum beyond a word
        {2, "3,2:1;1,0:-1;0,0:7"},
        {4, "2,1,0,9:5;2,1,0,0:-5;1,1,1,1:3;0,0,0,0:1"},
    };
    for (const auto& c : cases) {
        const mpoly::QPoly g = q(c.nvars, c.text);
        std::vector<mpoly::Term> terms;
        for (std::size_t t = 0; t < g.num.len(); ++t) {
            mpoly::Term x;
            for (std::size_t v = 0; v + 1 < c.nvars; ++v) x.exps.push_back(g.num.exponent(t, v));
            x.coeff = g.num.coeffs.value(t);
            terms.push_back(std::move(x));
        }
        const mpoly::ZPoly want = mpoly::ZPoly::from_terms(c.nvars - 1, std::move(terms)).value();
        const mpoly::QPoly got = mpoly::multimodular::dehomogenize(g).value();
        EXPECT_EQ(got.num.nvars, want.nvars) << c.text;
        EXPECT_EQ(got.num.bits, want.bits) << c.text;
        EXPECT_EQ(got.num.exps, want.exps) << c.text;
        EXPECT_EQ(got.num.coeffs.is_big(), want.coeffs.is_big()) << c.text;
        EXPECT_EQ(got.num.coeffs.to_big(), want.coeffs.to_big()) << c.text;
        EXPECT_EQ(got.den, g.den) << c.text;
    }
}

// Homogenising equals unpacking every term, appending top degree minus the term's degree and
// packing again at the width of the largest exponent: same width, terms, coefficient form and
// denominator.
TEST(F4Q, HomogeniseEqualsRepacking) {
    const struct { std::size_t nvars; const char* text; } cases[] = {
        {2, "2,0:1;0,1:1"},
        {2, "3,2:1;1,0:-1;0,0:7"},
        {3, "2,2,2:1;0,0,1:2"},                                        // the new field is the widest
        {3, "1,1,1:4;0,0,0:1/5"},
        {3, "7,0,0:1;0,7,0:1;0,0,7:1"},                                // already homogeneous
        {2, "1,0:99999999999999999999;0,0:-1/3"},                      // big coefficient
        {1, "0:3"},                                                    // a constant
        {7, "1,1,1,1,1,1,1:1;0,0,0,0,0,0,0:-1"},                       // 8 fields of 3 bits
        {2, ""},
    };
    for (const auto& c : cases) {
        const mpoly::QPoly g = q(c.nvars, c.text);
        std::uint64_t top = 0;
        std::vector<mpoly::Term> terms;
        for (std::size_t t = 0; t < g.num.len(); ++t) {
            mpoly::Term x;
            std::uint64_t deg = 0;
            for (std::size_t v = 0; v < c.nvars; ++v) {
                x.exps.push_back(g.num.exponent(t, v));
                deg += x.exps.back();
            }
            top = std::max(top, deg);
            x.coeff = g.num.coeffs.value(t);
            terms.push_back(std::move(x));
        }
        for (auto& x : terms) {
            std::uint64_t deg = 0;
            for (const auto e : x.exps) deg += e;
            x.exps.push_back(top - deg);
        }
        const mpoly::ZPoly want = mpoly::ZPoly::from_terms(c.nvars + 1, std::move(terms)).value();
        const mpoly::QPoly got = mpoly::multimodular::homogenize(g).value();
        EXPECT_EQ(got.num.nvars, want.nvars) << c.text;
        EXPECT_EQ(got.num.bits, want.bits) << c.text;
        EXPECT_EQ(got.num.exps, want.exps) << c.text;
        EXPECT_EQ(got.num.coeffs.is_big(), want.coeffs.is_big()) << c.text;
        EXPECT_EQ(got.num.coeffs.to_big(), want.coeffs.to_big()) << c.text;
        EXPECT_EQ(got.den, g.den) << c.text;
    }
}

TEST(F4Q, HomogenisationAndProofs) {
    EXPECT_FALSE(mpoly::multimodular::homogeneous(std::vector{q(2, "2,0:1;0,1:1")}));
    EXPECT_TRUE(mpoly::multimodular::homogeneous(std::vector{q(2, "2,0:1;1,1:1;0,2:3"), q(2, "")}));
    EXPECT_EQ(mpoly::multimodular::homogenize(q(2, "2,0:1;0,1:1")).value().to_text(), "2,0,0:1;0,1,1:1");
    EXPECT_EQ(mpoly::multimodular::dehomogenize(q(3, "1,0,2:1;0,1,1:1")).value().to_text(), "1,0:1;0,1:1");

    // Membership: the reduced basis is in the ideal, a generator plus 1 is not.
    const std::vector<mpoly::QPoly> gens = {q(2, "2,0:1;0,1:-1"), q(2, "1,1:1;0,0:-1")};
    const auto basis = mpoly::f4::groebner_q_opt(gens, Order::DegRevLex, true).value();
    std::vector<mpoly::f4_modular_steps::QPolyQ> cand;
    for (const auto& b : basis) cand.push_back(mpoly::sparse::to_q(b, Order::DegRevLex));
    EXPECT_TRUE(mpoly::exact::in_ideal(gens, cand, nullptr).value());
    // With it, the leading monomials of the proven basis: they generate the leading ideal
    // (x^2, x y, y^2), by Singular's reduced basis x^2 - y, x y - 1, y^2 - x.
    std::vector<std::vector<std::uint64_t>> leads;
    EXPECT_TRUE(mpoly::exact::in_ideal(gens, cand, nullptr, {}, &leads).value());
    std::set<std::vector<std::uint64_t>> minimal;
    for (const auto& l : leads) {
        bool divided = false;
        for (const auto& d : leads)
            if (d != l && d[0] <= l[0] && d[1] <= l[1]) divided = true;
        if (!divided) minimal.insert(l);
    }
    EXPECT_EQ(minimal, (std::set<std::vector<std::uint64_t>>{{2, 0}, {1, 1}, {0, 2}}));
    // The reduced basis's leading monomials generate that leading ideal; x^2, x y, y^3 (of
    // x^2 - y, x y - 1 and y (y^2 - x)) miss y^2.
    bool generated = false;
    EXPECT_TRUE(mpoly::exact::in_ideal(gens, cand, nullptr, {}, nullptr, {}, &generated).value());
    EXPECT_TRUE(generated);
    EXPECT_TRUE(mpoly::exact::in_ideal(gens, std::span<const mpoly::QPoly>(basis), nullptr, {}, nullptr, {}, &generated).value());
    EXPECT_TRUE(generated);
    const std::vector<mpoly::QPoly> missing = {gens[0], gens[1], q(2, "0,3:1;1,1:-1")};
    EXPECT_TRUE(mpoly::exact::in_ideal(gens, std::span<const mpoly::QPoly>(missing), nullptr, {}, nullptr, {}, &generated).value());
    EXPECT_FALSE(generated);
    std::vector<mpoly::f4_modular_steps::QPolyQ> missing_q;
    for (const auto& g : missing) missing_q.push_back(mpoly::sparse::to_q(g, Order::DegRevLex));
    EXPECT_TRUE(mpoly::exact::in_ideal(gens, missing_q, nullptr, {}, nullptr, {}, &generated).value());
    EXPECT_FALSE(generated);
    // The caller's basis of the homogenised ideal with its elements dehomogenised gives the
    // same verdict and leading monomials as the one computed inside.
    std::vector<mpoly::QPoly> hgens, dehom;
    for (const auto& g : gens) hgens.push_back(mpoly::multimodular::homogenize(g).value());
    const auto h0 = mpoly::f4_modular_steps::with_bits(hgens, Order::DegRevLex, false, false).value().value();
    for (const auto& e : h0.basis()) dehom.push_back(mpoly::multimodular::dehomogenize(mpoly::sparse::from_q(e, 3)).value());
    std::vector<std::vector<std::uint64_t>> given;
    EXPECT_TRUE(mpoly::exact::in_ideal(gens, cand, &h0, dehom, &given).value());
    EXPECT_EQ(given, leads);
    cand.push_back(mpoly::sparse::to_q(q(2, "2,0:1;0,1:-1;0,0:1"), Order::DegRevLex));
    EXPECT_FALSE(mpoly::exact::in_ideal(gens, cand, nullptr).value());

    // The homogeneous check: a basis with an element too many (the leading monomials differ
    // from those modulo a prime) or with 1 added to an element fails.
    const std::vector<mpoly::QPoly> hom = {q(3, "2,0,0:1;0,1,1:-1"), q(3, "1,1,0:1;0,0,2:-1")};
    auto run = std::get<mpoly::f4_modular_steps::Run>(mpoly::f4_modular_steps::run(hom, Order::DegRevLex, 8, false, true));
    EXPECT_TRUE(mpoly::exact::check(hom, run.basis(), Order::DegRevLex, false).value());
    EXPECT_TRUE(mpoly::exact::check(hom, run.basis(), Order::DegRevLex, true).value());
    auto more = run.basis();
    more.push_back(mpoly::sparse::to_q(q(3, "0,0,9:1"), Order::DegRevLex).repack(more.front().bits));
    EXPECT_FALSE(mpoly::exact::check(hom, more, Order::DegRevLex, false).value());
    // The same checks on the run's own elements.
    for (const bool consistent : {false, true}) {
        run.consistent = consistent;
        EXPECT_TRUE(mpoly::exact::check(hom, run).value()) << consistent;
    }
    auto extra = run;
    extra.consistent = false;
    extra.polys.push_back(mpoly::sparse::from_q(more.back(), 3));
    EXPECT_FALSE(mpoly::exact::check(hom, extra).value());
    auto off = run;
    off.polys.front() = mpoly::QPoly::add_signed(off.polys.front(), mpoly::sparse::from_q(mpoly::sparse::to_q(q(3, "0,0,2:1"), Order::DegRevLex).repack(more.front().bits), 3), false);
    EXPECT_FALSE(mpoly::exact::check(hom, off).value());

    // Exponents that fill the packed word (two fields of 32 bits): {f} with the homogeneous
    // f = x^E - y^E + x^(E-1) y, E = 2^30 + 1, is a Groebner basis of (f); with f + y^E it is not
    // a basis of the same ideal.
    const std::vector<mpoly::QPoly> wide = {q(2, "1073741825,0:1;0,1073741825:-1;1073741824,1:1")};
    auto w = std::get<mpoly::f4_modular_steps::Run>(mpoly::f4_modular_steps::run(wide, Order::DegRevLex, 32, false, true));
    EXPECT_TRUE(mpoly::exact::check(wide, w).value());
    w.polys.front() = mpoly::QPoly::add_signed(w.polys.front(), q(2, "0,1073741825:1"), false);
    EXPECT_FALSE(mpoly::exact::check(wide, w).value());
}

// The F4 road and the multimodular road give the same reduced bases (and Singular's, through
// the fixture test of the driver) on the fixture's systems in DegRevLex.
TEST(F4Q, AgreesWithTheMultimodularRoad) {
    auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    groebner_fixture::q_bases(QN_SOURCE_DIR, systems);   // adds the systems with large coefficients
    std::size_t compared = 0;
    for (const auto& [name, s] : systems) {
        if (name.rfind("qrandom", 0) != 0 && name != "katsura-4" && name != "cyclic-5" && name != "eco-6") continue;
        std::vector<mpoly::QPoly> gens;
        for (const auto& g : s.gens) gens.push_back(mpoly::QPoly::from_text(s.nvars, g).value());
        for (const Order o : {Order::DegRevLex, Order::DegLex}) {
            const auto f4 = mpoly::f4::groebner_q_opt(gens, o, false);
            ::setenv("QN_F4Q", "0", 1);
            const auto mm = mpoly::f4::groebner_q_opt(gens, o, false);
            ::unsetenv("QN_F4Q");
            ASSERT_TRUE(f4.ok() && mm.ok()) << name;
            ASSERT_EQ(f4->size(), mm->size()) << name;
            for (std::size_t i = 0; i < f4->size(); ++i) EXPECT_TRUE((*f4)[i].equals((*mm)[i])) << name << " element " << i;
            ++compared;
        }
    }
    EXPECT_GE(compared, 30u);   // 16 random systems and 3 named ones, in two orders
}

}  // namespace
