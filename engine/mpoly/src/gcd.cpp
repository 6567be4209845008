// Brown's dense modular gcd over GF(p): the last active variable is given values, the gcds
// of the images come from the recursion, and the gcd and both cofactors are rebuilt by
// Newton interpolation; one variable is left to the univariate gcd. Small fields take their
// points from an extension field (gcd_ext.cpp).
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <map>
#include <string>
#include <unordered_set>

#include "arith/nmod_mat.hpp"
#include "arith/nmod_poly.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "gcd_ext.hpp"
#include "hensel.hpp"
#include "level_work.hpp"
#include "mpoly/gcd.hpp"
#include "rdense.hpp"

namespace mpoly::gcd {

namespace {

using Poly = nmod_poly::Poly;
using nmod_poly::Slice;

std::uint64_t shift_of(std::uint64_t n, std::uint32_t bits, std::uint64_t v) {
    return static_cast<std::uint64_t>(bits) * (n - 1 - v);
}

ZPoly from_terms_p(std::size_t n, std::uint32_t bits, const TermsModP& t) {
    ZPoly z;
    z.nvars = n;
    z.bits = bits;
    std::vector<std::int64_t> c;
    for (const auto& [w, v] : t) z.exps.push_back(w), c.push_back(static_cast<std::int64_t>(v));
    z.coeffs = Coeffs(std::move(c));
    return z;
}

Poly monic(Poly f, const nmod::Modulus& m) {
    nmod_poly::trim(f);
    if (f.empty() || f.back() == 1) return f;
    return nmod_poly::scale(f, *m.inv(f.back()), m);
}

bool is_one(const Poly& f) { return f.size() == 1 && f[0] == 1; }

Poly quo(Slice a, const Poly& b, const nmod::Modulus& m) {
    if (is_one(b)) return Poly(a.begin(), a.end());
    return nmod_poly::divrem(a, b, m).first;
}

// A polynomial of the current level seen in its main variable x, the last active one: the
// keys are the monomial words with the field of x cleared, in descending order, and each has
// its dense coefficients in x (constant term first, top entry nonzero) in one flat buffer.
// At level c only x0 .. x(c-1) occur and x = x(c-1) holds the lowest occupied field, so
// words in descending order come grouped by key and a key's words by descending exponent.
struct Split {
    std::vector<std::uint64_t> keys;
    std::vector<std::size_t> start{0};
    std::vector<std::uint64_t> coef;

