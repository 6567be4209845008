// Multivariate polynomials over generator subexpressions and their factorisation by
// Kronecker substitution, on the examples of their definitions and on random products.
#include <gtest/gtest.h>

#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "sym/err.hpp"
#include "sym/expand.hpp"
#include "sym/mpoly.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"
#include "qn_testing.hpp"

namespace mpoly_test {

using namespace sym;

namespace {

// Throughout these tests, inputs are written as text and go through the real parser, so each
// polynomial reaches the code under test in the form the parser gives it.
Expr P(const std::string& t) { return parse::parse(t); }
std::string S(const Expr& e) { return print::str(e); }

std::vector<Expr> gens(std::initializer_list<const char*> g) {
    std::vector<Expr> r;
    for (const char* t : g) r.push_back(P(t));
    return r;
}

// Reads e over the generators g. A failed conversion is recorded as a non-fatal failure that names
// the text, and an empty polynomial, which is the zero polynomial, goes back so that the calling
// test can run on.
MPoly M(const std::string& e, std::initializer_list<const char*> g) {
    auto p = MPoly::from_expr(P(e), gens(g));
    EXPECT_TRUE(p) << e;
    return p ? *p : MPoly{};
}

std::string show_gens(const std::vector<Expr>& g) {
    std::string r;
    // The separator goes in front of every item but the first, told apart by r still being empty,
    // so an empty list prints as "[]".
    for (const Expr& e : g) r += (r.empty() ? "" : ", ") + S(e);
    return "[" + r + "]";
}

// "content; f1^m1, f2^m2, ..." in the factoriser's order.
std::string show(const mpoly::Factored& f) {
    // The content comes first and ends in a semicolon even when no factor follows, so a constant 5
    // shows as "5;".
    std::string r = f.content.to_string() + ";";
    // Each factor ends in a comma, the last one too. Parentheses and an exponent appear for a
    // multiplicity above 1, so (x + 1)^2 shows as "(x + 1)^2," and a simple factor as "x + 1,".
    for (const auto& [g, m] : f.factors)
        r += " " + (m > 1 ? "(" + S(g.to_expr()) + ")^" + std::to_string(m) : S(g.to_expr())) + ",";
    return r;
}

}  // namespace

// Pins both the set of generators and their order, since the printed lists are compared as
// strings. A positive integer power is taken apart down to its base, while x^(1/2), 1/x and 2^x
// stay whole as generators of their own, next to x where x occurs too.
TEST(MPoly, Generators) {
    const struct {
        const char* e;
        const char* g;
    } cases[] = {
        {"5", "[]"},
        {"x*y + x^2", "[x, y]"},
        {"(1 + x)^2", "[x]"},
        {"x^(1/2) + x", "[x, sqrt(x)]"},
        {"sin(x)^3", "[sin(x)]"},
        {"2^x", "[2^x]"},
        {"sin(x)^2 + 3*x*y + 1/x", "[x, y, 1/x, sin(x)]"},
        {"pi*x + e", "[pi, e, x]"},
    };
    for (const auto& c : cases) EXPECT_EQ(show_gens(mpoly::generators(P(c.e))), c.g) << c.e;
}

TEST(MPoly, Conversion) {
    const MPoly p = M("x^2 + 2*x*y - 3", {"x", "y"});
    // Keys are exponent vectors in the order of the generator list, so {1, 1} with value 2 stands
    // for 2*x*y and {0, 0} holds the constant term.
    const std::map<Exps, Rational> want{{{0, 0}, Rational(-3)}, {{1, 1}, Rational(2)}, {{2, 0}, Rational(1)}};
    EXPECT_EQ(p.terms, want);
    // The map sorts its keys lexicographically, so the leading monomial is the last entry. Here
    // {2, 0} sorts after {1, 1}, which puts x^2 in the lead.
    EXPECT_EQ(p.terms.rbegin()->first, (Exps{2, 0}));
    EXPECT_EQ(S(p.to_expr()), "x^2 + 2*x*y - 3");
    EXPECT_EQ(M("x/2 + 1", {"x"}).terms.at({1}), Rational::ratio(1, 2));
    // Each pair has to be refused: a floating coefficient, an imaginary one, a symbol outside the
    // generator list, a fractional power even with sqrt(x) listed, and the exponent 2^32, which is
    // one past the largest 32-bit value.
    for (const auto& [e, g] : std::vector<std::pair<const char*, const char*>>{
             {"0.5*x", "x"}, {"I*x", "x"}, {"x + y", "x"}, {"x^(1/2) + 1", "sqrt(x)"}, {"x^4294967296", "x"}})
        EXPECT_FALSE(MPoly::from_expr(P(e), {P(g)})) << e;
    // The largest exponent the data model holds is still read.
    EXPECT_EQ(M("x^4294967295", {"x"}).terms.begin()->first, (Exps{4294967295u}));
    // Zero has no terms at all rather than one term with coefficient 0, whether it comes from
    // cancellation or is read over an empty generator list.
    EXPECT_TRUE(M("x - x", {"x"}).terms.empty());
    EXPECT_TRUE(M("0", {}).terms.empty());
    EXPECT_EQ(S(M("7", {}).to_expr()), "7");
    EXPECT_EQ(S(MPoly{}.to_expr()), "0");
    EXPECT_EQ(S(M("3/4", {"x"}).to_expr()), "3/4");
}

// Dense exponent vectors over many generators are refused before they are allocated.
TEST(MPoly, TooManyExponents) {
    std::vector<Expr> syms;
    // The sum has 12000 terms over 12000 generators. One exponent per generator in each term makes
    // 12000 * 12000 = 144000000, the number in the expected message.
    for (int i = 0; i < 12000; ++i) syms.push_back(expr::sym("x" + std::to_string(i)));
    const Expr e = expr::add(syms);
    try {
        MPoly::from_expr(e, mpoly::generators(e));
        // Reached only if the conversion returns. Without it, a conversion that accepted the sum
        // would let the test pass.
        ADD_FAILURE();
    } catch (const SymError& err) {
        EXPECT_EQ(err.text(), "polynomial too large: 144000000 exponents");
    }
}

TEST(MPoly, DivexactAndPrimitive) {
    // Both operands are read over the same list [x, y], so their exponent vectors line up. An
    // empty result, meaning that no exact quotient exists, becomes "absent" to keep it apart from
    // the quotient "0".
    auto dx = [](const char* a, const char* b) {
        auto q = MPoly::divexact(M(a, {"x", "y"}), M(b, {"x", "y"}));
        return q ? S(q->to_expr()) : std::string("absent");
    };
    EXPECT_EQ(dx("x^2 - y^2", "x + y"), "x - y");
    // x^2 + 1 = (x + 1)*(x - 1) + 2, and the remainder 2 makes the division inexact.
    EXPECT_EQ(dx("x^2 + 1", "x + 1"), "absent");
    EXPECT_EQ(dx("x*y", "y"), "x");
    EXPECT_EQ(dx("y", "x"), "absent");
    EXPECT_EQ(dx("2*x + 4*y", "2"), "x + 2*y");
    // A zero dividend gives a zero quotient, but a zero divisor has no quotient at all, not even
    // for 0 / 0.
    EXPECT_EQ(dx("0", "x + 1"), "0");
    EXPECT_EQ(dx("x", "0"), "absent");
    EXPECT_EQ(dx("0", "0"), "absent");
    // Quotient steps that would pass the dividend's degree in a generator end the division
    // (the non-leading y^4294967295 would otherwise overflow an exponent).
    EXPECT_EQ(dx("x*y^10", "x + y^4294967295"), "absent");
    // The quotient reaches the largest exponent in y without passing the dividend's own degree
    // there, so the division still has to succeed.
    EXPECT_EQ(dx("x^2*y^4294967295 + x*y^4294967295", "x + 1"), "x*y^4294967295");

    // Shows the split into a rational content and a primitive part with integer coefficients. The
    // content takes the sign of the leading term: -2/3*x + 4/3 gives -2/3 and x - 2, and 3 - x*y
    // gives -1 because x*y leads.
    auto pr = [](const char* e, std::initializer_list<const char*> g) {
        auto [c, p] = mpoly::primitive(M(e, g));
        return c.to_string() + "; " + S(p.to_expr());
    };
    EXPECT_EQ(pr("-2/3*x + 4/3", {"x"}), "-2/3; x - 2");
    EXPECT_EQ(pr("6*x*y + 4*y", {"x", "y"}), "2; 3*x*y + 2*y");
    EXPECT_EQ(pr("-5", {"x"}), "-5; 1");
    // Zero splits into content 0 and the zero polynomial, whereas a non-zero constant leaves the
    // primitive part 1.
    EXPECT_EQ(pr("0", {"x"}), "0; 0");
    EXPECT_EQ(pr("3 - x*y", {"x", "y"}), "-1; x*y - 3");
    EXPECT_TRUE(mpoly::is_constant(M("0", {"x"})));
    EXPECT_TRUE(mpoly::is_constant(M("5", {"x"})));
    EXPECT_FALSE(mpoly::is_constant(M("y + 5", {"x", "y"})));
}

TEST(MPoly, Factor) {
    const struct {
        const char* e;
        std::initializer_list<const char*> g;
        const char* f;
    } cases[] = {
        {"0", {"x"}, "0;"},
        {"5", {"x"}, "5;"},
        {"7", {}, "7;"},
        {"2*x + 2", {"x"}, "2; x + 1,"},
        {"-x", {"x"}, "-1; x,"},
        {"x^4 - 1", {"x"}, "1; x - 1, x + 1, x^2 + 1,"},
        // one generator of degree 4096: its image would pass the Kronecker bound, and the
        // univariate factoriser's order is the search's order
        {"x^4096 - 1", {"x", "y"}, "1; x - 1, x + 1, x^2 + 1, x^4 + 1, x^8 + 1, x^16 + 1, x^32 + 1, x^64 + 1, "
                                   "x^128 + 1, x^256 + 1, x^512 + 1, x^1024 + 1, x^2048 + 1,"},
    };
    for (const auto& c : cases) {
        // The input is expanded before the conversion. The assertion below is fatal because the
        // result is dereferenced right after it.
        auto p = MPoly::from_expr(expand::expand(P(c.e)), gens(c.g));
        ASSERT_TRUE(p) << c.e;
        EXPECT_EQ(show(mpoly::factor(*p)), c.f) << c.e;
    }
    // With radix 2 for both generators the two monomials land on powers 1 and 2, so the image is t
    // + t^2, listed from the constant term upwards.
    EXPECT_EQ(M("x + y", {"x", "y"}).kronecker({2, 2}), (std::vector<BigInt>{0, 1, 1}));
    // Denominators are cleared first: x/2 + 1/3 times 6 is 3*x + 2, which gives {2, 3}.
    EXPECT_EQ(M("x/2 + 1/3", {"x"}).kronecker({2}), (std::vector<BigInt>{2, 3}));
}

// Factorisations over [x, y, z] against scripts/oracles/sym_factor_order.py: "order" rows in
// the order of a budget-free Kronecker search (an implementation of its own over SymPy),
// among them a product on which the search needs 120890 candidates; "set" rows SymPy's
// factors up to sign, for polynomials whose images pass the Kronecker bound (listed by
// total degree then).
TEST(MPoly, FactorAgreesWithOracle) {
    const std::vector<Expr> g = gens({"x", "y", "z"});
    // Compares by value: the expanded difference has to vanish, so the order in which terms were
    // written does not matter.
    auto same = [](const Expr& a, const Expr& b) { return expand::expand(expr::sub(a, b))->is_zero(); };
    int rows = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/sym/tests/data/sym_factor_order.tsv")) {
        std::vector<std::string> r;
        // Splits at tabs and keeps empty fields. At the last field b becomes line.size(), so the
        // next a is one past it and ends the loop.
        for (std::size_t a = 0, b; a <= line.size(); a = b + 1) {
            b = line.find('\t', a);
            if (b == std::string::npos) b = line.size();
            r.push_back(line.substr(a, b - a));
        }
        const bool ordered = r[0] == "order";
        auto p = MPoly::from_expr(P(r[1]), g);
        ASSERT_TRUE(p) << r[1];
        const auto f = mpoly::factor(*p);
        // The product of degree + 1 over the three generators measures the Kronecker image. For
        // x^2*y it is 3 * 2 * 1 = 6.
        std::uint64_t bound = 1;
        for (std::size_t i = 0; i < 3; ++i) {
            std::uint64_t d = 0;
            for (const auto& [v, c] : p->terms) d = std::max<std::uint64_t>(d, v[i]);
            bound *= d + 1;
        }
        const Rational want_c = P(r[2])->num().re();
        EXPECT_TRUE(ordered ? f.content == want_c : f.content == want_c || f.content == -want_c) << r[1];
        // Fields 0 to 2 hold the row kind, the polynomial and the content, and each further field
        // is one factor. The check is fatal because the loop below indexes the row by factor
        // number.
        ASSERT_EQ(f.factors.size(), r.size() - 3) << r[1] << ": " << show(f);
        std::uint64_t last_degree = 0;
        for (std::size_t i = 0; i < f.factors.size(); ++i) {
            const std::string& item = r[3 + i];
            // The multiplicity follows the last colon, so the split is made from the right.
            const std::size_t colon = item.rfind(':');
            const Expr want = P(item.substr(0, colon));
            const std::uint32_t m = static_cast<std::uint32_t>(std::stoul(item.substr(colon + 1)));
            if (ordered) {
                EXPECT_TRUE(same(f.factors[i].first.to_expr(), want) && f.factors[i].second == m)
                    << r[1] << ": " << show(f) << " at " << i;
                continue;
            }
            bool found = false;
            // For a "set" row the factor may stand at any place and with either sign, but its
            // multiplicity has to agree.
            for (const auto& [h, k] : f.factors)
                found = found || (k == m && (same(h.to_expr(), want) || same(h.to_expr(), expr::neg(want))));
            EXPECT_TRUE(found) << r[1] << ": " << show(f) << " lacks " << item;
            std::uint64_t degree = 0;
            for (const auto& [v, c] : f.factors[i].first.terms) degree = std::max<std::uint64_t>(degree, v[0] + v[1] + v[2]);
            // Ascending total degree is demanded only of rows whose image is larger than the
            // bound.
            if (bound > mpoly::KRONECKER_BOUND) {
                EXPECT_LE(last_degree, degree) << r[1] << ": " << show(f);
            }
            last_degree = degree;
        }
        ++rows;
    }
    // Guards against a fixture that is empty or cut short, with which the loop would check little
    // or nothing.
    EXPECT_GE(rows, 25);
}

