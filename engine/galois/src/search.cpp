// The search for a relative invariant when the catalogue holds no usable seed, and the
// process-wide cache of invariants.
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_set>

#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "galois/invariant.hpp"
#include "galois/tables.hpp"

namespace galois {
namespace {

// Orbits and placements are cut at this many monomials.
constexpr std::size_t SEARCH_LIMIT = 20000;
// Triples of form orbits are tried only up to this many orbits.
constexpr std::size_t TRIPLE_ORBITS = 120;
// The staircase fallback lists |H| monomials; beyond this the search refuses.
constexpr std::uint64_t STAIRCASE_LIMIT = 2000000;

// Tells whether some generator of g changes the product of the forms, either by moving the set of
// forms or by flipping the sign. Sorting first makes the comparison independent of the order in
// which the orbits were joined.
bool separates_forms(const std::vector<LinearForm>& forms, const std::vector<Perm>& g_gens) {
    auto sorted = forms;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& g : g_gens) {
        auto [img, flag] = act_atoms(sorted, g);
        if (flag || img != sorted) return true;
    }
    return false;
}

// A rough price for one evaluation, used only to compare candidates; lower is better. Two forms of
// two variables each give size 2 * (1 + 8) = 18 and work (3 + 3) * 0.5 = 3, so the result is 3 *
// (1 + 18/64)^2, about 4.92.
double cost(const Invariant& inv) {
    double size = 0, work = 0;
    if (inv.is_product()) {
        for (const auto& f : inv.forms) {
            const double len = static_cast<double>(f.u.size() + f.v.size());
            size += std::log2(len) + 8;
            work += len + 1;
        }
        work *= 0.5;
    } else {
        const double t = static_cast<double>(inv.terms.size());
        size = std::log2(t) + 8.0 * inv.degree;
        work = t * inv.degree;
    }
    const double s = size * (1.0 / 64);
    return work * (1 + s) * (1 + s);
}

// Puts the exponents of the pattern on distinct points by backtracking, and restores partial and
// used after each branch. Once out holds SEARCH_LIMIT monomials the recursion unwinds, so the list
// may be cut short.
void placements_rec(std::size_t n, const std::vector<std::uint8_t>& pattern, Monomial& partial,
                    std::vector<bool>& used, std::vector<Monomial>& out) {
    if (out.size() > SEARCH_LIMIT - 1) return;
    const std::size_t pos = partial.size();
    if (pos == pattern.size()) {
        Monomial m = partial;
        // The factors were added in pattern order; sorting by point gives each monomial one stored
        // form.
        std::sort(m.begin(), m.end());
        out.push_back(std::move(m));
        return;
    }
    interrupt::poll_every(out.size(), 1023);
    const std::uint8_t e = pattern[pos];
    std::size_t first = 0;
    // Equal neighbouring exponents must take rising points, or the same monomial would appear
    // several times. For n = 3 and pattern {1, 1} this gives the point pairs 01, 02, 12 instead of
    // six. It relies on equal exponents being adjacent in the pattern.
    if (pos > 0 && pattern[pos] == pattern[pos - 1]) first = partial[pos - 1].first + 1u;
    for (std::size_t p = first; p < n; ++p) {
        if (used[p]) continue;
        used[p] = true;
        partial.emplace_back(static_cast<std::uint8_t>(p), e);
        placements_rec(n, pattern, partial, used, out);
        partial.pop_back();
        used[p] = false;
    }
}

}  // namespace

