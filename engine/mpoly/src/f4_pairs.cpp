// The F4 state: adding elements with the Gebauer-Moeller update of the S-pairs, selecting
// the pairs of one step by the sugar strategy, and choosing reducers.
#include <algorithm>

#include "core/interrupt.hpp"
#include "f4_internal.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"

namespace mpoly::f4 {

using detail::field_lows;
using detail::guard_of;

namespace {

// The basis reserves room for this many elements when it first grows.
constexpr std::size_t FIRST_ELEMENTS = 32;

}  // namespace

F4::F4(const nmod::Modulus& m, std::size_t nvars_, std::uint32_t bits_, order::Order order_)
    : modulus(m), nvars(nvars_), bits(bits_), guard(guard_of(nvars_, bits_)), order(order_) {}

F4 F4::from_rows(const nmod::Modulus& m, std::size_t nvars, std::uint32_t bits, order::Order order,
                 std::vector<Terms> rows) {
    F4 s(m, nvars, bits, order);
    s.basis.reserve(rows.size());
    s.leads.reserve(rows.size());
    s.active.reserve(rows.size());
    s.sugar.reserve(rows.size());
    s.lead_degree_.reserve(rows.size());
    for (auto& r : rows) {
        qn::check(!r.empty(), "index out of range");
        s.leads.push_back(r.front().first);
        s.lead_degree_.push_back(s.degree(r.front().first));
        s.basis.push_back(std::move(r));
        s.active.push_back(1);
        s.sugar.push_back(0);
    }
    return s;
}

std::uint64_t F4::degree(std::uint64_t m) const { return detail::total_degree(m, nvars, bits); }

std::uint64_t F4::lcm(std::uint64_t a, std::uint64_t b) const { return detail::lcm(a, b, guard, bits); }

void F4::add(Terms row, std::uint64_t deg) {
    qn::check(!row.empty(), "index out of range");
    const std::size_t n = basis.size();
    const std::uint64_t L = row.front().first;
    // In a graded order the largest term has the largest total degree.
    const std::uint64_t degL = degree(L);
    std::uint64_t top = std::max(deg, degL);
    if (order != order::Order::DegRevLex && order != order::Order::DegLex)
        for (const auto& t : row) top = std::max(top, degree(t.first));
    if (basis.size() == basis.capacity()) {
        // Room for a few dozen elements and their pairs at once, then doubling.
        const std::size_t cap = std::max<std::size_t>(FIRST_ELEMENTS, 2 * basis.size());
        basis.reserve(cap);
        leads.reserve(cap);
        active.reserve(cap);
        sugar.reserve(cap);
        lead_degree_.reserve(cap);
        if (pairs.capacity() < 2 * FIRST_ELEMENTS) pairs.reserve(2 * FIRST_ELEMENTS);
        // The work lists of the candidates, at most one per element.
        if (cand_.size() < cap) cand_.resize(cap);
        if (by_word_.size() < cap) by_word_.resize(cap);
    }
    basis.push_back(std::move(row));
    leads.push_back(L);
    lead_degree_.push_back(degL);
    active.push_back(1);
    sugar.push_back(top);

    // Candidates: the active older elements, with the lcm of their lead and L. An element
    // whose lead L divides is inactive from now on (its candidate is still made).
    const std::uint64_t lows = field_lows(guard, bits);
    const std::uint64_t nzL = detail::nonzero_fields(L, guard, lows);
    // The work lists only grow: their first nc entries are the ones in use.
    std::vector<Candidate>& c = cand_;
    if (c.size() < n) c.resize(std::max(n, 2 * c.size()));
    // (lcm, position) as one sort key: in one word when the packed fields leave room below
    // them for the positions (written here as the candidates are made), else in two.
    const std::size_t used = nvars * bits;
    const unsigned spare = used > 0 && used < 64 ? static_cast<unsigned>(64 - used) : 0;
    std::vector<std::uint64_t>& words = by_word_;
    if (words.size() < n) words.resize(std::max(n, 2 * words.size()));
    std::size_t nc = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!active[k]) continue;
        const std::uint64_t m = lcm(leads[k], L);
        words[nc] = (m << spare) | nc;
        c[nc++] = {m, k, (detail::nonzero_fields(leads[k], guard, lows) & nzL) == 0, true};
        if (divides(L, leads[k])) active[k] = 0;
    }
    // The chain criterion: candidate c is dropped when another candidate's lcm divides its
    // lcm properly, or equals it and comes later in index order (of equal lcms only the last
    // one survives). Candidates coprime with L are always kept (and make no pair). Testing
    // only against the minimal lcms found so far decides the same in any order that puts a
    // divisor before its multiples, since a proper divisor always has a minimal divisor
    // below it: the packed words themselves are such an order, as a divisor of a monomial
    // is fieldwise below it and the fields do not overlap.
    std::vector<std::uint64_t>& minimal = minimal_;
    minimal.clear();
    // Visits the candidates sorted by (lcm, position), the keys read by lcm_of and pos_of.
    const auto chain = [&](const auto& keys, auto lcm_of, auto pos_of) {
        bool strict = false;
        for (std::size_t x = 0; x < nc; ++x) {
            const std::uint64_t m = lcm_of(keys[x]);
            if (x == 0 || m != lcm_of(keys[x - 1])) {
                // The first of a group of equal lcms.
                strict = false;
                for (const std::uint64_t v : minimal)
                    if (divides(v, m)) {
                        strict = true;
                        break;
                    }
                if (!strict) minimal.push_back(m);
            }
            // The group's last member has its largest position.
            const bool last = x + 1 == nc || lcm_of(keys[x + 1]) != m;
            const std::size_t pos = pos_of(keys[x]);
            if (!c[pos].coprime && (strict || !last)) c[pos].keep = false;
        }
    };
    if (spare > 0 && nc <= (std::uint64_t{1} << spare)) {
        std::vector<std::uint64_t>& keys = words;
        std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(nc));
        const std::uint64_t low = (std::uint64_t{1} << spare) - 1;
        chain(keys, [spare](std::uint64_t w) { return w >> spare; },
              [low](std::uint64_t w) { return static_cast<std::size_t>(w & low); });
    } else {
        std::vector<unsigned __int128>& keys = by_lcm_;
        if (keys.size() < nc) keys.resize(std::max(nc, 2 * keys.size()));
        for (std::size_t i = 0; i < nc; ++i) keys[i] = (static_cast<unsigned __int128>(c[i].lcm) << 64) | i;
        std::sort(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(nc));
        chain(keys, [](unsigned __int128 w) { return static_cast<std::uint64_t>(w >> 64); },
              [](unsigned __int128 w) { return static_cast<std::size_t>(static_cast<std::uint64_t>(w)); });
    }

    // Old pairs survive unless L divides their lcm properly on both sides.
    std::erase_if(pairs, [&](const Pair& q) {
        return divides(L, q.lcm) && lcm(leads[q.i], L) != q.lcm && lcm(leads[q.j], L) != q.lcm;
    });
    for (std::size_t pos = 0; pos < nc; ++pos) {
        if (!c[pos].keep || c[pos].coprime) continue;
        const std::size_t k = c[pos].k;
        const std::uint64_t dm = degree(c[pos].lcm);
        const std::uint64_t s = std::max(sugar[k] + dm - lead_degree_[k], sugar[n] + dm - degL);
        pairs.push_back({k, n, c[pos].lcm, s});
    }
}

