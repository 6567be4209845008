// The JSON functions of the two point searches: by x-coordinate on a curve given by its
// b-invariants, and through binary quartics with given invariants I and J. The checks of both
// are the engine's (ap/requests.hpp); 128-bit results are written as decimal strings.
#include <string>

#include "ap/requests.hpp"
#include "core/saturate.hpp"
#include "functions_search.hpp"
#include "web/read.hpp"

namespace web::handlers {

namespace {

namespace rq = ap::requests;

// "max_cost": any JSON number, truncated toward zero with saturation; else the default.
std::uint64_t max_cost(const Json& request) {
    const Json* v = request.find("max_cost");
    if (v == nullptr) return quartic::DEFAULT_MAX_COST;
    if (v->is_unsigned()) return qn::saturating_u64(static_cast<double>(v->as_unsigned()));
    if (v->is_negative()) return 0;
    if (v->is_float()) return qn::saturating_u64(v->as_float());
    return quartic::DEFAULT_MAX_COST;
}

qn::Result<rq::i128> invariant(const Json& request, const char* key) {
    auto x = big1(request.find(key));
    if (!x) return qn::err(x.error());
    return rq::check_invariant(*x, key);
}

}  // namespace

qn::Result<Json> ec_point_search(const Json& request) {
    auto b = bigs(request.find("b"));
    if (!b) return qn::err(b.error());
    auto bi = rq::check_invariants(*b);
    if (!bi) return qn::err(bi.error());
    auto rmax = u(request, "rmax");
    if (!rmax) return qn::err(rmax.error());
    auto smax = u(request, "smax");
    if (!smax) return qn::err(smax.error());
    auto limit = size(request, "limit", 100000, rq::MAX_POINT_LIMIT);
    if (!limit) return qn::err(limit.error());
    auto found = rq::point_search({*bi, *rmax, *smax, *limit});
    if (!found) return qn::err(found.error());
    Array out;
    out.reserve(found->size());
    for (const auto& [r, s] : *found) out.push_back(Array{Json(BigInt(r).to_string()), Json(s)});
    return Json(std::move(out));
}

qn::Result<Json> quartic_search(const Json& request) {
    const std::uint64_t cost_limit = max_cost(request);
    auto I = invariant(request, "I");
    if (!I) return qn::err(I.error());
    auto J = invariant(request, "J");
    if (!J) return qn::err(J.error());
    auto found = rq::quartic_search({*I, *J, cost_limit});
    if (!found) return qn::err(found.error());
    Array quartics;
    for (const auto& q : found->quartics) {
        Array row;
        for (const rq::i128 x : q) row.emplace_back(BigInt(x).to_string());
        quartics.emplace_back(std::move(row));
    }
    Object out;
    out["amax"] = Json(found->amax);
    out["cost"] = Json(found->cost);
    out["quartics"] = Json(std::move(quartics));
    out["work"] = Json(found->work);
    return Json(std::move(out));
}

}  // namespace web::handlers