// Lists the exponent shapes to try, by rising total degree and then by length. For n = 4 the
// result is {1,1}, {2,1}, {1,1,1}, {2,1,1}, {3,2,1}. Each shape has its largest exponent first,
// which find_invariant relies on for max_exponent, and the rising degree is what lets it stop
// early.
std::vector<std::vector<std::uint8_t>> exponent_patterns(std::size_t n) {
    std::vector<std::vector<std::uint8_t>> pats;
    if (n < 3) return pats;
    for (std::size_t k = 2; k <= n - 1; ++k) {
        pats.push_back(std::vector<std::uint8_t>(k, 1));
        std::vector<std::uint8_t> two(k, 1);
        two[0] = 2;
        pats.push_back(two);
    }
    // Starts at 3 because the staircase of length 2, {2, 1}, was already added above.
    for (std::size_t k = 3; k <= n - 1; ++k) {
        std::vector<std::uint8_t> st;
        for (std::size_t e = k; e >= 1; --e) st.push_back(static_cast<std::uint8_t>(e));
        pats.push_back(st);
    }
    auto key = [](const std::vector<std::uint8_t>& p) {
        std::uint32_t s = 0;
        for (auto e : p) s += e;
        return std::make_pair(s, p.size());
    };
    std::stable_sort(pats.begin(), pats.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
    return pats;
}

std::vector<Monomial> placements(std::size_t n, const std::vector<std::uint8_t>& pattern) {
    std::vector<Monomial> out;
    Monomial partial;
    std::vector<bool> used(n, false);
    placements_rec(n, pattern, partial, used, out);
    return out;
}

// Looks for a product of differences of block sums that H fixes and G does not. Each orbit of such
// forms under H has a product fixed up to sign, so one, two or three orbits are combined until the
// signs cancel. Among the combinations tried, the one with the fewest forms wins; if none works
// the result is empty.
std::optional<Invariant> find_product_invariant(const group::Group& g, const group::Group& h) {
    const std::size_t n = h.degree;
    // Block systems of H: the singletons first, then the system of each block through 0.
    std::vector<std::vector<std::vector<std::uint8_t>>> systems;
    {
        std::vector<std::vector<std::uint8_t>> singletons;
        for (std::size_t i = 0; i < n; ++i) singletons.push_back({static_cast<std::uint8_t>(i)});
        // With singletons as blocks the forms are plain differences of two variables.
        systems.push_back(std::move(singletons));
    }
    if (n > 0) {
        for (const auto& b : h.blocks_containing(0)) {
            std::vector<std::vector<std::uint8_t>> sys;
            for (const auto& blk : h.block_system(b)) {
                std::vector<std::uint8_t> x(blk.begin(), blk.end());
                std::sort(x.begin(), x.end());
                sys.push_back(std::move(x));
            }
            systems.push_back(std::move(sys));
        }
    }
    // Form orbits, per system.
    std::vector<std::vector<LinearForm>> orbits;
    for (const auto& sys : systems) {
        std::unordered_set<LinearForm, FormHash> seen;
        for (std::size_t i = 0; i < sys.size(); ++i)
            for (std::size_t j = i + 1; j < sys.size(); ++j) {
                interrupt::poll();
                // The smaller block always comes first, so a pair yields the same form whatever
                // order the system lists it in: blocks {2,3} and {0,1} give {0,1} minus {2,3}.
                LinearForm f = sys[i] < sys[j] ? LinearForm{sys[i], sys[j]} : LinearForm{sys[j], sys[i]};
                // The form belongs to an orbit already collected for this system.
                if (seen.count(f)) continue;
                auto orb = form_orbit(f, h.gens);
                for (const auto& x : orb) seen.insert(x);
                orbits.push_back(std::move(orb));
            }
    }
    // Sign vectors: bit i tells whether generator i of H negates the orbit's product.
    const std::size_t m = orbits.size();
    std::vector<std::vector<bool>> signs(m, std::vector<bool>(h.gens.size()));
    for (std::size_t o = 0; o < m; ++o) {
        auto sorted = orbits[o];
        std::sort(sorted.begin(), sorted.end());
        for (std::size_t i = 0; i < h.gens.size(); ++i) {
            auto [img, flag] = act_atoms(sorted, h.gens[i]);
            qn::check(img == sorted, "a form orbit is not stable under its group");
            signs[o][i] = flag;
        }
    }
    // The product of several orbits is fixed by a generator when an even number of them change
    // sign. Two orbits that are both negated by the same generators therefore pass together though
    // each fails alone.
    auto zero = [&](std::initializer_list<std::size_t> idx) {
        for (std::size_t i = 0; i < h.gens.size(); ++i) {
            bool x = false;
            for (auto o : idx) x = x != signs[o][i];
            if (x) return false;
        }
        return true;
    };
    std::optional<std::vector<std::size_t>> best;
    std::size_t best_total = 0;
    auto offer = [&](std::vector<std::size_t> idx) {
        std::size_t total = 0;
        for (auto o : idx) total += orbits[o].size();
        // The length test comes first because it is cheap; on a tie the earlier combination stays.
        if (best && total >= best_total) return;
        std::vector<LinearForm> forms;
        for (auto o : idx) forms.insert(forms.end(), orbits[o].begin(), orbits[o].end());
        if (!separates_forms(forms, g.gens)) return;
        best = std::move(idx);
        best_total = total;
    };
    for (std::size_t i = 0; i < m; ++i) {
        interrupt::poll();
        if (zero({i})) offer({i});
        for (std::size_t j = i + 1; j < m; ++j) {
            if (zero({i, j})) offer({i, j});
            // The number of triples grows with the cube of m: 120 orbits already give 280840.
            if (m <= TRIPLE_ORBITS)
                for (std::size_t l = j + 1; l < m; ++l)
                    if (zero({i, j, l})) offer({i, j, l});
        }
    }
    if (!best) return std::nullopt;
    Invariant inv;
    for (auto o : *best) {
        inv.forms.insert(inv.forms.end(), orbits[o].begin(), orbits[o].end());
        // One form per orbit is kept as a seed, since the group action can regrow the orbit from
        // it.
        inv.seed_forms.push_back(orbits[o].front());
    }
    inv.degree = static_cast<std::uint32_t>(inv.forms.size());
    inv.max_exponent = 1;
    return inv;
}

// Starts from the product invariant, if any, and lets orbit sums of monomials under H compete with
// it on cost. If neither kind yields anything, it falls back to the staircase monomial.
Invariant find_invariant(std::size_t n, const group::Group& g, const group::Group& h) {
    std::optional<Invariant> best = find_product_invariant(g, h);
    std::uint32_t bound = 4;
    for (const auto& pat : exponent_patterns(n)) {
        std::uint32_t d = 0;
        for (auto e : pat) d += e;
        // Stops two degrees above the bound, but only once something has been found. With a
        // product in hand, degrees up to 6 are tried; if an orbit sum of degree 3 turns up, the
        // bound drops to 3 and the search ends after degree 5.
        if (best && d > bound + 2) break;
        std::unordered_set<Monomial, MonomialHash> seen;
        for (const auto& m : placements(n, pat)) {
            if (seen.count(m)) continue;
            auto [exceeded, orb] = orbit(m, h.gens, SEARCH_LIMIT);
            // Cut orbits are marked too, so their listed members do not start the same long orbit
            // again.
            for (const auto& x : orb) seen.insert(x);
            // A cut orbit is incomplete, so its sum need not be fixed by H.
            if (exceeded) continue;
            std::unordered_set<Monomial, MonomialHash> in(orb.begin(), orb.end());
            bool invariant = true;
            // The orbit sum is fixed by H by construction. It is useful only if some generator of
            // G sends a monomial outside the orbit; if no generator does, all of G fixes the sum.
            for (const auto& s : g.gens) {
                for (const auto& x : orb)
                    if (!in.count(act(x, s))) {
                        invariant = false;
                        break;
                    }
                if (!invariant) break;
            }
            if (invariant) continue;
            Invariant cand;
            cand.terms = std::move(orb);
            cand.degree = d;
            cand.max_exponent = pat.front();
            // Must run before best is replaced, since it asks whether anything had been found
            // before this candidate.
            bound = best ? std::min(bound, d) : d;
            if (!best || cost(cand) < cost(*best)) best = std::move(cand);
        }
    }
    if (best) return std::move(*best);
    // The staircase monomial has a trivial stabiliser in S_n, so its orbit sum separates any
    // proper subgroup; its orbit has |H| terms.
    qn::check(h.order() <= BigInt(STAIRCASE_LIMIT),
              "invariant search: no invariant within the search limits and the subgroup is too large for the staircase");
    // Exponents fall from n - 1 to 1 and the last point is left out. For n = 4 this is x0^3 x1^2
    // x2, of degree 6 = 4 * 3 / 2.
    Monomial st;
    for (std::size_t i = 0; i + 1 < n; ++i)
        st.emplace_back(static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(n - 1 - i));
    Invariant inv;
    // This call passes no limit; the order check above is what bounds the list.
    inv.terms = orbit(st, h.gens).second;
    inv.degree = static_cast<std::uint32_t>(n * (n - 1) / 2);
    inv.max_exponent = static_cast<std::uint8_t>(n > 0 ? n - 1 : 0);
    return inv;
}

// Builds a catalogue group and its maximal subgroup number mi as a pair on the same points. gpos
// and mi count from 0, but the stored subgroup number j counts from 1, hence cat[j - 1]. Its
// generators are conjugated by the inverse of y to place the subgroup inside G.
std::pair<group::Group, group::Group> catalogue_pair(std::size_t n, std::size_t gpos, std::size_t mi) {
    const auto& cat = tables::transitive_groups(n);
    qn::check(gpos < cat.size() && mi < cat[gpos].maximal.size(), "a catalogue pair out of range");
    const auto& G = cat[gpos];
    const auto& [j, y] = G.maximal[mi];
    auto g = group::Group::with_base(static_cast<std::uint32_t>(n), G.gens, {});
    qn::check(g.ok(), "a catalogue group could not be built from its generators");
    const Perm yinv = y.inv();
    std::vector<Perm> hg;
    for (const auto& x : cat[j - 1].gens) hg.push_back(conjf(x, yinv));
    auto h = group::Group::with_base(static_cast<std::uint32_t>(n), std::move(hg), {});
    qn::check(h.ok(), "a catalogue group could not be built from its generators");
    return {std::move(g).value(), std::move(h).value()};
}

namespace {

// The mutex guards the map; keys are degree, group position and subgroup index.
struct Cache {
    std::mutex mu;
    std::map<std::tuple<std::size_t, std::size_t, std::size_t>, Invariant> map;
};

Cache& cache() {
    static Cache* c = new Cache();  // never freed: lives as long as the process
    return *c;
}

}  // namespace

// Returns a copy of the cached invariant, or makes it from the stored seed, or by searching if
// there is no seed or it cannot be rebuilt. The lock is not held during this work, so a long
// search does not block other keys; two threads missing the same key both compute it, and the
// later one overwrites the entry.
Invariant table_invariant(std::size_t n, std::size_t gpos, std::size_t mi) {
    const auto key = std::make_tuple(n, gpos, mi);
    {
        std::lock_guard<std::mutex> lock(cache().mu);
        const auto it = cache().map.find(key);
        if (it != cache().map.end()) return it->second;
    }
    auto [g, h] = catalogue_pair(n, gpos, mi);
    std::optional<Invariant> inv;
    // Seeds are keyed by the group number counted from 1, while gpos counts from 0.
    if (const auto seed = tables::invariant_seed(n, gpos + 1, mi)) inv = Invariant::rebuild(*seed, h.gens);
    if (!inv) inv = find_invariant(n, g, h);
    std::lock_guard<std::mutex> lock(cache().mu);
    cache().map[key] = *inv;
    return std::move(*inv);
}

}  // namespace galois
