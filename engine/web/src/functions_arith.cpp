// JSON functions over the univariate factoriser and the exact integer linear algebra: each
// reads its arguments, hands them to the engine's typed request (arith/requests.hpp,
// poly/requests.hpp, where the checks and size limits live) and writes the answer.
#include <span>

#include "arith/requests.hpp"
#include "poly/requests.hpp"
#include "web/arith.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web {

// Flattens the rows into one row-major list, so entry (i, j) sits at i * cols + j. For
// [[1,2],[3,4],[5,6]] this gives rows 3, cols 2 and entries 1 to 6 in order. rect has already
// refused rows of unequal length, which this indexing relies on.
qn::Result<zmat::ZMat> zmat(const Json* value) {
    auto rows = rect(value);
    if (!rows) return qn::err(rows.error());
    zmat::ZMat m;
    m.rows = rows->size();
    // front() on an empty vector is undefined, hence the test for no rows. Rows of width 0 keep
    // their count: [[],[]] becomes a 2 x 0 matrix without entries.
    m.cols = m.rows == 0 ? 0 : rows->front().size();
    m.entries.reserve(m.rows * m.cols);
    // The shape was taken above, before the integers are moved out of the rows.
    for (auto& row : std::move(rows).value())
        for (auto& x : row) m.entries.push_back(std::move(x));
    return m;
}

