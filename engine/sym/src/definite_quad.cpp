// Adaptive Gauss-Kronrod quadrature (15 points with the embedded 7-point Gauss rule) of a
// real integrand over pieces split at break points, with maps for infinite ends; and the
// checks on an interval: F' = f at test points, reality of an antiderivative's arguments,
// positivity between zeros.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/interrupt.hpp"
#include "sym/definite.hpp"
#include "sym/diff.hpp"
#include "sym/domain.hpp"
#include "sym/eval.hpp"
#include "sym/interval.hpp"
#include "sym/simplify.hpp"

namespace sym::definite {

namespace {

// Kronrod abscissae from the outermost inward (the last is the centre), their weights,
// and the Gauss weights of the abscissae 1, 3, 5 and the centre.
constexpr double XGK[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                           0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                           0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                           0.207784955007898467600689403773245, 0.0};
constexpr double WGK[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                           0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                           0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                           0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double WG[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                          0.381830050505118944950369775488975, 0.417959183673469387755102040816327};


// Evaluates e with x set to v. Any other name gets no value, so an expression with a free
// parameter cannot be sampled.
std::optional<C64> at(const Expr& e, std::string_view x, double v) {
    const std::string name(x);
    return eval::to_c64_env(e, [&name, v](std::string_view n) -> std::optional<C64> {
        if (n == name) return C64{v, 0.0};
        return std::nullopt;
    });
}

std::optional<double> real_value(const Expr& f, std::string_view x, double v) {
    auto z = at(f, x, v);
    if (!z || !std::isfinite(z->re) || !std::isfinite(z->im)) return std::nullopt;
    // Rounding can leave a tiny imaginary part on a real result. It is dropped up to 1e-10 of |re|
    // + 1; anything larger means the point has no real value.
    if (std::fabs(z->im) > (std::fabs(z->re) + 1.0) * 1e-10) return std::nullopt;
    return z->re;
}

// Where the point itself has no value, the mean of two close neighbours stands in. For sin(x)/x at
// 0 these lie at -1e-9 and 1e-9 and give about 1, so a removable gap does not stop the quadrature.
std::optional<double> sample(const Expr& f, std::string_view x, double v) {
    if (auto r = real_value(f, x, v)) return r;
    const double h = (std::fabs(v) + 1.0) * 1e-9;
    auto a = real_value(f, x, v - h);
    if (!a) return std::nullopt;
    auto b = real_value(f, x, v + h);
    if (!b) return std::nullopt;
    return (*a + *b) / 2.0;
}

bool zero_number(const Expr& e) { return e->is_zero(); }

}  // namespace

// Samples 15 points scaled from [-1, 1] to the interval with centre c and half-length h. A single
// point without a value makes the whole rule fail.
std::optional<Quad> gk15(const Sample& g, double s, double t) {
    const double c = (s + t) * 0.5, h = (t - s) * 0.5;
    auto fc = g(c);
    if (!fc) return std::nullopt;
    double fm[7], fp[7];
    for (int j = 0; j < 7; ++j) {
        auto a = g(c - h * XGK[j]);
        if (!a) return std::nullopt;
        auto b = g(c + h * XGK[j]);
        if (!b) return std::nullopt;
        fm[j] = *a;
        fp[j] = *b;
    }
    double K = WGK[7] * *fc, G = WG[3] * *fc;
    for (int j = 0; j < 7; ++j) K += WGK[j] * (fm[j] + fp[j]);
    // The 7-point rule reuses samples already taken: j = 1, 3, 5 pick the weights 0, 1, 2 through
    // j / 2. The gap between the two sums serves as the error estimate and costs no further
    // evaluations.
    for (int j = 1; j < 7; j += 2) G += WG[j / 2] * (fm[j] + fp[j]);
    return Quad{h * K, std::fabs((K - G) * h)};
}

// Splits intervals in half, working on the top of a stack, until each one is accepted. The
// accepted parts are summed at the end, values and errors alike.
std::optional<Quad> quad(const Sample& g, double s, double t) {
    struct Entry {
        double x, y;
        Quad q;
    };
    auto first = gk15(g, s, t);
    if (!first) return std::nullopt;
    std::vector<Entry> stack{{s, t, *first}};
    std::vector<Quad> done;
    double finished_sum = 0.0;
    for (std::uint64_t counter = 1; !stack.empty(); ++counter) {
        // This has to be a copy: the entry is overwritten below, and push_back may move the
        // storage.
        const Entry top = stack.back();
        // T is the current estimate of the whole integral, finished parts plus all waiting ones,
        // so the tolerance follows the size of the total and not that of one small interval.
        double T = finished_sum;
        for (const Entry& e : stack) T += e.q.value;
        // An interval is accepted when its error is small against the total, when the step count
        // has passed 4000, or when it is too narrow to split usefully. After 4000 steps every pass
        // removes an entry, so the loop ends, and the remaining error stays in the result for the
        // caller to judge.
        if ((std::fabs(T) + 1.0) * 1e-11 >= top.q.error || counter > 4000 ||
            (std::fabs(top.x) + 1.0) * 1e-13 > std::fabs(top.y - top.x)) {
            stack.pop_back();
            done.push_back(top.q);
            finished_sum += top.q.value;
            continue;
        }
        interrupt::poll();
        const double m = (top.x + top.y) * 0.5;
        auto left = gk15(g, top.x, m);
        if (!left) return std::nullopt;
        auto right = gk15(g, m, top.y);
        if (!right) return std::nullopt;
        // The left half takes the parent's place and the right half goes on top, so the right one
        // is refined next.
        stack.back() = {top.x, m, *left};
        stack.push_back({m, top.y, *right});
    }
    Quad r;
    for (const Quad& q : done) {
        r.value += q.value;
        r.error += q.error;
    }
    return r;
}

// Integrates piece by piece so that no interval has a break point inside it. The points must be in
// ascending order, because the cuts are used in the order given.
std::optional<Quad> numeric(const Expr& f, std::string_view x, const std::vector<double>& points, double lo, double hi) {
    std::vector<double> cuts{lo};
    for (double p : points)
        if (lo < p && p < hi) cuts.push_back(p);
    cuts.push_back(hi);
    const Sample base = [&f, x](double v) { return sample(f, x, v); };
    Quad total;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double s = cuts[i], t = cuts[i + 1];
        std::optional<Quad> q;
        if (std::isfinite(s) && std::isfinite(t)) {
            q = quad(base, s, t);
        } else if (std::isfinite(s)) {
            // Maps [s, infinity) onto [0, 1) by v = s + w/(1-w) and multiplies by the derivative
            // 1/(1-w)^2. w = 0.5 samples s + 1 with factor 4. The rule's nodes lie inside the
            // interval, so the end w = 1 is not a node.
            q = quad([&](double w) -> std::optional<double> {
                auto v = base(s + w / (1 - w));
                if (!v) return std::nullopt;
                return *v / ((1 - w) * (1 - w));
            }, 0.0, 1.0);
        } else if (std::isfinite(t)) {
            // The mirror image: w runs from t down to minus infinity. The reversed direction and
            // the negative derivative cancel, so the factor stays positive.
            q = quad([&](double w) -> std::optional<double> {
                auto v = base(t - w / (1 - w));
                if (!v) return std::nullopt;
                return *v / ((1 - w) * (1 - w));
            }, 0.0, 1.0);
        } else {
            // With both ends infinite, v = w/(1-w^2) covers the whole line as w goes from -1 to 1,
            // with derivative (1+w^2)/(1-w^2)^2. w = 0.5 samples 2/3 with a factor of about 2.22.
            q = quad([&](double w) -> std::optional<double> {
                auto v = base(w / (1 - w * w));
                if (!v) return std::nullopt;
                return *v * (1 + w * w) / ((1 - w * w) * (1 - w * w));
            }, -1.0, 1.0);
        }
        if (!q) return std::nullopt;
        total.value += q->value;
        total.error += q->error;
    }
    return total;
}

namespace {
bool numeric_check(const Expr& d, const Expr& f, const Expr& F, std::string_view x, const std::vector<double>& points,
                   double lo, double hi);
}  // namespace

bool derivative_holds_on(const Expr& f, const Expr& F, std::string_view x, const std::vector<double>& points, double lo,
                         double hi) {
    // Works on the difference F' - f, which has to vanish. If it is already zero as an expression,
    // no test point is needed.
    const Expr d = expr::sub(diff::diff(F, x), f);
    if (zero_number(d)) return true;
    // The test points decide first; the simplification, which can be slow on a large
    // antiderivative, runs only when they do not pass. The answer is the same either way.
    return numeric_check(d, f, F, x, points, lo, hi) || zero_number(simplify::simplify_full(d));
}

namespace {

// Tests three points in each piece between the cuts. False only means that the points did not show
// agreement, so the caller can still try to simplify the difference to zero.
bool numeric_check(const Expr& d, const Expr& f, const Expr& F, std::string_view x, const std::vector<double>& points,
                   double lo, double hi) {
    std::vector<double> cuts{lo};
    for (double p : points)
        if (lo < p && p < hi) cuts.push_back(p);
    cuts.push_back(hi);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double s = cuts[i], t = cuts[i + 1];
        double tp[3];
        if (std::isfinite(s) && std::isfinite(t)) {
            // The outer fractions are not mirror images of each other, so they do not both land on
            // points symmetric about the middle. On [0, 10] the points are 2.7, 5 and 7.1.
            tp[0] = s + 0.27 * (t - s);
            tp[1] = s + 0.5 * (t - s);
            tp[2] = s + 0.71 * (t - s);
        } else if (std::isfinite(s)) {
            tp[0] = s + 0.5, tp[1] = s + 3, tp[2] = s + 17;
        } else if (std::isfinite(t)) {
            tp[0] = t - 0.5, tp[1] = t - 3, tp[2] = t - 17;
        } else {
            tp[0] = -2.3, tp[1] = 0.37, tp[2] = 4.1;
        }
        for (double v : tp) {
            auto dv = at(d, x, v);
            auto fv = at(f, x, v);
            if (!fv || !std::isfinite(fv->re) || !std::isfinite(fv->im)) return false;
            if (!dv || !std::isfinite(dv->re) || !std::isfinite(dv->im)) return false;
            const double af = std::hypot(fv->re, fv->im);
            // The test below is relative to |f|, so an integrand this close to zero leaves no
            // usable scale.
            if (af < 1e-280) return false;
            auto Fv = at(F, x, v);
            // A large F costs digits in the difference, so its size widens the tolerance. With |f|
            // = 1 and |F| = 1e9, w is 1 and the limit is 2e-7. Without a finite F the limit
            // depends on f alone.
            const double w = Fv && std::isfinite(Fv->re) && std::isfinite(Fv->im) ? 1e-9 * std::hypot(Fv->re, Fv->im) : 0.0;
            if (std::hypot(dv->re, dv->im) > 1e-7 * (af + w)) return false;
        }
    }
    return true;
}

}  // namespace

