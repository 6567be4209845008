// The table of elementary antiderivatives: powers and exponentials of a linear argument,
// single elementary functions of it, squares and reciprocals of trigonometric and hyperbolic
// calls, and three products of two calls. Every closed form G(u) is divided by the slope a
// of u = a*x + b.
#include "integrate_impl.hpp"
#include "sym/diff.hpp"
#include "sym/func.hpp"

namespace sym::integrate {

namespace {

Expr F(FunKind k, const Expr& u) { return expr::fun1(k, u); }
Expr sqrt_pi() { return expr::sqrt(expr::constant(Const::Pi)); }

// The two-factor products: G for a first factor with the given partner.
std::optional<Expr> product_row(FunKind first, FunKind second, const Expr& u) {
    // Factor order in a product is not fixed, so each row matches both ways round: tan(u)*sec(u)
    // and sec(u)*tan(u) give the same G.
    auto pair = [&](FunKind a, FunKind b) { return (first == a && second == b) || (first == b && second == a); };
    if (pair(FunKind::Tan, FunKind::Sec)) return expr::recip(F(FunKind::Cos, u));
    if (pair(FunKind::Cot, FunKind::Csc)) return expr::neg(expr::recip(F(FunKind::Sin, u)));
    if (pair(FunKind::Tanh, FunKind::Sech)) return expr::neg(F(FunKind::Sech, u));
    return std::nullopt;
}

// G for f(u)^2, with the slope left for the caller to divide out. A head without a row yields
// nullopt, and table() then gives up on the power instead of trying its later rules.
std::optional<Expr> square_row(FunKind k, const Expr& u) {
    switch (k) {
        case FunKind::Sec: return F(FunKind::Tan, u);
        // This is -cot(u) written through tan, since the derivative of cot is -csc^2.
        case FunKind::Csc: return expr::neg(expr::recip(F(FunKind::Tan, u)));
        case FunKind::Sech: return F(FunKind::Tanh, u);
        case FunKind::Csch: return expr::neg(F(FunKind::Coth, u));
        default: return std::nullopt;
    }
}

// G for f(u)^-2. 1/sin^2 is csc^2 and 1/cos^2 is sec^2, so the sine and cosine rows must agree
// with the Csc and Sec rows of square_row.
std::optional<Expr> inverse_square_row(FunKind k, const Expr& u) {
    switch (k) {
        case FunKind::Sin: return expr::neg(expr::recip(F(FunKind::Tan, u)));
        case FunKind::Cos: return F(FunKind::Tan, u);
        case FunKind::Cosh: return F(FunKind::Tanh, u);
        default: return std::nullopt;
    }
}

// The range test relies on the enumerators up to and including Csc being exactly the six
// trigonometric functions. A kind inserted among them would pass here and land in the default row
// of reciprocal_row.
bool trig_head(FunKind k) { return static_cast<unsigned>(k) <= static_cast<unsigned>(FunKind::Csc); }

// G for 1/f(u), found as the antiderivative of the reciprocal function: 1/tan is cot, whose G is
// log(sin(u)). There is no "not found" result, so the caller must test trig_head first.
Expr reciprocal_row(FunKind k, const Expr& u) {
    switch (k) {
        case FunKind::Sin: return expr::neg(expr::log(expr::add2(F(FunKind::Cot, u), F(FunKind::Csc, u))));
        case FunKind::Cos: return expr::log(expr::add2(F(FunKind::Sec, u), F(FunKind::Tan, u)));
        case FunKind::Tan: return expr::log(F(FunKind::Sin, u));
        case FunKind::Cot: return expr::log(F(FunKind::Sec, u));
        case FunKind::Sec: return F(FunKind::Sin, u);
        // Stands for Csc, the one trigonometric head without its own case: 1/csc(u) is sin(u),
        // which integrates to -cos(u).
        default: return expr::neg(F(FunKind::Cos, u));
    }
}

// G for a single call f(u) and its rule name.
std::optional<std::pair<Expr, const char*>> function_row(FunKind k, const Expr& u) {
    // The label travels with G because table() hands it to answer() as the rule name; the by-parts
    // label marks the rows of the form u*f(u) plus or minus a correction term.
    const char* T = "table";
    const char* P = "table (by parts)";
    const Expr u2 = expr::pow(u, expr::int_(2));
    switch (k) {
        case FunKind::Sin: return std::pair{expr::neg(F(FunKind::Cos, u)), T};
        case FunKind::Cos: return std::pair{F(FunKind::Sin, u), T};
        case FunKind::Tan: return std::pair{expr::log(F(FunKind::Sec, u)), T};
        case FunKind::Cot: return std::pair{expr::log(F(FunKind::Sin, u)), T};
        case FunKind::Sec: return std::pair{expr::log(expr::add2(F(FunKind::Sec, u), F(FunKind::Tan, u))), T};
        case FunKind::Csc:
            return std::pair{expr::neg(expr::log(expr::add2(F(FunKind::Cot, u), F(FunKind::Csc, u)))), T};
        case FunKind::Asin:
            // Differentiating u*asin(u) leaves the extra term u/sqrt(1 - u^2), and the derivative
            // of sqrt(1 - u^2) is its exact negative. The acos row needs the opposite sign because
            // the derivative of acos is negated.
            return std::pair{expr::add2(expr::mul2(u, F(FunKind::Asin, u)), expr::sqrt(expr::sub(expr::one(), u2))), P};
        case FunKind::Acos:
            return std::pair{expr::sub(expr::mul2(u, F(FunKind::Acos, u)), expr::sqrt(expr::sub(expr::one(), u2))), P};
        case FunKind::Atan:
            // The extra term here is u/(u^2 + 1), which is the derivative of log(u^2 + 1)/2, hence
            // the subtraction.
            return std::pair{expr::sub(expr::mul2(u, F(FunKind::Atan, u)),
                                       expr::div(expr::log(expr::add2(u2, expr::one())), expr::int_(2))),
                             P};
        case FunKind::Sinh: return std::pair{F(FunKind::Cosh, u), T};
        case FunKind::Cosh: return std::pair{F(FunKind::Sinh, u), T};
        case FunKind::Tanh: return std::pair{expr::log(F(FunKind::Cosh, u)), T};
        case FunKind::Coth: return std::pair{expr::log(F(FunKind::Sinh, u)), T};
        // The derivative of atan(sinh(u)) is cosh(u)/(1 + sinh(u)^2), which reduces to 1/cosh(u).
        case FunKind::Sech: return std::pair{F(FunKind::Atan, F(FunKind::Sinh, u)), T};
        case FunKind::Asinh:
            return std::pair{expr::sub(expr::mul2(u, F(FunKind::Asinh, u)), expr::sqrt(expr::add2(u2, expr::one()))), P};
        case FunKind::Acosh:
            // sqrt(u - 1)*sqrt(u + 1), not sqrt(u^2 - 1): the two differ in sign for Re u < 0,
            // where only the product is the derivative's partner of the principal arccosh.
            return std::pair{expr::sub(expr::mul2(u, F(FunKind::Acosh, u)),
                                       expr::mul2(expr::sqrt(expr::sub(u, expr::one())), expr::sqrt(expr::add2(u, expr::one())))),
                             P};
        case FunKind::Atanh:
            return std::pair{expr::add2(expr::mul2(u, F(FunKind::Atanh, u)),
                                        expr::div(expr::log(expr::sub(expr::one(), u2)), expr::int_(2))),
                             P};
        case FunKind::Log: return std::pair{expr::sub(expr::mul2(u, expr::log(u)), u), P};
        case FunKind::Erf:
            // The derivative of erf is 2*exp(-u^2)/sqrt(pi), so u*erf(u) leaves
            // 2*u*exp(-u^2)/sqrt(pi), which the derivative of the added exponential cancels.
            return std::pair{
                expr::add2(expr::mul2(u, F(FunKind::Erf, u)), expr::div(expr::exp(expr::neg(u2)), sqrt_pi())), P};
        default: return std::nullopt;
    }
}

// True only for a numeric node holding exactly the integer v; a symbolic exponent gives false, as
// does an integer for which as_i64 has no value.
bool is_exact_int(const Expr& e, std::int64_t v) {
    if (!e->is_num() || !e->num().is_integer()) return false;
    const auto n = e->num().as_i64();
    return n && *n == v;
}

// Wraps an already finished G in step(), so that a table hit goes through the same path as rules
// that compute their result inside the callback.
Opt answer(const char* rule, std::string_view x, const Expr& e, const Expr& G) {
    return step(rule, x, e, [&]() -> Opt { return G; });
}

}  // namespace

// Dispatches on the top node of e alone: it never splits sums or pulls out constant factors, so e
// must already have the shape of a row. Each row that works on an argument u first asks linear()
// for its slope and returns nullopt if there is none.
Opt Ctx::table(std::string_view x, const Expr& e) {
    switch (e->kind()) {
        case Kind::Sym: {
            if (e->name() != x) return std::nullopt;
            return answer("power rule", x, e, expr::div(expr::pow(e, expr::int_(2)), expr::int_(2)));
        }
        case Kind::Mul: {
            const auto& fs = e->args();
            if (fs.size() != 2 || !fs[0]->is_fun() || !fs[1]->is_fun()) return std::nullopt;
            const auto& a0 = fs[0]->args();
            const auto& a1 = fs[1]->args();
            // Both calls must have identical argument lists, because the rows hold for one common
            // u; tan(x)*sec(2*x) is refused here.
            if (a0.empty() || a0.size() != a1.size()) return std::nullopt;
            for (std::size_t i = 0; i < a0.size(); ++i)
                if (!same(a0[i], a1[i])) return std::nullopt;
            const Expr& u = a0[0];
            auto ab = linear(u, x);
            if (!ab) return std::nullopt;
            auto G = product_row(fs[0]->fun().kind, fs[1]->fun().kind, u);
            if (!G) return std::nullopt;
            return answer("table", x, e, expr::div(*G, ab->first));
        }
        case Kind::Pow: {
            const Expr& B = e->base();
            const Expr& E = e->exponent();
            // Squares of calls come before the general power rule, which needs a base linear in x
            // and so cannot handle sec(u)^2.
            if (B->is_fun() && !B->args().empty() && (is_exact_int(E, 2) || is_exact_int(E, -2))) {
                const Expr& u = B->args()[0];
                auto ab = linear(u, x);
                if (!ab) return std::nullopt;
                auto G = is_exact_int(E, 2) ? square_row(B->fun().kind, u) : inverse_square_row(B->fun().kind, u);
                if (!G) return std::nullopt;
                return answer("table", x, e, expr::div(*G, ab->first));
            }
            // Only the trigonometric heads have reciprocal rows; for other calls control goes on
            // to the exponential and power rules below.
            if (is_exact_int(E, -1) && B->is_fun() && B->args().size() == 1 && trig_head(B->fun().kind)) {
                const Expr& u = B->args()[0];
                auto ab = linear(u, x);
                if (!ab) return std::nullopt;
                return answer("table", x, e, expr::div(reciprocal_row(B->fun().kind, u), ab->first));
            }
            // Once x occurs in the exponent, the base must be free of it: x^x has no row. Past
            // this block the exponent is constant in x, which the power rule depends on.
            if (diff::depends(E, x)) {
                if (diff::depends(B, x)) return std::nullopt;
                auto ab = linear(E, x);
                if (!ab) return std::nullopt;
                if (B->is_const(Const::E)) return answer("exponential", x, e, expr::div(e, ab->first));
                // A general base brings in its logarithm: 2^(3*x) gives 2^(3*x)/(3*log(2)). The
                // base e was taken out above, where that factor would be 1.
                return answer("exponential", x, e, expr::div(e, expr::mul2(ab->first, expr::log(B))));
            }
            auto ab = linear(B, x);
            if (!ab) return std::nullopt;
            // Must precede the power rule, where an exponent of -1 would make E1 zero and divide
            // by it.
            if (is_exact_int(E, -1)) return answer("1/u gives log(u)", x, e, expr::div(expr::log(B), ab->first));
            const Expr E1 = expr::add2(E, expr::one());
            // For (2*x + 1)^3 the slope is 2 and E1 is 4, giving (2*x + 1)^4/8.
            return answer("power rule", x, e, expr::div(expr::pow(B, E1), expr::mul2(E1, ab->first)));
        }
        case Kind::Fun: {
            if (e->args().size() != 1) return std::nullopt;
            const Expr& u = e->args()[0];
            auto ab = linear(u, x);
            if (!ab) return std::nullopt;
            auto row = function_row(e->fun().kind, u);
            if (!row) return std::nullopt;
            return answer(row->second, x, e, expr::div(row->first, ab->first));
        }
        default: return std::nullopt;
    }
}

}  // namespace sym::integrate
