#include "functions_galois.hpp"

#include <string>

#include "functions_group.hpp"
#include "galois/galois.hpp"
#include "galois/tables.hpp"
#include "web/read.hpp"

namespace web::handlers {

namespace {

// The largest "n" the catalogue request reads before its degree check.
constexpr std::uint64_t MAX_N = std::uint64_t{1} << 20;

Json entry_json(const galois::tables::TGroup& g) {
    return Json(Object{{"gens", perm_json(g.gens)},
                       {"k", Json(static_cast<std::uint64_t>(g.k))},
                       {"n", Json(static_cast<std::uint64_t>(g.n))},
                       {"name", Json(g.name)},
                       {"order", Json(galois::tables::to_string(g.order))}});
}

}  // namespace

qn::Result<Json> galois_group(const Json& request) {
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    // true: every step proven; false: never; absent or anything else: when cheap.
    std::uint8_t proof = galois::PROOF_CHEAP;
    if (const Json* p = request.find("proof"); p && p->is_bool())
        proof = p->as_bool() ? galois::PROOF_ALWAYS : galois::PROOF_NEVER;
    auto r = galois::galois_group_with(*f, proof);
    if (!r) return qn::err(r.error());
    const auto& cat = galois::tables::transitive_groups(r->n);
    qn::check(r->k >= 1 && r->k <= cat.size(), "a Galois group outside the catalogue");
    Array log;
    for (const auto& l : r->log) log.emplace_back(l);
    return Json(Object{{"gens", perm_json(cat[r->k - 1].gens)},
                       {"k", Json(static_cast<std::uint64_t>(r->k))},
                       {"log", Json(std::move(log))},
                       {"n", Json(static_cast<std::uint64_t>(r->n))},
                       {"name", Json(r->name)},
                       {"order", Json(galois::tables::to_string(r->order))},
                       {"proven", Json(r->proven)}});
}

qn::Result<Json> transitive_group(const Json& request) {
    auto n = size(request, "n", std::nullopt, MAX_N);
    if (!n) return qn::err(n.error());
    if (!galois::tables::tabulated(*n))
        return qn::err("transitive groups are available for degrees 1 to 13, 17, 19 and 23, not " +
                       std::to_string(*n));
    const auto& cat = galois::tables::transitive_groups(*n);
    const Json* k = request.find("k");
    if (!k || !k->is_unsigned()) return Json(static_cast<std::uint64_t>(cat.size()));
    if (k->as_unsigned() < 1 || k->as_unsigned() > cat.size())
        return qn::err("there are " + std::to_string(cat.size()) + " transitive groups of degree " +
                       std::to_string(*n) + ", not " + std::to_string(k->as_unsigned()));
    return entry_json(cat[k->as_unsigned() - 1]);
}

}  // namespace web::handlers
