// The symbolic call: framing, the encoding, the operations and the Python source printer,
// on the examples of their definitions.
#include <gtest/gtest.h>

#include <cmath>

#include "sym/api.hpp"
#include "sym/func.hpp"
#include "sym/err.hpp"
#include "sym/parse.hpp"

namespace api_test {

using namespace sym;

namespace {

// Requests and replies written with "|" for the unit separator.
std::string C(std::string req) {
    // A bar cannot be passed literally through this helper: each one in the request becomes a
    // separator, and a reply's separators come back as bars.
    for (char& c : req)
        if (c == '|') c = api::SEP;
    std::string r = api::call(req);
    for (char& c : r)
        if (c == api::SEP) c = '|';
    return r;
}

std::string E(const char* text) { return api::enc(parse::parse(text)); }

// Gives "ok" when the text decodes, so one string comparison covers both outcomes. An exception of
// another type than SymError is not caught and fails the test that called it.
std::string decode_error(std::string_view s) {
    try {
        api::decode(s);
    } catch (const SymError& e) {
        return e.text();
    }
    return "ok";
}

}  // namespace

TEST(Api, Framing) {
    // The first field names the operation and the rest are its arguments. A reply opens with ok or
    // err, and an error carries a type and a message. The sum is encoded as its tag, its term
    // count and one braced encoding per term.
    EXPECT_EQ(C("add|s1:x|s1:y"), "ok|A2{s1:x}{s1:y}");
    EXPECT_EQ(C("frobnicate"), "err|ValueError|unknown operation frobnicate");
    // An empty request still has one field, the empty name, so the message ends in a space with
    // nothing after it.
    EXPECT_EQ(C(""), "err|ValueError|unknown operation ");
    EXPECT_EQ(C("ADD|s1:x|s1:y"), "err|ValueError|unknown operation ADD");
    EXPECT_EQ(C("add|s1:x"), "err|ValueError|add: missing argument");
    EXPECT_EQ(C("add|s1:x|q"), "err|ValueError|malformed expression");
    // The trailing separator makes an argument that is present but empty. It therefore fails in
    // decoding, unlike the absent second argument of add above, which is reported as missing.
    EXPECT_EQ(C("neg|"), "err|ValueError|malformed expression");
    EXPECT_EQ(C("neg|s1:x"), "ok|M2{n-1/1;}{s1:x}");
    // Clears what the failed calls above may have recorded, so that the check below can only see
    // the error of the division.
    err::take_last();
    EXPECT_EQ(C("div|n1/1;|n0/1;"), "err|ZeroDivisionError|Symbolic division by zero");
    // A call that succeeds does not clear the recorded error: the division's error is still there
    // afterwards, as type and message.
    EXPECT_EQ(C("sym|x"), "ok|s1:x");
    auto last = err::take_last();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->first, "ZeroDivisionError");
    // Taking the error empties the slot, so a second take finds nothing.
    EXPECT_FALSE(err::take_last());
}

