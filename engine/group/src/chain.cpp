#include "group/chain.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/interrupt.hpp"

namespace group {

namespace {

// What one orbit point costs: two permutations of degree n.
std::uint64_t entry_bytes(std::uint32_t n) { return 8 * std::uint64_t{n} + 64; }

void spend(std::uint64_t& room, std::uint64_t bytes, std::uint32_t n) {
    if (bytes > room)
        throw TooLarge("the stabiliser chain needs more than " +
                       (CHAIN_BYTES >= (std::uint64_t{1} << 30) ? std::to_string(CHAIN_BYTES >> 30) + " GiB"
                                                                  : std::to_string(CHAIN_BYTES >> 20) + " MiB") +
                       " at degree " + std::to_string(n));
    room -= bytes;
}

struct ProductReplacement {
    std::vector<Perm> slots;
    Perm acc;
    Perm scratch;

    // One step; the accumulator is the new element (callers copy it when they keep it).
    const Perm& next(std::uint64_t& state) {
        const std::uint64_t r = slots.size();
        const std::uint64_t i = random_below(random_step(state), r);
        std::uint64_t j = random_below(random_step(state), r - 1);
        if (j >= i) ++j;
        const std::uint64_t third = random_step(state);
        if (third >> 63) {
            // slots[j] * slots[i], formed beside slots[i] and swapped in.
            scratch = slots[j];
            scratch.mul_in_place(slots[i]);
            std::swap(slots[i], scratch);
        } else {
            slots[i].mul_in_place(slots[j]);
        }
        acc.mul_in_place(slots[i]);
        return acc;
    }
};

// Whether the product of the orbit lengths is n!, or n!/2 with even generators: then the
// levels already generate the symmetric (alternating) group, which contains the group, so
// the chain is complete. The product never exceeds the group order, which divides n! (and
// n!/2 for even generators), so equality proves it.
bool proves_complete(const Chain& c, const std::vector<const Perm*>& gens) {
    const std::uint32_t n = c.degree;
    double log_product = 0;
    for (const Level& lv : c.levels) log_product += std::log(static_cast<double>(lv.orbit.size()));
    // The logarithms rule out all but the two candidates before any factorial is formed.
    const double log_full = std::lgamma(static_cast<double>(n) + 1), slack = 1e-6 * (1 + log_full);
    const bool near_full = std::fabs(log_product - log_full) <= slack;
    const bool near_half = std::fabs(log_product - (log_full - std::log(2.0))) <= slack;
    if (!near_full && !near_half) return false;
    BigInt full(1);
    for (std::uint32_t k = 2; k <= n; ++k) full = bigint::mul_ibig(full, BigInt(std::uint64_t{k}));
    const BigInt order = c.order();
    if (order == full) return true;
    if (bigint::mul_ibig(order, BigInt(std::uint64_t{2})) != full) return false;
    return std::all_of(gens.begin(), gens.end(), [](const Perm* g) { return g->is_even(); });
}

}  // namespace

Level Level::new_level(std::uint32_t n, std::uint32_t base_point, std::vector<Perm> gens,
                       std::uint64_t& room) {
    qn::check(base_point < n, "base point outside the degree");
    spend(room, std::uint64_t{n} * sizeof(std::optional<std::pair<Perm, Perm>>), n);
    spend(room, entry_bytes(n), n);
    Level lv;
    lv.base_point = base_point;
    lv.strong_gens = std::move(gens);
    lv.transversal.resize(n);
    lv.transversal[base_point].emplace(Perm::identity(n), Perm::identity(n));
    lv.orbit.push_back(base_point);
    lv.extend_orbit(room);
    return lv;
}

void Level::extend_orbit(std::uint64_t& room) {
    if (orbit.empty() || strong_gens.empty()) return;
    // The orbit is closed under the first `closed_gens` generators: its old points need only
    // the newer generators, the points found now all of them. The points come out in the order
    // of the full scan (old points in order, each with every generator in order), since the
    // older generators take old points to old points.
    const std::size_t old_size = orbit.size(), first_new = std::min(closed_gens, strong_gens.size());
    auto gens_for = [&](std::size_t j) { return j < old_size ? first_new : std::size_t{0}; };
    // Count the new orbit points first (points only, cheap), so that an orbit whose
    // transversal would not fit is refused before any of it is built.
    {
        std::vector<char> seen(transversal.size(), 0);
        for (auto y : orbit) seen[y] = 1;
        std::vector<std::uint32_t> queue(orbit);
        std::uint64_t fresh = 0;
        for (std::size_t j = 0; j < queue.size(); ++j) {
            interrupt::poll_every(j, 1023);
            for (std::size_t g = gens_for(j); g < strong_gens.size(); ++g) {
                const std::uint32_t x = strong_gens[g].images.at(queue[j]);
                if (!seen[x]) {
                    seen[x] = 1;
                    queue.push_back(x);
                    ++fresh;
                }
            }
        }
        const std::uint32_t n = strong_gens[0].degree();
        if (fresh > room / entry_bytes(n)) spend(room, room + 1, n);
    }
    for (std::size_t j = 0; j < orbit.size(); ++j) {
        const std::uint32_t y = orbit[j];
        for (std::size_t g = gens_for(j); g < strong_gens.size(); ++g) {
            const Perm& s = strong_gens[g];
            const std::uint32_t x = s.images.at(y);
            if (transversal.at(x)) continue;
            interrupt::poll_every(orbit.size(), 63);
            spend(room, entry_bytes(s.degree()), s.degree());
            Perm u = transversal[y]->first.mul(s);
            Perm ui = u.inv();
            transversal[x].emplace(std::move(u), std::move(ui));
            orbit.push_back(x);
        }
    }
    closed_gens = strong_gens.size();
}

std::pair<Perm, std::size_t> Chain::sift(const Perm& p0, std::size_t start) const {
    Perm p = p0;
    const std::size_t k = sift_in_place(p, start);
    return {std::move(p), k};
}

std::size_t Chain::sift_in_place(Perm& p, std::size_t start) const {
    for (std::size_t i = start; i < levels.size(); ++i) {
        const Level& lv = levels[i];
        const auto& t = lv.transversal.at(p.images.at(lv.base_point));
        if (!t) return i;
        p.mul_in_place(t->second);
    }
    return levels.size();
}

void Chain::add_strong(const Perm& r, std::size_t from, std::size_t at) {
    if (at == levels.size()) {
        std::uint32_t moved = 0;
        while (moved < r.degree() && r.images[moved] == moved) ++moved;
        if (moved == r.degree()) qn::panic("adding the identity");
        levels.push_back(Level::new_level(degree, moved, {}, room));
    }
    for (std::size_t i = from; i <= at; ++i) {
        levels[i].strong_gens.push_back(r);
        levels[i].extend_orbit(room);
    }
}

Chain Chain::new_chain(std::uint32_t n, const std::vector<Perm>& gens,
                       const std::vector<std::uint32_t>& base, std::uint64_t room) {
    Chain c;
    c.degree = n;
    c.room = room;
    std::vector<const Perm*> kept;
    for (const Perm& g : gens) {
        qn::check(g.degree() == n, "a generator of another degree");
        if (!g.is_identity()) kept.push_back(&g);
    }
    for (std::uint32_t b : base) c.levels.push_back(Level::new_level(n, b, {}, c.room));
    const std::uint64_t t = kept.size();
    if (t == 0) return c;

    Perm res;   // the sift's residue, stripped in place
    auto absorb = [&c, &res](const Perm& x) {
        res = x;
        const std::size_t k = c.sift_in_place(res, 0);
        if (k < c.levels.size() || !res.is_identity()) {
            c.add_strong(res, 0, k);
            return true;
        }
        return false;
    };
    for (const Perm* g : kept) {
        interrupt::poll();
        absorb(*g);
    }

    std::uint64_t state = ((t << 32) ^ n ^ 0x5eed) * 0x9E3779B97F4A7C15ULL | 1;
    ProductReplacement pr;
    const std::size_t r = std::max<std::uint64_t>(10, t);
    for (std::size_t m = 0; m < r; ++m) pr.slots.push_back(*kept[m % t]);
    pr.acc = Perm::identity(kept[0]->degree());
    for (int w = 0; w < 50; ++w) pr.next(state);
    for (int quiet = 0; quiet < 20;) {
        interrupt::poll();
        quiet = absorb(pr.next(state)) ? 0 : quiet + 1;
    }

    // The symmetric and alternating groups are recognised by their order: then every
    // Schreier generator would sift to the identity, and the verification below would only
    // mark each level as verified.
    if (proves_complete(c, kept)) {
        for (Level& lv : c.levels) {
            lv.resume_orbit = lv.orbit.size();
            lv.resume_gens = lv.strong_gens.size();
        }
        return c;
    }

    // Schreier generators u_y * s * u_x^-1 of every level, deepest first; a level that gains a
    // generator is revisited, the resume counters skipping pairs already verified.
    std::ptrdiff_t L = static_cast<std::ptrdiff_t>(c.levels.size()) - 1;
    while (L >= 0) {
        bool restart = false;
        for (std::size_t i = 0; i < c.levels[L].orbit.size() && !restart; ++i) {
            for (std::size_t j = 0; j < c.levels[L].strong_gens.size(); ++j) {
                const Level& lv = c.levels[L];
                if (i < lv.resume_orbit && j < lv.resume_gens) continue;
                interrupt::poll();
                const std::uint32_t y = lv.orbit[i];
                const Perm& s = lv.strong_gens[j];
                const std::uint32_t x = s.images[y];
                // The Schreier generator u_y * s * u_x^-1, composed in place.
                const std::uint32_t* uy = lv.transversal[y]->first.images.data();
                const std::uint32_t* sv = s.images.data();
                const std::uint32_t* uxi = lv.transversal[x]->second.images.data();
                res.images.resize(c.degree);
                for (std::uint32_t m = 0; m < c.degree; ++m) res.images[m] = uxi[sv[uy[m]]];
                if (res.is_identity()) continue;
                const std::size_t k = c.sift_in_place(res, L + 1);
                if (k < c.levels.size() || !res.is_identity()) {
                    c.add_strong(res, L + 1, k);
                    L = static_cast<std::ptrdiff_t>(k);
                    restart = true;
                    break;
                }
            }
        }
        if (restart) continue;
        c.levels[L].resume_orbit = c.levels[L].orbit.size();
        c.levels[L].resume_gens = c.levels[L].strong_gens.size();
        --L;
    }
    return c;
}

BigInt Chain::order() const {
    BigInt acc(1);
    for (const Level& lv : levels)
        acc = bigint::mul_ibig(acc, BigInt(static_cast<std::uint64_t>(lv.orbit.size())));
    return acc;
}

Perm Chain::random(std::uint64_t& state) const {
    Perm e = Perm::identity(degree);
    for (std::size_t i = levels.size(); i-- > 0;) {
        const Level& lv = levels[i];
        const std::uint32_t x = lv.orbit[random_below(random_step(state), lv.orbit.size())];
        e = e.mul(lv.transversal[x]->first);
    }
    return e;
}

bool Chain::contains(const Perm& p) const {
    if (p.degree() != degree) return false;
    auto [res, k] = sift(p, 0);
    return k == levels.size() && res.is_identity();
}

}  // namespace group
