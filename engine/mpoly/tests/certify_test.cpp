// The S-pair certificate: its per-prime work and its verdicts on true and perturbed bases
// (Singular's reduced bases from the fixture).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "groebner_fixture.hpp"
#include "../src/certify.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/sparse.hpp"
#include "../src/spairs.hpp"
#include "mpoly_testing.hpp"

namespace {

using mpoly::certify::Outcome;
using mpoly::certify::SPair;
using mpoly::certify::ZElem;
using mpoly::order::Order;

// The basis packed at `bits` in DegRevLex, over the integers (each element times the common
// denominator of its coefficients), and every pair with non-coprime leading monomials.
struct Packed {
    std::vector<ZElem> basis;
    std::vector<SPair> pairs;
};

Packed pack(const std::vector<mpoly::QPoly>& polys, std::size_t n, std::uint32_t bits) {
    Packed out;
    for (const auto& q : polys) {
        mpoly::QPoly w = q;
        w.num = w.num.repack(bits);
        const auto s = mpoly::sparse::to_q(w, Order::DegRevLex);
        BigInt den(1);
        for (const auto& t : s.terms) den = den.lcm(t.coeff.den());
        ZElem e;
        for (const auto& t : s.terms) {
            e.mons.push_back(t.mono);
            e.coeffs.push_back(t.coeff.num() * (den / t.coeff.den()));
        }
        out.basis.push_back(std::move(e));
    }
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    for (std::size_t j = 0; j < out.basis.size(); ++j)
        for (std::size_t i = 0; i < j; ++i) {
            const std::uint64_t a = out.basis[i].mons.front(), b = out.basis[j].mons.front();
            std::uint64_t l = 0;
            bool coprime = true;
            for (std::size_t v = 0; v < n; ++v) {
                const std::uint64_t x = (a >> (v * bits)) & mask, y = (b >> (v * bits)) & mask;
                coprime = coprime && (x == 0 || y == 0);
                l |= std::max(x, y) << (v * bits);
            }
            if (!coprime) out.pairs.push_back({i, j, l});
        }
    return out;
}

// The same basis with the coefficients of each element that fits them held as words.
Packed as_words(Packed p) {
    for (ZElem& e : p.basis)
        if (std::all_of(e.coeffs.begin(), e.coeffs.end(), [](const BigInt& c) { return bigint::w64::fits_i64(c.raw()); })) {
            for (const BigInt& c : e.coeffs) e.words.push_back(bigint::w64::get_i64(c.raw()));
            e.coeffs.clear();
        }
    return p;
}

// The exact row reduction of every pair over the integers.
bool exact(const Packed& p, std::size_t n, std::uint32_t bits) {
    const auto pr = mpoly::certify::prepare(p.basis, p.pairs, n, bits, Order::DegRevLex);
    EXPECT_TRUE(pr.has_value());
    return pr && mpoly::f4::spairs_reduce_to_zero(p.basis, p.pairs, *pr);
}

// The fixture's full DegRevLex bases (Singular's) of three or more elements in at most six
// variables that have pairs, packed at min(64 / n, 10) bits.
struct FixtureBasis {
    std::string system;
    std::size_t n;
    std::uint32_t bits;
    Packed p;
};
std::vector<FixtureBasis> fixture_bases() {
    auto systems = groebner_fixture::systems(QN_SOURCE_DIR);
    const auto bases = groebner_fixture::q_bases(QN_SOURCE_DIR, systems);
    std::vector<FixtureBasis> out;
    for (const auto& b : bases) {
        if (b.order != "dp" || !b.full || b.elems.size() < 3) continue;
        const auto& s = systems.at(b.system);
        if (s.nvars > 6) continue;
        std::vector<mpoly::QPoly> polys;
        for (const auto& e : b.elems) polys.push_back(mpoly_testing::q(s.nvars, e));
        const std::uint32_t bits = static_cast<std::uint32_t>(64 / s.nvars) < 10 ? static_cast<std::uint32_t>(64 / s.nvars) : 10;
        Packed p = pack(polys, s.nvars, bits);
        if (p.pairs.empty()) continue;
        out.push_back(FixtureBasis{b.system, s.nvars, bits, std::move(p)});
    }
    return out;
}

TEST(Certify, TrueBasesProvePerturbedOnesFail) {
    std::size_t checked = 0;
    for (auto& [system, n, bits, p] : fixture_bases()) {
        // The outcome of the basis, and of the same basis with its coefficients as words.
        auto both = [&, n = n, bits = bits](const Packed& q) {
            return std::array{mpoly::certify::certify_spairs(q.basis, q.pairs, n, bits, Order::DegRevLex),
                              mpoly::certify::certify_spairs(as_words(q).basis, q.pairs, n, bits, Order::DegRevLex)};
        };
        for (const Outcome o : both(p)) EXPECT_EQ(o, Outcome::Proven) << system;
        EXPECT_TRUE(exact(p, n, bits)) << system;
        // Elements scaled by word-sized factors still form a Groebner basis; the values of
        // their S-pair rows leave a signed word.
        Packed scaled = p;
        for (std::size_t k = 0; k < scaled.basis.size(); ++k)
            for (BigInt& c : scaled.basis[k].coeffs) c *= BigInt(k % 2 == 0 ? 3037000493 : 2147483647);
        for (const Outcome o : both(scaled)) EXPECT_EQ(o, Outcome::Proven) << system;
        // The last tail coefficient of the element with the most terms, doubled.
        std::size_t e = 0;
        for (std::size_t k = 1; k < p.basis.size(); ++k)
            if (p.basis[k].coeffs.size() > p.basis[e].coeffs.size()) e = k;
        p.basis[e].coeffs.back() *= BigInt(2);
        for (const Outcome o : both(p)) EXPECT_NE(o, Outcome::Proven) << system;
        EXPECT_FALSE(exact(p, n, bits)) << system;
        ++checked;
    }
    EXPECT_GE(checked, 5u);
}

TEST(Certify, PrimeImages) {
    // x^2 - 1 and x y - y in two variables at 8 bits: one pair, lcm x^2 y, whose S-polynomial
    // x y - y reduces to zero.
    const std::vector<mpoly::QPoly> polys = {mpoly_testing::q(2, "2,0:1;0,0:-1"), mpoly_testing::q(2, "1,1:1;0,1:-1")};
    Packed p = pack(polys, 2, 8);
    ASSERT_EQ(p.pairs.size(), 1u);
    EXPECT_EQ(mpoly::certify::certify_spairs(p.basis, p.pairs, 2, 8, Order::DegRevLex), Outcome::Proven);
    // No pairs: proven at once. An exponent past the packing: overflow.
    EXPECT_EQ(mpoly::certify::certify_spairs(p.basis, {}, 2, 8, Order::DegRevLex), Outcome::Proven);
    // x^63 y^2 - y^64 and y^70 - 1: the multiplier y^68 takes y^64 past the 7 bits of a field.
    Packed high = pack({mpoly_testing::q(2, "63,2:1;0,64:-1"), mpoly_testing::q(2, "0,70:1;0,0:-1")}, 2, 8);
    EXPECT_EQ(mpoly::certify::certify_spairs(high.basis, high.pairs, 2, 8, Order::DegRevLex), Outcome::Overflow);
    // A prime that divides a leading coefficient gives no image; without S-pair rows nothing is
    // needed and the rows vanish.
    mpoly::certify::Problem empty;
    const std::vector<ZElem> scaled = {ZElem{{1}, {BigInt(2147483647)}, {}}};
    EXPECT_FALSE(mpoly::certify::prime_image(2147483647, scaled, empty));
    EXPECT_FALSE(mpoly::certify::prime_image(2147483647, std::vector<ZElem>{ZElem{{1}, {}, {2 * 2147483647LL}}}, empty));
    const auto im = mpoly::certify::prime_image(2147483629, scaled, empty);
    ASSERT_TRUE(im);
    EXPECT_TRUE(im->needed.empty() && im->rows.empty() && im->all_zero);
    // x y - 1 and y^2 - 2 is no Groebner basis: its S-polynomial x (y^2 - 2) - y (x y - 1) =
    // y - 2x does not reduce, and a prime says so.
    Packed bad = pack({mpoly_testing::q(2, "1,1:1;0,0:-1"), mpoly_testing::q(2, "0,2:1;0,0:-2")}, 2, 8);
    EXPECT_EQ(mpoly::certify::certify_spairs(bad.basis, bad.pairs, 2, 8, Order::DegRevLex), Outcome::Refuted);
    EXPECT_EQ(mpoly::certify::certify_spairs(as_words(bad).basis, bad.pairs, 2, 8, Order::DegRevLex), Outcome::Refuted);
}

TEST(Certify, ImagesOnReusedRows) {
    // x^2 - y and y^2 with their one pair: the S-pair row -y^3 reaches the pivot row y * y^2,
    // whose reduced form vanishes, so the image's only row is empty. Worked out on a fresh
    // thread, and again here after a certificate of x^2 - 1 and x y - y, whose image rows
    // (the form y of x y) this thread keeps for their storage: the same image.
    const Packed b = pack({mpoly_testing::q(2, "2,0:1;0,1:-1"), mpoly_testing::q(2, "0,2:1")}, 2, 8);
    const std::vector<SPair> pairs = {SPair{0, 1, b.basis[0].mons.front() + b.basis[1].mons.front()}};
    const std::uint64_t p = 2147483629;
    std::optional<mpoly::certify::Problem> pr;
    std::optional<mpoly::certify::PrimeImage> fresh;
    std::thread([&] {
        pr = mpoly::certify::prepare(b.basis, pairs, 2, 8, Order::DegRevLex);
        if (!pr) return;
        EXPECT_EQ(mpoly::certify::certify_spairs(b.basis, pairs, *pr), Outcome::Proven);
        fresh = mpoly::certify::prime_image(p, b.basis, *pr);
    }).join();
    ASSERT_TRUE(pr && fresh);
    ASSERT_EQ(fresh->rows.size(), 1u);
    EXPECT_TRUE(fresh->rows[0].empty() && fresh->all_zero);
    const Packed a = pack({mpoly_testing::q(2, "2,0:1;0,0:-1"), mpoly_testing::q(2, "1,1:1;0,1:-1")}, 2, 8);
    EXPECT_EQ(mpoly::certify::certify_spairs(a.basis, a.pairs, 2, 8, Order::DegRevLex), Outcome::Proven);
    const auto again = mpoly::certify::prime_image(p, b.basis, *pr);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->needed, fresh->needed);
    EXPECT_EQ(again->rows, fresh->rows);
    EXPECT_TRUE(again->all_zero);
}

