// The integration driver and the rule search: per-thread state, the step record and trace,
// tidying and regrouping of the answer, the check by differentiation, and the search with
// its guards, its fixed rule order and its six basic rules.
#include <cmath>
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "integrate_impl.hpp"
#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/func.hpp"
#include "sym/poly.hpp"
#include "sym/print.hpp"
#include "sym/qpoly.hpp"
#include "sym/ratint.hpp"
#include "sym/simplify.hpp"

namespace sym::integrate {

namespace {

// A memo key: the integrand, the variable and the two flags of the context. The depth is
// not part of it.
struct Key {
    Expr e;
    std::string var;
    bool bar_inverse;
    bool bar_linear;
    friend bool operator==(const Key& a, const Key& b) {
        return a.bar_inverse == b.bar_inverse && a.bar_linear == b.bar_linear && a.var == b.var && same(a.e, b.e);
    }
};

struct KeyHash {
    std::size_t operator()(const Key& k) const {
        std::uint64_t h = k.e->hash() * 0x9E3779B97F4A7C15ULL;
        h ^= std::hash<std::string>{}(k.var) + 0x632BE59BD9B4E019ULL + (h << 6) + (h >> 2);
        h ^= (k.bar_inverse ? 0x1234567ULL : 0) ^ (k.bar_linear ? 0x89ABCDEF0ULL : 0);
        return static_cast<std::size_t>(h);
    }
};

// The per-thread state of one top-level integration.
struct State {
    std::uint32_t work = 0;
    // The search gives nothing once the thread's node count passes this.
    std::uint64_t node_limit = 0;
    std::unordered_set<Key, KeyHash> failed;
    std::unordered_set<Key, KeyHash> active;
    // The step-record stack, present only while steps are recorded.
    std::optional<std::vector<std::vector<Step>>> trace;
};

State& state() {
    thread_local State s;
    return s;
}

// The fixed sample points of the check.
constexpr double COMPLEX_POINTS[5][2] = {{0.37, 0.11}, {1.13, -0.07}, {2.71, 0.23}, {-0.83, 0.17}, {0.61, 1.3}};
constexpr double REAL_POINTS[10] = {0.37, 1.13, 2.71, -0.83, 3.7, -2.3, 0.61, 1.9, -1.4, 5.3};
// Relative tolerance of the check, and the size below which an integrand value is too small
// to compare against.
constexpr double CHECK_TOL = 1e-7;
constexpr double TINY = 1e-280;
// Trace lines show this many characters of the integrand.
constexpr std::size_t TRACE_CHARS = 120;

// The first n characters of a UTF-8 text.
std::string first_chars(const std::string& s, std::size_t n) {
    std::size_t i = 0, count = 0;
    while (i < s.size() && count < n) {
        const auto c = static_cast<unsigned char>(s[i]);
        i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        ++count;
    }
    return s.substr(0, std::min(i, s.size()));
}

bool finite(const C64& v) { return std::isfinite(v.re) && std::isfinite(v.im); }

// The free-symbol names of f and F, sorted by bytes, without repeats.
std::vector<std::string> check_names(const Expr& f, const Expr& F) {
    std::vector<std::string> a = expr::free_symbols(f), b = expr::free_symbols(F);
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    a.erase(std::unique(a.begin(), a.end()), a.end());
    return a;
}

// The environment of complex point k: the variable at the point, the name at position i at
// 0.7 + 0.31 i + 0.05 k.
eval::Env complex_env(std::string_view x, const std::vector<std::string>& names, int k) {
    const C64 p{COMPLEX_POINTS[k][0], COMPLEX_POINTS[k][1]};
    return [x, &names, k, p](std::string_view n) -> std::optional<C64> {
        if (n == x) return p;
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == n) return C64{0.7 + 0.31 * static_cast<double>(i) + 0.05 * k, 0.0};
        return std::nullopt;
    };
}

// The name under which the memo keys hold the variable of integration: no parsed text
// gives it.
const std::string MEMO_VAR = std::string("\x01v");

Expr same_var_name(const Expr& e, const std::string& var) {
    return var == MEMO_VAR ? e : expr::subs(e, {{expr::sym(var), expr::sym(MEMO_VAR)}});
}

enum class Points { Pass, Fail, Few };

// The environment of real point r: the variable at r, the name at position i at 0.7 + 0.31 i.
eval::Env real_env(std::string_view x, const std::vector<std::string>& names, double r) {
    return [x, &names, r](std::string_view n) -> std::optional<C64> {
        if (n == x) return C64{r, 0.0};
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == n) return C64{0.7 + 0.31 * static_cast<double>(i), 0.0};
        return std::nullopt;
    };
}

