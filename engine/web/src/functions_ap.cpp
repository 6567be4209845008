// JSON functions over elliptic curves: a_p at one prime, a_p lists for one or several
// curves, and the Sato-Tate moments.
#include "functions_ap.hpp"

#include <array>
#include <string>
#include <vector>

#include "ap/ap.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"
#include "core/limits.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web {

namespace {

using u64 = std::uint64_t;

// Largest bound of the a_p lists a reply may carry. Each prime costs about 240 bytes on its
// way out (the engine's pair, the JSON pair value and its text), so 10^9 (50.8 million
// primes) stays near 12 GB; the engine's own, larger limit counts its list alone. In 32-bit
// memory (4 GiB in all) the bound is 10^8 (5.76 million primes).
constexpr u64 REPLY_MAX_N = qn::by_memory<u64>(1'000'000'000, 100'000'000);
const char* const REPLY_MAX_TEXT = qn::WIDE_MEMORY ? "10^9" : "10^8";

// The moments are means of kmax powers; a reply holds at most this many.
constexpr u64 MAX_KMAX = 64;

// Lists and their conversions grow with the request: poll while walking them.
constexpr u64 POLL_MASK = 1023;

Json ap_json(const std::optional<std::int64_t>& a) { return a ? Json(*a) : Json(); }

Json aplist_json(const ap::ApList& list) {
    Array out;
    out.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        interrupt::poll_every(i, POLL_MASK);
        out.emplace_back(Array{Json(list[i].first), ap_json(list[i].second)});
    }
    return out;
}

}  // namespace

qn::Result<ap::EllipticCurve> curve(const Json* value) {
    if (!value || !value->is_array()) return qn::err("missing a");
    const Array& a = value->as_array();
    // Every element is tried before the count, so a non-integer anywhere names the form.
    for (std::size_t i = 0; i < a.size(); ++i) {
        interrupt::poll_every(i, POLL_MASK);
        if (!a[i].as_i64()) return qn::err("a curve is [a1, a2, a3, a4, a6], integers");
    }
    if (a.size() != 5) return qn::err("a curve is [a1, a2, a3, a4, a6]");
    std::array<std::int64_t, 5> coeffs;
    for (std::size_t i = 0; i < 5; ++i) coeffs[i] = *a[i].as_i64();
    return ap::EllipticCurve::create(coeffs);
}

namespace handlers {

qn::Result<Json> ap(const Json& request) {
    auto p = u(request, "p");
    if (!p) return qn::err(p.error());
    if (*p < 2 || *p >= ap::P_LIMIT || !nmod::is_prime(*p))
        return qn::err("p = " + std::to_string(*p) + " must be a prime below 2^62");
    auto E = curve(request.find("a"));
    if (!E) return qn::err(E.error());
    return ap_json(E->ap(*p));
}

qn::Result<Json> aplist(const Json& request) {
    auto E = curve(request.find("a"));
    if (!E) return qn::err(E.error());
    auto n = u(request, "n");
    if (!n) return qn::err(n.error());
    if (*n > REPLY_MAX_N) return qn::err(std::string("a_p list bound above ") + REPLY_MAX_TEXT + ": n = " + std::to_string(*n));
    auto list = ap::aplist(*E, *n);
    if (!list) return qn::err(list.error());
    return aplist_json(*list);
}

qn::Result<Json> aplist_many(const Json& request) {
    const Json* value = request.find("curves");
    if (!value || !value->is_array()) return qn::err("missing curves");
    std::vector<ap::EllipticCurve> curves;
    curves.reserve(value->as_array().size());
    for (const Json& c : value->as_array()) {
        auto E = curve(&c);
        if (!E) return qn::err(E.error());
        curves.push_back(std::move(E).value());
    }
    auto n = u(request, "n");
    if (!n) return qn::err(n.error());
    if (!curves.empty() && *n > REPLY_MAX_N / curves.size())
        return qn::err("a_p lists of " + std::to_string(curves.size()) + " curves above " + REPLY_MAX_TEXT +
                       " entries in all: n = " + std::to_string(*n));
    auto lists = ap::aplist_many(curves, *n);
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
    auto kmax = size(request, "kmax", 4, MAX_KMAX);
    if (!kmax) return qn::err(kmax.error());
    auto m = ap::moments(*E, *n, *kmax);
    if (!m) return qn::err(m.error());
    Array means;
    means.reserve(m->means.size());
    // + 0.0 turns the engine's empty sum, -0.0, into the mean 0 of no primes.
    for (double x : m->means) means.push_back(number(x + 0.0));
    return Json(Array{Json(m->count), Json(std::move(means))});
}

}  // namespace handlers

}  // namespace web
