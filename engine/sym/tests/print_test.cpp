// The parser and the plain-text and LaTeX printers on the examples of their definitions.
#include <gtest/gtest.h>

#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "sym/api.hpp"
#include "sym/err.hpp"
#include "sym/expr.hpp"
#include "sym/func.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"

namespace print_test {

using namespace sym;

namespace {

// Each row that goes through S or L runs the parser and then a printer, so a mismatch can come
// from either side. The parser already simplifies: "x - x" reaches the printer as the number 0,
// not as a difference.
std::string S(const char* text) { return print::str(parse::parse(text)); }
std::string L(const char* text) { return print::latex(parse::parse(text)); }

// Turns a refusal into "kind: text", so a table row can check both at once. Input that parses
// gives "no error", which makes a row expecting a failure show a readable mismatch.
std::string parse_error(const char* text) {
    try {
        // The parsed result is dropped on purpose; only whether the call throws matters.
        parse::parse(text);
    } catch (const SymError& e) {
        return std::string(e.kind_name()) + ": " + e.text();
    }
    return "no error";
}

}  // namespace

TEST(Parser, Results) {
    // Expected texts are the simplified form. Powers group from the right and bind tighter than a
    // leading minus: 2**3**2 is 2^9 = 512, not 8^2 = 64, and -2^2 is -4. Relations are kept as
    // written, so 1 == 1 does not become a truth value. A derivative of order 0 or -1 returns its
    // argument unchanged. A cubic is zero after four derivatives, so the order 100000000000 must
    // give 0 without that many steps.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x - x", "0"},
        {"2*x/4", "1/2*x"},
        {"-2^2", "-4"},
        {"(-2)^2", "4"},
        {"2^-1", "1/2"},
        {"2**3**2", "512"},
        {"x <= 1", "x <= 1"},
        {"1 == 1", "1 == 1"},
        {"1.5", "1.50000000000000"},
        {"1e3", "1000.00000000000"},
        {".5", "0.500000000000000"},
        {"5.", "5.00000000000000"},
        {"007", "7"},
        {"I^2", "-1"},
        {"e", "e"},
        {"E", "E"},
        {"oo", "+Infinity"},
        {"Infinity", "+Infinity"},
        {"infinity", "+Infinity"},
        {"pi(2)", "pi(2)"},
        {"sin(pi/2)", "1"},
        {"ln(x)", "log(x)"},
        {"f(x, y)", "f(x, y)"},
        {"f()", "f()"},
        {"diff(x^3, x, 2)", "6*x"},
        {"diff(x^3, x, 0)", "x^3"},
        {"diff(x^3, x, -1)", "x^3"},
        {"diff(x^3, x, y)", "3*x^2"},
        {"diff(x^3, 2)", "diff(x^3, 2)"},
        {"sqrt(x, y)", "sqrt(x, y)"},
        {"exp()", "exp()"},
        {"diff(x^3, x, 100000000000)", "0"},
        {"1e999", "+infinity"},
        {"-1e999", "-infinity"},
        {"1e-999", "0.000000000000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(S(c.in), c.out) << c.in;
    // The text "log(x)" alone would not prove that ln became the built-in logarithm, so the node's
    // kind is checked as well.
    EXPECT_TRUE(parse::parse("ln(x)")->is_fun(FunKind::Log));
    EXPECT_TRUE(parse::parse("x < 1")->is_rel());
}

TEST(Parser, Errors) {
    // Positions count bytes from zero: in 'a < b < c' the second '<' is at 6, which is where
    // reading stops because relations do not chain. "1e" stops at position 1, since the number
    // ends before an e with nothing after it, while "1e+" is taken whole as a number and refused.
    // For the two-byte é, the message shows only the first byte, 0xC3, written out as the
    // character U+00C3. Argument-count errors use the printed name, so atan2 is reported as
    // arctan2.
    const struct {
        const char* in;
        const char* err;
    } cases[] = {
        {"x = 1", "ValueError: cannot parse 'x = 1' (at position 2)"},
        {"x < = 1", "ValueError: unexpected '='"},
        {"2x", "ValueError: cannot parse '2x' (at position 1)"},
        {"x y", "ValueError: cannot parse 'x y' (at position 2)"},
        {"1e", "ValueError: cannot parse '1e' (at position 1)"},
        {"1e+", "ValueError: bad number 1e+"},
        {"1.2.3", "ValueError: bad number 1.2.3"},
        {".", "ValueError: bad number ."},
        {"f(x", "ValueError: expected , or )"},
        {"(x", "ValueError: missing )"},
        {"", "ValueError: unexpected end of expression"},
        {"   ", "ValueError: unexpected end of expression"},
        {"x +", "ValueError: unexpected end of expression"},
        {"#", "ValueError: unexpected '#'"},
        {"\xc3\xa9", "ValueError: unexpected '\xc3\x83'"},
        {"1/0", "ZeroDivisionError: Symbolic division by zero"},
        {"0^-1", "ZeroDivisionError: Symbolic division by zero"},
        {"a < b < c", "ValueError: cannot parse 'a < b < c' (at position 6)"},
        {"sin(1, 2)", "ValueError: sin() takes exactly 1 argument (2 given)"},
        {"atan2(1)", "ValueError: arctan2() takes exactly 2 arguments (1 given)"},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_error(c.in), c.err) << c.in;
    // The depth limit has to act before the end of the text is reached; otherwise the error would
    // be the one for an unexpected end.
    EXPECT_EQ(parse_error(std::string(3000, '(').c_str()), "ValueError: expression nested too deeply");
    // Derivatives of sin never reach zero, so a large order cannot finish early as it does for the
    // cubic in Parser.Results, and it is refused.
    EXPECT_EQ(parse_error(("diff(sin(x), x, 100000)")), "ValueError: differentiation order too large: 100000");
}

// A product is read from left to right: each "*" is mul2(so far, operand) and each "/"
// div(so far, operand). The parser records plain steps without building every intermediate
// product; on operands chosen for the steps that it must take for real (a lone sum under a
// coefficient, merged bases that change key, zeros, infinities, doubles that tie the sort,
// NaN) its result must still be that fold, node for node.
TEST(Parser, ProductsFoldLeftToRight) {
    // 1e999 overflows to an infinite double, which is a different value from the exact oo, and the
    // difference of two such doubles is NaN. Both kinds are here, alone and inside function
    // arguments and exponents.
    const char* pool[] = {"x", "y", "z", "2", "-3", "1/2", "0", "0.0", "-0.0", "2.5", "1e999", "(1e999 - 1e999)",
                          "oo", "-oo", "I", "x^2", "x^(1/2)", "x^-1", "(x + 1)", "(x + y)^(1/2)", "(x*y)^(1/2)",
                          "(x^2)^(1/2)", "2^x", "2^(1/2)", "e^x", "e^(-x)", "sin(x)", "f(0.0)", "f(-0.0)",
                          "(x + 1)^2", "(x + 1)^-2", "(2*x + 2)", "(2*x*y)", "x^2.5", "(-1)^(1/3)", "y^x", "(-8)^(1/3)",
                          "x^(1e999 - 1e999)", "f(1e999 - 1e999)", "f(2.5)", "f(3)", "f(4.5)", "g(x, 0.0)", "g(x, -0.0)"};
    // Reduces a result or a refusal to one string. Some products divide by zero, and then both
    // sides must fail with the same kind and the same text for the round to pass.
    auto outcome = [](const std::function<Expr()>& f) {
        try {
            return api::enc(f());
        } catch (const SymError& e) {
            return std::string(e.kind_name()) + ": " + e.text();
        }
    };
    // Long products of function values at doubles, where NaN and the signed zeros make the
    // canonical order inconsistent and the sort (runs of 16, then merges) sees the difference
    // between sorting once and sorting step by step.
    std::vector<std::string> values = {"f(1e999 - 1e999)", "f(0.0)", "f(-0.0)", "f(3)", "f(7)"};
    // Brings the list to 25 values, f(0.5) to f(19.5) after the first five. The long rounds take
    // at most 24 of them, so the cut below never asks for more than there are.
    for (int k = 0; k < 20; ++k) values.push_back("f(" + std::to_string(k) + ".5)");
    // The fixed seed makes the sequence of draws repeat from run to run, so a failing product can
    // be met again.
    std::uint64_t s = 0x5eedf01d;
    // The first 4000 rounds are short products from the pool; the last 300 are long ones from the
    // list of values.
    for (int round = 0; round < 4300; ++round) {
        std::vector<std::pair<char, const char*>> ops;
        if (round < 4000) {
            // Gives 2 to 8 operands.
            const int n = 2 + static_cast<int>(nmod::xorshift_next(s) % 7);
            // A draw that is a multiple of 4 selects division, so about one later step in four
            // divides. The operator stored with the first operand is never read: both the text and
            // the fold start from the operand itself.
            for (int i = 0; i < n; ++i)
                ops.emplace_back(i == 0 || nmod::xorshift_next(s) % 4 ? '*' : '/', pool[nmod::xorshift_next(s) % std::size(pool)]);
        } else {
            // 17 to 24 distinct values in random order
            std::vector<std::size_t> order(values.size());
            for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
            // Shuffles the indices from the back, each swapped with one at or before it. Keeping a
            // prefix afterwards gives distinct values in random order.
            for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[nmod::xorshift_next(s) % i]);
            // At least 17 operands are kept, one more than a sorting run of 16, so the merge step
            // is reached.
            order.resize(17 + nmod::xorshift_next(s) % 8);
            // The stored pointers refer to the strings in values, so that list must not change
            // once the rounds have begun.
            for (std::size_t i : order) ops.emplace_back('*', values[i].c_str());
        }
        std::string text;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            if (i > 0) text += ops[i].first;
            // The brackets keep each operand whole. Without them, x divided by the operand 1/2
            // would be written x/1/2 and read as (x/1)/2 instead of x/(1/2).
            text += std::string("(") + ops[i].second + ")";
        }
        // The reference result: operands are parsed one at a time and every intermediate product
        // is really built, which is the work the parser skips.
        auto fold = [&] {
            Expr acc = parse::parse(ops[0].second);
            for (std::size_t i = 1; i < ops.size(); ++i) {
                const Expr v = parse::parse(ops[i].second);
                acc = ops[i].first == '*' ? expr::mul2(acc, v) : expr::div(acc, v);
            }
            return expr::add({acc});   // the product is the one term of its sum
        };
        EXPECT_EQ(outcome([&] { return parse::parse(text); }), outcome(fold)) << text;
        // A named object lasts to the end of the round, so both sides of the second comparison run
        // under it. The first comparison has to stay above this line to cover the other mode.
        const err::Soft soft;
        EXPECT_EQ(outcome([&] { return parse::parse(text); }), outcome(fold)) << text << " (soft)";
    }
}