namespace handlers {

namespace {

namespace rq = arith::requests;
using zmat::ZMat;

// {"den": d, "rows": N} for the rational matrix N / d.
Json fraction_json(const zmat::Fraction& f, const Json& request) {
    // A denominator of 2 with the row 1, 4 stands for the row 1/2, 2. The "wire" setting changes
    // the form of "rows" but not of "den", which stays a decimal string.
    return Json(Object{{"den", Json(f.den.to_string())},
                       {"rows", zrows(f.num.entries, f.num.rows, f.num.cols, request)}});
}

// The matrix under "m".
qn::Result<ZMat> matrix_m(const Json& request) { return zmat(request.find("m")); }

// The two matrices "a" and "b", or the two polynomials.
template <class T>
struct Pair {
    T a, b;
};

// "a" is read completely before "b", so when both are malformed the reply names the fault in "a".
// Whether the two shapes fit together is left to the engine request.
qn::Result<Pair<ZMat>> matrices(const Json& request) {
    auto a = zmat(request.find("a"));
    if (!a) return qn::err(a.error());
    auto b = zmat(request.find("b"));
    if (!b) return qn::err(b.error());
    return Pair<ZMat>{std::move(a).value(), std::move(b).value()};
}

// Reads in the same order as matrices, with the same effect on which error is reported.
qn::Result<Pair<std::vector<BigInt>>> polys(const Json& request) {
    auto a = bigs(request.find("a"));
    if (!a) return qn::err(a.error());
    auto b = bigs(request.find("b"));
    if (!b) return qn::err(b.error());
    return Pair<std::vector<BigInt>>{std::move(a).value(), std::move(b).value()};
}

}  // namespace

qn::Result<Json> factor(const Json& request) {
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    auto r = poly::requests::factor(std::move(f).value());
    if (!r) return qn::err(r.error());
    Array factors;
    factors.reserve(r->factors.size());
    // Factors go through strings, so they stay arrays of decimal strings even under the csv wire.
    for (const auto& [g, multiplicity] : r->factors)
        factors.emplace_back(Array{strings(g), Json(multiplicity)});
    return Json(Object{{"content", Json(r->content.to_string())}, {"factors", Json(std::move(factors))}});
}

// "f" is read before "p", which fixes the error reported when both are bad. Coefficients of the
// factors leave as JSON integers here, where factor writes decimal strings.
qn::Result<Json> factor_mod(const Json& request) {
    auto f = bigs(request.find("f"));
    if (!f) return qn::err(f.error());
    auto p = u(request, "p");
    if (!p) return qn::err(p.error());
    auto r = poly::requests::factor_mod(*f, *p);
    if (!r) return qn::err(r.error());
    Array factors;
    for (const auto& [g, multiplicity] : *r) factors.emplace_back(Array{words(g), Json(multiplicity)});
    return Json(std::move(factors));
}

qn::Result<Json> mat_det(const Json& request) {
    auto m = matrix_m(request);
    if (!m) return qn::err(m.error());
    auto d = rq::det(*m);
    if (!d) return qn::err(d.error());
    return Json(d->to_string());
}

qn::Result<Json> mat_rank(const Json& request) {
    auto m = matrix_m(request);
    if (!m) return qn::err(m.error());
    auto r = rq::rank(*m);
    if (!r) return qn::err(r.error());
    // Widened to 64 bits because a size is 32-bit on wasm32.
    return Json(static_cast<std::uint64_t>(*r));
}

qn::Result<Json> mat_rref(const Json& request) {
    auto m = matrix_m(request);
    if (!m) return qn::err(m.error());
    auto r = rq::rref(*m);
    if (!r) return qn::err(r.error());
    // Pivots are plain JSON integers whatever the "wire"; the rows follow it and are to be divided
    // by "den".
    return Json(Object{{"den", Json(r->den.to_string())},
                       {"pivots", words(r->pivots)},
                       {"rows", zrows(r->num.entries, r->num.rows, r->num.cols, request)}});
}

qn::Result<Json> mat_kernel(const Json& request) {
    auto m = matrix_m(request);
    if (!m) return qn::err(m.error());
    auto k = rq::kernel(*m);
    if (!k) return qn::err(k.error());
    // The shape is passed beside the entries because a matrix with no rows and one with rows of
    // width 0 both have no entries, yet are written differently.
    return zrows(k->entries, k->rows, k->cols, request);
}

qn::Result<Json> mat_inverse(const Json& request) {
    auto m = matrix_m(request);
    if (!m) return qn::err(m.error());
    auto inv = rq::inverse(*m);
    if (!inv) return qn::err(inv.error());
    // Two layers are unwrapped: a failed request returned an error above, while an empty optional
    // is a valid answer and is sent as {"ok":null}.
    if (!*inv) return Json();
    return fraction_json(**inv, request);
}

qn::Result<Json> mat_charpoly(const Json& request) {
    auto m = matrix_m(request);
    if (!m) return qn::err(m.error());
    auto c = rq::charpoly(*m);
    if (!c) return qn::err(c.error());
    return zvec(*c, request);
}

qn::Result<Json> mat_solve(const Json& request) {
    auto ab = matrices(request);
    if (!ab) return qn::err(ab.error());
    auto x = rq::solve(ab->a, ab->b);
    if (!x) return qn::err(x.error());
    // As in mat_inverse, an empty optional becomes a null result and not an error.
    if (!*x) return Json();
    return fraction_json(**x, request);
}

qn::Result<Json> mat_mul(const Json& request) {
    auto ab = matrices(request);
    if (!ab) return qn::err(ab.error());
    auto c = rq::mul(ab->a, ab->b);
    if (!c) return qn::err(c.error());
    return zrows(c->entries, c->rows, c->cols, request);
}

qn::Result<Json> poly_mul(const Json& request) {
    auto p = polys(request);
    if (!p) return qn::err(p.error());
    // The pair is taken apart into locals so that both coefficient lists can be moved into the
    // engine request instead of copied.
    auto [a, b] = std::move(p).value();
    auto r = rq::poly_mul(std::move(a), std::move(b));
    if (!r) return qn::err(r.error());
    return zvec(*r, request);
}

qn::Result<Json> poly_gcd(const Json& request) {
    auto p = polys(request);
    if (!p) return qn::err(p.error());
    auto r = rq::poly_gcd(p->a, p->b);
    if (!r) return qn::err(r.error());
    return zvec(*r, request);
}

qn::Result<Json> poly_divexact(const Json& request) {
    auto p = polys(request);
    if (!p) return qn::err(p.error());
    auto [a, b] = std::move(p).value();
    auto q = rq::poly_divexact(std::move(a), std::move(b));
    if (!q) return qn::err(q.error());
    // An empty optional gives null, which a client can tell from an empty quotient list: that
    // would be written by zvec as [] or "".
    if (!*q) return Json(nullptr);
    return zvec(**q, request);
}

}  // namespace handlers

}  // namespace web
