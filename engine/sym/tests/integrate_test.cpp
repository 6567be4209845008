// Indefinite integration: the corpus checked by differentiation at points of its own, the
// comparison with SymPy's answered set, the step records, a deliberately broken rule caught
// by the driver's check, and the bounds on huge inputs.
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "sym/api.hpp"
#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/expr.hpp"
#include "sym/integrate.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"

namespace integrate_test {

using namespace sym;

namespace {

Expr P(const std::string& text) { return parse::parse(text); }

struct Line {
    std::string tag, text;
};

std::vector<Line> read_corpus() {
    std::vector<Line> out;
    for (const std::string& s : qn_testing::fixture_lines("engine/sym/tests/data/integrate_corpus.txt")) {
        const auto tab = s.find('\t');
        out.push_back({s.substr(0, tab), s.substr(tab + 1)});
    }
    return out;
}

// Integrand text -> whether SymPy's integrate answers it (the committed fixture).
std::map<std::string, bool> read_sympy() {
    std::map<std::string, bool> out;
    for (const std::string& s : qn_testing::fixture_lines("engine/sym/tests/data/integrate_sympy.tsv")) {
        const std::vector<std::string> col = qn_testing::fields(s, '\t');
        out[col[0]] = col.size() > 1 && col[1] == "1";
    }
    return out;
}

bool finite(const C64& v) { return std::isfinite(v.re) && std::isfinite(v.im); }
double mag(const C64& v) { return std::hypot(v.re, v.im); }

// F' = f at points chosen apart from the driver's own: complex points on both sides of the
// imaginary axis and real points, other symbols at fixed reals in [0.5, 2]. An empty text
// means F passes; otherwise the reason. With real_line, an answer need only hold on the
// real line (as the driver accepts, e.g. e^(3x/2) for sqrt(e^(3x))): complex points that
// disagree are passed over.
std::string derivative_mismatch(const Expr& f, const Expr& F, std::string_view x, bool real_line = false) {
    static const C64 points[] = {{-2.6, 0.4},  {-1.3, -1.1}, {-0.45, 0.07}, {0.21, -0.6}, {1.7, 1.4},
                                 {2.2, -0.09}, {-1.9, 0.0},  {-0.8, 0.0},   {0.55, 0.0},  {0.95, 0.0},
                                 {1.35, 0.0},  {2.8, 0.0}};
    const Expr D = expr::sub(diff::diff(F, x), f);
    if (D->is_num() && D->num().is_zero()) return "";
    int counted = 0;
    for (const C64& p : points) {
        const eval::Env env = [&](std::string_view n) -> std::optional<C64> {
            if (n == x) return p;
            double v = 0.5;
            for (char c : n) v += static_cast<unsigned char>(c) % 13 / 8.6;
            return C64{v > 2 ? v - 1.5 : v, 0.0};
        };
        const auto d = eval::to_c64_env(D, env);
        const auto v = eval::to_c64_env(f, env);
        const auto Fv = eval::to_c64_env(F, env);
        if (!d || !v || !Fv || !finite(*d) || !finite(*v) || !finite(*Fv)) continue;
        if (mag(*d) > 1e-8 * (1 + mag(*v)) + 1e-12 * mag(*Fv)) {
            if (real_line && p.im != 0) continue;
            return "F' - f = " + std::to_string(mag(*d)) + " at " + std::to_string(p.re) + "+" + std::to_string(p.im) + "i";
        }
        ++counted;
    }
    return counted >= 3 ? "" : "only " + std::to_string(counted) + " usable points";
}

std::string C(std::string req) {
    for (char& c : req)
        if (c == '|') c = api::SEP;
    return api::call(req);
}

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back();
        else out.back() += c;
    }
    return out;
}

}  // namespace

// Every answer of the corpus differentiates back to its integrand; the integrands tagged
// "must" are answered and those tagged "none" stay unevaluated.
TEST(Integrate, Corpus) {
    const auto corpus = read_corpus();
    ASSERT_GE(corpus.size(), 150u);
    int answered = 0;
    for (const Line& l : corpus) {
        const Expr f = P(l.text);
        const auto F = integrate::integrate(f, "x");
        if (F) {
            ++answered;
            EXPECT_EQ(derivative_mismatch(f, *F, "x"), "") << l.text << " -> " << print::str(*F);
        }
        if (l.tag == "must") {
            EXPECT_TRUE(F) << "no answer for " << l.text;
        } else if (l.tag == "none") {
            EXPECT_FALSE(F) << l.text << " -> " << print::str(*F);
        }
    }
    EXPECT_GE(answered, 150);
}

