// Limits. The driver (try_limit, lim, quotient_limit, fun_at); growth comparison at +oo,
// the series step and the sign analysis near the point; continuity, branch cuts and
// absolute values. The three groups call one another recursively.
#include "sym/limit.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/interrupt.hpp"
#include "integrate_impl.hpp"
#include "sym/diff.hpp"
#include "sym/domain.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/func.hpp"
#include "sym/poly.hpp"
#include "sym/print.hpp"
#include "sym/simplify.hpp"

namespace sym::limit {

namespace {

thread_local std::uint32_t DEPTH = 0;
// Calls of lim in the current top-level limit. Sign analysis and the two arrangements of
// zero times infinity branch at every level, so the depth bounds alone let the work grow
// exponentially; past this many calls every further call fails, and so does the limit.
constexpr std::uint32_t MAX_STEPS = 10000;
thread_local std::uint32_t STEPS = 0;

struct DepthGuard {
    DepthGuard() { ++DEPTH; }
    ~DepthGuard() { --DEPTH; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
};

using R = Outcome<Expr>;

SymError verr(std::string m) { return SymError(SymError::Kind::Value, std::move(m)); }
std::string vesk(const Expr& e) { return print::str(e); }

Expr C(Const c) { return expr::constant(c); }
bool big_const(const Expr& e) { return e->is_const() && static_cast<int>(e->cst()) > 2; }
bool infinite(const Expr& e) {
    return e->is_const(Const::PosInf) || e->is_const(Const::NegInf) || e->is_const(Const::ComplexInf);
}
bool num_zero(const Expr& e) { return e->is_zero(); }
bool exact_real_integer(const Expr& e) { return e->is_num() && e->num().is_integer(); }
bool exact_one(const Expr& e) { return e->is_num() && e->num().is_one(); }
bool depends(const Expr& e, std::string_view x) { return diff::depends(e, x); }

R lim(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, std::uint32_t depth);
R try_limit_nested(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir);
R quotient_limit(const Expr& num, const Expr& den, std::string_view x, const Expr& p, std::uint8_t dir,
                 std::uint32_t depth);
std::optional<Expr> continuous_value(const Expr& e, std::string_view x, const Expr& p);
bool crosses_cut(const Expr& e, std::string_view x, const Expr& p);
std::optional<int> side_of_cut(const Expr& u, std::string_view x, const Expr& p, std::uint8_t dir, const Expr& value);
domain::SignTest real_near(std::string_view x, const Expr& p, std::uint8_t dir);
std::optional<int> near_sign(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir);
bool has_abs(const Expr& e, std::string_view x);
Outcome<std::optional<Expr>> series_limit(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir);
Expr signed_infinity(const Expr& num, const Expr& den, std::string_view x, const Expr& p, std::uint8_t dir);
R exp_limit_checked(const Expr& l);

// ------------------------------------------------------------------------------------------
// Values of functions at limits of their arguments

R fun_at(const Fun& f, const Expr& a) {
    const bool pinf = a->is_const(Const::PosInf), ninf = a->is_const(Const::NegInf);
    const Expr half_pi = expr::div(C(Const::Pi), expr::int_(2));
    if (pinf || ninf) {
        switch (f.kind) {
            case FunKind::Sin:
            case FunKind::Cos: return verr("limit does not exist (the function oscillates)");
            case FunKind::Atan: return pinf ? half_pi : expr::neg(half_pi);
            case FunKind::Sinh:
            case FunKind::Asinh: return C(pinf ? Const::PosInf : Const::NegInf);
            case FunKind::Cosh: return C(Const::PosInf);
            case FunKind::Tanh:
            case FunKind::Erf: return expr::int_(pinf ? 1 : -1);
            case FunKind::Log:
                if (pinf) return C(Const::PosInf);
                break;
            default: break;
        }
    } else if (f.kind == FunKind::Log && num_zero(a)) {
        return C(Const::NegInf);
    }
    if (has_infinity(a)) return verr("limit of " + f.fmt() + " at " + vesk(a) + " not found");
    return func::eval(f, {a});
}

// ------------------------------------------------------------------------------------------
// Growth comparison at +oo

struct Key {
    std::int64_t d = 0;
    std::vector<Expr> a;   // highest first
    Expr p, q;
};

struct GrowthTerm {
    Expr c;
    Key key;
    // A factor a^n with a constant base other than e met in the term (in any term, for the
    // dominant term of a sum): such exponents may cancel to degree 0 without the series
    // step being able to expand what they cancel in.
    bool const_base = false;
};

std::optional<GrowthTerm> classify(const Expr& t, std::string_view x) {
    std::vector<Expr> factors = t->is_mul() ? t->args() : std::vector<Expr>{t};
    Expr A = expr::zero(), p = expr::zero(), q = expr::zero();
    std::vector<Expr> cs;
    bool const_base = false;
    for (const Expr& f : factors) {
        if (!depends(f, x)) {
            cs.push_back(f);
            continue;
        }
        auto [base, n] = expr::base_exp(f);
        if (base->is_const(Const::E)) {
            A = expr::add2(A, n);
            continue;
        }
        // a^n with a positive constant a grows as e^(n log a).
        if (!depends(base, x) && domain::const_sign(base) == 1) {
            A = expr::add2(A, expr::mul2(n, expr::log(base)));
            const_base = true;
            continue;
        }
        if (depends(n, x) || !domain::real_const(n)) return std::nullopt;
        if (base->is_sym() && base->name() == x) p = expr::add2(p, n);
        else if (base->is_fun(FunKind::Log) && base->args().size() == 1 && base->args()[0]->is_sym() &&
                 base->args()[0]->name() == x)
            q = expr::add2(q, n);
        else return std::nullopt;
    }
    auto co = poly::coeffs(A, x);
    if (!co) return std::nullopt;
    for (const Expr& c : *co)
        if (depends(c, x)) return std::nullopt;
    GrowthTerm g;
    g.key.d = static_cast<std::int64_t>(co->size()) - 1;
    for (std::size_t i = co->size(); i-- > 1;) g.key.a.push_back((*co)[i]);
    g.key.p = p;
    g.key.q = q;
    g.const_base = const_base;
    cs.push_back(expr::exp((*co)[0]));
    g.c = expr::mul(std::move(cs));
    return g;
}

enum class Ord { Less, Equal, Greater, Undecided };

Ord key_cmp(const Key& k1, const Key& k2) {
    auto lead = [](const Key& k) -> std::optional<__int128> {
        if (k.d < 1) return 0;
        auto s = domain::const_sign(k.a[0]);
        if (!s) return std::nullopt;
        return static_cast<__int128>(k.d) * *s;
    };
    auto s1 = lead(k1), s2 = lead(k2);
    if (!s1 || !s2) return Ord::Undecided;
    if (*s1 != *s2) return *s1 > *s2 ? Ord::Greater : Ord::Less;
    if (k1.d >= 1 && k1.d == k2.d) {
        const std::size_t n = std::min(k1.a.size(), k2.a.size());
        for (std::size_t i = 0; i < n; ++i) {
            auto s = domain::const_sign(expr::sub(k1.a[i], k2.a[i]));
            if (!s) return Ord::Undecided;
            if (*s != 0) return *s > 0 ? Ord::Greater : Ord::Less;
        }
    }
    for (const auto& [u, v] : {std::pair{k1.p, k2.p}, std::pair{k1.q, k2.q}}) {
        auto s = domain::const_sign(expr::sub(u, v));
        if (!s) return Ord::Undecided;
        if (*s != 0) return *s > 0 ? Ord::Greater : Ord::Less;
    }
    return Ord::Equal;
}

std::optional<GrowthTerm> dominant(const Expr& e, std::string_view x) {
    // An expansion too large to make (x/(x + 1)^1000000) leaves the comparison to the
    // equivalents, which need none.
    const auto exo = integrate::expand_b(e);
    if (!exo) return std::nullopt;
    const Expr& ex = *exo;
    std::vector<Expr> terms = ex->is_add() ? ex->args() : std::vector<Expr>{ex};
    std::vector<GrowthTerm> gs;
    for (const Expr& t : terms) {
        auto g = classify(t, x);
        if (!g) return std::nullopt;
        gs.push_back(std::move(*g));
    }
    std::optional<std::size_t> best;
    bool tie = false;
    for (std::size_t i = 0; i < gs.size(); ++i) {
        if (!best) {
            best = i;
            continue;
        }
        switch (key_cmp(gs[i].key, gs[*best].key)) {
            case Ord::Greater: best = i; tie = false; break;
            case Ord::Equal: tie = true; break;
            case Ord::Less: break;
            case Ord::Undecided: return std::nullopt;
        }
    }
    if (!best || tie) return std::nullopt;
    for (const GrowthTerm& g : gs) gs[*best].const_base = gs[*best].const_base || g.const_base;
    return gs[*best];
}

// ------------------------------------------------------------------------------------------
// Asymptotic equivalents at +oo
//
// The growth comparison above reads expanded terms exactly. Where it cannot (a power of a
// sum such as sqrt(x^2 + 1), a logarithm of something growing, a bounded term beside a
// growing one), the walk below finds an equivalent: e ~ c * e^(a_d x^d + ... + a_1 x) *
// x^p * log(x)^q, meaning that the quotient tends to 1. Equivalents multiply and take
// constant powers; a sum is equivalent to its dominant term, or to the sum of the
// coefficients of equally dominant terms when that sum is not zero. Whatever the walk
// cannot establish makes it give nothing.

struct Equiv {
    Expr c;   // free of x, not zero
    Key key;
};

Key zero_key() { return Key{0, {}, expr::zero(), expr::zero()}; }

bool zero_const(const Expr& c) { return c->is_zero() || domain::const_sign(c) == 0; }
bool nonzero_const(const Expr& c) {
    auto s = domain::const_sign(c);
    return (s && *s != 0) || domain::certified_nonzero(c);
}

// A key from exponent coefficients listed from x^1 upward; zero leading coefficients are
// dropped, undecided ones make the key unknown.
std::optional<Key> make_key(std::vector<Expr> low, Expr p, Expr q) {
    while (!low.empty()) {
        if (!low.back()->is_zero()) {
            auto s = domain::const_sign(low.back());
            if (!s) return std::nullopt;
            if (*s != 0) break;
        }
        low.pop_back();
    }
    Key k{static_cast<std::int64_t>(low.size()), {}, std::move(p), std::move(q)};
    for (std::size_t i = low.size(); i-- > 0;) k.a.push_back(low[i]);
    return k;
}

std::vector<Expr> low_first(const Key& k) { return std::vector<Expr>(k.a.rbegin(), k.a.rend()); }

std::optional<Equiv> times(const Equiv& u, const Equiv& v) {
    std::vector<Expr> a = low_first(u.key), b = low_first(v.key);
    if (a.size() < b.size()) a.resize(b.size(), expr::zero());
    for (std::size_t i = 0; i < b.size(); ++i) a[i] = expr::add2(a[i], b[i]);
    auto k = make_key(std::move(a), expr::add2(u.key.p, v.key.p), expr::add2(u.key.q, v.key.q));
    if (!k) return std::nullopt;
    return Equiv{expr::mul2(u.c, v.c), std::move(*k)};
}

Equiv power(const Equiv& u, const Expr& n) {
    Key k = u.key;
    for (Expr& a : k.a) a = expr::mul2(a, n);
    k.p = expr::mul2(k.p, n);
    k.q = expr::mul2(k.q, n);
    return Equiv{expr::pow(u.c, n), std::move(k)};
}

std::optional<Equiv> asym(const Expr& e, std::string_view x, std::uint32_t depth);

// e^u: the terms of u that are polynomial in x give the key, c*log(x) gives x^c, and the
// rest must tend to a finite limit, which joins the coefficient.
std::optional<Equiv> asym_exp(const Expr& u, std::string_view x, std::uint32_t depth) {
    std::vector<Expr> poly{expr::zero()}, rest;
    Expr p = expr::zero();
    for (const Expr& t : u->is_add() ? u->args() : std::vector<Expr>{u}) {
        if (auto co = poly::coeffs(t, x)) {
            bool free = true;
            for (const Expr& c : *co) free = free && !depends(c, x);
            if (free) {
                if (poly.size() < co->size()) poly.resize(co->size(), expr::zero());
                for (std::size_t i = 0; i < co->size(); ++i) poly[i] = expr::add2(poly[i], (*co)[i]);
                continue;
            }
        }
        // c log(x) with c free of x
        std::vector<Expr> cs;
        int logs = 0;
        for (const Expr& f : t->is_mul() ? t->args() : std::vector<Expr>{t}) {
            if (f->is_fun(FunKind::Log) && f->args().size() == 1 && f->args()[0]->is_sym() && f->args()[0]->name() == x) ++logs;
            else if (!depends(f, x)) cs.push_back(f);
            else logs = 2;
        }
        if (logs == 1) p = expr::add2(p, expr::mul(std::move(cs)));
        else rest.push_back(t);
    }
    Expr c = expr::exp(poly[0]);
    if (!rest.empty()) {
        auto r = asym(expr::add(std::move(rest)), x, depth + 1);
        if (!r) return std::nullopt;
        const Ord o = key_cmp(r->key, zero_key());
        if (o == Ord::Equal) c = expr::mul2(c, expr::exp(r->c));
        else if (o != Ord::Less) return std::nullopt;
    }
    auto k = make_key(std::vector<Expr>(poly.begin() + 1, poly.end()), p, expr::zero());
    if (!k) return std::nullopt;
    return Equiv{c, std::move(*k)};
}

std::optional<Equiv> asym_fun(const Expr& e, std::string_view x, std::uint32_t depth) {
    if (e->args().size() != 1) return std::nullopt;
    const FunKind h = e->fun().kind;
    const Expr& u = e->args()[0];
    auto b = asym(u, x, depth + 1);
    if (!b) return std::nullopt;
    const Ord o = key_cmp(b->key, zero_key());
    if (o == Ord::Undecided) return std::nullopt;
    if (h == FunKind::Log) {
        // log u = a_d x^d + ... + p log x + q log log x + log c + o(1) for u ~ c e^(...) x^p log(x)^q
        if (domain::const_sign(b->c) != 1) return std::nullopt;
        if (b->key.d >= 1) return Equiv{b->key.a[0], Key{0, {}, expr::int_(b->key.d), expr::zero()}};
        if (nonzero_const(b->key.p)) return Equiv{b->key.p, Key{0, {}, expr::zero(), expr::one()}};
        if (!zero_const(b->key.q)) return std::nullopt;
        const Expr l = expr::log(b->c);
        if (!nonzero_const(l)) return std::nullopt;
        return Equiv{l, zero_key()};
    }
    if (o == Ord::Less) {
        // the argument tends to 0
        switch (h) {
            case FunKind::Sin: case FunKind::Tan: case FunKind::Asin: case FunKind::Atan: case FunKind::Sinh:
            case FunKind::Tanh: case FunKind::Asinh: case FunKind::Atanh: return b;
            case FunKind::Cos: case FunKind::Cosh: return Equiv{expr::one(), zero_key()};
            default: return std::nullopt;
        }
    }
    if (o == Ord::Equal) {
        // the argument tends to the real constant c: continuity of the elementary functions
        if (!domain::real_const(b->c)) return std::nullopt;
        switch (h) {
            case FunKind::Sin: case FunKind::Cos: case FunKind::Atan: case FunKind::Sinh: case FunKind::Cosh:
            case FunKind::Tanh: case FunKind::Asinh: {
                const Expr v = func::eval(e->fun(), {b->c});
                if (!nonzero_const(v)) return std::nullopt;
                return Equiv{v, zero_key()};
            }
            default: return std::nullopt;
        }
    }
    // the argument tends to +oo or -oo
    auto s = domain::const_sign(b->c);
    if (!s || *s == 0) return std::nullopt;
    switch (h) {
        case FunKind::Atan: return Equiv{expr::mul2(expr::int_(*s), expr::div(C(Const::Pi), expr::int_(2))), zero_key()};
        case FunKind::Tanh: return Equiv{expr::int_(*s), zero_key()};
        case FunKind::Sinh:
        case FunKind::Cosh: {
            const Expr sign = h == FunKind::Sinh ? expr::int_(-1) : expr::one();
            return asym(expr::mul2(expr::div(expr::one(), expr::int_(2)),
                                   expr::add2(expr::exp(u), expr::mul2(sign, expr::exp(expr::neg(u))))),
                        x, depth + 1);
        }
        default: return std::nullopt;
    }
}

std::optional<Equiv> asym(const Expr& e, std::string_view x, std::uint32_t depth) {
    interrupt::poll();
    if (depth > 40) return std::nullopt;
    if (!depends(e, x)) {
        if (has_infinity(e) || !nonzero_const(e)) return std::nullopt;
        return Equiv{e, zero_key()};
    }
    switch (e->kind()) {
        case Kind::Sym: return Equiv{expr::one(), Key{0, {}, expr::one(), expr::zero()}};
        case Kind::Add: {
            std::optional<Equiv> best;
            std::vector<Expr> tied;
            bool some_bounded = false;
            for (const Expr& t : e->args()) {
                auto g = asym(t, x, depth + 1);
                if (!g) {
                    // a bounded term is dominated by anything that grows
                    if (!bounded(t, x, real_near(x, C(Const::PosInf), BOTH))) return std::nullopt;
                    some_bounded = true;
                    continue;
                }
                if (!best) {
                    best = g;
                    tied = {g->c};
                    continue;
                }
                switch (key_cmp(g->key, best->key)) {
                    case Ord::Greater: best = g; tied = {g->c}; break;
                    case Ord::Equal: tied.push_back(g->c); break;
                    case Ord::Less: break;
                    case Ord::Undecided: return std::nullopt;
                }
            }
            if (!best || (some_bounded && key_cmp(best->key, zero_key()) != Ord::Greater)) return std::nullopt;
            if (tied.size() > 1) {
                best->c = expr::add(std::move(tied));
                if (!nonzero_const(best->c)) return std::nullopt;
            }
            return best;
        }
        case Kind::Mul: {
            std::optional<Equiv> acc = Equiv{expr::one(), zero_key()};
            for (const Expr& f : e->args()) {
                auto g = asym(f, x, depth + 1);
                if (!g || !(acc = times(*acc, *g))) return std::nullopt;
            }
            return acc;
        }
        case Kind::Pow: {
            const Expr &B = e->base(), &n = e->exponent();
            if (B->is_const(Const::E)) return asym_exp(n, x, depth + 1);
            if (!depends(B, x)) {
                if (domain::const_sign(B) != 1) return std::nullopt;
                return asym_exp(expr::mul2(n, expr::log(B)), x, depth + 1);
            }
            if (depends(n, x)) {
                auto b = asym(B, x, depth + 1);
                if (!b || domain::const_sign(b->c) != 1) return std::nullopt;
                return asym_exp(expr::mul2(n, expr::log(B)), x, depth + 1);
            }
            if (!domain::real_const(n)) return std::nullopt;
            auto b = asym(B, x, depth + 1);
            if (!b) return std::nullopt;
            // a non-integer power needs a base that stays near the positive real axis
            if (!exact_real_integer(n) && domain::const_sign(b->c) != 1) return std::nullopt;
            return power(*b, n);
        }
        case Kind::Fun: return asym_fun(e, x, depth);
        default: return std::nullopt;
    }
}

// The limit at +oo read from the equivalent of e.
std::optional<Expr> asymptotic_limit(const Expr& e, std::string_view x) {
    auto g = asym(e, x, 0);
    if (!g) return std::nullopt;
    switch (key_cmp(g->key, zero_key())) {
        case Ord::Less: return expr::zero();
        case Ord::Equal: return g->c;
        case Ord::Greater: {
            auto s = domain::const_sign(g->c);
            if (s == 1) return C(Const::PosInf);
            if (s == -1) return C(Const::NegInf);
            return std::nullopt;
        }
        case Ord::Undecided: return std::nullopt;
    }
    return std::nullopt;
}

// The equivalents at other points: x = -y at -oo, and x = p + 1/y or p - 1/y with y -> +oo
// on either side of a real point p; from both sides the two must agree, or both be
// infinite (complex infinity when their signs differ).
std::optional<Expr> asymptotic_at(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir) {
    const Expr X = expr::sym(x);
    if (p->is_const(Const::PosInf)) return asymptotic_limit(e, x);
    if (p->is_const(Const::NegInf)) return asymptotic_limit(expr::subs(e, {{X, expr::neg(X)}}), x);
    if (has_infinity(p) || !domain::real_const(p)) return std::nullopt;
    auto side = [&](std::uint8_t d) {
        const Expr h = expr::recip(X);
        return asymptotic_limit(expr::subs(e, {{X, d == LEFT ? expr::sub(p, h) : expr::add2(p, h)}}), x);
    };
    if (dir != BOTH) return side(dir);
    auto l = side(LEFT);
    if (!l) return std::nullopt;
    auto r = side(RIGHT);
    if (!r) return std::nullopt;
    if (*l == *r) return r;
    if (infinite(*l) && infinite(*r)) return C(Const::ComplexInf);
    return std::nullopt;
}

// ------------------------------------------------------------------------------------------
// Series step

Outcome<std::optional<Expr>> series_limit(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir) {
    std::vector<std::string> names = expr::free_symbols(e);
    for (auto& s : expr::free_symbols(p)) names.push_back(std::move(s));
    const Expr T = expr::sym(expr::fresh("__limit_t", names));
    Expr sub;
    if (p->is_const(Const::PosInf)) sub = expr::recip(T);
    else if (p->is_const(Const::NegInf)) sub = expr::neg(expr::recip(T));
    else sub = expr::add({p, T});
    const Expr s = expr::subs(e, {{expr::sym(x), sub}});
    const bool one_sided = p->is_const(Const::PosInf) || p->is_const(Const::NegInf) || dir == RIGHT;
    const std::uint8_t o = one_sided ? RIGHT : dir;
    auto run = [&]() {
        if (one_sided) {
            series::PositiveSide side;
            return series::series(s, T->name(), 4);
        }
        return series::series(s, T->name(), 4);
    };
    auto so = run();
    if (!so.ok()) return so.error();
    const series::Series& S = so.value();
    if (S.coefficients.empty()) return std::optional<Expr>(expr::zero());
    const Expr& c0 = S.coefficients[0];
    const std::int64_t v = S.valuation;
    if (depends(c0, T->name()) || has_infinity(c0)) return std::optional<Expr>();
    if (v > 0) return std::optional<Expr>(expr::zero());
    if (v == 0) return std::optional<Expr>(c0);
    const bool odd = v % 2 != 0;
    auto sg = domain::const_sign(c0);
    if (sg && *sg != 0) {
        const int sigma = *sg;
        int r;
        if (o == RIGHT) r = sigma;
        else if (o == LEFT) r = odd ? -sigma : sigma;
        else {
            if (odd) return std::optional<Expr>(C(Const::ComplexInf));
            r = sigma;
        }
        return std::optional<Expr>(C(r > 0 ? Const::PosInf : Const::NegInf));
    }
    if (domain::certified_nonzero(c0)) return std::optional<Expr>(C(Const::ComplexInf));
    return std::optional<Expr>();
}

R exp_limit_checked(const Expr& l) {
    if (has_infinity(l)) {
        if (l->is_const(Const::PosInf)) return C(Const::PosInf);
        if (l->is_const(Const::NegInf)) return expr::zero();
        return verr("limit: the exponent tends to " + vesk(l));
    }
    return expr::exp(l);
}

Expr signed_infinity(const Expr& num, const Expr& den, std::string_view x, const Expr& p, std::uint8_t dir) {
    auto prod = [&](std::uint8_t d) -> std::optional<int> {
        auto a = eventual_sign(num, x, p, d, 0);
        if (!a) return std::nullopt;
        auto b = eventual_sign(den, x, p, d, 0);
        if (!b) return std::nullopt;
        return *a * *b;
    };
    std::optional<int> s;
    if (dir == RIGHT || dir == LEFT) {
        s = prod(dir);
    } else {
        auto l = prod(LEFT);
        auto r = l ? prod(RIGHT) : std::nullopt;
        if (l && r && *l == *r) s = r;
    }
    if (!s) return C(Const::ComplexInf);
    return C(*s > 0 ? Const::PosInf : Const::NegInf);
}

// ------------------------------------------------------------------------------------------
// Continuity, cuts, sides, absolute values

std::vector<std::pair<Expr, Expr>> pairs_of(std::string_view x, const Expr& p) { return {{expr::sym(x), p}}; }

bool cut_ok(const Expr& node, std::string_view x, const std::vector<std::pair<Expr, Expr>>& pairs) {
    auto cut = domain::cut_of(node);
    if (!cut) return true;
    const auto& [k, a] = *cut;
    if (!depends(a, x)) return true;
    const Expr v = expr::subs(a, pairs);
    if (domain::off_cut(k, v)) return true;
    if (domain::real_with(a, x, [](const Expr&) { return false; })) return domain::along_cut_ok(node, k, v);
    return false;
}

bool quotient_head(FunKind h) {
    switch (h) {
        case FunKind::Tan: case FunKind::Cot: case FunKind::Sec: case FunKind::Csc:
        case FunKind::Tanh: case FunKind::Coth: case FunKind::Sech: case FunKind::Csch: return true;
        default: return false;
    }
}

bool continuous_walk(const Expr& e, std::string_view x, const std::vector<std::pair<Expr, Expr>>& pairs) {
    if (!depends(e, x)) return true;
    if (has_infinity(expr::subs(e, pairs))) return false;
    if (!cut_ok(e, x, pairs)) return false;
    if (e->is_fun() && quotient_head(e->fun().kind) && e->args().size() == 1) {
        auto pp = domain::pole_parts(e->fun().kind);
        const Expr den = simplify::simplify_full(func::eval(Fun(pp->denominator), {expr::subs(e->args()[0], pairs)}));
        if (!domain::certified_nonzero(den)) return false;
    }
    for (const Expr& c : e->args())
        if (!continuous_walk(c, x, pairs)) return false;
    return true;
}

std::optional<Expr> continuous_value(const Expr& e, std::string_view x, const Expr& p) {
    const auto pairs = pairs_of(x, p);
    if (!continuous_walk(e, x, pairs)) return std::nullopt;
    const Expr s = expr::subs(e, pairs);
    if (has_infinity(s)) return std::nullopt;
    if (auto z = eval::to_c64_env(s, eval::empty_env))
        if (!std::isfinite(z->re) || !std::isfinite(z->im)) return std::nullopt;
    return s;
}

bool crosses_cut_walk(const Expr& e, std::string_view x, const std::vector<std::pair<Expr, Expr>>& pairs) {
    if (!depends(e, x)) return false;
    if (!cut_ok(e, x, pairs)) return true;
    for (const Expr& c : e->args())
        if (crosses_cut_walk(c, x, pairs)) return true;
    return false;
}

bool crosses_cut(const Expr& e, std::string_view x, const Expr& p) { return crosses_cut_walk(e, x, pairs_of(x, p)); }

std::optional<std::pair<Expr, Expr>> re_im(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir) {
    const Expr ex = expand::expand(e);
    std::vector<Expr> terms = ex->is_add() ? ex->args() : std::vector<Expr>{ex};
    const auto test = real_near(x, p, dir);
    std::vector<Expr> re, im;
    for (const Expr& t : terms) {
        auto [c, r] = expr::split_coeff(t);
        if (!domain::real_with(r, x, test)) return std::nullopt;
        Expr cr, ci;
        if (c.is_exact()) {
            cr = expr::qnum(c.re());
            ci = expr::qnum(c.im());
        } else {
            cr = expr::num(Num::dbl(c.x(), 0.0));
            ci = expr::num(Num::dbl(c.y(), 0.0));
        }
        re.push_back(expr::mul({cr, r}));
        im.push_back(expr::mul({ci, r}));
    }
    return std::pair{expr::add(std::move(re)), expr::add(std::move(im))};
}

std::optional<int> side_one(const Expr& u, std::string_view x, const Expr& p, std::uint8_t dir) {
    auto ri = re_im(u, x, p, dir);
    if (!ri) return std::nullopt;
    return eventual_sign(ri->second, x, p, dir, 0);
}

std::optional<int> side_of_cut(const Expr& u, std::string_view x, const Expr& p, std::uint8_t dir, const Expr& value) {
    auto enc = domain::complex_encl(value);
    if (!enc || !(enc->first.hi < 0) || enc->second.lo != 0.0 || enc->second.hi != 0.0) return std::nullopt;
    if (dir == RIGHT || dir == LEFT) return side_one(u, x, p, dir);
    auto l = side_one(u, x, p, LEFT);
    if (!l) return std::nullopt;
    auto r = side_one(u, x, p, RIGHT);
    if (r && *r == *l) return r;
    return std::nullopt;
}

// The sign of e near the point on the side of approach. eventual_sign counts the two-sided
// approach to a finite point as the right side, which is its own convention for the sign of
// a derivative; a two-sided limit needs the sign that both sides share.
std::optional<int> near_sign(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir) {
    if (dir != BOTH || infinite(p)) return eventual_sign(e, x, p, dir, 0);
    auto l = eventual_sign(e, x, p, LEFT, 0);
    if (!l) return std::nullopt;
    auto r = eventual_sign(e, x, p, RIGHT, 0);
    if (r != l) return std::nullopt;
    return r;
}

domain::SignTest real_near(std::string_view x, const Expr& p, std::uint8_t dir) {
    std::string xs(x);
    return [xs, p, dir](const Expr& s) { return near_sign(s, xs, p, dir) == 1; };
}

bool has_abs(const Expr& e, std::string_view x) {
    if ((e->is_fun(FunKind::Abs) || e->is_fun(FunKind::Sign)) && !e->args().empty() && depends(e->args()[0], x))
        return true;
    for (const Expr& c : e->args())
        if (has_abs(c, x)) return true;
    return false;
}

SymError fail() { return verr("limit: a fractional power's base tends to its branch cut"); }

// ------------------------------------------------------------------------------------------
// The rules

// The product of limit values of which at least one is infinite and none is zero. The
// product constructor keeps a symbolic factor beside an infinity (log(2)*+oo stays a
// product), so the sign of every finite factor is settled here: decided signs give +oo or
// -oo, a complex infinity or a non-real factor gives complex infinity, and an undecided
// sign declines with the message of e.
R infinite_product(const std::vector<Expr>& L, const Expr& e) {
    int sign = 1;
    bool directionless = false;
    for (const Expr& v : L) {
        if (v->is_const(Const::PosInf)) continue;
        if (v->is_const(Const::NegInf)) sign = -sign;
        else if (v->is_const(Const::ComplexInf)) directionless = true;
        else if (has_infinity(v)) return verr("limit of " + vesk(e) + " not found");
        else if (auto s = domain::const_sign(v); s && *s != 0) sign *= *s;
        else if (!domain::real_const(v) && domain::certified_nonzero(v)) directionless = true;
        else return verr("limit of " + vesk(e) + " not found");
    }
    if (directionless) return C(Const::ComplexInf);
    return C(sign > 0 ? Const::PosInf : Const::NegInf);
}

// The terms of e (a sum, or e alone) that depend on x and are bounded, and the others.
std::pair<std::vector<Expr>, std::vector<Expr>> split_bounded(const Expr& e, std::string_view x, const Expr& p,
                                                               std::uint8_t dir) {
    const domain::SignTest near = real_near(x, p, dir);
    std::vector<Expr> B, O;
    for (const Expr& t : e->is_add() ? e->args() : std::vector<Expr>{e}) (depends(t, x) && bounded(t, x, near) ? B : O).push_back(t);
    return {std::move(B), std::move(O)};
}

// A sum with a logarithm whose terms tend to +oo and -oo (log(1 + e^x) - x), taken through
// its exponential: for real e, e = log(E) with E = e^e the product of u^c for the terms
// c log(u) and of e^t for the others, and the limit of E decides: +oo, 0 or a positive L.
std::optional<R> exp_of_sum(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, std::uint32_t depth) {
    std::vector<Expr> factors;
    bool has_log = false;
    for (const Expr& t : e->args()) {
        auto [c, r] = expr::split_coeff(t);
        if (r->is_fun(FunKind::Log) && r->args().size() == 1 && c.is_exact() && c.im().is_zero()) {
            factors.push_back(expr::pow(r->args()[0], expr::num(c)));
            has_log = true;
        } else {
            factors.push_back(expr::exp(t));
        }
    }
    if (!has_log || !domain::real_with(e, x, real_near(x, p, dir))) return std::nullopt;
    auto E = lim(expr::mul(std::move(factors)), x, p, dir, depth + 1);
    if (!E.ok()) return std::nullopt;
    const Expr& L = E.value();
    if (L->is_const(Const::PosInf)) return R(L);
    if (num_zero(L)) return R(C(Const::NegInf));
    if (!has_infinity(L) && domain::const_sign(L) == 1) return R(expr::log(L));
    return std::nullopt;
}

// A sum with a square root whose terms tend to +oo and -oo (sqrt(x + sqrt(x)) - sqrt(x)),
// multiplied by its conjugate: t + r = (t^2 - r^2)/(t - r) for the first term t that is a
// constant times square roots.
std::optional<R> conjugate(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, std::uint32_t depth) {
    auto root_term = [&](const Expr& t) {
        bool root = false;
        for (const Expr& f : t->is_mul() ? t->args() : std::vector<Expr>{t}) {
            if (!depends(f, x)) continue;
            if (!f->is_pow() || !f->exponent()->is_num()) return false;
            const Num& n = f->exponent()->num();
            if (!n.is_exact() || !n.im().is_zero() || n.re().den() != BigInt(2)) return false;
            root = true;
        }
        return root;
    };
    for (const Expr& t : e->args()) {
        if (!root_term(t)) continue;
        const Expr r = expr::sub(e, t);
        const Expr two = expr::int_(2);
        auto num = integrate::expand_b(expr::sub(expr::pow(t, two), expr::pow(r, two)));
        if (!num) return std::nullopt;
        auto q = quotient_limit(*num, expr::sub(t, r), x, p, dir, depth + 1);
        if (!q.ok()) return std::nullopt;
        return q;
    }
    return std::nullopt;
}

R sum_rule(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, std::uint32_t depth) {
    std::vector<Expr> ls;
    for (const Expr& t : e->args()) {
        auto r = lim(t, x, p, dir, depth + 1);
        if (!r.ok()) {
            // A bounded term (sin x, which has no limit) cannot change the limit of a sum
            // whose other terms tend to an infinity.
            auto [B, O] = split_bounded(e, x, p, dir);
            if (!B.empty() && !O.empty()) {
                auto o = lim(expr::add(std::move(O)), x, p, dir, depth + 1);
                if (o.ok() && infinite(o.value())) return o;
            }
            return r;
        }
        ls.push_back(r.value());
    }
    const Expr s = expr::add(ls);
    if (!s->is_const(Const::Undefined)) return s;
    // Logarithms whose limits cancel (log x - log(x + 1) at +oo): with every argument
    // eventually positive, K (c1 log A1 + c2 log A2 + ...) is K log(A1^c1 A2^c2 ...), for
    // rational c_i and a factor K free of x shared by the terms.
    {
        struct Group {
            Expr K;
            std::vector<Expr> terms, args;
            std::vector<Rational> cs;
        };
        std::vector<Group> groups;
        std::vector<Expr> rest;
        for (const Expr& t : e->args()) {
            auto [c, r] = expr::split_coeff(t);
            std::optional<Expr> A, K;
            if (c.is_exact() && c.im().is_zero()) {
                const std::vector<Expr> fs = r->is_mul() ? r->args() : std::vector<Expr>{r};
                std::vector<Expr> others;
                for (const Expr& f : fs) {
                    if (!A && f->is_fun(FunKind::Log) && f->args().size() == 1 && depends(f->args()[0], x)) A = f->args()[0];
                    else others.push_back(f);
                }
                K = expr::mul(std::move(others));
                if (A && (depends(*K, x) || near_sign(*A, x, p, dir) != 1)) A.reset();
            }
            if (!A) {
                rest.push_back(t);
                continue;
            }
            auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& h) { return h.K == *K; });
            if (g == groups.end()) g = groups.insert(groups.end(), Group{*K, {}, {}, {}});
            g->terms.push_back(t);
            g->args.push_back(*A);
            g->cs.push_back(c.re());
        }
        bool merged = false;
        for (Group& g : groups) {
            if (g.terms.size() < 2) {
                rest.insert(rest.end(), g.terms.begin(), g.terms.end());
                continue;
            }
            merged = true;
            // Integer powers keep the merged argument a rational function where the A_i are.
            BigInt d(1);
            for (const Rational& c : g.cs) d = d / d.gcd(c.den()) * c.den();
            std::vector<Expr> powers;
            for (std::size_t i = 0; i < g.args.size(); ++i)
                powers.push_back(expr::pow(g.args[i], expr::qnum(g.cs[i] * Rational(d))));
            const Expr K = expr::div(g.K, expr::big(d));
            rest.push_back(expr::mul2(K, expr::log(simplify::simplify_rational(expr::mul(std::move(powers))))));
        }
        if (merged) {
            auto r = lim(expr::add(std::move(rest)), x, p, dir, depth + 1);
            if (r.ok()) return r;
        }
    }
    // A dominant term t: e = t (1 + q) with q = (e - t)/t tending to a finite limit other
    // than -1 (e^sqrt(x) - e^(2 x), x - 3^(2^x) at +oo).
    for (std::size_t k = 0; k < ls.size(); ++k) {
        if (!infinite(ls[k])) continue;
        const Expr& t = e->args()[k];
        auto q = lim(expr::div(expr::sub(e, t), t), x, p, dir, depth + 1);
        if (!q.ok() || has_infinity(q.value())) continue;
        const Expr one_q = expr::add2(expr::one(), q.value());
        if (!nonzero_const(one_q)) continue;
        if (auto r = infinite_product({ls[k], one_q}, e); r.ok()) return r;
    }
    if (auto r = exp_of_sum(e, x, p, dir, depth)) return *r;
    if (auto r = conjugate(e, x, p, dir, depth)) return *r;
    auto [num, den] = simplify::together(e);
    // No common denominator to take and nothing rewritten: the quotient would only come back here.
    if (exact_one(den) && num == e) return verr("limit of " + vesk(e) + " not found");
    return quotient_limit(num, den, x, p, dir, depth + 1);
}

R product_rule(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, std::uint32_t depth) {
    const std::vector<Expr>& fs = e->args();
    {
        const domain::SignTest near = real_near(x, p, dir);
        std::vector<Expr> B, O;
        for (const Expr& f : fs) (depends(f, x) && bounded(f, x, near) ? B : O).push_back(f);
        if (!B.empty() && !O.empty()) {
            auto r = lim(expr::mul(O), x, p, dir, depth + 1);
            if (r.ok() && num_zero(r.value())) return expr::zero();
        }
        // Only bounded factors (sin(1/x)*sin(x) at +oo): one that tends to 0 decides.
        if (B.size() >= 2 && O.empty())
            for (const Expr& f : B)
                if (auto r = lim(f, x, p, dir, depth + 1); r.ok() && num_zero(r.value())) return expr::zero();
    }
    {
        auto [num, den] = simplify::together(e);
        if (!exact_one(den) && depends(den, x)) return quotient_limit(num, den, x, p, dir, depth + 1);
    }
    std::vector<Expr> L;
    for (const Expr& f : fs) {
        auto r = lim(f, x, p, dir, depth + 1);
        if (!r.ok()) return r;
        L.push_back(r.value());
    }
    std::optional<std::size_t> i, j;
    for (std::size_t k = 0; k < L.size(); ++k) {
        if (!i && num_zero(L[k])) i = k;
        if (!j && infinite(L[k])) j = k;
    }
    if (!j) return expr::mul(L);
    if (!i) return infinite_product(L, e);
    const Expr& z = fs[*i];
    const Expr& w = fs[*j];
    std::vector<Expr> rest;
    for (std::size_t k = 0; k < fs.size(); ++k)
        if (k != *i && k != *j) rest.push_back(fs[k]);
    // An exponential tends to 0 faster than its reciprocal's derivatives grow: it goes
    // to the denominator as 1/z (a^u with a positive constant a counts as e^(u log a)).
    const bool swap = z->is_pow() && (z->base()->is_const(Const::E) ||
                                      (!depends(z->base(), x) && domain::const_sign(z->base()) == 1));
    auto first = swap ? quotient_limit(w, expr::recip(z), x, p, dir, depth + 1)
                      : quotient_limit(z, expr::recip(w), x, p, dir, depth + 1);
    if (!first.ok()) {
        first = swap ? quotient_limit(z, expr::recip(w), x, p, dir, depth + 1)
                     : quotient_limit(w, expr::recip(z), x, p, dir, depth + 1);
        if (!first.ok()) return first;
    }
    auto r = lim(expr::mul(rest), x, p, dir, depth + 1);
    if (!r.ok()) return r;
    return expr::mul2(first.value(), r.value());
}

R power_rule(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, std::uint32_t depth) {
    const Expr& b = e->base();
    const Expr& n = e->exponent();
    if (depends(n, x)) {
        const Expr u = expr::mul2(n, expr::log(b));
        auto l = lim(u, x, p, dir, depth + 1);
        if (!l.ok()) return l;
        // An exponent whose real part grows while its imaginary part stays put (log(x)
        // log(1/2) on the left of 0) gives e^u a direction of its own: only a real exponent
        // makes e^u tend to +oo.
        if (l.value()->is_const(Const::PosInf) && !domain::real_with(u, x, real_near(x, p, dir)))
            return C(Const::ComplexInf);
        return exp_limit_checked(l.value());
    }
    auto Bo = lim(b, x, p, dir, depth + 1);
    if (!Bo.ok()) return Bo;
    const Expr B = Bo.value();
    const auto sn = domain::const_sign(n);
    if (B->is_const(Const::PosInf) && sn && *sn != 0) return *sn < 0 ? expr::zero() : C(Const::PosInf);
    // -oo and complex infinity to a positive integer power: the sign follows the parity
    // (-oo), or stays undetermined (complex infinity). Negative powers are left to the
    // rules that called for this limit: answering 0 there sends the zero-times-infinity
    // rule round L'Hopital's rule in circles before it tries its other arrangement.
    if ((B->is_const(Const::NegInf) || B->is_const(Const::ComplexInf)) && n->is_num())
        if (auto k = n->num().as_i64(); k && *k > 0) {
            if (B->is_const(Const::ComplexInf)) return C(Const::ComplexInf);
            return C(*k % 2 == 0 ? Const::PosInf : Const::NegInf);
        }
    // Other positive real powers of them grow in modulus without a real direction.
    if ((B->is_const(Const::NegInf) || B->is_const(Const::ComplexInf)) && sn == 1 && domain::real_const(n))
        return C(Const::ComplexInf);
    if (num_zero(B) && sn == -1) {
        auto side = [&](std::uint8_t d) {
            auto s = eventual_sign(b, x, p, d, 0);
            if (s == 1) return C(Const::PosInf);
            if (s == -1 && n->is_num())
                if (auto k = n->num().as_i64()) return C(*k % 2 == 0 ? Const::PosInf : Const::NegInf);
            return C(Const::ComplexInf);
        };
        // From both sides of a finite point the base may vanish with different signs
        // (x^(-1/2) at 0 is +oo on the right and imaginary on the left).
        if (dir != BOTH || infinite(p)) return side(dir);
        const Expr l = side(LEFT), r = side(RIGHT);
        return l == r ? r : C(Const::ComplexInf);
    }
    if (has_infinity(B)) return verr("limit of " + vesk(e) + " not found");
    if (exact_real_integer(n) || num_zero(B) || domain::off_cut(0, B) || domain::real_with(b, x, real_near(x, p, dir)))
        return expr::pow(B, n);
    auto s = side_of_cut(b, x, p, dir, B);
    if (!s) return fail();
    const Expr angle = expr::mul({expr::int_(*s), C(Const::Pi), n});
    return expr::mul2(expr::pow(expr::neg(B), n),
                      expr::add2(expr::cos(angle), expr::mul2(expr::i(), expr::sin(angle))));
}

R function_rule(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, std::uint32_t depth) {
    if (e->args().size() != 1) return verr("limit of " + vesk(e) + " not found");
    const Fun& f = e->fun();
    const Expr& u = e->args()[0];
    auto ao = lim(u, x, p, dir, depth + 1);
    if (!ao.ok()) return ao;
    const Expr a = ao.value();
    if (f.kind == FunKind::Log && num_zero(a))
        return eventual_sign(u, x, p, dir, 0) == 1 ? C(Const::NegInf) : C(Const::ComplexInf);
    if (auto cut = domain::cut_of(e); cut && !has_infinity(a) && !domain::off_cut(cut->first, a)) {
        if (domain::along_cut_ok(e, cut->first, a) && domain::real_with(u, x, real_near(x, p, dir))) {
            // the approach runs along the cut on its principal side
        } else {
            if (f.kind == FunKind::Log)
                if (auto s = side_of_cut(u, x, p, dir, a))
                    return expr::add2(expr::log(expr::neg(a)), expr::mul({expr::int_(*s), expr::i(), C(Const::Pi)}));
            return verr("limit: the argument of " + vesk(e) + " tends to its branch cut or jump");
        }
    }
    if (f.kind == FunKind::Gamma && a->is_num() && a->num().is_integer() && !a->num().re().is_positive()) {
        // Near the pole -k, Gamma(u) ~ (-1)^k / (k! (u + k)): the side of approach gives the sign.
        const int sign = a->num().re().num().is_odd() ? -1 : 1;
        return signed_infinity(expr::int_(sign), expr::sub(u, a), x, p, dir);
    }
    if (!has_infinity(a)) {
        if (auto pp = domain::pole_parts(f.kind)) {
            const Expr den0 = simplify::simplify_full(func::eval(Fun(pp->denominator), {a}));
            if (domain::certified_nonzero(den0)) return fun_at(f, a);
            const Expr num = pp->has_numerator ? func::eval(Fun(pp->numerator), {u}) : expr::one();
            return quotient_limit(num, func::eval(Fun(pp->denominator), {u}), x, p, dir, depth + 1);
        }
    }
    return fun_at(f, a);
}

SymError too_many_steps() { return verr("limit: too many steps"); }

R lim(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, std::uint32_t depth) {
    interrupt::poll();
    if (++STEPS > MAX_STEPS) return too_many_steps();
    if (depth > 40) return verr("limit: too deep");
    if (!depends(e, x)) return e;
    if (!has_infinity(p))
        if (auto v = continuous_value(e, x, p)) return *v;
    if (p->is_const(Const::PosInf))
        if (auto v = growth_limit(e, x)) return *v;
    if (has_infinity(p) || !crosses_cut(e, x, p)) {
        auto s = series_limit(e, x, p, dir);
        if (s.ok() && s.value()) return *s.value();
    }
    if (auto v = asymptotic_at(e, x, p, dir)) return *v;
    switch (e->kind()) {
        case Kind::Add: return sum_rule(e, x, p, dir, depth);
        case Kind::Mul: return product_rule(e, x, p, dir, depth);
        case Kind::Pow: return power_rule(e, x, p, dir, depth);
        case Kind::Fun: return function_rule(e, x, p, dir, depth);
        default: return verr("limit of " + vesk(e) + " not found");
    }
}

R quotient_limit(const Expr& num, const Expr& den, std::string_view x, const Expr& p, std::uint8_t dir,
                 std::uint32_t depth) {
    if (depth > 40) return verr("limit: L'Hopital's rule did not converge");
    auto Do = lim(den, x, p, dir, depth + 1);
    if (!Do.ok()) return Do;
    const Expr D = Do.value();
    if (infinite(D)) {
        if (bounded(num, x, real_near(x, p, dir))) return expr::zero();
        // Bounded terms of either side vanish against the infinite denominator:
        // (u + b)/(w + c) with b, c bounded and w infinite tends to the limit of u/w.
        auto [Bn, On] = split_bounded(num, x, p, dir);
        auto [Bd, Od] = split_bounded(den, x, p, dir);
        if ((!Bn.empty() || !Bd.empty()) && !Od.empty())
            return quotient_limit(expr::add(std::move(On)), expr::add(std::move(Od)), x, p, dir, depth + 1);
    }
    auto No = lim(num, x, p, dir, depth + 1);
    if (!No.ok()) return No;
    const Expr N = No.value();
    if ((num_zero(N) && num_zero(D)) || (infinite(N) && infinite(D))) {
        const Expr dn = simplify::simplify_rational(diff::diff(num, x));
        const Expr dd = simplify::simplify_rational(diff::diff(den, x));
        return lim(simplify::simplify_rational(expr::div(dn, dd)), x, p, dir, depth + 1);
    }
    if (num_zero(D)) {
        if (infinite(N) || domain::certified_nonzero(N)) return signed_infinity(num, den, x, p, dir);
        const std::string msg = "limit: the numerator's limit " + vesk(N) + " is not established to be nonzero";
        if (!expr::free_symbols(N).empty()) return verr(msg);
        if (num_zero(simplify::simplify_full(N)))
            return quotient_limit(expand::expand(expr::sub(num, N)), den, x, p, dir, depth + 1);
        return verr(msg);
    }
    if (infinite(D)) return expr::zero();
    if (infinite(N)) return infinite_product({N, expr::recip(D)}, expr::div(num, den));
    return expr::div(N, D);
}

}  // namespace

