// Univariate rational polynomials and the polynomial views of expressions: the defining
// examples, invariants on random polynomials, and SymPy's coefficients, degrees, resultants,
// gcds, factorisations and real-root counts (fixture from scripts/oracles/sym_poly_fixture.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "qn_testing.hpp"
#include "sym/err.hpp"
#include "sym/expand.hpp"
#include "sym/parse.hpp"
#include "sym/poly.hpp"
#include "sym/print.hpp"
#include "sym/qpoly.hpp"

namespace qpoly_test {

using namespace sym;

namespace {

// Text without a slash is read as one integer; otherwise it is cut at the first slash, so "-1/2"
// becomes -1 and 2. Each part must be a valid integer, because the parse results are dereferenced
// without a test.
Rational Q(const std::string& t) {
    const std::size_t s = t.find('/');
    if (s == std::string::npos) return Rational(*BigInt::from_str(t));
    return Rational(*BigInt::from_str(t.substr(0, s)), *BigInt::from_str(t.substr(s + 1)));
}

// Coefficients run from the constant term upwards, so {"-1", "0", "1"} is x^2 - 1. They are given
// as text so that fractions such as "-1/2" fit in the same list.
QPoly QP(std::initializer_list<const char*> cs) {
    std::vector<Rational> v;
    for (const char* c : cs) v.push_back(Q(c));
    return QPoly(std::move(v));
}

// The order is again constant term first: "-2,0,1" is x^2 - 2. Empty text gives an empty
// coefficient list.
QPoly from_list(const std::string& t) {
    std::vector<Rational> v;
    std::stringstream in(t);
    std::string c;
    while (std::getline(in, c, ',')) v.push_back(Q(c));
    return QPoly(std::move(v));
}

std::string show(const QPoly& p) { return print::str(p.to_expr(expr::sym("x"))); }

// Empty fields between tabs are kept, but getline yields nothing after a final tab, so a line
// ending in one has no last empty field. An empty line gives no fields, hence the test in fixture
// before r[0] is read.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> r;
    std::stringstream in(line);
    std::string f;
    while (std::getline(in, f, '\t')) r.push_back(f);
    return r;
}

// The kind stays in field 0, so a row's data starts at r[1]. A kind that does not occur gives an
// empty result rather than a failure.
std::vector<std::vector<std::string>> fixture(const std::string& kind) {
    std::vector<std::vector<std::string>> rows;
    for (const std::string& line : qn_testing::fixture_lines("engine/sym/tests/data/sym_poly.tsv")) {
        auto r = split(line);
        if (!r.empty() && r[0] == kind) rows.push_back(std::move(r));
    }
    return rows;
}

// The degree is exactly deg, because a zero leading coefficient is replaced by 1. The result is
// therefore never the zero polynomial, and the random test can divide by it. The state s is
// advanced through the reference, so successive calls continue one sequence.
QPoly random_poly(std::uint64_t& s, int deg) {
    std::vector<Rational> v;
    for (int i = 0; i <= deg; ++i) {
        // The cast to a signed type comes before the subtraction, so remainder 0 gives -9 instead
        // of wrapping around; the range is -9 to 9.
        const auto n = static_cast<std::int64_t>(nmod::xorshift_next(s) % 19) - 9;
        const auto d = static_cast<std::int64_t>(nmod::xorshift_next(s) % 4) + 1;
        v.push_back(Rational::ratio(n, d));
    }
    if (v.back().is_zero()) v.back() = Rational(1);
    return QPoly(std::move(v));
}

std::string value_error(auto&& f) {
    try {
        f();
    } catch (const SymError& e) {
        return std::string(e.kind_name()) + ": " + e.text();
    }
    return "no failure";
}

}  // namespace

