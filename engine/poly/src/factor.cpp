// The integer factoriser's entry: content, square-free parts, Zassenhaus on each part, and
// the fixed order of the result.
#include <algorithm>
#include <optional>

#include "bigint/ntheory.hpp"
#include "dirichlet/cyclotomic.hpp"
#include "zfactor.hpp"

namespace poly {

namespace {

// Binomials x^n +- 1 up to this degree split into cyclotomic polynomials directly (their
// coefficients stay far inside 128 bits there).
constexpr std::size_t CYCLOTOMIC_MAX_DEGREE = std::size_t{1} << 20;

// x^n - 1 = prod over d | n of Phi_d, and x^n + 1 = prod over d | 2n, d not dividing n, of
// Phi_d: the irreducible factors of these binomials without modular factorisation, whose
// recombination they would otherwise make expensive (x^n - 1 has one factor per divisor).
std::optional<std::vector<UniPolyZ>> cyclotomic_factors(const UniPolyZ& f) {
    const std::size_t n = f.size() - 1;
    if (n < 2 || n > CYCLOTOMIC_MAX_DEGREE || !f.back().is_one()) return std::nullopt;
    const bool minus = f[0] == -1;
    if (!minus && !f[0].is_one()) return std::nullopt;
    for (std::size_t i = 1; i < n; ++i)
        if (!f[i].is_zero()) return std::nullopt;
    std::vector<UniPolyZ> out;
    for (std::uint64_t d : ntheory::divisors(minus ? n : 2 * n)) {
        if (!minus && n % d == 0) continue;
        UniPolyZ q;
        for (const __int128 c : dirichlet::cyclotomic_poly(d)) q.emplace_back(c);
        out.push_back(std::move(q));
    }
    return out;
}

}  // namespace

Factorisation factor(const UniPolyZ& f) {
    UniPolyZ g = f;
    g = zpoly::trim(std::move(g));
    if (g.empty()) qn::panic("factor(0)");
    BigInt content = zpoly::content(g);
    if (g.back().is_negative()) content = -content;
    g = zpoly::primitive_part(g);
    Factorisation out{std::move(content), {}};
    if (g.size() == 1) return out;
    for (auto& [part, m] : squarefree(g)) {
        auto qs = cyclotomic_factors(part);
        if (!qs) qs = factor_squarefree(part);
        for (auto& q : *qs) out.factors.push_back({std::move(q), m});
    }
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
