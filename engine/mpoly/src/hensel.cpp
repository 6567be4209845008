// Packed term lists modulo a word prime, and multifactor Hensel lifting: linear in each
// variable, one power at a time, with the corrections of all factors from one multivariate
// diophantine equation solved variable by variable down to Bezout cofactors in x (Wang's
// EEZ scheme with imposed leading coefficients).
#include "hensel.hpp"

#include <algorithm>

#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace mpoly::hensel {

namespace {

// Descending words; a type of its own, so the sorts inline the comparison.
struct ByWordDesc {
    using Term = std::pair<std::uint64_t, std::uint64_t>;
    bool operator()(const Term& a, const Term& b) const { return a.first > b.first; }
};
constexpr ByWordDesc by_word_desc{};

// From 2^20 + 1 partial products on, the shorter operand is halved.
constexpr std::uint64_t SPLIT_PRODUCTS = (std::uint64_t{1} << 20) + 1;
// Up to this many partial products a sort beats the hash table.
constexpr std::uint64_t SORT_PRODUCTS = 64;
constexpr std::uint64_t EMPTY = ~std::uint64_t{0};
// Fibonacci hashing of the packed words.
constexpr std::uint64_t HASH = 0x9E3779B97F4A7C15ULL;

TermsModP mul_table(const TermsModP& S, const TermsModP& L, const nmod::Modulus& m) {
    const std::uint64_t N = static_cast<std::uint64_t>(S.size()) * L.size();
    // Dense operands have far fewer distinct products than pairs: start small and grow.
    std::uint64_t want = std::min<std::uint64_t>(2 * (S.size() + L.size()), N), cap = 1;
    while (cap < want) cap <<= 1;
    cap *= 2;
    std::vector<std::uint64_t> keys(cap, EMPTY), vals(cap, 0);
    std::uint64_t used = 0;
    auto insert = [&](std::vector<std::uint64_t>& ks, std::vector<std::uint64_t>& vs, std::uint64_t C, std::uint64_t K,
                      std::uint64_t c) {
        // The top bits of the product: every field of the word reaches them.
        std::uint64_t slot = (K * HASH) >> (64 - __builtin_ctzll(C));
        while (ks[slot] != EMPTY && ks[slot] != K) slot = (slot + 1) & (C - 1);
        if (ks[slot] == K) {
            vs[slot] = m.add(vs[slot], c);
            return false;
        }
        ks[slot] = K;
        vs[slot] = c;
        return true;
    };
    std::uint64_t count = 0;
    for (const auto& [sw, sc] : S) {
        interrupt::poll_every(++count, 255);
        for (const auto& [lw, lc] : L) {
            if (insert(keys, vals, cap, sw + lw, m.mul(sc, lc)) && 2 * ++used > cap) {
                const std::uint64_t C2 = cap * 2;
                std::vector<std::uint64_t> k2(C2, EMPTY), v2(C2, 0);
                for (std::uint64_t i = 0; i < cap; ++i)
                    if (keys[i] != EMPTY) insert(k2, v2, C2, keys[i], vals[i]);
                keys = std::move(k2), vals = std::move(v2), cap = C2;
            }
        }
    }
    TermsModP out;
    out.reserve(used);
    for (std::uint64_t i = 0; i < cap; ++i)
        if (keys[i] != EMPTY && vals[i] != 0) out.emplace_back(keys[i], vals[i]);
    std::sort(out.begin(), out.end(), by_word_desc);
    return out;
}

}  // namespace

TermsModP coeff(const Packing& pk, const TermsModP& f, std::size_t v, std::uint64_t k) {
    TermsModP out;
    for (const auto& t : f)
        if (pk.field(t.first, v) == k) out.emplace_back(pk.clear(t.first, v), t.second);
    return out;
}

