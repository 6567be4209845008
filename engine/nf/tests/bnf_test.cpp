// Roots of unity, "nf_data" and the class-group computation of number fields. Expected values
// from PARI/GP (nfinit, bnfinit under GRH, nfrootsof1; scripts/oracles/nf_bnf.gp and
// nf_orders.gp) and from the worked examples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>

#include "arith/hnf.hpp"
#include "bigint/xorshift.hpp"
#include "bnf_internal.hpp"
#include "bigint/xorshift.hpp"
#include "classgroup/linalg.hpp"
#include "core/parallel.hpp"
#include "nf/requests.hpp"
#include "nf/grh.hpp"
#include "nf/prime.hpp"
#include "qn_testing.hpp"

namespace bnf_test {

namespace {

using nf::Poly;

struct Field {
    Poly f;
    std::vector<std::string> after;   // the words after the colon
};

// Lines "<tag> n a0 .. an : ..." of a fixture with the given tag.
std::vector<Field> fixture(const std::string& file, char tag) {
    std::vector<Field> out;
    for (const std::string& line : qn_testing::fixture_lines("engine/nf/tests/data/" + file)) {
        std::istringstream s(line);
        std::string t, w;
        std::size_t n = 0;
        s >> t >> n;
        if (t[0] != tag) continue;
        Field l;
        for (std::size_t i = 0; i <= n; ++i) {
            s >> w;
            l.f.push_back(BigInt::from_str(w).value());
        }
        s >> w;   // ":"
        while (s >> w) l.after.push_back(w);
        out.push_back(std::move(l));
    }
    return out;
}

std::string text(const Poly& f) {
    std::string s;
    for (const auto& c : f) s += c.to_string() + " ";
    return s;
}

BigInt big(const std::string& s) { return BigInt::from_str(s).value(); }

// The fields of both class-group fixtures.
std::vector<Field> class_group_fields() {
    std::vector<Field> fields = fixture("nf_bnf.txt", 'b');
    for (Field& l : fixture("nf_bnf_random.txt", 'b')) fields.push_back(std::move(l));
    return fields;
}

TEST(NfData, SignatureAndRootsOfUnityAgreeWithPari) {
    const auto fields = class_group_fields();
    ASSERT_GE(fields.size(), 100u);
    for (const Field& l : fields) {
        const auto d = nf::requests::nf_data({l.f});
        ASSERT_TRUE(d.ok()) << text(l.f) << d.error();
        EXPECT_EQ(d->disc, big(l.after[0])) << text(l.f);
        EXPECT_EQ(d->r1, std::stoul(l.after[1])) << text(l.f);
        EXPECT_EQ(d->r2, std::stoul(l.after[2])) << text(l.f);
        EXPECT_EQ(d->w, std::stoul(l.after[3])) << text(l.f);
        EXPECT_TRUE(d->w_proven) << text(l.f);
    }
}

TEST(NfData, BasisAndIndexAgreeWithPari) {
    // "o n a0 .. an : disc index den b11 .. bnn", the basis in row Hermite form.
    const auto fields = fixture("nf_orders.txt", 'o');
    ASSERT_GE(fields.size(), 30u);
    for (const Field& l : fields) {
        const std::size_t n = l.f.size() - 1;
        const auto d = nf::requests::nf_data({l.f});
        ASSERT_TRUE(d.ok()) << text(l.f) << d.error();
        EXPECT_EQ(d->degree, n);
        EXPECT_EQ(d->disc, big(l.after[0])) << text(l.f);
        EXPECT_EQ(d->index, big(l.after[1])) << text(l.f);
        EXPECT_EQ(d->den, big(l.after[2])) << text(l.f);
        nf::zlin::ZMatrix basis;
        for (std::size_t i = 0; i < n; ++i) {
            basis.emplace_back();
            for (std::size_t j = 0; j < n; ++j) basis.back().push_back(big(l.after[3 + i * n + j]));
        }
        EXPECT_EQ(d->basis, basis) << text(l.f);
    }
}

TEST(NfData, Edges) {
    // Q: w = 2 without any enumeration.
    const auto q = nf::requests::nf_data({{BigInt(-5), BigInt(1)}});
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->disc, BigInt(1));
    EXPECT_EQ(q->r1, 1u);
    EXPECT_EQ(q->w, 2u);
    EXPECT_TRUE(q->w_proven);
    EXPECT_EQ(nf::requests::nf_data({{BigInt(0), BigInt(0), BigInt(1)}}).error(), "the defining polynomial must be irreducible");
    EXPECT_EQ(nf::requests::nf_data({{BigInt(1), BigInt(1), BigInt(0)}}).error(),
              "the defining polynomial must be monic with integer coefficients, of degree >= 1");
    // The 23rd cyclotomic field (degree 22): w = 46, proven by the bound from the residue fields.
    Poly phi23(23, BigInt(1));
    const auto c = nf::requests::nf_data({phi23});
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->w, 46u);
    EXPECT_TRUE(c->w_proven);
}