    void reserve(std::size_t keys_, std::size_t coefs) {
        keys.reserve(keys_);
        start.reserve(keys_ + 1);
        coef.reserve(coefs);
    }
    // Empty, with the capacity kept.
    void clear() {
        keys.clear();
        start.assign(1, 0);
        coef.clear();
    }
    std::size_t words() const { return keys.capacity() + start.capacity() + coef.capacity(); }
    std::size_t size() const { return keys.size(); }
    Slice value(std::size_t i) const { return Slice(coef).subspan(start[i], start[i + 1] - start[i]); }
    void push(std::uint64_t key, Slice f) {
        keys.push_back(key);
        coef.insert(coef.end(), f.begin(), f.end());
        start.push_back(coef.size());
    }
    std::size_t degree_max() const {
        std::size_t d = 0;
        for (std::size_t i = 0; i < size(); ++i) d = std::max(d, start[i + 1] - start[i] - 1);
        return d;
    }
};

// terms split in x_v into s (its earlier content dropped).
void split(std::uint64_t n, std::uint32_t bits, const TermsModP& terms, std::uint64_t v, Split& s) {
    const std::uint64_t shift = shift_of(n, bits, v);
    const std::uint64_t mask = field_mask(bits);
    const std::uint64_t field = shift >= 64 ? 0 : mask << shift;
    s.clear();
    s.reserve(terms.size(), 2 * terms.size());
    for (std::size_t i = 0; i < terms.size();) {
        const std::uint64_t key = terms[i].first & ~field;
        qn::check(s.keys.empty() || key < s.keys.back(), "pgcd: operand outside its level");
        const std::size_t base = s.coef.size();
        const std::uint64_t top = shift >= 64 ? 0 : (terms[i].first >> shift) & mask;
        s.coef.resize(base + top + 1, 0);
        for (; i < terms.size() && (terms[i].first & ~field) == key; ++i)
            s.coef[base + (shift >= 64 ? 0 : (terms[i].first >> shift) & mask)] = terms[i].second;
        s.keys.push_back(key);
        s.start.push_back(s.coef.size());
    }
}

// The terms of a split polynomial (values trimmed or not), in descending word order.
TermsModP join(std::uint64_t n, std::uint32_t bits, const Split& s, std::uint64_t v) {
    const std::uint64_t shift = shift_of(n, bits, v);
    TermsModP out;
    out.reserve(s.coef.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const Slice f = s.value(i);
        for (std::size_t j = f.size(); j-- > 0;)
            if (f[j] != 0) out.emplace_back(s.keys[i] | (shift >= 64 ? 0 : std::uint64_t{j} << shift), f[j]);
    }
    return out;
}

// The monic gcd of all values; empty for none, [1] as soon as it is constant. The shortest
// value comes first, which reaches a constant soonest.
Poly ugcd_all(const Split& s, const nmod::Modulus& m) {
    if (s.size() == 0) return {};
    std::size_t first = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s.value(i).size() < s.value(first).size()) first = i;
    // The gcd is monic whatever the scale of its operands: only a lone value needs scaling.
    Poly g(s.value(first).begin(), s.value(first).end());
    nmod_poly::trim(g);
    if (g.size() == 1) return Poly{1};
    for (std::size_t i = 0; i < s.size() && g.size() > 1; ++i)
        if (i != first) g = nmod_poly::gcd(g, s.value(i), m);
    return monic(std::move(g), m);
}

// Divisors shorter than this divide classically.
constexpr std::size_t DIV_CLASSICAL = 64;

// out = every value of s divided by d; false when some division leaves a remainder. Zero
// quotients are dropped.
bool map_div(const Split& s, const Poly& d, const nmod::Modulus& m, Split& out) {
    out.clear();
    out.reserve(s.size(), s.coef.size());
    if (d.size() == 1) {
        const std::uint64_t c = *m.inv(d[0]);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const Slice f = s.value(i);
            std::size_t len = f.size();
            while (len > 0 && f[len - 1] == 0) --len;   // c is a unit
            out.keys.push_back(s.keys[i]);
            for (std::size_t j = 0; j < len; ++j) out.coef.push_back(m.mul(f[j], c));
            out.start.push_back(out.coef.size());
        }
        return true;
    }
    if (d.size() >= DIV_CLASSICAL) {
        for (std::size_t i = 0; i < s.size(); ++i) {
            auto [q, r] = nmod_poly::divrem(s.value(i), d, m);
            nmod_poly::trim(r);
            if (!r.empty()) return false;
            nmod_poly::trim(q);
            if (!q.empty()) out.push(s.keys[i], q);
        }
        return true;
    }
    // Short divisors: classical division in the thread's buffers, one inverse for all.
    thread_local Poly r, q;
    const auto inv = m.inv(d.back());
    if (!inv) qn::panic("leading coefficient not a unit");
    for (std::size_t i = 0; i < s.size(); ++i) {
        const Slice f = s.value(i);
        r.assign(f.begin(), f.end());
        q.clear();
        if (r.size() >= d.size()) nmod_poly::rem_in_place(r, d, *inv, m, &q);
        nmod_poly::trim(r);
        if (!r.empty()) return false;
        nmod_poly::trim(q);
        if (!q.empty()) out.push(s.keys[i], q);
    }
    return true;
}

// Every value of s times d (s itself for d = 1, through `tmp` otherwise).
const Split& map_mul(const Split& s, const Poly& d, const nmod::Modulus& m, Split& tmp) {
    if (is_one(d)) return s;
    Split& out = tmp;
    out.clear();
    out.reserve(s.size(), s.coef.size() + s.size() * (d.size() - 1));
    for (std::size_t i = 0; i < s.size(); ++i) {
        Poly p = nmod_poly::mul(s.value(i), d, m);
        nmod_poly::trim(p);
        if (!p.empty()) out.push(s.keys[i], p);
    }
    return out;
}