// ------------------------------------------------------------------------------------------
// Entries

std::uint32_t depth() { return DEPTH; }

bool has_infinity(const Expr& e) {
    if (big_const(e)) return true;
    for (const Expr& c : e->args())
        if (has_infinity(c)) return true;
    return false;
}

std::optional<Expr> growth_limit(const Expr& e, std::string_view x) {
    auto [num, den] = simplify::together(e);
    auto g1 = dominant(num, x);
    if (!g1) return std::nullopt;
    auto g2 = dominant(den, x);
    if (!g2) return std::nullopt;
    if (g1->key.d == 0 && g2->key.d == 0 && num_zero(g1->key.q) && num_zero(g2->key.q) && !g1->const_base &&
        !g2->const_base)
        return std::nullopt;
    const Expr q = expr::div(g1->c, g2->c);
    switch (key_cmp(g1->key, g2->key)) {
        case Ord::Equal: return q;
        case Ord::Less: return expr::zero();
        case Ord::Greater: {
            auto s = domain::const_sign(q);
            if (s == 1) return C(Const::PosInf);
            if (s == -1) return C(Const::NegInf);
            return std::nullopt;
        }
        case Ord::Undecided: return std::nullopt;
    }
    return std::nullopt;
}

bool bounded(const Expr& e, std::string_view x, const domain::SignTest& positive) {
    if (!depends(e, x)) return !has_infinity(e);
    switch (e->kind()) {
        case Kind::Pow: {
            const Expr &B = e->base(), &n = e->exponent();
            // |c^u| = c^(Re u) for a positive constant c: bounded with u
            if (!depends(B, x) && (B->is_const(Const::E) || domain::const_sign(B) == 1)) return bounded(n, x, positive);
            // |B^n| = |B|^n for a positive real n
            return domain::real_const(n) && domain::const_sign(n) == 1 && bounded(B, x, positive);
        }
        case Kind::Add:
        case Kind::Mul:
            for (const Expr& t : e->args())
                if (!bounded(t, x, positive)) return false;
            return true;
        case Kind::Fun:
            switch (e->fun().kind) {
                case FunKind::Sin: case FunKind::Cos: case FunKind::Atan: case FunKind::Tanh: case FunKind::Erf:
                    return !e->args().empty() &&
                           domain::real_with(e->args()[0], x, positive ? positive : domain::SignTest([](const Expr&) { return false; }));
                default: return false;
            }
        default: return false;
    }
}

