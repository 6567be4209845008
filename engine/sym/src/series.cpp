// Truncated power series: arithmetic with symbolic coefficients, the expansion of
// expressions by a walk over the tree, and Taylor polynomials.
#include "sym/series.hpp"

#include <algorithm>
#include <limits>

#include "core/interrupt.hpp"
#include "sym/diff.hpp"
#include "sym/domain.hpp"
#include "sym/func.hpp"
#include "sym/print.hpp"
#include "sym/simplify.hpp"

namespace sym::series {

namespace {

// Set while a PositiveSide guard is alive on this thread. pow_rat reads it to accept fractional
// powers that hold for positive values of the variable alone, such as sqrt(x^2) = x.
thread_local bool POSITIVE_SIDE = false;

// Valuations and orders are kept within this range; arithmetic that would leave it is a
// refused order instead of an overflow.
constexpr std::int64_t LIMIT = std::int64_t{1} << 60;

bool lit_zero(const Expr& e) { return e->is_zero(); }

SymError not_impl(std::string m) { return SymError(SymError::Kind::NotImplemented, std::move(m)); }
SymError too_large() { return not_impl("series: order too large"); }

// a + b, or absent when it leaves [-LIMIT, LIMIT].
std::optional<std::int64_t> ck(__int128 v) {
    // The argument is 128 bits wide so that a caller's sum of 64-bit values is formed without
    // overflow before it is tested.
    if (v > LIMIT || v < -LIMIT) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

// Unlike ck this clamps silently, so callers that must not return a wrong valuation test the range
// first and refuse.
std::int64_t sat(__int128 v) { return static_cast<std::int64_t>(std::clamp<__int128>(v, -LIMIT, LIMIT)); }

// e is the absolute exponent, not an index. Zero is returned on both sides of the stored range,
// but past the end it means "not known", so add stops at the smaller order before reading there.
Expr coeff_at(const Series& s, std::int64_t e) {
    const __int128 i = static_cast<__int128>(e) - s.valuation;
    if (i < 0 || i >= static_cast<__int128>(s.coefficients.size())) return expr::zero();
    return s.coefficients[static_cast<std::size_t>(i)];
}

// While a Taylor polynomial is expanded in its fresh variable t, the messages show the
// expression in the caller's variable: the pair (t, x - a), or (t, x) at a = 0.
thread_local const std::pair<Expr, Expr>* SHOWN_AS = nullptr;

// Keeps a pointer to the pair, not a copy, so the pair must outlive the guard. The previous
// pointer is put back on destruction, which lets guards nest.
struct ShowAs {
    explicit ShowAs(const std::pair<Expr, Expr>& p) : saved_(SHOWN_AS) { SHOWN_AS = &p; }
    ~ShowAs() { SHOWN_AS = saved_; }
    ShowAs(const ShowAs&) = delete;
    ShowAs& operator=(const ShowAs&) = delete;

private:
    const std::pair<Expr, Expr>* saved_;
};

// Renders an expression for an error message. Under a ShowAs guard the internal variable is first
// replaced by the caller's form.
std::string vesk(const Expr& e) { return print::str(SHOWN_AS ? expr::subs(e, {*SHOWN_AS}) : e); }

}  // namespace

bool positive_side() { return POSITIVE_SIDE; }
// Saves the earlier value instead of assuming false, so an inner guard does not switch the flag
// off for an outer one.
PositiveSide::PositiveSide() : saved_(POSITIVE_SIDE) { POSITIVE_SIDE = true; }
PositiveSide::~PositiveSide() { POSITIVE_SIDE = saved_; }

// Sums and products are simplified so that coefficients which cancel become a literal zero that
// normalize can strip. With more than three free symbols the expression comes back as it is, so a
// hidden cancellation can stay in place as a leading coefficient.
Expr clean(const Expr& e) {
    if (!e->is_add() && !e->is_mul()) return e;
    if (expr::free_symbols(e).size() > 3) return e;
    return simplify::simplify_rational(e);
}

// Establishes the form the other methods rely on: the first coefficient is not a literal zero, or
// the list is empty and the valuation is the order to which the series is known to vanish. The
// order does not change: {0, 0, 3} at valuation 1 becomes {3} at valuation 3, and {0, 0} at
// valuation 1 becomes an empty list at valuation 3.
Series Series::normalize(std::vector<Expr> c, std::int64_t v) {
    std::size_t z = 0;
    while (z < c.size() && lit_zero(c[z])) ++z;
    Series s;
    s.valuation = sat(static_cast<__int128>(v) + static_cast<__int128>(z));
    c.erase(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(z));
    s.coefficients = std::move(c);
    return s;
}

// Pads c with zeros up to order n. At least one coefficient is kept even for n <= 0, and a zero
// constant normalizes to an empty series whose valuation is the padded length.
Series Series::constant(const Expr& c, std::int64_t n) {
    const std::int64_t len = std::clamp<std::int64_t>(n, 1, MAX_ORDER + 128);
    std::vector<Expr> v(static_cast<std::size_t>(len), expr::zero());
    v[0] = c;
    return normalize(std::move(v), 0);
}

// The sum is known only below the smaller of the two orders. For x + O(x^4) and -x + x^2 + O(x^3)
// the loop covers exponents 1 and 2, the first cancels, and normalize leaves x^2 + O(x^3).
Series Series::add(const Series& a, const Series& b) {
    const std::int64_t lo = std::min(a.valuation, b.valuation);
    const std::int64_t hi = std::min(a.order(), b.order());
    std::vector<Expr> c;
    for (std::int64_t e = lo; e < hi; ++e) c.push_back(clean(expr::add2(coeff_at(a, e), coeff_at(b, e))));
    return normalize(std::move(c), lo);
}

// Cauchy product. The shorter coefficient list limits the relative precision: valuation 1 with 3
// terms times valuation 2 with 5 terms gives valuation 3 with 3 terms, so order 6.
Series Series::mul(const Series& a, const Series& b) {
    const std::int64_t v = sat(static_cast<__int128>(a.valuation) + b.valuation);
    // If either operand is known only to vanish, the product is known only to vanish to the sum of
    // the valuations.
    if (a.coefficients.empty() || b.coefficients.empty()) return normalize({}, v);
    const std::size_t m = std::min(a.coefficients.size(), b.coefficients.size());
    std::vector<Expr> c;
    c.reserve(m);
    for (std::size_t k = 0; k < m; ++k) {
        interrupt::poll();
        std::vector<Expr> terms;
        terms.reserve(k + 1);
        for (std::size_t i = 0; i <= k; ++i)
            if (!lit_zero(a.coefficients[i]) && !lit_zero(b.coefficients[k - i]))
                terms.push_back(expr::mul({a.coefficients[i], b.coefficients[k - i]}));
        c.push_back(clean(expr::add(std::move(terms))));
    }
    return normalize(std::move(c), v);
}

Series Series::scale(const Series& s, const Expr& c) {
    std::vector<Expr> r;
    r.reserve(s.coefficients.size());
    for (const Expr& a : s.coefficients) r.push_back(clean(expr::mul({a, c})));
    return normalize(std::move(r), s.valuation);
}

// Solves s * b = 1 one coefficient at a time: b_0 = 1/a_0, then b_k = -b_0 * (a_1 b_(k-1) + ... +
// a_k b_0). The number of terms is kept and the valuation changes sign. For x + x^2 with a = {1,
// 1, 0}, b = {1, -1, 1} at valuation -1, that is 1/x - 1 + x.
Outcome<Series> Series::inv(const Series& s) {
    if (s.coefficients.empty())
        return SymError(SymError::Kind::Value, "division by a series that vanishes to this order");
    const auto& a = s.coefficients;
    std::vector<Expr> b;
    b.reserve(a.size());
    b.push_back(expr::recip(a[0]));
    for (std::size_t k = 1; k < a.size(); ++k) {
        interrupt::poll();
        std::vector<Expr> terms;
        for (std::size_t i = 1; i <= k; ++i)
            if (!lit_zero(a[i]) && !lit_zero(b[k - i])) terms.push_back(expr::mul({a[i], b[k - i]}));
        b.push_back(clean(expr::neg(expr::mul({b[0], expr::add(std::move(terms))}))));
    }
    return normalize(std::move(b), -s.valuation);
}

// n is an absolute order, so valuation 3 cut at n = 5 keeps two coefficients. If n is at or below
// the valuation, the list becomes empty but the valuation stays, since the series still vanishes
// that far. A series that is already shorter is not extended.
Series Series::truncate(const Series& s, std::int64_t n) {
    const __int128 keep = std::max<__int128>(static_cast<__int128>(n) - s.valuation, 0);
    std::vector<Expr> c = s.coefficients;
    if (keep < static_cast<__int128>(c.size())) c.resize(static_cast<std::size_t>(keep));
    return normalize(std::move(c), s.valuation);
}

Expr Series::coeff(const Series& s) { return coeff_at(s, 0); }

// Splits the argument into its constant term K and a rest u that vanishes at 0, then sums f^(k)(K)
// / k! * u^k. A pole in the argument is refused because there is no K to expand around. For exp of
// x at n = 3 the sum takes k = 1 and 2 and returns at k = 3, leaving 1 + x + x^2/2.
Outcome<Series> Series::compose(const Series& inner, const std::function<Expr(const Expr&)>& f, std::int64_t n) {
    if (inner.valuation < 0) return not_impl("expansion of a function at a pole of its argument");
    const bool has_k = inner.valuation == 0 && !inner.coefficients.empty();
    const Expr K = has_k ? inner.coefficients[0] : expr::zero();
    // f may carry symbols of its own, such as a symbolic exponent. Applying it to a dummy symbol
    // exposes them, so that y clashes neither with those nor with the symbols of K.
    std::vector<std::string> names = expr::free_symbols(f(expr::sym(std::string(1, '\x01'))));
    for (auto& s : expr::free_symbols(K)) names.push_back(std::move(s));
    const Expr y = expr::sym(expr::fresh("__series_y", names));
    Series u = inner;
    // Zeroing the constant term and normalizing again lifts the valuation of u to at least 1. The
    // loop below needs this to finish.
    if (has_k) {
        u.coefficients[0] = expr::zero();
        u = normalize(std::move(u.coefficients), u.valuation);
    }
    const Expr F = f(y);
    const std::string yname = y->name();
    // F is differentiated as a function of y, and K is put in afterwards; with K in place first
    // there would be nothing left to differentiate.
    Series R = constant(expr::subs(F, {{y, K}}), n);
    Series P = constant(expr::one(), n);
    Expr D = expr::one();
    Expr T = F;
    const std::int64_t cap = std::max<std::int64_t>(n, 200);
    for (std::int64_t k = 1;; ++k) {
        interrupt::poll();
        P = mul(P, u);
        // Each factor u raises the valuation of P by at least one, so this return is reached by k
        // = n, or at k = 1 when n <= 1. The cap is a backstop.
        if (P.coefficients.empty() || P.valuation >= n) return R;
        T = diff::diff(T, yname);
        // D is k! and T the k-th derivative, both carried over from the previous step.
        D = expr::mul({D, expr::int_(k)});
        const Expr c = clean(expr::div(expr::subs(T, {{y, K}}), D));
        R = add(R, scale(P, c));
        if (k > cap) return not_impl("series: the composition did not terminate");
    }
}

// Writes s as a_0 x^v (1 + u) and returns a_0^q x^(v q) (1 + u)^q, with the last factor from the
// binomial series.
Outcome<Series> Series::pow_rat(const Series& s, const Rational& q) {
    if (s.coefficients.empty()) {
        // Known to vanish to its order: a positive power vanishes to the scaled order; a
        // negative power has no expansion from what is known.
        if (q.signum() <= 0)
            return SymError(SymError::Kind::Value, "division by a series that vanishes to this order");
        // The floor understates the order when v q is not an integer: the square root of O(x^3) is
        // reported as O(x^1), which still holds.
        const BigInt fl = (Rational(BigInt(s.valuation)) * q).floor();
        auto v = fl.to_i64();
        if (!v || *v > LIMIT || *v < -LIMIT) return too_large();
        return normalize({}, *v);
    }
    const Rational Nq = Rational(BigInt(s.valuation)) * q;
    // sqrt(x^3) has valuation 3/2 and is refused here; sqrt(x^2) has valuation 1 and goes on to
    // the sign checks.
    if (!Nq.is_integer()) return not_impl("Puiseux series (fractional powers of the variable) are not supported");
    auto nq = Nq.num().to_i64();
    if (!nq || *nq > LIMIT || *nq < -LIMIT) return too_large();
    const Expr& a0 = s.coefficients[0];
    // Integer powers have one value and skip these checks. For a fractional power the principal
    // branch must agree with a_0^q x^(v q) near the point, otherwise the expansion is refused.
    if (!q.is_integer()) {
        bool go = false;
        if (s.valuation == 0) {
            // A constant term with free symbols is accepted without a proof that it avoids the
            // cut.
            if (!expr::free_symbols(a0).empty()) {
                go = true;
            } else if (auto enc = domain::complex_encl(a0)) {
                // The whole enclosure has to miss (-oo, 0]: real part above zero, or imaginary
                // part strictly on one side of it. When no enclosure is available, go stays false.
                go = enc->first.lo > 0 || enc->second.lo > 0 || enc->second.hi < 0;
            }
        } else if (domain::const_sign(a0) == 1) {
            // Without the flag the formula has to hold for both signs of the variable. sqrt(x^4) =
            // x^2 does (4 and 2 are even), while sqrt(x^2) is |x| and would be wrong on the left
            // (2 and 1).
            if (POSITIVE_SIDE) go = true;
            else go = s.valuation % 2 == 0 && *nq % 2 == 0;
        }
        if (!go) return not_impl("expansion of a fractional power at a branch point or cut of its base (" + vesk(a0) + ")");
    }
    const std::size_t m = s.coefficients.size();
    std::vector<Expr> b;
    b.reserve(m);
    for (const Expr& a : s.coefficients) b.push_back(expr::div(a, a0));
    // Set directly instead of subtracting 1 from a_0/a_0, so the leading term is a literal zero
    // whatever form the division gives. That makes u vanish at 0, as the loop needs.
    b[0] = expr::zero();
    const Series u = normalize(std::move(b), 0);
    const auto mm = static_cast<std::int64_t>(m);
    Series A = constant(expr::one(), mm);
    Series P = constant(expr::one(), mm);
    Expr C = expr::one();
    const Expr qe = expr::qnum(q);
    for (std::int64_t k = 1; k < mm; ++k) {
        interrupt::poll();
        P = mul(P, u);
        if (P.coefficients.empty() || P.valuation >= mm) break;
        // Next binomial coefficient from the last one, C * (q - k + 1) / k. For q = 1/2 this runs
        // 1/2, -1/8, 1/16.
        C = expr::mul({C, expr::div(expr::sub(qe, expr::int_(k - 1)), expr::int_(k))});
        A = add(A, scale(P, C));
    }
    Series r = scale(A, expr::pow(a0, qe));
    // A was built as if the valuation were 0; the power of the variable that was factored out
    // comes back here.
    r.valuation = sat(static_cast<__int128>(r.valuation) + *nq);
    return r;
}

namespace {

Outcome<Series> expand(const Expr& e, std::string_view x, std::int64_t n);

// n + extra within the order cap, or absent.
std::optional<std::int64_t> order_plus(std::int64_t n, __int128 extra) {
    // The same ceiling that expand enforces, 64 above the public one, which leaves room for the
    // few extra orders the helpers ask for.
    auto v = ck(static_cast<__int128>(n) + extra);
    if (!v || *v > MAX_ORDER + 64) return std::nullopt;
    return v;
}

// The order of the short expansion that finds the valuation of a power's base.
constexpr std::int64_t POWER_PROBE = 4;
// Powers of a series with a nonzero constant term above this exponent go through the
// binomial series rather than repeated squaring.
constexpr std::int64_t MAX_SQUARING = 64;

// s^k for k >= 1 by binary powering, truncated to n; stops early once the power is known
// to vanish to order n and the remaining factors cannot lower its valuation.
Series power(const Series& s, std::uint64_t k, std::int64_t n) {
    std::optional<Series> result;
    Series base = s;
    for (;;) {
        interrupt::poll();
        if (k & 1) {
            result = result ? Series::mul(*result, base) : base;
            // Stopping early is valid only while base has no pole: with a negative valuation,
            // later factors could bring terms back below order n.
            if (base.valuation >= 0 && (result->coefficients.empty() || result->valuation >= n)) break;
        }
        k >>= 1;
        // Tested before squaring, so the last bit of k does not cost a product that nothing would
        // use.
        if (k == 0) break;
        base = Series::mul(base, base);
    }
    return Series::truncate(*result, n);
}

// Handles powers of E and, through expand_pow, powers whose exponent depends on the variable. An
// exponent with a pole is refused by compose.
Outcome<Series> expand_exp(const Expr& arg, std::string_view x, std::int64_t n) {
    auto o = order_plus(n, 2);
    if (!o) return too_large();
    auto s = expand(arg, x, *o);
    if (!s.ok()) return s;
    auto r = Series::compose(s.value(), [](const Expr& y) { return expr::exp(y); }, n);
    if (!r.ok()) return r;
    return Series::truncate(r.value(), n);
}

// The order of the cases matters. Exponential forms go first, then positive integer powers of a
// vanishing base, other integers, exact real fractions, and last a general composition that needs
// a base off the cut.
Outcome<Series> expand_pow(const Expr& e, std::string_view x, std::int64_t n) {
    const Expr& b = e->base();
    const Expr& p = e->exponent();
    if (b->is_const(Const::E)) return expand_exp(p, x, n);
    // b^p becomes exp(p log b). For x^x at 0 this ends in the refusal of log in expand_fun.
    if (diff::depends(p, x)) return expand_exp(expr::mul2(p, expr::log(b)), x, n);
    auto o2 = order_plus(n, 2);
    if (!o2) return too_large();
    if (p->is_num())
        if (auto k = p->num().as_i64(); k && *k > 0) {
            // A base that vanishes to order v > 0 gives s^k of valuation k v with the relative
            // precision of s: a short expansion finds v, and the base is expanded only as far
            // as order n needs (sin(x)^1000 at order 1004 needs sin(x) to order 5).
            auto pr = expand(b, x, std::min<std::int64_t>(*o2, POWER_PROBE));
            if (!pr.ok()) return pr;
            const Series& q = pr.value();
            // An empty probe means that the base vanishes beyond the probe's order; its valuation
            // is not settled, so the full expansion below takes over.
            if (!q.coefficients.empty() && q.valuation > 0) {
                const __int128 kv = static_cast<__int128>(q.valuation) * *k;
                if (kv >= n) return Series::normalize({}, sat(kv));
                // n - kv is at least 1 here because of the return above, and since k >= 1 the
                // requested order does not exceed n.
                auto s = expand(b, x, static_cast<std::int64_t>(q.valuation + (n - kv)));
                if (!s.ok()) return s;
                return power(s.value(), static_cast<std::uint64_t>(*k), n);
            }
        }
    auto so = expand(b, x, *o2);
    if (!so.ok()) return so;
    const Series& s = so.value();
    if (p->is_num()) {
        if (auto k = p->num().as_i64()) {
            if (*k >= 0) {
                // Answered before any reciprocal or logarithm is taken, so a base that vanishes
                // still gives 1.
                if (*k == 0) return Series::truncate(Series::constant(expr::one(), n + 2), n);
                // Repeated squaring would multiply out a_0^k; the binomial series keeps it as
                // one power ((2 + t)^(10^7) at order 4).
                if (*k > MAX_SQUARING && s.valuation == 0) {
                    // An integer exponent passes pow_rat without the branch checks, and valuation
                    // 0 means no shift of the result.
                    auto r = Series::pow_rat(s, Rational(BigInt(*k)));
                    if (!r.ok()) return r;
                    return Series::truncate(r.value(), n);
                }
                // Series::mul would clamp such a valuation without notice, so the range is refused
                // before the products start.
                if (s.valuation < 0 && static_cast<__int128>(s.valuation) * *k < -LIMIT) return too_large();
                return power(s, static_cast<std::uint64_t>(*k), n);
            }
            const std::int64_t v = std::max<std::int64_t>(s.valuation, 0);
            // The reciprocal turns a zero of order v into a pole, and |k| factors lose |k| v
            // orders. For sin(x)^(-2) at n = 3, v = 1 and the base is expanded to order 3 + 2 + 3
            // = 8. That is 7 orders of relative precision, so the result starts at x^(-2) and is
            // known to order 5, enough for the cut at 3.
            auto o = order_plus(n, 2 + (1 - static_cast<__int128>(*k)) * v);
            if (!o) return too_large();
            auto s2 = expand(b, x, *o);
            if (!s2.ok()) return s2;
            auto r = Series::inv(s2.value());
            if (!r.ok()) return r;
            // |k| - 1 products: the reciprocal raised to |k|, past n it no longer matters.
            const auto mag = static_cast<std::uint64_t>(-(static_cast<__int128>(*k)));
            if (static_cast<__int128>(r.value().valuation) * static_cast<__int128>(mag) < -LIMIT) return too_large();
            return power(r.value(), mag, n);
        }
        // Exact real exponents reach this point only when they are not handled as integers above.
        // Inexact, complex and symbolic ones go on to the composition.
        if (p->num().is_exact() && p->num().im().is_zero()) {
            auto r = Series::pow_rat(s, p->num().re());
            if (!r.ok()) return r;
            return Series::truncate(r.value(), n);
        }
    }
    const std::string cut_msg = "expansion of " + vesk(e) + " at a point where its base is on the cut (-oo, 0]";
    // y^p with a general exponent has no power series around y = 0, and a pole in the base leaves
    // no constant term to expand around.
    if (s.valuation != 0) return not_impl(cut_msg);
    const Expr c0 = Series::coeff(s);
    // Only a constant term without symbols can be tested against the cut; a symbolic one is let
    // through.
    if (expr::free_symbols(c0).empty() && !domain::off_cut(0, c0)) return not_impl(cut_msg);
    return Series::compose(s, [&p](const Expr& y) { return expr::pow(y, p); }, n);
}

Outcome<Series> expand_fun(const Expr& e, std::string_view x, std::int64_t n) {
    const FunKind h = e->fun().kind;
    // These functions have jumps or kinks, so they are refused at every point, including those
    // where they are smooth. Functions with more than one argument are refused as well.
    if (h == FunKind::Abs || h == FunKind::Sign || h == FunKind::Floor || h == FunKind::Ceil ||
        h == FunKind::Heaviside || e->args().size() != 1)
        return not_impl("series of " + vesk(e));
    const Expr& a = e->args()[0];
    auto o2 = order_plus(n, 2);
    if (!o2) return too_large();
    auto so = expand(a, x, *o2);
    if (!so.ok()) return so;
    const Series& s = so.value();
    const std::int64_t v = s.valuation;
    if (h == FunKind::Log && v > 0) return not_impl("the expansion has a logarithmic term (log of something that vanishes)");
    // An argument with a pole skips the checks that need its value at 0 and is refused by compose.
    if (v >= 0) {
        const Expr c0 = v > 0 ? expr::zero() : Series::coeff(s);
        if (auto cut = domain::cut_of(e); cut && cut->first != 9) {
            if (expr::free_symbols(c0).empty() && !domain::off_cut(cut->first, c0))
                return not_impl("expansion of " + vesk(e) + " on its branch cut");
        }
        if (auto pp = domain::pole_parts(h); pp && expr::free_symbols(c0).empty()) {
            const Expr den0 = simplify::simplify_full(expr::fun1(pp->denominator, c0));
            // If the denominator at the point is zero, or cannot be certified nonzero, the
            // function is expanded as numerator times denominator^(-1). expand_pow then finds the
            // pole order through the reciprocal. For a denominator that is in fact nonzero this
            // route still works.
            if (!domain::certified_nonzero(den0)) {
                const Expr num = pp->has_numerator ? expr::fun1(pp->numerator, a) : expr::one();
                return expand(expr::mul2(num, expr::pow(expr::fun1(pp->denominator, a), expr::int_(-1))), x, n);
            }
        }
    }
    const Fun head = e->fun();
    auto r = Series::compose(s, [&head](const Expr& y) { return func::eval(head, {y}); }, n);
    if (!r.ok()) return r;
    return Series::truncate(r.value(), n);
}

Outcome<Series> expand_mul(const Expr& e, std::string_view x, std::int64_t n) {
    // Sum of the pole orders of the factors. Multiplying by a factor with a pole of order p lowers
    // the known order of the others by p, so each factor is expanded P orders further. For x^(-2)
    // * sin(x) at n = 3, P = 2, sin(x) is taken to order 5 as x - x^3/6, and the product is 1/x -
    // x/6 + O(x^3).
    __int128 P = 0;
    for (const Expr& f : e->args()) {
        auto pr = expand(f, x, 2);
        if (!pr.ok()) return pr;
        P += std::max<std::int64_t>(-pr.value().valuation, 0);
    }
    auto o = order_plus(n, P);
    if (!o) return too_large();
    std::optional<Series> acc;
    for (const Expr& f : e->args()) {
        auto s = expand(f, x, *o);
        if (!s.ok()) return s;
        acc = acc ? Series::mul(*acc, s.value()) : s.value();
    }
    return Series::truncate(*acc, n);
}

// Recursive walk shared by the helpers above. n is an exclusive absolute order. Failures return as
// values and end the walk at the first child that fails.
Outcome<Series> expand(const Expr& e, std::string_view x, std::int64_t n) {
    interrupt::poll();
    if (n > MAX_ORDER + 64) return too_large();
    if (!diff::depends(e, x)) return Series::constant(e, n);
    switch (e->kind()) {
        case Kind::Sym: {
            // The variable itself is valuation 1 with n - 1 coefficients, which makes the order
            // exactly n for n >= 2: n = 4 gives {1, 0, 0}. For smaller n one coefficient is still
            // kept.
            const std::int64_t len = std::max<std::int64_t>(n - 1, 1);
            std::vector<Expr> c(static_cast<std::size_t>(len), expr::zero());
            c[0] = expr::one();
            return Series::normalize(std::move(c), 1);
        }
        case Kind::Add: {
            std::optional<Series> acc;
            for (const Expr& t : e->args()) {
                auto s = expand(t, x, n);
                if (!s.ok()) return s;
                acc = acc ? Series::add(*acc, s.value()) : s.value();
            }
            return *acc;
        }
        case Kind::Mul: return expand_mul(e, x, n);
        case Kind::Pow: return expand_pow(e, x, n);
        case Kind::Fun: return expand_fun(e, x, n);
        default: return not_impl("series of " + vesk(e));
    }
}

}  // namespace

Outcome<Series> series(const Expr& e, std::string_view x, std::int64_t n) {
    // The public limit is tighter than the one inside expand, so a request at the limit can still
    // ask for guard orders.
    if (n > MAX_ORDER) return too_large();
    // Orders at or below 0 all give the leading terms only; a floor keeps the arithmetic on
    // orders small.
    return expand(e, x, std::max<std::int64_t>(n, -MAX_ORDER));
}

Expr taylor(const Expr& e, std::string_view x, const Expr& a, std::int64_t n) {
    // The upper bound is one below MAX_ORDER because n + 1 is passed to series: a degree-n term
    // lies below order n + 1.
    if (n > MAX_ORDER - 1 || n < -MAX_ORDER)
        err::value_error("taylor: the order must lie between " + std::to_string(-MAX_ORDER) + " and " +
                         std::to_string(MAX_ORDER - 1) + ", got " + std::to_string(n));
    std::vector<std::string> names = expr::free_symbols(e);
    for (auto& s : expr::free_symbols(a)) names.push_back(std::move(s));
    // Substituting x = a + t moves the expansion point to 0, the only point expand works at.
    const Expr t = expr::sym(expr::fresh("__taylor_t", names));
    const Expr xs = expr::sym(x);
    const Expr shift = a->is_zero() ? xs : expr::sub(xs, a);
    const std::pair<Expr, Expr> shown{t, shift};
    // The lambda ends the ShowAs guard as soon as the expansion is done. The error text has been
    // built by then, so raising it outside is fine, and the pair it points to is still alive.
    auto s = [&] {
        ShowAs as(shown);
        return series(expr::subs(e, {{xs, expr::add({a, t})}}), t->name(), n + 1);
    }();
    if (!s.ok()) err::raise(s.error());
    std::vector<Expr> terms;
    const Series& S = s.value();
    // The exponent starts at the valuation, which is negative when e has a pole at a, so such
    // terms appear as negative powers of t.
    for (std::size_t i = 0; i < S.coefficients.size(); ++i)
        terms.push_back(expr::mul({S.coefficients[i], expr::pow(t, expr::int_(S.valuation + static_cast<std::int64_t>(i)))}));
    const Expr poly = expr::add(std::move(terms));
    // For x^2 at a = 1 with n = 1 the sum is 1 + 2t, which becomes 1 + 2(x - 1) here.
    return expr::subs(poly, {{t, shift}});
}

}  // namespace sym::series