// The integrand has a usable value at the point and the antiderivative is infinite or NaN
// there (log(2 x + 2 sqrt(x^2)) at x < 0): the point disproves F, it is not one to skip.
bool blows_up(const std::optional<C64>& fv, const Expr& F, const eval::Env& env) {
    if (!fv || !finite(*fv) || std::hypot(fv->re, fv->im) < TINY) return false;
    const auto Fv = eval::to_c64_env(F, env);
    return Fv && !finite(*Fv);
}

// F is finite at every sample point, complex and real, where f has a usable value.
bool defined_where_integrand(const Expr& f, const Expr& F, std::string_view x, const std::vector<std::string>& names) {
    for (int k = 0; k < 5; ++k) {
        const eval::Env env = complex_env(x, names, k);
        if (blows_up(eval::to_c64_env(f, env), F, env)) return false;
    }
    for (double r : REAL_POINTS) {
        const eval::Env env = real_env(x, names, r);
        if (blows_up(eval::to_c64_env(f, env), F, env)) return false;
    }
    return true;
}

// The complex-point test shared by the check and verify_numeric: Fail at the first counting
// point that fails, Pass with three or more counting points, Few otherwise.
Points complex_points(const Expr& D, const Expr& f, const Expr& F, std::string_view x,
                      const std::vector<std::string>& names) {
    int counted = 0;
    for (int k = 0; k < 5; ++k) {
        const eval::Env env = complex_env(x, names, k);
        const auto d = eval::to_c64_env(D, env);
        const auto v = eval::to_c64_env(f, env);
        if (blows_up(v, F, env)) return Points::Fail;
        if (!d || !v || !finite(*d) || !finite(*v)) continue;
        const double fv = std::hypot(v->re, v->im);
        if (fv < TINY) continue;
        const auto Fv = eval::to_c64_env(F, env);
        const double Fm = Fv && finite(*Fv) ? std::hypot(Fv->re, Fv->im) : 0.0;
        if (std::hypot(d->re, d->im) > (fv + 1e-9 * Fm) * CHECK_TOL) return Points::Fail;
        ++counted;
    }
    return counted > 2 ? Points::Pass : Points::Few;
}

// The factors that read as polynomials in x (free of x included), and the others.
bool polynomial_factor(const Expr& f, std::string_view x) { return !diff::depends(f, x) || coeffs(f, x).has_value(); }

// A product of sines, cosines and powers of e; a power of e; or one sin, cos, sinh or cosh.
bool qualifies(const Expr& k) {
    auto sin_cos = [](const Expr& f) { return f->is_fun(FunKind::Sin) || f->is_fun(FunKind::Cos); };
    auto exp_pow = [](const Expr& f) { return f->is_pow() && f->base()->is_const(Const::E); };
    if (k->is_mul()) {
        for (const Expr& f : k->args())
            if (!sin_cos(f) && !exp_pow(f)) return false;
        return true;
    }
    return exp_pow(k) || sin_cos(k) || k->is_fun(FunKind::Sinh) || k->is_fun(FunKind::Cosh);
}