// The set answered contains SymPy's answered set, apart from the integrands tagged "none"
// or "out" (outside what the rules cover).
TEST(Integrate, AnswersWhatSympyAnswers) {
    const auto sympy = read_sympy();
    const auto corpus = read_corpus();
    ASSERT_EQ(sympy.size(), corpus.size());
    for (const Line& l : corpus) {
        const auto it = sympy.find(l.text);
        ASSERT_NE(it, sympy.end()) << l.text;
        if (it->second && l.tag != "none" && l.tag != "out") {
            EXPECT_TRUE(integrate::integrate(P(l.text), "x")) << l.text;
        }
    }
}

// Answers whose form is fixed: the regrouping of by-parts results, and the power rule on an
// exponent whose dense polynomial would not fit in memory.
TEST(Integrate, Forms) {
    const struct { const char* f; const char* F; } cases[] = {
        {"x*exp(x)", "(x - 1)*e^x"},
        {"x^1000000000000", "x^1000000000001/1000000000001"},
        {"5", "5*x"},
        {"y", "x*y"},
    };
    for (const auto& c : cases) {
        const auto F = integrate::integrate(P(c.f), "x");
        ASSERT_TRUE(F) << c.f;
        EXPECT_EQ(print::str(*F), print::str(P(c.F))) << c.f;
    }
}

// A rule made to answer wrongly is caught by the check: the driver returns nothing, or an
// answer that still differentiates back.
TEST(Integrate, BrokenRuleIsCaught) {
    const char* integrands[] = {"x*exp(x)", "exp(3*x)", "x^2*sin(x)", "1/(x^2 + 1)", "sec(x)^3", "x^2/sqrt(x^2 + 1)"};
    for (const char* rule : {"exponential", "power rule", "sin", "polynomial", "rational", "integration by parts"}) {
        integrate::testing::set_step_hook([rule](std::string_view r, const Expr&, const Expr& answer) -> std::optional<Expr> {
            return r == rule ? expr::add2(answer, expr::pow(expr::sym("x"), expr::int_(2))) : answer;
        });
        for (const char* t : integrands) {
            const Expr f = P(t);
            const auto F = integrate::integrate(f, "x");
            if (F) {
                EXPECT_EQ(derivative_mismatch(f, *F, "x"), "") << rule << ": " << t << " -> " << print::str(*F);
            }
        }
    }
    // With the hook breaking every rule, nothing is answered.
    integrate::testing::set_step_hook([](std::string_view, const Expr&, const Expr& answer) -> std::optional<Expr> {
        return expr::add2(answer, expr::sym("x"));
    });
    for (const char* t : integrands) EXPECT_FALSE(integrate::integrate(P(t), "x")) << t;
    integrate::testing::set_step_hook(nullptr);
    EXPECT_TRUE(integrate::integrate(P("x*exp(x)"), "x"));
}

// log(2 x + 2 sqrt(x^2)) differentiates to 1/sqrt(x^2) wherever it is defined, but its
// logarithm's argument is 0 for every x < 0, where the integrand has values: the check
// refuses it, at the real points as well as after simplification.
TEST(Integrate, CheckNeedsTheAntiderivativeWhereTheIntegrandHasValues) {
    const Expr f = P("1/sqrt(x^2)"), F = P("log(2*x + 2*sqrt(x^2))");
    EXPECT_FALSE(integrate::verify_numeric(f, F, "x"));
    EXPECT_FALSE(integrate::integrate(f, "x"));
    EXPECT_TRUE(integrate::verify_numeric(P("1/x"), P("log(x)"), "x"));
    EXPECT_TRUE(integrate::verify_numeric(P("x/sqrt(x^2)"), P("sqrt(x^2)"), "x"));
}

