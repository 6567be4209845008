/*
 * Lets permutations act on monomials and on linear forms, and builds invariants of a subgroup from
 * short seed texts. Images are brought to a sorted normal form, so that the orbit searches can
 * recognise repeats by plain equality in a hash set. Rebuilding an invariant parses the seed,
 * shifts its points from 1-based to 0-based and closes it under the generators. The coset
 * representative and the conjugation defined here use the same image arrays, in which a product
 * applies its left factor first.
 */
#include <algorithm>
#include <charconv>
#include <string>
#include <unordered_set>

#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "galois/invariant.hpp"

namespace galois {

std::size_t MonomialHash::operator()(const Monomial& m) const noexcept {
    std::size_t h = m.size();
    for (auto [p, e] : m) h = (h ^ (std::size_t{p} << 8 | e)) * 0x100000001b3ULL;
    return h;
}

std::size_t FormHash::operator()(const LinearForm& f) const noexcept {
    std::size_t h = f.u.size() * 31 + f.v.size();
    for (auto x : f.u) h = (h ^ x) * 0x100000001b3ULL;
    // The extra round marks the border between the two sides, so that moving a point from one side
    // to the other changes what is hashed.
    h = (h ^ 0xff) * 0x100000001b3ULL;
    for (auto x : f.v) h = (h ^ x) * 0x100000001b3ULL;
    return h;
}

namespace {

std::uint8_t image(const Perm& q, std::uint8_t i) {
    qn::check(i < q.images.size(), "index out of bounds: an invariant point beyond the permutation");
    return static_cast<std::uint8_t>(q.images[i]);
}

}  // namespace

// The result is sorted because equal monomials must compare equal. Under the images 2, 1, 0 the
// pairs (0,1), (2,3) become (0,3), (2,1).
Monomial act(const Monomial& mono, const Perm& q) {
    Monomial r;
    r.reserve(mono.size());
    for (auto [p, e] : mono) r.emplace_back(image(q, p), e);
    std::sort(r.begin(), r.end());
    return r;
}

std::vector<std::uint8_t> map_set(const std::vector<std::uint8_t>& set, const Perm& q) {
    std::vector<std::uint8_t> r;
    r.reserve(set.size());
    for (auto p : set) r.push_back(image(q, p));
    std::sort(r.begin(), r.end());
    return r;
}

// Each image is stored with its smaller side first, and every swap negates the form, so the flag
// tells whether the product as a whole changed sign. Exchanging 0 and 1 in the form {0} / {1}
// gives back the same form with the flag set.
std::pair<std::vector<LinearForm>, bool> act_atoms(const std::vector<LinearForm>& forms, const Perm& q) {
    std::vector<LinearForm> out;
    out.reserve(forms.size());
    bool flag = false;
    for (const auto& f : forms) {
        LinearForm m{map_set(f.u, q), map_set(f.v, q)};
        if (!(m.u < m.v)) {
            std::swap(m.u, m.v);
            flag = !flag;
        }
        out.push_back(std::move(m));
    }
    std::sort(out.begin(), out.end());
    return {std::move(out), flag};
}

// Collects images breadth first, with the list serving as its own queue. The flag is true if a
// further image was found when the list was already at the limit; the list is then incomplete.
std::pair<bool, std::vector<Monomial>> orbit(const Monomial& mono, const std::vector<Perm>& gens,
                                             std::size_t limit) {
    std::vector<Monomial> list{mono};
    std::unordered_set<Monomial, MonomialHash> seen{mono};
    for (std::size_t j = 0; j < list.size(); ++j) {
        interrupt::poll_every(j, 255);
        for (const auto& g : gens) {
            Monomial img = act(list[j], g);
            if (seen.insert(img).second) {
                if (list.size() >= limit) return {true, std::move(list)};
                list.push_back(std::move(img));
            }
        }
    }
    return {false, std::move(list)};
}

// Picks one representative of the coset H p, the same for every p in it. Level by level it
// multiplies on the left by an element of H so that the base point gets the smallest image
// possible. If H swaps 0 and 1 with base point 0, the images 2, 0, 1 become 0, 2, 1. The levels
// must be taken in chain order, as later ones leave the earlier base points alone.
Perm canonical(const Perm& p, const std::vector<group::Level>& levels) {
    Perm q = p;
    std::vector<std::uint32_t> tmp(q.images.size());
    for (const auto& level : levels) {
        std::uint32_t best = level.orbit.front();
        for (auto c : level.orbit)
            if (q.images[c] < q.images[best]) best = c;
        if (best == level.base_point) continue;
        const auto& u = level.transversal[best]->first;
        // (u q)[i] = q[u[i]]
        for (std::size_t i = 0; i < tmp.size(); ++i) tmp[i] = q.images[u.images[i]];
        q.images.swap(tmp);
    }
    return q;
}

// Applies c, then p, then the inverse of c. If c takes new labels to old ones, the result is p
// written in the new labels.
Perm conjf(const Perm& p, const Perm& c) {
    const std::size_t n = p.images.size();
    qn::check(c.images.size() == n, "index out of bounds: conjugation of permutations of different degrees");
    std::vector<std::uint32_t> cinv(n);
    for (std::size_t i = 0; i < n; ++i) cinv[c.images[i]] = static_cast<std::uint32_t>(i);
    Perm r;
    r.images.resize(n);
    for (std::size_t i = 0; i < n; ++i) r.images[i] = cinv[p.images[c.images[i]]];
    return r;
}

Invariant Invariant::relabel(const Perm& q) const {
    Invariant r;
    r.terms.reserve(terms.size());
    for (const auto& t : terms) r.terms.push_back(act(t, q));
    // The sides are mapped without swapping them, since a swap would change the sign of the
    // product and there is no flag here to record it.
    for (const auto& f : forms) r.forms.push_back({map_set(f.u, q), map_set(f.v, q)});
    for (const auto& f : seed_forms) r.seed_forms.push_back({map_set(f.u, q), map_set(f.v, q)});
    r.degree = degree;
    r.max_exponent = max_exponent;
    return r;
}

namespace {

// An unsigned 8-bit decimal with an optional leading '+'.
std::optional<std::uint8_t> byte(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    unsigned v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<unsigned>(c - '0');
        // Testing after every digit keeps v below 2560, so that even a long run of digits cannot
        // overflow.
        if (v > 255) return std::nullopt;
    }
    return static_cast<std::uint8_t>(v);
}

// The pieces are views into s, so the text must outlive them.
std::vector<std::string_view> words(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; };
    while (i < s.size()) {
        while (i < s.size() && space(s[i])) ++i;
        std::size_t j = i;
        while (j < s.size() && !space(s[j])) ++j;
        if (j > i) out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

// Reads points joined by dots and makes them 0-based: "1.3.4" gives 0, 2, 3. An empty piece, as in
// "1..3", makes the whole side fail.
std::optional<std::vector<std::uint8_t>> side(std::string_view s) {
    std::vector<std::uint8_t> out;
    if (s.empty()) return std::nullopt;
    for (;;) {
        const std::size_t d = s.find('.');
        const auto b = byte(s.substr(0, d));
        if (!b) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(*b - 1));
        if (d == std::string_view::npos) return out;
        s.remove_prefix(d + 1);
    }
}

}  // namespace