// Building each intermediate product of 30000 factors would handle about 30000^2/2 = 450 million
// factors in total, so this length also shows whether the parser avoids that.
TEST(Parser, LongProducts) {
    const int n = 30000;
    std::string text = "2";
    std::vector<Expr> factors{expr::int_(2)};
    for (int i = 0; i < n; ++i) {
        text += "*x" + std::to_string(i) + (i % 3 == 0 ? "^2" : "");
        // Every third factor, starting with x0, is a square. The others are built as a power of 1,
        // which must equal the bare symbol in the text.
        factors.push_back(expr::pow(expr::sym("x" + std::to_string(i)), expr::int_(i % 3 == 0 ? 2 : 1)));
    }
    EXPECT_TRUE(parse::parse(text) == expr::mul(factors));
    // The flag is raised before parsing starts, so the parser has to look at it while working
    // through the long product.
    interrupt::REQUESTED.store(true);
    EXPECT_THROW(parse::parse(text), interrupt::Interrupted);
    // The flag is global and would affect later tests. EXPECT_THROW does not leave the test when
    // it fails, so this reset is still reached.
    interrupt::REQUESTED.store(false);
}

// Exact powers past a million bits stay unevaluated; exact products and sums of fractions
// past four million bits are refused before they are computed (bit counts from Python).
TEST(Parser, HugeNumbers) {
    // 3^2326668 has about 2326668 * 1.585 = 3.69 million bits, past the limit for powers.
    const Expr p = parse::parse("3**2326668");
    // An ASSERT, because the next line reads the base and exponent and needs a power node.
    ASSERT_TRUE(p->is_pow());
    EXPECT_TRUE(p->base() == expr::int_(3) && p->exponent() == expr::int_(2326668));
    // Two powers held unevaluated must also stay separate factors when multiplied.
    EXPECT_TRUE(parse::parse("3**2326668*5**2326668")->is_mul());
    // Small powers are still computed and combined: 3^25 = 847288609443.
    EXPECT_EQ(S("3**20 * 3**5"), "847288609443");
    // Each power is below a million bits and is computed; the largest, 13^260000, has about 962
    // thousand. The first four together make about 3.44 million bits, and the fifth takes the
    // product to 4398005, past the limit.
    EXPECT_EQ(parse_error("3^500000*5^340000*7^340000*11^260000*13^260000"),
              "ValueError: exact number too large: 4398005 bits");
    // The denominators share no factor, so the common denominator is the same product as above and
    // the bit count is the same.
    EXPECT_EQ(parse_error("1/3^500000 + 1/5^340000 + 1/7^340000 + 1/11^260000 + 1/13^260000"),
              "ValueError: exact number too large: 4398005 bits");
}

