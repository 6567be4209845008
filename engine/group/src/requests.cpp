/*
 * Answers queries about a group by reading its stabiliser chain or by building a second chain for
 * a given subgroup. Requests that list permutations first pass check_listing, so an oversized one
 * ends as an error message. Random draws advance the caller's state, so successive calls continue
 * one sequence.
 */
#include "group/requests.hpp"

#include "core/interrupt.hpp"

namespace group::requests {

namespace {

// The golden-ratio multiplier that spreads a seed over the state's bits.
constexpr std::uint64_t SEED_MULTIPLIER = 0x9E3779B97F4A7C15ULL;

}  // namespace

std::uint64_t random_state(std::optional<std::uint64_t> seed) {
    // Setting the low bit keeps the state non-zero: seed 0 gives 1.
    return seed ? (*seed * SEED_MULTIPLIER) | 1 : SEED_MULTIPLIER;
}

std::optional<std::string> check_listing(const Group& g, std::uint64_t count) {
    const std::uint64_t n = g.degree;
    // Dividing the limits avoids an overflow in count * n. Degree 0 is accepted for any count,
    // which also keeps n out of the divisions.
    if (n == 0 || (count <= MAX_IMAGES / n && count <= g.chain.room / LISTED_IMAGE_BYTES / n)) return std::nullopt;
    return "listing " + std::to_string(count) + " permutations of degree " + std::to_string(n) +
           " needs too much memory";
}

qn::Result<std::vector<Perm>> elements(const Group& g, std::uint64_t limit) {
    if (g.order() > limit) return qn::err("the group has more than " + std::to_string(limit) + " elements");
    // The order is at most limit here, so it fits in 64 bits and to_u64 has a value.
    if (auto e = check_listing(g, *g.order().to_u64())) return qn::err(*e);
    return g.elements(limit).value();
}

qn::Result<std::vector<Perm>> random(const Group& g, std::uint64_t count, std::uint64_t& state) {
    if (auto e = check_listing(g, count)) return qn::err(*e);
    std::vector<Perm> out;
    for (std::uint64_t i = 0; i < count; ++i) {
        interrupt::poll_every(i, 255);
        out.push_back(g.chain.random(state));
    }
    return out;
}

qn::Result<CycleTypeCounts> cycle_type_counts(const Group& g, std::uint64_t limit, std::uint64_t samples,
                                              std::uint64_t& state) {
    CycleTypeCounts out;
    if (g.order() <= limit) {
        if (auto e = check_listing(g, *g.order().to_u64())) return qn::err(*e);
        const auto all = g.elements(limit);
        for (const Perm& p : *all) ++out.counts[p.cycle_type()];
        out.exact = true;
    } else {
        // Sampling holds one permutation at a time, so it needs no listing check. The counts add
        // up to samples, and exact is left unset.
        for (std::uint64_t i = 0; i < samples; ++i) {
            interrupt::poll_every(i, 255);
            ++out.counts[g.chain.random(state).cycle_type()];
        }
    }
    return out;
}

std::vector<std::uint32_t> base(const Group& g) {
    std::vector<std::uint32_t> out;
    for (const auto& level : g.chain.levels) out.push_back(level.base_point);
    return out;
}

std::vector<Perm> strong_gens(const Group& g) {
    if (g.chain.levels.empty()) return {};
    return g.chain.levels[0].strong_gens;
}

// Degrees below 2 are settled first, because degree 0 has no point 0 to take an orbit of.
bool is_transitive(const Group& g) { return g.degree < 2 || g.orbit(0).size() == g.degree; }

qn::Result<bool> is_subgroup(const Group& g, std::vector<Perm> sub) {
    // Passing g.chain.room makes the second chain share g's memory budget.
    auto h = Group::with_base(g.degree, std::move(sub), {}, g.chain.room);
    if (!h) return qn::err(h.error());
    return g.contains_group(h->gens);
}

qn::Result<bool> is_normal(const Group& g, std::vector<Perm> sub) {
    auto h = Group::with_base(g.degree, std::move(sub), {}, g.chain.room);
    if (!h) return qn::err(h.error());
    // Containment comes first, so a subgroup outside g gives false without the normality test.
    return g.contains_group(h->gens) && g.is_normal(*h);
}

}  // namespace group::requests