// Build the answer, then the question: products of random irreducible-looking factors in
// three variables factor back into primitive, distinct factors whose product with the content
// is the input.
TEST(MPoly, RandomProducts) {
    // A fixed seed makes every run test the same products.
    std::uint64_t s = 0x5eed0126;
    const std::vector<Expr> g = gens({"x", "y", "z"});
    for (int round = 0; round < 12; ++round) {
        std::vector<Expr> parts;
        std::size_t nonconstant = 0;
        const int k = 2 + static_cast<int>(nmod::xorshift_next(s) % 2);
        for (int i = 0; i < k; ++i) {
            std::vector<Expr> terms;
            for (const char* v : {"x", "y", "z", "1"}) {
                // Coefficients run from -3 to 3 and exponents from 1 to 3. A zero coefficient
                // drops its term, and "1" to any of these powers is still 1, which supplies the
                // constant term.
                const auto c = static_cast<std::int64_t>(nmod::xorshift_next(s) % 7) - 3;
                const auto e = static_cast<std::int64_t>(nmod::xorshift_next(s) % 3) + 1;
                terms.push_back(expr::mul({expr::int_(c), expr::pow(P(v), expr::int_(e))}));
            }
            parts.push_back(expr::add(std::move(terms)));
            // A part whose variable terms all vanish is a mere number and goes into the content,
            // so it is left out of the count.
            if (!parts.back()->is_num()) ++nonconstant;
        }
        const Expr prod = expand::expand(expr::mul(parts));
        auto p = MPoly::from_expr(prod, g);
        ASSERT_TRUE(p);
        // One part that is zero makes the whole product zero, which has no factors to check.
        if (p->terms.empty()) continue;
        const auto f = mpoly::factor(*p);
        std::vector<Expr> back{expr::qnum(f.content)};
        std::size_t count = 0;
        for (std::size_t i = 0; i < f.factors.size(); ++i) {
            const auto& [h, m] = f.factors[i];
            EXPECT_TRUE(h.terms.rbegin()->second.is_positive());
            EXPECT_EQ(mpoly::primitive(h).first, Rational(1));
            for (std::size_t j = 0; j < i; ++j) EXPECT_FALSE(f.factors[j].first == h);
            back.push_back(expr::pow(h.to_expr(), expr::int_(m)));
            if (!mpoly::is_constant(h)) count += m;
        }
        EXPECT_TRUE(expand::expand(expr::sub(expr::mul(back), prod))->is_zero()) << S(prod);
        // At least, not exactly: a random part may itself split, but each non-constant part
        // contributes one factor or more, counted with multiplicity.
        EXPECT_GE(count, nonconstant) << S(prod);
    }
}

TEST(MPoly, Interrupted) {
    const MPoly p = M("x^2 - y^2", {"x", "y"});
    // The polynomial is built before the flag is raised, so that only the three calls below meet
    // it. Even inputs this small have to notice the request.
    interrupt::REQUESTED.store(true);
    EXPECT_THROW(mpoly::factor(p), interrupt::Interrupted);
    EXPECT_THROW(MPoly::divexact(p, p), interrupt::Interrupted);
    EXPECT_THROW(p.kronecker({3, 3}), interrupt::Interrupted);
    // The flag is global to the process, so leaving it set would interrupt later tests. The checks
    // above are non-fatal, so this line is reached even when one of them fails.
    interrupt::REQUESTED.store(false);
}

}  // namespace mpoly_test