TEST(QPoly, DefiningExamples) {
    EXPECT_EQ(QP({"1", "2", "0", "0"}).len(), 2u);
    EXPECT_TRUE(QP({"0", "0"}).is_zero());
    EXPECT_EQ(QP({"3"}).coeff(7), Rational());
    EXPECT_EQ(QPoly().eval(Rational(5)), Rational());

    // A dividend of lower degree than the divisor is returned whole as the remainder, with
    // quotient zero.
    auto [q1, r1] = QP({"1", "1"}).divrem(QP({"0", "0", "1"}));
    EXPECT_TRUE(q1.is_zero());
    EXPECT_EQ(r1, QP({"1", "1"}));
    auto [q2, r2] = QP({"-1", "0", "1"}).divrem(QP({"-1", "1"}));
    EXPECT_EQ(q2, QP({"1", "1"}));
    EXPECT_TRUE(r2.is_zero());
    EXPECT_EQ(qn_testing::panic_message([] { QP({"1"}).divrem(QPoly()); }), "QPoly division by zero");

    // The gcd is made monic, so constant factors vanish: 2x + 2 and 4x + 4 give x + 1, and 3 with
    // zero gives 1. Two zeros have gcd zero.
    EXPECT_EQ(QP({"2", "2"}).gcd(QP({"4", "4"})), QP({"1", "1"}));
    EXPECT_TRUE(QPoly().gcd(QPoly()).is_zero());
    EXPECT_EQ(QP({"3"}).gcd(QPoly()), QP({"1"}));

    // The cofactors satisfy s*a + t*b = g. Here x - 1 divides x^2 - 1, so g is the second operand
    // itself, with s = 0 and t = 1. Two zero inputs give the fixed answer 0, 1, 0.
    auto [g, s, t] = QP({"-1", "0", "1"}).xgcd(QP({"-1", "1"}));
    EXPECT_EQ(g, QP({"-1", "1"}));
    EXPECT_TRUE(s.is_zero());
    EXPECT_EQ(t, QP({"1"}));
    auto [g0, s0, t0] = QPoly().xgcd(QPoly());
    EXPECT_TRUE(g0.is_zero());
    EXPECT_EQ(s0, QP({"1"}));
    EXPECT_TRUE(t0.is_zero());

    // Against x - 2 the resultant is x^2 + 1 at its root, 2^2 + 1 = 5. A shared root gives 0. A
    // constant is raised to the other polynomial's degree, so 2 against x^3 gives 2^3 = 8 in
    // either order, and two constants give 1.
    EXPECT_EQ(QP({"1", "0", "1"}).resultant(QP({"-2", "1"})), Rational(5));
    EXPECT_EQ(QP({"-1", "0", "1"}).resultant(QP({"-1", "1"})), Rational());
    EXPECT_EQ(QP({"2"}).resultant(QP({"0", "0", "0", "1"})), Rational(8));
    EXPECT_EQ(QP({"0", "0", "0", "1"}).resultant(QP({"2"})), Rational(8));
    EXPECT_EQ(QP({"2"}).resultant(QP({"3"})), Rational(1));
    EXPECT_EQ(QPoly().resultant(QP({"1", "1"})), Rational());
    EXPECT_EQ(qpoly::pow_q(Rational::ratio(-2, 3), 3), Rational::ratio(-8, 27));
    EXPECT_EQ(qpoly::pow_q(Rational(), 0), Rational(1));

    // The expected value is one plus the largest ratio of a lower coefficient to the leading one:
    // for 2x^2 - 3x + 1 that is 1 + 3/2 = 5/2. A constant has no lower coefficients and gives 1.
    EXPECT_EQ(QP({"1", "-3", "2"}).root_bound(), Rational::ratio(5, 2));
    EXPECT_EQ(QP({"7"}).root_bound(), Rational(1));

    const QPoly x2m1 = QP({"-1", "0", "1"});
    // Both endpoints are excluded: the roots -1 and 1 do not count on the interval from -1 to 1,
    // and moving one end outwards to -2 or 2 gains one root. A reversed interval counts none.
    // Repeated roots count once, as the double root below shows.
    EXPECT_EQ(x2m1.count_real_roots(Rational(-1), Rational(1)), 0u);
    EXPECT_EQ(x2m1.count_real_roots(Rational(-2), Rational(1)), 1u);
    EXPECT_EQ(x2m1.count_real_roots(Rational(-1), Rational(2)), 1u);
    EXPECT_EQ(x2m1.count_real_roots(Rational(-2), Rational(2)), 2u);
    EXPECT_EQ(x2m1.count_real_roots(Rational(2), Rational(-2)), 0u);
    // (x - 1)^2 (x + 1)
    EXPECT_EQ(QP({"1", "-1", "-1", "1"}).count_real_roots(Rational(-2), Rational(2)), 2u);
    EXPECT_EQ(QP({"4"}).count_real_roots(Rational(-2), Rational(2)), 0u);

    // The constant 2 of 2x^2 - 2 is dropped and the factors come out monic with their
    // multiplicities. Constants and zero therefore have an empty list.
    const auto f = QP({"-2", "0", "2"}).factor();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0], std::make_pair(QP({"-1", "1"}), 1u));
    EXPECT_EQ(f[1], std::make_pair(QP({"1", "1"}), 1u));
    EXPECT_TRUE(QP({"5"}).factor().empty());
    EXPECT_TRUE(QPoly().factor().empty());

    const std::vector<Rational> half_third{Rational::ratio(1, 2), Rational::ratio(-1, 3)};
    // The rational factor takes the sign that makes the leading integer positive: 1/2 - x/3 = -1/6
    // * (2x - 3). Zero, given as an empty list or as a single 0, yields factor 0 and no integers.
    auto [c, ints] = poly::to_zpoly(half_third);
    EXPECT_EQ(c, Rational::ratio(-1, 6));
    EXPECT_EQ(ints, (std::vector<BigInt>{-3, 2}));
    EXPECT_EQ(poly::to_zpoly(std::vector<Rational>{}), std::make_pair(Rational(), std::vector<BigInt>{}));
    EXPECT_EQ(poly::to_zpoly(std::vector<Rational>{Rational()}), std::make_pair(Rational(), std::vector<BigInt>{}));

    EXPECT_EQ(show(QP({"1", "-1/2", "3"})), "3*x^2 - 1/2*x + 1");
    EXPECT_EQ(show(QPoly()), "0");
}