TEST(Bnf, AgreesWithPari) {
    // "b n a0 .. an : disc r1 r2 w h k c1 .. ck R"; the fields of discriminant beyond 10^22
    // take seconds to minutes: bench/nf_bnf_large_bench.cpp checks them. No field of degree
    // at most 8 and discriminant below 10^30 in either fixture may fail to converge.
    std::size_t fields = 0;
    for (const Field& l : class_group_fields()) {
        if (big(l.after[0]).abs() > BigInt(10).pow(22)) continue;
        ++fields;
        const auto b = nf::requests::bnf({l.f});
        ASSERT_TRUE(b.ok()) << text(l.f) << b.error();
        EXPECT_EQ(b->disc, big(l.after[0])) << text(l.f);
        EXPECT_EQ(b->r1, std::stoul(l.after[1])) << text(l.f);
        EXPECT_EQ(b->r2, std::stoul(l.after[2])) << text(l.f);
        EXPECT_EQ(b->w, std::stoul(l.after[3])) << text(l.f);
        EXPECT_EQ(b->h, big(l.after[4])) << text(l.f);
        EXPECT_TRUE(b->certified) << text(l.f);
        const std::size_t k = std::stoul(l.after[5]);
        std::vector<BigInt> cyc;
        for (std::size_t i = 0; i < k; ++i) cyc.push_back(big(l.after[6 + i]));
        std::vector<BigInt> ours = b->cyc;
        std::sort(ours.begin(), ours.end(), [](const BigInt& x, const BigInt& y) { return x > y; });
        EXPECT_EQ(ours, cyc) << text(l.f);
        const std::string R = l.after[6 + k];
        // PARI's regulator has 15 significant digits.
        if (b->r1 + b->r2 == 1) EXPECT_EQ(b->regulator, "1") << text(l.f);
        else EXPECT_NEAR(std::stod(b->regulator), std::stod(R), 6e-15 * std::stod(R)) << text(l.f) << " " << b->regulator << " vs " << R;
    }
    EXPECT_GE(fields, 90u);
}

TEST(Grh, Dilogarithms) {
    // PARI/GP polylog(2, z) and imag(polylog(2, I/2)).
    EXPECT_NEAR(nf::grh::li2(0.3), 0.32612951007547607, 1e-15);
    EXPECT_NEAR(nf::grh::li2(0.9), 1.2997147230049587, 1e-14);
    EXPECT_NEAR(nf::grh::ti2(0.5), 0.48722235829452236, 1e-15);
    // No prime ideals at all: l has no prime term, and no witness below U gives U.
    const nf::grh::Explicit e = nf::grh::Explicit::make({}, 2, 0, 3, 50);
    EXPECT_EQ(e.ell(0), 0.0);
    EXPECT_EQ(e.sum_w, std::vector<double>{0.0});
}