TEST(Printer, PlainText) {
    // The same power prints differently by place: x^-2 alone is x^(-2), but inside a sum or an
    // argument it is 1/x^2. Doubles show 15 significant digits, and the notation follows the
    // rounded value: 999999.9999999999 rounds to a million and so switches to 1.00000000000000e6.
    // At the small end, 1e-5 is still written out and 1e-6 is not.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x^2 + 2*x + 1", "x^2 + 2*x + 1"},
        {"x - 2*y", "x - 2*y"},
        {"-x + 1", "-x + 1"},
        {"x + (-1/2)*y", "x - 1/2*y"},
        {"x^-2", "x^(-2)"},
        {"y + x^-2", "y + 1/x^2"},
        {"f(x^-2)", "f(1/x^2)"},
        {"x^-1", "1/x"},
        {"y + x^-1", "y + 1/x"},
        {"(x + 1)^-1", "1/(x + 1)"},
        {"x^(-1/2)", "1/sqrt(x)"},
        {"e^-2", "e^(-2)"},
        {"y + e^-2", "y + e^(-2)"},
        {"e^-1", "1/e"},
        {"x^(1/2)", "sqrt(x)"},
        {"x^(3/2)", "x^(3/2)"},
        {"(x^y)^z", "(x^y)^z"},
        {"x^(y^z)", "x^(y^z)"},
        {"(x + 1)^2", "(x + 1)^2"},
        {"2*x*y", "2*x*y"},
        {"-x*y", "-x*y"},
        {"x/y", "x/y"},
        {"2/(x*y)", "2/(x*y)"},
        {"-1/x", "-1/x"},
        {"1/(2*x)", "1/2/x"},
        {"(1 + 2*I)*x", "(2*I + 1)*x"},
        {"(x + 1)*y", "(x + 1)*y"},
        {"(8/3 - I)/(x + 1)", "(-I + 8/3)/(x + 1)"},
        {"5", "5"},
        {"-5", "-5"},
        {"3/4", "3/4"},
        {"I", "I"},
        {"-I", "-I"},
        {"2*I", "2*I"},
        {"I/2", "1/2*I"},
        {"1 + 2*I", "2*I + 1"},
        {"1 - 2*I", "-2*I + 1"},
        {"-1 + I", "I - 1"},
        {"-1 - I", "-I - 1"},
        {"0.1", "0.100000000000000"},
        {"100.0", "100.000000000000"},
        {"999999.9999999999", "1.00000000000000e6"},
        {"1e100", "1.00000000000000e100"},
        {"1234567.0", "1.23456700000000e6"},
        {"0.001234", "0.00123400000000000"},
        {"1e-5", "0.0000100000000000000"},
        {"1e-6", "1.00000000000000e-6"},
        {"2.5", "2.50000000000000"},
        {"123456.7", "123456.700000000"},
        {"4.9406564584124654e-324", "4.94065645841247e-324"},
        {"x + 1 < 2", "x + 1 < 2"},
        {"pi", "pi"},
        {"euler_gamma", "euler_gamma"},
        // print order
        {"x + pi + 1", "x + pi + 1"},
        {"2^x + x", "2^x + x"},
        {"x*sin(x) + sin(x)", "x*sin(x) + sin(x)"},
        {"x + 1/x", "x + 1/x"},
        {"y + x", "x + y"},
        {"(x + 1)*x", "(x + 1)*x"},
        {"x*(y + 1)", "x*(y + 1)"},
        {"pi*x", "pi*x"},
        {"y*x^2", "x^2*y"},
        {"sin(x)*x", "x*sin(x)"},
        {"e^x*x", "x*e^x"},
        {"2^x*3^x", "3^x*2^x"},
        {"sqrt(2)*3^(1/3)", "3^(1/3)*sqrt(2)"},
    };
    for (const auto& c : cases) EXPECT_EQ(S(c.in), c.out) << c.in;
    // Double pairs and raw nodes the parser cannot make.
    EXPECT_EQ(print::str(expr::num(Num::dbl(1.5, -2.5))), "1.50000000000000 - 2.50000000000000*I");
    // A zero real part is left out rather than printed as a sum.
    EXPECT_EQ(print::str(expr::num(Num::dbl(0.0, 2.5))), "2.50000000000000*I");
    EXPECT_EQ(print::vesk(expr::num(Num::dbl(0.0, 2.5))).level, 1);
    // A double 1.0 is printed as a coefficient and not dropped as a unit factor would be.
    EXPECT_EQ(print::str(expr::raw_mul({expr::num(Num::dbl(1.0)), expr::sym("x")})), "1.00000000000000*x");
    EXPECT_EQ(print::str(expr::raw_const(Const::NegInf)), "-Infinity");
    // This constant prints without a sign, unlike oo, which prints as +Infinity.
    EXPECT_EQ(print::str(expr::raw_const(Const::ComplexInf)), "Infinity");
    EXPECT_EQ(print::str(expr::raw_const(Const::Undefined)), "NaN");
    // An empty raw sum prints as empty text, not as 0.
    EXPECT_EQ(print::str(expr::raw_add({})), "");
    const Expr x = expr::sym("x"), y = expr::sym("y");
    // The numbers are argument positions counted from zero. With distinct symbols as arguments,
    // each position can be named by its variable, so the diff form is used.
    EXPECT_EQ(print::str(func::eval(Fun::deriv("f", {0, 1}), {x, y})), "diff(f(x, y), x, y)");
    // With x in both places, "by x" would not say which argument is meant, so the positions are
    // printed instead.
    EXPECT_EQ(print::str(func::eval(Fun::deriv("f", {0, 1}), {x, x})), "D[0, 1](f)(x, x)");
    // The argument 2*x is not a symbol to differentiate by, so this too needs the form with
    // positions.
    EXPECT_EQ(print::str(func::eval(Fun::deriv("f", {0}), {parse::parse("2*x")})), "D[0](f)(2*x)");
    EXPECT_EQ(print::vesk(parse::parse("-x*y")).level, 3);
    EXPECT_EQ(print::vesk(parse::parse("3/4")).level, 2);
    EXPECT_EQ(print::vesk(parse::parse("1+2*I")).level, 1);
}

