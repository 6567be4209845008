// The JSON call's "newspace" and "newforms": the Galois orbits of a newspace, and with them
// their labelled trace forms.
#include "functions_newspace.hpp"

#include "modsym/newspace.hpp"
#include "modsym/traces.hpp"
#include "poly/factor.hpp"
#include "web/modforms.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web {

void factor_callback(modsym::orbits::FactorList& out, void*, const BigInt* coefficients, std::size_t count) {
    const poly::UniPolyZ f(coefficients, coefficients + count);
    bool zero = true;
    // With a count of zero the loop never runs and zero stays true, so an empty coefficient list
    // takes the same early return as a list of zeros.
    for (const BigInt& c : f) zero = zero && c.is_zero();
    if (zero) return;   // the factoriser refuses the zero polynomial; an empty answer is the refusal
    for (auto& fac : poly::factor(f).factors) out.emplace_back(std::move(fac.factor), fac.multiplicity);
}

namespace handlers {

namespace {

// The whole list is converted by big() first, then its results are moved one by one into the
// array, so an empty list gives an empty array.
Json strings(const std::vector<BigInt>& xs) {
    Array a;
    for (auto& t : big(xs)) a.emplace_back(std::move(t));
    return Json(std::move(a));
}

// Keeps the typed values next to the finished JSON: newspace needs only the object, while newforms
// passes the level, weight, character and orbits on to a second engine call.
struct Computed {
    std::uint64_t n, k;
    modsym::Character chi;
    modsym::newspace::NewspaceOrbits orbits;
    Object object;
};

// The level is read first because character() needs it. The first argument that fails ends the
// call, so a request with several bad arguments reports only one of them.
qn::Result<Computed> compute(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto k = weight(request);
    if (!k) return qn::err(k.error());
    auto chi = character(*n, request);
    if (!chi) return qn::err(chi.error());
    auto r = modsym::newspace::newspace_orbits(*n, *k, *chi, modsym::orbits::FactorCallback{nullptr, &factor_callback});
    if (!r) return qn::err(r.error());
    const auto& o = r.value();
    Array T, dims, polys, checks;
    for (const auto& [q, c] : o.T) T.emplace_back(Array{Json(q), Json(c)});
    for (auto d : o.orbit_dims) dims.emplace_back(d);
    for (const auto& p : o.orbit_charpolys) polys.push_back(strings(p));
    for (const auto& c : o.checks) checks.emplace_back(c);
    Object obj{{"T", Json(std::move(T))},
               {"checks", Json(std::move(checks))},
               {"dim", Json(o.dim)},
               {"order", Json(o.order)},
               {"orbit_charpolys", Json(std::move(polys))},
               {"orbit_dims", Json(std::move(dims))},
               {"status", Json(o.status)}};
    // The character is moved only here, after newspace_orbits has read it. The orbits are copied,
    // since r is still an lvalue that o refers to.
    return Computed{*n, *k, std::move(chi).value(), r.value(), std::move(obj)};
}

}  // namespace

qn::Result<Json> newspace(const Json& request) {
    auto c = compute(request);
    if (!c) return qn::err(c.error());
    return Json(std::move(c.value().object));
}

// The bound is read after compute has succeeded, so errors in the level, weight or character are
// reported before an error in the bound.
qn::Result<Json> newforms(const Json& request) {
    auto c = compute(request);
    if (!c) return qn::err(c.error());
    auto bound = size(request, "bound", 100, 16777216);
    if (!bound) return qn::err(bound.error());
    if (*bound == 0) return qn::err("bound must be at least 1");
    const Computed& v = c.value();
    auto labelled = modsym::traces::labelled_orbits(v.n, v.k, v.chi, v.orbits, *bound);
    if (!labelled) return qn::err(labelled.error());
    Array forms;
    for (std::size_t i = 0; i < labelled->size(); ++i) {
        const auto& e = (*labelled)[i];
        forms.emplace_back(Object{{"charpoly", strings(e.charpoly)},
                                  {"dim", Json(e.dimension)},
                                  {"letter", Json(modsym::traces::orbit_label(i))},
                                  {"traces", strings(e.traces)}});
    }
    // The object is moved out only once labelled_orbits has run, because v refers to the same
    // Computed. The added key is not among those compute sets, which matters as emplace would keep
    // an existing entry.
    Object obj = std::move(c.value().object);
    obj.emplace("newforms", Json(std::move(forms)));
    return Json(std::move(obj));
}

}  // namespace handlers
}  // namespace web
