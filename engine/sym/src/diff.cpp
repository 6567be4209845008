// Differentiation: a structural rewrite through the canonical constructors; functions
// without a closed rule give unevaluated derivative nodes.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/interrupt.hpp"
#include "sym/diff.hpp"
#include "sym/err.hpp"
#include "sym/func.hpp"

namespace sym::diff {

namespace {

using namespace expr;

// What one differentiation has already found: the derivative and the dependence of every
// subexpression met so far, so that a subexpression repeated in the tree (by handle or by
// structure) is differentiated and scanned once. Derivatives are functions of the
// structure alone, so the answer is the one the plain recursion gives.
// Open addressing on the cached structural hashes: one array, no allocation per entry.
template <class V>
class ExprTable {
public:
    // Linear probing: entries are not removed, so the first empty slot proves that k is absent.
    // add keeps at least half of the slots empty, which ends the loop. The returned pointer holds
    // only until the next add, which may move the array.
    const V* find(const Expr& k) const {
        if (slots_.empty()) return nullptr;
        for (std::size_t i = k->hash() & mask_;; i = (i + 1) & mask_) {
            const auto& [key, value] = slots_[i];
            if (!key) return nullptr;
            if (key->hash() == k->hash() && key == k) return &value;
        }
    }
    // Keeps the first value of a key, as emplace does.
    void add(const Expr& k, V v) {
        // Grows before the table would be more than half full: the first add allocates 64 slots,
        // and an add that finds 32 in use doubles them to 128. Sizes stay powers of two, which the
        // masking in the probe loops needs.
        if (2 * (used_ + 1) > slots_.size()) grow();
        used_ += place(k, std::move(v));
    }

private:
    bool place(const Expr& k, V v) {
        for (std::size_t i = k->hash() & mask_;; i = (i + 1) & mask_) {
            auto& [key, value] = slots_[i];
            if (!key) {
                key = k;
                value = std::move(v);
                return true;
            }
            if (key->hash() == k->hash() && key == k) return false;
        }
    }
    // The new array and mask must be in place before the entries are placed again, since the slot
    // of each key depends on the mask. used_ stays as it is, because the number of entries does
    // not change.
    void grow() {
        std::vector<std::pair<Expr, V>> old(std::max<std::size_t>(64, 2 * slots_.size()));
        std::swap(old, slots_);
        mask_ = slots_.size() - 1;
        for (auto& [key, value] : old)
            if (key) place(key, std::move(value));
    }

