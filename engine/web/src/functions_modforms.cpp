// The JSON call's modular-forms functions. Each reads its arguments in its fixed order (the
// first failure is the reply), hands them to the engine's typed request (modsym/requests.hpp,
// where every check and message lives) and writes the record as an object, whose members the
// writer puts in key order.
#include "functions_modforms.hpp"

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "web/modforms.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web {

namespace rq = modsym::requests;

// Reads the optional "chi", a triple of order, generators and values: [2, [3], [1]] gives order 2,
// gens {3} and vals {1}. An absent or null "chi" is no error and returns the argument untouched.
// Only the form is checked here, because the level is not at hand; whether the triple fits the
// level is for the engine to say.
qn::Result<rq::CharacterArg> character_arg(const Json& request) {
    rq::CharacterArg chi;
    const Json* value = request.find("chi");
    if (!value || value->is_null()) return chi;
    // Each fault in the overall form gets this one message, while a fault inside either list keeps
    // the list reader's own message.
    const auto shape = [] { return qn::err(rq::CHARACTER_FORM.json); };
    if (!value->is_array() || value->as_array().size() != 3) return shape();
    const auto& a = value->as_array();
    if (!a[0].is_unsigned() || a[0].as_unsigned() == 0) return shape();
    auto gens = u64s(&a[1], "gens");
    if (!gens) return qn::err(gens.error());
    auto vals = u64s(&a[2], "vals");
    if (!vals) return qn::err(vals.error());
    // The two lists are parallel, value i belonging to generator i, so unequal lengths leave some
    // entry without a partner.
    if (gens->size() != vals->size()) return shape();
    // The flag is set only after every check has passed, so it goes together with filled fields.
    chi.given = true;
    chi.order = a[0].as_unsigned();
    chi.gens = std::move(gens).value();
    chi.vals = std::move(vals).value();
    return chi;
}

namespace {

Json texts(std::span<const std::string> xs) {
    Array a;
    a.reserve(xs.size());
    for (const auto& x : xs) a.emplace_back(x);
    return Json(std::move(a));
}

// Takes T out of qn::Result<T>. The primary template is declared but not defined, so a reader that
// returns anything else fails to compile at its use in ArgOf.
template <class R>
struct ResultValue;
template <class T>
struct ResultValue<qn::Result<T>> {
    using type = T;
};
// The value an argument reader (a function of the request giving a qn::Result) reads.
template <class Read>
using ArgOf = typename ResultValue<std::invoke_result_t<const Read&, const Json&>>::type;

// Does the work for the overload below. The index sequence pairs reader i with slot i of the
// tuple, so the values come out in the order in which the readers were passed.
template <class... Read, std::size_t... I>
qn::Result<std::tuple<ArgOf<Read>...>> read_args(const Json& request, std::index_sequence<I...>, const Read&... read) {
    // The slots are optional because they are filled one at a time, and an argument type need not
    // have a default constructor.
    std::tuple<std::optional<ArgOf<Read>>...> got;
    std::optional<qn::Error> failure;
    // The fold below uses the comma operator, which runs the steps strictly from left to right. A
    // fold cannot be left early, so once a failure is stored each later step returns before
    // calling its reader. That keeps the first error as the reply.
    const auto step = [&](auto& slot, const auto& reader) {
        if (failure) return;
        auto r = reader(request);
        if (r) slot.emplace(std::move(r).value());
        else failure = qn::err(r.error());
    };
    (step(std::get<I>(got), read), ...);
    if (failure) return *failure;
    // With no failure stored, every step has filled its slot, so each optional holds a value when
    // it is dereferenced. The test above must stay ahead of this line.
    return std::tuple<ArgOf<Read>...>{std::move(*std::get<I>(got))...};
}

// The arguments of a handler, each read by its reader in the handler's fixed order; the
// first failure is the reply, and nothing after it is read.
template <class... Read>
qn::Result<std::tuple<ArgOf<Read>...>> read_args(const Json& request, const Read&... read) {
    return read_args(request, std::index_sequence_for<Read...>{}, read...);
}

// The reader of a non-negative integer under `key`, without default or limit.
auto word_arg(std::string_view key) {
    // The lambda captures the key as a view, not as a copy, so the characters must outlive the
    // reader. The callers here pass string literals, which last for the whole program.
    return [key](const Json& request) { return u(request, key); };
}

// The trace bound "bound" of "newforms" and "estimate_newforms": default 100, at most the
// engine's trace bound.
qn::Result<std::uint64_t> bound_arg(const Json& request) {
    return size(request, "bound", 100, modsym::estimate::MAX_TRACE_BOUND);
}

// The Hecke prime of "hecke_charpoly" and "commute": a malformed or absent "p" falls back to
// the default prime without a word; a well-formed one goes to the engine, which checks it.
std::uint64_t prime_or_default(const Json& request) {
    auto p = u(request, "p");
    return p ? *p : modsym::DEFAULT_P;
}

}  // namespace

