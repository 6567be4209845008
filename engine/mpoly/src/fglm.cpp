// FGLM modulo a prime: the staircase of the DegRevLex basis, the normal forms of its border
// monomials by one F4 matrix, the multiplication matrices, and the walk over the monomials
// in increasing target order with an incremental Gaussian elimination of their coordinate
// vectors.
#include <algorithm>
#include <cmath>
#include <map>
#include <queue>
#include <set>
#include <tuple>
#include <variant>

#include "arith/spelim.hpp"
#include "core/interrupt.hpp"
#include "f4_internal.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/fglm.hpp"
#include "mpoly/limits.hpp"
#include "mpoly/zpoly.hpp"

namespace mpoly::fglm {

namespace {

constexpr const char* TOO_LARGE = "exponents too large to pack";
// Residues travel as 32-bit values and their products with a residue plus p^2 fit 64 bits.
constexpr std::uint64_t PRIME_BOUND = std::uint64_t{1} << 31;

using Sparse = std::vector<std::pair<std::uint32_t, std::uint32_t>>;   // (staircase index, value)

struct Overflow {};
struct NotApplicable {};
using Outcome = std::variant<LexBasisModP, NotApplicable, Overflow>;

std::string too_large_quotient(std::uint64_t cap) {
    return "quotient ring too large for the change of order: dimension above " + std::to_string(cap);
}

// acc[i] += a * v[i], kept below bound = p^2.
void axpy(std::span<std::uint64_t> acc, std::uint64_t a, std::uint64_t bound, std::span<const std::uint32_t> v) {
    static const bool avx2 = spelim::has_avx2();
    if (avx2) spelim::dense_axpy_avx2(acc, a, bound, v);
    else spelim::dense_axpy_plain(acc, a, bound, v);
}

struct NewElement {
    std::vector<std::uint32_t> exps;
    std::vector<std::uint32_t> image;      // coordinates of the normal form
    std::vector<std::uint32_t> reduced;    // 1 at pivot, 0 at every earlier pivot
    std::uint32_t pivot;
    std::vector<std::uint32_t> comb;       // reduced = sum comb[j] image_j
};

struct Candidate {
    Key key;
    std::vector<std::uint32_t> exps;
    std::uint32_t parent, var;
    bool operator>(const Candidate& o) const {
        return std::tie(key, exps, parent, var) > std::tie(o.key, o.exps, o.parent, o.var);
    }
};

bool divides(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] > b[i]) return false;
    return true;
}