TEST(UnitLattice, Pieces) {
    using nf::bnf::FixedRows;
    // x (3) = 0 mod 6 for x in 2Z; x (0) = 0 for every x.
    EXPECT_EQ(nf::zlin::kernel_lattice({{BigInt(3)}}, BigInt(6)), FixedRows{{BigInt(2)}});
    EXPECT_EQ(nf::zlin::kernel_lattice({{BigInt(0)}}, BigInt(6)), FixedRows{{BigInt(1)}});
    EXPECT_TRUE(nf::zlin::kernel_lattice({}, BigInt(6)).empty());
    // Column 1 depends on column 0 for these rows: columns 0 and 2 are used.
    const auto x = nf::bnf::solve_rows({{BigInt(1), BigInt(2), BigInt(3)}, {BigInt(2), BigInt(4), BigInt(7)}},
                                       {BigInt(3), BigInt(6), BigInt(10)});
    ASSERT_TRUE(x.has_value());
    EXPECT_EQ(*x, (std::vector<Rational>{Rational(1), Rational(1)}));
    EXPECT_FALSE(nf::bnf::inverse_f64({{BigInt(1), BigInt(2)}, {BigInt(2), BigInt(4)}}, 0).has_value());
    // Rank 1: b and b/2 (rounded) give the lattice of b/2, the determinant halved; half of an
    // odd entry rounds up.
    const FixedRows c = {{BigInt(1000000001)}, {BigInt(500000001)}};
    const auto l = nf::bnf::unit_lattice(c, 1, BigInt(1), 8);
    ASSERT_TRUE(l.has_value());
    EXPECT_EQ(l->first, FixedRows{{BigInt(500000001)}});
    EXPECT_EQ(l->second, BigInt(500000001));
    // Rank 0: the empty basis and 1; rank 1 without candidates: nothing.
    const auto empty = nf::bnf::unit_lattice(c, 0, BigInt(1), 8);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->first.empty());
    EXPECT_EQ(empty->second, BigInt(1));
    EXPECT_FALSE(nf::bnf::unit_lattice({}, 1, BigInt(1), 8).has_value());
}

TEST(UnitLattice, SolveRowsSatisfiesEveryColumn) {
    // Square systems of 1 to 14 rows (the fraction-free route and the inverse beyond it) with
    // entries of up to 320 bits and a zero in the first pivot place: x rows = target exactly,
    // every x_i reduced, for solutions with large and with small denominators.
    nmod::Xorshift rng{0x5eed1234};
    const auto entry = [&](int words) {
        BigInt v(0);
        for (int w = 0; w < words; ++w) v = (v << 64) + BigInt(rng());
        return (rng() & 1) ? -v : v;
    };
    for (std::size_t n = 1; n <= 14; ++n) {
        nf::bnf::FixedRows rows(n, std::vector<BigInt>(n));
        for (auto& row : rows)
            for (auto& a : row) a = entry(1 + static_cast<int>(rng() % 5));
        if (n > 1) rows[0][0] = BigInt(0);
        // target = 2 y rows + (0, 1, ..., n - 1): most of its solutions have denominators.
        std::vector<BigInt> y(n), target(n);
        for (auto& v : y) v = entry(2);
        for (std::size_t c = 0; c < n; ++c) {
            target[c] = BigInt(static_cast<std::int64_t>(c));
            for (std::size_t e = 0; e < n; ++e) target[c] += BigInt(2) * y[e] * rows[e][c];
        }
        const auto x = nf::bnf::solve_rows(rows, target);
        ASSERT_TRUE(x.has_value()) << n;
        for (std::size_t c = 0; c < n; ++c) {
            Rational s(BigInt(0));
            for (std::size_t e = 0; e < n; ++e) s = s + (*x)[e] * Rational(rows[e][c]);
            EXPECT_EQ(s, Rational(target[c])) << n << " " << c;
        }
        for (const auto& xi : *x) {
            EXPECT_TRUE(xi.den().is_positive());
            EXPECT_EQ(xi.num().gcd(xi.den()), BigInt(1));
        }
        // A target with a known small solution: x = (y_0 + 1/2, y_1 - 2/3, y_2, ...) with small
        // y, from the first row doubled and the second tripled.
        for (auto& a : rows[0]) a *= BigInt(2);
        if (n > 1)
            for (auto& a : rows[1]) a *= BigInt(3);
        std::vector<Rational> known;
        for (std::size_t e = 0; e < n; ++e)
            known.push_back(Rational(static_cast<std::int64_t>(rng() % 2001) - 1000) +
                            (e == 0 ? Rational::ratio(1, 2) : e == 1 ? Rational::ratio(-2, 3) : Rational(0)));
        for (std::size_t c = 0; c < n; ++c) {
            Rational t(0);
            for (std::size_t e = 0; e < n; ++e) t += known[e] * Rational(rows[e][c]);
            ASSERT_TRUE(t.is_integer());
            target[c] = t.num();
        }
        EXPECT_EQ(nf::bnf::solve_rows(rows, target), known) << n;
    }
}