// With one worker the primes come one at a time, and the integer values are reduced modulo
// two primes together: bases whose coefficients leave a word (the fixture's, scaled) are
// still proven, and the perturbed ones still fail, over the several primes they need.
TEST(Certify, OneWorkerOnIntegerCoefficients) {
    const char* before = std::getenv("QUORLIN_THREADS");
    const std::string saved = before ? before : "";
    setenv("QUORLIN_THREADS", "1", 1);
    std::size_t checked = 0;
    const BigInt big = BigInt(std::int64_t{1} << 62) * BigInt(2147483647) + BigInt(3);
    for (auto& [system, n, bits, p] : fixture_bases()) {
        if (checked == 4) break;
        for (std::size_t k = 0; k < p.basis.size(); k += 2)
            for (BigInt& c : p.basis[k].coeffs) c *= big;
        EXPECT_EQ(mpoly::certify::certify_spairs(p.basis, p.pairs, n, bits, Order::DegRevLex), Outcome::Proven)
            << system;
        std::size_t e = 0;
        for (std::size_t k = 1; k < p.basis.size(); ++k)
            if (p.basis[k].coeffs.size() > p.basis[e].coeffs.size()) e = k;
        p.basis[e].coeffs.back() += BigInt(1);
        EXPECT_NE(mpoly::certify::certify_spairs(p.basis, p.pairs, n, bits, Order::DegRevLex), Outcome::Proven)
            << system;
        ++checked;
    }
    if (before)
        setenv("QUORLIN_THREADS", saved.c_str(), 1);
    else
        unsetenv("QUORLIN_THREADS");
    EXPECT_EQ(checked, 4u);
}

