// The exact tests over the rationals: reduction to zero over the integers (no rational
// arithmetic, so no gcd per operation), the verification of the generators and the S-pairs
// on its three roads, the proofs of the converse containment, and the public tests
// f4::verify_q and f4::in_ideal.
#include "verify_q.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <chrono>
#include <cstdio>
#include <map>
#include <type_traits>
#include <numeric>

#include "certify.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "core/wide.hpp"
#include "f4_internal.hpp"
#include "f4_state.hpp"
#include "mpoly/f4.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/threads.hpp"
#include "multimodular.hpp"
#include "spairs.hpp"

namespace mpoly::exact {

namespace {

using f4::F4;
using f4::Pair;
using f4::Terms;
using f4::detail::guard_of;
using f4::detail::switched_off;
using f4::detail::total_degree;
using f4::detail::trace_line;

bool debug() { return qn::env_switch("QN_F4_DEBUG"); }

QPolyQ widened(const QPoly& g, std::uint32_t bits, order::Order order) {
    QPoly w = g;
    if (w.num.bits != bits) w.num = w.num.repack(bits);
    return sparse::to_q(w, order);
}

// A polynomial with integer coefficients, leading term first: its monomials, and its
// coefficients as signed words while every magnitude is below 2^63 (so that magnitudes,
// negations and quotients stay words), else all as big integers.
struct ZRow {
    std::vector<std::uint64_t> monos;
    std::vector<std::int64_t> small;
    std::vector<BigInt> big;