// sum_j a[j] w[j] for words below 2^32 whose sum stays below 2^64: two lanes of 32-bit
// products per step where SSE2 is at hand (the same sum, in another order).
inline std::uint64_t dot_words(const std::uint64_t* a, const std::uint64_t* w, std::size_t len) {
    std::size_t j = 0;
    std::uint64_t sum = 0;
#if defined(__x86_64__)
    __m128i acc = _mm_setzero_si128();
    for (; j + 2 <= len; j += 2) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + j));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + j));
        acc = _mm_add_epi64(acc, _mm_mul_epu32(x, y));
    }
    sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(acc)) +
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc, acc)));
#endif
    for (; j < len; ++j) sum += a[j] * w[j];
    return sum;
}

#if defined(__x86_64__)
// out = the values of the rows of s (each product below (p - 1)^2 and every row's sum below
// 2^64) at the point of powers pw, keys in descending order, zero values left out: four
// products per step, each exact in its 64-bit lane, and one reduction per row.
__attribute__((target("avx2"))) void row_values_avx2(const Split& s, const std::uint64_t* pw,
                                                     const nmod::Barrett& word, TermsModP& out) {
    out.resize(s.size());
    auto* o = out.data();
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::uint64_t* a = s.coef.data() + s.start[i];
        const std::size_t len = s.start[i + 1] - s.start[i];
        std::uint64_t v;
        if (len <= 1) {
            v = len == 0 ? 0 : a[0];
        } else {
            __m256i acc = _mm256_setzero_si256();
            std::size_t j = 0;
            for (; j + 4 <= len; j += 4)
                acc = _mm256_add_epi64(acc, _mm256_mul_epu32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + j)),
                                                             _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pw + j))));
            const __m128i h = _mm_add_epi64(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
            std::uint64_t sum = static_cast<std::uint64_t>(_mm_cvtsi128_si64(h)) +
                                static_cast<std::uint64_t>(_mm_extract_epi64(h, 1));
            for (; j < len; ++j) sum += a[j] * pw[j];
            v = word.reduce(sum);
        }
        if (v != 0) o->first = s.keys[i], o->second = v, ++o;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
}
#endif

// Values of short dense polynomials at one point as sums of products with the point's
// powers: independent products and one reduction per eight of them, in place of Horner's
// chain of dependent steps. Moduli of 2^62 and up keep the point's own evaluation. `pw`
// holds the powers made so far (a buffer the caller reuses from point to point).
class Powers {
public:
    // `word`: the Barrett form of m's modulus.
    Powers(const nmod_poly::Point& t, const nmod::Modulus& m, std::vector<std::uint64_t>& pw, const nmod::Barrett& word)
        : t_(t), m_(m), pw_(pw), word_(word), sums_(m.n() < (std::uint64_t{1} << 62)),
          words_(m.n() >> 32 ? 0 : ~std::uint64_t{0} / std::max<std::uint64_t>((m.n() - 1) * (m.n() - 1), 1)) {
        pw_.assign(1, 1);
    }

    std::uint64_t operator()(Slice a) const {
        if (!sums_) return t_(a);
        if (a.size() <= 1) return a.empty() ? 0 : a[0];
        while (pw_.size() < a.size()) pw_.push_back(m_.mul(pw_.back(), t_.x()));
        // Below 2^32, short enough rows sum their products in one word.
        if (a.size() <= words_) return word_.reduce(dot_words(a.data(), pw_.data(), a.size()));
        // Eight products below 2^124 and a residue stay below 2^128.
        std::uint64_t r = 0;
        for (std::size_t i = 0; i < a.size(); i += 8) {
            unsigned __int128 acc = r;
            const std::size_t e = std::min(a.size(), i + 8);
            for (std::size_t j = i; j < e; ++j) acc += static_cast<unsigned __int128>(a[j]) * pw_[j];
            r = m_.reduce_wide(acc);
        }
        return r;
    }

    // The values of all rows of s, keys in descending order, zero values left out; rows
    // whose products sum in one word take a loop of their own, the powers made once.
    void values(const Split& s, TermsModP& out) const {
        out.clear();
        out.reserve(s.size());
        const std::size_t longest = s.degree_max() + 1;
        if (!sums_ || longest > words_) {
            for (std::size_t i = 0; i < s.size(); ++i)
                if (const std::uint64_t v = (*this)(s.value(i)); v != 0) out.emplace_back(s.keys[i], v);
            return;
        }
        while (pw_.size() < longest) pw_.push_back(m_.mul(pw_.back(), t_.x()));
        const std::uint64_t* pw = pw_.data();
#if defined(__x86_64__)
        if (nmod_mat::avx2_active()) return row_values_avx2(s, pw, word_, out);
#endif
        for (std::size_t i = 0; i < s.size(); ++i) {
            const Slice a = s.value(i);
            std::uint64_t v;
            if (a.size() <= 1) {
                v = a.empty() ? 0 : a[0];
            } else {
                v = word_.reduce(dot_words(a.data(), pw, a.size()));
            }
            if (v != 0) out.emplace_back(s.keys[i], v);
        }
    }