// The S-pair tests behind the certificate: with QN_VQ_CERT=0, or when the certificate gives
// up (here at a size gate lowered to 0), the exact row reduction decides; QN_VQ_OLD (any
// value) selects the per-pair reduction by the basis. All give the same verdicts.
TEST(Certify, OtherSPairTests) {
    const auto q = [](const char* t) { return mpoly_testing::q(2, t); };
    const std::vector<mpoly::QPoly> good = {q("2,0:1;0,0:-1"), q("1,1:1;0,1:-1")};
    const std::vector<mpoly::QPoly> bad = {q("1,1:1;0,0:-1"), q("0,2:1;0,0:-2")};
    // A pair that needs a reducer row: x^2 - y, x y - 1, y^2 - x, the reduced DegRevLex basis
    // of {x^2 - y, x y - 1} (Singular), whose pair (x y - 1, y^2 - x) gives x^2 - y. With
    // 2x in place of x the pair leaves y, which nothing reduces.
    const std::vector<mpoly::QPoly> deep = {q("2,0:1;0,1:-1"), q("1,1:1;0,0:-1"), q("0,2:1;1,0:-1")};
    const std::vector<mpoly::QPoly> deep_gens = {q("2,0:1;0,1:-1"), q("1,1:1;0,0:-1")};
    constexpr std::uint64_t SG = mpoly::certify::SIZE_GATE;
    const struct {
        const char *cert, *old;
        std::uint64_t gate;
    } modes[] = {{"0", nullptr, SG}, {"00", nullptr, 0}, {nullptr, nullptr, 0}, {"0", "0", SG}, {nullptr, "", 0}};
    for (const auto& m : modes) {
        m.cert ? ::setenv("QN_VQ_CERT", m.cert, 1) : ::unsetenv("QN_VQ_CERT");
        m.old ? ::setenv("QN_VQ_OLD", m.old, 1) : ::unsetenv("QN_VQ_OLD");
        mpoly::certify::set_size_gate_for_tests(m.gate);
        const std::string mode = std::string(m.cert ? m.cert : "-") + "/" + (m.old ? m.old : "-") + "/" + std::to_string(m.gate);
        EXPECT_TRUE(mpoly::f4::verify_q(good, good, Order::DegRevLex).value()) << mode;
        EXPECT_FALSE(mpoly::f4::verify_q(bad, bad, Order::DegRevLex).value()) << mode;
        EXPECT_TRUE(mpoly::f4::verify_q(deep_gens, deep, Order::DegRevLex).value()) << mode;
        auto wrong = deep;
        wrong[2] = q("0,2:1;1,0:-2");
        EXPECT_FALSE(mpoly::f4::verify_q(wrong, wrong, Order::DegRevLex).value()) << mode;
    }
    ::unsetenv("QN_VQ_CERT");
    ::unsetenv("QN_VQ_OLD");
    mpoly::certify::set_size_gate_for_tests(SG);
}