Expr at_infinity(const Expr& v) {
    Expr n = v;
    if (!v->args().empty()) {
        std::vector<Expr> kids;
        bool changed = false;
        for (const Expr& c : v->args()) {
            kids.push_back(at_infinity(c));
            changed = changed || !kids.back().same(c);
        }
        if (changed) n = expr::rebuild(v, std::move(kids));
    }
    Expr a;
    if (n->is_pow() && n->base()->is_const(Const::E)) a = n->exponent();
    else if (n->is_fun() && n->args().size() == 1) a = n->args()[0];
    else return n;
    const bool pinf = a->is_const(Const::PosInf), ninf = a->is_const(Const::NegInf), zinf = a->is_const(Const::ComplexInf);
    if (!pinf && !ninf && !zinf) return n;
    const Expr half_pi = expr::div(C(Const::Pi), expr::int_(2));
    if (n->is_pow()) return pinf ? C(Const::PosInf) : ninf ? expr::zero() : n;
    switch (n->fun().kind) {
        case FunKind::Atan: return pinf ? half_pi : ninf ? expr::neg(half_pi) : n;
        case FunKind::Sinh: return pinf ? C(Const::PosInf) : ninf ? C(Const::NegInf) : n;
        case FunKind::Cosh: return zinf ? n : C(Const::PosInf);
        case FunKind::Tanh: return pinf ? expr::one() : ninf ? expr::int_(-1) : n;
        case FunKind::Log: return pinf ? C(Const::PosInf) : zinf ? C(Const::ComplexInf) : n;
        default: return n;
    }
}