// The step tree of x*e^x; and for a spread of integrands, every recorded step's result is an
// antiderivative of its integrand in the step's variable, and the root's result is the answer
// before tidying.
TEST(Integrate, Steps) {
    const std::string req = "integrate_steps|" + api::enc(P("x*exp(x)")) + "|x";
    const auto reply = split(C(req), api::SEP);
    ASSERT_EQ(reply.at(0), "ok");
    ASSERT_EQ(reply.size(), 4u);
    const char* rules[] = {"integration by parts", "exponential", "exponential"};
    const char* depths[] = {"0", "1", "1"};
    for (int i = 0; i < 3; ++i) {
        const auto fields = split(reply[1 + i], '\x1e');
        ASSERT_EQ(fields.size(), 5u);
        EXPECT_EQ(fields[0], depths[i]);
        EXPECT_EQ(fields[1], rules[i]);
        EXPECT_EQ(fields[2], "x");
    }
    for (const char* t : {"x*exp(x)", "sec(x)^3", "x^2/sqrt(x^2 + 1)", "1/(2 + cos(x))", "x*exp(x^2)", "log(x)^2",
                          "exp(2*x)*cos(3*x)", "(x^5 + 1)/((x^2 + 1)^2*(x - 1)^3)", "sqrt(x)/(1 + x)"}) {
        const auto lines = split(C("integrate_steps|" + api::enc(P(t)) + "|x"), api::SEP);
        ASSERT_EQ(lines.at(0), "ok") << t;
        ASSERT_GE(lines.size(), 2u) << t;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const auto fields = split(lines[i], '\x1e');
            ASSERT_EQ(fields.size(), 5u);
            const Expr from = api::decode(fields[3]), to = api::decode(fields[4]);
            EXPECT_EQ(derivative_mismatch(from, to, fields[2]), "") << t << ": step " << fields[1];
        }
        const auto F = integrate::integrate(P(t), "x");
        ASSERT_TRUE(F);
        EXPECT_EQ(derivative_mismatch(P(t), api::decode(split(lines[1], '\x1e')[4]), "x"), "") << t;
    }
    // No answer, no steps.
    EXPECT_EQ(C("integrate_steps|" + api::enc(P("exp(x)/x")) + "|x"), "ok");
}

// The operation "integrate": an answer, or the unevaluated integral.
TEST(Integrate, Operation) {
    const auto r = split(C("integrate|" + api::enc(P("cos(x)")) + "|x"), api::SEP);
    ASSERT_EQ(r.at(0), "ok");
    EXPECT_EQ(print::str(api::decode(r.at(1))), "sin(x)");
    const auto u = split(C("integrate|" + api::enc(P("exp(x)/x")) + "|x"), api::SEP);
    ASSERT_EQ(u.at(0), "ok");
    EXPECT_EQ(print::str(api::decode(u.at(1))), "integrate(e^x/x, x)");
}

// Huge exponents are answered or declined without allocating their dense polynomials and
// without overflowing exponent arithmetic.
TEST(Integrate, HugeExponents) {
    for (const char* t : {"sin(x)^4611686018427387904*cos(x)^4611686018427387904", "(x + 1)^1000000000000",
                          "x^9223372036854775807", "x^(-9223372036854775807)", "sqrt(x^2 + 1)^(-9223372036854775807)",
                          "tan(x)^9223372036854775807*sec(x)^9223372036854775807"}) {
        const auto F = integrate::integrate(P(t), "x");
        if (F) {
            EXPECT_EQ(derivative_mismatch(P(t), *F, "x"), "") << t;
        }
    }
}

// Random antiderivatives F from a small grammar (polynomials, e^(ax+b), sin, cos, log and
// atan of linear arguments, square roots of quadratics, their sums, and their products with
// polynomials): the answer
// for F' must differentiate back to F', or there is none. Most are expected to be answered.
TEST(Integrate, RandomDerivatives) {
    nmod::Xorshift rng{0x9E3779B97F4A7C15ULL};
    auto small = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<std::uint64_t>(hi - lo + 1)); };
    auto linear = [&]() {
        int a = small(-3, 3);
        if (a == 0) a = 2;
        return "(" + std::to_string(a) + "*x + " + std::to_string(small(-2, 2)) + ")";
    };
    auto poly = [&]() { return "x^" + std::to_string(small(1, 4)) + " + " + std::to_string(small(-3, 3)) + "*x"; };
    auto atom = [&]() -> std::string {
        switch (small(0, 6)) {
            case 0: return poly();
            case 1: return "exp" + linear();
            case 2: return "sin" + linear();
            case 3: return "cos" + linear();
            case 4: return "log" + linear();
            case 5: return "atan" + linear();
            default: return "sqrt(x^2 + " + std::to_string(small(1, 4)) + "*x + " + std::to_string(small(5, 9)) + ")";
        }
    };
    int answered = 0;
    const int rounds = 80;
    for (int i = 0; i < rounds; ++i) {
        const int shape = small(0, 2);
        const std::string text = shape == 0   ? atom()
                                 : shape == 1 ? "(" + poly() + ")*(" + atom() + ")"
                                              : atom() + " + " + std::to_string(small(1, 5)) + "*(" + atom() + ")";
        const Expr f = diff::diff(P(text), "x");
        const auto F = integrate::integrate(f, "x");
        if (!F) continue;
        ++answered;
        EXPECT_EQ(derivative_mismatch(f, *F, "x"), "") << "d/dx " << text << " -> " << print::str(*F);
    }
    EXPECT_GE(answered, rounds / 2);
}