// An element whose tail names one monomial twice (its coefficient split in two) is the same
// polynomial: the S-pair rows sum the two terms into one entry, and the verdicts do not change.
TEST(Certify, RepeatedTailMonomial) {
    const auto q = [](const char* t) { return mpoly_testing::q(2, t); };
    // x^2 - y, x y - 1, y^2 - x: the reduced DegRevLex basis of {x^2 - y, x y - 1} (Singular).
    const Packed p = pack({q("2,0:1;0,1:-1"), q("1,1:1;0,0:-1"), q("0,2:1;1,0:-1")}, 2, 10);
    for (const bool words : {false, true}) {
        Packed split = words ? as_words(p) : p;
        for (const std::int64_t last : {-1, -2}) {
            // y^2 - x written y^2 - 2x + x; with -2 the element becomes y^2 - 2x - x.
            ZElem& e = split.basis[2];
            e.mons.push_back(e.mons.back());
            if (words) {
                e.words.back() = -2;
                e.words.push_back(last == -1 ? 1 : -1);
            } else {
                e.coeffs.back() = BigInt(-2);
                e.coeffs.push_back(BigInt(last == -1 ? 1 : -1));
            }
            auto pr = mpoly::certify::prepare(split.basis, split.pairs, 2, 10, Order::DegRevLex);
            ASSERT_TRUE(pr.has_value());
            const Outcome o = mpoly::certify::certify_spairs(split.basis, split.pairs, *pr);
            // Each exact S-pair row holds one entry per column, by ascending column.
            for (std::size_t r = 0; r + 1 < pr->sstart.size(); ++r)
                for (std::size_t x = pr->sstart[r] + 1; x < pr->sstart[r + 1]; ++x)
                    EXPECT_LT(pr->sents[x - 1].col, pr->sents[x].col) << words << " row " << r;
            if (last == -1)
                EXPECT_EQ(o, Outcome::Proven) << words;
            else
                EXPECT_NE(o, Outcome::Proven) << words;
            split = words ? as_words(p) : p;
        }
    }
}