TEST(Api, Encoding) {
    // A float is written as the hexadecimal digits of its 64 bits without leading zeros. 1.5 has
    // the bits 3ff8000000000000, zero shrinks to a single 0, and negative zero keeps its sign bit
    // as 8000000000000000.
    EXPECT_EQ(api::enc(expr::num(Num::dbl(1.5))), "f3ff8000000000000;");
    EXPECT_EQ(api::enc(expr::num(Num::dbl(0.0))), "f0;");
    EXPECT_EQ(api::enc(expr::num(Num::dbl(-0.0))), "f8000000000000000;");
    // A zero imaginary part, even a negative one, is dropped and the number takes the real form,
    // so the sign of that zero does not survive encoding.
    EXPECT_EQ(api::enc(expr::num(Num::dbl(1.0, -0.0))), "f3ff0000000000000;");
    // A NaN imaginary part must not be mistaken for an absent one. The comparison also has to
    // treat NaN parts as equal here, which plain double comparison would not do.
    const Expr nan_im = expr::num(Num::dbl(1.0, std::nan("")));
    EXPECT_TRUE(api::decode(api::enc(nan_im)) == nan_im);
    EXPECT_EQ(E("3"), "n3/1;");
    // Decoding accepts a plus sign and fractions that are not reduced, and encoding again yields
    // the canonical form: lowest terms with a positive denominator. So 6/2 becomes 3/1, -3/-1
    // becomes 3/1 and 2/-4 becomes -1/2.
    EXPECT_EQ(api::enc(api::decode("n+6/2;")), "n3/1;");
    EXPECT_EQ(api::enc(api::decode("n-3/-1;")), "n3/1;");
    EXPECT_EQ(api::enc(api::decode("n2/-4;")), "n-1/2;");
    EXPECT_EQ(E("I"), "z0/1;1/1;");
    // An exact complex number with a zero imaginary part collapses to a plain rational, so equal
    // values share one encoding.
    EXPECT_EQ(api::enc(api::decode("z1/2;0/1;")), "n1/2;");
    EXPECT_EQ(E("x"), "s1:x");
    // Names are read by their length prefix. The six bytes a{b}:c are taken whole, so braces and
    // colons inside a name need no escaping.
    EXPECT_EQ(api::decode("s6:a{b}:c")->name(), "a{b}:c");
    EXPECT_EQ(api::decode("s0:")->name(), "");
    EXPECT_EQ(E("sin(x)"), "F3:sin1{s1:x}");
    EXPECT_TRUE(api::decode("F4:asin1{s1:x}")->is_fun(FunKind::Asin));
    // The at sign marks a user function and is counted in the length: 4 covers @foo, and the 1
    // after it is the argument count.
    EXPECT_TRUE(api::decode("F4:@foo1{s1:x}")->is_fun(FunKind::User));
    // The length 1 is used up by the at sign, which leaves a user function with an empty name and
    // no arguments.
    EXPECT_EQ(api::decode("F1:@0")->fun().name, "");
    EXPECT_TRUE(api::decode("F9:integrate2{s1:x}{s1:x}")->is_fun(FunKind::Integral));
    EXPECT_TRUE(api::decode("F5:limit0")->is_fun(FunKind::Limit));
    EXPECT_EQ(E("x <= 1"), "Rl{s1:x}{n1/1;}");
    EXPECT_EQ(E("x^2"), "P{s1:x}{n2/1;}");
    // Decoding builds the node as written and does not simplify it: a sum of no terms or of one
    // term stays a sum.
    EXPECT_TRUE(api::decode("A0")->is_add());
    EXPECT_TRUE(api::decode("A1{s1:x}")->is_add());
    // After the counted name f come the number of derivative indices, the indices themselves and
    // the argument count. In f2,1,2,1 the first 2 is the number of indices, 1 and 2 are the
    // indices, and the last 1 says that one argument follows.
    EXPECT_EQ(api::enc(func::eval(Fun::deriv("f", {1, 2}), {expr::sym("x")})), "D1:f2,1,2,1{s1:x}");
    EXPECT_EQ(api::enc(func::eval(Fun::deriv("f", {}), {expr::sym("x")})), "D1:f0,1{s1:x}");
    EXPECT_EQ(api::enc(api::decode("D1:f2,1,2,1{s1:x}")), "D1:f2,1,2,1{s1:x}");
    // Malformed text gives the same message whatever the cause: a length or count beyond the
    // remaining text, a zero denominator, text left over after a complete expression, bytes that
    // are not UTF-8, or numbers that do not fit. The index 4294967296 is 2^32, and the float with
    // 17 digits is 2^64, one more than 64 bits hold.
    for (const char* bad : {"n3;", "n3/0;", "s9:x", "F3:foo1{s1:x}", "R={s1:x}", "A2{s1:x}{s1:y}z",
                            "A99999999999999999{s1:x}", "A999999999999999999999{s1:x}", "F0:0", "q", "", "f;", "fz;",
                            "f10000000000000000;", "g1;", "cq", "P{s1:x}", "D1:f1,4294967296,1{s1:x}", "s2:\xff\xfe",
                            "n1/;", "n/1;", "n1_0/1;", "n--1/1;"})
        EXPECT_EQ(decode_error(bad), "malformed expression") << bad;
    // The limit on a float's digits concerns its value, not its length: a sign, leading zeros and
    // capital digits are accepted although this text is longer than 16 digits.
    EXPECT_EQ(decode_error("f+0003FF0000000000000;"), "ok");
    EXPECT_EQ(decode_error(std::string(2000, 'A') + ""), "malformed expression");
    // Builds 5000 nested sums of one term each. The counts and braces all match, so the refusal
    // comes from the depth alone and arrives as an ordinary error instead of exhausting the stack.
    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "A1{";
    deep += "s1:x";
    for (int i = 0; i < 5000; ++i) deep += "}";
    EXPECT_EQ(decode_error(deep), "malformed expression");
    // Every node kind round-trips.
    for (const char* t : {"x^2 + 2*x*y - 1/3", "sin(x) < f(y, 2.5)", "atan2(x, -pi) == euler_gamma*I", "e^x*oo",
                          "real(x) != binomial(x, 3)"}) {
        const Expr e = parse::parse(t);
        EXPECT_TRUE(api::decode(api::enc(e)) == e) << t;
    }
}