Outcome fglm_p(std::size_t nvars, std::uint32_t w, std::vector<f4::Terms> lists, order::Order order,
               const nmod::Modulus& m) {
    const std::uint64_t p = m.n();
    for (const auto& l : lists) {
        qn::check(!l.empty(), "empty basis element");
        if (l.front().first == 0) return LexBasisModP{{TermP{std::vector<std::uint32_t>(nvars, 0), 1}}};
    }
    if (lists.empty()) return NotApplicable{};
    for (std::size_t v = 0; v < nvars; ++v) {
        bool pure = false;
        for (const auto& l : lists) {
            const std::uint64_t lead = l.front().first;
            bool ok = exponent(lead, v, nvars, w) >= 1;
            for (std::size_t u = 0; u < nvars && ok; ++u)
                if (u != v && exponent(lead, u, nvars, w) != 0) ok = false;
            if (ok) {
                pure = true;
                break;
            }
        }
        if (!pure) return NotApplicable{};
    }
    const std::uint64_t guard = f4::detail::guard_of(nvars, w);
    std::vector<std::uint64_t> X(nvars);
    for (std::size_t v = 0; v < nvars; ++v) X[v] = std::uint64_t{1} << ((nvars - 1 - v) * w);
    auto reducible = [&](std::uint64_t mono) {
        for (const auto& l : lists)
            if ((((mono | guard) - l.front().first) & guard) == guard) return true;
        return false;
    };

    // The staircase, breadth first, stopped as soon as it outgrows the memory budget.
    const std::uint64_t cap = max_dimension(nvars);
    std::vector<std::uint64_t> stair{0};
    f4::MonoMap<std::uint32_t> stair_at;
    stair_at.insert(0, 0);
    for (std::size_t i = 0; i < stair.size(); ++i)
        for (std::size_t v = 0; v < nvars; ++v) {
            const std::uint64_t mono = stair[i] + X[v];
            if (mono & guard) return Overflow{};
            if (stair_at.contains(mono) || reducible(mono)) continue;
            if (stair.size() >= cap) throw TooLarge{too_large_quotient(cap)};
            stair_at.insert(mono, static_cast<std::uint32_t>(stair.size()));
            stair.push_back(mono);
        }
    const std::size_t D = stair.size();

    // The border and the normal forms of its monomials, all reduced in one matrix.
    std::vector<std::uint64_t> border;
    {
        f4::MonoMap<char> seen;
        for (const std::uint64_t s : stair)
            for (std::size_t v = 0; v < nvars; ++v) {
                const std::uint64_t mono = s + X[v];
                if (!stair_at.contains(mono) && seen.insert(mono, 1)) border.push_back(mono);
            }
    }
    f4::MonoMap<std::uint32_t> border_at;
    std::vector<Sparse> normal(border.size());
    {
        const f4::F4 st = f4::F4::from_rows(m, nvars, w, order::Order::DegRevLex, std::move(lists));
        std::vector<f4::Terms> rows;
        rows.reserve(border.size());
        for (const std::uint64_t b : border) rows.push_back({{b, 1}});
        auto reduced = st.reduce_rows(f4::Reducers{}, std::move(rows), false);
        if (!reduced) return Overflow{};
        for (std::size_t i = 0; i < border.size(); ++i) {
            border_at.insert(border[i], static_cast<std::uint32_t>(i));
            Sparse& nf = normal[i];
            for (const auto& [mono, c] : (*reduced)[i]) {
                const std::uint32_t* s = stair_at.find(mono);
                qn::check(s != nullptr, "no entry found for key");
                nf.emplace_back(*s, static_cast<std::uint32_t>(c));
            }
            std::sort(nf.begin(), nf.end());
        }
    }
    // table[v * D + s]: the normal form of x_v * staircase[s].
    std::vector<Sparse> table(nvars * D);
    for (std::size_t v = 0; v < nvars; ++v)
        for (std::size_t s = 0; s < D; ++s) {
            const std::uint64_t mono = stair[s] + X[v];
            if (const std::uint32_t* k = stair_at.find(mono)) {
                table[v * D + s] = {{*k, 1}};
            } else {
                const std::uint32_t* b = border_at.find(mono);
                qn::check(b != nullptr, "no entry found for key");
                table[v * D + s] = normal[*b];
            }
        }
    normal.clear();

    // The walk.
    const std::uint64_t p2 = p * p;
    std::vector<NewElement> fresh;
    std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
    std::set<std::vector<std::uint32_t>> visited;
    std::vector<std::vector<TermP>> found;
    std::vector<std::vector<std::uint32_t>> found_leads;
    auto add = [&](NewElement e) {
        const auto k = static_cast<std::uint32_t>(fresh.size());
        for (std::size_t i = 0; i < nvars; ++i) {
            std::vector<std::uint32_t> t = e.exps;
            ++t[i];
            Key kk = key(order, t);
            queue.push(Candidate{std::move(kk), std::move(t), k, static_cast<std::uint32_t>(i)});
        }
        fresh.push_back(std::move(e));
    };
    {
        NewElement one;
        one.exps.assign(nvars, 0);
        one.image.assign(D, 0);
        one.image[0] = 1;
        one.reduced = one.image;
        one.pivot = 0;
        one.comb = {1};
        visited.insert(one.exps);
        add(std::move(one));
    }
    std::vector<std::uint64_t> acc(D), f(D), g;
    while (!queue.empty()) {
        Candidate c = queue.top();
        queue.pop();
        if (!visited.insert(c.exps).second) continue;
        bool multiple = false;
        for (const auto& l : found_leads)
            if (divides(l, c.exps)) {
                multiple = true;
                break;
            }
        if (multiple) continue;
        interrupt::poll();
        // The image: the parent's coordinates times the matrix of x_var.
        std::fill(acc.begin(), acc.end(), 0);
        const std::vector<std::uint32_t>& py = fresh[c.parent].image;
        const Sparse* col = &table[static_cast<std::size_t>(c.var) * D];
        for (std::size_t j = 0; j < D; ++j) {
            const std::uint64_t x = py[j];
            if (x == 0) continue;
            for (const auto& [s, v] : col[j]) {
                std::uint64_t a = acc[s] + x * v;
                if (a >= p2) a -= p2;
                acc[s] = a;
            }
        }
        std::vector<std::uint32_t> y(D);
        for (std::size_t j = 0; j < D; ++j) {
            y[j] = static_cast<std::uint32_t>(acc[j] % p);
            f[j] = y[j];
        }
        const std::size_t k = fresh.size();
        g.assign(k, 0);
        for (std::size_t j = 0; j < k; ++j) {
            const NewElement& e = fresh[j];
            const std::uint64_t x = f[e.pivot] % p;
            if (x == 0) continue;
            axpy(f, p - x, p2, e.reduced);
            axpy(g, p - x, p2, e.comb);
        }
        std::size_t q = D;
        for (std::size_t i = 0; i < D; ++i) {
            f[i] %= p;
            if (f[i] != 0 && q == D) q = i;
        }
        for (auto& x : g) x %= p;
        if (q < D) {
            const auto inv = m.inv(f[q]);
            qn::check(inv.has_value(), "pivot without inverse");
            NewElement e;
            e.exps = std::move(c.exps);
            e.image = std::move(y);
            e.reduced.resize(D);
            for (std::size_t i = 0; i < D; ++i) e.reduced[i] = static_cast<std::uint32_t>(m.mul(f[i], *inv));
            e.pivot = static_cast<std::uint32_t>(q);
            e.comb.resize(k + 1);
            for (std::size_t i = 0; i < k; ++i) e.comb[i] = static_cast<std::uint32_t>(m.mul(g[i], *inv));
            e.comb[k] = static_cast<std::uint32_t>(*inv);
            add(std::move(e));
        } else {
            std::vector<std::pair<Key, TermP>> terms;
            for (std::size_t j = 0; j < k; ++j)
                if (g[j] != 0) terms.push_back({key(order, fresh[j].exps), TermP{fresh[j].exps, g[j]}});
            std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
            std::vector<TermP> poly{TermP{c.exps, 1}};
            for (auto& t : terms) poly.push_back(std::move(t.second));
            found_leads.push_back(std::move(c.exps));
            found.push_back(std::move(poly));
        }
    }
    std::reverse(found.begin(), found.end());
    return found;
}

}  // namespace