// Build the answers, then the questions: products, quotients and gcds of random polynomials
// satisfy their defining identities.
TEST(QPoly, RandomIdentities) {
    // A fixed seed makes each run test the same polynomials, so a failure can be repeated.
    std::uint64_t s = 0x5eed0001;
    for (int round = 0; round < 60; ++round) {
        const QPoly a = random_poly(s, static_cast<int>(nmod::xorshift_next(s) % 7));
        const QPoly b = random_poly(s, static_cast<int>(nmod::xorshift_next(s) % 5));
        const QPoly h = random_poly(s, static_cast<int>(nmod::xorshift_next(s) % 3) + 1);
        // schoolbook product, coefficient by coefficient
        std::vector<Rational> ab(a.len() + b.len() - 1);
        // Neither a nor b is zero, so both lengths are at least 1 and the size of ab cannot wrap.
        // Lengths 3 and 2 give 4 slots, and the highest index is 2 + 1 = 3.
        for (std::size_t i = 0; i < a.len(); ++i)
            for (std::size_t j = 0; j < b.len(); ++j) ab[i + j] += a.coeff(i) * b.coeff(j);
        EXPECT_EQ(a.mul(b), QPoly(ab));
        auto [q, r] = a.divrem(b);
        // This identity and the degree bound on the next line together determine quotient and
        // remainder uniquely. For a constant b the remainder must be zero, whose degree has to
        // compare below 0.
        EXPECT_EQ(q.mul(b).add(r), a);
        EXPECT_LT(r.degree(), b.degree());
        EXPECT_EQ(a.mul(b).div_exact(b), a);
        const QPoly ah = a.mul(h), bh = b.mul(h);
        const QPoly g = ah.gcd(bh);
        EXPECT_EQ(g.lc(), Rational(1));
        EXPECT_TRUE(ah.divrem(g).second.is_zero());
        EXPECT_TRUE(bh.divrem(g).second.is_zero());
        // The comparison is not an equality because a and b may share a factor of their own, which
        // makes the gcd larger than h.
        EXPECT_GE(g.degree(), h.degree());
        auto [g2, u, v] = ah.xgcd(bh);
        EXPECT_EQ(g2, g);
        EXPECT_EQ(u.mul(ah).add(v.mul(bh)), g);
        // res(f, g) = (-1)^(deg f deg g) res(g, f), and it vanishes exactly on a common factor
        const Rational rab = a.resultant(b), rba = b.resultant(a);
        EXPECT_EQ(rab, (a.degree() * b.degree()) % 2 ? -rba : rba);
        // h has degree at least 1, so ah and bh have a root in common.
        EXPECT_TRUE(ah.resultant(bh).is_zero());
        // factors multiply back to the polynomial over its leading coefficient
        QPoly prod(std::vector<Rational>{a.lc()});
        for (const auto& [f, m] : ah.factor()) {
            EXPECT_EQ(f.lc(), Rational(1));
            for (std::uint32_t k = 0; k < m; ++k) prod = prod.mul(f);
        }
        if (ah.degree() >= 1) {
            // The product began with the leading coefficient of a, and the factors are monic, so
            // that of h is still owed: with 2 and 3, the product leads with 2 and ah with 6.
            EXPECT_EQ(prod.scale(h.lc()), ah);
        }
    }
}

