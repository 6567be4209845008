// The recombination of the lifted bivariate factors of the factorisation over GF(p): the
// degrees a factor can have (from further univariate images), a screen of subsets by
// univariate images, trial division of subsets smallest first, and the partition into
// factors by the linear algebra of logarithmic derivatives when the lifted factors are many.
#include "factor_p.hpp"

#include "arith/nmod_mat.hpp"
#include "core/interrupt.hpp"
#include "poly/modp.hpp"

namespace mpoly::factor_p {

namespace {

// Further univariate images that narrow the degrees of the factors of a bivariate image, and
// the seed of their points.
constexpr int EXTRA_IMAGES = 8;
constexpr int STALE_IMAGES = 3;
constexpr std::uint64_t DEGREE_SEED = 0x9E3779B97F4A7C15ULL ^ 0x2545f4914f6cdd1dULL;
// The seed of the points of the linear algebra of the recombination.
constexpr std::uint64_t TRACE_SEED = 0x2545f4914f6cdd1dULL ^ 0x5851f42d4c957f2dULL;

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
            x0_ = nmod::xorshift_next(s) % C_.p();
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

}  // namespace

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
        Uni u = C.image_at(F, v, {{y, nmod::xorshift_next(s) % C.p()}});
        if (u.size() != o + 1) continue;
        if (nmod_poly::gcd(u, nmod_poly::derivative(u, C.m), C.m).size() != 1) continue;
        ++good;
        stale = out.meet(poly::ddf_degrees(nmod_poly::scale(u, *C.m.inv(u.back()), C.m), C.p())) ? 0 : stale + 1;
    }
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
        const std::uint64_t x0 = nmod::xorshift_next(s) % p;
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

}  // namespace mpoly::factor_p