namespace {

// The sign of e near the point from the signs of its parts, each asked one level deeper so
// that the derivative bound of eventual_sign also bounds this recursion.
std::optional<int> structural_sign(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, int k) {
    if (e->is_mul()) {
        int sign = 1;
        for (const Expr& f : e->args()) {
            auto s = eventual_sign(f, x, p, dir, k + 1);
            if (!s) return std::nullopt;
            sign *= *s;
        }
        return sign;
    }
    if (e->is_pow()) {
        const Expr &B = e->base(), &E = e->exponent();
        if (!depends(B, x)) {
            // e^E and c^E with a positive constant c and a real exponent
            if ((B->is_const(Const::E) || domain::const_sign(B) == 1) && domain::real_with(E, x, real_near(x, p, dir)))
                return 1;
            return std::nullopt;
        }
        if (depends(E, x) || !domain::real_const(E)) return std::nullopt;
        auto s = eventual_sign(B, x, p, dir, k + 1);
        if (s == 1) return 1;
        if (s == -1 && E->is_num())
            if (auto n = E->num().as_i64()) return *n % 2 == 0 ? 1 : -1;
    }
    return std::nullopt;
}

}  // namespace

std::optional<int> eventual_sign(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir, int k) {
    if (!depends(e, x)) {
        auto s = domain::const_sign(e);
        if (s && *s != 0) return s;
        return std::nullopt;
    }
    if (k >= 7) return std::nullopt;
    // Direction 0 at a finite point counts as the right side here, for realness too.
    if (!domain::real_with(e, x, real_near(x, p, dir == BOTH && !infinite(p) ? RIGHT : dir))) return std::nullopt;
    auto vo = try_limit(e, x, p, dir);
    if (!vo.ok()) return std::nullopt;
    const Expr& v = vo.value();
    if (v->is_const(Const::PosInf)) return 1;
    if (v->is_const(Const::NegInf)) return -1;
    if (has_infinity(v)) return std::nullopt;
    auto s = domain::const_sign(v);
    if (s && *s != 0) return s;
    if (!s && !num_zero(simplify::simplify_full(v))) return std::nullopt;
    // e tends to 0. Its sign often follows from its structure: the product of the signs of
    // its factors, e^(real) > 0, a positive base to a real power.
    if (auto t = structural_sign(e, x, p, dir, k)) return t;
    const int o = p->is_const(Const::PosInf) ? -1 : (dir == LEFT && !p->is_const(Const::NegInf)) ? -1 : 1;
    auto d = eventual_sign(diff::diff(e, x), x, p, dir, k + 1);
    if (!d) return std::nullopt;
    return o * *d;
}