Uni univ(const Packing& pk, const TermsModP& f, std::size_t v) {
    std::uint64_t top = 0;
    for (const auto& t : f) top = std::max(top, pk.field(t.first, v));
    Uni u(f.empty() ? 0 : top + 1, 0);
    for (const auto& t : f) u[pk.field(t.first, v)] = t.second;
    nmod_poly::trim(u);
    return u;
}

TermsModP from_univ(const Packing& pk, const Uni& u, std::size_t v) {
    TermsModP out;
    for (std::size_t k = u.size(); k-- > 0;)
        if (u[k] != 0) out.emplace_back(pk.power(v, k), u[k]);
    return out;
}

TermsModP normalize(TermsModP f, std::uint64_t p) {
    std::sort(f.begin(), f.end(), by_word_desc);
    std::size_t w = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (w > 0 && f[w - 1].first == f[i].first) {
            const std::uint64_t s = f[w - 1].second + f[i].second;
            f[w - 1].second = s >= p || s < f[i].second ? s - p : s;
            continue;
        }
        if (w > 0 && f[w - 1].second == 0) --w;
        f[w++] = f[i];
    }
    if (w > 0 && f[w - 1].second == 0) --w;
    f.resize(w);
    return f;
}

namespace {

// a + (b with every coefficient c read as value(c)), merged in descending word order.
template <class Value>
TermsModP merge(const TermsModP& a, const TermsModP& b, std::uint64_t p, Value value) {
    TermsModP out;
    out.reserve(a.size() + b.size());
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].first > b[j].first) {
            out.push_back(a[i++]);
        } else if (a[i].first < b[j].first) {
            out.emplace_back(b[j].first, value(b[j].second));
            ++j;
        } else {
            const std::uint64_t c = value(b[j].second);
            const std::uint64_t s = a[i].second >= p - c ? a[i].second - (p - c) : a[i].second + c;
            if (s != 0) out.emplace_back(a[i].first, s);
            ++i, ++j;
        }
    }
    out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
    for (; j < b.size(); ++j) out.emplace_back(b[j].first, value(b[j].second));
    return out;
}

}  // namespace

TermsModP add(const TermsModP& a, const TermsModP& b, std::uint64_t p) {
    return merge(a, b, p, [](std::uint64_t c) { return c; });
}

TermsModP sub(const TermsModP& a, const TermsModP& b, std::uint64_t p) {
    return merge(a, b, p, [p](std::uint64_t c) { return p - c; });
}

std::optional<TermsModP> divexact(const Packing& pk, const TermsModP& a, const TermsModP& b, const nmod::Modulus& m) {
    if (b.empty()) return std::nullopt;
    const std::uint64_t lead = b.front().first, inv = *m.inv(b.front().second), p = m.n();
    TermsModP q, r = a, next;
    for (std::uint64_t steps = 1; !r.empty(); ++steps) {
        interrupt::poll_every(steps, 255);
        const auto [w, c] = r.front();
        for (std::size_t v = 0; v < pk.nvars; ++v)
            if (pk.field(w, v) < pk.field(lead, v)) return std::nullopt;
        const std::uint64_t qw = w - lead, qc = m.mul(c, inv), minus = p - qc;
        q.emplace_back(qw, qc);
        // r - qc x^qw b, merged; the leading terms cancel.
        next.clear();
        next.reserve(r.size() + b.size());
        std::size_t i = 1, j = 1;
        while (i < r.size() && j < b.size()) {
            const std::uint64_t bw = b[j].first + qw;
            if (r[i].first > bw) {
                next.push_back(r[i++]);
            } else if (r[i].first < bw) {
                next.emplace_back(bw, m.mul(b[j++].second, minus));
            } else {
                const std::uint64_t s = m.add(r[i].second, m.mul(b[j].second, minus));
                if (s != 0) next.emplace_back(bw, s);
                ++i, ++j;
            }
        }
        next.insert(next.end(), r.begin() + static_cast<std::ptrdiff_t>(i), r.end());
        for (; j < b.size(); ++j) next.emplace_back(b[j].first + qw, m.mul(b[j].second, minus));
        std::swap(r, next);
    }
    return q;
}