    std::vector<std::pair<Expr, V>> slots_;
    std::size_t mask_ = 0, used_ = 0;
};

// Results for one variable only. Neither table records the variable in its keys, so a memo must
// not be asked about another one.
struct Memo {
    std::string var;
    ExprTable<Expr> derivative;
    ExprTable<bool> dependence;
};

thread_local Memo* active_memo = nullptr;

// Makes a memo for var the active one for the lifetime of the scope, unless one for the
// same variable is active already (a nested differentiation in another variable gets its
// own and gives the outer one back on leaving).
class MemoScope {
public:
    explicit MemoScope(std::string_view var) : saved_(active_memo) {
        if (!saved_ || saved_->var != var) {
            own_.var = std::string(var);
            active_memo = &own_;
        }
    }
    // Runs on exceptions too, so active_memo is not left pointing at a dead own_. Copying is
    // disabled because active_memo may hold the address of own_.
    ~MemoScope() { active_memo = saved_; }
    MemoScope(const MemoScope&) = delete;
    MemoScope& operator=(const MemoScope&) = delete;

private:
    Memo* saved_;
    Memo own_;
};

// depends(e, var) through the active memo.
bool dep(const Expr& e, std::string_view var) {
    if (e->is_sym()) return e->name() == var;
    if (e->args().empty()) return false;
    Memo* m = active_memo;
    if (!m) return depends(e, var);
    if (const bool* known = m->dependence.find(e)) return *known;
    bool r = false;
    for (const Expr& k : e->args())
        if (dep(k, var)) {
            r = true;
            break;
        }
    m->dependence.add(e, r);
    return r;
}

Expr diff_node(const Expr& e, std::string_view var);
// The derivative of the function application F = head(args).
Expr diff_fun(const Expr& F, const Fun& head, const std::vector<Expr>& args, std::string_view var);
// Certainly real whenever the variable is real (conservative); the rule of Abs asks it.
bool real_for_real(const Expr& e, std::string_view var);

Expr two() { return int_(2); }
Expr fn(FunKind k, Expr a) { return fun1(k, std::move(a)); }
Expr deriv_node(const std::string& name, std::vector<std::uint32_t> pos, std::vector<Expr> args) {
    return func::eval(Fun::deriv(name, std::move(pos)), std::move(args));
}

// The chain rule over several arguments, with one term for each argument that has a nonzero
// derivative. For f(x, x^2) the terms are the partial at position 0 times 1 and the partial at
// position 1 times 2x.
Expr sum_of_partials(const Fun& head, const std::vector<Expr>& args, std::string_view var) {
    std::vector<Expr> terms;
    for (std::size_t i = 0; i < args.size(); ++i) {
        Expr d = diff(args[i], var);
        if (d->is_zero()) continue;
        std::vector<std::uint32_t> pos;
        // Extends the positions of an existing derivative. Sorting them makes the order of
        // differentiation irrelevant: positions {1} followed by 0 become {0, 1}, the same list as
        // {0} followed by 1.
        if (head.kind == FunKind::Deriv) pos = head.pos;
        pos.push_back(static_cast<std::uint32_t>(i));
        std::stable_sort(pos.begin(), pos.end());
        terms.push_back(mul({deriv_node(head.name, std::move(pos), args), d}));
    }
    return add(std::move(terms));
}

Expr generic(const Expr& F, const Fun& head, const std::vector<Expr>& args, std::string_view var) {
    bool any = false;
    for (const Expr& a : args)
        if (dep(a, var)) {
            any = true;
            break;
        }
    if (!any) return zero();
    return deriv_node(head.fun_name(), {0}, {F});
}

}  // namespace

Expr diff_n(const Expr& e, std::string_view var, std::uint64_t n) {
    Expr r = e;
    for (std::uint64_t k = 0; k < n; ++k) {
        // An exact zero ends the loop before the order limit is tested, so a high n is accepted
        // for an expression that dies out early enough: x^2 reaches zero after three steps.
        if (r->is_num() && r->num().is_exact() && r->num().is_zero()) break;
        if (k == MAX_ORDER) err::value_error("differentiation order too large: " + std::to_string(n));
        Expr d = diff(r, var);
        if (d->size() > MAX_SIZE)
            err::value_error("derivative too large: " + std::to_string(d->size()) + " nodes after " +
                             std::to_string(k + 1) + " steps");
        // A derivative equal to what it was taken of (e^x, or what an expression free of the
        // variable settles to) stays so for every further step.
        if (d == r) break;
        r = std::move(d);
    }
    return r;
}

// A plain walk without a cache. Bound variables count too: an integral over t depends on t.
bool depends(const Expr& e, std::string_view var) {
    if (e->is_sym()) return e->name() == var;
    for (const Expr& k : e->args())
        if (depends(k, var)) return true;
    return false;
}

// The rules recurse through here, so nested calls for the same variable share one memo. Leaves
// skip it, as their rules are immediate. The scope must be opened before active_memo is read;
// afterwards the pointer is not null and refers to a memo for var.
Expr diff(const Expr& e, std::string_view var) {
    interrupt::poll();
    if (e->args().empty()) return diff_node(e, var);
    const MemoScope scope(var);
    Memo& m = *active_memo;
    if (const Expr* known = m.derivative.find(e)) return *known;
    Expr d = diff_node(e, var);
    m.derivative.add(e, d);
    return d;
}

namespace {

Expr diff_node(const Expr& e, std::string_view var) {
    switch (e->kind()) {
        case Kind::Num:
        case Kind::Const: return zero();
        case Kind::Sym: return e->name() == var ? one() : zero();
        case Kind::Add: {
            std::vector<Expr> ts;
            ts.reserve(e->args().size());
            for (const Expr& t : e->args()) ts.push_back(diff(t, var));
            return add(std::move(ts));
        }
        case Kind::Mul: {
            const auto& f = e->args();
            std::vector<Expr> terms;
            terms.reserve(f.size());
            // Product rule: one term per factor, with that factor replaced by its derivative.
            // x*sin(x) gives sin(x)*1 and x*cos(x). Factors with derivative zero are skipped,
            // which saves building their products.
            for (std::size_t i = 0; i < f.size(); ++i) {
                Expr d = diff(f[i], var);
                if (d->is_zero()) continue;
                std::vector<Expr> fs;
                fs.reserve(f.size());
                for (std::size_t j = 0; j < f.size(); ++j)
                    if (j != i) fs.push_back(f[j]);
                fs.push_back(std::move(d));
                terms.push_back(mul(std::move(fs)));
            }
            return add(std::move(terms));
        }
        case Kind::Pow: {
            const Expr& b = e->base();
            const Expr& x = e->exponent();
            // The dependence of base and exponent picks the rule, so that a constant exponent
            // brings in no logarithm: x^3 gives 3 * x^2 * 1 rather than a form with log(x).
            const bool db = dep(b, var), dx = dep(x, var);
            if (!db && !dx) return zero();
            if (db && !dx) return mul({x, pow(b, sub(x, one())), diff(b, var)});
            if (!db) {
                if (b->is_const(Const::E)) return mul({e, diff(x, var)});
                return mul({e, log(b), diff(x, var)});
            }
            // Both parts vary: the derivative is b^x * (x' * log(b) + x * b' / b). If base and
            // exponent are both the variable v, this is v^v * (log(v) + 1).
            Expr xd = diff(x, var);
            Expr bd = diff(b, var);
            return mul({e, add2(mul({xd, log(b)}), div(mul({x, bd}), b))});
        }
        case Kind::Fun: return diff_fun(e, e->fun(), e->args(), var);
        case Kind::Rel: return raw_rel(e->rel(), diff(e->lhs(), var), diff(e->rhs(), var));
    }
    return zero();
}

}  // namespace

namespace {

// Heads with several arguments or a bound variable are dealt with first. What is left takes one
// argument u, and the second switch finds the outer derivative g, which is multiplied by the
// derivative of u at the end.
Expr diff_fun(const Expr& F, const Fun& head, const std::vector<Expr>& args, std::string_view var) {
    switch (head.kind) {
        case FunKind::Atan2: {
            if (args.size() != 2) return generic(F, head, args, var);
            const Expr& y = args.at(0);
            const Expr& x = args.at(1);
            Expr yd = diff(y, var);
            Expr xd = diff(x, var);
            return div(sub(mul({x, yd}), mul({y, xd})), add({pow(x, two()), pow(y, two())}));
        }
        case FunKind::User:
        case FunKind::Deriv: return sum_of_partials(head, args, var);
        case FunKind::Integral: {
            if (args.size() == 2) {
                // An indefinite integral gives back its integrand when differentiated in its own
                // variable; any other variable goes to generic.
                if (args[1]->is_sym() && args[1]->name() == var) return args[0];
                return generic(F, head, args, var);
            }
            if (args.size() == 4 && args[1]->is_sym()) {
                const Expr& f = args[0];
                const Expr& t = args[1];
                const Expr& a = args[2];
                const Expr& b = args[3];
                // Leibniz rule for the integral of f over t from a to b. If t has the name of var,
                // it is bound and f itself contributes nothing. For the integral of x*t from 0 to
                // x, the terms are the integral of t and x*x.
                Expr fd = t->name() == var ? zero() : diff(f, var);
                Expr ad = diff(a, var);
                Expr bd = diff(b, var);
                std::vector<Expr> terms;
                if (!fd->is_zero()) terms.push_back(func::eval(head, {fd, t, a, b}));
                if (!bd->is_zero()) terms.push_back(mul({subs(f, {{t, b}}), bd}));
                if (!ad->is_zero()) terms.push_back(neg(mul({subs(f, {{t, a}}), ad})));
                return add(std::move(terms));
            }
            return generic(F, head, args, var);
        }
        case FunKind::Binomial:
        case FunKind::Limit: return generic(F, head, args, var);
        default: break;
    }
    if (args.size() != 1) return generic(F, head, args, var);
    const Expr& u = args[0];
    Expr ud = diff(u, var);
    if (ud->is_zero()) return zero();
    // u^2 and -1/2 only for the rules that use them.
    const auto sq = [&u] { return pow(u, two()); };
    const auto m_half = [] { return rat(-1, 2); };
    Expr g;
    switch (head.kind) {
        case FunKind::Sin: g = cos(u); break;
        case FunKind::Cos: g = neg(sin(u)); break;
        case FunKind::Tan: g = add2(pow(F, two()), one()); break;
        case FunKind::Cot: g = sub(neg(pow(F, two())), one()); break;
        case FunKind::Sec: g = mul({F, fn(FunKind::Tan, u)}); break;
        case FunKind::Csc: g = neg(mul({fn(FunKind::Cot, u), F})); break;
        case FunKind::Asin: g = pow(sub(one(), sq()), m_half()); break;
        case FunKind::Acos: g = neg(pow(sub(one(), sq()), m_half())); break;
        case FunKind::Atan: g = recip(add2(sq(), one())); break;
        case FunKind::Acot: g = neg(recip(add2(sq(), one()))); break;
        case FunKind::Asec: {
            // u^2 * sqrt(1 - 1/u^2) is positive for real |u| > 1, so negative u needs no absolute
            // value: at u = -2 the result is 1 / (4 * sqrt(3/4)), about 0.289.
            const Expr s = sq();
            g = recip(mul({sqrt(sub(one(), recip(s))), s}));
            break;
        }
        case FunKind::Acsc: {
            const Expr s = sq();
            g = neg(recip(mul({sqrt(sub(one(), recip(s))), s})));
            break;
        }
        case FunKind::Sinh: g = fn(FunKind::Cosh, u); break;
        case FunKind::Cosh: g = fn(FunKind::Sinh, u); break;
        case FunKind::Tanh: g = sub(one(), pow(F, two())); break;
        case FunKind::Coth: g = neg(recip(pow(fn(FunKind::Sinh, u), two()))); break;
        case FunKind::Sech: g = neg(mul({F, fn(FunKind::Tanh, u)})); break;
        case FunKind::Csch: g = neg(mul({fn(FunKind::Coth, u), F})); break;
        case FunKind::Asinh: g = pow(add2(sq(), one()), m_half()); break;
        // The two roots must stay apart: at u = -2 their product is -sqrt(3), while sqrt(u^2 - 1)
        // would be +sqrt(3). Asech keeps its roots apart in the same way.
        case FunKind::Acosh: g = recip(mul({sqrt(add2(u, one())), sqrt(sub(u, one()))})); break;
        case FunKind::Atanh:
        case FunKind::Acoth: g = neg(recip(sub(sq(), one()))); break;
        case FunKind::Asech:
            g = neg(recip(mul({sq(), sqrt(add2(recip(u), one())), sqrt(sub(recip(u), one()))})));
            break;
        case FunKind::Acsch: {
            const Expr s = sq();
            g = neg(recip(mul({s, sqrt(add2(one(), recip(s)))})));
            break;
        }
        case FunKind::Log: g = recip(u); break;
        case FunKind::Sign:
        case FunKind::Floor:
        case FunKind::Ceil:
        case FunKind::Heaviside: g = zero(); break;
        case FunKind::Erf: g = mul({two(), exp(neg(sq())), pow(raw_const(Const::Pi), m_half())}); break;
        case FunKind::Abs: {
            const Expr inv = recip(F);
            // With u' real, g is Re(u)/|u|, which for u = -3 gives -1. Otherwise the derivative is
            // Re(conj(u) * u')/|u|; that form already contains u' and so returns directly, past
            // the final multiplication.
            if (real_for_real(ud, var)) {
                g = mul({half(), add2(u, fn(FunKind::Conjugate, u)), inv});
                break;
            }
            return mul({half(), add2(mul({fn(FunKind::Conjugate, u), ud}), mul({u, fn(FunKind::Conjugate, ud)})), inv});
        }
        default:   // Gamma, Factorial, Conjugate, RealPart, ImagPart
            g = deriv_node(head.fun_name(), {0}, {u});
            break;
    }
    return mul({g, ud});
}

// False means not proved rather than not real. Symbols other than var count as possibly complex,
// so a sum with a free parameter fails.
bool real_for_real(const Expr& e, std::string_view var) {
    switch (e->kind()) {
        case Kind::Num: return e->num().is_real();
        case Kind::Sym: return e->name() == var;
        case Kind::Const: return e->cst() == Const::Pi || e->cst() == Const::E;
        case Kind::Add:
        case Kind::Mul:
            for (const Expr& t : e->args())
                if (!real_for_real(t, var)) return false;
            return true;
        case Kind::Pow: {
            const Expr& x = e->exponent();
            // An integer power of a real base is real; an exponent of 1/2 does not qualify, since
            // the root of a negative number is imaginary.
            if (x->is_num() && x->num().is_integer() && real_for_real(e->base(), var)) return true;
            if (e->base()->is_const(Const::E)) return real_for_real(x, var);
            return false;
        }
        case Kind::Fun:
            switch (e->fun().kind) {
                case FunKind::Sin: case FunKind::Cos: case FunKind::Tan: case FunKind::Cot: case FunKind::Sec:
                case FunKind::Csc: case FunKind::Atan: case FunKind::Acot: case FunKind::Sinh: case FunKind::Cosh:
                case FunKind::Tanh: case FunKind::Coth: case FunKind::Sech: case FunKind::Csch: case FunKind::Asinh:
                case FunKind::Abs: case FunKind::Sign: case FunKind::Floor: case FunKind::Ceil: case FunKind::Erf:
                case FunKind::Heaviside:
                    for (const Expr& a : e->args())
                        if (!real_for_real(a, var)) return false;
                    return true;
                default: return false;
            }
        case Kind::Rel: return false;
    }
    return false;
}

}  // namespace

}  // namespace sym::diff
