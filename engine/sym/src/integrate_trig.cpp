// Trigonometric integrals and rewriting: products of powers of the six trigonometric
// functions of one linear argument by substitution, the Pythagorean identity, power
// reduction and reduction formulas; products of sines and cosines of different arguments by
// product to sum; and the rewriting routines the other rules share (sine-cosine form,
// arguments, tan/cot/sec/csc through sin and cos, multiple angles, cancelling).
#include "integrate_impl.hpp"
#include "sym/diff.hpp"
#include "sym/func.hpp"
#include "sym/simplify.hpp"

namespace sym::integrate {

namespace {

// Holds only while the enumerators up to Csc are the six trigonometric functions, so their order
// in FunKind matters.
bool is_trig(FunKind k) { return static_cast<unsigned>(k) <= static_cast<unsigned>(FunKind::Csc); }

bool sin_or_cos(const Expr& e) { return e->is_fun(FunKind::Sin) || e->is_fun(FunKind::Cos); }

// Multiples k*theta with 2 <= k <= this are expanded by the angle-addition formulas.
constexpr std::int64_t MAX_MULTIPLE = 12;
// Powers of the factors of product to sum beyond this are not written out.
constexpr std::int64_t MAX_PRODUCT_POWER = 8;

// sin(k theta) or cos(k theta) of one rebuilt node through sin(theta) and cos(theta).
Expr multiple_angle_node(const Expr& n, const Expr& theta) {
    // Anything that is not a one-argument sine or cosine of k*theta comes back unchanged, so
    // callers can apply this to every node without testing first.
    if (!sin_or_cos(n) || n->args().size() != 1) return n;
    auto [k, rest] = expr::split_coeff(n->args()[0]);
    if (!same(rest, theta)) return n;
    const auto kv = k.as_i64();
    // k = 1 needs no expansion, and negative multiples are left as they are.
    if (!kv || *kv < 2 || *kv > MAX_MULTIPLE) return n;
    const Expr S = expr::sin(theta), C = expr::cos(theta);
    Expr s = S, c = C;
    // Each pass adds one theta to the angle held in (s, c), starting from theta itself, so *kv - 1
    // passes reach k*theta. For k = 2 the single pass gives s = 2*S*C in unsimplified form and c =
    // C*C - S*S.
    for (std::int64_t i = 1; i < *kv; ++i) {
        const Expr s2 = expr::add2(expr::mul2(s, C), expr::mul2(c, S));
        const Expr c2 = expr::sub(expr::mul2(c, C), expr::mul2(s, S));
        // Both new values are computed before either is stored, because c2 still needs the old s.
        s = s2;
        c = c2;
    }
    return n->is_fun(FunKind::Sin) ? s : c;
}

std::optional<std::int64_t> exact_i64(const Expr& e) {
    if (!e->is_num()) return std::nullopt;
    return e->num().as_i64();
}

// A 128-bit value that fits a signed 64-bit integer.
std::optional<std::int64_t> fit(__int128 v) {
    // Callers add exponents in 128 bits and narrow here, so an overflowing sum turns into "no
    // answer" and not a wrapped exponent.
    if (v < INT64_MIN || v > INT64_MAX) return std::nullopt;
    return static_cast<std::int64_t>(v);
}

Expr W2(const Expr& w) { return expr::pow(w, expr::int_(2)); }

}  // namespace

// ------------------------------------------------------------------------------------------
// Rewriting

bool only_sin_cos(const Expr& e, std::string_view x, Opt& arg) {
    // Tests whether e is built by sums, products and integer powers from sines and cosines of one
    // common argument. Parts free of x are accepted whatever they contain and leave arg untouched.
    if (!diff::depends(e, x)) return true;
    switch (e->kind()) {
        case Kind::Pow: {
            if (!exact_i64(e->exponent())) return false;
            return only_sin_cos(e->base(), x, arg);
        }
        case Kind::Add:
        case Kind::Mul:
            for (const Expr& k : e->args())
                if (!only_sin_cos(k, x, arg)) return false;
            return true;
        case Kind::Fun: {
            if (!sin_or_cos(e) || e->args().size() != 1) return false;
            const Expr& a = e->args()[0];
            // The first call met fixes arg, and every later one must match it. Pass arg empty to
            // discover the argument or preset to demand a given one; it may stay set even when the
            // result is false.
            if (!arg) {
                arg = a;
                return true;
            }
            return same(*arg, a);
        }
        default: return false;
    }
}

// Appends to out the distinct arguments, depending on x, of trigonometric calls in e. A call is
// recorded before its children are visited, so outer arguments precede nested ones, and entries
// already in out count as seen.
void trig_args(const Expr& e, std::string_view x, std::vector<Expr>& out) {
    if (e->is_fun() && is_trig(e->fun().kind) && !e->args().empty() && diff::depends(e->args()[0], x)) {
        const Expr& a = e->args()[0];
        bool seen = false;
        for (const Expr& o : out) seen = seen || same(o, a);
        if (!seen) out.push_back(a);
    }
    for (const Expr& k : e->args()) trig_args(k, x, out);
}

Expr to_sin_cos(const Expr& e, const Expr& theta) {
    if (e->args().empty()) return e;
    // Children are rewritten first, so a tan(theta) buried deep inside another call is reached as
    // well.
    const Expr r = expr::map(e, [&](const Expr& k) { return to_sin_cos(k, theta); });
    // Only calls whose argument equals theta are rewritten; tan(2*theta) stays until a
    // multiple-angle routine has dealt with it.
    if (!r->is_fun() || r->args().empty() || !same(r->args()[0], theta)) return r;
    switch (r->fun().kind) {
        case FunKind::Tan: return expr::div(expr::sin(theta), expr::cos(theta));
        case FunKind::Cot: return expr::div(expr::cos(theta), expr::sin(theta));
        case FunKind::Sec: return expr::recip(expr::cos(theta));
        case FunKind::Csc: return expr::recip(expr::sin(theta));
        default: return r;
    }
}

// Expands sin(k*theta) and cos(k*theta) bottom-up. tan, cot, sec and csc of multiples are left
// alone; multiple_angles_all covers those too.
Expr multiple_angles(const Expr& e, const Expr& theta) {
    if (e->args().empty()) return e;
    const Expr r = expr::map(e, [&](const Expr& k) { return multiple_angles(k, theta); });
    return multiple_angle_node(r, theta);
}

Expr multiple_angles_all(const Expr& e, const Expr& theta) {
    if (e->args().empty()) return e;
    const Expr r = expr::map(e, [&](const Expr& k) { return multiple_angles_all(k, theta); });
    if (r->is_fun() && !r->args().empty()) {
        const FunKind k = r->fun().kind;
        if (k == FunKind::Tan || k == FunKind::Cot || k == FunKind::Sec || k == FunKind::Csc) {
            const Expr& v = r->args()[0];
            // With theta itself there is nothing to expand, so the call keeps its form and is not
            // split into sine and cosine.
            if (same(v, theta)) return r;
            // The quotient is built from the expanded sine and cosine of v: tan(2*theta) becomes
            // 2*S*C over C^2 - S^2. If v is no expandable multiple, the call still turns into a
            // quotient of sin(v) and cos(v).
            const Expr s = multiple_angles(expr::sin(v), theta);
            const Expr c = multiple_angles(expr::cos(v), theta);
            switch (k) {
                case FunKind::Tan: return expr::div(s, c);
                case FunKind::Cot: return expr::div(c, s);
                case FunKind::Sec: return expr::recip(c);
                default: return expr::recip(s);
            }
        }
    }
    return multiple_angle_node(r, theta);
}

// Puts e over one denominator, then cancels equal bases by subtracting exponents: s^3*c over s^2*t
// becomes s*c/t. Matching is structural through same(), so factors that are equal only after
// expansion do not cancel.
Expr cancel(const Expr& e) {
    auto [N, D] = simplify::together(e);
    if (is_num_one(D)) return N;
    std::vector<std::pair<Expr, Expr>> num;
    for (const Expr& f : factors(N)) num.push_back(expr::base_exp(f));
    std::vector<Expr> kept;
    for (const Expr& f : factors(D)) {
        auto [b, x] = expr::base_exp(f);
        bool matched = false;
        for (auto& p : num) {
            if (same(p.first, b)) {
                // The exponent may drop to zero or below; s over s^3 leaves s^-2 in the numerator
                // list, not s^2 in the denominator.
                p.second = expr::sub(p.second, x);
                matched = true;
                // One match per denominator factor: without the break, a second numerator entry
                // with the same base would be reduced again.
                break;
            }
        }
        if (!matched) kept.push_back(expr::pow(b, x));
    }
    std::vector<Expr> top;
    for (const auto& [b, x] : num) top.push_back(expr::pow(b, x));
    return expr::div(expr::mul(std::move(top)), expr::mul(std::move(kept)));
}

// ------------------------------------------------------------------------------------------
// Trigonometric integrals

namespace {

struct SubstRule {
    const char* name;
    FunKind F;
    // True where F' has a minus sign, as for cos, cot and csc; substitute() then negates the
    // finished result, so g is always written without that sign.
    bool negate;
};

constexpr SubstRule BY_SIN{"substitute w = sin", FunKind::Sin, false};
constexpr SubstRule BY_COS{"substitute w = cos", FunKind::Cos, true};
constexpr SubstRule BY_TAN{"substitute w = tan", FunKind::Tan, false};
constexpr SubstRule BY_COT{"substitute w = cot", FunKind::Cot, true};
constexpr SubstRule BY_SEC{"substitute w = sec", FunKind::Sec, false};
constexpr SubstRule BY_CSC{"substitute w = csc", FunKind::Csc, true};

// The substitution w = F(u): g is the integrand in w; the result is put back and divided by
// the slope a, negated where F' carries a minus sign.
Opt substitute(const Ctx& ctx, const SubstRule& rule, const Expr& f, std::uint32_t d, const Expr& u, const Expr& a,
               const Expr& w, const Expr& g) {
    // Three stages, each able to fail with nullopt: expand g, integrate it in a context whose
    // variable is w, then put F(u) back for w. The slope is divided out once, at the end, so
    // callers must not include it in g.
    return step(rule.name, ctx.var, f, [&]() -> Opt {
        const Opt ge = expand_b(g);
        if (!ge) return std::nullopt;
        const Ctx sub{w->name(), ctx.bar_inverse, false};
        const Opt G = sub.int_(*ge, d + 1);
        if (!G) return std::nullopt;
        const Expr r = expr::div(expr::subs(*G, {{w, expr::fun1(rule.F, u)}}), a);
        return rule.negate ? expr::neg(r) : r;
    });
}

// Even powers rewritten by an identity: the (expanded) integrand goes back to the search.
Opt identity(const Ctx& ctx, const char* name, const Expr& f, std::uint32_t d, const Expr& g) {
    // Unlike substitute(), this stays in the original variable, so the slope needs no correction
    // here. The rewritten form must be simpler than f, since it is integrated again from the start
    // at depth d + 1.
    return step(name, ctx.var, f, [&]() -> Opt {
        const Opt ge = expand_b(g);
        if (!ge) return std::nullopt;
        return ctx.int_(*ge, d + 1);
    });
}

// (1 + s w^2)^k for s = +1 or -1, as (1 - w^2) or (1 + w^2) to the power k.
Expr one_pm_w2(const Expr& w, bool plus, std::int64_t k) {
    // With k = 0 this is a power of zero, which is what the smallest cases need: sec(u)^2 alone
    // becomes the integral of 1 in w.
    const Expr base = plus ? expr::add2(expr::one(), W2(w)) : expr::sub(expr::one(), W2(w));
    return expr::pow(base, expr::int_(k));
}

}  // namespace

// Products tan(u)^m sec(u)^n, or their mirror images cot(u)^m csc(u)^n (the same two
// substitutions with w = cot and w = csc, whose derivatives carry the minus sign).
Opt Ctx::reciprocal_pair(const Expr& f, std::uint32_t d, const ReciprocalPair& pair) const {
    // m collects the exponent of the quotient function (tan or cot) and n that of its reciprocal
    // partner; repeated factors add up. Any other factor, a non-integer exponent or a second
    // argument ends the attempt.
    __int128 m = 0, n = 0;
    Expr u;
    for (const Expr& phi : factors(f)) {
        auto [B, E] = expr::base_exp(phi);
        const auto k = exact_i64(E);
        if (!k || !B->is_fun() || B->args().empty()) return std::nullopt;
        if (!u) u = B->args()[0];
        else if (!same(B->args()[0], u)) return std::nullopt;
        if (B->is_fun(pair.quotient)) m += *k;
        else if (B->is_fun(pair.reciprocal)) n += *k;
        else return std::nullopt;
    }
    if (!u) return std::nullopt;
    auto ab = linear(u, var);
    if (!ab) return std::nullopt;
    const auto mm = fit(m), nn = fit(n);
    if (!mm || !nn) return std::nullopt;
    const SubstRule& by_quotient = pair.quotient == FunKind::Tan ? BY_TAN : BY_COT;
    const SubstRule& by_reciprocal = pair.quotient == FunKind::Tan ? BY_SEC : BY_CSC;
    const Expr w = expr::sym(fresh_name(d));
    // One sec^2 goes into dw and the remaining even power becomes 1 + w^2: tan^2*sec^4 gives
    // w^2*(1 + w^2). The bound *mm >= 0 keeps w out of the denominator.
    if (*nn >= 2 && *nn % 2 == 0 && *mm >= 0)
        return substitute(*this, by_quotient, f, d, u, ab->first, w,
                          expr::mul2(expr::pow(w, expr::int_(*mm)), one_pm_w2(w, true, (*nn - 2) / 2)));
    // One tan*sec goes into dw, which is why both exponents must be at least 1. The even rest of
    // tan turns into w^2 - 1: tan^3*sec gives w^2 - 1.
    if (*mm >= 1 && *mm % 2 != 0 && *nn >= 1)
        return substitute(*this, by_reciprocal, f, d, u, ab->first, w,
                          expr::mul2(expr::pow(expr::sub(W2(w), expr::one()), expr::int_((*mm - 1) / 2)),
                                     expr::pow(w, expr::int_(*nn - 1))));
    return std::nullopt;
}

// Rewrites the first two factors as a sum of two calls and sends the expanded result back to int_.
// Every term then has one call fewer, so repeated passes end in single sines and cosines.
Opt Ctx::product_to_sum(const Expr& f, std::uint32_t d) const {
    std::vector<Expr> L;
    for (const Expr& phi : factors(f)) {
        auto [B, E] = expr::base_exp(phi);
        const auto k = exact_i64(E);
        if (!k || *k < 1 || *k > MAX_PRODUCT_POWER || !sin_or_cos(B) || B->args().size() != 1) return std::nullopt;
        // Powers are written out as repeated factors, so sin(x)^2*cos(3*x) gives a list of three;
        // the first pair may then share one argument.
        for (std::int64_t i = 0; i < *k; ++i) L.push_back(B);
    }
    if (L.size() < 2) return std::nullopt;
    const Expr &p = L[0], &q = L[1];
    const Expr &a1 = p->args()[0], &a2 = q->args()[0];
    const Expr two = expr::int_(2);
    Expr h;
    if (p->is_fun(FunKind::Sin) && q->is_fun(FunKind::Sin))
        h = expr::div(expr::sub(expr::cos(expr::sub(a1, a2)), expr::cos(expr::add2(a1, a2))), two);
    else if (p->is_fun(FunKind::Sin))
        h = expr::div(expr::add2(expr::sin(expr::add2(a1, a2)), expr::sin(expr::sub(a1, a2))), two);
    else if (q->is_fun(FunKind::Sin))
        h = expr::div(expr::add2(expr::sin(expr::add2(a1, a2)), expr::sin(expr::sub(a2, a1))), two);
    else
        h = expr::div(expr::add2(expr::cos(expr::sub(a1, a2)), expr::cos(expr::add2(a1, a2))), two);
    std::vector<Expr> rest(L.begin() + 2, L.end());
    const Expr g = expr::mul2(h, expr::mul(std::move(rest)));
    return step("product to sum", var, f, [&]() -> Opt {
        const Opt ge = expand_b(g);
        if (!ge) return std::nullopt;
        return int_(tidy(*ge), d + 1);
    });
}

// Reduces f to sin(u)^S*cos(u)^C and picks a rule by sign and parity. The order matters: product
// to sum for mixed arguments, then the tan/sec and cot/csc pairs, then reduction of a single
// power, and last the sine-cosine rules, which also catch pairs that reciprocal_pair declined.
Opt Ctx::trig(const Expr& f, std::uint32_t d) const {
    Rational S, C;
    bool sc = false, ts = false, cc = false;
    Expr u;
    std::optional<std::pair<FunKind, std::int64_t>> single;
    const std::vector<Expr> fs = factors(f);
    for (const Expr& phi : fs) {
        auto [B, E] = expr::base_exp(phi);
        const auto Er = exact_real(E);
        if (!Er) return std::nullopt;
        if (!B->is_fun() || B->args().size() != 1) return std::nullopt;
        if (!u) u = B->args()[0];
        else if (!same(B->args()[0], u)) return product_to_sum(f, d);
        switch (B->fun().kind) {
            case FunKind::Sin: S += *Er; sc = true; break;
            case FunKind::Cos: C += *Er; sc = true; break;
            // tan = sin/cos adds to S and takes from C; the cases below follow the same pattern.
            // For tan(u)^2*cos(u)^3 the totals are S = 2 and C = 1.
            case FunKind::Tan: S += *Er; C -= *Er; ts = true; break;
            case FunKind::Cot: C += *Er; S -= *Er; cc = true; break;
            case FunKind::Sec: C -= *Er; ts = true; break;
            case FunKind::Csc: S -= *Er; cc = true; break;
            default: return std::nullopt;
        }
        const FunKind k = B->fun().kind;
        // Only a lone power with an integer exponent of 2 or more qualifies, so the reduction
        // below can divide by n - 1 and never meets a negative n - 2.
        if (fs.size() == 1 && (k == FunKind::Tan || k == FunKind::Cot || k == FunKind::Sec || k == FunKind::Csc) &&
            Er->is_integer() && *Er >= Rational(2))
            if (const auto n = Er->num().to_i64()) single = std::pair{k, *n};
    }
    if (!u) return std::nullopt;
    if (ts && !sc && !cc && !single)
        if (Opt r = reciprocal_pair(f, d, TAN_SEC)) return r;
    if (cc && !sc && !ts && !single)
        if (Opt r = reciprocal_pair(f, d, COT_CSC)) return r;
    auto ab = linear(u, var);
    if (!ab) return std::nullopt;
    const Expr& a = ab->first;
    const Expr w = expr::sym(fresh_name(d));

    if (single) {
        // Named copies, not a structured binding: clang 14 cannot capture those.
        const FunKind head = single->first;
        const std::int64_t n = single->second;
        // Even powers of sec need no recursion: with m = 0 and n even, reciprocal_pair substitutes
        // w = tan.
        if (head == FunKind::Sec && n % 2 == 0) return reciprocal_pair(f, d, TAN_SEC);
        return step("trigonometric reduction", var, f, [&]() -> Opt {
            // The integral of the power lowered by two. It is taken in the original variable, so
            // *P already carries its share of the slope and only the boundary term is divided by
            // a. For tan(u)^2 the power is zero, giving tan(u)/a - x.
            const Opt P = int_(expr::pow(expr::fun1(head, u), expr::int_(n - 2)), d + 1);
            if (!P) return std::nullopt;
            const Expr n1 = expr::int_(n - 1);
            const Expr den = expr::mul2(n1, a);
            const Expr ratio = expr::rat(n - 2, n - 1);
            switch (head) {
                case FunKind::Tan: return expr::sub(expr::div(expr::pow(expr::fun1(head, u), n1), den), *P);
                case FunKind::Cot: return expr::sub(expr::neg(expr::div(expr::pow(expr::fun1(head, u), n1), den)), *P);
                case FunKind::Sec:
                    return expr::add2(expr::div(expr::mul2(expr::pow(expr::fun1(head, u), expr::int_(n - 2)),
                                                           expr::fun1(FunKind::Tan, u)),
                                                den),
                                      expr::mul2(ratio, *P));
                default:
                    return expr::add2(expr::neg(expr::div(expr::mul2(expr::pow(expr::fun1(head, u), expr::int_(n - 2)),
                                                                     expr::fun1(FunKind::Cot, u)),
                                                          den)),
                                      expr::mul2(ratio, *P));
            }
        });
    }

    // Sine-cosine rules.
    auto usable = [](const Rational& r) -> std::optional<std::int64_t> {
        // A fractional exponent makes only its own function unusable for the parity tests; the
        // other may still be odd and carry the substitution.
        if (!r.is_integer()) return std::nullopt;
        return r.num().to_i64();
    };
    const auto s = usable(S), c = usable(C);
    // One sine goes into dw and the even rest becomes a power of 1 - w^2, while C may be any
    // rational. Negative odd powers work too: S = -1 gives (1 - w^2)^-1. The division by 2 is
    // exact because *s - 1 is even.
    if (s && *s % 2 != 0)
        return substitute(*this, BY_COS, f, d, u, a, w,
                          expr::mul2(one_pm_w2(w, false, (*s - 1) / 2), expr::pow(w, expr::qnum(C))));
    if (c && *c % 2 != 0)
        return substitute(*this, BY_SIN, f, d, u, a, w,
                          expr::mul2(expr::pow(w, expr::qnum(S)), one_pm_w2(w, false, (*c - 1) / 2)));
    // From here on both exponents are even integers, since odd ones have returned above; the
    // halvings below depend on this.
    if (!s || !c) return std::nullopt;
    const auto sum = fit(static_cast<__int128>(*s) + *c);
    const auto up = fit(-(static_cast<__int128>(*s) + *c) - 2);
    if (!sum || !up) return std::nullopt;
    const Expr cosu = expr::cos(u), sinu = expr::sin(u);
    if (*s >= 0 && *c < 0) {
        // sin^s*cos^c equals tan^s*sec^(-(s + c)), and one sec^2 goes into dw, leaving (1 +
        // w^2)^(up/2). For sin^2/cos^4 the sum is -2 and up is 0, so the integrand is just w^2.
        if (*sum <= -2)
            return substitute(*this, BY_TAN, f, d, u, a, w,
                              expr::mul2(expr::pow(w, expr::int_(*s)), one_pm_w2(w, true, *up / 2)));
        // Here the sum is at least 0, so up would be negative. Writing sin^2 as 1 - cos^2 leaves
        // powers of cosine only: sin^2/cos^2 becomes cos^-2 - 1.
        return identity(*this, "Pythagorean identity", f, d,
                        expr::mul2(expr::pow(cosu, expr::int_(*c)),
                                   expr::pow(expr::sub(expr::one(), expr::pow(cosu, expr::int_(2))), expr::int_(*s / 2))));
    }
    if (*s < 0 && *c < 0) return std::nullopt;
    if (*s < 0) {
        // Mirror image of the tangent case: cos^c*sin^s equals cot^c*csc^(-(s + c)), with the
        // minus sign supplied by BY_COT.
        if (*sum <= -2)
            return substitute(*this, BY_COT, f, d, u, a, w,
                              expr::mul2(expr::pow(w, expr::int_(*c)), one_pm_w2(w, true, *up / 2)));
        return identity(*this, "Pythagorean identity", f, d,
                        expr::mul2(expr::pow(sinu, expr::int_(*s)),
                                   expr::pow(expr::sub(expr::one(), expr::pow(sinu, expr::int_(2))), expr::int_(*c / 2))));
    }
    // Both exponents are even and non-negative, so this stops only s = c = 0, where power
    // reduction would have nothing to lower.
    if (*sum <= 1) return std::nullopt;
    const Expr cos2u = expr::cos(expr::mul2(expr::int_(2), u));
    const Expr half = expr::half();
    // Uses sin^2 = (1 - cos(2u))/2 and cos^2 = (1 + cos(2u))/2, which halves the total degree
    // while doubling the argument. For sin^2*cos^2 the product is (1 - cos(2u)^2)/4, and the
    // remaining square is reduced by another pass.
    return identity(
        *this, "power reduction", f, d,
        expr::mul2(expr::pow(expr::mul2(half, expr::sub(expr::one(), cos2u)), expr::int_(*s / 2)),
                   expr::pow(expr::mul2(half, expr::add2(expr::one(), cos2u)), expr::int_(*c / 2))));
}

}  // namespace sym::integrate