TermsModP mul(const TermsModP& a, const TermsModP& b, const nmod::Modulus& m) {
    if (a.empty() || b.empty()) return {};
    const TermsModP& S = a.size() < b.size() ? a : b;
    const TermsModP& L = a.size() < b.size() ? b : a;
    const std::uint64_t N = static_cast<std::uint64_t>(S.size()) * L.size();
    if (N >= SPLIT_PRODUCTS && S.size() >= 2) {
        const auto half = static_cast<std::ptrdiff_t>(S.size() / 2);
        const TermsModP lo(S.begin(), S.begin() + half), hi(S.begin() + half, S.end());
        return add(mul(lo, L, m), mul(hi, L, m), m.n());
    }
    if (N > SORT_PRODUCTS) return mul_table(S, L, m);
    TermsModP all;
    all.reserve(N);
    for (const auto& s : S)
        for (const auto& l : L) all.emplace_back(s.first + l.first, m.mul(s.second, l.second));
    return normalize(std::move(all), m.n());
}

TermsModP taylor_shift(const Packing& pk, const TermsModP& f, std::size_t v, std::uint64_t c,
                       const nmod::Modulus& m) {
    if (c == 0) return f;
    // The terms grouped by the rest of their monomial (x_v cleared), in order of the rest and
    // within a group in the given order; each group is shifted as a dense polynomial in x_v.
    struct Entry {
        std::uint64_t rest, e, c;
    };
    std::vector<Entry> t;
    t.reserve(f.size());
    for (const auto& [w, x] : f) t.push_back({pk.clear(w, v), pk.field(w, v), x});
    std::stable_sort(t.begin(), t.end(), [](const Entry& a, const Entry& b) { return a.rest < b.rest; });
    TermsModP out;
    out.reserve(f.size());
    Uni a;
    std::uint64_t count = 0;
    for (std::size_t i = 0, j; i < t.size(); i = j) {
        interrupt::poll_every(++count, 63);
        std::uint64_t top = 0;
        for (j = i; j < t.size() && t[j].rest == t[i].rest; ++j) top = std::max(top, t[j].e);
        a.assign(top + 1, 0);
        for (std::size_t k = i; k < j; ++k) a[t[k].e] = t[k].c;
        const std::size_t n = a.size();
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t q = n - 1; q-- > r;) a[q] = m.add(a[q], m.mul(c, a[q + 1]));
        for (std::size_t k = 0; k < n; ++k)
            if (a[k] != 0) out.emplace_back(pk.power(v, k) | t[i].rest, a[k]);
    }
    return normalize(std::move(out), m.n());
}

std::vector<TermsModP> split_y(const Packing& pk, const TermsModP& f, std::size_t y, std::uint64_t d) {
    std::vector<TermsModP> out(d + 1);
    for (const auto& t : f) {
        const std::uint64_t k = pk.field(t.first, y);
        if (k <= d) out[k].emplace_back(pk.clear(t.first, y), t.second);
    }
    return out;
}

TermsModP join_y(const Packing& pk, const std::vector<TermsModP>& parts, std::size_t y, std::uint64_t p) {
    TermsModP out;
    for (std::size_t k = 0; k < parts.size(); ++k)
        for (const auto& t : parts[k]) out.emplace_back(t.first | pk.power(y, k), t.second);
    return normalize(std::move(out), p);
}

TermsModP truncate(const Packing& pk, const TermsModP& f, std::size_t y, std::uint64_t d) {
    TermsModP out;
    for (const auto& t : f)
        if (pk.field(t.first, y) <= d) out.push_back(t);
    return out;
}