Selection F4::select() {
    qn::check(!pairs.empty(), "select: no pairs");
    std::uint64_t d = pairs.front().sugar;
    for (const Pair& q : pairs) d = std::min(d, q.sugar);
    const bool lex = order == order::Order::Lex || order == order::Order::InvLex;
    order::Key least = 0;
    bool have = false;
    if (lex)
        for (const Pair& q : pairs)
            if (q.sugar == d) {
                const order::Key k = key(q.lcm);
                if (!have || k < least) least = k;
                have = true;
            }
    std::vector<Pair>& chosen = chosen_;
    chosen.clear();
    std::size_t kept = 0;
    for (const Pair& q : pairs) {
        const bool take = q.sugar == d && (!lex || key(q.lcm) == least);
        if (take) chosen.push_back(q);
        else pairs[kept++] = q;
    }
    pairs.resize(kept);

    Selection sel;
    sel.degree = d;
    // The halves (lcm - leads[k]) * basis[k] in visiting order; a half repeats exactly when
    // its (lcm, k) does, and only its first visit counts.
    // Each half as the one key (lcm, k, place) with k and the place in 32 bits each (as
    // everywhere the basis indices are).
    std::vector<unsigned __int128>& halves = halves_;
    halves.clear();
    const auto half = [&halves](std::uint64_t lcm, std::uint64_t k) {
        halves.push_back((static_cast<unsigned __int128>(lcm) << 64) | (k << 32) | halves.size());
    };
    for (const Pair& q : chosen) {
        half(q.lcm, q.i);
        half(q.lcm, q.j);
    }
    std::sort(halves.begin(), halves.end());
    std::vector<char>& first = first_;
    first.assign(halves.size(), 0);
    for (std::size_t x = 0; x < halves.size(); ++x)
        if (x == 0 || (halves[x] >> 32) != (halves[x - 1] >> 32)) first[static_cast<std::uint32_t>(halves[x])] = 1;
    std::vector<Multiple> rows;
    rows.reserve(halves.size());
    std::size_t at = 0;
    for (const Pair& q : chosen) {
        for (const std::uint64_t k : {q.i, q.j}) {
            if (!first[at++]) continue;
            const Multiple h{q.lcm - leads[k], k};
            if (k == q.i && sel.reducers.find(q.lcm) == nullptr) {
                sel.reducers.try_emplace(q.lcm, h);
                continue;
            }
            // Rows absent: an exponent overflow (in any term; tested once for the row).
            std::uint64_t sums = 0;
            for (const auto& t : basis[k]) sums |= h.u + t.first;
            if (sums & guard) return sel;
            rows.push_back(h);
        }
    }
    sel.rows = std::move(rows);
    return sel;
}

std::optional<std::size_t> F4::reducer(std::uint64_t m) const {
    std::optional<std::size_t> best;
    for (std::size_t k = 0; k < basis.size(); ++k) {
        if (!divides(leads[k], m)) continue;
        if (!best) {
            best = k;
            continue;
        }
        const bool a = active[k], b = active[*best];
        if ((a && !b) || (a == b && basis[k].size() < basis[*best].size())) best = k;
    }
    return best;
}

}  // namespace mpoly::f4