TEST(UnitLattice, RegulatorBounds) {
    using nf::bnf::FixedRows;
    // Fewer units than the rank: no bounds, no retry.
    const auto few = nf::bnf::regulator_bounds({}, {}, {{BigInt(1) << 40}}, 20);
    ASSERT_TRUE(std::holds_alternative<nf::bnf::BoundsFailure>(few));
    EXPECT_FALSE(std::get<nf::bnf::BoundsFailure>(few).retry);
    // Rank 1, units 6b and 4b of b = 1.5 at 40 bits: the lattice they span is 2b, R = 3.
    const BigInt b = BigInt(3) << 39;
    const auto r = nf::bnf::regulator_bounds({{BigInt(6) * b}, {BigInt(4) * b}}, {1.0, 1.0}, {{BigInt(2) * b}}, 40);
    ASSERT_TRUE(std::holds_alternative<nf::bnf::RegulatorBounds>(r));
    const auto& rb = std::get<nf::bnf::RegulatorBounds>(r);
    EXPECT_EQ(rb.regulator, BigInt(2) * b);
    EXPECT_LE(rb.lo, 3.0);
    EXPECT_GE(rb.hi, 3.0);
    EXPECT_LT(rb.hi - rb.lo, 1e-9);
    // Errors that swamp the precision: retry.
    const auto wide = nf::bnf::regulator_bounds({{BigInt(6) * b}, {BigInt(4) * b}}, {1e12, 1e12}, {{BigInt(2) * b}}, 40);
    ASSERT_TRUE(std::holds_alternative<nf::bnf::BoundsFailure>(wide));
    EXPECT_TRUE(std::get<nf::bnf::BoundsFailure>(wide).retry);
}

TEST(BnfRelations, NormEquationsHold) {
    // Every relation: |N(element)| = prod N(P)^e, N(P) = p^f.
    for (const auto& f : {Poly{BigInt(-19), BigInt(0), BigInt(0), BigInt(1)},
                          Poly{BigInt(11), BigInt(5), BigInt(3), BigInt(0), BigInt(1)}}) {
        const auto r = nf::requests::bnf_relations({f, {101}});
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(r->rels.size(), r->elems.size());
        bool has_101 = false;
        for (const auto& P : r->fb) has_101 = has_101 || P.p == 101;
        EXPECT_TRUE(has_101);
        const nf::Order o = nf::Order::equation_order(f);
        for (std::size_t i = 0; i < r->rels.size(); ++i) {
            const auto& [num, den] = r->elems[i];
            // The norm of num / den: det of multiplication by num on Z[x], over den^n.
            std::vector<std::vector<BigInt>> m;
            for (std::size_t j = 0; j < o.n(); ++j) {
                nf::Elem e(o.n(), BigInt(0));
                e[j] = BigInt(1);
                m.push_back(o.mul(num, e));
            }
            BigInt norm = classgroup::linalg::det(m).abs();
            BigInt expected = den.pow(static_cast<std::uint32_t>(o.n()));
            for (const auto& [c, e] : r->rels[i])
                expected *= BigInt(r->fb[c].p).pow(r->fb[c].f * static_cast<std::uint32_t>(e));
            EXPECT_EQ(norm, expected) << i;
        }
    }
    EXPECT_EQ(nf::requests::bnf_relations({{BigInt(-5), BigInt(1)}, {}}).error(), "the degree must be at least 2");
    EXPECT_EQ(nf::requests::bnf_relations({{BigInt(1), BigInt(2)}, {}}).error(),
              "the defining polynomial must be monic with integer coefficients, of degree >= 1");
    EXPECT_EQ(nf::requests::bnf_relations({{BigInt(1), BigInt(0), BigInt(1)}, {1000}}).error(), "1000 is not prime");
    EXPECT_EQ(nf::requests::bnf_relations({{BigInt(1), BigInt(0), BigInt(1)}, {4294967311}}).error(),
              "primes above p >= 2^32 are not supported (p = 4294967311)");
}