// Regression cases: a rational term whose Hermite record has a zero numerator.
TEST(Integrate, ZeroHermiteRecord) {
    for (const char* t : {"(x^2 + 1)/((x^2 + 1)^2*(x + 1))", "(x^2 + 1)^2/((x^2 + 1)^3*(x - 2)^2)"}) {
        const auto F = integrate::integrate(P(t), "x");
        ASSERT_TRUE(F) << t;
        EXPECT_EQ(derivative_mismatch(P(t), *F, "x"), "") << t;
    }
}

// Cancellation leaves the search by the interrupt, and the operation "integrate_steps" leaves
// no step record behind, on success and on interruption alike; step records are per thread.
TEST(Integrate, InterruptAndTrace) {
    const std::string req = "integrate_steps|" + api::enc(P("x^2*sin(x)")) + "|x";
    interrupt::REQUESTED.store(true);
    EXPECT_THROW(integrate::integrate(P("x^2*sin(x)"), "x"), interrupt::Interrupted);
    EXPECT_THROW(C(req), interrupt::Interrupted);
    interrupt::REQUESTED.store(false);
    EXPECT_FALSE(integrate::take_trace());
    EXPECT_NE(C(req), "ok");
    EXPECT_FALSE(integrate::take_trace());
    EXPECT_TRUE(integrate::integrate(P("x^2*sin(x)"), "x"));

    integrate::install_trace();
    std::thread other([] {
        EXPECT_TRUE(integrate::integrate(P("x*exp(x)"), "x"));
        EXPECT_FALSE(integrate::take_trace());
    });
    other.join();
    const auto mine = integrate::take_trace();
    ASSERT_TRUE(mine);
    ASSERT_EQ(mine->size(), 1u);
    EXPECT_TRUE(mine->front().empty());
}

// Integrands holding an infinity have no answer: y + oo^x once got x*y, which differentiates
// back on x < 0 only.
TEST(Integrate, InfinitiesInTheIntegrand) {
    for (const char* t : {"oo^x + y", "x/(1/2 + oo/x)", "-oo*x^2", "sin(x) + oo"})
        EXPECT_FALSE(integrate::integrate(P(t), "x")) << t;
}

// Random integrands over many heads, constants and exponents, including infinities, huge and
// fractional powers and functions no rule knows: each ends in an answer that differentiates
// back, no answer, or a clear SymError.
TEST(Integrate, RandomIntegrands) {
    nmod::Xorshift rng{0xD1B54A32D192ED03ULL};
    const std::vector<std::string> heads = {"sin", "cos", "tan", "sec", "exp", "log", "sqrt", "atan", "asin", "sinh",
                                            "tanh", "abs", "erf", "floor", "gamma", "acosh", "cot", "csc"};
    const std::vector<std::string> leaves = {"x", "x", "x", "2", "-3", "1/2", "y", "pi", "I", "e", "0", "oo", "2.5"};
    const std::vector<std::string> exps = {"2", "-1", "1/2", "-3/2", "3", "x", "1/3", "100000000000000000000", "-2"};
    std::function<std::string(int)> gen = [&](int depth) -> std::string {
        const std::uint64_t r = rng() % (depth > 3 ? 2 : 7);
        switch (r) {
            case 0: case 1: return leaves[rng() % leaves.size()];
            case 2: return heads[rng() % heads.size()] + "(" + gen(depth + 1) + ")";
            case 3: return "(" + gen(depth + 1) + ")^(" + exps[rng() % exps.size()] + ")";
            case 4: return "(" + gen(depth + 1) + ")*(" + gen(depth + 1) + ")";
            case 5: return "(" + gen(depth + 1) + ")/(" + gen(depth + 1) + ")";
            default: return gen(depth + 1) + " + " + gen(depth + 1);
        }
    };
    for (int i = 0; i < 300; ++i) {
        const std::string text = gen(0);
        try {
            const Expr f = P(text);
            const auto F = integrate::integrate(f, "x");
            if (F) {
                // Huge powers and functions without complex values can leave too few points.
                const std::string why = derivative_mismatch(f, *F, "x", true);
                if (why.rfind("only", 0) != 0) {
                    EXPECT_EQ(why, "") << text << " -> " << print::str(*F);
                }
            }
        } catch (const SymError& e) {
            EXPECT_FALSE(e.text().empty()) << text;
        }
    }
}

}  // namespace integrate_test