TEST(Api, Operations) {
    // Arguments are checked before the work starts: degree with an undecodable expression and
    // degree without a variable give different errors. An order of 99999999999999999999 exceeds 64
    // bits and is refused as not an integer, while -1 is read and then refused by diff. Parse
    // positions count from zero, so in 2x the x is at position 1.
    const struct {
        const char* req;
        // An empty answer has two shapes: "ok" alone is a list without items, as for the variables
        // of a number, and "ok|" is one empty field, as for the sign of x, which cannot be
        // decided. is_zero has no such third answer and says 0 for x. In eval_many empty items are
        // skipped and unreadable ones give NaN, so ",1,,abc," yields two values.
        const char* reply;
    } cases[] = {
        {"rat|6/4", "ok|n3/2;"},
        {"rat|-6", "ok|n-6/1;"},
        {"rat|1/0", "err|ZeroDivisionError|Symbolic division by zero"},
        {"rat|1/x", "err|ValueError|malformed expression"},
        {"int|12a", "err|ValueError|bad integer"},
        {"int|-12", "ok|n-12/1;"},
        {"const|pi", "ok|cp"},
        {"const|Infinity", "ok|c+"},
        {"const|I", "ok|z0/1;1/1;"},
        {"const|nan", "err|ValueError|unknown constant nan"},
        {"float|2.5", "ok|f4004000000000000;"},
        {"float|-inf", "ok|ffff0000000000000;"},
        {"float|2.5x", "err|ValueError|malformed expression"},
        {"complex|1|2", "ok|g3ff0000000000000,4000000000000000;"},
        {"rel|=|s1:x|n1/1;", "err|ValueError|malformed expression"},
        {"rel|<=|s1:x|n1/1;", "ok|Rl{s1:x}{n1/1;}"},
        {"diff|P{s1:x}{n3/1;}|x|0", "ok|P{s1:x}{n3/1;}"},
        {"diff|P{s1:x}{n3/1;}|x|2", "ok|M2{n6/1;}{s1:x}"},
        {"diff|P{s1:x}{n3/1;}|x|-1", "err|ValueError|diff: the order must be a nonnegative integer, got -1"},
        {"diff|P{s1:x}{n3/1;}|x|x", "err|ValueError|expected an integer, got x"},
        {"diff|P{s1:x}{n3/1;}|x|99999999999999999999", "err|ValueError|expected an integer, got 99999999999999999999"},
        {"operator|A2{s1:x}{s1:y}", "ok|add|s1:x|s1:y"},
        {"operator|F3:sin1{s1:x}", "ok|fun:sin|s1:x"},
        {"operator|F2:@f1{s1:x}", "ok|fun:f|s1:x"},
        {"operator|f4004000000000000;", "ok|float"},
        {"operator|Rl{s1:x}{n1/1;}", "ok|rel:Le|s1:x|n1/1;"},
        {"number|s1:x", "ok|"},
        {"number|n1/2;", "ok|q|1/2"},
        {"number|z1/2;3/1;", "ok|z|1/2|3/1"},
        {"number|f4004000000000000;", "ok|f|2.5e0|0e0"},
        {"n|n1/4;", "ok|2.5e-1|0e0"},
        {"n|s1:x", "err|ValueError|cannot evaluate symbolic expression numerically"},
        {"n|M2{z0/1;1/1;}{cp}", "ok|0e0|3.141592653589793e0"},
        {"eval_many|s1:x|x|,1,,abc,", "ok|1e0,NaN"},
        {"eval_many|s1:x|x|", "ok|"},
        {"enclose|s1:x", "ok"},
        {"variables|A2{s1:y}{s1:x}", "ok|x|y"},
        {"variables|n1/1;", "ok"},
        {"numerator|M3{n3/4;}{s1:x}{P{s1:y}{n-2/1;}}", "ok|M2{n3/1;}{s1:x}"},
        {"denominator|M3{n3/4;}{s1:x}{P{s1:y}{n-2/1;}}", "ok|M2{n4/1;}{P{s1:y}{n2/1;}}"},
        {"subs|s1:x", "ok|s1:x"},
        {"subs|s1:x|s1:x", "err|ValueError|subs: missing argument"},
        {"subs|A2{s1:x}{s1:y}|s1:x|n2/1;", "ok|A2{n2/1;}{s1:y}"},
        {"expand|P{A2{n1/1;}{s1:x}}{n2/1;}", "ok|A3{n1/1;}{P{s1:x}{n2/1;}}{M2{n2/1;}{s1:x}}"},
        {"parse|2x", "err|ValueError|cannot parse '2x' (at position 1)"},
        {"parse|x+x", "ok|M2{n2/1;}{s1:x}"},
        {"fun|sqrt|s1:x", "ok|P{s1:x}{n1/2;}"},
        {"fun|sin", "err|ValueError|sin() takes exactly 1 argument (0 given)"},
        {"str|A2{s1:x}{n1/1;}", "ok|x + 1"},
        {"latex|M2{n2/1;}{s1:x}", "ok|2 \\, x"},
        {"const_sign|A2{cp}{n-3/1;}", "ok|1"},
        {"const_sign|s1:x", "ok|"},
        {"is_zero|f0;", "ok|1"},
        {"is_zero|n2/1;", "ok|0"},
        {"is_zero|cp", "ok|0"},
        {"is_zero|s1:x", "ok|0"},
        {"degree|q|x", "err|ValueError|malformed expression"},
        {"degree|s1:x", "err|ValueError|degree: missing argument"},
        {"coefficient|s1:x|x|x", "err|ValueError|expected an integer, got x"},
        {"integrate|s1:x|x", "ok|M2{n1/2;}{P{s1:x}{n2/1;}}"},  // x^2/2
        {"solve|3|s1:x", "err|ValueError|solve: missing argument"},
        {"desolve|s1:x", "err|ValueError|desolve: missing argument"},
    };
    // Comparing whole replies also fixes the order of terms inside the encodings, so a change in
    // canonical ordering shows up here.
    for (const auto& c : cases) EXPECT_EQ(C(c.req), c.reply) << c.req;
    // The road of one request: the derivative of sin(x)^2 in its three printed forms.
    const std::string d = C("diff|P{F3:sin1{s1:x}}{n2/1;}|x");
    EXPECT_EQ(d, "ok|M3{n2/1;}{F3:sin1{s1:x}}{F3:cos1{s1:x}}");
    // Drops the three characters of "ok|", leaving the bare encoding that the next calls take as
    // their argument.
    const std::string dx = d.substr(3);
    // The product is stored with sin before cos, as the encoding above shows, yet this form and
    // the LaTeX one print cos first. The Python source keeps the stored order.
    EXPECT_EQ(C("str|" + dx), "ok|2*cos(x)*sin(x)");
    EXPECT_EQ(C("latex|" + dx), "ok|2 \\, \\cos\\left(x\\right) \\sin\\left(x\\right)");
    EXPECT_EQ(C("pysrc|" + dx), "ok|((2.0) * _m.sin(_v_x) * _m.cos(_v_x))");
    const std::string encl = C("enclose|cp");
    // Only the status and the presence of a field are checked, not the digits of the bounds. For
    // the free symbol in the table above, the same operation replies with "ok" alone.
    EXPECT_EQ(encl.substr(0, 3), "ok|");
}

