// "groebner" of the binary polynomial call: the reduced Groebner basis of the generators in
// a term order, over GF(p) by F4 (p the modulus of the first generator), over the rationals
// by the multimodular computation when the first generator has no modulus.
#include "call_args.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/order.hpp"

namespace mpoly::callops {

namespace {

// The suffix that turns the proof of a basis over the rationals off.
constexpr std::string_view NOPROOF = "/noproof";

}  // namespace

Reply groebner(const Args& a) {
    auto t = a.text(0);
    if (!t) return qn::err(t.error());
    std::string_view name = *t;
    bool proof = true;
    if (name.size() >= NOPROOF.size() && name.substr(name.size() - NOPROOF.size()) == NOPROOF) {
        name.remove_suffix(NOPROOF.size());
        proof = false;
    }
    const auto order = order::parse(name);
    if (!order) return qn::err("unsupported term order");
    std::vector<QPoly> gens;
    for (std::size_t i = 1; i < a.size(); ++i) {
        auto g = a.poly(i);
        if (!g) return qn::err(g.error());
        gens.push_back(std::move(g).value());
    }
    const std::uint64_t p = gens.empty() ? 0 : gens.front().modulus;
    if (p == 0) {
        // Over the rationals every generator is read as a rational polynomial.
        for (auto& g : gens) {
            g.modulus = 0;
            g = QPoly::normalize(std::move(g));
        }
        auto basis = f4::groebner_q_opt(gens, *order, proof);
        if (!basis) return qn::err(basis.error());
        Items items;
        for (const auto& q : *basis) items.push_back(q.to_bytes());
        return items;
    }
    auto basis = f4::groebner_p_opt(gens, *order, p);
    if (!basis) return qn::err(basis.error());
    Items items;
    items.reserve(basis->size());
    for (const auto& q : *basis) items.push_back(q.to_bytes());
    return items;
}

}  // namespace mpoly::callops
