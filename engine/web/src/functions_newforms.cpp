// The JSON call's rational newforms of a level: each form an array of [p, a_p] pairs, or,
// with "details": true, the object with the status and the checks that were made.
#include "functions_newforms.hpp"

#include "modsym/rational_newforms.hpp"
#include "web/read.hpp"

namespace web::handlers {

namespace {

// The coefficient bound when "bound" is absent or not a non-negative integer.
constexpr std::uint64_t DEFAULT_BOUND = 1000;

}  // namespace

qn::Result<Json> rational_newforms(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto b = u(request, "bound");
    const std::uint64_t bound = b ? *b : DEFAULT_BOUND;
    auto r = modsym::newforms::rational_newforms(*n, bound);
    if (!r) return qn::err(r.error());
    Array forms;
    forms.reserve(r->forms.size());
    for (const auto& f : r->forms) {
        Array pairs;
        pairs.reserve(f.coefficients.size());
        for (const auto& [p, a] : f.coefficients) pairs.emplace_back(Array{Json(p), Json(a)});
        forms.emplace_back(std::move(pairs));
    }
    const Json* details = request.find("details");
    if (!details || !details->is_bool() || !details->as_bool()) return Json(std::move(forms));
    Array checks;
    for (const auto& c : r->checks) checks.emplace_back(c);
    return Json(Object{{"checks", Json(std::move(checks))},
                       {"forms", Json(std::move(forms))},
                       {"status", Json(r->status)}});
}

}  // namespace web::handlers
