#include "functions_nf.hpp"

#include <string>
#include <utility>

#include "nf/api.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web::handlers {

namespace {

// The largest "digits" of "complex_roots".
constexpr std::uint64_t MAX_DIGITS = 100000;
constexpr std::uint64_t DEFAULT_DIGITS = 15;

Json strings(std::span<const BigInt> xs) {
    Array a;
    for (auto& s : big(xs)) a.emplace_back(std::move(s));
    return Json(std::move(a));
}

// One "{} is prime (Baillie-PSW)" sentence per assumed prime.
Json assumed_primes(std::span<const BigInt> primes) {
    Array a;
    for (const auto& q : primes) a.emplace_back(q.to_string() + " is prime (Baillie-PSW)");
    return Json(std::move(a));
}

Json rows_json(const nf::zlin::ZMatrix& rows) {
    Array a;
    for (const auto& r : rows) a.push_back(strings(r));
    return Json(std::move(a));
}

qn::Result<nf::api::MatrixRequest> matrix_request(const Json& request) {
    auto m = rect(request.find("m"));
    if (!m) return qn::err(m.error());
    return nf::api::MatrixRequest{std::move(m).value()};
}

}  // namespace

qn::Result<Json> factor_integer(const Json& request) {
    auto n = big1(request.find("n"));
    if (!n) return qn::err(n.error());
    auto r = nf::api::factor_integer({std::move(n).value()});
    if (!r) return qn::err(r.error());
    Array a;
    for (const auto& [p, e] : *r) a.emplace_back(Array{Json(p.to_string()), Json(static_cast<std::uint64_t>(e))});
    return Json(std::move(a));
}

qn::Result<Json> is_prime(const Json& request) {
    auto n = big1(request.find("n"));
    if (!n) return qn::err(n.error());
    auto r = nf::api::is_prime({std::move(n).value()});
    if (!r) return qn::err(r.error());
    return Json(*r);
}

qn::Result<Json> hermite_form(const Json& request) {
    auto req = matrix_request(request);
    if (!req) return qn::err(req.error());
    return rows_json(nf::api::hermite_form(*req));
}

qn::Result<Json> elementary_divisors(const Json& request) {
    auto req = matrix_request(request);
    if (!req) return qn::err(req.error());
    return strings(nf::api::elementary_divisors(*req));
}

qn::Result<Json> lll(const Json& request) {
    auto req = matrix_request(request);
    if (!req) return qn::err(req.error());
    return rows_json(nf::api::lll(*req));
}

qn::Result<Json> complex_roots(const Json& request) {
    auto digits = size(request, "digits", DEFAULT_DIGITS, MAX_DIGITS);
    if (!digits) return qn::err(digits.error());
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    auto r = nf::api::complex_roots({std::move(f).value(), *digits});
    if (!r) return qn::err(r.error());
    Array a;
    for (const auto& root : *r)
        a.emplace_back(Array{Json(root.re), Json(root.im), Json(static_cast<std::uint64_t>(root.multiplicity))});
    return Json(std::move(a));
}

qn::Result<Json> primes_above(const Json& request) {
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    auto p = u(request, "p");
    if (!p) return qn::err(p.error());
    auto r = nf::api::primes_above({std::move(f).value(), *p});
    if (!r) return qn::err(r.error());
    Array a;
    for (const auto& d : *r) {
        Object o{{"e", Json(static_cast<std::uint64_t>(d.e))},
                 {"f", Json(static_cast<std::uint64_t>(d.f))},
                 {"p", Json(d.p)},
                 {"pi", strings(d.pi)},
                 {"pi_den", Json(d.pi_den.to_string())}};
        if (!d.assumed.empty()) o.emplace("assumes", assumed_primes(d.assumed));
        a.emplace_back(std::move(o));
    }
    return Json(std::move(a));
}

qn::Result<Json> nf_data(const Json& request) {
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    auto r = nf::api::nf_data({std::move(f).value()});
    if (!r) return qn::err(r.error());
    return Json(Object{{"assumes", assumed_primes(r->assumed)},
                       {"basis", rows_json(r->basis)},
                       {"degree", Json(static_cast<std::uint64_t>(r->degree))},
                       {"den", Json(r->den.to_string())},
                       {"disc", Json(r->disc.to_string())},
                       {"index", Json(r->index.to_string())},
                       {"r1", Json(static_cast<std::uint64_t>(r->r1))},
                       {"r2", Json(static_cast<std::uint64_t>(r->r2))},
                       {"w", Json(static_cast<std::uint64_t>(r->w))},
                       {"w_proven", Json(r->w_proven)}});
}

}  // namespace web::handlers
