// The character argument, the Galois-orbit representatives of Dirichlet characters and the
// dimension record shared by the JSON and Python modular-forms functions.
#include "web/modforms.hpp"

#include <algorithm>
#include <numeric>

#include "core/interrupt.hpp"
#include "modsym/character.hpp"
#include "modsym/dims.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web {

// An empty optional means the level is accepted, so callers test for a message rather than for
// success. The bound itself is allowed, and so is n = 0, which this check lets through.
std::optional<std::string> character_level_error(std::uint64_t n) {
    if (n <= MAX_CHARACTER_LEVEL) return std::nullopt;
    return "level N = " + std::to_string(n) + " out of range";
}

// Both size limits are tested before from_generators runs, so an oversized level or generator list
// costs no arithmetic. The lengths of gens and vals are not compared here; character does that for
// a JSON request before it calls in.
qn::Result<modsym::Character> character_from(std::uint64_t n, std::uint64_t order,
                                             std::span<const std::uint64_t> gens,
                                             std::span<const std::uint64_t> vals) {
    if (auto e = character_level_error(n)) return qn::err(*e);
    if (gens.size() > MAX_CHARACTER_GENERATORS)
        return qn::err("a character is given by at most " + std::to_string(MAX_CHARACTER_GENERATORS) +
                       " generators: " + std::to_string(gens.size()));
    return modsym::Character::from_generators(n, order, gens, vals);
}

qn::Result<modsym::Character> character(std::uint64_t n, const Json& request) {
    const Json* chi = request.find("chi");
    // An absent chi and an explicit null both mean the trivial character. This path does not go
    // through character_from, so it has to apply the level limit itself.
    if (!chi || chi->is_null()) {
        if (auto e = character_level_error(n)) return qn::err(*e);
        return modsym::Character::trivial(n);
    }
    const auto shape = [] {
        return qn::err("chi must be [order, gens, vals], gens and vals lists of the same length");
    };
    if (!chi->is_array() || chi->as_array().size() != 3) return shape();
    const auto& a = chi->as_array();
    // Order 0 gets the same message as a wrong type. The order is checked before the lists, so a
    // request with a bad order and a bad list reports the order.
    if (!a[0].is_unsigned() || a[0].as_unsigned() == 0) return shape();
    auto gens = u64s(&a[1], "gens");
    if (!gens) return qn::err(gens.error());
    auto vals = u64s(&a[2], "vals");
    if (!vals) return qn::err(vals.error());
    // The lists are paired by position, so [2, [3], [1, 1]], with one generator and two values,
    // ends here. An element that is not a nonnegative integer was already reported by u64s under
    // the name of its list.
    if (gens->size() != vals->size()) return shape();
    return character_from(n, a[0].as_unsigned(), *gens, *vals);
}

// Gives one row per Galois orbit. The group's generators are repeated in each row, because an
// orbit's vals mean nothing without them. vals can be moved out since the orbit is not read again.
qn::Result<std::vector<CharacterRow>> characters(std::uint64_t n) {
    if (n > MAX_CHARACTERS_MODULUS) return qn::err("characters: the modulus must be at most 10^7");
    auto group = modsym::DirichletGroup::create(n);
    if (!group) return qn::err(group.error());
    std::vector<CharacterRow> rows;
    for (auto& orbit : group->galois_orbits())
        rows.push_back({orbit.order, orbit.conductor, orbit.even, group->gens, std::move(orbit.vals)});
    return rows;
}

// k is used as given, without a range check; weight in read.cpp is the reader that applies
// check_weight. The order and conductor are reported beside the dimensions they belong to.
Dims dims(const modsym::Character& chi, std::uint64_t k) {
    namespace d = modsym::dims;
    Dims out;
    out.order = chi.order;
    out.conductor = chi.conductor();
    out.cusp = d::dim_cusp_forms(chi, k);
    out.eisenstein = d::dim_eisenstein(chi, k);
    out.modsym = d::dim_modsym(chi, k);
    out.new_dim = d::dim_new_cusp_forms(chi, k);
    return out;
}

// Coefficients of charpoly are written as decimal strings through big, since they can exceed what
// a JSON number carries exactly. bound_bits goes through number, which handles a value that is not
// finite, and primes_used is reported as a count, not as the list.
Json exact_json(const modsym::exact::Exact& e) {
    Array charpoly;
    charpoly.reserve(e.charpoly.size());
    for (auto& c : big(e.charpoly)) charpoly.emplace_back(std::move(c));
    Array checks;
    checks.reserve(e.checks.size());
    for (const auto& c : e.checks) checks.emplace_back(c);
    return Json(Object{{"bound_bits", number(e.bound_bits)},
                       {"charpoly", Json(std::move(charpoly))},
                       {"checks", Json(std::move(checks))},
                       {"cusps", Json(e.cusps)},
                       {"dim", Json(e.dim)},
                       {"eisenstein", Json(e.eisenstein)},
                       {"genus", Json(e.genus)},
                       {"n", Json(e.n)},
                       {"primes_used", Json(e.primes_used.size())},
                       {"q", Json(e.q)},
                       {"status", Json(e.status)}});
}

}  // namespace web