// Shared by charpoly_exact and by each successful level of batch_exact, so both give records of
// one shape. The polynomial goes out as text, since its coefficients can outgrow a machine word.
// Of the primes used only the number is sent, not the list.
Json exact_json(const modsym::exact::Exact& e) {
    Object o;
    o.emplace("bound_bits", number(e.bound_bits));
    o.emplace("charpoly", strings(e.charpoly));
    o.emplace("checks", texts(e.checks));
    o.emplace("cusps", Json(e.cusps));
    o.emplace("dim", Json(e.dim));
    o.emplace("eisenstein", Json(e.eisenstein));
    o.emplace("genus", Json(e.genus));
    o.emplace("n", Json(e.n));
    o.emplace("primes_used", Json(e.primes_used.size()));
    o.emplace("q", Json(e.q));
    o.emplace("status", Json(e.status));
    return Json(std::move(o));
}

namespace handlers {

qn::Result<Json> dims(const Json& request) {
    // The order of the readers is part of the behaviour: a request with both a bad weight and a
    // bad "chi" is answered with the weight's error.
    auto a = read_args(request, level, weight, character_arg);
    if (!a) return qn::err(a.error());
    // The bindings are not const, so that the character, which owns two vectors, can be moved into
    // the engine's request and not copied.
    auto [n, k, chi] = std::move(a).value();
    auto d = rq::dims({n, k, std::move(chi)});
    if (!d) return qn::err(d.error());
    return Json(Object{{"conductor", Json(d->conductor)},
                       {"cusp", Json(d->cusp)},
                       {"eisenstein", Json(d->eisenstein)},
                       {"modsym", Json(d->modsym)},
                       {"new", Json(d->new_dim)},
                       {"order", Json(d->order)}});
}

// Lists the characters of a level. The "chi" of each row is the triple of order, gens and vals
// that character_arg reads, so a client can send it back unchanged as the "chi" of another
// request.
qn::Result<Json> characters(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    auto rows = rq::characters(*n);
    if (!rows) return qn::err(rows.error());
    Array out;
    out.reserve(rows->size());
    for (const auto& r : *rows) {
        // Both lists appear twice in a row, inside "chi" and under their own keys, so they are
        // built once and then copied, not moved.
        Json gens = words(r.gens), vals = words(r.vals);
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
    auto d = rq::level_data(*n);
    if (!d) return qn::err(d.error());
    return Json(Object{{"cusps", Json(d->cusps)},
                       {"dim", Json(d->dim)},
                       {"eisenstein", Json(d->eisenstein)},
                       {"genus", Json(d->genus)},
                       {"psi", Json(d->psi)}});
}

// "p" is read after the other arguments, but its reader cannot fail, so only the level and "q" can
// end the request before the engine is called.
qn::Result<Json> hecke_charpoly(const Json& request) {
    auto a = read_args(request, level, word_arg("q"));
    if (!a) return qn::err(a.error());
    const auto [n, q] = *a;
    auto r = rq::hecke_charpoly({n, q, prime_or_default(request)});
    if (!r) return qn::err(r.error());
    const modsym::ModP& m = *r;
    Object o;
    o.emplace("charpoly", words(m.charpoly));
    o.emplace("dim", Json(m.dim));
    o.emplace("eisenstein_root", Json(m.eisenstein_root()));
    o.emplace("gens", Json(m.gens));
    // The hash is taken over the same coefficients that go out under "charpoly", so the two
    // members describe one polynomial.
    o.emplace("hash", Json(rq::charpoly_hash(m.charpoly)));
    o.emplace("ms", Json(Array{number(m.ms[0]), number(m.ms[1]), number(m.ms[2])}));
    o.emplace("symbols", Json(m.symbols));
    return Json(std::move(o));
}

// "p" is read first here, yet it cannot fail, so the first possible error is still the level's.
// The reply is a bare value, not an object.
qn::Result<Json> commute(const Json& request) {
    const std::uint64_t p = prime_or_default(request);
    auto a = read_args(request, level, word_arg("q"), word_arg("r"));
    if (!a) return qn::err(a.error());
    const auto [n, q, r] = *a;
    auto c = rq::commute({n, q, r, p});
    if (!c) return qn::err(c.error());
    return Json(*c);
}

// Takes no "p", unlike hecke_charpoly: a "p" in the request is ignored.
qn::Result<Json> charpoly_exact(const Json& request) {
    auto a = read_args(request, level, word_arg("q"));
    if (!a) return qn::err(a.error());
    const auto [n, q] = *a;
    auto e = rq::charpoly_exact({n, q});
    if (!e) return qn::err(e.error());
    return exact_json(*e);
}

// Answers one "q" at many levels. It does not use read_args, because the check of the levels has
// to run between the two reads. An error from the batch itself ends the request, while an error at
// one level only fills that level's place: if the second of three levels fails, the reply still
// has three entries, the second holding "error" and "n".
qn::Result<Json> batch_exact(const Json& request) {
    const Json* value = request.find("levels");
    if (!value) return qn::err("missing levels");
    auto levels = u64s(value, "levels");
    if (!levels) return qn::err(levels.error());
    // Every level is checked before "q" is read.
    if (auto e = rq::check_levels(*levels)) return qn::err(*e);
    auto q = u(request, "q");
    if (!q) return qn::err(q.error());
    // The levels are not moved into the request, since the loop below still needs them to name a
    // level that failed.
    auto results = rq::batch_exact({*levels, *q});
    if (!results) return qn::err(results.error());
    Array out;
    out.reserve(results->size());
    for (std::size_t i = 0; i < results->size(); ++i) {
        // Result i belongs to level i. The error record relies on this, because a failed result
        // carries only its message and the level has to come from the input list.
        const auto& r = (*results)[i];
        if (r) out.push_back(exact_json(*r));
        else out.emplace_back(Object{{"error", Json(r.error())}, {"n", Json((*levels)[i])}});
    }
    return Json(std::move(out));
}

// Only the two arguments are read here; the limits on them are the engine's, and its refusal is
// returned as it stands.
qn::Result<Json> estimate(const Json& request) {
    auto a = read_args(request, level, word_arg("q"));
    if (!a) return qn::err(a.error());
    const auto [n, q] = *a;
    auto r = rq::estimate({n, q});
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
    auto a = read_args(request, level, weight, bound_arg);
    if (!a) return qn::err(a.error());
    const auto [n, k, bound] = *a;
    auto r = rq::estimate_newforms({n, k, bound});
    if (!r) return qn::err(r.error());
    // The values and their names go out as two separate lists, each in the engine's order, so a
    // client pairs them by index. Neither list may be sorted or filtered on its own.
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
qn::Result<rq::GeneralCharpoly> general_args(const Json& request) {
    // The character comes last, so a bad level, weight, "q" or sign is reported before a bad
    // "chi".
    auto a = read_args(request, level, weight, word_arg("q"), sign, character_arg);
    if (!a) return qn::err(a.error());
    auto [n, k, q, s, chi] = std::move(a).value();
    // The fields are filled by position. Several of them are plain integers, so exchanging two
    // here would compile and quietly ask a different question.
    return rq::GeneralCharpoly{n, k, q, s, std::move(chi)};
}

}  // namespace

// Each coefficient is itself a row of big integers, so "coeffs" is a list of lists of strings,
// unlike the flat "charpoly" of charpoly_exact. As there, only the number of primes used is sent.
qn::Result<Json> charpoly(const Json& request) {
    auto a = general_args(request);
    if (!a) return qn::err(a.error());
    auto r = rq::charpoly(*a);
    if (!r) return qn::err(r.error());
    Array coeffs;
    coeffs.reserve(r->coeffs.size());
    for (const auto& row : r->coeffs) coeffs.push_back(strings(row));
    Object o;
    o.emplace("checks", texts(r->checks));
    o.emplace("coeffs", Json(std::move(coeffs)));
    o.emplace("dim", Json(r->dim));
    o.emplace("m", Json(r->m));
    o.emplace("primes_used", Json(r->primes_used.size()));
    o.emplace("status", Json(r->status));
    return Json(std::move(o));
}

// Takes the same arguments as charpoly, but the coefficients here are machine words and go out as
// numbers, not text. "ell" and "zeta" come from the same record, so they belong to these
// coefficients.
qn::Result<Json> charpoly_mod(const Json& request) {
    auto a = general_args(request);
    if (!a) return qn::err(a.error());
    auto r = rq::charpoly_mod(*a);
    if (!r) return qn::err(r.error());
    Object o;
    o.emplace("charpoly", words(r->charpoly));
    o.emplace("dim", Json(r->dim));
    o.emplace("ell", Json(r->ell));
    o.emplace("zeta", Json(r->zeta));
    return Json(std::move(o));
}

namespace {

// "newspace" and "newforms": n, k and chi, then for "newforms" the bound (default 100, at most
// the engine's trace bound), all read before the newspace is computed.
qn::Result<Json> newspace_or_newforms(const Json& request, bool with_forms) {
    // The bound is left out of this list because only "newforms" takes one. For "newspace" the
    // request's bound stays empty, and even a malformed "bound" is ignored.
    auto args = read_args(request, level, weight, character_arg);
    if (!args) return qn::err(args.error());
    auto [n, k, chi] = std::move(args).value();
    rq::NewspaceRequest r{n, k, std::move(chi), std::nullopt};
    if (with_forms) {
        auto bound = bound_arg(request);
        if (!bound) return qn::err(bound.error());
        r.bound = *bound;
    }
    auto a = rq::newspace(r, rq::engine_factorer());
    if (!a) return qn::err(a.error());
    // A reference into the engine's record, not a copy, so the record must stay alive and unmoved
    // until the reply is complete.
    const auto& o = a->orbits;
    Array T, polys;
    for (const auto& [q, c] : o.T) T.emplace_back(Array{Json(q), Json(c)});
    for (const auto& p : o.orbit_charpolys) polys.push_back(strings(p));
    Object obj;
    obj.emplace("T", Json(std::move(T)));
    obj.emplace("checks", texts(o.checks));
    obj.emplace("dim", Json(o.dim));
    obj.emplace("order", Json(o.order));
    obj.emplace("orbit_charpolys", Json(std::move(polys)));
    obj.emplace("orbit_dims", words(o.orbit_dims));
    obj.emplace("status", Json(o.status));
    if (with_forms) {
        Array forms;
        // The letter of a form is derived from its position i alone. Skipping or reordering
        // entries in this loop would give the remaining forms other letters.
        for (std::size_t i = 0; i < a->labelled.size(); ++i) {
            const auto& e = a->labelled[i];
            Object form;
            form.emplace("charpoly", strings(e.charpoly));
            form.emplace("dim", Json(e.dimension));
            form.emplace("letter", Json(modsym::traces::orbit_label(i)));
            form.emplace("traces", strings(e.traces));
            forms.emplace_back(std::move(form));
        }
        obj.emplace("newforms", Json(std::move(forms)));
    }
    return Json(std::move(obj));
}

}  // namespace

qn::Result<Json> newspace(const Json& request) { return newspace_or_newforms(request, false); }

qn::Result<Json> newforms(const Json& request) { return newspace_or_newforms(request, true); }

// Has two reply shapes: a bare array of forms by default, or an object that adds the checks and
// the status. Each form is a list of [p, a] pairs, not an object, so the engine's order of the
// coefficients is kept.
qn::Result<Json> rational_newforms(const Json& request) {
    auto n = level(request);
    if (!n) return qn::err(n.error());
    // A malformed or absent "bound" falls back to the default without a word.
    auto b = u(request, "bound");
    // A well-formed bound is passed on as given: unlike bound_arg, no upper limit is applied here.
    auto r = rq::rational_newforms({*n, b ? *b : rq::DEFAULT_NEWFORMS_BOUND});
    if (!r) return qn::err(r.error());
    Array forms;
    forms.reserve(r->forms.size());
    for (const auto& f : r->forms) {
        Array pairs;
        pairs.reserve(f.coefficients.size());
        for (const auto& [p, a] : f.coefficients) pairs.emplace_back(Array{Json(p), Json(a)});
        forms.emplace_back(std::move(pairs));
    }
    const Json* details = request.find("details");
    // Only a JSON true asks for the object. The number 1 or the string "true" counts as no details
    // and gives the bare array.
    if (!details || !details->is_bool() || !details->as_bool()) return Json(std::move(forms));
    Object o;
    o.emplace("checks", texts(r->checks));
    o.emplace("forms", Json(std::move(forms)));
    o.emplace("status", Json(r->status));
    return Json(std::move(o));
}

}  // namespace handlers

}  // namespace web