// Shows that s is positive between its zeros and break points. Within such a gap the sign cannot
// change, so one point per gap decides it. The reality test can call back into this function for
// subexpressions of s, over the same bounds.
bool positive_on(const Expr& s, std::string_view x, const Bounds& bounds) {
    const std::string xs(x);
    const domain::SignTest real_on = [&xs, &bounds](const Expr& t) { return positive_on(t, xs, bounds); };
    if (!domain::real_with(s, x, real_on)) return false;
    BreakPoints bp;
    zeros(s, x, bounds, bp);
    scan(s, x, bounds, bp);
    // An unplaced zero or break could hide a change of sign, so nothing can be concluded from the
    // gaps.
    if (bp.undecided) return false;
    std::vector<double> mids;
    for (const Pt& p : bp.points) mids.push_back(p.mid);
    std::sort(mids.begin(), mids.end());
    std::vector<double> cuts{bounds.lo};
    cuts.insert(cuts.end(), mids.begin(), mids.end());
    cuts.push_back(bounds.hi);
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double p = cuts[i], q = cuts[i + 1];
        double v;
        // Picks a finite point in each gap: the middle if both ends are finite, one unit inside a
        // single finite end, and 0 if the gap is the whole line.
        if (std::isinf(p) && std::isinf(q)) v = 0.0;
        else if (std::isinf(p)) v = q - 1.0;
        else if (std::isinf(q)) v = p + 1.0;
        else v = p + 0.5 * (q - p);
        // Interval evaluation gives a lower bound, so a value that only rounds to something
        // positive does not pass.
        auto iv = interval::ival(s, x, Iv{v, v});
        if (!(iv && iv->lo > 0)) return false;
    }
    return true;
}

// Asks less than that F itself be real, because F is only used as a difference between two ends.
// Sums and products are checked term by term, and a term without x passes whatever its value.
bool real_args(const Expr& F, std::string_view x, const Bounds& bounds) {
    if (!diff::depends(F, x)) return true;
    const std::string xs(x);
    const domain::SignTest real_on = [&xs, &bounds](const Expr& t) { return positive_on(t, xs, bounds); };
    if (F->is_add() || F->is_mul()) {
        for (const Expr& t : F->args())
            if (!real_args(t, x, bounds)) return false;
        return true;
    }
    if (F->is_pow() && !F->base()->is_const(Const::E) && !diff::depends(F->exponent(), x) &&
        domain::real_const(F->exponent()))
        return domain::real_with(F->base(), x, real_on);
    // Only the argument has to be real, not positive. For a negative argument the logarithm gains
    // a constant imaginary part, which cancels between the two ends of a piece.
    if (F->is_fun(FunKind::Log) && F->args().size() == 1) return domain::real_with(F->args()[0], x, real_on);
    return domain::real_with(F, x, real_on);
}

}  // namespace sym::definite
