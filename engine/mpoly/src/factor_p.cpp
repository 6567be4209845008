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
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "arith/nmod_mat.hpp"
#include "arith/nmod_poly.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "hensel.hpp"
#include "mpoly/factor.hpp"
#include "mpoly/limits.hpp"
#include "newton_polygon.hpp"
#include "poly/factor.hpp"
#include "poly/modp.hpp"
#include "rdense.hpp"

namespace mpoly::factor {

namespace {

using hensel::TermsModP;
using hensel::Uni;

constexpr const char* SMALL_FIELD = "factorization over this small field (no good evaluation point) is not in the engine";
constexpr const char* NO_LUCKY = "factorization over GF(p): no lucky evaluation (not in the engine)";
constexpr const char* TOO_WIDE = "exponents too large to pack";
constexpr const char* TOO_LARGE = "factorization: polynomial too large for the engine";
// Calls of the bivariate-image factoriser allowed in one factorisation.
constexpr std::uint32_t BUDGET = 40;
constexpr std::uint64_t SEED = 0x9E3779B97F4A7C15ULL;
// The seed of the points of the coprimality test of contents.
constexpr std::uint64_t IMAGE_SEED = 0x2545f4914f6cdd1dULL;
constexpr int PASSES = 30;
constexpr int SUBSTITUTIONS = 6;
// Further univariate images that narrow the degrees of the factors of a bivariate image, and
// the seed of their points.
constexpr int EXTRA_IMAGES = 8;
constexpr int STALE_IMAGES = 3;
constexpr std::uint64_t DEGREE_SEED = 0x9E3779B97F4A7C15ULL ^ 0x2545f4914f6cdd1dULL;
// Above this many lifted factors, the recombination looks for the partition by linear algebra
// first (the subsets to try grow like 2^r), with its own seed for the points.
constexpr std::size_t TRACE_MIN_FACTORS = 6;
constexpr std::uint64_t TRACE_SEED = 0x2545f4914f6cdd1dULL ^ 0x5851f42d4c957f2dULL;
// Univariate images of the square-free test of a recursion level.
constexpr int SQUAREFREE_TRIES = 8;
// Univariate images are dense: degrees beyond this are refused up front.
constexpr std::uint64_t MAX_DEGREE = std::uint64_t{1} << 16;

struct Fail {
    std::string message;
};

std::uint64_t bitlen(std::uint64_t m) { return m == 0 ? 0 : 64 - static_cast<std::uint64_t>(__builtin_clzll(m)); }

bool is_constant(const TermsModP& f) {
    return std::all_of(f.begin(), f.end(), [](const auto& t) { return t.first == 0; });
}

struct Ctx {
    const nmod::Modulus& m;
    hensel::Packing pk;
    std::uint64_t rng;
    std::uint32_t budget = BUDGET;
    bool debug = false;
    std::chrono::steady_clock::time_point start{};

    std::uint64_t p() const { return m.n(); }

    std::uint64_t draw() {
        rng ^= rng << 13;
        rng ^= rng >> 7;
        rng ^= rng << 17;
        return rng % p();
    }

    std::uint64_t deg(const TermsModP& f, std::size_t v) const {
        std::uint64_t d = 0;
        for (const auto& t : f) d = std::max(d, pk.field(t.first, v));
        return d;
    }

    bool occurs(const TermsModP& f, std::size_t v) const {
        return std::any_of(f.begin(), f.end(), [&](const auto& t) { return pk.field(t.first, v) != 0; });
    }

    TermsModP monic(const TermsModP& f) const {
        if (f.empty() || f[0].second == 1) return f;
        return gcd::scale(f, *m.inv(f[0].second), m);
    }

    TermsModP deriv(const TermsModP& f, std::size_t v) const {
        TermsModP out;
        for (const auto& [w, c] : f) {
            const std::uint64_t e = pk.field(w, v);
            const std::uint64_t d = m.mul(c, e % p());
            if (d != 0) out.emplace_back(w - pk.power(v, 1), d);
        }
        return hensel::normalize(std::move(out), p());
    }

