/*
 * Two handlers turn JSON requests into typed engine requests, and the engine's records into JSON.
 * Both end at the catalogue of transitive groups: galois_group looks its generators up there by
 * the degree and index the engine reports, while transitive_group answers with one entry or with a
 * bare count. An error from reading or from the engine is returned before any reply is built.
 */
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
                       {"order", Json(BigInt(g.order).to_string())}});
}

}  // namespace

qn::Result<Json> galois_group(const Json& request) {
    galois::GaloisRequest req;
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    req.f = std::move(f).value();
    // true: every step proven; false: never; absent or anything else: when cheap.
    if (const Json* p = request.find("proof"); p && p->is_bool())
        req.proof = p->as_bool() ? galois::PROOF_ALWAYS : galois::PROOF_NEVER;
    auto r = galois::galois_group(req);
    if (!r) return qn::err(r.error());
    const auto& cat = galois::tables::transitive_groups(r->n);
    // k counts from 1 while the catalogue vector counts from 0, so k = 1 is cat[0]. This check
    // must stay ahead of the subscript below, where k = 0 would fall outside the vector.
    qn::check(r->k >= 1 && r->k <= cat.size(), "a Galois group outside the catalogue");
    Array log;
    for (const auto& l : r->log) log.emplace_back(l);
    return Json(Object{{"gens", perm_json(cat[r->k - 1].gens)},
                       {"k", Json(static_cast<std::uint64_t>(r->k))},
                       {"log", Json(std::move(log))},
                       {"n", Json(static_cast<std::uint64_t>(r->n))},
                       {"name", Json(r->name)},
                       {"order", Json(BigInt(r->order).to_string())},
                       {"proven", Json(r->proven)}});
}

qn::Result<Json> transitive_group(const Json& request) {
    galois::TransitiveRequest req;
    auto n = size(request, "n", std::nullopt, MAX_N);
    if (!n) return qn::err(n.error());
    req.n = *n;
    // "k" counts only as a non-negative JSON integer; anything else asks for the count.
    if (const Json* k = request.find("k"); k && k->is_unsigned()) req.k = k->as_unsigned();
    auto r = galois::transitive_group(req);
    if (!r) return qn::err(r.error());
    // Without an entry the reply is a plain number, with one it is an object, so a client tells
    // the two answers apart by their JSON type.
    if (!r->entry) return Json(static_cast<std::uint64_t>(r->count));
    return entry_json(*r->entry);
}

}  // namespace web::handlers
