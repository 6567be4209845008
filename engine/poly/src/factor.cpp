// The integer factoriser's entry: content, square-free parts, Zassenhaus on each part, and
// the fixed order of the result.
#include <algorithm>

#include "zfactor.hpp"

namespace poly {

Factorisation factor(const UniPolyZ& f) {
    UniPolyZ g = f;
    ztrim(g);
    if (g.empty()) qn::panic("factor(0)");
    BigInt content = content_of(g);
    if (g.back().is_negative()) content = -content;
    g = prim(g);
    Factorisation out{std::move(content), {}};
    if (g.size() == 1) return out;
    for (auto& [part, m] : squarefree(g))
        for (auto& q : factor_squarefree(part)) out.factors.push_back({std::move(q), m});
    std::stable_sort(out.factors.begin(), out.factors.end(), [](const Factor& a, const Factor& b) {
        if (a.factor.size() != b.factor.size()) return a.factor.size() < b.factor.size();
        for (std::size_t i = a.factor.size(); i-- > 0;)
            if (a.factor[i] != b.factor[i]) return a.factor[i] < b.factor[i];
        return false;
    });
    return out;
}

bool is_irreducible(const UniPolyZ& f) {
    const Factorisation r = factor(f);
    return r.factors.size() == 1 && r.factors[0].multiplicity == 1 && r.content.abs().is_one();
}

}  // namespace poly
