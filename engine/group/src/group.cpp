/*
 * Answers questions about a permutation group held in two forms, a generator list and a stabiliser
 * chain, which must describe the same group because some queries read one and some the other.
 * Construction validates the input and builds the chain; membership, normality and enumeration
 * then use the chain, while orbits and the commutation test use the generators. Point stabilisers
 * are cut from a chain that starts at the wanted point. Commutators feed the normal closure to
 * give the derived subgroup, and repeating that gives the derived series and the solvability test.
 */
#include "group/group.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "core/interrupt.hpp"

namespace group {

qn::Result<Group> Group::with_base(std::uint32_t n, std::vector<Perm> gens,
                                   const std::vector<std::uint32_t>& base, std::uint64_t room) {
    // Degrees and base points are tested here so that bad input comes back as an error result;
    // Chain::new_chain enforces the same conditions with qn::check.
    for (const Perm& g : gens)
        if (g.degree() != n)
            return qn::err("a generator has degree " + std::to_string(g.degree()) + ", not " +
                           std::to_string(n));
    for (std::uint32_t b : base)
        if (b >= n)
            return qn::err("point " + std::to_string(b) + " is outside 0.." + std::to_string(n));
    Group g;
    try {
        g.chain = Chain::new_chain(n, gens, base, room);
    } catch (const TooLarge& e) {
        return qn::err(e.what());
    }
    // The move has to follow the chain's construction, which reads the generators.
    g.gens = std::move(gens);
    g.degree = n;
    return g;
}

namespace {

// Inside the queries the generators and base points are valid, so the only refusal left is a
// chain too large for memory: it unwinds as such.
Group built(qn::Result<Group> r) {
    if (!r) throw TooLarge(r.error());
    return std::move(r).value();
}

}  // namespace

bool Group::contains(const std::vector<std::uint32_t>& images) const {
    if (images.size() != degree) return false;
    auto p = Perm::from_images(images);
    return p.ok() && chain.contains(p.value());
}

bool Group::contains_group(const std::vector<Perm>& perms) const {
    // Generators suffice, since the group is closed under products and inverses. An empty list
    // gives true.
    for (const Perm& p : perms)
        if (!chain.contains(p)) return false;
    return true;
}

bool Group::is_normal(const Group& sub) const {
    // Conjugating generators by generators is enough in a finite group, where inverses are powers.
    // Whether sub lies inside this group is not tested.
    for (const Perm& h : sub.gens)
        for (const Perm& x : gens) {
            interrupt::poll();
            if (!sub.chain.contains(h.conj(x))) return false;
        }
    return true;
}

std::optional<std::vector<Perm>> Group::elements(std::uint64_t limit) const {
    // Tested before the list is built, since the list holds one permutation per group element.
    if (order() > limit) return std::nullopt;
    std::vector<Perm> list{Perm::identity(degree)};
    // Each element is a unique product of one representative per level, taken deepest first. With
    // orbit lengths 3 and 2, the list grows from 1 to 2 to 6. The identity stays first, because
    // each orbit starts at its base point.
    for (std::size_t i = chain.levels.size(); i-- > 0;) {
        const Level& lv = chain.levels[i];
        std::vector<Perm> next;
        next.reserve(list.size() * lv.orbit.size());
        for (const Perm& p : list)
            for (std::uint32_t x : lv.orbit) {
                interrupt::poll_every(next.size(), 1023);
                next.push_back(p.mul(lv.transversal[x]->first));
            }
        list = std::move(next);
    }
    return list;
}

std::vector<std::uint32_t> Group::orbit(std::uint32_t p) const {
    qn::check(p < degree, "orbit of a point outside the degree");
    std::vector<char> seen(degree, 0);
    std::vector<std::uint32_t> orb{p};
    seen[p] = 1;
    for (std::size_t i = 0; i < orb.size(); ++i) {
        interrupt::poll_every(i, 1023);
        for (const Perm& g : gens) {
            const std::uint32_t x = g.images[orb[i]];
            if (!seen[x]) {
                seen[x] = 1;
                orb.push_back(x);
            }
        }
    }
    // Callers take front() as the smallest point of the orbit.
    std::sort(orb.begin(), orb.end());
    return orb;
}

std::vector<std::vector<std::uint32_t>> Group::orbits() const {
    std::vector<char> covered(degree, 0);
    std::vector<std::vector<std::uint32_t>> out;
    for (std::uint32_t p = 0; p < degree; ++p) {
        if (covered[p]) continue;
        auto o = orbit(p);
        for (auto x : o) covered[x] = 1;
        out.push_back(std::move(o));
    }
    return out;
}

Group Group::stabilizer(std::uint32_t p) const {
    qn::check(p < degree, "stabiliser of a point outside the degree");
    // Level 1 of a chain based at p generates the stabiliser of p, so a chain that already starts
    // there is reused. Otherwise one is built with p as first base point, within the room this
    // chain has left. With fewer than two levels the stabiliser is trivial and gets no generators.
    const bool reuse = !chain.levels.empty() && chain.levels[0].base_point == p;
    Group own;
    if (!reuse) own = built(with_base(degree, gens, {p}, chain.room));
    const Chain& c = reuse ? chain : own.chain;
    Group s;
    s.degree = degree;
    s.chain.degree = degree;
    s.chain.room = c.room;
    if (c.levels.size() >= 2) s.gens = c.levels[1].strong_gens;
    s.chain.levels.assign(c.levels.begin() + std::min<std::size_t>(1, c.levels.size()),
                          c.levels.end());
    return s;
}

bool Group::is_abelian() const {
    for (std::size_t i = 0; i < gens.size(); ++i)
        for (std::size_t j = i + 1; j < gens.size(); ++j) {
            interrupt::poll();
            if (gens[i].mul(gens[j]) != gens[j].mul(gens[i])) return false;
        }
    return true;
}

Group Group::derived_subgroup() const {
    std::vector<Perm> comms;
    for (std::size_t i = 0; i < gens.size(); ++i)
        for (std::size_t j = i + 1; j < gens.size(); ++j) {
            interrupt::poll();
            const Perm& a = gens[i];
            const Perm& b = gens[j];
            Perm c = a.inv().mul(b.inv()).mul(a).mul(b);
            if (!c.is_identity()) comms.push_back(std::move(c));
        }
    return normal_closure(comms);
}

namespace {
bool trivial_gens(const Group& g) {
    return std::all_of(g.gens.begin(), g.gens.end(), [](const Perm& p) { return p.is_identity(); });
}
}  // namespace

std::vector<Group> Group::derived_series() const {
    std::vector<Group> series{*this};
    for (;;) {
        Group d = series.back().derived_subgroup();
        // An equal order means the derived subgroup is the group itself, so the series stops
        // without repeating it. The symmetric group on 4 points gives orders 24, 12, 4, 1, while
        // the alternating group on 5 points stays at 60 and is not solvable.
        if (d.order() == series.back().order()) break;
        series.push_back(std::move(d));
        if (trivial_gens(series.back())) break;
    }
    return series;
}

bool Group::is_solvable() const { return trivial_gens(derived_series().back()); }

Group Group::normal_closure(const std::vector<Perm>& perms) const {
    std::vector<Perm> n;
    for (const Perm& p : perms)
        if (!p.is_identity()) n.push_back(p);
    Group h = built(with_base(degree, n, {}, chain.room));
    // n grows during the loop, so it is indexed and each added conjugate is conjugated in its
    // turn. At the end h is closed under conjugation by every generator.
    for (std::size_t o = 0; o < n.size(); ++o)
        for (const Perm& x : gens) {
            interrupt::poll();
            Perm c = n[o].conj(x);
            if (h.chain.contains(c)) continue;
            n.push_back(c);
            // The strong generators of level 0 generate all of h, so with the new conjugate they
            // are enough to rebuild the chain.
            std::vector<Perm> sg = h.chain.levels.empty() ? std::vector<Perm>{}
                                                          : h.chain.levels[0].strong_gens;
            sg.push_back(std::move(c));
            h.chain = Chain::new_chain(degree, sg, {}, chain.room);
        }
    // Tries to replace a long list by random elements of h. Each accepted element at least doubles
    // the order of k, so a target of 60 needs at most 5. If 64 draws do not reach the target, the
    // old list stays. The seed depends only on the list's length, so equal input repeats the same
    // draws.
    if (n.size() >= 5) {
        std::uint64_t state = (std::uint64_t{n.size()} ^ 0x9e37) * 0x9E3779B97F4A7C15ULL | 1;
        std::vector<Perm> s;
        Group k = with_base(degree, {}, {}).value();
        const BigInt target = h.order();
        for (int draw = 0; draw < 64; ++draw) {
            interrupt::poll();
            Perm r = h.chain.random(state);
            if (k.chain.contains(r)) continue;
            s.push_back(std::move(r));
            k = built(with_base(degree, s, {}, chain.room));
            if (k.order() == target) {
                n = std::move(s);
                break;
            }
        }
    }
    h.gens = std::move(n);
    h.degree = degree;
    return h;
}

}  // namespace group