TEST(Api, PolynomialOperations) {
    const std::string p = E("x^2 + 1");
    EXPECT_EQ(C("degree|" + p + "|x"), "ok|2");
    // The zero polynomial has degree -1, which keeps it apart from nonzero constants, whose degree
    // is 0.
    EXPECT_EQ(C("degree|" + E("0") + "|x"), "ok|-1");
    EXPECT_EQ(C("degree|" + E("sin(x)") + "|x"), "err|ValueError|sin(x) is not a polynomial in x");
    // Coefficients run from the constant term upwards and gaps are filled with zero: a*x^2 + b*x
    // gives 0, b, a.
    EXPECT_EQ(C("coefficients|" + E("a*x^2 + b*x") + "|x"), "ok|n0/1;|s1:b|s1:a");
    EXPECT_EQ(C("coefficients|" + E("1/x") + "|x"), "err|ValueError|not a polynomial");
    EXPECT_EQ(C("coefficient|" + p + "|x|2"), "ok|n1/1;");
    // A power that does not occur has the coefficient zero, whether the index is negative or above
    // the degree; neither is an error.
    EXPECT_EQ(C("coefficient|" + p + "|x|-1"), "ok|n0/1;");
    EXPECT_EQ(C("coefficient|" + p + "|x|5"), "ok|n0/1;");
    EXPECT_EQ(C("coefficient|" + E("1/x") + "|x|0"), "err|ValueError|1/x is not a polynomial in x");
    // The index is read before the expression is tested: 1/x fails here on the y, and not on being
    // no polynomial as in the line above.
    EXPECT_EQ(C("coefficient|" + E("1/x") + "|x|y"), "err|ValueError|expected an integer, got y");
    // One coefficient can be picked from a sparse polynomial whatever its degree. The full list
    // would need 10^12 + 1 entries, so the same polynomial is refused below.
    EXPECT_EQ(C("coefficient|" + E("x^1000000000000 + 2") + "|x|1000000000000"), "ok|n1/1;");
    EXPECT_EQ(C("coefficients|" + E("x^1000000000000 + 2") + "|x"),
              "err|ValueError|polynomial degree too large: 1000000000000");
}