Outcome<Expr> resolve_abs(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir) {
    if (e->args().empty()) return e;
    std::vector<Expr> kids;
    for (const Expr& c : e->args()) {
        auto r = resolve_abs(c, x, p, dir);
        if (!r.ok()) return r;
        kids.push_back(r.value());
    }
    const Expr n = expr::rebuild(e, std::move(kids));
    const bool is_abs = n->is_fun(FunKind::Abs), is_sign = n->is_fun(FunKind::Sign);
    if ((!is_abs && !is_sign) || n->args().empty() || !depends(n->args()[0], x)) return n;
    const Expr a = n->args()[0];
    if (domain::real_with(a, x, real_near(x, p, dir))) {
        auto s = eventual_sign(a, x, p, dir, 0);
        if (!s) return verr("limit: the sign of " + vesk(a) + " near the point is not established");
        if (is_sign) return expr::int_(*s);
        return *s == 1 ? a : expr::neg(a);
    }
    if (is_abs)
        if (auto ri = re_im(a, x, p, dir))
            return expr::sqrt(expr::add({expr::pow(ri->first, expr::int_(2)), expr::pow(ri->second, expr::int_(2))}));
    return verr("limit: " + vesk(a) + " is not established to be real near the point");
}

namespace {

bool nonfinite_float(const Expr& e) {
    if (e->is_num()) return !e->num().is_exact() && !(std::isfinite(e->num().x()) && std::isfinite(e->num().y()));
    for (const Expr& c : e->args())
        if (nonfinite_float(c)) return true;
    return false;
}

Outcome<Expr> try_limit_nested(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir) {
    if (DEPTH > 60) return verr("limit: too deep");
    DepthGuard guard;
    if (has_abs(e, x)) {
        if (dir == BOTH && !infinite(p)) {
            auto l = try_limit(e, x, p, LEFT);
            if (!l.ok()) return l;
            auto r = try_limit(e, x, p, RIGHT);
            if (!r.ok()) return r;
            if (l.value() == r.value()) return r;
            return C(Const::Undefined);
        }
        auto rw = resolve_abs(e, x, p, dir);
        if (!rw.ok()) return rw;
        if (!(rw.value() == e)) return try_limit(rw.value(), x, p, dir);
    }
    R v = [&] {
        err::Soft soft;
        return lim(e, x, p, dir, 0);
    }();
    if (!v.ok()) return v;
    const Expr w = at_infinity(v.value());
    if (w->is_const() && static_cast<int>(w->cst()) >= 3) return w;
    return simplify::simplify_rational(w);
}

}  // namespace

Outcome<Expr> try_limit(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir) {
    if (DEPTH == 0) {
        STEPS = 0;
        auto r = try_limit_nested(e, x, p, dir);
        // Past the budget, undecided signs may have made a value weaker than the truth.
        if (STEPS > MAX_STEPS) return too_many_steps();
        // A float that overflowed (x^2 at x = 1e200) or became NaN is no value.
        if (r.ok() && nonfinite_float(r.value())) return verr("limit: the value leaves the floating-point range");
        return r;
    }
    return try_limit_nested(e, x, p, dir);
}

Expr limit(const Expr& e, std::string_view x, const Expr& p, std::uint8_t dir) {
    auto r = try_limit(e, x, p, dir);
    if (!r.ok()) err::raise(r.error());
    return r.value();
}

}  // namespace sym::limit
