// Rebuilding through the canonical constructors, mapping over children, simultaneous
// substitution with capture-free renaming, fresh names and the numerator-denominator split.
#include <algorithm>

#include "sym/expr.hpp"
#include "sym/func.hpp"

namespace sym::expr {

// Takes the children in the order of e->args(). Relations are put together raw, so 1 < 2 stays a
// relation, while the other compound kinds are canonicalised and may come back as a different
// kind. Missing children make at() throw.
Expr rebuild(const Expr& e, std::vector<Expr> c) {
    switch (e->kind()) {
        case Kind::Add: return add(std::move(c));
        case Kind::Mul: return mul(std::move(c));
        case Kind::Pow: return pow(c.at(0), c.at(1));
        case Kind::Fun: return func::eval(e->fun(), std::move(c));
        case Kind::Rel: return raw_rel(e->rel(), c.at(0), c.at(1));
        default: return e;
    }
}

// When f returns the same node for each child, e itself is returned and no constructor runs. This
// keeps sharing and leaves a raw, non-canonical node as it was.
Expr map(const Expr& e, const std::function<Expr(const Expr&)>& f) {
    const auto& kids = e->args();
    if (kids.empty()) return e;
    std::vector<Expr> out;
    out.reserve(kids.size());
    bool changed = false;
    for (const Expr& k : kids) {
        out.push_back(f(k));
        changed = changed || !out.back().same(k);
    }
    if (!changed) return e;
    return rebuild(e, std::move(out));
}

// The whole node is compared before its children, the first matching pair wins, and a replacement
// is not searched again. That makes {x to y, y to x} a true swap. A part of a product, such as x*y
// inside x*y*z, is no node of its own and does not match.
Expr subs(const Expr& e, const std::vector<std::pair<Expr, Expr>>& pairs) {
    for (const auto& [old, repl] : pairs)
        if (old == e) return repl;
    if (e->is_fun(FunKind::Integral) && e->args().size() == 4 && e->args()[1]->is_sym()) {
        const auto& a = e->args();
        const Expr& v = a[1];
        std::vector<std::pair<Expr, Expr>> kept;
        // Inside the integrand the variable is bound, so pairs replacing it apply to the two
        // bounds only.
        for (const auto& p : pairs)
            if (!(p.first->is_sym() && p.first->name() == v->name())) kept.push_back(p);
        bool capture = false;
        for (const auto& p : kept) {
            const auto fs = free_symbols(p.second);
            if (std::find(fs.begin(), fs.end(), v->name()) != fs.end()) capture = true;
        }
        Expr f = a[0], v2 = v;
        // Replacing y by x in the integral of x*y over x would bind the new x. The variable is
        // first renamed to a name found neither in the integrand nor on either side of the kept
        // pairs, giving x*x1 over x1.
        if (capture) {
            std::vector<std::string> names = free_symbols(a[0]);
            for (const auto& p : kept) {
                const auto fo = free_symbols(p.first);
                names.insert(names.end(), fo.begin(), fo.end());
                const auto fn = free_symbols(p.second);
                names.insert(names.end(), fn.begin(), fn.end());
            }
            v2 = sym(fresh(v->name(), names));
            f = subs(a[0], {{v, v2}});
        }
        return func::eval(e->fun(), {subs(f, kept), v2, subs(a[2], pairs), subs(a[3], pairs)});
    }
    return map(e, [&](const Expr& k) { return subs(k, pairs); });
}

std::string fresh(const std::string& base, const std::vector<std::string>& taken) {
    auto is_taken = [&](const std::string& s) { return std::find(taken.begin(), taken.end(), s) != taken.end(); };
    if (!is_taken(base)) return base;
    for (std::uint64_t k = 1;; ++k) {
        std::string c = base + std::to_string(k);
        if (!is_taken(c)) return c;
    }
}

namespace {

bool negative_real_exponent(const Expr& x) {
    if (!x->is_num()) return false;
    const Num& v = x->num();
    if (v.is_exact()) return v.im().is_zero() && v.re().is_negative();
    return v.y() == 0.0 && v.x() < 0.0;
}

}  // namespace

// Splits factors only and does not bring sums to a common denominator: (3/4)*x*y^-2 gives 3*x and
// 4*y^2, while x + 1/x stays whole over 1. e^(-x) also stays in the numerator, as its exponent is
// not a number.
std::pair<Expr, Expr> numer_denom(const Expr& e) {
    if (e->is_num()) {
        const Num& v = e->num();
        if (v.is_exact() && v.im().is_zero()) return {big(v.re().num()), big(v.re().den())};
        return {e, one()};
    }
    if (e->is_pow() && negative_real_exponent(e->exponent())) return {one(), pow(e->base(), neg(e->exponent()))};
    if (e->is_mul()) {
        std::vector<Expr> nums, dens;
        for (const Expr& f : e->args()) {
            if (f->is_num()) {
                const Num& v = f->num();
                if (v.is_exact() && v.im().is_zero()) {
                    nums.push_back(big(v.re().num()));
                    dens.push_back(big(v.re().den()));
                } else {
                    nums.push_back(f);
                }
                continue;
            }
            auto [b, x] = base_exp(f);
            if (negative_real_exponent(x)) dens.push_back(pow(b, neg(x)));
            else nums.push_back(f);
        }
        return {mul(std::move(nums)), mul(std::move(dens))};
    }
    return {e, one()};
}

}  // namespace sym::expr