// The sign flag is dropped, so a form and its negative count as one and the orbit is taken up to
// sign.
std::vector<LinearForm> form_orbit(const LinearForm& f, const std::vector<Perm>& gens) {
    std::vector<LinearForm> list{f};
    std::unordered_set<LinearForm, FormHash> seen{f};
    for (std::size_t j = 0; j < list.size(); ++j) {
        interrupt::poll_every(j, 255);
        for (const auto& g : gens) {
            auto img = std::move(act_atoms({list[j]}, g).first.front());
            if (seen.insert(img).second) list.push_back(std::move(img));
        }
    }
    return list;
}

// A seed starts with "m" for a sum over the orbit of one monomial or "p" for a product of linear
// forms. "m 2^1 1^3" gives the monomial (0,3), (1,1) with degree 4 and largest exponent 3. A
// malformed seed, or a point beyond the degree of the generators, gives no result.
std::optional<Invariant> Invariant::rebuild(std::string_view seed, const std::vector<Perm>& h_gens) {
    const auto pieces = words(seed);
    if (pieces.empty() || (pieces[0] != "m" && pieces[0] != "p")) return std::nullopt;
    Invariant inv;
    if (pieces[0] == "m") {
        if (pieces.size() < 2) return std::nullopt;
        Monomial m;
        for (std::size_t i = 1; i < pieces.size(); ++i) {
            const std::size_t c = pieces[i].find('^');
            if (c == std::string_view::npos) return std::nullopt;
            const auto p = byte(pieces[i].substr(0, c));
            const auto e = byte(pieces[i].substr(c + 1));
            if (!p || !e) return std::nullopt;
            m.emplace_back(static_cast<std::uint8_t>(*p - 1), *e);
        }
        std::sort(m.begin(), m.end());
        std::uint32_t degree = 0;
        std::uint8_t max_e = 0;
        for (auto [p, e] : m) {
            degree += e;
            max_e = std::max(max_e, e);
        }
        for (auto [p, e] : m)
            if (!h_gens.empty() && p >= h_gens.front().images.size()) return std::nullopt;
        inv.terms = orbit(m, h_gens).second;
        inv.degree = degree;
        inv.max_exponent = max_e;
        return inv;
    }
    std::vector<LinearForm> seeds;
    for (std::size_t i = 1; i < pieces.size(); ++i) {
        const std::size_t s = pieces[i].find('/');
        if (s == std::string_view::npos) return std::nullopt;
        auto a = side(pieces[i].substr(0, s));
        auto b = side(pieces[i].substr(s + 1));
        if (!a || !b) return std::nullopt;
        if (!(*a < *b)) std::swap(*a, *b);
        for (auto x : *a)
            if (!h_gens.empty() && x >= h_gens.front().images.size()) return std::nullopt;
        for (auto x : *b)
            if (!h_gens.empty() && x >= h_gens.front().images.size()) return std::nullopt;
        seeds.push_back({std::move(*a), std::move(*b)});
    }
    for (const auto& f : seeds) {
        auto orb = form_orbit(f, h_gens);
        inv.forms.insert(inv.forms.end(), orb.begin(), orb.end());
        inv.seed_forms.push_back(f);
    }
    // Every form is linear, so the degree of the product is the number of forms, and the first
    // powers of the roots are enough to evaluate it.
    inv.degree = static_cast<std::uint32_t>(inv.forms.size());
    inv.max_exponent = 1;
    return inv;
}

}  // namespace galois
