// Factorisation over GF(p), p < 2^32: unit, monomial content, contents in a main variable,
// p-th powers and square-free parts (a part of degree 1 in its main variable is irreducible
// as it stands); every square-free part through bivariate images (a second variable kept,
// the others at a random point), Hensel lifting in that variable, recombination by trial
// division, and a lift to all variables with imposed leading coefficients. Bivariate parts
// with an indecomposable Newton polygon, or whose univariate images admit no factor degree,
// are irreducible at once; many lifted factors are recombined by linear algebra first. Small
// fields get other main variables and random changes of variables x_w -> x_w + c x_u^k
// before the factoriser gives up. Exact quotients are sparse heap divisions; gcds go through
// Brown's dense evaluation or, failing that, the recursive dense form, which needs no
// evaluation points.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "arith/nmod_poly.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "factor_p.hpp"
#include "mpoly/factor.hpp"
#include "mpoly/limits.hpp"
#include "newton_polygon.hpp"
#include "poly/factor.hpp"

namespace mpoly::factor_p {

namespace {

std::string point_text(const std::vector<std::pair<std::size_t, std::uint64_t>>& pt) {
    std::string s = "[";
    for (std::size_t i = 0; i < pt.size(); ++i)
        s += (i ? ", (" : "(") + std::to_string(pt[i].first) + ", " + std::to_string(pt[i].second) + ")";
    return s + "]";
}

// Splits f into two factors whose images at the Z-point are the products of the bivariate
// factors of two groups A and B, both given the leading coefficient lc_v(f), so that their
// product is f lc_v(f); every other variable is lifted at once from the univariate images
// at the point. Absent when the lift does not close or its primitive parts do not divide.
// `primitive`: f is primitive in x_v.
std::optional<std::pair<TermsModP, TermsModP>> split_two(Ctx& C, const TermsModP& f, std::size_t v,
                                                         const std::vector<std::size_t>& vars, const Point& point,
                                                         std::size_t y, std::uint64_t a0, const TermsModP& hA,
                                                         const TermsModP& hB, bool primitive) {
    const std::uint64_t p = C.p();
    const TermsModP lc = hensel::coeff(C.pk, f, v, C.deg(f, v));
    const TermsModP F2 = hensel::mul(f, lc, C.m);
    // The lift reads no power of the last variable above its degree in f.
    const TermsModP F2s = hensel::taylor_shift(C.pk, F2, point, C.m, std::pair{vars.back(), C.deg(f, vars.back())});
    const TermsModP lcs = hensel::taylor_shift(C.pk, lc, point, C.m);
    Point origin;
    for (auto w : vars) origin.emplace_back(w, 0);
    const TermsModP l0 = C.eval(lcs, origin);
    if (l0.empty()) return std::nullopt;
    const std::uint64_t lc0 = l0[0].second;
    std::vector<Uni> us;
    for (const TermsModP* h : {&hA, &hB}) {
        const Uni u = hensel::univ(C.pk, C.eval(*h, {{y, a0}}), v);
        us.push_back(nmod_poly::scale(u, C.m.mul(lc0, *C.m.inv(u.back())), C.m));
    }
    // Each lifted factor has lc_v(f) as its leading coefficient, so the other one has degree
    // at least deg lc in every variable, and the first at most deg (f lc) - deg lc = deg f.
    std::vector<std::uint64_t> degs;
    for (auto w : vars) degs.push_back(C.deg(f, w));
    const auto lifted = hensel::lift(C.pk, C.m, F2s, v, vars, degs, us, {lcs, lcs});
    if (!lifted) {
        if (C.debug) std::fputs("factor_p: lift_all: lifting failed\n", stderr);
        return std::nullopt;
    }
    Point back;
    for (const auto& [w, c] : point) back.emplace_back(w, c ? p - c : 0);
    std::vector<TermsModP> gs;
    for (auto g : *lifted) {
        g = hensel::taylor_shift(C.pk, g, back, C.m);
        // For f primitive in x_v: when f = h_A h_B (up to a unit), the second factor carries
        // lc_v(f) = lc(h_A) lc(h_B) and so has the content lc(h_A); when it does not, the
        // division or the final test below fails, as it would with the content made by gcds.
        const TermsModP content = gs.empty() || !primitive
                                      ? C.content_in(g, v)
                                      : C.monic(hensel::coeff(C.pk, gs[0], v, C.deg(gs[0], v)));
        auto q = C.divexact(g, content);
        if (!q) return std::nullopt;
        g = C.monic(*q);
        if (is_constant(g)) return std::nullopt;
        gs.push_back(std::move(g));
    }
    auto rest = C.divexact(f, gs[0]);
    if (!rest) return std::nullopt;
    rest = C.divexact(*rest, gs[1]);
    if (!rest || !is_constant(*rest)) return std::nullopt;
    return std::pair{std::move(gs[0]), std::move(gs[1])};
}

// The factors of f (monic) whose images are the bivariate factors biv[lo .. hi), appended
// in that order. `primitive` tells that f is primitive in x_v (the images of the quick
// tests of a failed pass need not be).
bool split_all(Ctx& C, const TermsModP& f, std::size_t v, const std::vector<std::size_t>& vars, const Point& point,
               std::size_t y, std::uint64_t a0, const std::vector<TermsModP>& biv, std::size_t lo, std::size_t hi,
               std::vector<TermsModP>& out, bool primitive) {
    if (hi - lo == 1) {
        out.push_back(f);
        return true;
    }
    const std::size_t mid = lo + (hi - lo) / 2;
    TermsModP hA = biv[lo], hB = biv[mid];
    for (std::size_t i = lo + 1; i < mid; ++i) hA = hensel::mul(hA, biv[i], C.m);
    for (std::size_t i = mid + 1; i < hi; ++i) hB = hensel::mul(hB, biv[i], C.m);
    const auto two = split_two(C, f, v, vars, point, y, a0, hA, hB, primitive);
    return two && split_all(C, two->first, v, vars, point, y, a0, biv, lo, mid, out, primitive) &&
           split_all(C, two->second, v, vars, point, y, a0, biv, mid, hi, out, primitive);
}

// The lift of the bivariate factors to all variables; absent when this pass failed.
//
// Imposing lc_v(f) on all r factors at once would lift f lc_v(f)^(r-1), shifted to a random
// point, where it is dense and of degree deg f + (r - 1) deg lc in every variable. Instead
// the factors are split off in two groups at a time, each lift imposing the leading
// coefficient of its own part only once. The pass succeeds exactly when the bivariate factors
// are the images of the irreducible factors of f (r nonconstant factors with product f
// cannot exist otherwise, and the lift with imposed leading coefficients is unique), and each
// factor found is then the one the joint lift would give, in the same order.
std::optional<std::vector<TermsModP>> lift_all(Ctx& C, const TermsModP& f, std::size_t v, std::size_t y,
                                               const std::vector<std::size_t>& Z, const Point& zpoint,
                                               std::uint64_t a0, const TermsModP& lc, const std::vector<TermsModP>& biv,
                                               bool recheck) {
    const std::size_t r = biv.size();
    // The widest product the joint lift would form, degree by degree: deg (f lc^(r-1)).
    std::uint64_t D = 0;
    for (std::size_t w = 0; w < C.pk.nvars; ++w) D = std::max(D, C.deg(f, w) + (r - 1) * C.deg(lc, w));
    if (std::max<std::uint64_t>(std::bit_width((r + 1) * D), 1) >= C.pk.bits) throw Fail{TOO_WIDE};
    std::vector<std::size_t> vars{y};
    Point point{{y, a0}};
    for (std::size_t i = 0; i < Z.size(); ++i) vars.push_back(Z[i]), point.push_back(zpoint[i]);
    // After a failed pass the same splits are tried first on the images in x_v, y and one
    // more variable (the others at the point): when the bivariate factors are right, each
    // of them closes, so one that does not proves this pass fails too, at a fraction of the
    // cost. An error inside them leaves the decision to the full split.
    if (recheck && Z.size() >= 2)
        for (std::size_t i = 0; i < Z.size(); ++i) {
            Point others;
            for (std::size_t j = 0; j < Z.size(); ++j)
                if (j != i) others.push_back(zpoint[j]);
            std::vector<TermsModP> images;
            try {
                if (!split_all(C, C.monic(C.eval(f, others)), v, {y, Z[i]}, {{y, a0}, zpoint[i]}, y, a0, biv, 0, r,
                               images, false))
                    return std::nullopt;
            } catch (const Fail&) {
                break;
            }
        }
    std::vector<TermsModP> out;
    if (!split_all(C, f, v, vars, point, y, a0, biv, 0, r, out, true)) return std::nullopt;
    return out;
}

// Whether f, in x_v and y alone, is irreducible because its Newton polygon is integrally
// indecomposable; f must have no monomial factor for that to hold (x_v f' has the polygon of
// f' moved), which is tested here.
bool irreducible_by_polygon(const Ctx& C, const TermsModP& f, std::size_t v, std::size_t y) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> points;
    std::uint64_t low_v = ~std::uint64_t{0}, low_y = ~std::uint64_t{0};
    for (const auto& [w, c] : f) {
        points.emplace_back(C.pk.field(w, v), C.pk.field(w, y));
        low_v = std::min(low_v, points.back().first), low_y = std::min(low_y, points.back().second);
    }
    return low_v == 0 && low_y == 0 && newton::indecomposable(points);
}

std::vector<TermsModP> factor_sqfree_in(Ctx& C, const TermsModP& f, std::size_t v) {
    if (C.budget == 0) throw Fail{SMALL_FIELD};
    --C.budget;
    const std::uint64_t p = C.p();
    const std::size_t n = C.pk.nvars;
    std::vector<std::size_t> L;
    for (std::size_t j = 0; j < n; ++j)
        if (j != v && C.occurs(f, j)) L.push_back(j);
    if (L.empty()) {
        const Uni u = hensel::univ(C.pk, f, v);
        poly::UniPolyZ uz(u.begin(), u.end());
        std::vector<TermsModP> out;
        for (const auto& fa : poly::factor_mod(uz, p))
            for (std::uint32_t k = 0; k < fa.multiplicity; ++k) out.push_back(hensel::from_univ(C.pk, fa.factor, v));
        return out;
    }
    const std::uint64_t o = C.deg(f, v);
    if (o == 1) return {C.monic(f)};
    const TermsModP lc = hensel::coeff(C.pk, f, v, o);
    std::size_t y = L[0];
    for (auto j : L)
        if (C.deg(f, j) >= C.deg(f, y)) y = j;
    std::vector<std::size_t> Z;
    for (auto j : L)
        if (j != y) Z.push_back(j);
    const std::uint64_t B = 4 * std::min<std::uint64_t>(p, 64) + 31;
    for (int pass = 0; pass < PASSES; ++pass) {
        std::vector<std::pair<std::size_t, std::uint64_t>> zpoint;
        std::uint64_t a0 = 0;
        Uni u;
        for (std::uint64_t t = 0;; ++t) {
            interrupt::poll();
            zpoint.clear();
            for (auto j : Z) zpoint.emplace_back(j, C.draw());
            a0 = C.draw();
            auto point = zpoint;
            point.emplace_back(y, a0);
            bool good = false;
            if (!C.image_at(lc, v, point).empty()) {
                u = C.image_at(f, v, point);
                good = u.size() == o + 1 && nmod_poly::gcd(u, nmod_poly::derivative(u, C.m), C.m).size() == 1;
            }
            if (good) break;
            if (t == B) throw Fail{SMALL_FIELD};
        }
        if (pass == 0 && Z.empty() && irreducible_by_polygon(C, f, v, y)) {
            if (C.debug)
                std::fprintf(stderr, "factor_p: v %zu y %zu at %s a0 %llu: %d bivariate factors, b %zu terms\n", v, y,
                             point_text(zpoint).c_str(), static_cast<unsigned long long>(a0), 1, f.size());
            return {C.monic(f)};
        }
        const TermsModP fb = C.eval(f, zpoint);
        const TermsModP F = hensel::taylor_shift(C.pk, fb, y, a0, C.m);
        const std::uint64_t dv = C.deg(F, v), dy = C.deg(F, y);
        const Uni lcy = hensel::univ(C.pk, hensel::coeff(C.pk, F, v, dv), y);
        const std::uint64_t k = std::max<std::uint64_t>(lcy.size(), 1) + dy;
        std::vector<Uni> U;
        for (const auto& fa : poly::factor_mod(poly::UniPolyZ(u.begin(), u.end()), p))
            for (std::uint32_t t = 0; t < fa.multiplicity; ++t) U.push_back(fa.factor);
        const std::size_t r = U.size();
        // The degrees in x_v that a factor of F can have, from this image and a few more.
        const Degrees degrees = r == 1 ? Degrees{} : possible_degrees(C, F, v, y, U);
        if (r == 1 || degrees.irreducible()) {
            if (C.debug)
                std::fprintf(stderr, "factor_p: v %zu y %zu at %s a0 %llu: %d bivariate factors, b %zu terms\n", v, y,
                             point_text(zpoint).c_str(), static_cast<unsigned long long>(a0), 1, f.size());
            return {C.monic(f)};
        }
        // With many lifted factors the subsets are found by linear algebra, which needs the
        // lift a few powers of y beyond k.
        const bool traces = r > TRACE_MIN_FACTORS;
        const std::uint64_t sigma = traces ? std::max(k, dy + 1 + trace_margin(r, dv)) : k;
        const TermsModP M = hensel::truncate(
            C.pk, hensel::mul(hensel::from_univ(C.pk, nmod_poly::inv_series(lcy, sigma, C.m), y), F, C.m), y, sigma - 1);
        const auto lifted = hensel::lift(C.pk, C.m, M, v, {y}, {sigma - 1}, U, std::vector<TermsModP>(r, TermsModP{{0, 1}}));
        if (!lifted) throw Fail{"bivariate lifting failed"};
        if (C.debug)
            std::fprintf(stderr, "factor_p: bivariate r %zu k %llu dv %llu dy %llu\n", r, static_cast<unsigned long long>(k),
                         static_cast<unsigned long long>(dv), static_cast<unsigned long long>(dy));
        std::optional<std::vector<TermsModP>> by_traces;
        if (traces)
            if (const auto blocks = blocks_by_traces(C, F, v, y, dy, sigma, *lifted))
                by_traces = take_blocks(C, F, v, y, k, *lifted, *blocks);
        std::vector<TermsModP> found = by_traces ? std::move(*by_traces) : recombine(C, F, *lifted, v, y, k, degrees);
        for (auto& h : found) h = C.monic(a0 ? hensel::taylor_shift(C.pk, h, y, p - a0, C.m) : h);
        if (C.debug)
            std::fprintf(stderr, "factor_p: v %zu y %zu at %s a0 %llu: %zu bivariate factors, b %zu terms\n", v, y,
                         point_text(zpoint).c_str(), static_cast<unsigned long long>(a0), found.size(), f.size());
        if (found.size() == 1) return {C.monic(f)};
        if (Z.empty()) return found;
        if (auto all = lift_all(C, f, v, y, Z, zpoint, a0, lc, found, pass > 0)) return *all;
    }
    throw Fail{NO_LUCKY};
}

// f with x_w replaced by x_w + c x_u^k.
TermsModP substitute(const Ctx& C, const TermsModP& f, std::size_t w, std::size_t u, std::uint64_t k, std::uint64_t c) {
    const TermsModP s = hensel::normalize({{C.pk.power(w, 1), 1}, {C.pk.power(u, k), c}}, C.p());
    const std::uint64_t D = C.deg(f, w);
    TermsModP out, power{{0, 1}};
    for (std::uint64_t l = 0; l <= D; ++l) {
        if (l > 0) power = hensel::mul(power, s, C.m);
        const TermsModP cl = hensel::coeff(C.pk, f, w, l);
        if (!cl.empty()) out = hensel::add(out, hensel::mul(cl, power, C.m), C.p());
    }
    return out;
}

std::optional<std::vector<TermsModP>> try_in(Ctx& C, const TermsModP& f, std::size_t v) {
    try {
        return factor_sqfree_in(C, f, v);
    } catch (const Fail& e) {
        if (e.message != SMALL_FIELD) throw;
        return std::nullopt;
    }
}

std::vector<TermsModP> factor_sqfree_depth(Ctx& C, const TermsModP& f, std::size_t v, int depth) {
    if (auto r = try_in(C, f, v)) return *r;
    std::vector<std::size_t> vars;
    for (std::size_t j = 0; j < C.pk.nvars; ++j)
        if (C.occurs(f, j)) vars.push_back(j);
    for (auto t : vars) {
        if (t == v || C.deriv(f, t).empty() || !is_constant(C.content_in(f, t))) continue;
        if (auto r = try_in(C, f, t)) return *r;
    }
    const std::size_t n = vars.size();
    if (depth != 0 || n <= 1) throw Fail{SMALL_FIELD};
    const std::uint64_t p = C.p();
    std::uint64_t E = 0;
    for (std::size_t j = 0; j < C.pk.nvars; ++j) E = std::max(E, C.deg(f, j));
    for (int i = 0; i < SUBSTITUTIONS; ++i) {
        const std::size_t u = vars[C.draw() % n], w = vars[C.draw() % n];
        if (u == w) continue;
        const std::uint64_t k = i < 3 ? static_cast<std::uint64_t>(i) + 1 : static_cast<std::uint64_t>(i) - 2;
        const std::uint64_t c = C.draw() % (p - 1) + 1;
        if (std::max<std::uint64_t>(std::bit_width((4 * k + 4) * E), 1) + 2 > C.pk.bits) continue;
        const TermsModP g = C.monic(substitute(C, f, w, u, k, c));
        std::optional<std::size_t> j;
        for (std::size_t t = 0; t < C.pk.nvars && !j; ++t)
            if (C.occurs(g, t) && !C.deriv(g, t).empty() && is_constant(C.content_in(g, t))) j = t;
        if (!j) continue;
        std::vector<TermsModP> hs;
        try {
            hs = factor_sqfree_depth(C, g, *j, 1);
        } catch (const Fail& e) {
            if (e.message != SMALL_FIELD) throw;
            continue;
        }
        for (auto& h : hs) h = C.monic(substitute(C, h, w, u, k, p - c));
        return hs;
    }
    throw Fail{SMALL_FIELD};
}

using List = std::vector<std::pair<TermsModP, std::uint64_t>>;

// A primitive f of degree 1 in its main variable x_v is irreducible: it is appended as it
// stands, with no image and no gcd, so exponents of any size pass. The answer and every draw
// of the context are those of the general road below (square-free test, then the factoriser
// of square-free parts with its budget), which ends at once on such an f: its first
// univariate try with the leading coefficient alive proves f square-free, and the factoriser
// returns f. When the eight tries all meet a vanishing leading coefficient, the general road
// is taken (false) from the same state of the generator.
bool linear(Ctx& C, const TermsModP& f, std::size_t v, std::uint64_t mult, List& out) {
    if (C.deg(f, v) != 1 || C.budget == 0) return false;
    const TermsModP lc = hensel::coeff(C.pk, f, v, 1);
    std::vector<std::size_t> others;
    for (std::size_t j = 0; j < C.pk.nvars; ++j)
        if (j != v && C.occurs(f, j)) others.push_back(j);
    const std::uint64_t state = C.rng;
    for (int t = 0; t < SQUAREFREE_TRIES; ++t) {
        std::vector<std::pair<std::size_t, std::uint64_t>> point;
        for (auto j : others) point.emplace_back(j, C.draw());
        if (C.value(lc, point) == 0) continue;
        --C.budget;
        out.emplace_back(C.monic(f), mult);
        return true;
    }
    C.rng = state;
    return false;
}

void rec(Ctx& C, TermsModP f, std::uint64_t mult, List& out) {
    interrupt::poll();
    if (is_constant(f)) return;
    const std::size_t n = C.pk.nvars;
    const std::uint64_t p = C.p();
    std::optional<std::size_t> v;
    for (std::size_t j = 0; j < n; ++j) {
        if (C.deriv(f, j).empty()) continue;
        if (!v || C.deg(f, j) < C.deg(f, *v)) v = j;
    }
    if (!v) {
        // Every exponent is a multiple of p: f is a p-th power.
        for (auto& t : f) {
            std::uint64_t w = 0;
            for (std::size_t j = 0; j < n; ++j) w |= C.pk.power(j, C.pk.field(t.first, j) / p);
            t.first = w;
        }
        rec(C, std::move(f), mult * p, out);
        return;
    }
    if (C.debug) C.start = std::chrono::steady_clock::now();
    const TermsModP c = C.content_in(f, *v);
    if (C.debug)
        std::fprintf(stderr, "factor_p: rec v %zu terms %zu content %zu terms (%.3fs)\n", *v, f.size(), c.size(), C.seconds());
    if (!is_constant(c)) {
        rec(C, c, mult, out);
        auto q = C.divexact(f, c);
        if (!q) throw Fail{"content does not divide"};
        f = std::move(*q);
    }
    if (linear(C, f, *v, mult, out)) return;
    C.check_degrees(f);
    // Square-free in x_v? Cheap images first.
    const std::uint64_t o = C.deg(f, *v);
    const TermsModP lc = hensel::coeff(C.pk, f, *v, o);
    std::vector<std::size_t> others;
    for (std::size_t j = 0; j < n; ++j)
        if (j != *v && C.occurs(f, j)) others.push_back(j);
    bool squarefree = false;
    for (int t = 0; t < SQUAREFREE_TRIES && !squarefree; ++t) {
        std::vector<std::pair<std::size_t, std::uint64_t>> point;
        for (auto j : others) point.emplace_back(j, C.draw());
        if (C.image_at(lc, *v, point).empty()) continue;
        const Uni u = C.image_at(f, *v, point);
        squarefree = u.size() == o + 1 && nmod_poly::gcd(u, nmod_poly::derivative(u, C.m), C.m).size() == 1;
    }
    // When p is large against the degree of the discriminant (at most 2 o D), eight failed
    // images all but prove that f is not square-free. The gcd of f and f' is then needed
    // anyway; once it is not constant, every bivariate image below would fail too (a common
    // factor of f and f' survives any point that keeps the degree in x_v), so only their
    // draws are made, and the generator moves on as before.
    std::optional<TermsModP> g_full, f_by_g;
    bool replay = false;
    if (!squarefree && C.dense_fits(f)) {
        std::uint64_t D = 0;
        for (auto j : others) D += C.deg(f, j);
        if (static_cast<unsigned __int128>(16) * o * D < p) {
            g_full = C.gcd(f, C.deriv(f, *v), &f_by_g);
            replay = !is_constant(*g_full);
        }
    }
    if (replay)
        for (std::size_t xi = 0; xi < others.size(); ++xi)
            for (int t = 0; t < 4; ++t)
                for (auto j : others)
                    if (j != others[xi]) C.draw();
    for (std::size_t xi = 0; xi < others.size() && !squarefree && !replay; ++xi)
        for (int t = 0; t < 4 && !squarefree; ++t) {
            std::vector<std::pair<std::size_t, std::uint64_t>> point;
            for (auto j : others)
                if (j != others[xi]) point.emplace_back(j, C.draw());
            const TermsModP fb = C.eval(f, point);
            if (C.deg(fb, *v) != o || C.eval(lc, point).empty()) continue;
            const TermsModP db = C.deriv(fb, *v);
            if (db.empty()) continue;
            squarefree = is_constant(C.gcd(fb, db));
        }
    if (squarefree || !g_full) f_by_g.reset();
    const TermsModP g = squarefree ? TermsModP{{0, 1}} : g_full ? std::move(*g_full) : C.gcd(f, C.deriv(f, *v), &f_by_g);
    if (C.debug) std::fprintf(stderr, "factor_p: gcd(f, f') %zu terms (%.3fs)\n", g.size(), C.seconds());
    auto q = f_by_g ? std::move(f_by_g) : C.divexact(f, g);
    if (!q) throw Fail{"gcd does not divide"};
    for (const auto& h : factor_sqfree_depth(C, C.monic(*q), *v, 0)) {
        if (is_constant(h)) throw Fail{"factor: a constant factor"};
        std::uint64_t i = 0;
        while (auto d = C.divexact(f, h)) f = std::move(*d), ++i;
        if (i == 0) throw Fail{"factor: a factor does not divide"};
        out.emplace_back(h, i * mult);
    }
    rec(C, C.monic(f), mult, out);
}

}  // namespace

}  // namespace mpoly::factor_p

