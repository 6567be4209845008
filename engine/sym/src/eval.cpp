// Numeric evaluation in complex doubles, and the double values of every function head.
#include <cmath>

#include "core/parallel.hpp"

#include "sym/eval.hpp"

namespace sym {

namespace {

// Expressions are evaluated along two routes that must agree. to_c64_env walks the tree
// recursively and serves single values, while eval_many compiles the tree once and runs the flat
// program per point, first in real doubles and then, if that gives up, in complex ones. All routes
// end in func::float_eval for function heads, apart from a few real shortcuts, so a change to one
// head's real branch has to be repeated in RealRun::unary. A missing value anywhere makes the
// whole result missing, and eval_many reports that as NaN.
constexpr double PI = 3.141592653589793;

C64 cadd(C64 a, C64 b) { return {a.re + b.re, a.im + b.im}; }
C64 csub(C64 a, C64 b) { return {a.re - b.re, a.im - b.im}; }
C64 cmul(C64 a, C64 b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
C64 cdiv(C64 w, C64 v) {
    const double d = v.re * v.re + v.im * v.im;
    return {(w.re * v.re + w.im * v.im) / d, (w.im * v.re - w.re * v.im) / d};
}
C64 crecip(C64 v) { return cdiv(C64{1.0, 0.0}, v); }
double cabs(C64 w) { return std::sqrt(w.re * w.re + w.im * w.im); }
// Principal root, with a real part that is not negative; the sign of w.im picks the half-plane. A
// zero imaginary part of either sign counts as positive, so the root of -4 is 2i.
C64 csqrt(C64 w) {
    const double m = cabs(w);
    const double s = w.im < 0 ? -1.0 : 1.0;
    return {std::sqrt((m + w.re) / 2), s * std::sqrt((m - w.re) / 2)};
}
C64 clog(C64 w) { return {std::log(cabs(w)), std::atan2(w.im, w.re)}; }

C64 csin(C64 z) { return {std::sin(z.re) * std::cosh(z.im), std::cos(z.re) * std::sinh(z.im)}; }
C64 ccos(C64 z) { return {std::cos(z.re) * std::cosh(z.im), -std::sin(z.re) * std::sinh(z.im)}; }
C64 csinh(C64 z) { return {std::sinh(z.re) * std::cos(z.im), std::cosh(z.re) * std::sin(z.im)}; }
C64 ccosh(C64 z) { return {std::cosh(z.re) * std::cos(z.im), std::sinh(z.re) * std::sin(z.im)}; }

C64 real(double x) { return {x, 0.0}; }

}  // namespace

namespace func {

// Uses asin(z) = -i*log(i*z + sqrt(1 - z^2)), with the product by -i written out: the angle of w
// becomes the real part and minus its log modulus the imaginary part. For z = 2, w is about
// 3.732i, which gives 1.571 - 1.317i.
C64 casin(C64 z) {
    const double x = z.re, y = z.im;
    const C64 iz{0 * x - y, 0 * y + x};
    const C64 one_minus{1 + (y * y - x * x), 0 - (y * x + y * x)};
    const C64 w = cadd(iz, csqrt(one_minus));
    return {std::atan2(w.im, w.re), -std::log(cabs(w))};
}

// Same w as in casin, combined as pi/2 - asin(z): z = 2 gives 0 + 1.317i.
C64 cacos(C64 z) {
    const double x = z.re, y = z.im;
    const C64 iz{0 * x - y, 0 * y + x};
    const C64 one_minus{1 + (y * y - x * x), 0 - (y * x + y * x)};
    const C64 w = cadd(iz, csqrt(one_minus));
    return {1.5707963267948966 - std::atan2(w.im, w.re), std::log(cabs(w))};
}

// Half of i*(log(1 - i*z) - log(1 + i*z)), with a and b the two arguments. For z = 0.5i they are
// 1.5 and 0.5, so the result is 0.5*log(3)*i, about 0.549i.
C64 catan(C64 z) {
    const double x = z.re, y = z.im;
    const C64 a{1 + y, -x}, b{1 - y, x};
    return {-0.5 * (std::atan2(a.im, a.re) - std::atan2(b.im, b.re)), 0.5 * (std::log(cabs(a)) - std::log(cabs(b)))};
}

double gamma(double x) {
    // Reflection moves small and negative arguments to 1 - x, which is above 0.5, so the recursion
    // goes one level deep at most.
    if (x < 0.5) return PI / (std::sin(PI * x) * gamma(1 - x));
    // Beyond this the value itself exceeds the double range.
    if (x > 171.7) return HUGE_VAL;
    static constexpr double C[9] = {0.9999999999998099,     676.5203681218851,   -1259.1392167224028,
                                    771.3234287776531,      -176.6150291621406,  12.507343278686905,
                                    -0.13857109526572012,   9.984369578019572e-06, 1.5056327351493116e-07};
    const double xp = x - 1;
    double A = C[0];
    // Lanczos-type sum in the shifted argument x - 1; the power of t and e^-t below supply the
    // fast growth.
    for (int k = 1; k <= 8; ++k) A = A + C[k] / (xp + k);
    const double t = xp + 7.5;
    const double p = std::pow(t, xp + 0.5);
    if (std::isfinite(p)) return std::exp(-t) * (p * 2.5066282746310002) * A;
    // t^(x'+0.5) alone overflows for x above about 142 while the value does not: split it.
    const double h = std::pow(t, (xp + 0.5) / 2);
    // The grouping matters: e^-t has to shrink the first half power before the second is
    // multiplied in. At x = 150 each half is near 1e164, so h * h would overflow although the
    // result is about 3.8e260.
    return ((std::exp(-t) * h) * h * 2.5066282746310002) * A;
}

// Works on |x| and restores the sign at the end, since erf is odd. Small arguments use the power
// series, larger ones a continued fraction for 1 - erf. NaN fails the comparison with 2.5 and
// comes out of the second branch as NaN.
double erf(double x) {
    const double a = std::fabs(x);
    const bool neg = x < 0;
    constexpr double SQRT_PI = 1.7724538509055159;
    double v;
    if (a < 2.5) {
        double sum = a, term = a;
        for (int n = 1;; ++n) {
            // term holds (-1)^n * a^(2n+1) / n!, built from the previous one; the division by 2n +
            // 1 goes into g only, so it does not build up in term.
            term = term * (-a * a / n);
            const double g = term / (2 * n + 1);
            sum = sum + g;
            // Stops once a term no longer matters to the sum. The g == 0 test is needed for x = 0,
            // where both sides of the comparison are 0 and the loop would not end.
            if (1e-17 * std::fabs(sum) > std::fabs(g) || g == 0) break;
        }
        v = 2 * sum / SQRT_PI;
    } else {
        double D = a + 29.5 / a;
        // The fraction is evaluated from the inside out; the starting value already holds the
        // innermost step, 59/2 = 29.5.
        for (int k = 58; k >= 1; --k) D = a + (k / 2.0) / D;
        v = 1 - (std::exp(-a * a) / SQRT_PI) / D;
    }
    return neg ? -v : v;
}

// Value of one head at already evaluated arguments, or nothing where no value is offered. Heads
// with a real formula use it when the imaginary part is zero and the argument is in the real
// domain; otherwise the complex formula applies, if there is one. Real results carry an imaginary
// part of exactly 0, which RealRun checks.
std::optional<C64> float_eval(const Fun& f, const std::vector<C64>& args) {
    if (args.empty()) return std::nullopt;
    const C64 z = args[0];
    const double x = z.re, y = z.im;
    const bool r = (y == 0.0);
    switch (f.kind) {
        case FunKind::Sin: return r ? real(std::sin(x)) : csin(z);
        case FunKind::Cos: return r ? real(std::cos(x)) : ccos(z);
        case FunKind::Tan: return r ? real(std::tan(x)) : cdiv(csin(z), ccos(z));
        case FunKind::Cot: return r ? real(1 / std::tan(x)) : cdiv(ccos(z), csin(z));
        case FunKind::Sec: return r ? real(1 / std::cos(x)) : crecip(ccos(z));
        case FunKind::Csc: return r ? real(1 / std::sin(x)) : crecip(csin(z));
        case FunKind::Asin: return r && std::fabs(x) <= 1 ? real(std::asin(x)) : casin(z);
        case FunKind::Acos: return r && std::fabs(x) <= 1 ? real(std::acos(x)) : cacos(z);
        case FunKind::Atan: return r ? real(std::atan(x)) : catan(z);
        // Taken as atan(1/x), so negative arguments give negative values: acot(-1) is -pi/4, not
        // 3*pi/4.
        case FunKind::Acot: return r ? real(std::atan(1 / x)) : catan(crecip(z));
        case FunKind::Asec: return r && std::fabs(x) >= 1 ? real(std::acos(1 / x)) : cacos(crecip(z));
        case FunKind::Acsc: return r && std::fabs(x) >= 1 ? real(std::asin(1 / x)) : casin(crecip(z));
        case FunKind::Atan2:
            // Both arguments must be real; the first is the ordinate, as in std::atan2.
            if (args.size() < 2 || !r || !(args[1].im == 0.0)) return std::nullopt;
            return real(std::atan2(x, args[1].re));
        case FunKind::Sinh: return r ? real(std::sinh(x)) : csinh(z);
        case FunKind::Cosh: return r ? real(std::cosh(x)) : ccosh(z);
        case FunKind::Tanh: return r ? real(std::tanh(x)) : cdiv(csinh(z), ccosh(z));
        case FunKind::Coth: return r ? real(1 / std::tanh(x)) : cdiv(ccosh(z), csinh(z));
        case FunKind::Sech: return r ? real(1 / std::cosh(x)) : crecip(ccosh(z));
        case FunKind::Csch: return r ? real(1 / std::sinh(x)) : crecip(csinh(z));
        case FunKind::Asinh: {
            if (r) return real(std::asinh(x));
            const C64 z2{x * x - y * y, x * y + y * x};
            return clog(cadd(z, csqrt(cadd(C64{1, 0}, z2))));
        }
        case FunKind::Acosh:
            if (r && x >= 1) return real(std::acosh(x));
            // The two roots must stay separate. At z = -2 their product is -1.732 and the result
            // is 1.317 + pi*i; a single sqrt(z^2 - 1) would give +1.732 and flip the sign of the
            // real part.
            return clog(cadd(z, cmul(csqrt(csub(z, C64{1, 0})), csqrt(cadd(z, C64{1, 0})))));
        case FunKind::Atanh: {
            // Equals 0.5*log((1 + x)/(1 - x)), but log1p keeps the digits of a tiny x that 1 + x
            // would round away. For x = 0.5 it is 0.5*log(3), about 0.549.
            if (r && std::fabs(x) < 1) return real(0.5 * std::log1p(2 * x / (1 - x)));
            // Adding 0 and subtracting from 0 turn a zero of either sign into +0, so a real
            // argument beyond 1 or -1 lands on the same side of the cut whatever the sign of y.
            const C64 p{1 + x, y + 0}, m{1 - x, 0 - y};
            return cmul(C64{0.5, 0.0}, csub(clog(p), clog(m)));
        }
        case FunKind::Acoth: {
            if (!(r && std::fabs(x) > 1)) return std::nullopt;
            // acoth(x) is atanh(1/x), and |x| > 1 puts u inside the range of the real atanh
            // formula.
            const double u = 1 / x;
            return real(0.5 * std::log1p(2 * u / (1 - u)));
        }
        case FunKind::Asech:
            if (r && x > 0 && x <= 1) return real(std::acosh(1 / x));
            return std::nullopt;
        case FunKind::Acsch:
            if (r) return real(std::asinh(1 / x));
            return std::nullopt;
        case FunKind::Log:
            if (r && x > 0) return real(std::log(x));
            // A negative real argument also comes here; the sign of its zero y then selects pi or
            // -pi.
            return C64{std::log(std::sqrt(x * x + y * y)), std::atan2(y, x)};
        case FunKind::Abs: return real(std::sqrt(y * y + x * x));
        case FunKind::Sign:
            if (!r) return std::nullopt;
            return real(x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0));
        case FunKind::Floor:
            if (!r) return std::nullopt;
            return real(std::floor(x));
        case FunKind::Ceil:
            if (!r) return std::nullopt;
            return real(std::ceil(x));
        case FunKind::Gamma:
            if (!r) return std::nullopt;
            return real(gamma(x));
        case FunKind::Factorial:
            if (!r) return std::nullopt;
            return real(gamma(1 + x));
        case FunKind::Binomial: {
            if (args.size() < 2 || !r || !(args[1].im == 0.0)) return std::nullopt;
            const double n = x, k = args[1].re;
            return real(gamma(n + 1) / (gamma(n - k + 1) * gamma(k + 1)));
        }
        case FunKind::Erf:
            if (!r) return std::nullopt;
            return real(erf(x));
        case FunKind::Conjugate: return C64{x, -y};
        case FunKind::RealPart: return real(x);
        case FunKind::ImagPart: return real(y);
        case FunKind::Heaviside:
            if (!r) return std::nullopt;
            if (x > 0) return real(1.0);
            if (x < 0 || std::isnan(x)) return real(0.0);
            // The step has no value at exactly 0.
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace func

namespace eval {

// Binds no symbol, so an expression containing one evaluates to nothing.
std::optional<C64> empty_env(std::string_view) { return std::nullopt; }

// Evaluates bottom up, asking env for each symbol. The first part without a value ends the walk
// with nothing, even if a zero factor would have cancelled it.
std::optional<C64> to_c64_env(const Expr& e, const Env& env) {
    switch (e->kind()) {
        case Kind::Num: {
            const auto [x, y] = e->num().to_c64();
            return C64{x, y};
        }
        case Kind::Sym: return env(e->name());
        case Kind::Const:
            switch (e->cst()) {
                case Const::Pi: return real(3.141592653589793);
                case Const::E: return real(2.718281828459045);
                case Const::EulerGamma: return real(0.5772156649015329);
                case Const::PosInf: return real(HUGE_VAL);
                case Const::NegInf: return real(-HUGE_VAL);
                default: return real(std::nan(""));
            }
        case Kind::Add: {
            // compile and run repeat this start value and argument order; a change here must be
            // made there too, or the two routes can round differently.
            C64 s{0.0, 0.0};
            for (const Expr& t : e->args()) {
                auto v = to_c64_env(t, env);
                if (!v) return std::nullopt;
                s = cadd(s, *v);
            }
            return s;
        }
        case Kind::Mul: {
            C64 s{1.0, 0.0};
            for (const Expr& t : e->args()) {
                auto v = to_c64_env(t, env);
                if (!v) return std::nullopt;
                s = cmul(s, *v);
            }
            return s;
        }
        case Kind::Pow: {
            auto b = to_c64_env(e->base(), env);
            if (!b) return std::nullopt;
            auto p = to_c64_env(e->exponent(), env);
            if (!p) return std::nullopt;
            // The real pow is right for a non-negative base or a whole exponent: (-2)^3 stays
            // here, while (-8)^(1/3) goes to the complex power. An infinite exponent is not whole
            // by this test, because inf - inf is NaN.
            if (b->im == 0.0 && p->im == 0.0 && (b->re >= 0.0 || p->re - std::trunc(p->re) == 0.0))
                return real(std::pow(b->re, p->re));
            const Num v = expr::float_pow(Num::dbl(b->re, b->im), Num::dbl(p->re, p->im));
            return C64{v.x(), v.y()};
        }
        case Kind::Fun: {
            std::vector<C64> vals;
            vals.reserve(e->args().size());
            for (const Expr& a : e->args()) {
                auto v = to_c64_env(a, env);
                if (!v) return std::nullopt;
                vals.push_back(*v);
            }
            return func::float_eval(e->fun(), vals);
        }
        case Kind::Rel: return std::nullopt;
    }
    return std::nullopt;
}

std::optional<double> to_f64(const Expr& e) {
    auto v = to_c64_env(e, empty_env);
    if (!v) return std::nullopt;
    // Accepts a rounding-sized imaginary part, relative to the real part but with a floor of 1: at
    // 1000 the limit is 1e-11. A NaN imaginary part fails the comparison and yields nothing.
    if (1e-14 * std::fmax(std::fabs(v->re), 1.0) >= std::fabs(v->im)) return v->re;
    return std::nullopt;
}

namespace {

// eval_many evaluates one expression at many points: it is flattened once into a postfix
// program whose numbers and constants are already doubles, then run per point with the
// same operations, in the same order, as to_c64_env.
struct Op {
    // Absent stands for a part that cannot have a value; reaching it ends the run for that point.
    enum Kind : std::uint8_t { Value, Var, Absent, Sum, Product, Power, Apply } kind;
    // Number of operands that Sum, Product and Apply take off the stack.
    std::uint32_t n = 0;
    C64 value{};
    // Borrowed from the expression, which must therefore outlive the program.
    const Fun* fun = nullptr;
};

void compile(const Expr& e, std::string_view var, std::vector<Op>& prog) {
    switch (e->kind()) {
        case Kind::Num:
        case Kind::Const: {
            Op op{Op::Value};
            // The dereference is fine because numbers and constants have a value under any
            // environment.
            op.value = *to_c64_env(e, empty_env);
            prog.push_back(op);
            return;
        }
        case Kind::Sym: prog.push_back(Op{e->name() == var ? Op::Var : Op::Absent}); return;
        case Kind::Rel: prog.push_back(Op{Op::Absent}); return;
        default: break;
    }
    // Operands come before their operator, so sin(x) becomes Var, Apply, and each subexpression
    // leaves exactly one value on the stack.
    for (const Expr& k : e->args()) compile(k, var, prog);
    Op op{e->is_add() ? Op::Sum : e->is_mul() ? Op::Product : e->is_pow() ? Op::Power : Op::Apply};
    op.n = static_cast<std::uint32_t>(e->args().size());
    if (e->is_fun()) op.fun = &e->fun();
    prog.push_back(op);
}

// The caller lends stack and args so that their memory is reused from point to point; their old
// contents do not matter.
std::optional<C64> run(const std::vector<Op>& prog, double x, std::vector<C64>& stack, std::vector<C64>& args) {
    stack.clear();
    for (const Op& op : prog) {
        switch (op.kind) {
            case Op::Value: stack.push_back(op.value); break;
            case Op::Var: stack.push_back(C64{x, 0.0}); break;
            case Op::Absent: return std::nullopt;
            case Op::Sum: {
                C64 acc{0.0, 0.0};
                // The operands are the top n entries, read from the lowest up to keep the argument
                // order of the tree.
                const std::size_t base = stack.size() - op.n;
                for (std::size_t i = base; i < stack.size(); ++i) acc = cadd(acc, stack[i]);
                stack.resize(base);
                stack.push_back(acc);
                break;
            }
            case Op::Product: {
                C64 acc{1.0, 0.0};
                const std::size_t base = stack.size() - op.n;
                for (std::size_t i = base; i < stack.size(); ++i) acc = cmul(acc, stack[i]);
                stack.resize(base);
                stack.push_back(acc);
                break;
            }
            case Op::Power: {
                // The exponent was pushed last, so it comes off first.
                const C64 p = stack.back();
                stack.pop_back();
                const C64 b = stack.back();
                stack.pop_back();
                if (b.im == 0.0 && p.im == 0.0 && (b.re >= 0.0 || p.re - std::trunc(p.re) == 0.0)) {
                    stack.push_back(real(std::pow(b.re, p.re)));
                } else {
                    const Num v = expr::float_pow(Num::dbl(b.re, b.im), Num::dbl(p.re, p.im));
                    stack.push_back(C64{v.x(), v.y()});
                }
                break;
            }
            case Op::Apply: {
                const std::size_t base = stack.size() - op.n;
                args.assign(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
                stack.resize(base);
                auto v = func::float_eval(*op.fun, args);
                if (!v) return std::nullopt;
                stack.push_back(*v);
                break;
            }
        }
    }
    // A complete program leaves a single value, that of the whole expression.
    return stack.back();
}

// The same program over real doubles. Whenever every value met is real, finite and not
// zero, the complex run above computes exactly these numbers: its imaginary parts stay
// signed zeros, a product's real part a*b - (+-0) is a*b, and every function and power
// takes its real branch. So the real run stops (nothing) at the first value outside that
// safe set, and the point is run again in complex doubles; zeros are among them because
// the sign of a zero can steer a later branch cut.
class RealRun {
public:
    // Each instruction pushes at most one value, so a stack as long as the program cannot overflow
    // and operator() needs no bounds checks. A constant that is zero, not finite or not real would
    // stop the run at that instruction, so it marks the program unusable up front.
    explicit RealRun(const std::vector<Op>& prog) : prog_(prog), stack_(prog.size() + 1), args_(2) {
        for (const Op& op : prog)
            if (op.kind == Op::Value && !(op.value.im == 0.0 && safe(op.value.re))) usable_ = false;
    }

    bool usable() const { return usable_; }

    // Nothing here means "use the complex run", not that the point has no value. The object holds
    // scratch storage, so one instance must not be shared between threads.
    std::optional<double> operator()(double x) {
        if (!safe(x)) return std::nullopt;
        double* st = stack_.data();
        std::size_t sp = 0;
        for (const Op& op : prog_) {
            double v;
            switch (op.kind) {
                case Op::Value: v = op.value.re; break;
                case Op::Var: v = x; break;
                case Op::Absent: return std::nullopt;
                case Op::Sum: {
                    v = 0.0;
                    // Partial results inside a sum may be zero; only the finished value is tested
                    // below.
                    for (std::size_t i = sp - op.n; i < sp; ++i) v = v + st[i];
                    sp -= op.n;
                    break;
                }
                case Op::Product: {
                    v = 1.0;
                    for (std::size_t i = sp - op.n; i < sp; ++i) v = v * st[i];
                    sp -= op.n;
                    break;
                }
                case Op::Power: {
                    const double b = st[sp - 2], p = st[sp - 1];
                    sp -= 2;
                    // Same condition as in run; a power that fails it may be complex and is left
                    // to that run.
                    if (!(b >= 0.0 || p - std::trunc(p) == 0.0)) return std::nullopt;
                    v = std::pow(b, p);
                    break;
                }
                case Op::Apply: {
                    sp -= op.n;
                    if (op.n == 1) {
                        if (auto r = unary(op.fun->kind, st[sp])) {
                            v = *r;
                            break;
                        }
                    }
                    args_.resize(op.n);
                    for (std::size_t i = 0; i < op.n; ++i) args_[i] = C64{st[sp + i], 0.0};
                    const auto r = func::float_eval(*op.fun, args_);
                    // A result with an imaginary part, such as the log of a negative number, sends
                    // the point to the complex run.
                    if (!r || r->im != 0.0) return std::nullopt;
                    v = r->re;
                    break;
                }
                default: return std::nullopt;
            }
            if (!safe(v)) return std::nullopt;
            st[sp++] = v;
        }
        return st[sp - 1];
    }

private:
    // Zeros of both signs are refused, as are infinities and NaN.
    static bool safe(double v) { return v != 0.0 && std::isfinite(v); }

    // The real branches of the commonest heads, as func::float_eval takes them for a real
    // argument; nothing sends the argument to float_eval itself.
    static std::optional<double> unary(FunKind k, double x) {
        switch (k) {
            case FunKind::Sin: return std::sin(x);
            case FunKind::Cos: return std::cos(x);
            case FunKind::Tan: return std::tan(x);
            case FunKind::Atan: return std::atan(x);
            case FunKind::Sinh: return std::sinh(x);
            case FunKind::Cosh: return std::cosh(x);
            case FunKind::Tanh: return std::tanh(x);
            case FunKind::Log:
                if (x > 0) return std::log(x);
                return std::nullopt;
            default: return std::nullopt;
        }
    }

    // A reference, so the program must outlive this object and stay unchanged.
    const std::vector<Op>& prog_;
    std::vector<double> stack_;
    std::vector<C64> args_;
    bool usable_ = true;
};

// Points per chunk of the parallel loop: enough work per chunk to outweigh handing it out.
constexpr std::size_t EVAL_GRAIN = 4096;

}  // namespace

// Returns one value per point, in the order of xs, with NaN where the expression has no value or
// is not real within the tolerance.
std::vector<double> eval_many(const Expr& e, std::string_view var, const std::vector<double>& xs) {
    std::vector<Op> prog;
    compile(e, var, prog);
    std::vector<double> out(xs.size());
    // Every point is computed on its own, so the chunks may run on any workers in any order.
    qn::parallel_ranges(0, xs.size(), EVAL_GRAIN, [&](std::size_t b, std::size_t end) {
        // Built once per chunk because its buffers are written during a run; the program is only
        // read and can be shared.
        RealRun real(prog);
        std::vector<C64> stack, args;
        stack.reserve(prog.size());
        for (std::size_t i = b; i < end; ++i) {
            if (real.usable())
                if (auto r = real(xs[i])) {
                    out[i] = *r;
                    continue;
                }
            auto v = run(prog, xs[i], stack, args);
            // Looser than to_f64: beside a real part of 1, an imaginary part of 5e-13 is dropped
            // here but rejected there.
            if (v && 1e-12 * std::fmax(std::fabs(v->re), 1.0) >= std::fabs(v->im)) out[i] = v->re;
            else out[i] = std::nan("");
        }
    });
    return out;
}

}  // namespace eval
}  // namespace sym