    // row + c * basis, entrywise.
    void add_scaled(std::uint64_t* row, const Poly& basis, std::uint64_t c) const {
        if (!sums_) {
            for (std::size_t k = 0; k < basis.size(); ++k) row[k] = m_.add(row[k], m_.mul(basis[k], c));
            return;
        }
        for (std::size_t k = 0; k < basis.size(); ++k)
            row[k] = m_.reduce_wide(static_cast<unsigned __int128>(basis[k]) * c + row[k]);
    }

private:
    const nmod_poly::Point& t_;
    const nmod::Modulus& m_;
    std::vector<std::uint64_t>& pw_;
    const nmod::Barrett& word_;   // reduces the sums of one word
    bool sums_;
    // The longest row whose products, each below (p - 1)^2, sum below 2^64 (0 from 2^32 on).
    std::uint64_t words_;
};

// out = the values of s at the point, keys in descending order, zero values left out.
void evaluate_at(const Split& s, const Powers& t, TermsModP& out) { t.values(s, out); }

// A Newton interpolant in the main variable: keys in descending order, each with a row of
// `stride` coefficients (constant term first). Rows may hold zero polynomials; `trimmed`
// leaves them out.
struct Interp {
    std::vector<std::uint64_t> keys;
    std::vector<std::uint64_t> rows;
    std::size_t stride = 0;
    // The buffers that widening and new keys copy into, swapped with keys and rows.
    std::vector<std::uint64_t> spare_keys, spare_rows;

    void clear() { keys.clear(), rows.clear(); }
    void reset() { clear(), stride = 0; }
    std::size_t words() const {
        return keys.capacity() + rows.capacity() + spare_keys.capacity() + spare_rows.capacity();
    }

    void widen(std::size_t len) {
        if (len <= stride) return;
        const std::size_t s = std::max(len, 2 * stride);
        std::vector<std::uint64_t>& r = spare_rows;
        r.assign(keys.size() * s, 0);
        for (std::size_t i = 0; i < keys.size(); ++i)
            std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(i * stride), stride,
                        r.begin() + static_cast<std::ptrdiff_t>(i * s));
        std::swap(rows, r);
        stride = s;
    }

    // Inserts the image's keys that are missing (zero rows), keeping the order.
    void add_keys(const TermsModP& image) {
        std::size_t missing = 0;
        for (std::size_t i = 0, j = 0; j < image.size(); ++j) {
            while (i < keys.size() && keys[i] > image[j].first) ++i;
            if (i == keys.size() || keys[i] != image[j].first) ++missing;
        }
        if (missing == 0) return;
        std::vector<std::uint64_t>& k2 = spare_keys;
        std::vector<std::uint64_t>& r2 = spare_rows;
        k2.clear();
        r2.assign((keys.size() + missing) * stride, 0);
        k2.reserve(keys.size() + missing);
        std::size_t i = 0, j = 0;
        while (i < keys.size() || j < image.size()) {
            if (j == image.size() || (i < keys.size() && keys[i] > image[j].first)) {
                std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(i * stride), stride,
                            r2.begin() + static_cast<std::ptrdiff_t>(k2.size() * stride));
                k2.push_back(keys[i++]);
            } else if (i < keys.size() && keys[i] == image[j].first) {
                std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(i * stride), stride,
                            r2.begin() + static_cast<std::ptrdiff_t>(k2.size() * stride));
                k2.push_back(keys[i++]);
                ++j;
            } else {
                k2.push_back(image[j++].first);
            }
        }
        std::swap(keys, k2);
        std::swap(rows, r2);
    }

    // One Newton step: the interpolant also takes the image's values at t (missing keys
    // count as zero). `basis` is the product of (x - s) over the earlier points, w the
    // inverse of its value at t. Whether some value changed.
    bool newton(const TermsModP& image, const Powers& t, const Poly& basis, std::uint64_t w, const nmod::Modulus& m) {
        widen(basis.size());
        add_keys(image);
        const std::size_t len = basis.size();
        bool changed = false;
        for (std::size_t i = 0, j = 0; i < keys.size(); ++i) {
            std::uint64_t* row = rows.data() + i * stride;
            const std::uint64_t e = t(Slice(row, len));
            std::uint64_t v = 0;
            if (j < image.size() && image[j].first == keys[i]) v = image[j++].second;
            if (v == e) continue;
            changed = true;
            t.add_scaled(row, basis, m.mul(m.sub(v, e), w));
        }
        return changed;
    }

    // s = the rows without their zero tails, zero rows left out.
    void trimmed(Split& s) const {
        s.clear();
        s.reserve(keys.size(), rows.size());
        for (std::size_t i = 0; i < keys.size(); ++i) {
            std::size_t len = stride;
            const std::uint64_t* row = rows.data() + i * stride;
            while (len > 0 && row[len - 1] == 0) --len;
            if (len > 0) s.push(keys[i], Slice(row, len));
        }
    }
};