    // The recursive dense form is dense in every variable: refuse what would not fit.
    bool dense_fits(const TermsModP& f) const {
        std::uint64_t box = 1;
        for (std::size_t v = 0; v < pk.nvars; ++v) {
            box *= deg(f, v) + 1;
            if (box > gcd::DENSE_LIMIT) return false;
        }
        return true;
    }
    void check_dense(const TermsModP& f) const {
        if (!dense_fits(f)) throw Fail{gcd::DENSE_MESSAGE};
    }
    // Images in one variable are dense: refuse degrees beyond MAX_DEGREE before making one.
    void check_degrees(const TermsModP& f) const {
        for (std::size_t v = 0; v < pk.nvars; ++v)
            if (deg(f, v) > MAX_DEGREE) throw Fail{TOO_LARGE};
    }

    // The value of f, a polynomial in the variables of `point`, term by term (no table of
    // powers, so any degree will do).
    std::uint64_t value(const TermsModP& f, const std::vector<std::pair<std::size_t, std::uint64_t>>& point) const {
        std::uint64_t sum = 0;
        for (const auto& [w, c] : f) {
            std::uint64_t t = c;
            for (const auto& [v, r] : point)
                if (const std::uint64_t e = pk.field(w, v)) t = m.mul(t, m.pow(r, e));
            sum = m.add(sum, t);
        }
        return sum;
    }

    std::optional<TermsModP> divexact(const TermsModP& a, const TermsModP& b) const {
        return hensel::divexact(pk, a, b, m);
    }

    // qa, when given, receives a / gcd when the gcd alone was confirmed by division (else it
    // is left empty).
    TermsModP gcd(const TermsModP& a, const TermsModP& b, std::optional<TermsModP>* qa = nullptr) const {
        check_dense(a);
        check_dense(b);
        // Brown's evaluation and interpolation first, confirmed by multiplying back: far
        // cheaper than the subresultant sequence, whose inner degrees grow. It needs enough
        // lucky points, so small fields often fall back to the subresultant gcd.
        // The gcd alone first, confirmed by dividing both operands by it; then the gcd with its
        // cofactors, confirmed by multiplying back.
        if (!a.empty() && !b.empty())
            if (auto g = gcd::pgcd_only(pk.nvars, pk.bits, a, b, pk.nvars, m))
                if (auto q = divexact(a, *g); q && divexact(b, *g)) {
                    if (qa) *qa = std::move(q);
                    return monic(*g);
                }
        if (!a.empty() && !b.empty())
            if (auto r = gcd::pgcd(pk.nvars, pk.bits, a, b, pk.nvars, m);
                r && hensel::mul(r->g, r->ca, m) == a && hensel::mul(r->g, r->cb, m) == b)
                return monic(r->g);
        const rdense::Ring R(m);
        return rdense::to_words(pk.nvars, pk.bits,
                                R.gcd(rdense::from_words(pk.nvars, pk.bits, a), rdense::from_words(pk.nvars, pk.bits, b)));
    }

    // The image of f in x_w with every other variable j at pt[j].
    Uni image_in(const TermsModP& f, std::size_t w, const std::vector<std::uint64_t>& pt) const {
        Uni img;
        for (const auto& [word, c] : f) {
            std::uint64_t t = c;
            for (std::size_t j = 0; j < pk.nvars; ++j)
                if (j != w)
                    if (const std::uint64_t e = pk.field(word, j)) t = m.mul(t, m.pow(pt[j], e));
            const std::uint64_t e = pk.field(word, w);
            if (img.size() <= e) img.resize(e + 1, 0);
            img[e] = m.add(img[e], t);
        }
        nmod_poly::trim(img);
        return img;
    }

    // True when the gcd of all of cs is proved constant by images: for every variable w of
    // c_0, the images in x_w of c_0 and of a combination of the others, at a point where c_0
    // keeps its degree in x_w, have a constant gcd, so no common factor can involve x_w. The
    // point and the weights come from a generator of their own: the context's draws are
    // untouched.
    bool coprime_by_images(const std::vector<TermsModP>& cs) const {
        std::uint64_t s = IMAGE_SEED;
        auto next = [&] {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            return s;
        };
        std::vector<std::uint64_t> pt(pk.nvars), weight(cs.size());
        for (auto& x : pt) x = next() % p();
        for (auto& x : weight) x = next() % (p() - 1) + 1;
        for (std::size_t w = 0; w < pk.nvars; ++w) {
            const std::uint64_t d = deg(cs[0], w);
            if (d == 0) continue;
            const Uni ia = image_in(cs[0], w, pt);
            if (ia.size() != d + 1) return false;
            Uni ib;
            for (std::size_t i = 1; i < cs.size(); ++i) {
                const Uni ic = image_in(cs[i], w, pt);
                if (ib.size() < ic.size()) ib.resize(ic.size(), 0);
                for (std::size_t e = 0; e < ic.size(); ++e) ib[e] = m.add(ib[e], m.mul(weight[i], ic[e]));
            }
            nmod_poly::trim(ib);
            if (nmod_poly::gcd(ia, ib, m).size() != 1) return false;
        }
        return true;
    }

