/*
 * Stands between raw arguments and the a_p, moments, point-search and quartic engines. The
 * validators turn a bad argument into an error text or narrow it to the engine's type, and the
 * handlers pass a request on and return the engine's result or error as a value. The prime and
 * list handlers run their range checks themselves. The two searches check no invariants, so these
 * have to be narrowed beforehand.
 */
#include "ap/requests.hpp"

#include "ap/point_search.hpp"
#include "ap/quartic.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"

namespace ap::requests {

std::optional<std::string> check_prime(std::uint64_t p) {
    // The range test comes first, so 0, 1 and anything from P_LIMIT up is refused without a
    // primality test.
    if (p >= 2 && p < P_LIMIT && nmod::is_prime(p)) return std::nullopt;
    return "p = " + std::to_string(p) + " must be a prime below 2^62";
}

qn::Result<EllipticCurve> curve(std::span<const std::int64_t> coefficients) {
    if (coefficients.size() != 5) return qn::err("a curve is [a1, a2, a3, a4, a6]");
    std::array<std::int64_t, 5> a;
    for (std::size_t i = 0; i < 5; ++i) a[i] = coefficients[i];
    return EllipticCurve::create(a);
}

std::optional<std::string> check_lists_bound(std::size_t curves, std::uint64_t n) {
    // Zero curves hold no entries, so even an n above LIST_MAX_N is accepted.
    if (curves == 0) return std::nullopt;
    if (n > LIST_MAX_N) return std::string("a_p list bound above ") + LIST_MAX_TEXT + ": n = " + std::to_string(n);
    // The curves share one budget, the bound for a single list up to LIST_MAX_N, so the largest n
    // allowed shrinks as curves are added.
    return check_list_entries(curves, n, ntheory::prime_count_bound(LIST_MAX_N));
}

qn::Result<std::optional<std::int64_t>> ap(const Ap& request) {
    if (auto e = check_prime(request.p)) return qn::err(*e);
    return request.curve.ap(request.p);
}

qn::Result<ApList> aplist(const Aplist& request) {
    if (auto e = check_lists_bound(1, request.n)) return qn::err(*e);
    return ap::aplist(request.curve, request.n);
}

qn::Result<std::vector<ApList>> aplist_many(const AplistMany& request) {
    if (auto e = check_lists_bound(request.curves.size(), request.n)) return qn::err(*e);
    return ap::aplist_many(request.curves, request.n);
}

qn::Result<Moments> moments(const MomentsRequest& request) {
    auto m = ap::moments(request.curve, request.n, request.kmax);
    if (!m) return m;
    // + 0.0 turns the engine's empty sum, -0.0, into the mean 0 of no primes.
    for (double& x : m.value().means) x += 0.0;
    return m;
}

qn::Result<std::array<i128, 3>> check_invariants(std::span<const BigInt> b) {
    if (b.size() != 3) return qn::err("b is [b2, b4, b6]");
    std::array<i128, 3> out;
    for (std::size_t k = 0; k < 3; ++k) {
        const auto v = b[k].to_i128();
        if (!v) return qn::err("b-invariants too large for the point search");
        out[k] = *v;
    }
    return out;
}

qn::Result<std::vector<std::pair<i128, std::uint64_t>>> point_search(const PointSearch& request) {
    // Above the answer's ceiling the search stops one point past it, and that is an error.
    const std::uint64_t engine_limit = std::min(request.limit, MAX_POINTS + 1);
    auto found = search::x_coordinates(request.b[0], request.b[1], request.b[2], request.rmax, request.smax,
                                       engine_limit);
    if (!found) return found;
    // Only a requested limit above MAX_POINTS can get here; exactly MAX_POINTS points are still a
    // valid answer.
    if (found->size() > MAX_POINTS)
        return qn::err("the point search found more than " + std::to_string(MAX_POINTS) + " points; 'limit' = " +
                       std::to_string(request.limit) + " is too large");
    return found;
}

qn::Result<i128> check_invariant(const BigInt& x, const char* name) {
    const auto v = x.to_i128();
    if (!v) return qn::err(std::string(name) + " is too large for the quartic search");
    return *v;
}

qn::Result<quartic::Found> quartic_search(const QuarticSearch& request) {
    return quartic::search(request.I, request.J, request.max_cost);
}

}  // namespace ap::requests