TEST(Printer, Latex) {
    // A numeric denominator joins the fraction only when there is a symbolic one: 1/(2*x) becomes
    // one fraction over 2x, while -x/2 keeps 1/2 as a coefficient in front. A number is set off
    // from the next factor by a thin space, symbols by a plain one. Only the first underscore
    // starts a subscript, so a_b_c is a with the subscript b_c.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x^2", "x^{2}"},
        {"x^(1/2)", "\\sqrt{x}"},
        {"x^-1", "\\frac{1}{x}"},
        {"y + x^-1", "y + \\frac{1}{x}"},
        {"x^(-1/2)", "\\frac{1}{\\sqrt{x}}"},
        {"x^-2", "x^{-2}"},
        {"(x + 1)^2", "{\\left(x + 1\\right)}^{2}"},
        {"(x^y)^z", "{\\left(x^{y}\\right)}^{z}"},
        {"e^x", "e^{x}"},
        {"e^(x + 1)", "e^{\\left(x + 1\\right)}"},
        {"x^(y + 1)", "x^{y + 1}"},
        {"2*x", "2 \\, x"},
        {"x*y", "x y"},
        {"-x", "-x"},
        {"x/y", "\\frac{x}{y}"},
        {"-2/x", "-\\frac{2}{x}"},
        {"1/(2*x)", "\\frac{1}{2 \\, x}"},
        {"3*x/(4*y)", "\\frac{3 \\, x}{4 \\, y}"},
        {"-x/2", "-\\frac{1}{2} \\, x"},
        {"(x + 1)*y", "{\\left(x + 1\\right)} y"},
        {"(x + 1)/x", "\\frac{{\\left(x + 1\\right)}}{x}"},
        {"x/(x + 1)", "\\frac{x}{x + 1}"},
        {"2*x^-2", "\\frac{2}{x^{2}}"},
        {"2*I*x", "\\left(2 i\\right) \\, x"},
        {"x - 2*y", "x - 2 \\, y"},
        {"sin(x)", "\\sin\\left(x\\right)"},
        {"asin(x)", "\\arcsin\\left(x\\right)"},
        {"log(x)", "\\log\\left(x\\right)"},
        {"sgn(x)", "{\\rm sgn}\\left(x\\right)"},
        {"asec(x)", "{\\rm arcsec}\\left(x\\right)"},
        {"abs(x)", "{\\left| x \\right|}"},
        {"f(x, y)", "{\\rm f}\\left(x, y\\right)"},
        {"diff(f(x, y), x)", "{\\rm f}\\left(x, y\\right)"},
        {"alpha", "\\alpha"},
        {"Gamma", "\\Gamma"},
        {"x_1", "x_{1}"},
        {"alpha_max", "\\alpha_{max}"},
        {"a_b_c", "a_{b_c}"},
        {"xy", "\\mathit{xy}"},
        {"Delta", "\\mathit{Delta}"},
        {"x", "x"},
        {"5", "5"},
        {"1/2", "\\frac{1}{2}"},
        {"-1/2", "-\\frac{1}{2}"},
        {"I", "i"},
        {"-I", "-i"},
        {"2*I", "2 i"},
        {"1 + 2*I", "2 i + 1"},
        {"-1 - I", "-i - 1"},
        {"1.5", "1.50000000000000"},
        {"x == y", "x = y"},
        {"x != y", "x \\neq y"},
        {"x <= 1", "x \\leq 1"},
        {"pi", "\\pi"},
        {"e", "e"},
        {"euler_gamma", "\\gamma_E"},
        {"oo", "+\\infty"},
    };
    for (const auto& c : cases) EXPECT_EQ(L(c.in), c.out) << c.in;
    // A symbol built directly under the name pi gives the same command as the parsed pi in the
    // table.
    EXPECT_EQ(print::latex(expr::sym("pi")), "\\pi");
    EXPECT_EQ(print::latex(expr::num(Num::dbl(1.5, -2.5))), "1.50000000000000 - 2.50000000000000 i");
    EXPECT_EQ(print::latex(expr::raw_const(Const::NegInf)), "-\\infty");
    EXPECT_EQ(print::latex(expr::raw_const(Const::ComplexInf)), "\\infty");
    EXPECT_EQ(print::latex(expr::raw_const(Const::Undefined)), "\\text{NaN}");
    EXPECT_EQ(print::latex_frag(parse::parse("2*I")).level, 1);
    EXPECT_EQ(print::latex_frag(parse::parse("-1/2")).level, 3);
    // Names from outside cannot inject LaTeX commands.
    EXPECT_EQ(print::latex(expr::sym("a}\\b")), "\\mathit{a\\}\\backslash b}");
}

}  // namespace print_test
