/*
 * Answers JSON requests by converting their arguments to typed values, calling the integer,
 * lattice or number field engine, and writing the result back as JSON. Each handler stops at the
 * first failure and passes on its message, so a reply is built only from a complete result. The
 * handlers keep no state between calls. Both bnf handlers build their reply through bnf_object,
 * and bnf_relations then adds its own members to it.
 */
#include "functions_nf.hpp"

#include <charconv>
#include <string>
#include <utility>

#include "arith/hnf.hpp"
#include "arith/lll.hpp"
#include "bigint/requests.hpp"
#include "nf/requests.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web::handlers {

namespace {

// The largest "digits" of "complex_roots".
constexpr std::uint64_t MAX_DIGITS = 100000;
constexpr std::uint64_t DEFAULT_DIGITS = 15;

// One inner array per row, in the order given; no rows at all gives an empty array.
Json rows_json(const Rows& rows) {
    Array a;
    for (const auto& r : rows) a.push_back(strings(r));
    return Json(std::move(a));
}

// "extra": absent or null for none, else an array of non-negative integers and decimal
// strings (an optional leading "+") of at most 64 bits.
qn::Result<std::vector<std::uint64_t>> extra_primes(const Json* value) {
    // Every rejection gives this one message, whichever element caused it. Only the form of the
    // entries is checked in this function, not whether they are prime.
    const auto fail = [] { return qn::err("extra must be a list of primes"); };
    std::vector<std::uint64_t> out;
    if (!value || value->is_null()) return out;
    if (!value->is_array()) return fail();
    for (const auto& e : value->as_array()) {
        // Negative numbers and floats match neither this test nor the string test below, so they
        // are refused.
        if (e.is_unsigned()) {
            out.push_back(e.as_unsigned());
            continue;
        }
        if (!e.is_string()) return fail();
        std::string_view s = e.as_string();
        // std::from_chars accepts no leading plus, so one is removed here: "+7" reads as 7, while
        // "++7" still fails. A lone "+" leaves empty text, which from_chars reports as an error.
        if (!s.empty() && s[0] == '+') s.remove_prefix(1);
        std::uint64_t v = 0;
        const char* end = s.data() + s.size();
        const auto [at, ec] = std::from_chars(s.data(), end, v);
        // The largest 64-bit value, 18446744073709551615, has 20 digits. A larger 20-digit number
        // is caught by ec, and trailing text such as "7x" by at != end. The length test also
        // refuses zero padding beyond 20 characters, although from_chars would read it.
        if (s.size() > 20 || ec != std::errc() || at != end) return fail();
        out.push_back(v);
    }
    return out;
}

// Shared by bnf and bnf_relations, so a member added here appears in both replies. The
// discriminant and h are written as strings, the small counts as unsigned JSON numbers.
Object bnf_object(const nf::requests::BnfData& d) {
    return Object{{"assumes", assumes_with(d.w_proven, d.certified, d.assumed)},
                  {"certified", Json(d.certified)},
                  {"cyc", strings(d.cyc)},
                  {"degree", Json(static_cast<std::uint64_t>(d.degree))},
                  {"disc", Json(d.disc.to_string())},
                  {"h", Json(d.h.to_string())},
                  {"r1", Json(static_cast<std::uint64_t>(d.r1))},
                  {"r2", Json(static_cast<std::uint64_t>(d.r2))},
                  {"regulator", Json(d.regulator)},
                  {"w", Json(static_cast<std::uint64_t>(d.w))},
                  {"w_proven", Json(d.w_proven)}};
}

}  // namespace

// The factor goes out as a string and its exponent as a number, so 12 is written with the pairs
// ["2", 2] and ["3", 1].
qn::Result<Json> factor_integer(const Json& request) {
    auto n = big1(request.find("n"));
    if (!n) return qn::err(n.error());
    auto r = bigint::requests::factor_integer(*n);
    if (!r) return qn::err(r.error());
    Array a;
    for (const auto& [p, e] : *r) a.emplace_back(Array{Json(p.to_string()), Json(static_cast<std::uint64_t>(e))});
    return Json(std::move(a));
}

// Only reading n can fail here; the test itself returns its answer directly, with no error to pass
// on.
qn::Result<Json> is_prime(const Json& request) {
    auto n = big1(request.find("n"));
    if (!n) return qn::err(n.error());
    return Json(bigint::requests::is_prime(*n));
}

