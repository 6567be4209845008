// The print orders: terms with symbols before constants and numbers, higher degree first;
// sums before the symbols they contain; functions after the powers of symbols. The
// comparators need not be strict weak orders; the stable sort that uses them stays in range.
#include <cmath>
#include <cstring>

#include "sym/print.hpp"

namespace sym::print {

namespace {

int sgn(int c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

// Compares the common prefix as unsigned bytes, then puts the shorter string first: "x" before
// "x1", and "Z" before "a".
int cmp_bytes(const std::string& a, const std::string& b) {
    const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    if (c != 0) return sgn(c);
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// An unordered result, as from a NaN, fails both tests and becomes 0, a tie.
int from_partial(std::partial_ordering c) { return c < 0 ? -1 : (c > 0 ? 1 : 0); }

double re_double(const Num& n) { return n.is_exact() ? num::q_to_f64(n.re()) : n.x(); }

// Accepts 2^x but not 2^(1/2), whose exponent is a number.
bool numeric_exponential(const Expr& f) { return f->is_pow() && f->base()->is_num() && !f->exponent()->is_num(); }

// A power of e counts as a function, so e^x is ordered along with sin(x). A power of a function
// does not: sin(x)^2 fails here but passes function_factor, which looks at the base.
bool fun_like(const Expr& f) { return f->is_fun() || (f->is_pow() && f->base()->is_const(Const::E)); }

bool lone_fun(const Expr& t) { return fun_like(expr::split_coeff(t).second); }

bool is_deriv(const Expr& f) { return expr::base_exp(f).first->is_fun(FunKind::Deriv); }

// Gives powers of e the name "exp", so they sort by name among the other functions.
std::string fun_name_key(const Expr& f) {
    const Expr b = expr::base_exp(f).first;
    if (b->is_fun()) return b->fun().fun_name();
    if (b->is_const(Const::E)) return "exp";
    return "";
}

bool function_factor(const Expr& f) {
    const Expr b = expr::base_exp(f).first;
    return b->is_fun() || b->is_const(Const::E);
}

// True for a product that mixes functions with powers of symbols and holds nothing else. x*sin(x)
// passes; x*sin(x)^2 fails, since the base of the squared factor is not a symbol.
bool fun_times_symbols(const Expr& t) {
    const auto tf = term_factors(t);
    if (tf.size() < 2) return false;
    bool any_fun = false, any_sym = false;
    for (const Expr& f : tf) {
        if (fun_like(f)) {
            any_fun = true;
        } else {
            if (!expr::base_exp(f).first->is_sym()) return false;
            any_sym = true;
        }
    }
    return any_fun && any_sym;
}

// The lower class prints first, so x, pi and 3 come out as x + pi + 3. A term such as 2^pi has
// neither symbol nor function but still joins class 0.
int term_class(const Expr& t) {
    if (t->is_num()) return 3;
    if (has_symbol(t) || has_function(t)) return 0;
    if (numeric_exponential(expr::split_coeff(t).second)) return 0;
    return 2;
}

int factor_rank(const Expr& b) {
    // Tested before the switch, which would otherwise rank e with the other constants instead of
    // with the functions.
    if (b->is_const(Const::E)) return 3;
    switch (b->kind()) {
        case Kind::Add: return 0;
        case Kind::Sym: return 1;
        case Kind::Num:
        case Kind::Const: return 2;
        case Kind::Fun: return 3;
        default: return 4;
    }
}

// Sorts a copy by sum_order, which reaches mul_order through term_factors, which can come back
// here. The recursion ends because each round works on the terms inside a base.
std::vector<Expr> sorted_terms(const Expr& b) {
    std::vector<Expr> t = b->is_add() ? b->args() : std::vector<Expr>{b};
    expr::stable_sort(t, sum_order);
    return t;
}

// Sets the coarse left-to-right order of a product: constant factors, sums, powers of symbols,
// numbers with a symbolic exponent, sums led by a function, then functions and powers of e. Only
// classes 1 and 2 may change places, which mul_order decides by name.
int factor_class(const Expr& f) {
    if (!has_symbol(f) && !has_function(f) && !numeric_exponential(f)) return 0;
    auto [b, x] = expr::base_exp(f);
    switch (b->kind()) {
        case Kind::Num: return x->is_num() ? 2 : 3;
        case Kind::Const: return b->cst() == Const::E ? 5 : 2;
        case Kind::Add: {
            const auto ts = sorted_terms(b);
            if (ts.empty()) return 1;
            const auto tf = term_factors(ts[0]);
            // The first factor of the leading printed term decides for the whole sum: sin(x) + 1
            // goes to class 4, x + 1 stays in class 1.
            const Expr first = tf.empty() ? ts[0] : tf[0];
            const Expr fb = expr::base_exp(first).first;
            return (fb->is_fun() || fb->is_const(Const::E)) ? 4 : 1;
        }
        case Kind::Fun: return 5;
        default: return 2;
    }
}

// A symbolic exponent counts as 0.5. As larger exponents come first, x^n lands after x and before
// x^(1/3).
double exponent_value(const Expr& x) { return x->is_num() ? re_double(x->num()) : 0.5; }

}  // namespace

bool has_symbol(const Expr& e) {
    if (e->is_sym()) return true;
    for (const Expr& k : e->args())
        if (has_symbol(k)) return true;
    return false;
}

bool has_function(const Expr& e) {
    if (fun_like(e)) return true;
    for (const Expr& k : e->args())
        if (has_function(k)) return true;
    return false;
}

// The numeric coefficient is dropped, so 3*x*y and x*y both give {x, y}. The list is empty when
// nothing but 1 remains, so callers must check before taking the first factor.
std::vector<Expr> term_factors(const Expr& t) {
    auto [c, rest] = expr::split_coeff(t);
    if (rest->is_num()) {
        if (rest->num().is_one()) return {};
        return {rest};
    }
    if (rest->is_mul()) {
        std::vector<Expr> f = rest->args();
        expr::stable_sort(f, mul_order);
        return f;
    }
    return {rest};
}

double degree(const Expr& e) {
    switch (e->kind()) {
        case Kind::Num:
        case Kind::Const:
        case Kind::Rel: return 0.0;
        case Kind::Sym: return 1.0;
        case Kind::Add: {
            // Starts below every finite degree so that negative degrees can win: 1/x + 1/x^2 has
            // degree -1. NaN degrees are skipped.
            double d = -HUGE_VAL;
            for (const Expr& t : e->args()) {
                const double v = degree(t);
                if (!std::isnan(v) && v > d) d = v;
            }
            return d;
        }
        case Kind::Mul: {
            // Negative zero is the exact identity of floating-point addition; starting from +0.0
            // would turn a sum of negative zeros positive.
            double d = -0.0;
            for (const Expr& t : e->args()) d += degree(t);
            return d;
        }
        case Kind::Pow: {
            // e^x counts as degree 1 however high the degree of its exponent, just like a function
            // call with a symbol in it.
            if (e->base()->is_const(Const::E)) return has_symbol(e->exponent()) ? 1.0 : 0.0;
            const Expr& x = e->exponent();
            if (x->is_num() && x->num().is_real()) return degree(e->base()) * re_double(x->num());
            return 0.0;
        }
        case Kind::Fun: return has_symbol(e) ? 1.0 : 0.0;
    }
    return 0.0;
}

// Compares the rank of the bases, then the bases themselves, then the exponents. Bases that tie or
// are of kinds with no rule of their own fall through to the exponents.
int atom_order(const Expr& p, const Expr& q) {
    auto [bp, ep] = expr::base_exp(p);
    auto [bq, eq] = expr::base_exp(q);
    const int rp = factor_rank(bp), rq = factor_rank(bq);
    if (rp != rq) return rp < rq ? -1 : 1;
    if (bp->is_num() && bq->is_num()) {
        // The arguments are swapped so that the larger number comes first.
        if (!Num::same(bp->num(), bq->num())) return from_partial(Num::cmp(bq->num(), bp->num()));
    } else if (bp->is_sym() && bq->is_sym()) {
        if (bp->name() != bq->name()) return cmp_bytes(bp->name(), bq->name());
    } else if (bp->is_fun() && bq->is_fun()) {
        const Fun& fp = bp->fun();
        const Fun& fq = bq->fun();
        const bool dp = fp.kind == FunKind::Deriv, dq = fq.kind == FunKind::Deriv;
        if (dp != dq) return dp ? 1 : -1;
        const std::string np = fp.fun_name(), nq = fq.fun_name();
        if (int c = cmp_bytes(np, nq)) return c;
        // Derivatives of the same name are told apart by their position lists, entry by entry, and
        // a list that is a prefix of the other goes first.
        if (dp && dq) {
            const std::size_t n = std::min(fp.pos.size(), fq.pos.size());
            for (std::size_t i = 0; i < n; ++i)
                if (fp.pos[i] != fq.pos[i]) return fp.pos[i] < fq.pos[i] ? -1 : 1;
            if (fp.pos.size() != fq.pos.size()) return fp.pos.size() < fq.pos.size() ? -1 : 1;
        }
        const std::size_t n = std::min(bp->args().size(), bq->args().size());
        for (std::size_t i = 0; i < n; ++i)
            if (int c = sum_order(bp->args()[i], bq->args()[i])) return c;
    }
    const double vp = exponent_value(ep), vq = exponent_value(eq);
    if (vp > vq) return -1;
    if (vp < vq) return 1;
    if (ep == eq) return 0;
    // Reached when the exponent values tie, as they do for two symbolic exponents. A product goes
    // before a bare symbol, so x^(2*n) precedes x^n; otherwise the larger coefficient goes first,
    // so x^(3*n) precedes x^(2*n).
    if (ep->is_mul() && eq->is_sym()) return -1;
    if (ep->is_sym() && eq->is_mul()) return 1;
    const double cp = re_double(expr::split_coeff(ep).first), cq = re_double(expr::split_coeff(eq).first);
    if (cp > cq) return -1;
    if (cp < cq) return 1;
    return 0;
}

// Works through its keys from coarse to fine and stops at the first that differs; a negative
// result puts p first.
int sum_order(const Expr& p, const Expr& q) {
    const int cp = term_class(p), cq = term_class(q);
    if (cp != cq) return cp < cq ? -1 : 1;
    const auto tp = term_factors(p), tq = term_factors(q);
    auto has_numexp = [](const std::vector<Expr>& v) {
        for (const Expr& f : v)
            if (numeric_exponential(f)) return true;
        return false;
    };
    const bool np = has_numexp(tp), nq = has_numexp(tq);
    if (np != nq) return np ? -1 : 1;
    const bool fp = fun_times_symbols(p), fq = fun_times_symbols(q);
    // Settled before the degrees, which would disagree: sin(x)/x has degree 1 - 1 = 0 against 1
    // for sin(x), yet it goes first.
    if (fp != fq) {
        if (fp && lone_fun(q)) return -1;
        if (fq && lone_fun(p)) return 1;
    }
    const double dp = degree(p), dq = degree(q);
    // NaN fails every comparison, so the pair is declared a tie here and no finer key is tried.
    if (std::isnan(dp) || std::isnan(dq)) return 0;
    if (dp > dq) return -1;
    if (dp < dq) return 1;
    // For equal total degree the smaller denominator degree goes first: x precedes x^2/y, although
    // both have degree 1.
    const double ddp = degree(expr::numer_denom(p).second), ddq = degree(expr::numer_denom(q).second);
    if (std::isnan(ddp) || std::isnan(ddq)) return 0;
    if (ddp < ddq) return -1;
    if (ddp > ddq) return 1;
    std::vector<Expr> fpv, fqv;
    for (const Expr& f : tp)
        if (function_factor(f)) fpv.push_back(f);
    for (const Expr& f : tq)
        if (function_factor(f)) fqv.push_back(f);
    // mul_order puts functions at the end of a term, so the comparison runs backward from the last
    // one. It stops when either list runs out and leaves the decision to the full factor lists
    // below.
    for (std::size_t i = fpv.size(), j = fqv.size(); i > 0 && j > 0; --i, --j) {
        const Expr& a = fpv[i - 1];
        const Expr& b = fqv[j - 1];
        const bool da = is_deriv(a), db = is_deriv(b);
        if (da != db) return da ? 1 : -1;
        if (int c = cmp_bytes(fun_name_key(a), fun_name_key(b))) return c;
        if (int c = atom_order(a, b)) return c;
    }
    const std::size_t n = std::min(tp.size(), tq.size());
    for (std::size_t i = 0; i < n; ++i)
        if (int c = atom_order(tp[i], tq[i])) return c;
    // Terms with the same number of tied factors fall back on the canonical order, where the
    // coefficients dropped by term_factors still count.
    if (tp.size() == tq.size()) return expr::canon_cmp(p, q);
    return tp.size() > tq.size() ? -1 : 1;
}

int mul_order(const Expr& p, const Expr& q) {
    const int cp = factor_class(p), cq = factor_class(q);
    auto [bp, ep] = expr::base_exp(p);
    auto [bq, eq] = expr::base_exp(q);
    // A sum against a class 2 factor goes by name: the sum's first listed free symbol against the
    // other base. (x + 1)*y and (x + 1)*x put the sum first, x*(y + 1) puts the symbol first. A
    // base that is not a symbol has an empty name and so precedes a sum with symbols.
    if ((cp == 1 && cq == 2) || (cp == 2 && cq == 1)) {
        const Expr& sum_base = cp == 1 ? bp : bq;
        const Expr& other_base = cp == 1 ? bq : bp;
        const auto fs = expr::free_symbols(sum_base);
        const std::string sname = fs.empty() ? std::string() : fs[0];
        const std::string oname = other_base->is_sym() ? other_base->name() : std::string();
        const bool sum_first = cmp_bytes(sname, oname) <= 0;
        return (sum_first == (cp == 1)) ? -1 : 1;
    }
    if (cp != cq) return cp < cq ? -1 : 1;
    switch (cp) {
        case 0: {
            const bool np = bp->is_num(), nq = bq->is_num();
            if (np != nq) return np ? -1 : 1;
            if (np && nq) return from_partial(Num::cmp(bq->num(), bp->num()));
            return expr::canon_cmp(p, q);
        }
        case 1:
        case 4: {
            // Sums are compared term by term in printed order, first without coefficients, then
            // with the larger coefficient first: 2*x + 1 precedes x + 1. The exponents of the two
            // factors play no part.
            const auto tp = sorted_terms(bp), tq = sorted_terms(bq);
            const std::size_t n = std::min(tp.size(), tq.size());
            for (std::size_t i = 0; i < n; ++i) {
                auto [c1, r1] = expr::split_coeff(tp[i]);
                auto [c2, r2] = expr::split_coeff(tq[i]);
                if (!(r1 == r2))
                    if (int c = sum_order(r1, r2)) return c;
                if (int c = from_partial(Num::cmp(c2, c1))) return c;
            }
            if (tp.size() != tq.size()) return tp.size() > tq.size() ? -1 : 1;
            return 0;
        }
        case 2: return atom_order(p, q);
        case 3: return from_partial(Num::cmp(bq->num(), bp->num()));
        default: {
            const bool dp = is_deriv(p), dq = is_deriv(q);
            if (dp != dq) return dp ? 1 : -1;
            // The name is compared before atom_order because that function compares names only
            // between two Fun bases; e^x would otherwise find no place between cos(x) and sin(x).
            if (int c = cmp_bytes(fun_name_key(p), fun_name_key(q))) return c;
            return atom_order(p, q);
        }
    }
}

}  // namespace sym::print
