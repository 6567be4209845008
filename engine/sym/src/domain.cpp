// Conservative questions about values: realness and signs of constants, complex
// enclosures, realness over a variable and branch cuts. A true answer is proven; false or
// nothing means only that nothing was proven.
#include <cmath>

#include "sym/diff.hpp"
#include "sym/domain.hpp"
#include "sym/expand.hpp"

namespace sym::domain {

namespace {

// Proofs here come in two layers: a structural walk shows that a value is real, then interval
// enclosures settle its sign or keep it away from zero and from branch cuts. real_const and
// const_sign call each other on ever smaller subexpressions, because a real power or logarithm can
// need a positive base or argument. complex_encl builds on both and feeds certified_nonzero,
// off_cut and along_cut_ok. cut_of hands out a cut number that the last two interpret, so all
// three must agree on the numbering.
bool exact_integer(const Expr& e) { return e->is_num() && e->num().is_integer(); }

std::optional<Iv> encl(const Expr& e) { return interval::ival(e, interval::NO_VAR, Iv{0.0, 0.0}); }

// Strict on both sides: an interval that only touches zero, such as [0, 1], does not exclude it.
bool excludes_zero(const Iv& v) { return v.lo > 0 || v.hi < 0; }

}  // namespace

// e^(a + b*i) with real constants a and b rewritten as e^a*(cos(b) + i*sin(b)) throughout e,
// so that the roots of unity of a binomial's roots split into real and imaginary parts.
static Expr euler_form(const Expr& e) {
    if (e->is_num() || e->is_sym() || e->is_const()) return e;
    // Children go first, so nested exponentials are already split when the outer exponent is
    // inspected.
    const Expr f = expr::map(e, euler_form);
    if (!f->is_pow() || !f->base()->is_const(Const::E)) return f;
    std::vector<Expr> re, im;
    for (const Expr& t : expand::terms(expand::expand(f->exponent()))) {
        auto [c, r] = expr::split_coeff(t);
        // One inexact coefficient or one factor not proven real leaves this power whole; rewrites
        // made below it are kept in f.
        if (!c.is_exact() || !real_const(r)) return f;
        // A term c*r with r real adds re(c)*r to a and im(c)*r to b: the exponent 1 + i*pi/3 gives
        // a = 1 and b = pi/3.
        re.push_back(expr::mul({expr::qnum(c.re()), r}));
        im.push_back(expr::mul({expr::qnum(c.im()), r}));
    }
    const Expr b = expr::add(std::move(im));
    if (b->is_zero()) return f;
    return expr::mul2(expr::exp(expr::add(std::move(re))), expr::add2(expr::cos(b), expr::mul2(expr::i(), expr::sin(b))));
}

bool real_const(const Expr& e) {
    switch (e->kind()) {
        case Kind::Num: return e->num().is_real();
        case Kind::Sym: return false;
        // Depends on the declaration order of Const: the first three enumerators must stay the
        // finite real constants, or infinities would pass as real.
        case Kind::Const: return static_cast<int>(e->cst()) <= 2;
        case Kind::Add:
        case Kind::Mul:
            for (const Expr& t : e->args())
                if (!real_const(t)) return false;
            return true;
        case Kind::Pow: {
            const Expr& b = e->base();
            const Expr& x = e->exponent();
            if (b->is_const(Const::E)) return real_const(x);
            if (!real_const(b) || !real_const(x)) return false;
            if (exact_integer(x)) return true;
            // A real base with a non-integer exponent stays real only if the base is positive:
            // (-8)^(1/3) is refused.
            return const_sign(b) == 1;
        }
        case Kind::Fun: {
            if (e->args().size() != 1) return false;
            const Expr& a = e->args()[0];
            switch (e->fun().kind) {
                case FunKind::Sin: case FunKind::Cos: case FunKind::Tan: case FunKind::Cot: case FunKind::Sec:
                case FunKind::Csc: case FunKind::Atan: case FunKind::Sinh: case FunKind::Cosh: case FunKind::Tanh:
                case FunKind::Asinh: case FunKind::Sign: case FunKind::Erf:
                    return real_const(a);
                case FunKind::Log: return real_const(a) && const_sign(a) == 1;
                // An absolute value is real whatever its argument, so the argument is not
                // examined.
                case FunKind::Abs: return true;
                default: return false;
            }
        }
        case Kind::Rel: return false;
    }
    return false;
}

std::optional<int> const_sign(const Expr& e) {
    // Exact numbers are the only way to get the answer 0. The interval path below can prove a
    // strict sign but not a zero, so callers must not read nothing as zero.
    if (e->is_num() && e->num().is_exact() && e->num().im().is_zero()) return e->num().re().signum();
    if (!real_const(e)) return std::nullopt;
    auto I = encl(e);
    if (!I) return std::nullopt;
    if (I->lo > 0) return 1;
    if (I->hi < 0) return -1;
    return std::nullopt;
}

// Returns enclosures of the real and imaginary parts. A value proven real gets exactly [0, 0] as
// its imaginary part, which off_cut relies on for kinds 7 and 8; others are expanded and split
// term by term, and one term that cannot be split spoils the whole result.
std::optional<std::pair<Iv, Iv>> complex_encl(const Expr& e) {
    if (real_const(e)) {
        auto I = encl(e);
        if (!I) return std::nullopt;
        return std::pair{*I, Iv{0.0, 0.0}};
    }
    const Expr f = expand::expand(euler_form(e));
    std::vector<Expr> re, im;
    for (const Expr& t : expand::terms(f)) {
        auto [c, r] = expr::split_coeff(t);
        if (!c.is_exact() || !real_const(r)) return std::nullopt;
        re.push_back(expr::mul({expr::qnum(c.re()), r}));
        im.push_back(expr::mul({expr::qnum(c.im()), r}));
    }
    auto R = encl(expr::add(std::move(re)));
    if (!R) return std::nullopt;
    auto I = encl(expr::add(std::move(im)));
    if (!I) return std::nullopt;
    return std::pair{*R, *I};
}

bool certified_nonzero(const Expr& e) {
    if (!expr::free_symbols(e).empty()) return false;
    if (auto s = const_sign(e); s && *s != 0) return true;
    auto c = complex_encl(e);
    if (!c) return false;
    // One part away from zero is enough: e^(i*pi/2) has a real part near 0 but an imaginary part
    // near 1.
    return excludes_zero(c->first) || excludes_zero(c->second);
}

// Realness of e for real var, where test supplies the sign facts: it must return true only if its
// argument is proven positive over the caller's range. Symbols other than var reach real_const and
// are refused.
bool real_with(const Expr& e, std::string_view var, const SignTest& test) {
    if (!diff::depends(e, var)) return real_const(e);
    switch (e->kind()) {
        case Kind::Sym: return true;
        case Kind::Add:
        case Kind::Mul:
            for (const Expr& t : e->args())
                if (!real_with(t, var, test)) return false;
            return true;
        case Kind::Pow: {
            const Expr& b = e->base();
            const Expr& x = e->exponent();
            if (b->is_const(Const::E)) return real_with(x, var, test);
            if (diff::depends(b, var)) {
                if (!real_with(b, var, test)) return false;
                if (exact_integer(x)) return true;
                const bool xdep = diff::depends(x, var);
                if (!xdep && real_const(x) && test(b)) return true;
                // A varying exponent is checked for realness before the base is tested; a failed
                // test leaves x^x unproven.
                if (xdep && real_with(x, var, test)) return test(b);
                return false;
            }
            if (real_const(b) && const_sign(b) == 1) return real_with(x, var, test);
            return false;
        }
        case Kind::Fun: {
            if (e->args().size() != 1) return false;
            const Expr& u = e->args()[0];
            switch (e->fun().kind) {
                case FunKind::Sin: case FunKind::Cos: case FunKind::Tan: case FunKind::Cot: case FunKind::Sec:
                case FunKind::Csc: case FunKind::Atan: case FunKind::Sinh: case FunKind::Cosh: case FunKind::Tanh:
                case FunKind::Asinh: case FunKind::Sign: case FunKind::Erf:
                    return real_with(u, var, test);
                case FunKind::Asin:
                case FunKind::Acos:
                    if (!real_with(u, var, test)) return false;
                    // The two tests together place u between -1 and 1, where asin and acos are
                    // real.
                    if (!test(expr::sub(expr::one(), u))) return false;
                    return test(expr::add2(expr::one(), u));
                case FunKind::Log: return real_with(u, var, test) && test(u);
                case FunKind::Abs: return true;
                default: return false;
            }
        }
        default: return false;
    }
}

bool real_everywhere(const Expr& e, std::string_view var) {
    // With a test that always fails, only forms needing no sign facts get through: sin(x)^2
    // passes, while sqrt(x^2 + 1) is refused although it is real.
    return real_with(e, var, [](const Expr&) { return false; });
}

std::optional<std::pair<int, Expr>> cut_of(const Expr& node) {
    if (node->is_pow()) {
        // e^z and integer powers are single-valued, so they have no cut to avoid.
        if (node->base()->is_const(Const::E) || exact_integer(node->exponent())) return std::nullopt;
        return std::pair{0, node->base()};
    }
    if (!node->is_fun()) return std::nullopt;
    const auto& a = node->args();
    const FunKind k = node->fun().kind;
    if (k == FunKind::Atan2 && a.size() == 2) return std::pair{9, a[0]};
    if (a.size() != 1) return std::nullopt;
    int kind;
    switch (k) {
        case FunKind::Log: kind = 0; break;
        case FunKind::Asin: case FunKind::Acos: case FunKind::Atanh: kind = 1; break;
        case FunKind::Atan: case FunKind::Asinh: kind = 2; break;
        case FunKind::Acosh: kind = 3; break;
        case FunKind::Asech: kind = 4; break;
        case FunKind::Asec: case FunKind::Acsc: case FunKind::Acoth: kind = 5; break;
        case FunKind::Acot: case FunKind::Acsch: kind = 6; break;
        case FunKind::Sign: case FunKind::Heaviside: kind = 7; break;
        case FunKind::Floor: case FunKind::Ceil: kind = 8; break;
        case FunKind::Atan2: case FunKind::Binomial: case FunKind::Deriv: case FunKind::Integral:
        case FunKind::Limit: kind = 9; break;
        default: return std::nullopt;
    }
    return std::pair{kind, a[0]};
}

// True only if the whole enclosure rectangle of z misses the cut of this kind. For kind 0 the cut
// is the non-positive real axis, so either a nonzero imaginary part or a positive real part is
// enough.
bool off_cut(int kind, const Expr& z) {
    auto c = complex_encl(z);
    if (!c) return false;
    const double a = c->first.lo, b = c->first.hi, cc = c->second.lo, d = c->second.hi;
    const bool im_ex = cc > 0 || d < 0, re_ex = a > 0 || b < 0;
    switch (kind) {
        case 0: return im_ex || a > 0;
        case 1: return im_ex || (a > -1 && b < 1);
        // These cuts lie on the imaginary axis from i and -i outwards, so the roles of the two
        // parts are swapped.
        case 2: return re_ex || (cc > -1 && d < 1);
        case 3: return im_ex || a > 1;
        case 4: return im_ex || (a > 0 && b < 1);
        case 5: return im_ex || a > 1 || b < -1;
        case 6: return re_ex || cc > 1 || d < -1;
        case 7: return cc == 0 && d == 0 && re_ex;
        // Both ends must share a floor and lie strictly above it: [2.3, 2.4] passes, [2.9, 3.1]
        // and [2, 2.1] do not.
        case 8: return cc == 0 && d == 0 && std::floor(a) == std::floor(b) && a > std::floor(a);
        default: return false;
    }
}

bool along_cut_ok(const Expr& node, int kind, const Expr& z) {
    // Kinds 2 and 5 to 9 are refused outright; for the rest, only asech and atanh need a look at z
    // below.
    if (kind == 2 || kind > 4) return false;
    if (!node->is_fun()) return true;
    const FunKind k = node->fun().kind;
    if (k == FunKind::Asech) {
        auto c = complex_encl(z);
        if (!c) return false;
        // Asech is singular at 0, so z must be proven nonzero.
        return excludes_zero(c->second) || excludes_zero(c->first);
    }
    if (k == FunKind::Atanh) {
        auto c = complex_encl(z);
        if (!c) return false;
        const double a = c->first.lo, b = c->first.hi;
        // Rules out the singular points -1 and 1: an enclosure such as [0.9, 1.1] fails unless the
        // imaginary part excludes zero.
        return b < -1 || excludes_zero(c->second) || a > 1 || (a > -1 && b < 1);
    }
    return true;
}

// Writes a head as a quotient whose last entry is the denominator, so its zeros are the poles. The
// flag is true when the middle entry is the numerator, as in tan = sin/cos, and false when the
// numerator is 1, as in sec = 1/cos.
std::optional<PoleParts> pole_parts(FunKind head) {
    switch (head) {
        case FunKind::Tan: return PoleParts{true, FunKind::Sin, FunKind::Cos};
        case FunKind::Cot: return PoleParts{true, FunKind::Cos, FunKind::Sin};
        case FunKind::Sec: return PoleParts{false, FunKind::Sin, FunKind::Cos};
        case FunKind::Csc: return PoleParts{false, FunKind::Sin, FunKind::Sin};
        case FunKind::Tanh: return PoleParts{true, FunKind::Sinh, FunKind::Cosh};
        case FunKind::Coth: return PoleParts{true, FunKind::Cosh, FunKind::Sinh};
        case FunKind::Sech: return PoleParts{false, FunKind::Sinh, FunKind::Cosh};
        case FunKind::Csch: return PoleParts{false, FunKind::Sinh, FunKind::Sinh};
        default: return std::nullopt;
    }
}

}  // namespace sym::domain