qn::Result<Json> hermite_form(const Json& request) {
    auto m = rect(request.find("m"));
    if (!m) return qn::err(m.error());
    return rows_json(hnf::hnf(*m));
}

// The reply is a flat list of strings, unlike the rows that hermite_form and lll return.
qn::Result<Json> elementary_divisors(const Json& request) {
    auto m = rect(request.find("m"));
    if (!m) return qn::err(m.error());
    return strings(hnf::elementary_divisors(*m));
}

qn::Result<Json> lll(const Json& request) {
    auto m = rect(request.find("m"));
    if (!m) return qn::err(m.error());
    return rows_json(lll::lll(*m));
}

// The digits are read before the polynomial, so a bad "digits" is the error reported when both are
// wrong.
qn::Result<Json> complex_roots(const Json& request) {
    auto digits = size(request, "digits", DEFAULT_DIGITS, MAX_DIGITS);
    if (!digits) return qn::err(digits.error());
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    // The polynomial is moved into the engine's request, so f must not be read after this call.
    auto r = nf::requests::complex_roots({std::move(f).value(), *digits});
    if (!r) return qn::err(r.error());
    Array a;
    for (const auto& root : *r)
        a.emplace_back(Array{Json(root.re), Json(root.im), Json(static_cast<std::uint64_t>(root.multiplicity))});
    return Json(std::move(a));
}

qn::Result<Json> primes_above(const Json& request) {
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    // There is no default for p: if it is absent or unreadable, the call fails.
    auto p = u(request, "p");
    if (!p) return qn::err(p.error());
    auto r = nf::requests::primes_above({std::move(f).value(), *p});
    if (!r) return qn::err(r.error());
    Array a;
    for (const auto& d : *r) {
        Object o{{"e", Json(static_cast<std::uint64_t>(d.e))},
                 {"f", Json(static_cast<std::uint64_t>(d.f))},
                 {"p", Json(d.p)},
                 {"pi", strings(d.pi)},
                 {"pi_den", Json(d.pi_den.to_string())}};
        // The "assumes" member is present only when there is something to list. A client has to
        // test for the key here, whereas nf_data and bnf write it in every successful reply.
        if (!d.assumed.empty()) o.emplace("assumes", assumed_primes(d.assumed));
        a.emplace_back(std::move(o));
    }
    return Json(std::move(a));
}

qn::Result<Json> nf_data(const Json& request) {
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    auto r = nf::requests::nf_data({std::move(f).value()});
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

qn::Result<Json> bnf(const Json& request) {
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    auto r = nf::requests::bnf({std::move(f).value()});
    if (!r) return qn::err(r.error());
    return Json(bnf_object(*r));
}

// The optional "extra" list is checked before the polynomial, and both are then moved into the
// engine's request.
qn::Result<Json> bnf_relations(const Json& request) {
    auto extra = extra_primes(request.find("extra"));
    if (!extra) return qn::err(extra.error());
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    auto r = nf::requests::bnf_relations({std::move(f).value(), std::move(extra).value()});
    if (!r) return qn::err(r.error());
    // Starts from the same members as the bnf reply. The three keys added below differ from all of
    // them, so each emplace really inserts.
    Object o = bnf_object(r->bnf);
    Array fb, rels, elems;
    for (const auto& P : r->fb)
        fb.emplace_back(Array{Json(P.p), Json(static_cast<std::uint64_t>(P.e)), Json(static_cast<std::uint64_t>(P.f))});
    // Each row is written as a list of [c, e] pairs, and a row without pairs stays in place as an
    // empty array, so row positions are kept.
    for (const auto& row : r->rels) {
        Array a;
        for (const auto& [c, e] : row) a.emplace_back(Array{Json(static_cast<std::uint64_t>(c)), Json(e)});
        rels.emplace_back(std::move(a));
    }
    // Each element becomes a pair: its coefficients as an array of strings, then its denominator
    // as a single string.
    for (const auto& [coeffs, den] : r->elems) elems.emplace_back(Array{strings(coeffs), Json(den.to_string())});
    o.emplace("elems", Json(std::move(elems)));
    o.emplace("fb", Json(std::move(fb)));
    o.emplace("rels", Json(std::move(rels)));
    return Json(std::move(o));
}

}  // namespace web::handlers