TEST(Api, PythonSource) {
    // Exact numbers become parenthesised floats, which keeps a negative exponent intact after the
    // power operator. Exponent notation starts at 10^16 and below 1/10000: 10^15 and 1/10000 are
    // still written out. Only the power 1/2 turns into a square root call; -1/2 stays a power.
    // What has no translation becomes a call of _undefined, so the source can still be built.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"x + 1", "((1.0) + _v_x)"},
        {"2*x", "((2.0) * _v_x)"},
        {"x^2", "(_v_x ** (2.0))"},
        {"x^(1/2)", "_m.sqrt(_v_x)"},
        {"x^(-1/2)", "(_v_x ** (-0.5))"},
        {"e^x", "_m.exp(_v_x)"},
        {"x^(1/3)", "(_v_x ** (0.3333333333333333))"},
        {"1/3", "(0.3333333333333333)"},
        {"10^20", "(1e20)"},
        {"1/100000", "(1e-5)"},
        {"10^15", "(1000000000000000.0)"},
        {"10^16", "(1e16)"},
        {"1/10000", "(0.0001)"},
        {"2 + 3*I", "complex(2.0, 3.0)"},
        {"I", "complex(0.0, 1.0)"},
        {"sec(x)", "(1 / _m.cos(_v_x))"},
        {"acot(x)", "_m.atan(1 / _v_x)"},
        {"factorial(n)", "_gamma(_v_n + 1)"},
        {"heaviside(x)", "(1.0 if _v_x > 0 else 0.0)"},
        {"sgn(x)", "_sgn(_v_x)"},
        {"abs(x)", "abs(_v_x)"},
        {"atan2(y, x)", "_m.atan2(_v_y, _v_x)"},
        {"asin(x)", "_m.asin(_v_x)"},
        {"asec(x)", "_undefined(\"arcsec\")"},
        {"f(x)", "_undefined(\"f\")"},
        {"x < 1", "_undefined('relation')"},
        {"pi", "_m.pi"},
        {"e", "_m.e"},
        {"euler_gamma", "0.5772156649015329"},
        {"oo", "float('inf')"},
        {"2*cos(x)*sin(x)", "((2.0) * _m.sin(_v_x) * _m.cos(_v_x))"},
    };
    for (const auto& c : cases) EXPECT_EQ(api::pysrc(parse::parse(c.in)), c.out) << c.in;
    EXPECT_EQ(api::pysrc(expr::raw_const(Const::NegInf)), "float('-inf')");
    EXPECT_EQ(api::pysrc(expr::raw_const(Const::Undefined)), "float('nan')");
    // Names that are not identifiers never reach the source as text.
    EXPECT_EQ(api::pysrc(expr::sym("x) or (1")), "_w_7829206f72202831");
    // A function's name does reach the source, but inside a string literal, so its quote and
    // backslash must be escaped. The symbol above is instead spelled as the hexadecimal bytes of
    // its name, 78 for x and 29 for the bracket.
    EXPECT_EQ(api::pysrc(func::eval(Fun::user("a\"b\\"), {expr::sym("x")})), "_undefined(\"a\\\"b\\\\\")");
}