namespace mpoly::factor {

qn::Result<Factored> factor_p(const ZPoly& f, std::uint64_t p) {
    using namespace mpoly::factor_p;
    if (p >= (std::uint64_t{1} << 32)) return qn::err("factorization over GF(p) for p >= 2^32 is not in the engine");
    if (f.is_zero()) return qn::err("factor(0)");
    const std::size_t n = f.nvars;
    const std::uint32_t N = static_cast<std::uint32_t>(std::min<std::size_t>(64 / std::max<std::size_t>(n, 1), 32));
    std::uint64_t D = 0;
    for (auto d : f.degrees()) D = std::max(D, d);
    if (std::max<std::uint64_t>(std::bit_width(D), 1) + 2 > N) return qn::err(TOO_WIDE);
    if (p < 2 || !nmod::is_prime(p)) return qn::err("factorization over GF(p) needs a prime modulus");
    const nmod::Modulus m(p);
    const TermsModP g0 = gcd::reduce(f.repack(N), p);
    if (g0.empty()) return qn::err("factor(0)");
    try {
        return size_guarded([&]() -> qn::Result<Factored> {
            Ctx C{m, {n, N}, p ^ SEED};
            C.debug = qn::env_switch("QN_FP_DEBUG");
            Factored out;
            out.unit = BigInt(g0[0].second);
            TermsModP g = C.monic(g0);
            List list;
            std::uint64_t low = 0;
            for (std::size_t i = 0; i < n; ++i) {
                std::uint64_t e = ~std::uint64_t{0};
                for (const auto& t : g) e = std::min(e, C.pk.field(t.first, i));
                if (e > 0) list.emplace_back(TermsModP{{C.pk.power(i, 1), 1}}, e);
                low |= C.pk.power(i, e);
            }
            for (auto& t : g) t.first -= low;
            // In two variables, an integrally indecomposable Newton polygon proves g irreducible
            // (the polygon of a product is the sum of its factors'): no split is needed.
            std::vector<std::size_t> vars;
            for (std::size_t j = 0; j < n; ++j)
                if (C.occurs(g, j)) vars.push_back(j);
            if (vars.size() == 2 && irreducible_by_polygon(C, g, vars[0], vars[1])) list.emplace_back(std::move(g), 1);
            else rec(C, std::move(g), 1, list);
            // Equal factors found on different branches are merged, in order of discovery.
            List merged;
            for (auto& item : list) {
                auto it = std::find_if(merged.begin(), merged.end(), [&](const auto& o) { return o.first == item.first; });
                if (it != merged.end()) it->second += item.second;
                else merged.push_back(std::move(item));
            }
            for (const auto& item : merged) {
                ZPoly z;
                z.nvars = n;
                z.bits = N;
                std::vector<std::int64_t> cs;
                for (const auto& t : item.first) z.exps.push_back(t.first), cs.push_back(static_cast<std::int64_t>(t.second));
                z.coeffs = Coeffs(std::move(cs));
                out.factors.emplace_back(std::move(z), item.second);
            }
            return out;
        });
    } catch (const Fail& e) {
        return qn::err(e.message);
    }
}

}  // namespace mpoly::factor
