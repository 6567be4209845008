// Function application and the exact special values of every built-in head.
#include <cmath>

#include "core/interrupt.hpp"
#include "sym/domain.hpp"
#include "sym/err.hpp"
#include "sym/eval.hpp"
#include "sym/func.hpp"

namespace sym {

namespace {

// Heads with f(-x) = -f(x) and f(-x) = f(x), as bit sets over the indices 0 to 33.
constexpr std::uint64_t ODD_HEADS = 0x2016DAB6DULL;
// By the index order of NAMES in heads.cpp, the even set is bits 1, 4, 14 and 17: cos, sec, cosh
// and sech. Abs, bit 26, is in neither set, because exact_abs settles exact numbers itself.
// Reordering the kinds means recomputing both constants.
constexpr std::uint64_t EVEN_HEADS = 0x24012ULL;

// The bound on i rejects kinds past erf, index 33, and keeps the shift count inside the 64-bit
// word.
bool in_set(std::uint64_t set, FunKind k) {
    const auto i = static_cast<unsigned>(k);
    return i < 34 && ((set >> i) & 1);
}

bool is_real_num(const Expr& e) { return e->is_num() && e->num().is_real(); }
// Floating values fail this test even when they are whole, so callers may read re() as an exact
// rational.
bool is_exact_real(const Expr& e) { return e->is_num() && e->num().is_exact() && e->num().im().is_zero(); }
Expr cinf() { return expr::raw_const(Const::ComplexInf); }
Expr pi() { return expr::raw_const(Const::Pi); }

std::string plural_message(const Fun& f, int arity, std::size_t given) {
    return f.fun_name() + "() takes exactly " + std::to_string(arity) + " argument" + (arity == 2 ? "s" : "") + " (" +
           std::to_string(given) + " given)";
}

// The bit length of n! is estimated as lgamma(n + 1) / ln 2 before any multiplication; for n = 20
// that is about 61.1 bits. The cap of 100000000 is tested first, so to_u64 has a value to
// dereference. An empty result leaves the factorial symbolic in eval.
std::optional<Expr> factorial_of(const BigInt& n) {
    if (n.is_negative()) return std::nullopt;
    if (n > BigInt(100000000)) return std::nullopt;
    const auto v = static_cast<unsigned long>(*n.to_u64());
    if (std::lgamma(static_cast<double>(v) + 1.0) / std::log(2.0) > static_cast<double>(MAX_EVAL_BITS)) return std::nullopt;
    BigInt r;
    mpz_fac_ui(r.raw(), v);
    return expr::big(std::move(r));
}

// With n nonnegative, k < 0 and k > n both give 0. A negative n gets no value here, whatever k is.
std::optional<Expr> binomial_of(const BigInt& n, const BigInt& k) {
    if (k.is_negative()) {
        if (!n.is_negative()) return expr::zero();
        return std::nullopt;
    }
    if (n.is_negative()) return std::nullopt;
    if (k > n) return expr::zero();
    // C(n, k) equals C(n, n - k), so the smaller index is used: C(10, 7) is computed as C(10, 3) =
    // 120. This also lets a huge k close to n fit the machine-word index that mpz_bin_ui takes.
    BigInt k2 = std::min(k, n - k);
    const double nb = static_cast<double>(n.bits());
    double est;
    // A shorter n is exact as a double, and the size of the result comes from log-gammas. For a
    // longer n the bound n^k2 stands in, giving k2 times the bit length of n.
    if (n.bits() < 53) {
        const double nd = n.to_f64(), kd = k2.to_f64();
        est = (std::lgamma(nd + 1) - std::lgamma(kd + 1) - std::lgamma(nd - kd + 1)) / std::log(2.0);
    } else {
        est = k2.to_f64() * nb;
    }
    // Written as a negated comparison so that a NaN estimate is refused as well.
    if (!(est <= static_cast<double>(MAX_EVAL_BITS))) return std::nullopt;
    const auto kk = k2.to_u64();
    if (!kk) return std::nullopt;
    BigInt r;
    mpz_bin_ui(r.raw(), n.raw(), static_cast<unsigned long>(*kk));
    return expr::big(std::move(r));
}

// The imaginary-multiple rule of the hyperbolic heads.
std::optional<Expr> hyperbolic_ipi(FunKind head, const Rational& q) {
    // Each head at i q pi is a constant factor F times its circular counterpart at q pi: sinh(i x)
    // = i sin x, but coth(i x) = -i cot x and csch(i x) = -i csc x. The default branch is Csch, so
    // callers must pass only the six hyperbolic heads. For sinh at q = 1/2 the result is i
    // sin(pi/2) = i.
    FunKind t;
    Expr F;
    switch (head) {
        case FunKind::Sinh: t = FunKind::Sin; F = expr::i(); break;
        case FunKind::Cosh: t = FunKind::Cos; F = expr::one(); break;
        case FunKind::Tanh: t = FunKind::Tan; F = expr::i(); break;
        case FunKind::Coth: t = FunKind::Cot; F = expr::neg(expr::i()); break;
        case FunKind::Sech: t = FunKind::Sec; F = expr::one(); break;
        default: t = FunKind::Csc; F = expr::neg(expr::i()); break;
    }
    // The argument is built as an expression and read back by pi_multiple, which also accepts the
    // bare constant pi that q = 1 reduces to.
    auto v = func::exact(Fun(t), {expr::mul2(expr::qnum(q), pi())});
    if (!v) return std::nullopt;
    // Complex infinity has no direction, so a pole is returned without the factor F.
    if ((*v)->is_const(Const::ComplexInf)) return v;
    return expr::mul2(F, *v);
}

std::optional<Expr> exact_abs(const Expr& a) {
    if (a->is_num()) {
        const Num& v = a->num();
        if (v.is_exact()) {
            if (v.im().is_zero()) return expr::qnum(v.re().abs());
            // The modulus stays exact: 3 + 4i gives sqrt(9 + 16) = 5.
            return expr::sqrt(expr::qnum(v.re() * v.re() + v.im() * v.im()));
        }
        return expr::num(Num::dbl(std::sqrt(v.x() * v.x() + v.y() * v.y()), 0.0));
    }
    if (a->is_fun(FunKind::Abs)) return a;
    if (a->is_const()) {
        if (a->cst() == Const::Pi || a->cst() == Const::E) return a;
        return std::nullopt;
    }
    // |b^n| = |b|^n holds for complex b when n is an integer, so other exponents are not split.
    // fun1 then evaluates the absolute value of the base in its turn.
    if (a->is_pow() && a->exponent()->is_num() && a->exponent()->num().as_i64())
        return expr::pow(expr::fun1(FunKind::Abs, a->base()), a->exponent());
    // Relies on a product carrying its number as the first argument. A real coefficient moves out
    // with its sign dropped, so |-3 x| becomes 3 |x|; a complex one leaves the whole application
    // symbolic.
    if (a->is_mul() && !a->args().empty() && a->args()[0]->is_num()) {
        const Num& c = a->args()[0]->num();
        if (!c.is_real() || c.is_one()) return std::nullopt;
        Expr r = expr::mul(std::vector<Expr>(a->args().begin() + 1, a->args().end()));
        if (c.is_negative()) return expr::mul2(expr::num(c.neg()), expr::fun1(FunKind::Abs, r));
        return expr::mul2(expr::num(c), expr::fun1(FunKind::Abs, r));
    }
    return std::nullopt;
}

// Exact rationals are rounded exactly. Other real constants are evaluated as an interval and get a
// value only when both ends round to the same integer: pi has floor 3 and ceiling 4.
std::optional<Expr> exact_floor_ceil(const Expr& a, bool floor) {
    if (is_exact_real(a)) {
        const Rational& q = a->num().re();
        return expr::big(floor ? q.floor() : q.ceil());
    }
    if (!expr::free_symbols(a).empty() || !domain::real_const(a)) return std::nullopt;
    auto iv = interval::ival(a, interval::NO_VAR, Iv{0.0, 0.0});
    if (!iv) return std::nullopt;
    // Below 2^52, about 4.5e15, doubles still resolve halves, and the cast to int64 fits. The
    // negated tests also turn away NaN ends.
    constexpr double LIMIT = 4e15;
    if (!(std::fabs(iv->lo) < LIMIT) || !(std::fabs(iv->hi) < LIMIT)) return std::nullopt;
    const double l = floor ? std::floor(iv->lo) : std::ceil(iv->lo);
    const double h = floor ? std::floor(iv->hi) : std::ceil(iv->hi);
    // Differing ends mean the interval reaches across an integer, so the value cannot be decided
    // and the application stays symbolic.
    if (l != h) return std::nullopt;
    return expr::int_(static_cast<std::int64_t>(l));
}

std::optional<Expr> exact_gamma(const Expr& a) {
    if (!is_exact_real(a)) return std::nullopt;
    const Rational& q = a->num().re();
    if (q.is_integer()) {
        // Gamma(n) = (n - 1)!, so Gamma(5) is 24. Zero and the negative integers are poles and
        // take the line below.
        if (q.is_positive()) return factorial_of(q.num() - BigInt(1));
        return cinf();
    }
    if (q.den() == BigInt(2)) {
        // Writes q as n + 1/2. The subtraction leaves an integer, so its numerator is the whole
        // value, and the range test makes the to_i64 dereference valid.
        const BigInt nb = (q - Rational::ratio(1, 2)).num();
        if (nb < BigInt(-30) || nb > BigInt(60)) return std::nullopt;
        const std::int64_t n = *nb.to_i64();
        Rational c(1);
        // Applies Gamma(x + 1) = x Gamma(x) starting from Gamma(1/2) = sqrt(pi). Upwards, q = 7/2
        // has n = 3 and c = 1/2 * 3/2 * 5/2 = 15/8. Downwards, q = -3/2 has n = -2 and c = (2/-3)
        // * (2/-1) = 4/3. For n = 0 neither loop runs and c stays 1.
        if (n > 0)
            for (std::int64_t k = 0; k < n; ++k) c = c * Rational::ratio(2 * k + 1, 2);
        else
            for (std::int64_t j = n; j <= -1; ++j) c = c * Rational::ratio(2, 2 * j + 1);
        return expr::mul2(expr::qnum(c), expr::sqrt(pi()));
    }
    return std::nullopt;
}

std::optional<Expr> exact_atan2(const Expr& y, const Expr& x) {
    auto is_const_expr = [](const Expr& e) { return !e->is_num() && expr::free_symbols(e).empty(); };
    if (y->is_zero() && x->is_num() && x->num().is_positive()) return expr::zero();
    // A symbolic constant on an axis needs only its sign, which the numeric value supplies. A
    // value of exactly 0.0 decides nothing and falls through.
    if (x->is_zero() && is_const_expr(y)) {
        if (auto v = eval::to_f64(y); v && !(*v == 0.0))
            return func::pi_times(*v >= 0.0 ? Rational::ratio(1, 2) : Rational::ratio(-1, 2));
    }
    if (y->is_zero() && is_const_expr(x)) {
        if (auto v = eval::to_f64(x); v && !(*v == 0.0)) return *v > 0.0 ? expr::zero() : pi();
    }
    if (!is_real_num(y) || !is_real_num(x)) return std::nullopt;
    if (x->is_zero()) {
        // The angle of the origin is undefined, so atan2(0, 0) stays unevaluated.
        if (y->is_zero()) return std::nullopt;
        if (y->num().is_negative()) return func::pi_times(Rational::ratio(-1, 2));
        return func::pi_times(Rational::ratio(1, 2));
    }
    // The table gives the angle of y/x as a multiple of pi, which is right only for x > 0. For x <
    // 0 half a turn is added or subtracted by the sign of y: (1, -1) goes from -1/4 to 3/4, and
    // (-1, -1) from 1/4 to -3/4.
    auto r = func::atan_table(expr::div(y, x));
    if (!r) return std::nullopt;
    if (x->num().is_positive()) return func::pi_times(*r);
    if (!y->num().is_negative()) return func::pi_times(*r + Rational(1));
    return func::pi_times(*r - Rational(1));
}

std::optional<Expr> exact_log(const Expr& a) {
    if (a->is_num() && a->num().is_one()) return expr::zero();
    if (a->is_zero()) return expr::raw_const(Const::NegInf);
    if (a->is_const(Const::E)) return expr::one();
    if (a->is_const(Const::PosInf)) return a;
    if (a->is_num() && a->num().is_minus_one()) return expr::mul2(expr::i(), pi());
    // Only a real exponent can be returned as it stands; with an imaginary part, the principal
    // logarithm may differ from it by a multiple of 2 i pi.
    if (a->is_pow() && a->base()->is_const(Const::E) && is_real_num(a->exponent())) return a->exponent();
    return std::nullopt;
}

}  // namespace

namespace func {

// Recognises q pi as a two-factor product with the number first and pi second, plus the bare forms
// pi (q = 1) and 0 (q = 0). A floating coefficient does not match.
std::optional<Rational> pi_multiple(const Expr& a) {
    if (a->is_mul() && a->args().size() == 2 && a->args()[1]->is_const(Const::Pi) && is_exact_real(a->args()[0]))
        return a->args()[0]->num().re();
    if (a->is_const(Const::Pi)) return Rational(1);
    if (a->is_zero()) return Rational(0);
    return std::nullopt;
}

// Matches a purely imaginary exact coefficient only: 2i pi gives 2. Zero is not matched, so the
// hyperbolic heads in exact test for it separately.
std::optional<Rational> ipi_multiple(const Expr& a) {
    if (a->is_mul() && a->args().size() == 2 && a->args()[1]->is_const(Const::Pi) && a->args()[0]->is_num()) {
        const Num& c = a->args()[0]->num();
        if (c.is_exact() && c.re().is_zero() && !c.im().is_zero()) return c.im();
    }
    return std::nullopt;
}

Expr pi_times(Rational r) { return expr::mul2(expr::qnum(std::move(r)), pi()); }

// An empty result means that no closed form is known, not that an error occurred; eval then goes
// on to the parity rule or an unevaluated application.
std::optional<Expr> exact(const Fun& head, const std::vector<Expr>& args) {
    if (args.empty()) return std::nullopt;
    const Expr& a = args[0];
    switch (head.kind) {
        case FunKind::Sin:
            if (auto q = pi_multiple(a)) return sin_pi(*q);
            return std::nullopt;
        case FunKind::Cos:
            if (auto q = pi_multiple(a)) return cos_pi(*q);
            return std::nullopt;
        case FunKind::Tan:
        case FunKind::Cot:
        case FunKind::Sec:
        case FunKind::Csc: {
            // All four heads are quotients of sine and cosine at the same q, so both must be
            // known. At q = 1/3 the tangent is (sqrt(3)/2) / (1/2) = sqrt(3).
            auto q = pi_multiple(a);
            if (!q) return std::nullopt;
            auto s = sin_pi(*q);
            auto c = cos_pi(*q);
            if (!s || !c) return std::nullopt;
            Expr n, d;
            switch (head.kind) {
                case FunKind::Tan: n = *s; d = *c; break;
                case FunKind::Cot: n = *c; d = *s; break;
                case FunKind::Sec: n = expr::one(); d = *c; break;
                default: n = expr::one(); d = *s; break;
            }
            // Poles must be caught before the division: tan(pi/2) and cot(0) give complex
            // infinity.
            if (d->is_zero()) return cinf();
            return expr::div(n, d);
        }
        case FunKind::Asin:
            if (auto r = asin_table(a)) return pi_times(*r);
            return std::nullopt;
        case FunKind::Acos:
            // Uses arccos x = pi/2 - arcsin x: for x = 1/2 the multiple is 1/2 - 1/6 = 1/3.
            if (auto r = asin_table(a)) return pi_times(Rational::ratio(1, 2) - *r);
            return std::nullopt;
        case FunKind::Atan:
            if (a->is_const(Const::PosInf)) return pi_times(Rational::ratio(1, 2));
            if (a->is_const(Const::NegInf)) return pi_times(Rational::ratio(-1, 2));
            if (auto r = atan_table(a)) return pi_times(*r);
            return std::nullopt;
        case FunKind::Acot: {
            if (a->is_zero()) return pi_times(Rational::ratio(1, 2));
            auto r = atan_table(a);
            if (!r) return std::nullopt;
            // The sign split makes arccot odd apart from its value pi/2 at zero, as ODD_HEADS
            // requires: for -1 the multiple is -1/2 + 1/4 = -1/4.
            if (r->is_positive()) return pi_times(Rational::ratio(1, 2) - *r);
            return pi_times(Rational::ratio(-1, 2) - *r);
        }
        case FunKind::Sinh:
        case FunKind::Tanh:
            if (auto q = ipi_multiple(a)) return hyperbolic_ipi(head.kind, *q);
            if (a->is_zero()) return expr::zero();
            return std::nullopt;
        case FunKind::Cosh:
        case FunKind::Sech:
            if (auto q = ipi_multiple(a)) return hyperbolic_ipi(head.kind, *q);
            if (a->is_zero()) return expr::one();
            return std::nullopt;
        case FunKind::Coth:
        case FunKind::Csch:
            if (auto q = ipi_multiple(a)) return hyperbolic_ipi(head.kind, *q);
            return std::nullopt;
        case FunKind::Asinh:
        case FunKind::Atanh:
        case FunKind::Erf:
            if (a->is_zero()) return expr::zero();
            return std::nullopt;
        case FunKind::Acosh:
            if (a->is_num() && a->num().is_one()) return expr::zero();
            return std::nullopt;
        case FunKind::Log: return exact_log(a);
        case FunKind::Abs: return exact_abs(a);
        case FunKind::Sign:
            if (!a->is_num()) return std::nullopt;
            if (a->num().is_zero()) return expr::zero();
            if (a->num().is_negative()) return expr::int_(-1);
            return expr::one();
        case FunKind::Floor: return exact_floor_ceil(a, true);
        case FunKind::Ceil: return exact_floor_ceil(a, false);
        case FunKind::Gamma: return exact_gamma(a);
        case FunKind::Factorial:
            if (auto n = a->as_int()) return factorial_of(*n);
            return std::nullopt;
        case FunKind::Binomial: {
            if (args.size() < 2) return std::nullopt;
            auto n = a->as_int();
            auto k = args[1]->as_int();
            if (!n || !k) return std::nullopt;
            return binomial_of(*n, *k);
        }
        case FunKind::Conjugate:
            if (!a->is_num()) return std::nullopt;
            if (a->num().is_exact()) return expr::num(Num(a->num().re(), -a->num().im()));
            return expr::num(Num::dbl(a->num().x(), -a->num().y()));
        case FunKind::RealPart:
            if (!a->is_num()) return std::nullopt;
            if (a->num().is_exact()) return expr::qnum(a->num().re());
            return expr::num(Num::dbl(a->num().x(), 0.0));
        case FunKind::ImagPart:
            if (!a->is_num()) return std::nullopt;
            if (a->num().is_exact()) return expr::qnum(a->num().im());
            return expr::num(Num::dbl(a->num().y(), 0.0));
        case FunKind::Heaviside:
            // The step has no value assigned at zero, so that case stays symbolic.
            if (!is_real_num(a) || a->num().is_zero()) return std::nullopt;
            if (a->num().is_negative()) return expr::zero();
            return expr::one();
        case FunKind::Atan2:
            if (args.size() < 2) return std::nullopt;
            return exact_atan2(a, args[1]);
        default: return std::nullopt;
    }
}

// Tries floating evaluation, then exact values, then parity, and otherwise builds the application
// unevaluated. An arity of 0 from fun_arity means that the argument count is not checked.
Expr eval(Fun f, std::vector<Expr> args) {
    const int arity = fun_arity(f.kind);
    if (arity != 0 && static_cast<std::size_t>(arity) != args.size())
        err::value_error(plural_message(f, arity, args.size()));
    if (!args.empty()) {
        bool all_num = true, any_double = false;
        for (const Expr& a : args) {
            all_num = all_num && a->is_num();
            any_double = any_double || (a->is_num() && a->num().is_double());
        }
        // One floating argument makes the whole call numeric, while purely exact input never turns
        // into a float: sin(1) stays symbolic and sin(1.0) is evaluated.
        if (all_num && any_double) {
            std::vector<C64> vals;
            vals.reserve(args.size());
            for (const Expr& a : args) {
                const auto [x, y] = a->num().to_c64();
                vals.push_back(C64{x, y});
            }
            // The comparison with 0.0 is also true for -0.0, so a negative zero imaginary part is
            // stored as plain 0.0.
            if (auto v = float_eval(f, vals)) return expr::num(Num::dbl(v->re, v->im == 0.0 ? 0.0 : v->im));
        }
    }
    if (auto v = exact(f, args)) return *v;
    if (args.size() == 1 && is_exact_real(args[0]) && args[0]->num().re().is_negative() &&
        (in_set(ODD_HEADS, f.kind) || in_set(EVEN_HEADS, f.kind))) {
        // The recursive call gets a positive number, so this branch is entered at most once:
        // sin(-2) becomes -sin(2), and cos(-2) becomes cos(2).
        Expr pos = expr::num(args[0]->num().neg());
        const bool odd = in_set(ODD_HEADS, f.kind);
        Expr r = eval(f, {pos});
        return odd ? expr::neg(r) : r;
    }
    return expr::raw_fun(std::move(f), std::move(args));
}

}  // namespace func

namespace expr {
// Goes through eval, so special values apply at construction: log of E is 1 rather than an
// application.
Expr fun1(FunKind head, Expr a) { return func::eval(Fun(head), {std::move(a)}); }
Expr log(Expr a) { return fun1(FunKind::Log, std::move(a)); }
Expr sin(Expr a) { return fun1(FunKind::Sin, std::move(a)); }
Expr cos(Expr a) { return fun1(FunKind::Cos, std::move(a)); }
}  // namespace expr

}  // namespace sym