// x*e^x - e^x as (x - 1)*e^x: terms with the same qualifying transcendental factor are
// collected, their polynomial parts summed.
Expr regroup(const Expr& T, std::string_view x) {
    std::vector<Expr> R;
    std::vector<std::pair<Expr, std::vector<Expr>>> G;
    for (const Expr& t : T->args()) {
        std::vector<Expr> P, Q;
        for (const Expr& f : factors(t)) (polynomial_factor(f, x) ? P : Q).push_back(f);
        const Expr k = expr::mul(Q);
        const Expr p = expr::mul(P);
        if (qualifies(k) && diff::depends(k, x)) {
            auto it = std::find_if(G.begin(), G.end(), [&](const auto& g) { return same(g.first, k); });
            if (it == G.end()) G.emplace_back(k, std::vector<Expr>{p});
            else it->second.push_back(p);
        } else {
            R.push_back(t);
        }
    }
    for (auto& [k, parts] : G) {
        if (parts.size() == 1) {
            R.push_back(expr::mul2(parts[0], k));
            continue;
        }
        const Expr sum = expr::add(parts);
        const Expr S = expand_b(sum).value_or(sum);
        const auto rc = rational_coeffs(S, x);
        if (rc && QPoly(*rc).degree() >= 1) {
            const Rational c = poly::to_zpoly(*rc).first.abs();
            const Expr cn = expr::qnum(c);
            const Expr q = expr::div(S, cn);
            R.push_back(expr::mul({cn, expand_b(q).value_or(q), k}));
        } else {
            R.push_back(expr::mul2(S, k));
        }
    }
    return expr::add(std::move(R));
}

// The check of the driver: exact zero, complex points, then full simplification and the
// real points.
bool check(const Expr& f, const Expr& F, std::string_view x) {
    const Expr D = expr::sub(diff::diff(F, x), f);
    if (is_zero_num(D)) return true;
    const std::vector<std::string> names = check_names(f, F);
    if (complex_points(D, f, F, x, names) == Points::Pass) return true;
    // D may simplify to zero where F is not defined at all (the identity holds only where
    // the argument of F's logarithm is not 0).
    if (!defined_where_integrand(f, F, x, names)) return false;
    if (auto s = simplify_full_b(D); s && is_zero_num(*s)) return true;
    return verify_real(D, f, x, names);
}

bool odd_head(FunKind k) {
    switch (k) {
        case FunKind::Sin: case FunKind::Tan: case FunKind::Cot: case FunKind::Csc: case FunKind::Asin:
        case FunKind::Atan: case FunKind::Sinh: case FunKind::Tanh: case FunKind::Asinh: case FunKind::Atanh:
        case FunKind::Erf: return true;
        default: return false;
    }
}