TEST(Bnf, Edges) {
    const auto q = nf::requests::bnf({{BigInt(-5), BigInt(1)}});
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->regulator, "1");
    EXPECT_EQ(q->h, BigInt(1));
    EXPECT_TRUE(q->certified && q->w_proven);
    EXPECT_EQ(nf::requests::bnf({{BigInt(0), BigInt(0), BigInt(1)}}).error(), "the defining polynomial must be irreducible");
    // The same field twice gives the same answer, relations included.
    const Poly f{BigInt(7), BigInt(0), BigInt(0), BigInt(-2), BigInt(0), BigInt(0), BigInt(1)};
    const auto a = nf::requests::bnf_relations({f, {}}), b = nf::requests::bnf_relations({f, {}});
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(a->bnf.regulator, b->bnf.regulator);
    EXPECT_EQ(a->rels, b->rels);
    EXPECT_EQ(a->elems, b->elems);
    // And the same at 1 and at 8 threads.
    for (const int threads : {1, 8}) {
        const auto c = qn::run_in_pool(threads, [&] { return nf::requests::bnf_relations({f, {}}); });
        ASSERT_TRUE(c.ok());
        EXPECT_EQ(c->bnf.regulator, a->bnf.regulator);
        EXPECT_EQ(c->bnf.h, a->bnf.h);
        EXPECT_EQ(c->rels, a->rels);
    }
}

// The estimate line writes the lower bound for log hR in plain decimals, however small.
TEST(Bnf, EstimateLineInDecimals) {
    setenv("TLX_DEBUG", "", 1);
    testing::internal::CaptureStderr();
    const auto r = nf::bnf::bnfinit_with({BigInt(-10), BigInt(0), BigInt(1)}, {});
    const std::string trace = testing::internal::GetCapturedStderr();
    unsetenv("TLX_DEBUG");
    ASSERT_TRUE(r.ok());
    const std::string line = trace.substr(0, trace.find('\n'));
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(  log hR >= Some\(-?[0-9]+\.[0-9]+\) \(estimate -?[0-9]+\.[0-9]{6}\) at [0-9]+\.[0-9] ms)")))
        << line;
}

// The calibration of the unit precision skips the unit logarithms at 48 bits when their
// error bound shows every entry within 1 of the 112-bit one; TLX_CHECK turns that off. Both
// routes must report the same error and precision, for fields whose 48-bit error is nothing
// (the sextic, x^3 - 11, x^8 + x + 5) and one where it is large (x^8 + 1000x + 1).
TEST(Bnf, CalibrationWithoutTheLowLogarithmsAgrees) {
    const auto kernel_lines = [](const Poly& f, bool check) {
        setenv("TLX_DEBUG", "", 1);
        setenv("TLX_NOCERT", "", 1);
        if (check) setenv("TLX_CHECK", "", 1);
        testing::internal::CaptureStderr();
        const auto r = nf::bnf::bnfinit_with(f, {});
        const std::string trace = testing::internal::GetCapturedStderr();
        unsetenv("TLX_DEBUG");
        unsetenv("TLX_NOCERT");
        unsetenv("TLX_CHECK");
        EXPECT_TRUE(r.ok());
        std::string lines;
        std::istringstream in(trace);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("  kernel:", 0) == 0) lines += line.substr(0, line.rfind(" at ")) + "\n";
        return lines;
    };
    const std::vector<Poly> fields = {
        {BigInt(7), BigInt(0), BigInt(0), BigInt(-2), BigInt(0), BigInt(0), BigInt(1)},
        {BigInt(-11), BigInt(0), BigInt(0), BigInt(1)},
        {BigInt(5), BigInt(1), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(1)},
        {BigInt(1), BigInt(1000), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(1)},
    };
    for (const Poly& f : fields) {
        const std::string quick = kernel_lines(f, false);
        EXPECT_FALSE(quick.empty());
        EXPECT_EQ(quick, kernel_lines(f, true)) << f.back();
    }
}

