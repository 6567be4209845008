// The JSON call's modular-forms functions: each reads its arguments in a fixed order (the
// first failure is the reply), calls the modular-symbol engine and writes its record as an
// object, whose members the writer puts in key order.
#include "functions_modsym.hpp"

#include "modsym/estimate.hpp"
#include "modsym/exact.hpp"
#include "modsym/general.hpp"
#include "modsym/general_exact.hpp"
#include "modsym/level.hpp"
#include "modsym/modsym.hpp"
#include "web/modforms.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web::handlers {

namespace {

// Writes the words as JSON numbers, in order; an empty span gives an empty array.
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

// The level has to be read first, because the character is built for that level. The weight is
// read in between, so a bad weight is reported before a bad "chi".
qn::Result<Json> dims(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto k = weight(request);
    if (!k) return qn::err(k.error());
    auto chi = character(*n, request);
    if (!chi) return qn::err(chi.error());
    // The web:: prefix is needed: inside this namespace plain dims names the handler itself. The
    // character is reduced by minimal() before the dimensions are taken, and chi is moved from, so
    // it must not be used after this line.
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
    // Qualified for the same reason as web::dims above: the handler hides the function of the same
    // name in the enclosing namespace.
    auto rows = web::characters(*n);
    if (!rows) return qn::err(rows.error());
    Array out;
    out.reserve(rows->size());
    for (const auto& r : *rows) {
        // Each list is used twice in the row, in the "chi" triple and under its own key, so it is
        // built once and copied into both places.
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

// Needs nothing but the level, and the engine may still refuse a level that was read without
// error.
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
    // This read cannot fail, so an unusable "p" never hides an error in the level or "q", which
    // have both been tested by now.
    const std::uint64_t p = prime_or_default(request);
    auto r = modsym::hecke_charpoly(*n, *q, p);
    if (!r) return qn::err(r.error());
    const modsym::ModP& m = *r;
    // "hash" and "charpoly" are both made from m.charpoly, so they describe the same coefficients.
    return Json(Object{{"charpoly", u64_array(m.charpoly)},
                       {"dim", Json(m.dim)},
                       {"eisenstein_root", Json(m.eisenstein_root())},
                       {"gens", Json(m.gens)},
                       {"hash", Json(charpoly_hash(m.charpoly))},
                       {"ms", Json(Array{number(m.ms[0]), number(m.ms[1]), number(m.ms[2])})},
                       {"symbols", Json(m.symbols)}});
}

qn::Result<Json> commute(const Json& request) {
    // Reading "p" ahead of the level does not change which error is reported, since
    // prime_or_default always gives a value.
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

// The reply is built by exact_json, which batch_exact also uses, so one level asked alone and the
// same level in a batch have the same members.
qn::Result<Json> charpoly_exact(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto q = u(request, "q");
    if (!q) return qn::err(q.error());
    auto e = modsym::exact::exact_charpoly(*n, *q);
    if (!e) return qn::err(e.error());
    return exact_json(*e);
}

// Failures have two scopes. Bad input, or an error from the batch as a whole, ends the request; an
// error at a single level becomes an {"error", "n"} record in that level's place, and the other
// levels keep their results.
qn::Result<Json> batch_exact(const Json& request) {
    const Json* value = request.find("levels");
    if (!value) return qn::err("missing levels");
    auto levels = u64s(value, "levels");
    if (!levels) return qn::err(levels.error());
    // All levels are tested before "q" is read: the levels [11, 0] are refused for the zero even
    // when "q" is missing too. An empty list passes this loop.
    for (auto n : *levels)
        if (n == 0) return qn::err("the level must be a positive integer");
    auto q = u(request, "q");
    if (!q) return qn::err(q.error());
    auto results = modsym::exact::batch_exact(*levels, *q);
    if (!results) return qn::err(results.error());
    Array out;
    out.reserve(results->size());
    for (std::size_t i = 0; i < results->size(); ++i) {
        // Results are matched to levels by index, which is how a failed entry finds the level it
        // reports under "n".
        const auto& r = (*results)[i];
        if (r) out.push_back(exact_json(*r));
        else out.emplace_back(Object{{"error", Json(r.error())}, {"n", Json((*levels)[i])}});
    }
    return Json(std::move(out));
}

qn::Result<Json> estimate(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto q = u(request, "q");
    if (!q) return qn::err(q.error());
    // validate returns its complaint, not a success flag: a value here means refusal. It runs
    // first, so the estimate is made only for a pair that it accepts.
    if (auto e = modsym::validate(*n, *q)) return qn::err(*e);
    auto r = modsym::estimate::estimate(*n, *q);
    if (!r) return qn::err(r.error());
    return Json(Object{{"bytes_exact", number(r->bytes_exact)},
                       {"bytes_modp", number(r->bytes_modp)},
                       {"dim", Json(r->dim)},
                       {"genus", Json(r->genus)},
                       {"primes", Json(r->primes)},
                       {"primes_max", Json(r->primes_max)},
                       {"seconds_exact", number(r->seconds_exact)},
                       {"seconds_modp", number(r->seconds_modp)},
                       {"symbols", Json(r->symbols)}});
}

qn::Result<Json> estimate_newforms(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto k = weight(request);
    if (!k) return qn::err(k.error());
    // An absent "bound" stands for 100, and the engine's trace bound is the largest accepted
    // value.
    auto bound = size(request, "bound", 100, modsym::estimate::MAX_TRACE_BOUND);
    if (!bound) return qn::err(bound.error());
    // The estimate takes the dimensions at every divisor of the level from character tables.
    if (auto e = character_level_error(*n)) return qn::err(*e);
    auto r = modsym::estimate::newforms(*n, *k, *bound);
    if (!r) return qn::err(r.error());
    // Values and names are two lists in the engine's order, to be paired by index, so they must
    // not be reordered separately.
    Array terms, names;
    for (double t : r->terms) terms.push_back(number(t));
    for (const char* name : modsym::estimate::TERM_NAMES) names.emplace_back(name);
    return Json(Object{{"bound", Json(r->bound)},
                       {"bytes", number(r->bytes)},
                       {"dim_new", Json(r->dim_new)},
                       {"dim_top", Json(r->dim_top)},
                       {"k", Json(r->k)},
                       {"levels", Json(r->levels)},
                       {"n", Json(r->n)},
                       {"primes", Json(r->primes)},
                       {"seconds", number(r->seconds)},
                       {"seconds_high", number(r->seconds_high)},
                       {"seconds_low", number(r->seconds_low)},
                       {"symbols", number(r->symbols)},
                       {"term_names", Json(std::move(names))},
                       {"terms", Json(std::move(terms))},
                       {"trace_primes", Json(r->trace_primes)}});
}

namespace {

// The arguments shared by "charpoly" and "charpoly_mod", in their reading order.
struct GeneralArgs {
    // Three fields of one type in a row: general_args fills them by position, so changing their
    // order here without changing it there would compile and exchange the arguments.
    std::uint64_t n, k, q;
    std::int32_t sign;
    // A character already built for level n, not the raw triple from the request.
    modsym::Character chi;
};

// The level comes first because the character cannot be built without it. The character comes
// last, so a fault in any of the plain arguments is reported before one in "chi".
qn::Result<GeneralArgs> general_args(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto k = weight(request);
    if (!k) return qn::err(k.error());
    auto q = u(request, "q");
    if (!q) return qn::err(q.error());
    auto s = sign(request);
    if (!s) return qn::err(s.error());
    auto chi = character(*n, request);
    if (!chi) return qn::err(chi.error());
    return GeneralArgs{*n, *k, *q, *s, std::move(chi).value()};
}

}  // namespace

qn::Result<Json> charpoly(const Json& request) {
    auto a = general_args(request);
    if (!a) return qn::err(a.error());
    // The engine takes the sign before "q", the reverse of the reading order. The character is
    // passed as it was read, whereas charpoly_mod reduces it with minimal() first.
    auto r = modsym::general_exact::exact_charpoly(a->n, a->k, a->chi, a->sign, a->q);
    if (!r) return qn::err(r.error());
    Array coeffs;
    coeffs.reserve(r->coeffs.size());
    for (const auto& row : r->coeffs) {
        Array texts;
        texts.reserve(row.size());
        // The loop keeps the temporary list from big(row) alive until it ends, so each string can
        // be moved out of it without a copy.
        for (auto& t : big(row)) texts.emplace_back(std::move(t));
        coeffs.emplace_back(std::move(texts));
    }
    Array checks;
    for (const auto& c : r->checks) checks.emplace_back(c);
    return Json(Object{{"checks", Json(std::move(checks))},
                       {"coeffs", Json(std::move(coeffs))},
                       {"dim", Json(r->dim)},
                       {"m", Json(r->m)},
                       {"primes_used", Json(r->primes_used.size())},
                       {"status", Json(r->status)}});
}

// Works in two steps that can each fail: the space is built from the level, weight, character and
// sign, and the polynomial for "q" is then computed on it. "dim", "ell" and "zeta" are read from
// that same space, so it has to live until the reply is built.
qn::Result<Json> charpoly_mod(const Json& request) {
    auto a = general_args(request);
    if (!a) return qn::err(a.error());
    // This moves the character out of the arguments, so a->chi must not be read afterwards. The
    // integer fields are unaffected, and a->q is still used below.
    auto space = modsym::GeneralSpace::create(a->n, a->k, std::move(a.value().chi).minimal(), a->sign);
    if (!space) return qn::err(space.error());
    auto cp = space->hecke_charpoly(a->q);
    if (!cp) return qn::err(cp.error());
    return Json(Object{{"charpoly", u64_array(*cp)},
                       {"dim", Json(space->dim())},
                       {"ell", Json(space->ell)},
                       {"zeta", Json(space->zeta)}});
}

}  // namespace web::handlers
