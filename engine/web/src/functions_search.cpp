// The JSON functions of the two point searches: by x-coordinate on a curve given by its
// b-invariants, and through binary quartics with given invariants I and J. Both engines work
// in 128-bit integers, so the handlers convert the big-integer arguments and write 128-bit
// results as decimal strings.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "ap/point_search.hpp"
#include "ap/quartic.hpp"
#include "functions_search.hpp"
#include "web/read.hpp"

namespace web::handlers {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// Largest number of points one reply holds: each pair costs a few hundred bytes as a JSON
// value, so 2^24 of them stay within a few GiB while 2^28 would not.
constexpr std::uint64_t MAX_REPLY_POINTS = std::uint64_t{1} << 24;

// The signed 128-bit value of x, through its decimal text; nothing when it does not fit.
std::optional<i128> to_i128(const BigInt& x) {
    const std::string s = x.to_string();
    const bool neg = !s.empty() && s[0] == '-';
    const u128 bound = (u128{1} << 127) - (neg ? 0 : 1);
    u128 m = 0;
    for (std::size_t i = neg ? 1 : 0; i < s.size(); ++i) {
        const unsigned digit = static_cast<unsigned>(s[i] - '0');
        if (m > (bound - digit) / 10) return std::nullopt;
        m = m * 10 + digit;
    }
    return neg ? static_cast<i128>(-m) : static_cast<i128>(m);
}

std::uint64_t saturating_u64(double x) {
    if (!(x > 0)) return 0;   // negative values and NaN
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

// "max_cost": any JSON number, truncated toward zero with saturation; else the default.
std::uint64_t max_cost(const Json& request) {
    const Json* v = request.find("max_cost");
    if (v == nullptr) return quartic::DEFAULT_MAX_COST;
    if (v->is_unsigned()) return saturating_u64(static_cast<double>(v->as_unsigned()));
    if (v->is_negative()) return 0;
    if (v->is_float()) return saturating_u64(v->as_float());
    return quartic::DEFAULT_MAX_COST;
}

qn::Result<i128> invariant(const Json& request, std::string_view key) {
    auto x = big1(request.find(key));
    if (!x) return qn::err(x.error());
    const auto v = to_i128(*x);
    if (!v) return qn::err(std::string(key) + " is too large for the quartic search");
    return *v;
}

}  // namespace

qn::Result<Json> ec_point_search(const Json& request) {
    auto b = bigs(request.find("b"));
    if (!b) return qn::err(b.error());
    if (b->size() != 3) return qn::err("b is [b2, b4, b6]");
    i128 bi[3];
    for (int k = 0; k < 3; ++k) {
        const auto v = to_i128((*b)[k]);
        if (!v) return qn::err("b-invariants too large for the point search");
        bi[k] = *v;
    }
    auto rmax = u(request, "rmax");
    if (!rmax) return qn::err(rmax.error());
    auto smax = u(request, "smax");
    if (!smax) return qn::err(smax.error());
    auto limit = size(request, "limit", 100000, 268435456);
    if (!limit) return qn::err(limit.error());
    // Above the reply's ceiling the search stops one point past it, and that is an error.
    const std::uint64_t engine_limit = std::min(*limit, MAX_REPLY_POINTS + 1);
    auto found = search::x_coordinates(bi[0], bi[1], bi[2], *rmax, *smax, engine_limit);
    if (!found) return qn::err(found.error());
    if (found->size() > MAX_REPLY_POINTS)
        return qn::err("the point search found more than " + std::to_string(MAX_REPLY_POINTS) +
                       " points; 'limit' = " + std::to_string(*limit) + " is too large");
    Array out;
    out.reserve(found->size());
    for (const auto& [r, s] : *found) out.push_back(Array{Json(quartic::to_string(r)), Json(s)});
    return Json(std::move(out));
}

qn::Result<Json> quartic_search(const Json& request) {
    const std::uint64_t cost_limit = max_cost(request);
    auto I = invariant(request, "I");
    if (!I) return qn::err(I.error());
    auto J = invariant(request, "J");
    if (!J) return qn::err(J.error());
    auto found = quartic::search(*I, *J, cost_limit);
    if (!found) return qn::err(found.error());
    Array quartics;
    for (const auto& q : found->quartics) {
        Array row;
        for (const i128 x : q) row.emplace_back(quartic::to_string(x));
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