    std::size_t size() const { return monos.size(); }
    bool empty() const { return monos.empty(); }
    bool is_big() const { return !big.empty(); }
    std::uint64_t lead() const { return monos.front(); }
    std::uint64_t lead_bits() const {
        return is_big() ? big.front().bits() : static_cast<std::uint64_t>(std::bit_width(qn::magnitude(small.front())));
    }
    // Coefficient k into r.
    void coeff_into(BigInt& r, std::size_t k) const {
        if (is_big())
            r = big[k];
        else
            bigint::w64::set_i64(r.raw(), small[k]);
    }
};

// The word form of the row's big coefficients when each fits it.
void shrink(ZRow& r) {
    for (const BigInt& c : r.big)
        if (!bigint::w64::fits_i64(c.raw()) || bigint::w64::cmp_i64(c.raw(), INT64_MIN) == 0) return;
    r.small.reserve(r.big.size());
    for (const BigInt& c : r.big) r.small.push_back(bigint::w64::get_i64(c.raw()));
    r.big.clear();
}

// The element times the common denominator of its coefficients.
ZRow integer_row(const QPolyQ& f) {
    BigInt den(1);
    for (const auto& t : f.terms) den = den / den.gcd(t.coeff.den()) * t.coeff.den();
    ZRow r;
    r.monos.reserve(f.terms.size());
    r.big.reserve(f.terms.size());
    for (const auto& t : f.terms) {
        r.monos.push_back(t.mono);
        r.big.push_back(t.coeff.num() * (den / t.coeff.den()));
    }
    shrink(r);
    return r;
}

// The keys in pk of the len monomials at m into out.
void keys_into(const order::Packing& pk, const std::uint64_t* m, std::size_t len, order::Key* out) {
    order::for_each_key(pk, m, len, [out](std::size_t t, order::Key k) { out[t] = k; });
}

// The largest total degree of the len monomials at m (n fields of `bits`), 0 for none.
std::uint64_t max_degree(const std::uint64_t* m, std::size_t len, std::size_t n, std::uint32_t bits) {
    std::uint64_t d = 0;
    order::detail::by_fields(n, [&](auto fields) {
        constexpr std::size_t N = decltype(fields)::value;
        if constexpr (N == 0) {
            for (std::size_t t = 0; t < len; ++t) d = std::max(d, total_degree(m[t], n, bits));
        } else {
            const std::uint64_t mask = field_mask(bits);
            for (std::size_t t = 0; t < len; ++t) d = std::max(d, f4::detail::field_sum<N>(m[t], bits, mask));
        }
    });
    return d;
}

// Polynomials up to this many terms are sorted in buffers on the stack.
constexpr std::size_t FEW_TERMS = 64;

// The high halves of a row's largest and smallest keys (in a graded order, its highest and
// lowest total degree); zeros for no terms.
using Highs = std::array<std::uint64_t, 2>;

inline std::uint64_t high(order::Key k) { return static_cast<std::uint64_t>(k >> 64); }

// The stored positions of z's terms by decreasing key in pk (equal keys, none in a well-formed
// polynomial, in stored order) into perm, and their monomials at pk's width into monos.
Highs sort_terms(const ZPoly& z, const order::Packing& pk, std::uint64_t* monos, std::uint32_t* perm) {
    const std::size_t len = z.len();
    if (len == 0) return {0, 0};
    if (len > FEW_TERMS) {
        struct Keyed {
            order::Key key;
            std::uint64_t mono;
            std::uint32_t t;
        };
        std::vector<Keyed> keyed(len);
        repack_words(z.exps.data(), len, monos, pk.nvars, z.bits, pk.bits);
        std::vector<order::Key> keys(len);
        keys_into(pk, monos, len, keys.data());
        for (std::size_t t = 0; t < len; ++t) keyed[t] = {keys[t], monos[t], static_cast<std::uint32_t>(t)};
        std::sort(keyed.begin(), keyed.end(),
                  [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key > b.key : a.t < b.t; });
        for (std::size_t k = 0; k < len; ++k) {
            monos[k] = keyed[k].mono;
            perm[k] = keyed[k].t;
        }
        return {high(keyed.front().key), high(keyed.back().key)};
    }
    std::array<order::Key, FEW_TERMS> keys;
    std::array<std::uint64_t, FEW_TERMS> mono, word;
    std::uint64_t low_bits = 0, hi_min = ~std::uint64_t{0}, hi_max = 0;
    // The stored words when they have pk's width already.
    const bool same = z.bits == pk.bits;
    const std::uint64_t* src = z.exps.data();
    if (!same) {
        repack_words(z.exps.data(), len, mono.data(), pk.nvars, z.bits, pk.bits);
        src = mono.data();
    }
    keys_into(pk, src, len, keys.data());
    for (std::size_t t = 0; t < len; ++t) {
        const auto hi = static_cast<std::uint64_t>(keys[t] >> 64);
        low_bits |= static_cast<std::uint64_t>(keys[t]);
        hi_min = std::min(hi_min, hi);
        hi_max = std::max(hi_max, hi);
    }
    // When the spread of the high halves, the low halves and the positions fit one word
    // together, that word (positions complemented, so that equal keys keep stored order)
    // sorts alone and in the same order.
    const int tb = std::bit_width(len > 0 ? len - 1 : 0), lb = std::bit_width(low_bits);
    const int rb = len > 0 ? std::bit_width(hi_max - hi_min) : 0;
    if (rb + lb + tb <= 64) {
        for (std::size_t t = 0; t < len; ++t) {
            const auto hi = static_cast<std::uint64_t>(keys[t] >> 64) - hi_min;
            word[t] = (rb > 0 ? hi << (lb + tb) : 0) | (static_cast<std::uint64_t>(keys[t]) << tb) | (len - 1 - t);
        }
        std::sort(word.begin(), word.begin() + len, std::greater<>());
        const std::uint64_t tmask = (std::uint64_t{1} << tb) - 1;
        for (std::size_t k = 0; k < len; ++k) {
            const std::size_t t = len - 1 - (word[k] & tmask);
            perm[k] = static_cast<std::uint32_t>(t);
            monos[k] = src[t];
        }
        return {hi_max, hi_min};
    }
    for (std::size_t t = 0; t < len; ++t) perm[t] = static_cast<std::uint32_t>(t);
    std::sort(perm, perm + len, [&](std::uint32_t a, std::uint32_t b) { return keys[a] != keys[b] ? keys[a] > keys[b] : a < b; });
    for (std::size_t k = 0; k < len; ++k) monos[k] = src[perm[k]];
    return {high(keys[perm[0]]), high(keys[perm[len - 1]])};
}

// The same row for a polynomial over one common denominator, without rationals: the
// numerator at width `bits` in descending order, divided by the gcd of its coefficients and
// the denominator (and negated for a negative denominator). With `highs`, its keys' highs.
ZRow integer_row(const QPoly& q, std::uint32_t bits, order::Order order, Highs* highs = nullptr) {
    const ZPoly& z = q.num;
    const std::size_t nv = std::max<std::size_t>(1, z.nvars);
    const order::Packing pk{nv, bits, order};
    // Word coefficients and a word denominator: the content in words.
    const bool words = !z.coeffs.is_big() && mpz_size(q.den.raw()) <= 1;
    std::uint64_t gw = 0;
    BigInt g;
    if (words) {
        const std::vector<std::int64_t>& cs = z.coeffs.small();
        gw = bigint::w64::low(q.den.raw());
        for (std::size_t t = 0; t < z.len() && gw != 1; ++t) gw = std::gcd(gw, qn::magnitude(cs[t]));
    } else {
        g = q.den.abs();
        for (std::size_t t = 0; t < z.len() && !g.is_one(); ++t) g = g.gcd(z.coeffs.value(t));
        if (q.den.is_negative()) g = -g;
    }
    ZRow r;
    r.monos.resize(z.len());
    std::array<std::uint32_t, FEW_TERMS> few;
    std::vector<std::uint32_t> many;
    if (z.len() > FEW_TERMS) many.resize(z.len());
    std::uint32_t* const perm = z.len() > FEW_TERMS ? many.data() : few.data();
    const Highs hs = sort_terms(z, pk, r.monos.data(), perm);
    if (highs) *highs = hs;
    if (words) {
        // |c| / g with the sign of c times that of the denominator; a quotient of 2^63 (only
        // from -2^63 itself) leaves the word form.
        const bool flip = q.den.is_negative();
        const std::vector<std::int64_t>& cs = z.coeffs.small();
        r.small.resize(z.len());
        bool fits = true;
        for (std::size_t k = 0; k < z.len(); ++k) {
            const std::int64_t c = cs[perm[k]];
            const std::uint64_t m = qn::magnitude(c) / gw;
            fits = m < (std::uint64_t{1} << 63);
            if (!fits) break;
            const std::int64_t v = static_cast<std::int64_t>(m);
            r.small[k] = (c < 0) != flip ? -v : v;
        }
        if (fits) return r;
        r.small.clear();
        g = BigInt(gw);
        if (flip) g = -g;
    }
    r.big.reserve(z.len());
    const bool content = !g.is_one();
    for (std::size_t k = 0; k < z.len(); ++k) {
        BigInt& x = r.big.emplace_back(z.coeffs.value(perm[k]));
        if (content) x /= g;
    }
    shrink(r);
    return r;
}

using ZWork = std::map<order::Key, std::pair<std::uint64_t, BigInt>>;

// w -= c at the monomial; a new entry takes c's integer over.
void sub_into(ZWork& w, const order::Key k, std::uint64_t mono, BigInt&& c) {
    const auto it = w.lower_bound(k);
    if (it == w.end() || it->first != k) {
        mpz_neg(c.raw(), c.raw());
        w.emplace_hint(it, k, std::make_pair(mono, std::move(c)));
        return;
    }
    it->second.second -= c;
    if (it->second.second.is_zero()) w.erase(it);
}

// The reducer of a monomial: among the rows whose leading monomial divides it, the one with
// the shortest leading coefficient, then the fewest terms (the first of equals); none when no
// leading monomial divides it.
const ZRow* reducer_of(std::uint64_t m, const std::vector<ZRow>& rows, std::uint64_t guard) {
    const ZRow* red = nullptr;
    std::uint64_t bb = 0;
    for (const ZRow& r : rows) {
        if ((((m | guard) - r.lead()) & guard) != guard) continue;
        const std::uint64_t rb = r.lead_bits();
        if (red == nullptr || rb < bb || (rb == bb && r.size() < red->size())) {
            red = &r;
            bb = rb;
        }
    }
    return red;
}

// reduces_to_zero_z on big integers, from the work list w.
int reduces_to_zero_big(ZWork w, const std::vector<ZRow>& rows, const order::Packing& pk, std::uint64_t guard) {
    std::uint64_t steps = 0;
    BigInt g, a, b, t, lc, x;
    while (!w.empty()) {
        interrupt::poll_every(++steps, 63);
        auto top = std::prev(w.end());
        const std::uint64_t m = top->second.first;
        const BigInt c = std::move(top->second.second);
        w.erase(top);
        const ZRow* red = reducer_of(m, rows, guard);
        if (red == nullptr) return 0;
        red->coeff_into(lc, 0);
        g = c.gcd(lc);
        a = lc / g;
        b = c / g;
        if (!a.is_one())
            for (auto& e : w) e.second.second *= a;
        const std::uint64_t u = m - red->lead();
        for (std::size_t k = 1; k < red->size(); ++k) {
            const std::uint64_t n = red->monos[k] + u;
            if (n & guard) return -1;
            if (red->is_big()) {
                bigint::mul_to(t, b, red->big[k]);
            } else {
                bigint::w64::set_i64(x.raw(), red->small[k]);
                bigint::mul_to(t, b, x);
            }
            sub_into(w, pk.key(n), n, std::move(t));
        }
    }
    return 1;
}

// One term of a polynomial being reduced in words.
struct WTerm {
    order::Key key;
    std::uint64_t mono;
    std::int64_t c;
};

// x = a * b when the product's magnitude stays below 2^63.
inline bool mul_word(std::int64_t a, std::int64_t b, std::int64_t& x) {
    return !__builtin_mul_overflow(a, b, &x) && x != INT64_MIN;
}

// 1 when f reduces to zero by the rows, 0 when not, -1 on an exponent overflow. Each step
// cancels the leading term against the reducer of its monomial, scaling the rest by the
// cofactor of a gcd only. The terms stay in words while every value fits one: the work list
// is then a vector by increasing key, and each step merges the reducer's shifted tail into
// it; the first value that leaves a word hands the same state to the big integers.
int reduces_to_zero_z(const ZRow& f, const std::vector<ZRow>& rows, const order::Packing& pk, std::uint64_t guard) {
    const auto to_big = [&](const std::vector<WTerm>& w) {
        ZWork big;
        for (const WTerm& e : w) big.emplace_hint(big.end(), e.key, std::make_pair(e.mono, BigInt(e.c)));
        return big;
    };
    // The work lists, and the reducer's shifted tail (by decreasing key) and its keys for one
    // step: kept by the thread across calls, and given back when they grew large.
    struct Scratch {
        std::vector<WTerm> w, next;
        std::vector<std::uint64_t> tail;
        std::vector<order::Key> keys;
    };
    thread_local Scratch scratch;
    struct Release {
        Scratch& s;
        ~Release() {
            constexpr std::size_t LARGE = std::size_t{1} << 14;
            if (s.w.capacity() > LARGE || s.next.capacity() > LARGE) std::vector<WTerm>().swap(s.w), std::vector<WTerm>().swap(s.next);
            if (s.tail.capacity() > LARGE) std::vector<std::uint64_t>().swap(s.tail), std::vector<order::Key>().swap(s.keys);
        }
    } release{scratch};
    std::vector<WTerm>& w = scratch.w;
    std::vector<WTerm>& next = scratch.next;
    std::vector<std::uint64_t>& tail = scratch.tail;
    std::vector<order::Key>& keys = scratch.keys;
    w.clear();
    keys.resize(f.size());
    keys_into(pk, f.monos.data(), f.size(), keys.data());
    for (std::size_t k = f.size(); k-- > 0;) w.push_back({keys[k], f.monos[k], 0});
    // Strictly increasing keys, of the first of equal ones (as a map would keep them).
    if (std::adjacent_find(w.begin(), w.end(), [](const WTerm& a, const WTerm& b) { return a.key >= b.key; }) != w.end()) {
        ZWork big;
        BigInt x;
        for (std::size_t k = 0; k < f.size(); ++k) {
            f.coeff_into(x, k);
            big.emplace(pk.key(f.monos[k]), std::make_pair(f.monos[k], x));
        }
        return reduces_to_zero_big(std::move(big), rows, pk, guard);
    }
    if (f.is_big()) {
        ZWork big;
        for (std::size_t k = 0; k < f.size(); ++k)
            big.emplace_hint(big.begin(), w[f.size() - 1 - k].key, std::make_pair(f.monos[k], f.big[k]));
        return reduces_to_zero_big(std::move(big), rows, pk, guard);
    }
    for (std::size_t k = 0; k < f.size(); ++k) w[f.size() - 1 - k].c = f.small[k];
    std::uint64_t steps = 0;
    while (!w.empty()) {
        interrupt::poll_every(++steps, 63);
        const WTerm top = w.back();
        const ZRow* red = reducer_of(top.mono, rows, guard);
        if (red == nullptr) return 0;
        if (red->is_big()) return reduces_to_zero_big(to_big(w), rows, pk, guard);
        w.pop_back();
        const std::int64_t lc = red->small.front();
        const auto g = static_cast<std::int64_t>(std::gcd(qn::magnitude(top.c), qn::magnitude(lc)));
        const std::int64_t a = lc / g, b = top.c / g;
        const std::uint64_t u = top.mono - red->lead();
        // The tail times u; an exponent overflow anywhere in it decides this step on either
        // road, so it is found first.
        const std::size_t tl = red->size() - 1;
        tail.resize(tl);
        keys.resize(tl);
        std::uint64_t over = 0;
        for (std::size_t k = 0; k < tl; ++k) {
            tail[k] = red->monos[k + 1] + u;
            over |= tail[k];
        }
        if (over & guard) return -1;
        keys_into(pk, tail.data(), tl, keys.data());
        // Merge a * w with -b * (the tail times u), both by increasing key.
        next.clear();
        std::size_t i = 0;
        std::size_t k = red->size();
        bool fits = true;
        while (fits && k > 1) {
            --k;
            const std::uint64_t n = tail[k - 1];
            const order::Key key = keys[k - 1];
            for (; i < w.size() && w[i].key < key && fits; ++i) {
                std::int64_t v = w[i].c;
                fits = a == 1 || mul_word(a, w[i].c, v);
                next.push_back({w[i].key, w[i].mono, v});
            }
            std::int64_t s = 0;
            fits = fits && mul_word(b, red->small[k], s);
            if (i < w.size() && w[i].key == key) {
                std::int64_t v = w[i].c;
                fits = fits && (a == 1 || mul_word(a, w[i].c, v)) && !__builtin_sub_overflow(v, s, &v) && v != INT64_MIN;
                if (v != 0) next.push_back({key, n, v});
                ++i;
            } else {
                next.push_back({key, n, -s});
            }
        }
        for (; i < w.size() && fits; ++i) {
            std::int64_t v = w[i].c;
            fits = a == 1 || mul_word(a, w[i].c, v);
            next.push_back({w[i].key, w[i].mono, v});
        }
        if (!fits) {
            // The big integers take the state from before this step over.
            w.push_back(top);
            return reduces_to_zero_big(to_big(w), rows, pk, guard);
        }
        std::swap(w, next);
    }
    return 1;
}

// The candidate's integer rows at width `bits` (n variables, non-empty rows).
int verify_at(std::span<const QPoly> gens, std::vector<ZRow> rows, std::size_t n, std::uint32_t bits,
              order::Order order) {
    const order::Packing pk{n, bits, order};
    F4 st(nmod::Modulus(gcd::START_31), n, bits, order);
    for (const ZRow& r : rows) {
        qn::check(!r.empty(), "empty basis element");
        if (r.lead() & st.guard) return -1;
    }
    for (const QPoly& g : gens) {
        const ZRow f = integer_row(g, bits, order);
        for (const std::uint64_t m : f.monos)
            if (m & st.guard) return -1;
        const int r = reduces_to_zero_z(f, rows, pk, st.guard);
        if (r != 1) return r;
    }
    // The pairs that the Gebauer-Moeller criteria keep when the elements are inserted one
    // by one: if each of them reduces to zero, so does every S-pair (Buchberger's criteria).
    for (const ZRow& r : rows) st.add(Terms{{r.lead(), 1}}, 0);
    if (debug()) trace_line("verify_q: %zu elements, %zu pairs to check\n", rows.size(), st.pairs.size());
    std::vector<certify::ZElem> zb;
    std::vector<certify::SPair> sp;
    std::optional<certify::Problem> pr;
    const bool old = qn::env_switch("QN_VQ_OLD");
    const bool cert = !switched_off("QN_VQ_CERT");
    if (cert || !old) {
        zb.reserve(rows.size());
        for (ZRow& r : rows) {
            certify::ZElem& e = zb.emplace_back();
            // Only the old per-pair reduction reads the rows again.
            e.mons = old ? r.monos : std::move(r.monos);
            if (r.is_big())
                e.coeffs = old ? r.big : std::move(r.big);
            else
                e.words = old ? r.small : std::move(r.small);
        }
        sp.reserve(st.pairs.size());
        for (const Pair& q : st.pairs)
            sp.push_back({static_cast<std::size_t>(q.i), static_cast<std::size_t>(q.j), q.lcm});
        pr = certify::prepare(zb, sp, n, bits, order);
        if (!pr) return -1;
    }
    if (cert) {
        switch (certify::certify_spairs(zb, sp, *pr)) {
            case certify::Outcome::Proven: return 1;
            case certify::Outcome::Refuted: return 0;
            case certify::Outcome::Overflow: return -1;
            case certify::Outcome::GaveUp: break;
        }
    }
    if (!old) {
        if (debug()) trace_line("verify_q: %zu columns, %zu reducers\n", pr->ncols, pr->nreducers);
        pr->sents.clear();
        pr->sstart.clear();
        pr->sbig.clear();
        for (certify::ZElem& e : zb) e.to_integers();
        return f4::spairs_reduce_to_zero(zb, sp, *pr) ? 1 : 0;
    }
    // The old per-pair reduction: every S-polynomial reduced by the basis itself.
    const auto verdicts = run_parallel(st.pairs, threads(), [&](const Pair& q) {
        const ZRow& ri = rows[q.i];
        const ZRow& rj = rows[q.j];
        BigInt li, lj, x;
        ri.coeff_into(li, 0);
        rj.coeff_into(lj, 0);
        const BigInt g = li.gcd(lj);
        const BigInt a = lj / g, b = li / g;
        const std::uint64_t ui = q.lcm - ri.lead(), uj = q.lcm - rj.lead();
        ZWork w;
        for (std::size_t k = 1; k < ri.size(); ++k) {
            const std::uint64_t m = ri.monos[k] + ui;
            if (m & st.guard) return -1;
            ri.coeff_into(x, k);
            sub_into(w, pk.key(m), m, -(a * x));
        }
        for (std::size_t k = 1; k < rj.size(); ++k) {
            const std::uint64_t m = rj.monos[k] + uj;
            if (m & st.guard) return -1;
            rj.coeff_into(x, k);
            sub_into(w, pk.key(m), m, b * x);
        }
        return reduces_to_zero_big(std::move(w), rows, pk, st.guard);
    });
    // The first pair in pair order that does not reduce (or overflows) decides.
    for (const int v : verdicts)
        if (v != 1) return v;
    return 1;
}

}  // namespace

namespace {

// The verification at the lowest width from `bits` on that holds the reductions; `rows_at`
// gives the candidate's integer rows at a width.
template <class RowsAt>
qn::Result<bool> verify_widening(std::span<const QPoly> gens, std::size_t n, std::uint32_t bits, order::Order order,
                                 RowsAt&& rows_at) {
    for (const QPoly& g : gens) bits = std::max(bits, g.num.bits);
    const std::uint32_t highest = static_cast<std::uint32_t>(64 / n);
    for (;;) {
        const int r = verify_at(gens, rows_at(bits), n, bits, order);
        if (r >= 0) return r == 1;
        if (bits >= highest) return qn::err("exponents too large to pack");
        bits = std::min(2 * bits, highest);
    }
}

// The leading monomials of the candidate (as exponent vectors) against those of the basis
// modulo a prime, then the verification.
template <class Verify>
qn::Result<bool> check_leads(std::span<const QPoly> gens, std::vector<std::vector<std::uint64_t>> b, std::size_t n,
                             order::Order order, bool consistent, Verify&& verify_candidate) {
    const bool dbg = debug();
    const auto start = std::chrono::steady_clock::now();
    if (!consistent) {
        // The leading monomials of the basis modulo a prime: for a homogeneous ideal they
        // bound the candidate's ideal from below.
        const std::uint64_t p = multimodular::Primes(multimodular::denominators(gens)).next();
        std::vector<QPoly> im;
        for (const QPoly& g : gens) im.push_back(multimodular::image(g, p));
        auto G = f4::groebner_p_opt(im, order, p);
        if (!G) return qn::err(G.error());
        std::vector<std::vector<std::uint64_t>> a;
        for (const QPoly& q : *G) {
            const QPolyQ s = sparse::to_q(q, order);
            a.push_back(unpack(s.terms.front().mono, n, s.bits));
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        if (a != b) return false;
    }
    auto r = verify_candidate();
    if (!r) return r;
    if (dbg)
        std::fprintf(stderr, "f4q: verified %s in %.3fs (witness %s)\n", *r ? "true" : "false",
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                     consistent ? "true" : "false");
    return r;
}

// The integer rows of a homogeneous candidate's elements dehomogenised (the last variable set
// to 1), taken from the candidate's rows in DegRevLex order at the width its verification read
// them at last; none (`rows` empty) when an element is not homogeneous. The terms keep their
// order: terms of one degree compare in DegRevLex by the last exponent first (the smaller
// wins), then by the others in reverse lexicographic order, which is how their images compare
// (by degree, then the same way); and two terms of one degree that agree outside the last
// variable are equal. The coefficients and the denominator are the same, and so is the
// content taken out.
struct Dehomogenised {
    std::vector<ZRow> rows;   // monomials at width `bits`, one variable fewer
    std::uint32_t bits = 0;
    std::uint64_t degree = 0;   // the largest total degree of their terms
};

// `degrees`: each row's total degree when all its terms have it, else a larger value than
// any (the rows' keys told it).
void dehomogenise_rows(const std::vector<ZRow>& rows, std::span<const std::uint64_t> degrees, std::size_t nv,
                       std::uint32_t bits, Dehomogenised& out) {
    out.rows.clear();
    out.bits = bits;
    out.degree = 0;
    if (nv < 2) return;
    out.rows.reserve(rows.size());
    const std::uint64_t mask = field_mask(bits);
    qn::check(degrees.size() == rows.size(), "index out of range");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ZRow& r = rows[i];
        ZRow& d = out.rows.emplace_back();
        std::uint64_t first = 0;
        if (!r.empty()) {
            if (degrees[i] == ~std::uint64_t{0}) {
                out.rows.clear();
                return;
            }
            first = degrees[i];
        }
        d.monos.resize(r.size());
        for (std::size_t k = 0; k < r.size(); ++k) {
            // The last variable is the lowest field; the image's degree lacks its exponent.
            d.monos[k] = r.monos[k] >> bits;
            out.degree = std::max(out.degree, first - (r.monos[k] & mask));
        }
        d.small = r.small;
        d.big = r.big;
    }
}

qn::Result<bool> verify_polys(std::span<const QPoly> gens, std::span<const QPoly> cand, order::Order order,
                              Dehomogenised* dehom) {
    const std::size_t n = std::max<std::size_t>(1, cand.front().num.nvars);
    return verify_widening(gens, n, cand.front().num.bits, order, [&](std::uint32_t bits) {
        std::vector<ZRow> rows;
        rows.reserve(cand.size());
        if (!dehom) {
            for (const QPoly& c : cand) rows.push_back(integer_row(c, bits, order));
            return rows;
        }
        // In DegRevLex a key's high half is the total degree: the rows' keys tell which of
        // them have one degree.
        // (The dehomogenised rows are asked for in DegRevLex only.)
        qn::check(order == order::Order::DegRevLex, "dehomogenised rows need DegRevLex");
        std::vector<std::uint64_t> degrees;
        degrees.reserve(cand.size());
        Highs hs{};
        for (const QPoly& c : cand) {
            rows.push_back(integer_row(c, bits, order, &hs));
            degrees.push_back(hs[0] == hs[1] ? hs[0] : ~std::uint64_t{0});
        }
        dehomogenise_rows(rows, degrees, n, bits, *dehom);
        return rows;
    });
}

qn::Result<bool> check_run(std::span<const QPoly> gens, const f4_modular_steps::Run& run, Dehomogenised* dehom) {
    qn::check(!run.polys.empty(), "empty candidate");
    const std::size_t n = std::max<std::size_t>(1, run.polys.front().num.nvars);
    std::vector<std::vector<std::uint64_t>> b;
    if (!run.consistent)
        for (const QPoly& q : run.polys) b.push_back(lead_exponents(q, n, run.order));
    return check_leads(gens, std::move(b), n, run.order, run.consistent,
                       [&] { return verify_polys(gens, run.polys, run.order, dehom); });
}

}  // namespace

qn::Result<bool> verify(std::span<const QPoly> gens, std::vector<QPolyQ> cand, order::Order order) {
    const std::size_t n = cand.front().nvars;
    return verify_widening(gens, n, cand.front().bits, order, [&](std::uint32_t bits) {
        std::vector<ZRow> rows;
        rows.reserve(cand.size());
        for (auto& c : cand) {
            if (c.bits != bits) c = c.repack(bits);
            qn::check(!c.terms.empty(), "empty basis element");
            rows.push_back(integer_row(c));
        }
        return rows;
    });
}

qn::Result<bool> verify(std::span<const QPoly> gens, std::span<const QPoly> cand, order::Order order) {
    return verify_polys(gens, cand, order, nullptr);
}

qn::Result<bool> check(std::span<const QPoly> gens, std::span<const QPolyQ> cand, order::Order order, bool consistent) {
    qn::check(!cand.empty(), "empty candidate");
    const std::size_t n = cand.front().nvars;
    std::vector<std::vector<std::uint64_t>> b;
    if (!consistent)
        for (const QPolyQ& c : cand) b.push_back(unpack(c.terms.front().mono, n, c.bits));
    return check_leads(gens, std::move(b), n, order, consistent,
                       [&] { return verify(gens, std::vector<QPolyQ>(cand.begin(), cand.end()), order); });
}

qn::Result<bool> check(std::span<const QPoly> gens, const f4_modular_steps::Run& run) {
    return check_run(gens, run, nullptr);
}

namespace {

// The core of in_ideal for `count` candidate elements: `degree(i, n)` is the largest total
// degree of element i, `row(i, w, pk)` its integer row at width w in DegRevLex order.
template <class Degree, class RowOf>
qn::Result<bool> in_ideal_rows(std::span<const QPoly> gens, std::size_t count, Degree&& degree, RowOf&& row,
                               const f4_modular_steps::Run* homog, std::span<const QPoly> homog_dehom,
                               std::vector<std::vector<std::uint64_t>>* leads, std::span<const QPoly> homog_gens,
                               bool* generated, bool same_vars) {
    if (generated) *generated = false;
    qn::check(!gens.empty(), "no generators");
    const std::size_t n = gens.front().num.nvars;
    std::vector<QPoly> own_gens;
    std::span<const QPoly> H = homog_gens;
    if (H.size() != gens.size()) {
        for (const QPoly& g : gens) {
            auto h = multimodular::homogenize(g);
            if (!h) return qn::err(h.error());
            own_gens.push_back(std::move(h).value());
        }
        H = own_gens;
    }
    // A proven basis of the homogenised ideal in DegRevLex order.
    std::optional<f4_modular_steps::Run> own;
    const f4_modular_steps::Run* h0 = homog;
    if (!h0) {
        auto r = f4_modular_steps::with_bits(H, order::Order::DegRevLex, false, false);
        if (!r) return qn::err(r.error());
        if (*r) h0 = &own.emplace(std::move(**r));
    }
    // Its elements dehomogenised: the caller's when it has them for the basis it gave.
    std::vector<QPoly> dehom_own;
    std::span<const QPoly> dehom;
    bool ok = false;
    // The rows of the basis of the homogenised ideal give those of its elements dehomogenised.
    Dehomogenised dh;
    if (h0) {
        auto c = check_run(H, *h0, n > 0 && h0->order == order::Order::DegRevLex ? &dh : nullptr);
        if (!c) return qn::err(c.error());
        ok = *c;
        if (ok && h0 == homog && homog_dehom.size() == h0->polys.size()) {
            dehom = homog_dehom;
        } else if (ok) {
            for (const QPoly& e : h0->polys) {
                auto d = multimodular::dehomogenize(e);
                if (!d) return qn::err(d.error());
                dehom_own.push_back(std::move(d).value());
            }
        }
    }
    if (!ok) {
        auto b = f4::groebner_q_multimodular(H, order::Order::DegRevLex, true);
        if (!b) return qn::err(b.error());
        for (const QPoly& q : *b) {
            auto d = multimodular::dehomogenize(q);
            if (!d) return qn::err(d.error());
            dehom_own.push_back(std::move(d).value());
        }
    }
    if (dehom.empty()) dehom = dehom_own;
    // Reduction by a DegRevLex basis never raises the total degree, so fields that hold the
    // largest total degree D hold every step.
    // dehom holds h0's elements dehomogenised whenever h0 passed its check; their rows come
    // at the width of that check (with the same terms), and a wider width that packs holds
    // every step as well.
    const bool derived = ok && dh.rows.size() == dehom.size();
    std::uint64_t D = 0;
    if (derived)
        D = dh.degree;
    else
        for (const QPoly& q : dehom) D = std::max(D, max_degree(q.num.exps.data(), q.num.len(), n, q.num.bits));
    for (std::size_t i = 0; i < count; ++i) D = std::max(D, degree(i, n));
    std::uint32_t w = static_cast<std::uint32_t>(std::bit_width(2 * D + 2)) + 1;
    if (n * w > 64) return false;
    if (derived && dh.bits > w && n * dh.bits <= 64) w = dh.bits;
    const order::Packing pk{n, w, order::Order::DegRevLex};
    const std::uint64_t guard = guard_of(n, w);
    std::vector<ZRow> rows;
    if (derived) {
        rows = std::move(dh.rows);
        if (dh.bits != w)
            for (ZRow& r : rows) repack_words(r.monos.data(), r.monos.size(), r.monos.data(), n, dh.bits, w);
    } else {
        rows.reserve(dehom.size());
        for (const QPoly& q : dehom) rows.push_back(integer_row(q, w, order::Order::DegRevLex));
    }
    // The elements are independent: they reduce on the workers.
    std::vector<std::size_t> items(count);
    for (std::size_t i = 0; i < count; ++i) items[i] = i;
    // The candidate's leading monomials at width w (none for an empty element).
    std::vector<std::uint64_t> heads(count, 0);
    std::vector<char> headed(count, 0);
    const auto verdicts = run_parallel(items, threads(), [&](std::size_t i) {
        const ZRow f = row(i, w, pk);
        if (!f.empty()) {
            heads[i] = f.lead();
            headed[i] = 1;
        }
        return reduces_to_zero_z(f, rows, pk, guard);
    });
    if (std::find(verdicts.begin(), verdicts.end(), 0) != verdicts.end()) return false;
    if (std::find(verdicts.begin(), verdicts.end(), -1) != verdicts.end()) return qn::err("exponents too large to pack");
    if (generated) {
        // Whether each leading monomial of the proven basis is a multiple of one of the
        // candidate's (every field at least as large, read off the guard bits).
        bool all = same_vars && !rows.empty() && std::find(headed.begin(), headed.end(), 0) == headed.end();
        for (const ZRow& r : rows) {
            qn::check(!r.empty(), "empty basis element");
            all = all && std::any_of(heads.begin(), heads.end(),
                                     [&](std::uint64_t h) { return (((r.lead() | guard) - h) & guard) == guard; });
        }
        *generated = all;
    }
    if (leads) {
        // Each row starts with its element's leading term: the same monomial at any width
        // that holds its exponents.
        leads->clear();
        for (const ZRow& r : rows) {
            qn::check(!r.empty(), "empty basis element");
            leads->push_back(unpack(r.lead(), n, w));
        }
    }
    return true;
}

}  // namespace

std::vector<std::uint64_t> lead_exponents(const QPoly& q, std::size_t n, order::Order order) {
    // The leading monomial is the term of largest key (a ZPoly keeps its terms in packed order).
    qn::check(q.num.len() > 0, "empty basis element");
    const order::Packing qk{n, q.num.bits, order};
    std::size_t top = 0;
    order::Key best = qk.key(q.num.exps[0]);
    for (std::size_t t = 1; t < q.num.len(); ++t) {
        const order::Key k = qk.key(q.num.exps[t]);
        if (k > best) {
            best = k;
            top = t;
        }
    }
    std::vector<std::uint64_t> e(n);
    for (std::size_t v = 0; v < n; ++v) e[v] = exponent(q.num.exps[top], v, n, q.num.bits);
    return e;
}

qn::Result<bool> in_ideal(std::span<const QPoly> gens, std::span<const QPolyQ> cand, const f4_modular_steps::Run* homog,
                          std::span<const QPoly> homog_dehom, std::vector<std::vector<std::uint64_t>>* leads,
                          std::span<const QPoly> homog_gens, bool* generated) {
    auto degree = [&](std::size_t i, std::size_t n) {
        std::uint64_t d = 0;
        for (const auto& t : cand[i].terms) d = std::max(d, total_degree(t.mono, n, cand[i].bits));
        return d;
    };
    auto row = [&](std::size_t i, std::uint32_t w, const order::Packing& pk) {
        const QPolyQ& c = cand[i];
        // A candidate in DegRevLex order is in the form of the reduction already.
        return integer_row(c.order == order::Order::DegRevLex
                               ? c.repack(w)
                               : sparse::to_q(sparse::from_q(c, pk.nvars), order::Order::DegRevLex).repack(w));
    };
    const bool same = !gens.empty() && std::all_of(cand.begin(), cand.end(), [&](const QPolyQ& c) {
        return c.nvars == gens.front().num.nvars;
    });
    return in_ideal_rows(gens, cand.size(), degree, row, homog, homog_dehom, leads, homog_gens, generated, same);
}

qn::Result<bool> in_ideal(std::span<const QPoly> gens, std::span<const QPoly> cand, const f4_modular_steps::Run* homog,
                          std::span<const QPoly> homog_dehom, std::vector<std::vector<std::uint64_t>>* leads,
                          std::span<const QPoly> homog_gens, bool* generated) {
    auto degree = [&](std::size_t i, std::size_t n) {
        const ZPoly& z = cand[i].num;
        return max_degree(z.exps.data(), z.len(), n, z.bits);
    };
    auto row = [&](std::size_t i, std::uint32_t w, const order::Packing&) {
        return integer_row(cand[i], w, order::Order::DegRevLex);
    };
    const bool same = !gens.empty() && std::all_of(cand.begin(), cand.end(), [&](const QPoly& c) {
        return c.num.nvars == gens.front().num.nvars;
    });
    return in_ideal_rows(gens, cand.size(), degree, row, homog, homog_dehom, leads, homog_gens, generated, same);
}

}  // namespace mpoly::exact

namespace mpoly::f4 {

using exact::QPolyQ;
using exact::widened;

qn::Result<bool> verify_q(std::span<const QPoly> gens, std::span<const QPoly> basis, order::Order order) {
    if (basis.empty()) return gens.empty() || std::all_of(gens.begin(), gens.end(), [](const QPoly& g) { return g.num.is_zero(); });
    std::uint32_t bits = 1;
    for (const QPoly& q : basis) bits = std::max(bits, q.num.bits);
    std::vector<QPolyQ> cand;
    for (const QPoly& q : basis) {
        if (q.num.is_zero()) return false;
        cand.push_back(widened(q, bits, order));
    }
    return exact::verify(gens, std::move(cand), order);
}

qn::Result<bool> in_ideal(std::span<const QPoly> gens, std::span<const QPoly> basis) {
    qn::check(!gens.empty() && !basis.empty(), "no generators");
    std::uint32_t bits = 1;
    for (const QPoly& q : basis) bits = std::max(bits, q.num.bits);
    std::vector<QPolyQ> cand;
    for (const QPoly& q : basis) cand.push_back(widened(q, bits, order::Order::DegRevLex));
    return exact::in_ideal(gens, cand, nullptr);
}

}  // namespace mpoly::f4
