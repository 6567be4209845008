// Packed term lists modulo a word prime, and multifactor Hensel lifting: linear in each
// variable, one power at a time, with the corrections of all factors from one multivariate
// diophantine equation solved variable by variable down to Bezout cofactors in x (Wang's
// EEZ scheme with imposed leading coefficients).
#include "hensel.hpp"

#include <algorithm>
#include <limits>

#include "arith/nmod_mat.hpp"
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
    if (a.empty()) return TermsModP{};
    // In an integral domain degrees add, so every quotient term has x_v-degree at most
    // deg_v a - deg_v b. Holding the quotient to these bounds stops a division that cannot
    // be exact after a few terms, and keeps every sum of a quotient word and a word of b
    // inside its fields (each field stays at most deg_v a), so no field carries.
    std::vector<std::uint64_t> bound(pk.nvars);
    for (std::size_t v = 0; v < pk.nvars; ++v) {
        std::uint64_t da = 0, db = 0;
        for (const auto& t : a) da = std::max(da, pk.field(t.first, v));
        for (const auto& t : b) db = std::max(db, pk.field(t.first, v));
        if (db > da) return std::nullopt;
        bound[v] = da - db;
    }
    const std::uint64_t lead = b.front().first, inv = *m.inv(b.front().second), p = m.n();
    // A division by a single term is a scaling with the words shifted.
    if (b.size() == 1) {
        TermsModP q;
        q.reserve(a.size());
        for (const auto& [w, c] : a) {
            for (std::size_t v = 0; v < pk.nvars; ++v)
                if (pk.field(w, v) < pk.field(lead, v)) return std::nullopt;
            q.emplace_back(w - lead, m.mul(c, inv));
        }
        return q;
    }
    // Monagan and Pearce's heap division: the heap holds, for every quotient term i, the next
    // product q_i b_j not yet subtracted, so each monomial's coefficient is settled when it
    // reaches the top, and the remainder is never written out.
    struct Entry {
        std::uint64_t word;
        std::uint32_t i, j;
    };
    auto below = [](const Entry& x, const Entry& y) { return x.word < y.word; };
    std::vector<Entry> heap;
    TermsModP q;
    // Products below 2^64 sum in 128 bits for 2^64 steps; wider moduli reduce every step.
    const bool narrow = (p >> 32) == 0;
    std::size_t next = 0;
    std::uint64_t steps = 0;
    while (next < a.size() || !heap.empty()) {
        std::uint64_t w = next < a.size() ? a[next].first : 0;
        if (!heap.empty() && (next == a.size() || heap.front().word > w)) w = heap.front().word;
        // The coefficient of w: a's minus the products that reach w.
        std::uint64_t c = 0;
        if (next < a.size() && a[next].first == w) c = a[next++].second;
        unsigned __int128 sub = 0;
        while (!heap.empty() && heap.front().word == w) {
            interrupt::poll_every(++steps, 0xFFFF);
            std::pop_heap(heap.begin(), heap.end(), below);
            Entry& e = heap.back();
            const unsigned __int128 t = static_cast<unsigned __int128>(q[e.i].second) * b[e.j].second;
            sub = narrow ? sub + t : m.reduce_wide(sub + t);
            if (++e.j < b.size()) {
                e.word = q[e.i].first + b[e.j].first;
                std::push_heap(heap.begin(), heap.end(), below);
            } else {
                heap.pop_back();
            }
        }
        c = m.sub(c, m.reduce_wide(sub));
        if (c == 0) continue;
        for (std::size_t v = 0; v < pk.nvars; ++v) {
            const std::uint64_t e = pk.field(w, v), l = pk.field(lead, v);
            if (e < l || e - l > bound[v]) return std::nullopt;
        }
        if (q.size() >= std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
        q.emplace_back(w - lead, m.mul(c, inv));
        heap.push_back({q.back().first + b[1].first, static_cast<std::uint32_t>(q.size() - 1), 1});
        std::push_heap(heap.begin(), heap.end(), below);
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

TermsModP mul_trunc(const Packing& pk, const TermsModP& a, const TermsModP& b, std::size_t x, std::size_t y,
                    std::uint64_t d, const nmod::Modulus& m) {
    // Kronecker's substitution x -> z^S, y -> z with S = 2d + 1: the y-degrees of a product
    // of operands truncated at d stay below S, so no two monomials of the product meet.
    const std::uint64_t S = 2 * d + 1;
    auto pack = [&](const TermsModP& f) {
        Uni u;
        for (const auto& [w, c] : f) {
            const std::uint64_t ey = pk.field(w, y);
            if (ey > d) continue;
            const std::uint64_t i = pk.field(w, x) * S + ey;
            if (u.size() <= i) u.resize(i + 1, 0);
            u[i] = c;
        }
        return u;
    };
    const Uni u = nmod_poly::mul(pack(a), pack(b), m);
    TermsModP out;
    for (std::size_t i = u.size(); i-- > 0;)
        if (u[i] != 0 && i % S <= d) out.emplace_back(pk.power(x, i / S) | pk.power(y, i % S), u[i]);
    return normalize(std::move(out), m.n());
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

// Sums of products of dense polynomials in x, reduced once at the end. Below 2^31 the
// products go through the lazy kernel of nmod_mat (each term in [0, 2p), summed in 64 bits,
// eight lanes at a time with AVX2); above, products of residues below 2^63 are summed in 128
// bits and folded back below p every eight rows, before the sum can pass 2^128.
class Acc {
public:
    explicit Acc(const nmod::Modulus& m) : m_(m), lazy_(m.n() < nmod_mat::SMALL_PRIME_BOUND) {}

    // Starts an empty sum of `len` coefficients.
    void reset(std::size_t len) {
        if (lazy_) small_.assign(len, 0);
        else wide_.assign(len, 0), rows_ = 0;
    }
    // Adds a * b (len a + len b - 1 <= the length).
    void add_product(const Uni& a, const Uni& b) {
        if (a.empty() || b.empty()) return;
        const Uni& rows = a.size() <= b.size() ? a : b;
        const Uni& cols = a.size() <= b.size() ? b : a;
        if (lazy_) {
            const std::uint32_t p = static_cast<std::uint32_t>(m_.n());
            cols32_.assign(cols.begin(), cols.end());
            for (std::size_t i = 0; i < rows.size(); ++i)
                if (rows[i] != 0)
                    nmod_mat::acc_mul(std::span<std::uint64_t>(small_).subspan(i, cols.size()), cols32_,
                                      static_cast<std::uint32_t>(rows[i]), nmod_mat::shoup32(rows[i], p), p);
            return;
        }
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows[i] == 0) continue;
            const unsigned __int128 ri = rows[i];
            unsigned __int128* row = wide_.data() + i;
            for (std::size_t j = 0; j < cols.size(); ++j) row[j] += ri * cols[j];
            if (++rows_ >= FOLD) {
                for (auto& c : wide_) c = m_.reduce_wide(c);
                rows_ = 0;
            }
        }
    }
    // A polynomial in the form that add_cached reads: its residues in 32 bits and their
    // Shoup constants (empty when the lazy kernel is not used).
    struct Cached {
        std::vector<std::uint32_t> v, shoup;
    };
    Cached cache(const Uni& a) const {
        Cached c;
        if (!lazy_) return c;
        const std::uint32_t p = static_cast<std::uint32_t>(m_.n());
        c.v.assign(a.begin(), a.end());
        for (auto x : a) c.shoup.push_back(nmod_mat::shoup32(x, p));
        return c;
    }
    bool lazy() const { return lazy_; }
    // Adds a * b for cached forms, the rows taken from a.
    void add_cached(const Cached& a, const Cached& b) {
        const std::uint32_t p = static_cast<std::uint32_t>(m_.n());
        if (b.v.empty()) return;
        for (std::size_t i = 0; i < a.v.size(); ++i)
            if (a.v[i] != 0)
                nmod_mat::acc_mul(std::span<std::uint64_t>(small_).subspan(i, b.v.size()), b.v, a.v[i], a.shoup[i], p);
    }
    // The sum reduced below p, trimmed.
    Uni take() const {
        Uni out(lazy_ ? small_.size() : wide_.size());
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = lazy_ ? m_.reduce(small_[i]) : m_.reduce_wide(wide_[i]);
        nmod_poly::trim(out);
        return out;
    }

private:
    static constexpr std::size_t FOLD = 8;

    const nmod::Modulus& m_;
    bool lazy_;
    std::size_t rows_ = 0;
    std::vector<std::uint64_t> small_;
    std::vector<std::uint32_t> cols32_;
    std::vector<unsigned __int128> wide_;
};

bool same(const Uni& a, const Uni& b) {
    std::size_t la = a.size(), lb = b.size();
    while (la > 0 && a[la - 1] == 0) --la;
    while (lb > 0 && b[lb - 1] == 0) --lb;
    return la == lb && std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(la), b.begin());
}

