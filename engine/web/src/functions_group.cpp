/*
 * Answers questions about a permutation group given in JSON, and converts permutations between
 * JSON image lists and the engine's type. A request has its degree and generators read first; the
 * group is then built once, and each requested name is answered from it into one reply object. One
 * random state is passed by reference through all the answers, so a sampled answer can depend on
 * the names before it. The first failure ends the request and drops the answers already gathered.
 * The public handlers also turn the engine's TooLarge exception into an ordinary error.
 */
#include "functions_group.hpp"

#include <map>
#include <string>

#include "group/requests.hpp"
#include "core/interrupt.hpp"
#include "web/read.hpp"
#include "web/write.hpp"

namespace web {

namespace {

using group::Group;
using group::Perm;
namespace rq = group::requests;

// A listed image costs the reply its JSON value and its text: the engine's budget per image
// must cover them.
static_assert(sizeof(std::uint32_t) + sizeof(Json) + 12 <= rq::LISTED_IMAGE_BYTES);

// The order is sent as decimal text because it soon outgrows 64 bits: all permutations of 21
// points number 21!, about 5.1e19, while a 64-bit word ends near 1.8e19.
Json subgroup_json(const Group& g) {
    return Json(Object{{"gens", perm_json(g.gens)}, {"order", Json(g.order().to_string())}});
}

Json point_lists_json(const std::vector<std::vector<std::uint32_t>>& lists) {
    Array a;
    a.reserve(lists.size());
    for (const auto& l : lists) a.push_back(words(l));
    return Json(std::move(a));
}

// A limit: a non-negative integer, anything else the default.
std::uint64_t limit_of(const Json& request, std::uint64_t fallback) {
    const Json* v = request.find("limit");
    return v && v->is_unsigned() ? v->as_unsigned() : fallback;
}

// The point under "point", below n.
std::optional<std::uint32_t> point_of(const Json& request, std::uint64_t n) {
    const Json* v = request.find("point");
    // Points count from 0, so n itself is refused: with n = 5 the points are 0 to 4. An absent,
    // mistyped or too large value gives the same empty result, and the caller words the message.
    if (!v || !v->is_unsigned() || v->as_unsigned() >= n) return std::nullopt;
    return static_cast<std::uint32_t>(v->as_unsigned());
}

// Reads "block" as a list of points below n, in the order given and with repeats kept. The caller
// decides whether an empty list is acceptable: "min_block" refuses it, "block_system" lets it
// through to the engine.
qn::Result<std::vector<std::uint32_t>> block_of(const Json& request, std::uint64_t n,
                                                bool allow_empty) {
    const Json* v = request.find("block");
    if (!v) return qn::err("missing block");
    auto pts = u64s(v, "block");
    if (!pts) return qn::err(pts.error());
    if (pts->empty() && !allow_empty) return qn::err("bad block");
    std::vector<std::uint32_t> out;
    for (auto p : *pts) {
        // The range test comes before the narrowing cast. Otherwise 2^32 would be cut to 0 and
        // pass as a real point.
        if (p >= n) return qn::err("a block is a list of points");
        out.push_back(static_cast<std::uint32_t>(p));
    }
    return out;
}

// The two settings differ in strictness: a malformed "limit" silently becomes the default, while
// an error from reading "samples" ends the request. The state is passed on by reference for the
// engine's sampling.
qn::Result<Json> cycle_type_counts(const Group& g, const Json& request, std::uint64_t& state) {
    const std::uint64_t limit = limit_of(request, rq::DEFAULT_CYCLE_TYPE_LIMIT);
    auto samples = size(request, "samples", rq::DEFAULT_SAMPLES, rq::MAX_SAMPLES);
    if (!samples) return qn::err(samples.error());
    auto c = rq::cycle_type_counts(g, limit, *samples, state);
    if (!c) return qn::err(c.error());
    Array list;
    for (const auto& [type, count] : c->counts) {
        Array t;
        for (auto len : type) t.emplace_back(static_cast<std::uint64_t>(len));
        // A cycle type is a list and cannot be a JSON key, so each entry is a pair: the lengths
        // first, then the count.
        list.push_back(Json(Array{Json(std::move(t)), Json(count)}));
    }
    return Json(Object{{"counts", Json(std::move(list))}, {"exact", Json(c->exact)}});
}

// Answers one name; the shape of the reply depends on the name. Arguments such as "point", "block"
// and "sub" sit at the top level of the request, so all names in one request share them: "orbit"
// and "stabilizer" asked together use the same point.
qn::Result<Json> answer(const std::string& name, const Group& g, const Json& request,
                        std::uint64_t& state) {
    const std::uint32_t n = g.degree;
    if (name == "order") return Json(g.order().to_string());
    if (name == "base") return words(rq::base(g));
    if (name == "strong_gens") return perm_json(rq::strong_gens(g));
    if (name == "orbit" || name == "stabilizer" || name == "blocks") {
        auto p = point_of(request, n);
        if (!p) return qn::err(name == "blocks" ? "bad point" : "missing or bad point");
        if (name == "orbit") return words(g.orbit(*p));
        if (name == "stabilizer") return subgroup_json(g.stabilizer(*p));
        return point_lists_json(g.blocks_containing(*p));
    }
    if (name == "orbits") return point_lists_json(g.orbits());
    if (name == "min_block") {
        auto b = block_of(request, n, false);
        if (!b) return qn::err(b.error());
        return words(g.min_block(*b));
    }
    if (name == "block_system") {
        auto b = block_of(request, n, true);
        if (!b) return qn::err(b.error());
        return point_lists_json(g.block_system(*b));
    }
    if (name == "random") {
        auto count = size(request, "count", 1, rq::MAX_RANDOM_COUNT);
        if (!count) return qn::err(count.error());
        auto out = rq::random(g, *count, state);
        if (!out) return qn::err(out.error());
        return perm_json(*out);
    }
    if (name == "contains") {
        const Json* v = request.find("g");
        if (!v) return qn::err("missing g");
        // perms reads a list of permutations, so the single one under "g" is wrapped in a list of
        // one. On success the result therefore has exactly one element, and front() below exists.
        Array one{*v};
        const Json wrapped(std::move(one));
        auto p = perms(n, &wrapped);
        if (!p) return qn::err(p.error());
        return Json(g.contains(p->front()));
    }
    if (name == "elements") {
        auto all = rq::elements(g, limit_of(request, rq::DEFAULT_ELEMENTS_LIMIT));
        if (!all) return qn::err(all.error());
        return perm_json(*all);
    }
    if (name == "derived_subgroup") return subgroup_json(g.derived_subgroup());
    if (name == "derived_series") {
        Array a;
        for (const Group& d : g.derived_series()) a.push_back(subgroup_json(d));
        return Json(std::move(a));
    }
    if (name == "normal_closure") {
        // An absent or null "sub" is read as an empty list and not as an error, so the closure is
        // then taken of no permutations at all.
        auto sub = perms(n, request.find("sub"));
        if (!sub) return qn::err(sub.error());
        return subgroup_json(g.normal_closure(*sub));
    }
    if (name == "is_abelian") return Json(g.is_abelian());
    if (name == "is_solvable") return Json(g.is_solvable());
    if (name == "is_primitive") return Json(g.is_primitive());
    if (name == "is_transitive") return Json(rq::is_transitive(g));
    if (name == "transitivity") return Json(static_cast<std::uint64_t>(g.transitivity()));
    if (name == "is_subgroup" || name == "is_normal") {
        auto sub = perms(n, request.find("sub"));
        if (!sub) return qn::err(sub.error());
        // Only one arm of the conditional runs, so the list is moved from once.
        auto answer = name == "is_subgroup" ? rq::is_subgroup(g, std::move(sub).value())
                                            : rq::is_normal(g, std::move(sub).value());
        if (!answer) return qn::err(answer.error());
        return Json(*answer);
    }
    if (name == "cycle_type_counts") return cycle_type_counts(g, request, state);
    // An unknown name fails the whole request, not just its own member of the reply.
    return qn::err("unknown permutation group property " + name);
}

// "what" may be one name or an array of names; any other type, or no "what", asks for the order
// alone. An empty array asks for nothing and gives an empty object.
qn::Result<Json> perm_group_body(const Json& request) {
    auto n = size(request, "n", std::nullopt, rq::MAX_DEGREE);
    if (!n) return qn::err(n.error());
    auto gens = perms(*n, request.find("gens"));
    if (!gens) return qn::err(gens.error());
    auto g = Group::with_base(static_cast<std::uint32_t>(*n), std::move(gens).value(), {});
    if (!g) return qn::err(g.error());

    std::vector<std::string> what;
    const Json* w = request.find("what");
    if (w && w->is_string()) {
        what.push_back(w->as_string());
    } else if (w && w->is_array()) {
        for (const auto& e : w->as_array()) {
            if (!e.is_string()) return qn::err("what must be names");
            what.push_back(e.as_string());
        }
    } else {
        what.push_back("order");
    }

    // "seed" counts only as a non-negative integer; anything else is no seed.
    const Json* seed = request.find("seed");
    // The state is made once, outside the loop, so that successive answers continue one random
    // sequence and do not each restart it.
    std::uint64_t state = rq::random_state(seed && seed->is_unsigned() ? std::optional(seed->as_unsigned())
                                                                         : std::nullopt);

    Object reply;
    for (const auto& name : what) {
        auto a = answer(name, *g, request, state);
        if (!a) return qn::err(a.error());
        // Assigning through the subscript means that a name listed twice is computed twice and
        // leaves one member, holding the later answer.
        reply[name] = std::move(a).value();
    }
    return Json(std::move(reply));
}

qn::Result<Json> perm_group_named_body(const Json& request) {
    auto n64 = size(request, "n", std::nullopt, rq::MAX_DEGREE);
    if (!n64) return qn::err(n64.error());
    const Json* name = request.find("name");
    if (!name || !name->is_string()) return qn::err("missing name");
    // Only the generators are answered: no stabiliser chain is built for them.
    auto g = group::named::generators(name->as_string(), static_cast<std::uint32_t>(*n64));
    if (!g) return qn::err(g.error());
    Object reply;
    reply.emplace("gens", perm_json(g->gens));
    reply.emplace("n", Json(g->degree));
    return Json(std::move(reply));
}

}  // namespace

// Only the JSON form and the length are tested here; whether the images make a permutation is left
// to Perm::from_images, whose error is passed on. The first bad entry fails the whole list.
qn::Result<std::vector<Perm>> perms(std::uint64_t n, const Json* value) {
    std::vector<Perm> out;
    if (!value || value->is_null()) return out;
    if (!value->is_array()) return qn::err("permutations are lists of images");
    for (const auto& e : value->as_array()) {
        if (!e.is_array()) return qn::err("a permutation is a list of images");
        std::vector<std::uint32_t> images;
        images.reserve(e.as_array().size());
        for (const auto& x : e.as_array()) {
            // The limit is tested before the cast to 32 bits, since 2^32 would otherwise wrap to
            // image 0.
            if (!x.is_unsigned() || x.as_unsigned() > UINT32_MAX)
                return qn::err("images are point numbers");
            images.push_back(static_cast<std::uint32_t>(x.as_unsigned()));
        }
        // from_images sees only the images and cannot know the degree, so the length is compared
        // here. With n = 3, the list [1, 0] is refused as a permutation of 2 points, not 3.
        if (images.size() != n)
            return qn::err("a permutation of " + std::to_string(images.size()) +
                           " points, not " + std::to_string(n));
        auto p = Perm::from_images(std::move(images));
        if (!p) return qn::err(p.error());
        out.push_back(std::move(p).value());
    }
    return out;
}

Json perm_json(std::span<const Perm> list) {
    Array a;
    a.reserve(list.size());
    for (const Perm& p : list) {
        // Polling once per permutation lets a long list be interrupted while it is being written.
        interrupt::poll();
        Array imgs;
        imgs.reserve(p.images.size());
        for (auto x : p.images) imgs.emplace_back(x);
        a.push_back(Json(std::move(imgs)));
    }
    return Json(std::move(a));
}

namespace handlers {

// A stabiliser chain too large for memory is refused with its message.
qn::Result<Json> perm_group(const Json& request) {
    // The try block spans the whole body, so TooLarge becomes an error whether it is thrown while
    // the group is built or while a name is answered. Other exceptions pass through.
    try {
        return perm_group_body(request);
    } catch (const group::TooLarge& e) {
        return qn::err(e.what());
    }
}

qn::Result<Json> perm_group_named(const Json& request) {
    try {
        return perm_group_named_body(request);
    } catch (const group::TooLarge& e) {
        return qn::err(e.what());
    }
}

}  // namespace handlers

}  // namespace web