TEST(QPoly, AgreesWithSympy) {
    int n = 0;
    for (const auto& r : fixture("res")) {
        EXPECT_EQ(from_list(r[1]).resultant(from_list(r[2])), Q(r[3])) << r[1] << " | " << r[2];
        ++n;
    }
    for (const auto& r : fixture("gcd")) EXPECT_EQ(from_list(r[1]).gcd(from_list(r[2])), from_list(r[3])) << r[1];
    for (const auto& r : fixture("sturm")) {
        EXPECT_EQ(from_list(r[1]).count_real_roots(Q(r[2]), Q(r[3])), std::stoull(r[4])) << r[1] << " on " << r[2] << ", " << r[3];
        ++n;
    }
    for (const auto& r : fixture("fac")) {
        std::vector<std::pair<QPoly, std::uint32_t>> want;
        // Fields from index 2 on have the form coefficients:multiplicity, so "-1,1:2" means x - 1
        // squared.
        for (std::size_t i = 2; i < r.size(); ++i) {
            const std::size_t colon = r[i].find(':');
            want.emplace_back(from_list(r[i].substr(0, colon)), std::stoul(r[i].substr(colon + 1)));
        }
        auto got = from_list(r[1]).factor();
        // The order of factors may differ between the two sides, so both lists are sorted by
        // printed form before they are compared.
        auto key = [](const auto& p, const auto& q) { return show(p.first) < show(q.first); };
        std::sort(want.begin(), want.end(), key);
        std::sort(got.begin(), got.end(), key);
        EXPECT_EQ(got, want) << r[1];
    }
    // An empty fixture would let the loops above pass without checking anything. Only the
    // resultant and root-count rows are counted here.
    EXPECT_GE(n, 80);
}

TEST(QPoly, Interrupted) {
    const QPoly a = QP({"1", "2", "3"});
    // The flag is global and throwing does not clear it, so one store serves both calls. It must
    // be reset at the end, or later tests would be interrupted too; the EXPECT macros do not leave
    // the test early, so the reset is reached.
    interrupt::REQUESTED.store(true);
    EXPECT_THROW(a.mul(a), interrupt::Interrupted);
    EXPECT_THROW(a.divrem(a), interrupt::Interrupted);
    interrupt::REQUESTED.store(false);
}