// The buffers of one level of the recursion. Each thread keeps one set per level from call to
// call, so that gcd after gcd reuses the same memory instead of taking it from the allocator
// and handing it back (which costs system calls once the blocks are large). A level is never
// active twice at once on a thread: the recursion only goes down.
struct Work {
    Split A, B, Ap, Bp, T, Gp, CAp, CBp, M;
    TermsModP ea, eb;
    Interp H, KA, KB;
    std::vector<std::uint64_t> pw;
    nmod::Barrett word{1};   // of the modulus last used at this level

    std::size_t words() const {
        std::size_t w = 2 * (ea.capacity() + eb.capacity()) + pw.capacity();
        for (const Split* s : {&A, &B, &Ap, &Bp, &T, &Gp, &CAp, &CBp, &M}) w += s->words();
        for (const Interp* h : {&H, &KA, &KB}) w += h->words();
        return w;
    }
};

// Hands a level's buffers back to the allocator when they have grown large.
struct WorkTrim {
    Work& w;
    ~WorkTrim() { level_work::trim(w); }
};

TermsModP scale_in_place(TermsModP f, std::uint64_t c, const nmod::Modulus& m) {
    if (c != 1)
        for (auto& t : f) t.second = m.mul(t.second, c);
    return f;
}

// f = the dense vector of a list in x0 alone (words j << shift, descending).
void dense_x0(const TermsModP& a, std::uint64_t shift, Poly& f) {
    f.assign(shift >= 64 ? 1 : (a.front().first >> shift) + 1, 0);
    for (const auto& [w, c] : a) f[shift >= 64 ? 0 : w >> shift] = c;
}

TermsModP terms_x0(Slice f, std::uint64_t shift) {
    TermsModP out;
    out.reserve(f.size());
    for (std::size_t j = f.size(); j-- > 0;)
        if (f[j] != 0) out.emplace_back(shift >= 64 ? 0 : std::uint64_t{j} << shift, f[j]);
    return out;
}

std::optional<WithCofactors<TermsModP>> base_case(std::uint64_t n, std::uint32_t bits, const TermsModP& a,
                                                  const TermsModP& b, const nmod::Modulus& m, bool cofactors) {
    const std::uint64_t shift = shift_of(n, bits, 0);
    // Buffers kept by the thread: the base case runs once per point of the level above.
    thread_local Poly a0, b0, r, q;
    dense_x0(a, shift, a0);
    dense_x0(b, shift, b0);
    const Poly g = monic(nmod_poly::gcd(a0, b0, m), m);
    if (!cofactors) return WithCofactors<TermsModP>{is_one(g) ? TermsModP{{0, 1}} : terms_x0(g, shift), {}, {}};
    if (is_one(g)) return WithCofactors<TermsModP>{{{0, 1}}, a, b};
    // The exact quotient of x by the monic g.
    auto cofactor = [&](const Poly& x) {
        if (x.size() < g.size()) return TermsModP{};
        if (x.size() >= DIV_CLASSICAL) return terms_x0(quo(x, g, m), shift);
        r.assign(x.begin(), x.end());
        nmod_poly::rem_in_place(r, g, 1, m, &q);
        return terms_x0(q, shift);
    };
    TermsModP ca = cofactor(a0);
    TermsModP cb = cofactor(b0);
    return WithCofactors<TermsModP>{terms_x0(g, shift), std::move(ca), std::move(cb)};
}