namespace {

// Up to this many cells (16 bytes each) a product may go to a dense array.
constexpr std::uint64_t BOX_CELLS = std::uint64_t{1} << 18;

// a * b through a dense array indexed by the exponents in mixed radix, the radix of every
// variable one more than the sum of its degrees in a and b, so that indices add like
// monomials; the 128-bit sums are reduced once per cell. Taken when that box holds at most
// twice as many cells as there are pairs and p < 2^32 (each product below 2^64); the lifts
// around a random point multiply such dense lists. Otherwise the sparse product.
TermsModP mul_in(const Packing& pk, const TermsModP& a, const TermsModP& b, const nmod::Modulus& m) {
    const std::uint64_t pairs = static_cast<std::uint64_t>(a.size()) * b.size();
    if (pairs <= SORT_PRODUCTS || (m.n() >> 32) != 0) return mul(a, b, m);
    std::vector<std::uint64_t> radix(pk.nvars), stride(pk.nvars);
    std::uint64_t cells = 1;
    for (std::size_t v = pk.nvars; v-- > 0;) {
        std::uint64_t da = 0, db = 0;
        for (const auto& t : a) da = std::max(da, pk.field(t.first, v));
        for (const auto& t : b) db = std::max(db, pk.field(t.first, v));
        radix[v] = da + db + 1;
        stride[v] = cells;
        cells *= radix[v];
        if (cells > BOX_CELLS || cells > 2 * pairs) return mul(a, b, m);
    }
    auto index = [&](std::uint64_t w) {
        std::uint64_t i = 0;
        for (std::size_t v = 0; v < pk.nvars; ++v) i += pk.field(w, v) * stride[v];
        return i;
    };
    std::vector<std::uint64_t> ib(b.size());
    for (std::size_t j = 0; j < b.size(); ++j) ib[j] = index(b[j].first);
    std::vector<unsigned __int128> acc(cells, 0);
    std::uint64_t count = 0;
    for (const auto& [aw, ac] : a) {
        interrupt::poll_every(++count, 255);
        const std::uint64_t ia = index(aw);
        for (std::size_t j = 0; j < b.size(); ++j) acc[ia + ib[j]] += ac * b[j].second;
    }
    TermsModP out;
    for (std::uint64_t i = cells; i-- > 0;) {
        if (acc[i] == 0) continue;
        const std::uint64_t c = m.reduce_wide(acc[i]);
        if (c == 0) continue;
        std::uint64_t w = 0;
        for (std::size_t v = 0; v < pk.nvars; ++v) w |= pk.power(v, i / stride[v] % radix[v]);
        out.emplace_back(w, c);
    }
    return out;
}

// The cofactors of one lifted variable y (the products of all other factors, truncated at
// y-degree d), split by the powers of y.
struct Level {
    std::vector<std::vector<TermsModP>> cofactors;
    std::size_t y;
    std::uint64_t d;
};

struct Solver {
    std::vector<Level> levels;
    std::vector<Uni> bezout;   // s_i with s_i * prod_{j != i} f_j = 1 mod f_i (monic f)
    std::vector<Uni> monic;
    std::vector<std::uint64_t> scalars;   // (prod_{j != i} lc f_j)^-1
    const nmod::Modulus& m;
    Packing pk;
    std::size_t x;

