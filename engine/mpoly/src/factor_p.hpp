#pragma once
// The factorisation over GF(p): the context of one factorisation (modulus, packing, generator,
// budget) with its toolbox, shared by the entry and recursion (factor_p.cpp) and the
// recombination of lifted bivariate factors (factor_p_recombine.cpp).
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arith/nmod_poly.hpp"
#include "bigint/xorshift.hpp"
#include "hensel.hpp"
#include "mpoly/gcd.hpp"

namespace mpoly::factor_p {

using hensel::TermsModP;
using hensel::Uni;
using Point = std::vector<std::pair<std::size_t, std::uint64_t>>;

inline constexpr const char* SMALL_FIELD = "factorization over this small field (no good evaluation point) is not in the engine";
inline constexpr const char* NO_LUCKY = "factorization over GF(p): no lucky evaluation (not in the engine)";
inline constexpr const char* TOO_WIDE = "exponents too large to pack";
inline constexpr const char* TOO_LARGE = "factorization: polynomial too large for the engine";
// Calls of the bivariate-image factoriser allowed in one factorisation.
inline constexpr std::uint32_t BUDGET = 40;
inline constexpr std::uint64_t SEED = 0x9E3779B97F4A7C15ULL;
// The seed of the points of the coprimality test of contents.
inline constexpr std::uint64_t IMAGE_SEED = 0x2545f4914f6cdd1dULL;
inline constexpr int PASSES = 30;
inline constexpr int SUBSTITUTIONS = 6;
// Above this many lifted factors, the recombination looks for the partition by linear algebra
// first (the subsets to try grow like 2^r).
inline constexpr std::size_t TRACE_MIN_FACTORS = 6;
// Univariate images of the square-free test of a recursion level.
inline constexpr int SQUAREFREE_TRIES = 8;
// Univariate images are dense: degrees beyond this are refused up front.
inline constexpr std::uint64_t MAX_DEGREE = std::uint64_t{1} << 16;

struct Fail {
    std::string message;
};

inline bool is_constant(const TermsModP& f) {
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

    std::uint64_t draw() { return nmod::xorshift_next(rng) % p(); }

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
        return monic(gcd::gcd_modp(pk.nvars, pk.bits, a, b, m, qa));
    }

    // The image of f in x_w with every other variable j at pt[j]: by image_at's tables of
    // powers while the degrees in f stay within MAX_DEGREE, else with powers one by one.
    Uni image_in(const TermsModP& f, std::size_t w, const std::vector<std::uint64_t>& pt) const {
        std::vector<std::pair<std::size_t, std::uint64_t>> point;
        bool tables = true;
        for (std::size_t j = 0; j < pk.nvars; ++j)
            if (j != w) {
                point.emplace_back(j, pt[j]);
                tables = tables && deg(f, j) <= MAX_DEGREE;
            }
        if (tables) return image_at(f, w, point);
        Uni img;
        for (const auto& [word, c] : f) {
            std::uint64_t t = c;
            for (std::size_t k = 0; k < point.size(); ++k)
                if (const std::uint64_t e = pk.field(word, point[k].first)) t = m.mul(t, m.pow(point[k].second, e));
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
        auto next = [&] { return nmod::xorshift_next(s); };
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

// The degrees in x_v that a factor of the bivariate F can have, from the factors U of one
// univariate image in x_v and a few more images.
Degrees possible_degrees(const Ctx& C, const TermsModP& F, std::size_t v, std::size_t y, const std::vector<Uni>& U);

// Extra powers of y that the lift needs for the linear algebra of `blocks_by_traces`.
std::uint64_t trace_margin(std::size_t r, std::uint64_t o);

// The partition of the lifted factors (known below y^sigma) into the images of the
// irreducible factors of F, by linear algebra; absent when not found.
std::optional<std::vector<std::vector<std::size_t>>> blocks_by_traces(const Ctx& C, const TermsModP& F, std::size_t v,
                                                                       std::size_t y, std::uint64_t dy, std::uint64_t sigma,
                                                                       const std::vector<TermsModP>& lifted);

// The bivariate factors of F (shifted to y = 0) from its lifted factors, found by trial
// division of subsets, smallest first; and the same list from a partition found otherwise,
// absent when a block does not divide.
std::vector<TermsModP> recombine(const Ctx& C, TermsModP G, std::vector<TermsModP> left, std::size_t v, std::size_t y,
                                 std::uint64_t k, const Degrees& degrees);
std::optional<std::vector<TermsModP>> take_blocks(const Ctx& C, TermsModP G, std::size_t v, std::size_t y,
                                                  std::uint64_t k, const std::vector<TermsModP>& lifted,
                                                  std::vector<std::vector<std::size_t>> blocks);

}  // namespace mpoly::factor_p