    TermsModP content_in(const TermsModP& f, std::size_t v) const {
        if (f.empty()) return {};
        std::vector<TermsModP> cs;
        for (std::uint64_t k = 0, d = deg(f, v); k <= d; ++k) {
            auto c = hensel::coeff(pk, f, v, k);
            if (!c.empty()) cs.push_back(std::move(c));
        }
        std::stable_sort(cs.begin(), cs.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
        // A nonzero constant coefficient makes the content 1.
        for (const auto& c : cs)
            if (is_constant(c)) return {{0, 1}};
        check_degrees(f);
        // Usually the content is 1, and coprime images settle that.
        if (cs.size() >= 2 && coprime_by_images(cs)) return {{0, 1}};
        TermsModP g = monic(cs[0]);
        // One gcd of the shortest coefficient with a combination of the others usually
        // settles it; past the first pair, one more gcd with a combination of the rest.
        if (cs.size() >= 3 && !is_constant(g))
            if (auto all = content_by_combination(cs, g, 1)) return std::move(*all);
        for (std::size_t i = 1; i < cs.size() && !is_constant(g); ++i) {
            g = gcd(g, cs[i]);
            if (i == 1 && cs.size() >= 4 && !is_constant(g))
                if (auto all = content_by_combination(cs, g, 2)) return std::move(*all);
        }
        return g;
    }

    // The monic gcd of all of cs, given g = gcd(c_0, ..., c_{s-1}) and at least two more c_i,
    // by one more gcd: h = gcd(g, c_s + 2 c_{s+1} + 3 c_{s+2} + ...) is a multiple of the gcd
    // of all, and equals it when it divides every c_i (a constant h proves the gcd constant).
    // Absent when the combination picked up a spurious factor.
    std::optional<TermsModP> content_by_combination(const std::vector<TermsModP>& cs, const TermsModP& g,
                                                    std::size_t s) const {
        TermsModP comb = cs[s];
        for (std::size_t i = s + 1; i < cs.size(); ++i)
            comb = hensel::add(comb, gcd::scale(cs[i], (i - s) % (p() - 1) + 1, m), p());
        // Before the first pair, the combination may hold what that pair never met.
        if (comb.empty() || (s == 1 && !dense_fits(comb))) return std::nullopt;
        TermsModP h = gcd(g, comb);
        if (is_constant(h)) return h;
        for (std::size_t i = s; i < cs.size(); ++i)
            if (!divexact(cs[i], h)) return std::nullopt;
        return h;
    }

    // The powers of each value of `point` up to its variable's degree in f.
    std::vector<std::vector<std::uint64_t>> powers(const TermsModP& f,
                                                   const std::vector<std::pair<std::size_t, std::uint64_t>>& point) const {
        std::vector<std::vector<std::uint64_t>> pw(point.size());
        for (std::size_t k = 0; k < point.size(); ++k) {
            const std::uint64_t d = deg(f, point[k].first), r = point[k].second % p();
            pw[k].resize(d + 1);
            pw[k][0] = m.reduce(1);
            for (std::uint64_t e = 1; e <= d; ++e) pw[k][e] = m.mul(pw[k][e - 1], r);
        }
        return pw;
    }

    TermsModP eval(const TermsModP& f, const std::vector<std::pair<std::size_t, std::uint64_t>>& point) const {
        if (point.empty()) return f;
        const auto pw = powers(f, point);
        TermsModP out;
        out.reserve(f.size());
        for (auto [w, c] : f) {
            for (std::size_t k = 0; k < point.size(); ++k) {
                const std::size_t v = point[k].first;
                const std::uint64_t e = pk.field(w, v);
                if (e == 0) continue;
                c = m.mul(c, pw[k][e]);
                w = pk.clear(w, v);
            }
            out.emplace_back(w, c);
        }
        return hensel::normalize(std::move(out), p());
    }

    // The dense image in x_v of f at `point`, which gives a value to every other variable of
    // f: the same as univ(eval(f, point)) without building and sorting the terms.
    Uni image_at(const TermsModP& f, std::size_t v, const std::vector<std::pair<std::size_t, std::uint64_t>>& point) const {
        const auto pw = powers(f, point);
        Uni img(f.empty() ? 0 : deg(f, v) + 1, 0);
        for (auto [w, c] : f) {
            for (std::size_t k = 0; k < point.size(); ++k)
                if (const std::uint64_t e = pk.field(w, point[k].first)) c = m.mul(c, pw[k][e]);
            auto& slot = img[pk.field(w, v)];
            slot = m.add(slot, c);
        }
        nmod_poly::trim(img);
        return img;
    }

    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

std::string point_text(const std::vector<std::pair<std::size_t, std::uint64_t>>& pt) {
    std::string s = "[";
    for (std::size_t i = 0; i < pt.size(); ++i)
        s += (i ? ", (" : "(") + std::to_string(pt[i].first) + ", " + std::to_string(pt[i].second) + ")";
    return s + "]";
}

// All s-element subsets of 0 .. count-1 in lexicographic order.
void subsets(std::size_t count, std::size_t s, std::size_t start, std::vector<std::size_t>& cur,
             std::vector<std::vector<std::size_t>>& out) {
    if (cur.size() == s) {
        out.push_back(cur);
        return;
    }
    for (std::size_t i = start; i < count; ++i) {
        cur.push_back(i);
        subsets(count, s, i + 1, cur, out);
        cur.pop_back();
    }
}

using Point = std::vector<std::pair<std::size_t, std::uint64_t>>;

// The degrees in x_v that a factor of a bivariate F (in x_v and y) can have: sums of degrees
// of the irreducible factors of every univariate image F(x_v, a) that keeps the degree o of
// F and stays square-free. The recombination only tries subsets of such a degree, and when
// no degree between 0 and o remains, F is irreducible. Both conclusions hold whatever the
// images, so the answers are those of the search without them.
class Degrees {
public:
    Degrees() = default;
    explicit Degrees(std::uint64_t o) : o_(o), sums_(o + 1, true) {}

    // Keeps the sums of the given factor degrees; whether some degree was ruled out.
    bool meet(const std::vector<std::uint64_t>& degs) {
        std::vector<bool> reach(o_ + 1, false);
        reach[0] = true;
        for (auto d : degs)
            for (std::uint64_t s = o_ + 1; s-- > d;)
                if (reach[s - d]) reach[s] = true;
        bool changed = false;
        for (std::uint64_t s = 0; s <= o_; ++s)
            if (sums_[s] && !reach[s]) sums_[s] = false, changed = true;
        return changed;
    }
    bool possible(std::uint64_t e) const { return sums_.empty() || (e <= o_ && sums_[e]); }
    bool irreducible() const {
        for (std::uint64_t s = 1; s < o_; ++s)
            if (sums_[s]) return false;
        return !sums_.empty();
    }

private:
    std::uint64_t o_ = 0;
    std::vector<bool> sums_;
};

// Images of F at up to EXTRA_IMAGES further values of y (from a generator of their own, so
// the context's draws are untouched), after the one that gave the factors U; the search stops
// early once STALE_IMAGES images in a row ruled nothing out.
Degrees possible_degrees(const Ctx& C, const TermsModP& F, std::size_t v, std::size_t y, const std::vector<Uni>& U) {
    const std::uint64_t o = C.deg(F, v);
    Degrees out(o);
    std::vector<std::uint64_t> degs;
    for (const auto& u : U) degs.push_back(u.size() - 1);
    out.meet(degs);
    std::uint64_t s = DEGREE_SEED;
    for (int tries = 0, good = 0, stale = 0;
         tries < 4 * EXTRA_IMAGES && good < EXTRA_IMAGES && stale < STALE_IMAGES && !out.irreducible(); ++tries) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        Uni u = C.image_at(F, v, {{y, s % C.p()}});
        if (u.size() != o + 1) continue;
        if (nmod_poly::gcd(u, nmod_poly::derivative(u, C.m), C.m).size() != 1) continue;
        ++good;
        stale = out.meet(poly::ddf_degrees(nmod_poly::scale(u, *C.m.inv(u.back()), C.m), C.p())) ? 0 : stale + 1;
    }
    return out;
}

// A necessary condition for a recombination candidate, read off univariate images in y. The
// candidate of a subset S is c = lc_v(G) prod_{i in S} L_i truncated below y^k; when h, c
// made primitive and monic in x_v, divides G, then c = u(y) h with u | lc_v(G), so for any
// value x0 of x_v, c(x0, y) divides lc_v(G)(y) G(x0, y). Testing that takes a product of
// series in y and one univariate division instead of products of bivariate polynomials; a
// subset that fails it cannot divide, so the search finds what it would find without it.
class Screen {
public:
    Screen(const Ctx& C, std::size_t v, std::size_t y, std::uint64_t k) : C_(C), v_(v), y_(y), k_(k) {}