bool even_head(FunKind k) {
    return k == FunKind::Cos || k == FunKind::Sec || k == FunKind::Cosh || k == FunKind::Sech;
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Step records and the trace

namespace {
thread_local testing::StepHook STEP_HOOK;
}  // namespace

const testing::StepHook* step_hook() { return STEP_HOOK ? &STEP_HOOK : nullptr; }

void testing::set_step_hook(StepHook hook) { STEP_HOOK = std::move(hook); }

void install_trace() { state().trace.emplace(1); }

std::optional<std::vector<std::vector<Step>>> take_trace() {
    auto t = std::move(state().trace);
    state().trace.reset();
    return t;
}

void trace_line(std::string_view rule, std::string_view detail, const Expr& e) {
    if (!qn::env_switch("QUORLIN_INT_TRACE")) return;
    std::string line(rule);
    line += " [";
    line += detail;
    line += "] ";
    line += first_chars(print::str(e), TRACE_CHARS);
    line += '\n';
    std::fputs(line.c_str(), stderr);
}

bool push_frame() {
    auto& t = state().trace;
    if (!t) return false;
    t->emplace_back();
    return true;
}

void pop_frame(std::string_view rule, std::string_view detail, const Expr& e, const Opt& result) {
    auto& t = state().trace;
    if (!t || t->empty()) qn::panic("integration step record lost");
    std::vector<Step> frame = std::move(t->back());
    t->pop_back();
    if (result && !t->empty())
        t->back().push_back(Step{std::string(rule), std::string(detail), std::move(frame), e, *result});
}

// ------------------------------------------------------------------------------------------
// Shared helpers of the driver

bool out_of_budget() { return expr::nodes_made() > state().node_limit; }

bool has_bad(const Expr& e) {
    if (e->is_const()) return static_cast<int>(e->cst()) > 2;
    for (const Expr& k : e->args())
        if (has_bad(k)) return true;
    return false;
}

std::vector<Expr> factors(const Expr& e) {
    if (e->is_mul()) return e->args();
    return {e};
}

bool negative_lead(const Expr& e) {
    if (e->is_add()) {
        for (const Expr& t : e->args())
            if (!negative_lead(t)) return false;
        return true;
    }
    const Num c = expr::split_coeff(e).first;
    return c.is_real() && c.is_negative();
}

Expr tidy(const Expr& e) {
    if (e->args().empty()) return e;
    const Expr r = expr::map(e, tidy);
    if (r->is_fun(FunKind::Log) && r->args().size() == 1 && r->args()[0]->is_pow() &&
        r->args()[0]->base()->is_const(Const::E))
        return r->args()[0]->exponent();
    if (r->is_fun() && r->args().size() == 1 && negative_lead(r->args()[0])) {
        const FunKind k = r->fun().kind;
        if (odd_head(k)) return expr::neg(func::eval(r->fun(), {expr::neg(r->args()[0])}));
        if (even_head(k)) return expr::fun1(k, expr::neg(r->args()[0]));
    }
    return r;
}

bool verify_real(const Expr& D, const Expr& f, std::string_view x, const std::vector<std::string>& names) {
    int counted = 0;
    for (double r : REAL_POINTS) {
        const eval::Env env = real_env(x, names, r);
        const auto d = eval::to_c64_env(D, env);
        const auto v = eval::to_c64_env(f, env);
        if (!d || !v || !std::isfinite(v->re)) continue;
        if (std::fabs(v->im) > (std::fabs(v->re) + 1) * 1e-12) continue;
        if (!finite(*d) || std::fabs(v->re) < TINY) continue;
        if (std::hypot(d->re, d->im) > std::fabs(v->re) * CHECK_TOL) return false;
        ++counted;
    }
    return counted >= 3;
}

bool verify_numeric(const Expr& f, const Expr& F, std::string_view x) {
    const Expr D = expr::sub(diff::diff(F, x), f);
    const std::vector<std::string> names = check_names(f, F);
    if (complex_points(D, f, F, x, names) == Points::Pass) return true;
    return defined_where_integrand(f, F, x, names) && verify_real(D, f, x, names);
}

// ------------------------------------------------------------------------------------------
// The driver

std::optional<Expr> integrate(const Expr& f, std::string_view x) {
    // An integrand holding an infinity or undefined is no function the check can compare
    // against (oo^x + y would pass on x < 0 with the answer x*y): it has no answer here.
    if (has_bad(f)) return std::nullopt;
    State& s = state();
    s.work = 0;
    s.node_limit = expr::nodes_made() + MAX_NODES;
    s.failed.clear();
    s.active.clear();
    Expr F;
    {
        err::Soft soft;
        const Ctx ctx{std::string(x), false, false};
        const Opt found = ctx.int_(f, 0);
        if (!found) return std::nullopt;
        const Expr T = tidy(*found);
        F = T->is_add() ? regroup(T, x) : T;
    }
    if (has_bad(F)) return std::nullopt;
    if (!check(f, F, x)) return std::nullopt;
    return F;
}

// ------------------------------------------------------------------------------------------
// The rule search

Expr Ctx::xs() const { return expr::sym(var); }

Opt Ctx::int_(const Expr& e, std::uint32_t depth) const {
    interrupt::poll();
    if (depth > MAX_DEPTH) return std::nullopt;
    State& s = state();
    if (++s.work > MAX_WORK || out_of_budget()) return std::nullopt;
    if (e->size() > MAX_INTEGRAND_SIZE) return std::nullopt;
    // The fresh variables of nested substitutions differ by depth only, so the memo sees the
    // integrand with its variable under one name: the same integrand met again in another
    // variable is not searched again.
    Key key{same_var_name(e, var), "", bar_inverse, bar_linear};
    if (s.failed.count(key)) return std::nullopt;
    if (!s.active.insert(key).second) return std::nullopt;

    const std::string_view x = var;
    const Expr X = xs();
    const std::uint32_t d1 = depth + 1;
    const Pred not_linear = [x](const Expr& u) { return !linear(u, x).has_value(); };

    auto rules = [&]() -> Opt {
        // Constant.
        if (!diff::depends(e, x)) return step("constant", x, e, [&]() -> Opt { return expr::mul2(e, X); });
        // Polynomial with rational coefficients.
        if (auto rc = rational_coeffs(e, x)) {
            QPoly p(std::move(*rc));
            if (p.len() >= 2) {
                if (!is_expanded_poly(e, x))
                    if (Opt r = substitution_where(e, depth, not_linear)) return r;
                return step("polynomial", x, e,
                            [&]() -> Opt { return ratint::integrate_rational(p, QPoly({Rational(1)}), X); });
            }
        }
        // Polynomial with symbolic coefficients.
        if (auto cs = coeffs(e, x); cs && cs->size() >= 2) {
            bool free = true;
            for (const Expr& c : *cs) free = free && !diff::depends(c, x);
            if (free) {
                if (!is_expanded_poly(e, x))
                    if (Opt r = substitution_where(e, depth, not_linear)) return r;
                return step("polynomial", x, e, [&]() -> Opt {
                    std::vector<Expr> terms;
                    for (std::size_t i = 0; i < cs->size(); ++i) {
                        const Expr k = expr::int_(static_cast<std::int64_t>(i + 1));
                        terms.push_back(expr::mul2(expr::div((*cs)[i], k), expr::pow(X, k)));
                    }
                    return expr::add(std::move(terms));
                });
            }
        }
        if (Opt r = table(x, e)) return r;
        // Sum rule.
        if (e->is_add()) {
            Opt r = step("sum rule", x, e, [&]() -> Opt {
                std::vector<Expr> out;
                for (const Expr& t : e->args()) {
                    Opt F = int_(t, d1);
                    if (!F) return std::nullopt;
                    out.push_back(std::move(*F));
                }
                return expr::add(std::move(out));
            });
            if (r) return r;
        }
        // Constant multiple.
        // Named members, not a structured binding: clang 14 cannot capture those.
        const auto split = split_const(e, x);
        const Expr& c = split.first;
        const Expr& rest = split.second;
        if (!is_num_one(c)) {
            return step("constant multiple", x, e, [&]() -> Opt {
                Opt F = int_(rest, d1);
                if (!F) return std::nullopt;
                return expr::mul2(c, *F);
            });
        }
        if (Opt r = rational(x, e)) return r;
        if (Opt r = quadratic_param(x, e)) return r;
        if (Opt r = linear_factors(x, e)) return r;
        if (Opt r = trig(e, depth)) return r;
        if (Opt r = exp_sin(x, e)) return r;
        if (Opt r = parts(e, depth)) return r;
        if (Opt r = substitution(e, depth)) return r;
        if (Opt r = sqrt_quadratic(e, depth)) return r;
        if (Opt r = trig_substitution(e, depth)) return r;
        if (Opt r = rational_exp(e, depth)) return r;
        if (Opt r = gaussian(x, e)) return r;
        if (Opt r = hyperbolic_exp(e, depth)) return r;
        if (Opt r = weierstrass(x, e, depth)) return r;
        // Expand.
        if (Opt E = expand_b(e); E && !same(*E, e)) {
            Opt r = step("expand", x, e, [&]() -> Opt { return int_(*E, d1); });
            if (r) return r;
        }
        // Simplify.
        auto nd = together_b(e);
        if (!nd || is_num_one(nd->second)) return std::nullopt;
        Opt S = simplify_rational_b(e);
        if (!S || same(*S, e)) return std::nullopt;
        return step("simplify", x, e, [&]() -> Opt { return int_(*S, d1); });
    };

    Opt answer = rules();
    s.active.erase(key);
    if (!answer) s.failed.insert(std::move(key));
    return answer;
}

}  // namespace sym::integrate