// Powers of sums too large to expand are refused before any work, whichever operation
// expands them; the expansion's work is estimated from its terms and coefficient sizes, so
// (x + 1)^(10^6), with only 10^6 + 1 terms, is refused as well.
TEST(Api, HugeExpansionsAreRefused) {
    // The second expression hides the same power in a denominator, so operations that bring it to
    // a common form meet the expansion indirectly.
    const std::string e1 = E("(x + 1)^1000000"), e2 = E("x/(x + 1)^1000000");
    const std::string refused = "err|ValueError|expansion too large: (2 terms)^1000000";
    EXPECT_EQ(C("degree|" + e1 + "|x"), refused);
    EXPECT_EQ(C("coefficients|" + e1 + "|x"), refused);
    // The message names the power and not the operation, so one expected text serves all four.
    for (const char* op : {"factor", "together", "simplify_rational", "expand"}) EXPECT_EQ(C(std::string(op) + "|" + e2), refused) << op;
    // Only 5001 terms would result, but the coefficients are huge: they add up to 5^5000, a number
    // of 3495 digits. Counting terms alone would let this through.
    EXPECT_EQ(C("expand|" + E("(2*x + 3*y)^5000")), "err|ValueError|expansion too large: (2 terms)^5000");
}

}  // namespace api_test