    // The images of G and of the remaining lifted factors at a point x0 where G(x0, y) != 0.
    void reset(const TermsModP& G, const std::vector<TermsModP>& left) {
        std::uint64_t s = SCREEN_SEED;
        target_.clear();
        for (int tries = 0; tries < 8 && target_.empty(); ++tries) {
            s ^= s << 13;
            s ^= s >> 7;
            s ^= s << 17;
            x0_ = s % C_.p();
            target_ = image(G);
        }
        lc_ = hensel::univ(C_.pk, hensel::coeff(C_.pk, G, v_, C_.deg(G, v_)), y_);
        target_ = nmod_poly::mul(target_, lc_, C_.m);
        images_.clear();
        for (const auto& L : left) images_.push_back(image(L));
    }

    bool may_divide(const std::vector<std::size_t>& S) const {
        if (target_.empty()) return true;
        Uni c = lc_;
        for (auto i : S) {
            c = nmod_poly::mul(c, images_[i], C_.m);
            if (c.size() > k_) c.resize(k_);
            nmod_poly::trim(c);
        }
        if (c.empty()) return true;
        return nmod_poly::divrem(target_, c, C_.m).second.empty();
    }

private:
    static constexpr std::uint64_t SCREEN_SEED = 0x2545f4914f6cdd1dULL;

