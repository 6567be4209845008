// JSON functions over elliptic curves: a_p at one prime, a_p lists for one or several
// curves, the Sato-Tate moments and the two point searches. Each reads its arguments in its
// order, hands them to the engine's typed request (ap/requests.hpp, where every check and
// message lives) and writes the answer.
#include "functions_ap.hpp"

#include <vector>

#include "ap/requests.hpp"
#include "core/interrupt.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web {

namespace {

namespace rq = ap::requests;

// Lists and their conversions grow with the request: poll while walking them.
constexpr std::uint64_t LIST_POLL_MASK = 1023;

Json ap_json(const std::optional<std::int64_t>& a) { return a ? Json(*a) : Json(); }

Json aplist_json(const ap::ApList& list) {
    Array out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        interrupt::poll_every(i, LIST_POLL_MASK);
        out.emplace_back(Array{Json(list[i].first), ap_json(list[i].second)});
    }
    return out;
}

}  // namespace

qn::Result<ap::EllipticCurve> curve(const Json* value) {
    if (!value || !value->is_array()) return qn::err("missing a");
    const Array& a = value->as_array();
    // Every element is tried before the count, so a non-integer anywhere names the form.
    std::vector<std::int64_t> coefficients;
    coefficients.reserve(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        interrupt::poll_every(i, LIST_POLL_MASK);
        const auto x = a[i].as_i64();
        if (!x) return qn::err("a curve is [a1, a2, a3, a4, a6], integers");
        coefficients.push_back(*x);
    }
    return rq::curve(coefficients);
}

namespace handlers {

qn::Result<Json> ap(const Json& request) {
    auto p = u(request, "p");
    if (!p) return qn::err(p.error());
    // The prime is checked before the curve is read.
    if (auto e = rq::check_prime(*p)) return qn::err(*e);
    auto E = curve(request.find("a"));
    if (!E) return qn::err(E.error());
    auto a = rq::ap({std::move(E).value(), *p});
    if (!a) return qn::err(a.error());
    return ap_json(*a);
}

qn::Result<Json> aplist(const Json& request) {
    auto E = curve(request.find("a"));
    if (!E) return qn::err(E.error());
    auto n = u(request, "n");
    if (!n) return qn::err(n.error());
    auto list = rq::aplist({std::move(E).value(), *n});
    if (!list) return qn::err(list.error());
    return aplist_json(*list);
}

qn::Result<Json> aplist_many(const Json& request) {
    const Json* value = request.find("curves");
    if (!value || !value->is_array()) return qn::err("missing curves");
    rq::AplistMany r;
    r.curves.reserve(value->as_array().size());
    for (const Json& c : value->as_array()) {
        auto E = curve(&c);
        if (!E) return qn::err(E.error());
        r.curves.push_back(std::move(E).value());
    }
    auto n = u(request, "n");
    if (!n) return qn::err(n.error());
    r.n = *n;
    auto lists = rq::aplist_many(r);
    if (!lists) return qn::err(lists.error());
    Array out;
    out.reserve(lists->size());
    for (const auto& list : *lists) out.push_back(aplist_json(list));
    return Json(std::move(out));
}

qn::Result<Json> moments(const Json& request) {
    auto E = curve(request.find("a"));
    if (!E) return qn::err(E.error());
    auto n = u(request, "n");
    if (!n) return qn::err(n.error());
    auto kmax = size(request, "kmax", 4, rq::JSON_MAX_KMAX);
    if (!kmax) return qn::err(kmax.error());
    auto m = rq::moments({std::move(E).value(), *n, *kmax});
    if (!m) return qn::err(m.error());
    Array means;
    means.reserve(m->means.size());
    for (double x : m->means) means.push_back(number(x));
    return Json(Array{Json(m->count), Json(std::move(means))});
}

}  // namespace handlers

}  // namespace web