Key key(order::Order order, std::span<const std::uint32_t> e) {
    const std::size_t n = e.size();
    std::uint64_t d = 0;
    for (const std::uint32_t x : e) d += x;
    Key k;
    k.reserve(n + 1);
    switch (order) {
        case order::Order::Lex:
            for (const auto x : e) k.push_back(x);
            break;
        case order::Order::DegLex:
            k.push_back(d);
            for (const auto x : e) k.push_back(x);
            break;
        case order::Order::DegRevLex:
            k.push_back(d);
            for (std::size_t i = n; i-- > 0;) k.push_back(~std::uint64_t{e[i]});
            break;
        case order::Order::InvLex:
            for (std::size_t i = n; i-- > 0;) k.push_back(e[i]);
            break;
    }
    return k;
}

std::uint64_t max_dimension(std::size_t nvars) {
    const long double per = 12.0L + 8.0L * static_cast<long double>(nvars);
    return static_cast<std::uint64_t>(std::sqrt(static_cast<long double>(FGLM_BUDGET) / per));
}

qn::Result<std::optional<LexBasisModP>> fglm_from(std::span<const QPoly> basis, std::size_t nvars,
                                                  order::Order order, const nmod::Modulus& m) {
    qn::check(nvars > 0, "fglm in no variables");
    qn::check(m.n() < PRIME_BOUND, "fglm needs a prime below 2^31");
    std::optional<std::uint64_t> E;
    for (const QPoly& q : basis)
        for (const std::uint64_t d : q.num.degrees()) E = std::max(E.value_or(0), d);
    const auto wmax = static_cast<std::uint32_t>(std::min<std::size_t>(64 / nvars, 64));
    std::uint32_t w = 3;
    if (E) w = static_cast<std::uint32_t>(64 - __builtin_clzll(2 * *E + 2)) + 1;
    w = std::min(w, wmax);
    return size_guarded([&]() -> qn::Result<std::optional<LexBasisModP>> {
        for (;;) {
            std::vector<f4::Terms> lists;
            lists.reserve(basis.size());
            const order::Packing pk{nvars, w, order::Order::DegRevLex};
            for (const QPoly& q : basis) {
                const ZPoly z = q.num.bits == w ? q.num : q.num.repack(w);
                f4::Terms t;
                t.reserve(z.len());
                for (std::size_t i = 0; i < z.len(); ++i) {
                    const auto c = z.coeffs.value(i).to_u64();
                    qn::check(c.has_value(), "coefficient out of range");
                    t.emplace_back(z.exps[i], *c);
                }
                std::sort(t.begin(), t.end(), [&](const auto& a, const auto& b) { return pk.key(a.first) > pk.key(b.first); });
                lists.push_back(std::move(t));
            }
            Outcome out = fglm_p(nvars, w, std::move(lists), order, m);
            if (auto* b = std::get_if<LexBasisModP>(&out)) return std::optional<LexBasisModP>(std::move(*b));
            if (std::holds_alternative<NotApplicable>(out)) return std::optional<LexBasisModP>();
            if (w >= wmax) return qn::err(TOO_LARGE);
            w = std::min(2 * w, wmax);
        }
    });
}

qn::Result<QPoly> to_qpoly(const std::vector<TermQ>& poly, std::size_t nvars, std::uint64_t p) {
    BigInt den(1);
    for (const auto& t : poly) den = den / den.gcd(t.coeff.den()) * t.coeff.den();
    std::vector<Term> terms;
    terms.reserve(poly.size());
    for (const auto& t : poly) {
        Term x;
        x.exps.assign(t.exps.begin(), t.exps.end());
        x.coeff = t.coeff.num() * (den / t.coeff.den());
        terms.push_back(std::move(x));
    }
    auto z = ZPoly::from_terms(nvars, std::move(terms));
    if (!z) return qn::err(z.error());
    QPoly q;
    q.num = std::move(z).value();
    q.den = p ? BigInt(1) : std::move(den);
    q.modulus = p;
    return QPoly::normalize(std::move(q));
}

}  // namespace mpoly::fglm
