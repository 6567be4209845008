// Interval enclosures: every operation widens outward so that the true value stays inside
// despite rounding in double arithmetic and in the C library's functions.
#include <cmath>
#include <limits>

#include "sym/eval.hpp"
#include "sym/interval.hpp"

namespace sym::interval {

namespace {

constexpr double MAX = std::numeric_limits<double>::max();
// Four spacings of doubles near 1, applied relative to the bound, so it covers the rounding of a
// basic operation or two but not the larger error of a library function; LIB is for that.
constexpr double OUTWARD = 8.881784197001252e-16;   // 2^-50
constexpr double LIB = 1e-14;                        // slack of the library functions
constexpr double TWO_PI = 6.283185307179586;
constexpr double PI_C = 3.141592653589793;
constexpr double HALF_PI = 1.5707963267948966;
constexpr std::int64_t POWI_LIMIT = 1048576;         // 2^20

// The relative step vanishes at 0 and for the tiniest bounds, so nextafter adds one more
// representable step: down(0) is the smallest negative subnormal, not 0. A lower bound of exactly
// 0 therefore comes out slightly negative, and later tests such as lo > 0 see that.
double down(double lo) {
    if (std::isinf(lo)) return lo;
    const double v = lo - std::fabs(lo) * OUTWARD;
    if (std::isinf(v)) return v;
    return std::nextafter(v, -HUGE_VAL);
}

double up(double hi) {
    if (std::isinf(hi)) return hi;
    const double v = hi + std::fabs(hi) * OUTWARD;
    if (std::isinf(v)) return v;
    return std::nextafter(v, HUGE_VAL);
}

// |x|^n by square and multiply.
double ipow(double x, std::uint64_t n) {
    // For n = 5, acc becomes x, b goes to x^2 and then x^4, and acc ends as x^5. The last squaring
    // is skipped because its result would not be used.
    double acc = 1.0, b = x;
    while (n) {
        if (n & 1) acc *= b;
        n >>= 1;
        if (n) b *= b;
    }
    return acc;
}

double mono_apply(Mono f, double v) {
    switch (f) {
        case Mono::Exp: return std::exp(v);
        case Mono::Ln: return std::log(v);
        case Mono::Atan: return std::atan(v);
        case Mono::Sinh: return std::sinh(v);
        case Mono::Tanh: return std::tanh(v);
        case Mono::Asinh: return std::asinh(v);
        case Mono::Asin: return std::asin(v);
        case Mono::Acos: return std::acos(v);
    }
    return v;
}

// The value is accepted only when it evaluates with no free symbols to a finite number whose
// imaginary part is exactly 0; the single double is then widened on both sides.
std::optional<Iv> numeric_path(const Expr& e) {
    auto v = eval::to_c64_env(e, eval::empty_env);
    if (!v || v->im != 0.0 || !std::isfinite(v->re)) return std::nullopt;
    return out(v->re, v->re);
}

}  // namespace

std::optional<Iv> out(double lo, double hi) {
    // Written as a negation so that a NaN in either bound is refused along with reversed bounds.
    if (!(hi >= lo)) return std::nullopt;
    // An overflowed lower bound only shows that the value is huge. Keeping +oo would exclude large
    // finite values, so the bound drops to the greatest double; the next line mirrors this for the
    // upper bound.
    if (lo == HUGE_VAL) lo = MAX;
    if (hi == -HUGE_VAL) hi = -MAX;
    return Iv{down(lo), up(hi)};
}

// Endpoint images bound the result only because f is monotone over x; the caller must already have
// checked the domain, as ival does for Asin, Acos and Ln.
std::optional<Iv> mono(Mono f, Iv x) {
    double a, b;
    // acos decreases, so the upper end of x gives the lower bound.
    if (f == Mono::Acos) {
        a = std::acos(x.hi);
        b = std::acos(x.lo);
    } else {
        a = mono_apply(f, x.lo);
        b = mono_apply(f, x.hi);
    }
    // If a overflowed to +oo, this subtraction is oo - oo, a NaN, and the test below returns
    // nothing. An infinite b with a finite a stays as an unbounded upper end.
    const double lo = a - std::fabs(a) * LIB, hi = b + std::fabs(b) * LIB;
    if (!(hi >= lo)) return std::nullopt;
    return out(lo, hi);
}

// The extremes of a product over two intervals lie at the corners: [-1, 2] times [3, 4] gives -3,
// -4, 8 and 6, hence [-4, 8] before widening.
std::optional<Iv> mul(Iv a, Iv b) {
    const double p[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.hi, a.hi * b.lo};
    double lo = p[0], hi = p[0];
    for (double v : p) {
        // 0 times an infinity is NaN, which min and max would not reliably propagate.
        if (std::isnan(v)) return std::nullopt;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return out(lo, hi);
}

// 1/x decreases on either side of 0, so the ends swap: [2, 4] gives [0.25, 0.5]. An interval that
// touches 0 has no bounded reciprocal and is refused.
std::optional<Iv> recip(Iv x) {
    if (x.lo <= 0 && x.hi >= 0) return std::nullopt;
    double A = 1 / x.lo, B = 1 / x.hi;
    if (!(A >= B)) return std::nullopt;
    if (B == HUGE_VAL) B = MAX;
    if (A == -HUGE_VAL) A = -MAX;
    return out(B, A);
}

std::optional<Iv> powi(Iv x, std::int64_t n) {
    if (n == 0) return Iv{1.0, 1.0};
    // Checked before n is negated, so -n cannot overflow; it also keeps the margin below under
    // about 1e-9.
    if (n > POWI_LIMIT || n < -POWI_LIMIT) return std::nullopt;
    if (n < 0) {
        auto P = powi(x, -n);
        // A positive power that underflowed to 0 has been widened below 0 and is refused here too.
        if (!P || (P->lo <= 0 && 0 <= P->hi)) return std::nullopt;
        return recip(*P);
    }
    const auto m = static_cast<std::uint64_t>(n);
    double lower, upper;
    // Odd powers increase, so the ends map directly: [-2, 3]^3 gives [-8, 27]. Even powers depend
    // on magnitude: [-3, -2]^2 gives [4, 9], while [-2, 3]^2 gives [0, 9] because the base passes
    // through 0.
    if (m & 1) {
        lower = std::copysign(ipow(std::fabs(x.lo), m), x.lo);
        upper = std::copysign(ipow(std::fabs(x.hi), m), x.hi);
    } else {
        upper = ipow(std::max(std::fabs(x.lo), std::fabs(x.hi)), m);
        lower = (x.lo <= 0 && 0 <= x.hi) ? 0.0 : ipow(std::min(std::fabs(x.lo), std::fabs(x.hi)), m);
    }
    // Repeated squaring compounds rounding error roughly in proportion to n, so the slack grows
    // with n instead of being fixed.
    const double margin = static_cast<double>(n) * 4 * 2.220446049250313e-16;
    double lo = lower - margin * std::fabs(lower), hi = upper + margin * std::fabs(upper);
    if (!(hi >= lo)) return std::nullopt;
    if (lo == HUGE_VAL) lo = MAX;
    if (hi == -HUGE_VAL) hi = -MAX;
    return Iv{down(lo), up(hi)};
}

std::optional<Iv> trig(Trig kind, double lo, double hi) {
    const double M = std::max(std::fabs(lo), std::fabs(hi));
    // [-1, 1] holds for any real argument, so it answers for a full period, an infinite end, or
    // arguments so large that reducing them by the rounded TWO_PI would be unreliable.
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo >= TWO_PI || M > 1e6) return Iv{-1.0, 1.0};
    const bool s = kind == Trig::Sin;
    const double a = s ? std::sin(lo) : std::cos(lo), b = s ? std::sin(hi) : std::cos(hi);
    const double mx = std::max(a, b), mn = std::min(a, b);
    // The added 1 makes the slack absolute as well, since near a zero of sin or cos a relative
    // slack would shrink to nothing.
    const double upv = mx + (std::fabs(mx) + 1) * LIB, dnv = mn - (std::fabs(mn) + 1) * LIB;
    const double delta = (M + 1) * 1e-9;
    // True when phase + 2 pi k falls in the range for some integer k, with delta making an
    // extremum just outside an end count as inside. For sin on [1, 2] the maximum gives 0 <= 0, so
    // upper is 1; the minimum gives 1 <= 0, so lower comes from sin(1), about 0.841.
    auto meets = [&](double phase) {
        return std::ceil((lo - delta - phase) / TWO_PI) <= std::floor((hi + delta - phase) / TWO_PI);
    };
    const double max_phase = s ? HALF_PI : 0.0, min_phase = s ? -HALF_PI : PI_C;
    double upper = meets(max_phase) ? 1.0 : std::min(upv, 1.0);
    double lower = meets(min_phase) ? -1.0 : std::max(dnv, -1.0);
    if (!(upper >= lower)) return std::nullopt;
    auto r = out(lower, upper);
    if (!r) return std::nullopt;
    // out may have pushed the bounds past 1 in magnitude; clamping back lets asin or acos accept
    // the result.
    return Iv{std::max(r->lo, -1.0), std::min(r->hi, 1.0)};
}

// Recursive evaluation in which each occurrence of var ranges independently: x - x over [0, 1]
// yields about [-1, 1]. The enclosure is valid but can be wide, and any part that cannot be
// enclosed makes the whole result empty.
std::optional<Iv> ival(const Expr& e, std::string_view var, Iv range) {
    switch (e->kind()) {
        case Kind::Num: {
            const Num& v = e->num();
            if (v.is_integer()) {
                const BigInt& n = v.re().num();
                // Integers up to 2^53 in magnitude are exact doubles, so they get a zero-width
                // interval. This keeps asin(1) inside its domain test.
                if (n.abs() <= BigInt(std::int64_t{9007199254740992})) {
                    const double d = n.to_f64();
                    return Iv{d, d};
                }
            }
            return numeric_path(e);
        }
        case Kind::Sym:
            if (e->name() == var) return range;
            return std::nullopt;
        case Kind::Const:
            if (static_cast<int>(e->cst()) <= 2) return numeric_path(e);
            return std::nullopt;
        case Kind::Add: {
            Iv acc{0.0, 0.0};
            for (const Expr& t : e->args()) {
                auto c = ival(t, var, range);
                if (!c) return std::nullopt;
                auto s = out(acc.lo + c->lo, acc.hi + c->hi);
                if (!s) return std::nullopt;
                acc = *s;
            }
            return acc;
        }
        case Kind::Mul: {
            Iv acc{1.0, 1.0};
            for (const Expr& t : e->args()) {
                auto c = ival(t, var, range);
                if (!c) return std::nullopt;
                auto s = mul(acc, *c);
                if (!s) return std::nullopt;
                acc = *s;
            }
            return acc;
        }
        case Kind::Pow: {
            const Expr& b = e->base();
            const Expr& p = e->exponent();
            if (b->is_const(Const::E)) {
                auto P = ival(p, var, range);
                if (!P) return std::nullopt;
                return mono(Mono::Exp, *P);
            }
            // Integer exponents go to powi, which accepts negative bases; the logarithm route
            // below needs a base enclosure strictly above 0.
            if (p->is_num() && p->num().is_integer()) {
                if (auto n = p->num().re().num().to_i64()) {
                    auto B = ival(b, var, range);
                    if (!B) return std::nullopt;
                    return powi(*B, *n);
                }
            }
            // b^p is enclosed as e^(p log b).
            auto B = ival(b, var, range);
            if (!B || B->lo <= 0) return std::nullopt;
            const double l0 = std::log(B->lo), l1 = std::log(B->hi);
            const double lo = l0 - std::fabs(l0) * LIB, hi = l1 + std::fabs(l1) * LIB;
            if (!(hi >= lo)) return std::nullopt;
            auto L = out(lo, hi);
            if (!L) return std::nullopt;
            auto P = ival(p, var, range);
            if (!P) return std::nullopt;
            auto LP = mul(*L, *P);
            if (!LP) return std::nullopt;
            return mono(Mono::Exp, *LP);
        }
        case Kind::Fun: {
            if (e->args().size() != 1) return std::nullopt;
            // Unsupported functions are turned away before the argument is evaluated.
            switch (e->fun().kind) {
                case FunKind::Sin: case FunKind::Cos: case FunKind::Tan: case FunKind::Cot: case FunKind::Sec:
                case FunKind::Csc: case FunKind::Asin: case FunKind::Acos: case FunKind::Atan: case FunKind::Sinh:
                case FunKind::Cosh: case FunKind::Tanh: case FunKind::Asinh: case FunKind::Log: case FunKind::Abs:
                    break;
                default: return std::nullopt;
            }
            auto A = ival(e->args()[0], var, range);
            if (!A) return std::nullopt;
            const double lo = A->lo, hi = A->hi;
            switch (e->fun().kind) {
                case FunKind::Sin: return trig(Trig::Sin, lo, hi);
                case FunKind::Cos: return trig(Trig::Cos, lo, hi);
                case FunKind::Tan: {
                    auto S = trig(Trig::Sin, lo, hi);
                    auto C = trig(Trig::Cos, lo, hi);
                    if (!S || !C) return std::nullopt;
                    // Fails when the enclosure of cos contains 0, so a range reaching a pole of
                    // tan gives nothing.
                    auto R = recip(*C);
                    if (!R) return std::nullopt;
                    return mul(*S, *R);
                }
                case FunKind::Cot: {
                    auto C = trig(Trig::Cos, lo, hi);
                    auto S = trig(Trig::Sin, lo, hi);
                    if (!S || !C) return std::nullopt;
                    auto R = recip(*S);
                    if (!R) return std::nullopt;
                    return mul(*C, *R);
                }
                case FunKind::Sec: {
                    auto C = trig(Trig::Cos, lo, hi);
                    if (!C) return std::nullopt;
                    return recip(*C);
                }
                case FunKind::Csc: {
                    auto S = trig(Trig::Sin, lo, hi);
                    if (!S) return std::nullopt;
                    return recip(*S);
                }
                case FunKind::Asin:
                    if (lo >= -1 && hi <= 1) return mono(Mono::Asin, *A);
                    return std::nullopt;
                case FunKind::Acos:
                    if (lo >= -1 && hi <= 1) return mono(Mono::Acos, *A);
                    return std::nullopt;
                case FunKind::Atan: return mono(Mono::Atan, *A);
                case FunKind::Sinh: return mono(Mono::Sinh, *A);
                case FunKind::Cosh: {
                    const double u = std::cosh(std::max(std::fabs(lo), std::fabs(hi)));
                    // cosh is even with its minimum 1 at 0, so a range containing 0 takes 1 and
                    // any other takes the end nearer to 0.
                    const double l = (lo <= 0 && 0 <= hi) ? 1.0 : std::cosh(std::min(std::fabs(lo), std::fabs(hi)));
                    return out(l - l * LIB, u + u * LIB);
                }
                case FunKind::Tanh: return mono(Mono::Tanh, *A);
                case FunKind::Asinh: return mono(Mono::Asinh, *A);
                case FunKind::Log:
                    if (lo > 0) return mono(Mono::Ln, *A);
                    return std::nullopt;
                case FunKind::Abs: {
                    const double l = (lo <= 0 && 0 <= hi) ? 0.0 : std::min(std::fabs(lo), std::fabs(hi));
                    return out(l, std::max(std::fabs(lo), std::fabs(hi)));
                }
                default: return std::nullopt;
            }
        }
        case Kind::Rel: return std::nullopt;
    }
    return std::nullopt;
}

// Holds when e has a finite enclosure no wider than 1e-9 times (|midpoint| + 1): about 1e-9 near 0
// and about 1e-6 near 1000.
bool tight(const Expr& e) {
    auto I = ival(e, NO_VAR, Iv{0.0, 0.0});
    if (!I || !std::isfinite(I->lo) || !std::isfinite(I->hi)) return false;
    return I->hi - I->lo <= (std::fabs(I->lo + 0.5 * (I->hi - I->lo)) + 1) * 1e-9;
}

}  // namespace sym::interval
