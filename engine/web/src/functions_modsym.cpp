// The JSON call's modular-forms functions: each reads its arguments in a fixed order (the
// first failure is the reply), calls the modular-symbol engine and writes its record as an
// object, whose members the writer puts in key order.
#include "functions_modsym.hpp"

#include "modsym/level.hpp"
#include "modsym/modsym.hpp"
#include "web/modforms.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web::handlers {

namespace {

Json u64_array(std::span<const std::uint64_t> xs) {
    Array a;
    a.reserve(xs.size());
    for (auto x : xs) a.emplace_back(x);
    return Json(std::move(a));
}

// The Hecke prime of "hecke_charpoly" and "commute": a malformed or absent "p" falls back to
// the default prime without a word; a well-formed one goes to the engine, which checks it.
std::uint64_t prime_or_default(const Json& request) {
    auto p = u(request, "p");
    return p ? *p : modsym::DEFAULT_P;
}

}  // namespace

qn::Result<Json> dims(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto k = weight(request);
    if (!k) return qn::err(k.error());
    auto chi = character(*n, request);
    if (!chi) return qn::err(chi.error());
    const Dims d = web::dims(std::move(chi).value().minimal(), *k);
    return Json(Object{{"conductor", Json(d.conductor)},
                       {"cusp", Json(d.cusp)},
                       {"eisenstein", Json(d.eisenstein)},
                       {"modsym", Json(d.modsym)},
                       {"new", Json(d.new_dim)},
                       {"order", Json(d.order)}});
}

qn::Result<Json> characters(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto rows = web::characters(*n);
    if (!rows) return qn::err(rows.error());
    Array out;
    out.reserve(rows->size());
    for (const auto& r : *rows) {
        Json gens = u64_array(r.gens), vals = u64_array(r.vals);
        out.emplace_back(Object{{"chi", Json(Array{Json(r.order), gens, vals})},
                                {"conductor", Json(r.conductor)},
                                {"even", Json(r.even)},
                                {"gens", gens},
                                {"order", Json(r.order)},
                                {"vals", vals}});
    }
    return Json(std::move(out));
}

qn::Result<Json> level_data(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto d = modsym::exact::level_data(*n);
    if (!d) return qn::err(d.error());
    return Json(Object{{"cusps", Json(d->cusps)},
                       {"dim", Json(d->dim)},
                       {"eisenstein", Json(d->eisenstein)},
                       {"genus", Json(d->genus)},
                       {"psi", Json(d->psi)}});
}

qn::Result<Json> hecke_charpoly(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto q = u(request, "q");
    if (!q) return qn::err(q.error());
    const std::uint64_t p = prime_or_default(request);
    auto r = modsym::hecke_charpoly(*n, *q, p);
    if (!r) return qn::err(r.error());
    const modsym::ModP& m = *r;
    return Json(Object{{"charpoly", u64_array(m.charpoly)},
                       {"dim", Json(m.dim)},
                       {"eisenstein_root", Json(m.eisenstein_root())},
                       {"gens", Json(m.gens)},
                       {"hash", Json(charpoly_hash(m.charpoly))},
                       {"ms", Json(Array{number(m.ms[0]), number(m.ms[1]), number(m.ms[2])})},
                       {"symbols", Json(m.symbols)}});
}

qn::Result<Json> commute(const Json& request) {
    const std::uint64_t p = prime_or_default(request);
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto q = u(request, "q");
    if (!q) return qn::err(q.error());
    auto r = u(request, "r");
    if (!r) return qn::err(r.error());
    auto c = modsym::hecke_commute(*n, *q, *r, p);
    if (!c) return qn::err(c.error());
    return Json(*c);
}

}  // namespace web::handlers