TEST(NormContext, NormsAreExact) {
    // |N(x)| from residues and the images of x against the determinant of multiplication by
    // x: coordinates of 1 to 56 bits, in words and as big integers, and elements close to
    // a + b theta with a root of f near -a / b (one image tiny, the coordinates not).
    nmod::Xorshift rng{20};
    for (const Poly& f : {Poly{BigInt(1), BigInt(1000), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(1)},
                          Poly{BigInt(7), BigInt(0), BigInt(0), BigInt(-2), BigInt(0), BigInt(0), BigInt(1)},
                          Poly{BigInt(-1000003), BigInt(0), BigInt(0), BigInt(1)}}) {
        const auto m = nf::order::maximal_order_assuming(f);
        ASSERT_TRUE(m.ok());
        const nf::Order& o = m->order;
        const auto e = nf::Embeddings::make(o);
        ASSERT_TRUE(e.ok());
        const nf::bnf::NormContext c(o, *e);
        const std::size_t n = o.n();
        for (int t = 0; t < 300; ++t) {
            const int bits = 1 + t % 56;
            std::vector<std::int64_t> x(n);
            for (auto& v : x) v = static_cast<std::int64_t>(rng() >> (64 - bits)) - (std::int64_t{1} << (bits - 1));
            if (t % 3 == 0) {
                // x = x_0 w_0 + x_1 w_1 with x_0 cancelling x_1 w_1 at the first place.
                const double a = e->basis_values[1][0].re, b = e->basis_values[0][0].re;
                x.assign(n, 0);
                x[1] = static_cast<std::int64_t>(rng() >> (64 - std::min(bits, 40))) + 1;
                x[0] = -static_cast<std::int64_t>(std::llround(static_cast<double>(x[1]) * a / b));
            }
            const nf::Elem xe(x.begin(), x.end());
            std::vector<std::vector<BigInt>> mat;
            for (std::size_t j = 0; j < n; ++j) {
                nf::Elem w(n, BigInt(0));
                w[j] = BigInt(1);
                mat.push_back(o.mul(xe, w));
            }
            const BigInt exact = classgroup::linalg::det(mat).abs();
            if (exact.is_zero()) continue;
            const auto s = e->sigma(xe);
            for (const auto& N : {c.norm(std::span<const std::int64_t>(x), *e, s), c.norm(xe, *e, s), c.norm(xe, *e)}) {
                // Nothing only where the norm may pass the product of the primes.
                if (N) EXPECT_EQ(*N, exact) << t;
                else EXPECT_GT(exact.bits(), 300u) << t;
            }
        }
    }
}

TEST(IdealMul, HermiteFormOfTheProducts) {
    // P Q for prime ideals above small primes (norms below 2^31, so in words) against the
    // Hermite form of all products p_i q_j and N(P) N(Q) Z^n, in a field with a ramified
    // prime (x^3 - 1000003 at 3 and 1000003) and in x^8 + x + 5.
    for (const Poly& f : {Poly{BigInt(-1000003), BigInt(0), BigInt(0), BigInt(1)},
                          Poly{BigInt(5), BigInt(1), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(0), BigInt(1)}}) {
        const auto m = nf::order::maximal_order_assuming(f);
        ASSERT_TRUE(m.ok());
        const nf::Order& o = m->order;
        const auto e = nf::Embeddings::make(o);
        ASSERT_TRUE(e.ok());
        const BigInt d = o.disc();
        std::vector<nf::PrimeIdeal> ideals;
        for (const std::uint64_t p : {2, 3, 5, 7, 11, 1000003}) {
            const auto ps = nf::prime::decompose(o, d, p);
            ASSERT_TRUE(ps.ok());
            for (const auto& P : *ps)
                if (P.norm().bits() <= 24) ideals.push_back(P);
        }
        const nf::bnf::Field field{o, BigInt(1), *e, {}, {}, 0, 0, nf::bnf::NormContext(o, *e), {}, {}, {}, {}, {}, {}};
        const std::size_t n = o.n();
        for (const auto& P : ideals)
            for (const auto& Q : ideals) {
                if ((P.norm() * Q.norm()).bits() > 31) continue;
                nf::zlin::ZMatrix rows;
                for (const auto& a : P.basis)
                    for (const auto& b : Q.basis) rows.push_back(o.mul(a, b));
                for (std::size_t i = 0; i < n; ++i) {
                    nf::zlin::ZRow r(n, BigInt(0));
                    r[i] = P.norm() * Q.norm();
                    rows.push_back(std::move(r));
                }
                EXPECT_EQ(nf::bnf::ideal_mul(field, P.basis, Q.basis), hnf::hnf(rows)) << P.p << " " << Q.p;
            }
    }
}

}  // namespace

}  // namespace bnf_test