    // sigma_i with sum_i sigma_i * cofactor_i = rhs, using the levels below `index`.
    std::vector<TermsModP> solve(std::size_t index, const TermsModP& rhs) const {
        const std::size_t r = monic.size();
        std::vector<TermsModP> out(r);
        if (index == 0) {
            const Uni u = univ(pk, rhs, x);
            for (std::size_t i = 0; i < r; ++i) {
                const Uni t = nmod_poly::divrem(nmod_poly::mul(u, bezout[i], m), monic[i], m).second;
                out[i] = from_univ(pk, nmod_poly::scale(t, scalars[i], m), x);
            }
            return out;
        }
        const Level& L = levels[index - 1];
        const auto c = split_y(pk, rhs, L.y, L.d);
        std::vector<std::vector<TermsModP>> sol(r, std::vector<TermsModP>(L.d + 1));
        for (std::uint64_t n = 0; n <= L.d; ++n) {
            TermsModP e = c[n];
            for (std::size_t i = 0; i < r; ++i)
                for (std::uint64_t j = 0; j < n; ++j)
                    if (!sol[i][j].empty() && !L.cofactors[i][n - j].empty())
                        e = sub(e, mul_in(pk, sol[i][j], L.cofactors[i][n - j], m), m.n());
            if (e.empty()) continue;
            auto s = solve(index - 1, e);
            for (std::size_t i = 0; i < r; ++i) sol[i][n] = std::move(s[i]);
        }
        for (std::size_t i = 0; i < r; ++i) out[i] = join_y(pk, sol[i], L.y, m.n());
        return out;
    }
};

// P[i][n] = sum_{j <= n} P[i-1][j] * F[i][n-j], P[0][n] = F[0][n].
void product_coefficient(const Packing& pk, std::vector<std::vector<TermsModP>>& P,
                         const std::vector<std::vector<TermsModP>>& F, std::uint64_t n, const nmod::Modulus& m) {
    P[0][n] = F[0][n];
    for (std::size_t i = 1; i < F.size(); ++i) {
        TermsModP acc;
        for (std::uint64_t j = 0; j <= n; ++j)
            if (!P[i - 1][j].empty() && !F[i][n - j].empty()) acc = add(acc, mul_in(pk, P[i - 1][j], F[i][n - j], m), m.n());
        P[i][n] = std::move(acc);
    }
}

// The polynomial with every variable in `later` set to 0.
TermsModP at_zero(const Packing& pk, TermsModP f, const std::vector<std::size_t>& later) {
    for (auto v : later) f = coeff(pk, f, v, 0);
    return f;
}

}  // namespace