// The lift of one variable y on dense arrays: the coefficient of y^n of every factor, of the
// running products and of f is a dense polynomial in x. The steps, and so the result, are
// those of the general loop of `lift` for its first variable; only the representation
// differs, which spares the sorting and hashing of term lists in the products that dominate.
std::optional<std::vector<TermsModP>> lift_dense(const Packing& pk, const nmod::Modulus& m, const TermsModP& f,
                                                 std::size_t x, std::size_t y, std::uint64_t d,
                                                 const std::vector<Uni>& factors, const std::vector<TermsModP>& lcs,
                                                 const Solver& S) {
    const std::size_t r = factors.size();
    const std::uint64_t p = m.n();
    // f by powers of y (higher powers are not looked at).
    std::vector<Uni> A(d + 1);
    for (const auto& [w, c] : f) {
        const std::uint64_t n = pk.field(w, y), e = pk.field(w, x);
        if (n > d) continue;
        if (A[n].size() <= e) A[n].resize(e + 1, 0);
        A[n][e] = c;
    }
    // The factors by powers of y, the leading coefficient in x imposed.
    std::vector<std::vector<Uni>> F(r, std::vector<Uni>(d + 1));
    std::vector<std::size_t> D(r), len(r);
    for (std::size_t i = 0; i < r; ++i) {
        D[i] = factors[i].size() - 1;
        F[i][0] = factors[i];
        F[i][0][D[i]] = 0;
        for (const auto& [w, c] : lcs[i]) {
            const std::uint64_t n = pk.field(w, y);
            if (n > d) continue;
            if (F[i][n].size() <= D[i]) F[i][n].resize(D[i] + 1, 0);
            F[i][n][D[i]] = c;
        }
        for (auto& g : F[i]) nmod_poly::trim(g);
        len[i] = (i == 0 ? 0 : len[i - 1]) + D[i];
    }
    // P[i][n]: the coefficient of y^n of F_0 ... F_i.
    std::vector<std::vector<Uni>> P(r, std::vector<Uni>(d + 1));
    Acc acc(m);
    // The coefficients that no later step changes, in the kernel's form: those of y^j for
    // j < n while step n runs.
    std::vector<std::vector<Acc::Cached>> Pc(r, std::vector<Acc::Cached>(d + 1)), Fc = Pc;
    auto settle = [&](std::uint64_t n) {
        if (!acc.lazy()) return;
        for (std::size_t i = 0; i < r; ++i) Pc[i][n] = acc.cache(P[i][n]), Fc[i][n] = acc.cache(F[i][n]);
    };
    auto product_coefficient = [&](std::uint64_t n) {
        P[0][n] = F[0][n];
        for (std::size_t i = 1; i < r; ++i) {
            acc.reset(len[i] + 1);
            for (std::uint64_t j = 0; j <= n; ++j) {
                if (acc.lazy() && j > 0 && j < n) acc.add_cached(Fc[i][n - j], Pc[i - 1][j]);
                else acc.add_product(P[i - 1][j], F[i][n - j]);
            }
            P[i][n] = acc.take();
        }
    };
    product_coefficient(0);
    if (!same(P[r - 1][0], A[0])) return std::nullopt;
    settle(0);
    for (std::uint64_t n = 1; n <= d; ++n) {
        interrupt::poll();
        product_coefficient(n);
        Uni e = nmod_poly::sub(A[n], P[r - 1][n], p);
        nmod_poly::trim(e);
        if (!e.empty()) {
            std::vector<Uni> sigma(r);
            for (std::size_t i = 0; i < r; ++i)
                if (S.monic[i].size() > 1) {
                    Uni t = nmod_poly::divrem(nmod_poly::mul(e, S.bezout[i], m), S.monic[i], m).second;
                    sigma[i] = nmod_poly::scale(t, S.scalars[i], m);
                }
            Uni delta = sigma[0];
            P[0][n] = nmod_poly::add(P[0][n], delta, m);
            for (std::size_t i = 1; i < r; ++i) {
                acc.reset(len[i] + 1);
                acc.add_product(delta, F[i][0]);
                acc.add_product(P[i - 1][0], sigma[i]);
                delta = acc.take();
                P[i][n] = nmod_poly::add(P[i][n], delta, m);
            }
            for (std::size_t i = 0; i < r; ++i) {
                F[i][n] = nmod_poly::add(F[i][n], sigma[i], m);
                nmod_poly::trim(F[i][n]);
            }
        }
        if (!same(P[r - 1][n], A[n])) return std::nullopt;
        settle(n);
    }
    std::vector<TermsModP> out(r);
    for (std::size_t i = 0; i < r; ++i) {
        for (std::uint64_t n = d + 1; n-- > 0;)
            for (std::size_t e = F[i][n].size(); e-- > 0;)
                if (F[i][n][e] != 0) out[i].emplace_back(pk.power(x, e) | pk.power(y, n), F[i][n][e]);
        out[i] = normalize(std::move(out[i]), p);
    }
    return out;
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
    // One variable on dense arrays, when every factor has a degree and products stay below
    // 2^126.
    if (vars.size() == 1 && (p >> 62) == 0 &&
        std::all_of(factors.begin(), factors.end(), [](const Uni& u) { return !u.empty(); }))
        return lift_dense(pk, m, f, x, vars[0], degs[0], factors, lcs, S);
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