// The exact row reduction pair by pair: a row left with an entry that no reducer cancels
// fails, and the thread's scratch row is clean again for the next pair.
TEST(Certify, ExactRowReduction) {
    const auto q = [](const char* t) { return mpoly_testing::q(2, t); };
    const Packed bad = pack({q("1,1:1;0,0:-1"), q("0,2:1;0,0:-2")}, 2, 8);
    const Packed good = pack({q("2,0:1;0,1:-1"), q("1,1:1;0,0:-1"), q("0,2:1;1,0:-1")}, 2, 8);
    ASSERT_EQ(bad.pairs.size(), 1u);
    ASSERT_FALSE(good.pairs.empty());
    const auto pb = mpoly::certify::prepare(bad.basis, bad.pairs, 2, 8, Order::DegRevLex);
    const auto pg = mpoly::certify::prepare(good.basis, good.pairs, 2, 8, Order::DegRevLex);
    ASSERT_TRUE(pb && pg);
    for (int round = 0; round < 2; ++round) {
        EXPECT_FALSE(mpoly::f4::spair_row_reduces(bad.basis, bad.pairs, 0, *pb));
        for (std::size_t k = 0; k < good.pairs.size(); ++k)
            EXPECT_TRUE(mpoly::f4::spair_row_reduces(good.basis, good.pairs, k, *pg)) << k;
    }
    // Single-term elements: the S-polynomial is empty. No pairs: nothing to disprove.
    const Packed monos = pack({q("2,1:3"), q("1,2:5")}, 2, 8);
    const auto pm = mpoly::certify::prepare(monos.basis, monos.pairs, 2, 8, Order::DegRevLex);
    ASSERT_TRUE(pm);
    EXPECT_TRUE(mpoly::f4::spair_row_reduces(monos.basis, monos.pairs, 0, *pm));
    EXPECT_TRUE(mpoly::f4::spairs_reduce_to_zero(bad.basis, {}, *pb));
    // x^63 y^2 - y^64 and y^70 - 1: a pair's half leaves the packing.
    const Packed high = pack({q("63,2:1;0,64:-1"), q("0,70:1;0,0:-1")}, 2, 8);
    EXPECT_FALSE(mpoly::certify::prepare(high.basis, high.pairs, 2, 8, Order::DegRevLex));
}

}  // namespace