std::optional<std::vector<TermsModP>> lift(const Packing& pk, const nmod::Modulus& m, const TermsModP& f,
                                           std::size_t x, const std::vector<std::size_t>& vars,
                                           const std::vector<std::uint64_t>& degs, const std::vector<Uni>& factors,
                                           const std::vector<TermsModP>& lcs) {
    const std::size_t r = factors.size();
    const std::uint64_t p = m.n();
    Solver S{{}, std::vector<Uni>(r), std::vector<Uni>(r), std::vector<std::uint64_t>(r), m, pk, x};
    for (std::size_t i = 0; i < r; ++i) {
        if (factors[i].empty()) {
            if (r >= 2) return std::nullopt;
            continue;
        }
        const auto inv = m.inv(factors[i].back());
        if (!inv) qn::panic("leading coefficient not a unit");
        S.monic[i] = nmod_poly::scale(factors[i], *inv, m);
    }
    for (std::size_t i = 0; i < r; ++i) {
        Uni P{1};
        std::uint64_t c = 1;
        for (std::size_t j = 0; j < r; ++j) {
            if (j == i) continue;
            P = nmod_poly::mul(P, S.monic[j], m);
            c = m.mul(c, factors[j].back());
        }
        // Extended Euclid on (P, f_i), carrying the coefficient of P.
        Uni a = nmod_poly::divrem(P, S.monic[i], m).second, b = S.monic[i], s{1}, t{};
        while (!b.empty()) {
            interrupt::poll();
            auto [q, rem] = nmod_poly::divrem(a, b, m);
            Uni ns = nmod_poly::sub(s, nmod_poly::mul(q, t, m), p);
            a = std::move(b), b = std::move(rem);
            s = std::move(t), t = std::move(ns);
        }
        if (a.size() != 1) {
            if (S.monic[i].size() == 1) a = {1}, s = {};   // f_i constant: any s works
            else return std::nullopt;
        }
        const std::uint64_t ginv = *m.inv(a[0]);
        S.bezout[i] = S.monic[i].size() > 1 ? nmod_poly::divrem(nmod_poly::scale(s, ginv, m), S.monic[i], m).second : Uni{};
        const auto ci = m.inv(c);
        if (!ci) return std::nullopt;
        S.scalars[i] = *ci;
    }
    std::vector<TermsModP> F(r);
    for (std::size_t i = 0; i < r; ++i) F[i] = from_univ(pk, factors[i], x);

    for (std::size_t k = 0; k < vars.size(); ++k) {
        interrupt::poll();
        const std::size_t y = vars[k];
        const std::uint64_t d = degs[k];
        const std::vector<std::size_t> later(vars.begin() + static_cast<std::ptrdiff_t>(k) + 1, vars.end());
        const TermsModP A = at_zero(pk, f, later);
        for (std::size_t i = 0; i < r; ++i) {
            const TermsModP L = at_zero(pk, lcs[i], later);
            std::uint64_t D = 0;
            for (const auto& t : F[i]) D = std::max(D, pk.field(t.first, x));
            TermsModP rest, lead;
            for (const auto& t : F[i])
                if (pk.field(t.first, x) != D) rest.push_back(t);
            for (const auto& t : L) lead.emplace_back(t.first | pk.power(x, D), t.second);
            F[i] = add(rest, normalize(std::move(lead), p), p);
        }
        // The cofactors of the variables lifted before y, from the images at y = 0.
        std::vector<TermsModP> I(r);
        for (std::size_t i = 0; i < r; ++i) I[i] = coeff(pk, F[i], y, 0);
        S.levels.assign(k, Level{});
        for (std::size_t j = k; j-- > 0;) {
            const std::size_t yj = vars[j];
            const std::uint64_t dj = degs[j];
            std::vector<TermsModP> Q(r);
            Q[0] = {{0, 1}};
            for (std::size_t i = 1; i < r; ++i) Q[i] = truncate(pk, mul_in(pk, Q[i - 1], I[i - 1], m), yj, dj);
            TermsModP suffix{{0, 1}};
            Level L{std::vector<std::vector<TermsModP>>(r), yj, dj};
            for (std::size_t i = r; i-- > 0;) {
                L.cofactors[i] = split_y(pk, truncate(pk, mul_in(pk, Q[i], suffix, m), yj, dj), yj, dj);
                suffix = truncate(pk, mul_in(pk, suffix, I[i], m), yj, dj);
            }
            S.levels[j] = std::move(L);
            for (std::size_t i = 0; i < r; ++i) I[i] = coeff(pk, I[i], yj, 0);
        }
        const auto An = split_y(pk, A, y, d);
        std::vector<std::vector<TermsModP>> Fs(r), P(r, std::vector<TermsModP>(d + 1));
        for (std::size_t i = 0; i < r; ++i) Fs[i] = split_y(pk, F[i], y, d);
        product_coefficient(pk, P, Fs, 0, m);
        if (P[r - 1][0] != An[0]) return std::nullopt;
        for (std::uint64_t n = 1; n <= d; ++n) {
            interrupt::poll();
            product_coefficient(pk, P, Fs, n, m);
            const TermsModP e = sub(An[n], P[r - 1][n], p);
            if (!e.empty()) {
                const auto sigma = S.solve(k, e);
                TermsModP delta = sigma[0];
                P[0][n] = add(P[0][n], delta, p);
                for (std::size_t i = 1; i < r; ++i) {
                    delta = add(mul_in(pk, delta, Fs[i][0], m), mul_in(pk, P[i - 1][0], sigma[i], m), p);
                    P[i][n] = add(P[i][n], delta, p);
                }
                for (std::size_t i = 0; i < r; ++i) Fs[i][n] = add(Fs[i][n], sigma[i], p);
            }
            if (P[r - 1][n] != An[n]) return std::nullopt;
        }
        for (std::size_t i = 0; i < r; ++i) F[i] = join_y(pk, Fs[i], y, p);
    }
    return F;
}

}  // namespace mpoly::hensel