// The set of points drawn at one level: a short list, hashed once it grows.
class Drawn {
public:
    // Whether t is new (and records it). Kept inline: it runs once per point.
    [[gnu::always_inline]] bool insert(std::uint64_t t) {
        if (!hashed_.empty() || list_.size() >= LIST_MAX) {
            if (hashed_.empty()) hashed_.insert(list_.begin(), list_.end());
            return hashed_.insert(t).second;
        }
        if (std::find(list_.begin(), list_.end(), t) != list_.end()) return false;
        list_.push_back(t);
        return true;
    }
    std::size_t size() const { return hashed_.empty() ? list_.size() : hashed_.size(); }

private:
    static constexpr std::size_t LIST_MAX = 64;
    std::vector<std::uint64_t> list_;
    std::unordered_set<std::uint64_t> hashed_;
};

// The gcd with its cofactors, or (cofactors = false) the gcd alone, settled when one more
// point leaves its interpolant unchanged.
std::optional<WithCofactors<TermsModP>> brown(std::uint64_t n, std::uint32_t bits, const TermsModP& a,
                                              const TermsModP& b, std::uint64_t level, const nmod::Modulus& m,
                                              bool cofactors) {
    if (a.empty() || b.empty()) {
        if (a.empty() && b.empty()) return WithCofactors<TermsModP>{};
        const TermsModP& f = a.empty() ? b : a;
        const std::uint64_t lc = f.front().second;
        TermsModP g = scale(f, *m.inv(lc), m);
        TermsModP unit{{0, lc}};
        if (a.empty()) return WithCofactors<TermsModP>{std::move(g), {}, std::move(unit)};
        return WithCofactors<TermsModP>{std::move(g), std::move(unit), {}};
    }
    interrupt::poll();
    // Without variables the operands are nonzero constants.
    if (level == 0) return WithCofactors<TermsModP>{{{0, 1}}, a, b};
    if (level == 1) return base_case(n, bits, a, b, m, cofactors);

    const std::uint64_t v = level - 1;
    Work& W = level_work::at<Work>(level);
    const WorkTrim trim_on_return{W};
    split(n, bits, a, v, W.A);
    split(n, bits, b, v, W.B);
    const Split &A = W.A, &B = W.B;
    const Poly contA = ugcd_all(A, m), contB = ugcd_all(B, m);
    const Poly contG = is_one(contA) || is_one(contB) ? Poly{1} : monic(nmod_poly::gcd(contA, contB, m), m);
    // The primitive parts (always exact divisions: the divisor is the content).
    if (!is_one(contA)) map_div(A, contA, m, W.Ap);
    if (!is_one(contB)) map_div(B, contB, m, W.Bp);
    const Split& Ap = is_one(contA) ? A : W.Ap;
    const Split& Bp = is_one(contB) ? B : W.Bp;
    const Slice lcA = Ap.value(0), lcB = Bp.value(0);
    const Poly gamma = monic(nmod_poly::gcd(lcA, lcB, m), m);
    const std::uint64_t d = (gamma.size() - 1) + std::max(Ap.degree_max(), Bp.degree_max());
    const std::uint64_t budget = 4 * d + 64;

    std::uint64_t s = (level * 0x9e3779b97f4a7c15ULL) ^ 0x2545f4914f6cdd1dULL ^ m.n();
    Interp &H = W.H, &KA = W.KA, &KB = W.KB;
    H.reset(), KA.reset(), KB.reset();
    Poly basis{1};
    bool lm_set = false;
    std::uint64_t lm = 0, i = 0;
    Drawn drawn;
    // One draw: Next goes on with the next draw, Fail gives up, Done has the answer in `out`.
    enum class Step { Next, Fail, Done };
    std::optional<WithCofactors<TermsModP>> out;
    auto draw = [&]() -> Step {
        const nmod_poly::Point t(nmod::xorshift_next(s) % (m.n() - 1) + 1, m);
        if (!drawn.insert(t.x())) return Step::Next;
        const std::uint64_t gt = t(gamma);
        if (gt == 0 || t(lcA) == 0 || t(lcB) == 0) return Step::Next;
        if (W.word.n != m.n()) W.word = nmod::Barrett(m.n());
        const Powers tp(t, m, W.pw, W.word);
        evaluate_at(Ap, tp, W.ea);
        evaluate_at(Bp, tp, W.eb);
        auto image = brown(n, bits, W.ea, W.eb, level - 1, m, cofactors);
        if (!image) return Step::Next;
        if (image->g.front().first == 0) {
            // A constant image gcd at a point where lc(A) and lc(B) keep their degree: the
            // gcd of the primitive parts keeps its leading monomial there, so it is constant
            // in the lower variables, and (dividing the primitive A) a constant. The gcd is
            // contG, and the cofactors are the primitive parts times the rest of the contents.
            W.T.clear();
            W.T.push(0, contG);
            out = WithCofactors<TermsModP>{join(n, bits, W.T, v), {}, {}};
            if (cofactors) {
                out->ca = join(n, bits, map_mul(Ap, quo(contA, contG, m), m, W.M), v);
                out->cb = join(n, bits, map_mul(Bp, quo(contB, contG, m), m, W.M), v);
            }
            return Step::Done;
        }
        const TermsModP ht = scale_in_place(std::move(image->g), gt, m);
        const std::uint64_t lmt = ht.front().first;
        if (lm_set && lmt > lm) return Step::Next;   // unlucky point
        if (lm_set && lmt == lm) {
            ++i;
        } else {   // every earlier point was unlucky
            H.clear(), KA.clear(), KB.clear();
            basis = Poly{1};
            lm = lmt, lm_set = true, i = 1;
        }
        const std::uint64_t w = *m.inv(t(basis));
        bool changed = H.newton(ht, tp, basis, w, m);
        if (cofactors) {
            changed = KA.newton(image->ca, tp, basis, w, m) || changed;
            changed = KB.newton(image->cb, tp, basis, w, m) || changed;
        }
        // basis *= x - t, in place.
        basis.push_back(0);
        for (std::size_t k = basis.size() - 1; k > 0; --k) basis[k] = m.sub(basis[k - 1], m.mul(t.x(), basis[k]));
        basis[0] = m.sub(0, m.mul(t.x(), basis[0]));
        if (changed ? i <= d : i <= std::min<std::uint64_t>(d, 1)) return Step::Next;
        H.trimmed(W.T);
        map_div(W.T, ugcd_all(W.T, m), m, W.Gp);
        if (!cofactors) {
            TermsModP G = join(n, bits, map_mul(W.Gp, contG, m, W.M), v);
            const std::uint64_t lc = G.front().second;
            out = WithCofactors<TermsModP>{scale_in_place(std::move(G), *m.inv(lc), m), {}, {}};
            return Step::Done;
        }
        const Poly lcGp(W.Gp.value(0).begin(), W.Gp.value(0).end());
        KA.trimmed(W.T);
        bool exact = map_div(W.T, lcGp, m, W.CAp);
        if (exact) {
            KB.trimmed(W.T);
            exact = map_div(W.T, lcGp, m, W.CBp);
        }
        if (!exact) return i > d ? Step::Fail : Step::Next;
        TermsModP G = join(n, bits, map_mul(W.Gp, contG, m, W.M), v);
        TermsModP CA = join(n, bits, map_mul(W.CAp, quo(contA, contG, m), m, W.M), v);
        TermsModP CB = join(n, bits, map_mul(W.CBp, quo(contB, contG, m), m, W.M), v);
        const std::uint64_t lc = G.front().second;
        out = WithCofactors<TermsModP>{scale_in_place(std::move(G), *m.inv(lc), m), scale_in_place(std::move(CA), lc, m),
                                       scale_in_place(std::move(CB), lc, m)};
        return Step::Done;
    };
    for (std::uint64_t k = 1;; ++k) {
        if (drawn.size() >= m.n() - 1) return std::nullopt;
        const Step step = draw();
        if (step == Step::Done) return out;
        if (step == Step::Fail || k == budget) return std::nullopt;
    }
}

}  // namespace