    Uni image(const TermsModP& f) const { return C_.image_at(f, y_, {{v_, x0_}}); }

    const Ctx& C_;
    std::size_t v_, y_;
    std::uint64_t k_, x0_ = 0;
    Uni lc_, target_;
    std::vector<Uni> images_;
};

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
    TermsModP F2s = F2, lcs = lc;
    for (const auto& [w, c] : point) {
        F2s = hensel::taylor_shift(C.pk, F2s, w, c, C.m);
        lcs = hensel::taylor_shift(C.pk, lcs, w, c, C.m);
    }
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
    std::vector<TermsModP> gs;
    for (auto g : *lifted) {
        for (const auto& [w, c] : point) g = hensel::taylor_shift(C.pk, g, w, c ? p - c : 0, C.m);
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
    if (std::max<std::uint64_t>(bitlen((r + 1) * D), 1) >= C.pk.bits) throw Fail{TOO_WIDE};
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

// Extra powers of y in the lift for the linear algebra of `blocks_by_traces`: enough that the
// equations (o per power and point) outnumber the r unknowns a few times over.
std::uint64_t trace_margin(std::size_t r, std::uint64_t o) { return std::max<std::uint64_t>(2, (4 * r + o - 1) / o); }

// The partition of the lifted factors L_i (monic in x_v, known below y^sigma) of F into the
// images of the irreducible factors of F, by the linear algebra of logarithmic derivatives
// (Belabas, van Hoeij, Kluners and Steel; Lecerf): for a factor h of F whose images are the
// L_i with i in B, sum_{i in B} F (d L_i / dx_v) / L_i = (F / h) dh/dx_v is a polynomial of
// y-degree at most dy = deg_y F. So the 0/1 vector of B lies in the kernel of the map that
// sends mu to the coefficients of y^j, dy < j < sigma, of sum_i mu_i F L_i' / L_i, taken
// here at several values x0 of x_v. When that kernel has a basis of disjoint 0/1 vectors
// covering every factor, every block of the true partition is a union of its blocks; the
// caller's divisions then show that they are the same. Absent when the kernel has no such
// basis (too few equations, or a small characteristic).
std::optional<std::vector<std::vector<std::size_t>>> blocks_by_traces(const Ctx& C, const TermsModP& F, std::size_t v,
                                                                       std::size_t y, std::uint64_t dy, std::uint64_t sigma,
                                                                       const std::vector<TermsModP>& lifted) {
    const std::size_t r = lifted.size();
    const std::uint64_t o = C.deg(F, v), p = C.p(), window = sigma - dy - 1;
    if (window == 0) return std::nullopt;
    const std::size_t points = std::min<std::uint64_t>(o, (4 * r + window - 1) / window);
    nmod_mat::Rows rows;
    std::uint64_t s = TRACE_SEED;
    std::vector<std::uint64_t> used;
    for (int tries = 0; used.size() < points && tries < 4 * static_cast<int>(points) + 16; ++tries) {
        interrupt::poll();
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        const std::uint64_t x0 = s % p;
        if (std::find(used.begin(), used.end(), x0) != used.end()) continue;
        // L_i(x0, y) and its x_v-derivative at x0, as series in y.
        std::vector<std::uint64_t> pw{1};
        for (std::uint64_t e = 1; e <= o; ++e) pw.push_back(C.m.mul(pw.back(), x0));
        std::vector<Uni> a(r, Uni(sigma, 0)), b(r, Uni(sigma, 0));
        bool usable = true;
        for (std::size_t i = 0; i < r && usable; ++i) {
            for (const auto& [w, c] : lifted[i]) {
                const std::uint64_t e = C.pk.field(w, v), n = C.pk.field(w, y);
                if (n >= sigma) continue;
                a[i][n] = C.m.add(a[i][n], C.m.mul(c, pw[e]));
                if (e > 0) b[i][n] = C.m.add(b[i][n], C.m.mul(C.m.mul(c, e % p), pw[e - 1]));
            }
            usable = a[i][0] != 0;
        }
        if (!usable) continue;
        used.push_back(x0);
        const Uni Fx = C.image_at(F, y, {{v, x0}});
        std::vector<Uni> T(r);
        for (std::size_t i = 0; i < r; ++i) {
            nmod_poly::trim(b[i]);
            Uni t = nmod_poly::mul(nmod_poly::mul(Fx, b[i], C.m), nmod_poly::inv_series(a[i], sigma, C.m), C.m);
            t.resize(sigma, 0);
            T[i] = std::move(t);
        }
        for (std::uint64_t j = dy + 1; j < sigma; ++j) {
            nmod_mat::Row row(r);
            for (std::size_t i = 0; i < r; ++i) row[i] = T[i][j];
            rows.push_back(std::move(row));
        }
    }
    if (used.size() < points) return std::nullopt;
    // The kernel's reduced echelon basis: a partition when every column holds exactly one 1
    // and nothing else is nonzero.
    const nmod_mat::Rows kernel = nmod_mat::kernel(rows, r, C.m);
    if (kernel.empty()) return std::nullopt;
    const nmod_mat::Rref basis = nmod_mat::rref(kernel, C.m);
    std::vector<std::vector<std::size_t>> blocks(basis.rows.size());
    std::vector<int> owner(r, 0);
    for (std::size_t b = 0; b < basis.rows.size(); ++b)
        for (std::size_t i = 0; i < r; ++i) {
            const std::uint64_t x = basis.rows[b][i];
            if (x == 0) continue;
            if (x != 1) return std::nullopt;
            blocks[b].push_back(i);
            ++owner[i];
        }
    for (auto c : owner)
        if (c != 1) return std::nullopt;
    return blocks;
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

// The bivariate factor that the lifted factors S stand for when they are the images of a
// factor of G: lc_v(G) times their product below y^k, made primitive in x_v and monic.
TermsModP candidate(const Ctx& C, const TermsModP& G, const std::vector<TermsModP>& left,
                    const std::vector<std::size_t>& S, std::size_t v, std::size_t y, std::uint64_t k) {
    TermsModP cand = hensel::coeff(C.pk, G, v, C.deg(G, v));
    for (auto i : S) cand = hensel::mul_trunc(C.pk, cand, left[i], v, y, k - 1, C.m);
    auto cq = C.divexact(cand, C.content_in(cand, v));
    if (!cq) throw Fail{"content"};
    return C.monic(*cq);
}

// Recombination of the lifted factors of F by trial division, smallest subsets first: each
// subset whose candidate divides what is left of F gives a factor and leaves the search; the
// rest, when not constant, is the last factor.
std::vector<TermsModP> recombine(const Ctx& C, TermsModP G, std::vector<TermsModP> left, std::size_t v, std::size_t y,
                                 std::uint64_t k, const Degrees& degrees) {
    std::vector<TermsModP> found;
    Screen screen(C, v, y, k);
    screen.reset(G, left);
    for (std::size_t s = 1; 2 * s <= left.size();) {
        std::vector<std::vector<std::size_t>> sets;
        std::vector<std::size_t> cur;
        subsets(left.size(), s, 0, cur, sets);
        bool hit = false;
        for (const auto& S : sets) {
            interrupt::poll();
            std::uint64_t e = 0;
            for (auto i : S) e += C.deg(left[i], v);
            if (!degrees.possible(e) || !screen.may_divide(S)) continue;
            const TermsModP h = candidate(C, G, left, S, v, y, k);
            auto q = C.divexact(G, h);
            if (!q) continue;
            found.push_back(h);
            G = std::move(*q);
            std::vector<TermsModP> rest;
            for (std::size_t i = 0; i < left.size(); ++i)
                if (std::find(S.begin(), S.end(), i) == S.end()) rest.push_back(std::move(left[i]));
            left = std::move(rest);
            screen.reset(G, left);
            hit = true;
            break;
        }
        if (!hit) ++s;
    }
    if (!is_constant(G)) found.push_back(C.monic(G));
    return found;
}

// The result of `recombine` from a partition of the lifted factors into the images of the
// factors of F, each block checked by the same division. The search above meets the blocks
// in a fixed order: at subset size s it takes the block of size s whose first factor comes
// first (blocks are disjoint, so that is the first in lexicographic order; no union of
// several blocks has size s, since the smaller ones are gone), and it stops once twice s
// exceeds the factors left, when at most one block remains. Absent when a block does not
// divide: the partition was not that of the factors.
std::optional<std::vector<TermsModP>> take_blocks(const Ctx& C, TermsModP G, std::size_t v, std::size_t y,
                                                  std::uint64_t k, const std::vector<TermsModP>& lifted,
                                                  std::vector<std::vector<std::size_t>> blocks) {
    std::vector<TermsModP> found;
    std::vector<std::size_t> left(lifted.size());
    for (std::size_t i = 0; i < left.size(); ++i) left[i] = i;
    for (std::size_t s = 1; 2 * s <= left.size();) {
        auto it = std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.size() == s; });
        if (it == blocks.end()) {
            ++s;
            continue;
        }
        for (auto b = it; b != blocks.end(); ++b)
            if (b->size() == s && b->front() < it->front()) it = b;
        interrupt::poll();
        const TermsModP h = candidate(C, G, lifted, *it, v, y, k);
        auto q = C.divexact(G, h);
        if (!q) return std::nullopt;
        found.push_back(h);
        G = std::move(*q);
        std::erase_if(left, [&](std::size_t i) { return std::binary_search(it->begin(), it->end(), i); });
        blocks.erase(it);
    }
    if (!is_constant(G)) found.push_back(C.monic(G));
    return found;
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
        if (std::max<std::uint64_t>(bitlen((4 * k + 4) * E), 1) + 2 > C.pk.bits) continue;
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

qn::Result<Factored> factor_p(const ZPoly& f, std::uint64_t p) {
    if (p >= (std::uint64_t{1} << 32)) return qn::err("factorization over GF(p) for p >= 2^32 is not in the engine");
    if (f.is_zero()) return qn::err("factor(0)");
    const std::size_t n = f.nvars;
    const std::uint32_t N = static_cast<std::uint32_t>(std::min<std::size_t>(64 / std::max<std::size_t>(n, 1), 32));
    std::uint64_t D = 0;
    for (auto d : f.degrees()) D = std::max(D, d);
    if (std::max<std::uint64_t>(bitlen(D), 1) + 2 > N) return qn::err(TOO_WIDE);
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
            rec(C, std::move(g), 1, list);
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
