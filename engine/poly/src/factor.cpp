// The integer factoriser's entry: content, square-free parts, Zassenhaus on each part, and
// the fixed order of the result.
#include <algorithm>
#include <optional>

#include "arith/nmod_poly.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"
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

namespace {

// A bound of at most `limit` on the number of irreducible factors of a square-free,
// primitive f of degree >= 1, from the split modulo its first good prime (the prime search
// of the Zassenhaus core).
std::optional<std::size_t> squarefree_count_at_most(const UniPolyZ& f, std::size_t limit) {
    if (f.size() <= 2) return limit >= 1 ? std::optional<std::size_t>(1) : std::nullopt;
    for (std::uint64_t p = 3;; ++p) {
        if (!nmod::is_prime(p)) continue;
        interrupt::poll();
        const std::optional<UniPolyModP> fp = good_reduction(f, p);
        if (!fp) continue;
        // The factors not found have degree above d each: at most rest / (d + 1) of them.
        std::optional<std::size_t> bound;
        auto enough = [&](const std::vector<DdfPart>& found, std::uint64_t d, std::uint64_t rest) {
            std::size_t count = 0;
            for (const auto& [g, e] : found) count += (g.size() - 1) / e;
            if (count + rest / (d + 1) <= limit) bound = count + rest / (d + 1);
            return bound.has_value();
        };
        const DdfStop stop(enough);
        const auto parts = ddf_watched(nmod_poly::monic(*fp, nmod::Modulus(p)), p, &stop);
        if (!parts) return bound;
        std::size_t count = 0;
        for (const auto& [g, e] : *parts) count += (g.size() - 1) / e;
        if (count > limit) return std::nullopt;
        return count;
    }
}

}  // namespace

std::optional<std::size_t> factor_count_at_most(const UniPolyZ& f, std::size_t limit) {
    UniPolyZ g = f;
    g = zpoly::trim(std::move(g));
    if (g.empty()) qn::panic("factor(0)");
    g = zpoly::primitive_part(g);
    std::size_t total = 0;
    if (g.size() == 1) return total;
    for (const auto& [part, m] : squarefree(g)) {
        if (total > limit) return std::nullopt;
        const std::size_t room = (limit - total) / m;
        if (room == 0) return std::nullopt;
        const auto count = squarefree_count_at_most(part, room);
        if (!count) return std::nullopt;
        total += *count * m;
    }
    if (total > limit) return std::nullopt;
    return total;
}

bool is_irreducible(const UniPolyZ& f) {
    const Factorisation r = factor(f);
    return r.factors.size() == 1 && r.factors[0].multiplicity == 1 && r.content.abs().is_one();
}

}  // namespace poly