TermsModP scale(const TermsModP& f, std::uint64_t c, const nmod::Modulus& m) { return scale_in_place(f, c, m); }

std::optional<WithCofactors<TermsModP>> pgcd(std::uint64_t n, std::uint32_t bits, const TermsModP& a,
                                             const TermsModP& b, std::uint64_t level, const nmod::Modulus& m) {
    return brown(n, bits, a, b, level, m, true);
}

std::optional<TermsModP> pgcd_only(std::uint64_t n, std::uint32_t bits, const TermsModP& a, const TermsModP& b,
                                   std::uint64_t level, const nmod::Modulus& m) {
    auto r = brown(n, bits, a, b, level, m, false);
    if (!r) return std::nullopt;
    return std::move(r->g);
}

TermsModP gcd_modp(std::uint64_t n, std::uint32_t bits, const TermsModP& a, const TermsModP& b, const nmod::Modulus& m,
                   std::optional<TermsModP>* quotient) {
    const hensel::Packing pk{static_cast<std::size_t>(n), bits};
    // Brown's evaluation and interpolation first: far cheaper than the subresultant sequence,
    // whose inner degrees grow. The gcd alone, confirmed by dividing both operands by it;
    // then the gcd with its cofactors, confirmed by multiplying back. A small field with fewer
    // than four points per degree goes to the extension field at once (where it has one).
    const std::uint64_t D = largest_exponent(n, bits, a, b);
    const bool extension_first = m.n() < 1024 && m.n() / 4 <= D && D < (std::uint64_t{1} << 16);
    if (!a.empty() && !b.empty() && !extension_first) {
        if (auto g = pgcd_only(n, bits, a, b, n, m))
            if (auto q = hensel::divexact(pk, a, *g, m); q && hensel::divexact(pk, b, *g, m)) {
                if (quotient) *quotient = std::move(q);
                return std::move(*g);
            }
        if (auto r = pgcd(n, bits, a, b, n, m); r && hensel::mul(r->g, r->ca, m) == a && hensel::mul(r->g, r->cb, m) == b)
            return std::move(r->g);
    }
    // Too few lucky points (small fields): Brown's gcd over an extension field, with early
    // stops and then with full interpolation, confirmed by division.
    if (!a.empty() && !b.empty())
        for (const bool full : {false, true})
            if (auto g = pgcd_ext(n, bits, a, b, m, full))
                if (auto q = hensel::divexact(pk, a, *g, m); q && hensel::divexact(pk, b, *g, m)) {
                    if (quotient) *quotient = std::move(q);
                    return std::move(*g);
                }
    // Beyond the extension fields kept here: the subresultant gcd, which takes no points.
    const rdense::Ring R(m);
    return rdense::to_words(n, bits, R.gcd(rdense::from_words(n, bits, a), rdense::from_words(n, bits, b)));
}