TEST(PolyViews, Coefficients) {
    // Expected coefficients are listed from power 0 upwards, with zeros for missing powers and
    // other symbols kept inside the coefficients. Inexact numbers stay inexact: x - 1.0*x cancels,
    // yet the remaining 2 prints as a float.
    const struct {
        const char* e;
        std::vector<const char*> c;
    } cases[] = {
        {"3*x^2 + 2*x + 1", {"1", "2", "3"}},
        {"a*x^2 + b*x", {"0", "b", "a"}},
        {"(x + 1)^2", {"1", "2", "1"}},
        {"y", {"y"}},
        {"5", {"5"}},
        {"0", {"0"}},
        {"sin(y)*x", {"0", "sin(y)"}},
        {"2*a*x^2*y", {"0", "0", "2*a*y"}},
        {"y*x + 3*y + z", {"3*y + z", "y"}},
        {"x - 1.0*x + 2", {"2.00000000000000"}},
        {"0.0", {"0.000000000000000"}},
    };
    for (const auto& c : cases) {
        auto cs = poly::coeffs(parse::parse(c.e), "x");
        ASSERT_TRUE(cs) << c.e;
        std::vector<std::string> got;
        for (const Expr& k : *cs) got.push_back(print::str(k));
        EXPECT_EQ(got, std::vector<std::string>(c.c.begin(), c.c.end())) << c.e;
    }
    for (const char* e : {"sin(x)", "1/x", "x^(1/2)", "x^n", "(x + 1)^(-1)"})
        EXPECT_FALSE(poly::coeffs(parse::parse(e), "x")) << e;
    // Zero has degree -1 although its coefficient list above holds one entry, so the degree is not
    // always the list length minus one.
    EXPECT_EQ(poly::degree(parse::parse("0"), "x"), -1);
    EXPECT_EQ(poly::degree(parse::parse("7"), "x"), 0);
    EXPECT_EQ(poly::degree(parse::parse("x^3 + x"), "x"), 3);
    // For something that is not a polynomial, degree throws, whereas coeffs returns an empty
    // result.
    EXPECT_EQ(value_error([] { poly::degree(parse::parse("sin(x)"), "x"); }), "ValueError: sin(x) is not a polynomial in x");

    auto rc = poly::rational_coeffs(parse::parse("x/2 + 1"), "x");
    ASSERT_TRUE(rc);
    EXPECT_EQ(*rc, (std::vector<Rational>{Rational(1), Rational::ratio(1, 2)}));
    // A float, the imaginary unit and a second symbol each make a coefficient that is not an exact
    // rational, so there is no result.
    for (const char* e : {"2.5*x", "I*x", "y*x"}) EXPECT_FALSE(poly::rational_coeffs(parse::parse(e), "x")) << e;
    EXPECT_EQ(print::str(poly::zpoly_expr({1, 0, 3}, expr::sym("x"))), "3*x^2 + 1");
    EXPECT_EQ(print::str(poly::zpoly_expr({}, expr::sym("x"))), "0");
}

TEST(PolyViews, AgreeWithSympy) {
    int n = 0;
    for (const auto& r : fixture("coef")) {
        const Expr e = parse::parse(r[1]);
        EXPECT_EQ(poly::degree(e, r[2]), std::stoll(r[3])) << r[1];
        auto cs = poly::coeffs(e, r[2]);
        ASSERT_TRUE(cs) << r[1];
        // Columns 0 to 3 hold the kind, the expression, the variable and the degree; coefficients
        // start at column 4. The sizes are asserted first because the loop indexes r[4 + k].
        ASSERT_EQ(cs->size(), r.size() - 4) << r[1];
        for (std::size_t k = 0; k < cs->size(); ++k) {
            // The two sides may write the same coefficient differently, so the expanded difference
            // is tested for zero instead of comparing the forms.
            const Expr diff = expand::expand(expr::sub((*cs)[k], parse::parse(r[4 + k])));
            EXPECT_TRUE(diff->is_zero()) << r[1] << " coefficient " << k << ": " << print::str((*cs)[k]);
            EXPECT_TRUE(*poly::coefficient(e, r[2], k) == (*cs)[k]);
        }
        ++n;
    }
    for (const auto& r : fixture("nopoly")) {
        EXPECT_FALSE(poly::coeffs(parse::parse(r[1]), r[2])) << r[1];
        ++n;
    }
    EXPECT_GE(n, 40);
}

// Degrees far beyond any dense list: degree and single coefficients are read sparsely, the
// dense list is refused with a message before it is allocated.
TEST(PolyViews, HugeDegrees) {
    const Expr e = parse::parse("x^1000000000000 + 3*x^2");
    EXPECT_EQ(poly::degree(e, "x"), 1000000000000);
    EXPECT_EQ(print::str(*poly::coefficient(e, "x", 2)), "3");
    EXPECT_EQ(print::str(*poly::coefficient(e, "x", 1000000000000)), "1");
    // A power that does not occur reads as the expression 0, not as an empty result.
    EXPECT_EQ(print::str(*poly::coefficient(e, "x", 5)), "0");
    EXPECT_EQ(value_error([&] { poly::coeffs(e, "x"); }), "ValueError: polynomial degree too large: 1000000000000");
    EXPECT_EQ(value_error([&] { poly::rational_coeffs(e, "x"); }), "ValueError: polynomial degree too large: 1000000000000");
    // This exponent is 2^63 - 1, the largest a signed 64-bit degree can hold.
    EXPECT_EQ(poly::degree(parse::parse("x^9223372036854775807"), "x"), 9223372036854775807);
}

}  // namespace qpoly_test
