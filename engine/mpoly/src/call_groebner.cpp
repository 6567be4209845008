// "groebner" of the binary polynomial call: the reduced Groebner basis of the generators in
// a term order, over GF(p) by F4 (p the modulus of the first generator), over the rationals
// by the multimodular computation when the first generator has no modulus. The
// lexicographic orders go through the degree-reverse-lexicographic basis and FGLM where that
// applies (a zero-dimensional ideal), unless QN_FGLM is exactly "0".
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "call_args.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/fglm.hpp"
#include "mpoly/order.hpp"

namespace mpoly::callops {

namespace {

// The suffix that turns the proof of a basis over the rationals off.
constexpr std::string_view NOPROOF = "/noproof";

Items encode(const std::vector<QPoly>& basis) {
    Items items;
    items.reserve(basis.size());
    for (const auto& q : basis) items.push_back(q.to_bytes());
    return items;
}

// An element whose exponents do not pack into one word, as text: "TXT" and its terms in
// their order, "e1,...,en:c" joined by ";", c in lowest terms.
std::string lex_text(const std::vector<fglm::TermQ>& poly) {
    std::string s = "TXT";
    for (std::size_t t = 0; t < poly.size(); ++t) {
        if (t) s += ";";
        for (std::size_t v = 0; v < poly[t].exps.size(); ++v) {
            if (v) s += ",";
            s += std::to_string(poly[t].exps[v]);
        }
        s += ":" + poly[t].coeff.num().to_string();
        if (!poly[t].coeff.is_integer()) s += "/" + poly[t].coeff.den().to_string();
    }
    return s;
}

// The basis through FGLM, or none when FGLM is off or does not apply.
std::optional<Reply> by_fglm(const std::vector<QPoly>& gens, order::Order order, std::uint64_t p, bool proof) {
    if (order != order::Order::Lex && order != order::Order::InvLex) return std::nullopt;
    const char* off = std::getenv("QN_FGLM");
    if (off != nullptr && std::strcmp(off, "0") == 0) return std::nullopt;
    if (std::all_of(gens.begin(), gens.end(), [](const QPoly& g) { return g.is_zero(); })) return std::nullopt;
    std::vector<QPoly> kept;
    for (const QPoly& g : gens)
        if (!g.is_zero()) kept.push_back(g);
    auto r = fglm::groebner_fglm(kept, order, p, proof);
    if (!r) return Reply(qn::err(r.error()));
    if (!*r) return std::nullopt;
    Items items;
    for (const auto& poly : **r) {
        if (auto q = fglm::to_qpoly(poly, kept.front().nvars(), p)) {
            items.push_back(q->to_bytes());
            continue;
        }
        items.push_back(lex_text(poly));
    }
    return Reply(std::move(items));
}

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
    }
    if (auto via = by_fglm(gens, *order, p, proof)) return std::move(*via);
    if (p == 0) {
        auto basis = f4::groebner_q_opt(gens, *order, proof);
        if (!basis) return qn::err(basis.error());
        return encode(*basis);
    }
    auto basis = f4::groebner_p_opt(gens, *order, p);
    if (!basis) return qn::err(basis.error());
    return encode(*basis);
}

}  // namespace mpoly::callops