bool dense_box_fits(const ZPoly& a, const ZPoly& b) {
    const auto da = a.degrees(), db = b.degrees();
    unsigned __int128 cells = 1;
    for (std::size_t i = 0; i < da.size(); ++i) {
        cells *= static_cast<unsigned __int128>(std::max(da[i], i < db.size() ? db[i] : 0)) + 1;
        if (cells > DENSE_LIMIT) return false;
    }
    return true;
}

qn::Result<ZPoly> gcd_p(const ZPoly& a, const ZPoly& b, std::uint64_t p) {
    // The gcd needs inverses of leading coefficients: a composite modulus has zero divisors.
    if (!is_prime_u64(p)) return qn::err("gcd over GF(p) needs a prime modulus: " + std::to_string(p));
    const std::size_t n = a.nvars;
    std::uint64_t top = 0;
    for (auto e : a.degrees()) top = std::max(top, e);
    for (auto e : b.degrees()) top = std::max(top, e);
    const std::uint32_t w = top == 0 ? 2 : static_cast<std::uint32_t>(std::bit_width(top)) + 1;
    const std::uint32_t bits = std::max({w, a.bits, b.bits});
    if (n * bits > 64) return qn::err("exponents too large to pack");
    if (!dense_box_fits(a, b)) return qn::err(DENSE_MESSAGE);
    const nmod::Modulus m(p);
    const TermsModP ar = reduce(a.repack(bits), p), br = reduce(b.repack(bits), p);
    if (ar.empty() && br.empty()) return ZPoly::zero(n);
    return from_terms_p(n, bits, gcd_modp(n, bits, ar, br, m));
}

}  // namespace mpoly::gcd
