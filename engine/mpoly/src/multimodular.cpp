#include "multimodular.hpp"

#if defined(__x86_64__)
#define QN_X86 1
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <iterator>
#include <atomic>
#include <bit>
#include <limits>
#include <memory>
#include <numeric>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

#include "arith/crt.hpp"
#include "arith/nmod_mat.hpp"
#include "arith/zmat.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/wide.hpp"
#include "f4_internal.hpp"
#include "mpoly/threads.hpp"

namespace mpoly::multimodular {

namespace {

using spelim::Row;

// From this many rows on, rows are lifted on the workers.
constexpr std::size_t PARALLEL_ROWS = 32;

// Calls made so far, on every thread: names the lifting a worker's scratch was set up for.
std::atomic<std::uint64_t> CALLS{0};

struct Lifting {
    std::vector<std::uint64_t> primes;
    std::vector<nmod::Modulus> mods;
    crt::MultiCrt crt;
    BigInt M;
    std::uint64_t B = 0;
    std::uint64_t call = 0;
    // With every prime below 2^32 a product of two residues fits a word, and one Barrett
    // step per prime reduces it: then each prime has its step here, else this is empty.
    std::vector<nmod::Barrett> barrett;
    // With M < 2^127 every value of the lifting is a word (see WordValues): the
    // reconstruction on words.
    std::optional<zmat::RatReconWord> word;
    // With exactly two or three primes below 2^31, Garner's step for them.
    std::optional<crt::MultiCrt::Pair> pair;
    std::optional<crt::MultiCrt::Triple> triple;
    // With more than four primes below 2^31 and M >= 2^127: Chinese remaindering over the first
    // four, on words (see lift).
    std::optional<crt::MultiCrt> head;
    // Its Garner step for the four primes, where it applies.
    std::optional<crt::MultiCrt::Quad> quad;
    // Then also, for small_fraction: bits shift ... shift + 63 of M (shift = B - 64) and the
    // bound S = floor(sqrt(floor(M / 2))) of the rational reconstruction.
    std::uint64_t lead = 0;
    std::size_t shift = 0;
    BigInt S;
    // With every prime below 2^32: 2^(64 t) mod p_j for t < POWER_WORDS, by j (else empty).
    static constexpr std::size_t POWER_WORDS = 8;
    std::vector<std::uint64_t> powers;
    // Whether the processor has AVX2, asked once.
    bool avx2 = spelim::has_avx2();

    explicit Lifting(std::vector<std::uint64_t> ps)
        : primes(std::move(ps)), crt(primes), M(crt::to_big(crt.product(), false)),
          call(CALLS.fetch_add(1, std::memory_order_relaxed) + 1) {
        for (const std::uint64_t p : primes) mods.emplace_back(p);
        B = M.bits();
        if (std::all_of(primes.begin(), primes.end(), [](std::uint64_t p) { return p < (std::uint64_t{1} << 32); }))
            for (const std::uint64_t p : primes) barrett.emplace_back(p);
        if (crt.fits_i128()) word.emplace(M);
        if (!barrett.empty()) {
            pair = crt.pair();
            triple = crt.triple();
        }
        if (!barrett.empty())
            for (const nmod::Modulus& m : mods) {
                const auto pw = nmod::word_powers(m, POWER_WORDS);
                powers.insert(powers.end(), pw.begin(), pw.end());
            }
        if (!word && primes.size() > HEAD_PRIMES &&
            std::all_of(primes.begin(), primes.end(), [](std::uint64_t p) { return p < (std::uint64_t{1} << 31); }))
            head.emplace(std::span<const std::uint64_t>(primes).first(HEAD_PRIMES));
        if (head) {
            quad = head->quad();
            shift = B - 64;
            lead = word_at(M.raw(), shift);
            S = (M >> 1).sqrt();
        }
    }
    // Bits s ... s + 63 of |z|.
    static std::uint64_t word_at(mpz_srcptr z, std::size_t s) {
        const std::size_t w = s / 64, b = s % 64, n = mpz_size(z);
        if (w >= n) return 0;
        std::uint64_t v = mpz_getlimbn(z, static_cast<mp_size_t>(w)) >> b;
        if (b != 0 && w + 1 < n) v |= mpz_getlimbn(z, static_cast<mp_size_t>(w + 1)) << (64 - b);
        return v;
    }
    static constexpr std::size_t HEAD_PRIMES = 4;
};

// Prime lists of at most this many primes keep their lifting for later calls on the thread.
constexpr std::size_t KEPT_PRIMES = 16;
// ... and this many of the latest lists: a run lifts with the same two or three lists step
// after step.
constexpr std::size_t KEPT_LIFTINGS = 4;
// Room for the outcomes of this many rows is kept on a thread between the calls.
constexpr std::size_t KEPT_OUTS = 4096;

// The lifting for these primes: its constants depend on the primes alone, so the latest few
// are kept and reused.
std::shared_ptr<const Lifting> lifting_for(std::span<const std::uint64_t> primes) {
    thread_local std::vector<std::shared_ptr<const Lifting>> kept;
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (std::equal(kept[i]->primes.begin(), kept[i]->primes.end(), primes.begin(), primes.end())) {
            std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i), kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return kept.front();
        }
    auto L = std::make_shared<const Lifting>(std::vector<std::uint64_t>(primes.begin(), primes.end()));
    if (L->primes.size() <= KEPT_PRIMES) {
        if (kept.size() == KEPT_LIFTINGS) kept.pop_back();
        kept.insert(kept.begin(), L);
    }
    return L;
}

using i128 = __int128;
using u128 = unsigned __int128;

// The values of one lifting: lifted entries and numerators (V), denominators and their
// products (D), with their working space on a thread. Integers in general; words where
// M < 2^127, since then every lifted value lies in (-M/2, M/2], and every numerator and
// denominator that passes the size test, and so every running denominator, below 2^B.
template <class V, class D>
struct Values {
    using Val = V;
    using Den = D;
    V t{}, n{};
    D d{};
    std::vector<D> grew, later;
    // The lifted values of the entries that needed a reconstruction, for a trail.
    std::vector<V> ys;
    // The entries of the row so far, each as lifted against the running denominator of its
    // time; their integers keep their space from row to row.
    std::vector<std::pair<std::uint32_t, V>> lifted;
};
using BigValues = Values<BigInt, BigInt>;
using WordValues = Values<i128, u128>;

// What one thread reuses from entry to entry and from row to row: the working space of the
// lifting and of the reconstruction, the lifted value with its fraction, and the per-row
// vectors of the walk over the support.
struct Scratch {
    std::uint64_t call = 0;
    crt::MultiCrt::Scratch crt;
    std::optional<zmat::RatRecon> recon;
    std::vector<std::uint64_t> res, lmod, dmod, scaled, hmod;
    std::vector<std::size_t> pos;
    std::vector<const Row*> rows;
    std::vector<std::uint32_t> sup, holds;
    BigValues big;
    WordValues word;

    template <class Vs>
    Vs& values() {
        if constexpr (std::is_same_v<Vs, BigValues>)
            return big;
        else
            return word;
    }
};

// This thread's scratch, set up for the lifting L.
Scratch& scratch_for(const Lifting& L) {
    thread_local Scratch w;
    if (w.call != L.call) {
        if (!L.word) w.recon.emplace(L.M);
        w.res.resize(L.primes.size());
        w.call = L.call;
    }
    return w;
}

std::size_t first_entry(bool check) { return check ? 1 : 0; }

// The columns of image j's row i: its own, or those of the first image's row i (see Image).
std::span<const std::uint32_t> columns(std::span<const Image> images, std::size_t j, std::size_t i) {
    const Row& r = images[j].rows[i];
    if (!r.cols.empty() || r.vals.empty()) return r.cols;
    const std::vector<std::uint32_t>& front = images.front().rows[i].cols;
    qn::check(j > 0 && front.size() == r.vals.size(), "image row without its columns");
    return front;
}

// The support of row i; same: whether every image row has exactly these columns. Mostly they
// do: then the support is the first image's columns themselves, already sorted; else it is
// made in s.
std::span<const std::uint32_t> support(std::span<const Image> images, std::size_t i, bool check, std::vector<std::uint32_t>& s,
                                       bool& same) {
    const std::span<const std::uint32_t> front = columns(images, 0, i);
    const std::size_t skip = std::min(first_entry(check), front.size());
    same = true;
    for (std::size_t j = 1; j < images.size() && same; ++j) {
        const std::span<const std::uint32_t> cols = columns(images, j, i);
        same = cols.data() == front.data() ? cols.size() == front.size() : std::equal(cols.begin(), cols.end(), front.begin(), front.end());
    }
    if (same) return front.subspan(skip);
    s.clear();
    for (std::size_t j = 0; j < images.size(); ++j) {
        const std::span<const std::uint32_t> cols = columns(images, j, i);
        for (std::size_t k = first_entry(check); k < cols.size(); ++k) s.push_back(cols[k]);
    }
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    return s;
}

// The column of entry k of a lifted row.
std::uint32_t column(const IntRow& R, std::size_t k) { return R.entries[k].first; }
std::uint32_t column(const WordRow& R, std::size_t k) { return R.entries[k].col; }

// x mod p_j for the integer with magnitude w (no leading zero limb) and the sign given: for
// at most POWER_WORDS words, with the primes below 2^32, the sum of its words times 2^(64 t)
// mod p_j (below 2^99) reduced once.
std::uint64_t mod_prime(std::span<const std::uint64_t> w, bool negative, const Lifting& L, std::size_t j) {
    const std::size_t n = w.size();
    std::uint64_t r = 0;
    if (n == 0) return 0;
    if (L.powers.empty() || n > Lifting::POWER_WORDS) {
        r = L.mods[j].reduce_words(w);
    } else if (n == 1) {
        r = L.barrett[j].reduce(w[0]);
    } else {
        const std::uint64_t* pw = L.powers.data() + j * Lifting::POWER_WORDS;
        u128 sum = 0;
        for (std::size_t t = 0; t < n; ++t) sum += static_cast<u128>(w[t]) * pw[t];
        r = L.mods[j].reduce_wide(sum);
    }
    return negative && r != 0 ? L.mods[j].n() - r : r;
}
std::uint64_t mod_prime(const BigInt& x, const Lifting& L, std::size_t j) {
    mpz_srcptr z = x.raw();
    // The limbs, read in place.
    return mod_prime(std::span<const std::uint64_t>(z->_mp_d, mpz_size(z)), mpz_sgn(z) < 0, L, j);
}

// The residue modulo p_j of entry k of a lifted row.
std::uint64_t residue_at(const IntRow& R, std::size_t k, const Lifting& L, std::size_t j) { return mod_prime(R.entries[k].second, L, j); }
std::uint64_t residue_at(const WordRow& R, std::size_t k, const Lifting& L, std::size_t j) {
    const WordEntry& e = R.entries[k];
    if (e.big) return mod_prime(R.magnitude_of(e), R.negative(e), L, j);
    return L.barrett.empty() ? L.mods[j].reduce_signed(e.v) : L.barrett[j].reduce_signed(e.v);
}

// The value at column c of the row with these columns and values, 0 where it has none; with
// `check` its first entry (the pivot 1) is left out.
std::uint64_t value_in(std::span<const std::uint32_t> cols, std::span<const std::uint32_t> vals, std::uint32_t c, bool check) {
    const auto b = cols.begin() + static_cast<std::ptrdiff_t>(std::min(first_entry(check), cols.size()));
    const auto it = std::lower_bound(b, cols.end(), c);
    if (it == cols.end() || *it != c) return 0;
    return vals[static_cast<std::size_t>(it - cols.begin())];
}

// Whether the integer row agrees with image j's row i: each entry's numerator is the image's
// value times the denominator modulo p_j (which the denominator must not vanish modulo).
template <class Lifted>
bool agrees(const Lifted& R, std::span<const Image> images, std::size_t i, bool check, const Lifting& L, std::size_t j) {
    const nmod::Modulus& m = L.mods[j];
    const std::uint64_t dm = mod_prime(R.d, L, j);   // d is positive
    if (dm == 0) return false;
    const nmod::Barrett* word = !L.barrett.empty() ? &L.barrett[j] : nullptr;
    const std::span<const std::uint32_t> cols = columns(images, j, i);
    const std::vector<std::uint32_t>& vals = images[j].rows[i].vals;
    std::size_t a = first_entry(check);
    for (std::size_t k = 0; k < R.entries.size(); ++k) {
        const std::uint32_t c = column(R, k);
        const std::uint64_t num = residue_at(R, k, L, j);
        if (a < cols.size() && cols[a] < c) return false;   // an image entry R lacks
        if (a < cols.size() && cols[a] == c) {
            if ((word ? word->reduce(vals[a] * dm) : m.mul(m.reduce(vals[a]), dm)) != num) return false;
            ++a;
        } else if (num != 0) {
            return false;
        }
    }
    return a >= cols.size();
}

// Whether a row was lifted (into the row the caller gave; `kept`: the cached one still agrees
// and nothing was written), or the support position of the entry that failed with the row's
// trail (none when it cannot serve the next call).
struct RowOut {
    bool ok = false;
    std::size_t fail = 0;
    bool kept = false;
    std::unique_ptr<Trail> trail;
};

// ---- the operations on the values, on integers and on words ----

[[gnu::always_inline]] inline std::uint64_t nbits(const BigInt& x) { return x.bits(); }
[[gnu::always_inline]] inline std::uint64_t nbits(i128 x) { return qn::bit_length(qn::magnitude(x)); }
[[gnu::always_inline]] inline std::uint64_t nbits(u128 x) { return qn::bit_length(x); }

// The value modulo m, in [0, m).
std::uint64_t mod_of(const BigInt& x, const nmod::Modulus& m) { return x.mod_u64(m); }
std::uint64_t mod_of(u128 x, const nmod::Modulus& m) { return m.reduce_wide(x); }
std::uint64_t mod_of(i128 x, const nmod::Modulus& m) {
    const std::uint64_t r = m.reduce_wide(qn::magnitude(x));
    return x < 0 && r != 0 ? m.n() - r : r;
}

// x = the word v, in x's own limbs.
void set_i128(BigInt& x, i128 v) {
    const u128 m = qn::magnitude(v);
    const std::uint64_t words[2] = {static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(m >> 64)};
    crt::set_words(x, words, v < 0);
}

// y = the value over the first primes of `head` (L.head set; residues below their primes);
// whether it has the residues of the other primes as well, and so is the value over all of them.
bool head_value(const Lifting& L, std::span<const std::uint64_t> res, i128& y) {
    y = L.quad ? (*L.quad)(res[0], res[1], res[2], res[3]) : L.head->reconstruct_i128(res);
    std::size_t j = Lifting::HEAD_PRIMES;
    if (!L.barrett.empty()) {
        // |y| < 2^123: its low word and its high word each by one Barrett step.
        const u128 a = qn::magnitude(y);
        const auto lo = static_cast<std::uint64_t>(a), hi = static_cast<std::uint64_t>(a >> 64);
        for (; j < L.mods.size(); ++j) {
            const nmod::Barrett& b = L.barrett[j];
            std::uint64_t r = b.reduce(lo);
            if (hi != 0) r = b.reduce(r + b.reduce(hi) * L.powers[j * Lifting::POWER_WORDS + 1]);
            if (y < 0 && r != 0) r = b.n - r;
            if (r != L.mods[j].reduce(res[j])) return false;
        }
        return true;
    }
    while (j < L.mods.size() && mod_of(y, L.mods[j]) == L.mods[j].reduce(res[j])) ++j;
    return j == L.mods.size();
}

// t = the integer in (-M/2, M/2] with the residues. Most lifted values are far smaller than M:
// the value y over the first primes of `head` lies in (-M/2, M/2] as well, so when y also has
// the residues of the other primes it is t, found on words.
void lift(const Lifting& L, std::span<const std::uint64_t> res, BigInt& t, Scratch& w) {
    i128 y;
    if (L.head && head_value(L, res, y)) {
        set_i128(t, y);
        return;
    }
    L.crt.reconstruct_into(res, t, w.crt);
}
[[gnu::always_inline]] inline void lift(const Lifting& L, std::span<const std::uint64_t> res, i128& t, Scratch&) {
    if (L.pair)
        t = (*L.pair)(res[0], res[1]);
    else if (L.triple)
        t = (*L.triple)(res[0], res[1], res[2]);
    else
        t = L.crt.reconstruct_i128(res);
}

// Denominators small_fraction tries, at most.
constexpr std::uint64_t SMALL_DENOMINATOR = std::uint64_t{1} << 28;

// RatRecon::one's fraction n / d for the lifted value t with residues res, when d is small,
// without the Euclidean steps on integers. With t d - c M = n and |n| <= S, c / d lies within
// (|n| / 2^shift + c + d) / (a d) of b / a for the leading words a and b of M and |t|, far
// closer than 1 / (2 d^2): so c / d is a convergent of b / a, met where the remainder of the
// Euclidean steps on (a, b) falls to the size of its cofactor d. That d is tried: n = t d mod M
// is lifted from the residues times d, and the fraction stands when |n| <= S and gcd(n, d) = 1.
// Within the bound a fraction congruent to t is the only one (Wang), so it is the one the
// reconstruction finds. False when no small d is found: the caller reconstructs.
bool small_fraction(const Lifting& L, Scratch& w, const BigInt& t, std::span<const std::uint64_t> res, BigInt& n,
                    BigInt& d) {
    if (!L.head || res.size() < L.mods.size()) return false;
    std::uint64_t r0 = L.lead, r1 = Lifting::word_at(t.raw(), L.shift), v0 = 0, v1 = 1;
    std::vector<std::uint64_t>& scaled = w.scaled;
    scaled.resize(L.mods.size());
    while (r1 != 0) {
        if (r1 <= 4 * v1 + 4) {
            for (std::size_t j = 0; j < L.mods.size(); ++j)
                scaled[j] = !L.barrett.empty() ? L.barrett[j].reduce(L.mods[j].reduce(res[j]) * v1)
                                               : L.mods[j].mul(L.mods[j].reduce(res[j]), L.mods[j].reduce(v1));
            lift(L, scaled, n, w);
            if (mpz_cmpabs(n.raw(), L.S.raw()) > 0 || std::gcd(mpz_tdiv_ui(n.raw(), v1), v1) != 1) return false;
            bigint::w64::set_u64(d.raw(), v1);
            return true;
        }
        const std::uint64_t q = r0 / r1;
        if (q > (SMALL_DENOMINATOR - v0) / v1) return false;
        const std::uint64_t r = r0 - q * r1, v = v0 + q * v1;
        r0 = r1;
        r1 = r;
        v0 = v1;
        v1 = v;
    }
    return false;
}

// ratrecon_vec of the single value t into n / d; res: t's residues, or empty when they are not
// at hand.
bool recon(const Lifting& L, Scratch& w, const BigInt& t, std::span<const std::uint64_t> res, BigInt& n, BigInt& d) {
    return small_fraction(L, w, t, res, n, d) || w.recon->one(t, n, d);
}
bool recon(const Lifting& L, Scratch&, i128 t, std::span<const std::uint64_t>, i128& n, u128& d) { return L.word->one(t, n, d); }

// den = den d; dst takes src's value (src is rewritten next).
void grow(BigInt& den, const BigInt& d) { bigint::mul_into(den.raw(), den.raw(), d.raw()); }
void grow(u128& den, u128 d) { den *= d; }
void take(BigInt& dst, BigInt& src) { mpz_swap(dst.raw(), src.raw()); }
template <class T>
void take(T& dst, T& src) {
    dst = src;
}
void store(BigInt& dst, const BigInt& src) { mpz_set(dst.raw(), src.raw()); }
void store(u128& dst, u128 src) { dst = src; }

// Whether n / d is the value of an entry at the primes from c on, where the entry's residues
// (the running denominator times its value) are res.
template <class V, class D>
bool fraction_holds(const V& n, const D& d, std::span<const std::uint64_t> res, std::size_t c, const Lifting& L) {
    for (std::size_t j = c; j < res.size(); ++j) {
        const nmod::Modulus& m = L.mods[j];
        if (mod_of(n, m) != m.mul(res[j], mod_of(d, m))) return false;
    }
    return true;
}

// Appends the magnitude's words (none for zero) and the sign of a value.
void append_words(Trail& T, const std::uint64_t* w, std::size_t n, bool negative) {
    const std::size_t at = T.at.size() - 1;
    T.words.insert(T.words.end(), w, w + n);
    T.at.push_back(static_cast<std::uint32_t>(T.words.size()));
    if (at % 64 == 0) T.negative.push_back(0);
    if (negative) T.negative.back() |= std::uint64_t{1} << (at % 64);
}
void append_value(Trail& T, const BigInt& v) {
    mpz_srcptr z = v.raw();
    const std::size_t n = mpz_size(z);
    append_words(T, n > 0 ? mpz_limbs_read(z) : nullptr, n, mpz_sgn(z) < 0);
}
void append_value(Trail& T, u128 m, bool negative) {
    const std::uint64_t w[2] = {static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(m >> 64)};
    append_words(T, w, w[1] != 0 ? 2 : w[0] != 0 ? 1 : 0, negative);
}
void append_value(Trail& T, i128 v) { append_value(T, qn::magnitude(v), v < 0); }
void append_value(Trail& T, u128 v) { append_value(T, v, false); }

std::span<const std::uint64_t> value_words(const Trail& T, std::size_t v) {
    return std::span<const std::uint64_t>(T.words.data() + T.at[v], T.at[v + 1] - T.at[v]);
}
bool value_negative(const Trail& T, std::size_t v) { return (T.negative[v / 64] >> (v % 64)) & 1; }

// x = value v of the trail.
void set_value(BigInt& x, const Trail& T, std::size_t v) { crt::set_words(x, value_words(T, v), value_negative(T, v)); }
u128 trail_magnitude(const Trail& T, std::size_t v) {
    const auto w = value_words(T, v);
    qn::check(w.size() <= 2, "trail value too large for words");
    return (w.size() > 1 ? static_cast<u128>(w[1]) << 64 : 0) | (w.empty() ? 0 : w[0]);
}
void set_value(i128& x, const Trail& T, std::size_t v) {
    const u128 m = trail_magnitude(T, v);
    x = value_negative(T, v) ? -static_cast<i128>(m) : static_cast<i128>(m);
}
void set_value(u128& x, const Trail& T, std::size_t v) { x = trail_magnitude(T, v); }

// t = the value for all the residues from the trail's value s for the first c of them. The
// trail's value y for the first c primes lies in (-M/2, M/2] too: when it has the
// residues of the new primes as well it is the value for all of them, found without Garner's
// steps (most entries of a trail were determined with the primes it was made with).
void extend(const Lifting& L, const Trail& T, std::size_t s, std::size_t c, std::span<const std::uint64_t> res, BigInt& t) {
    const auto y = value_words(T, s);
    const bool negative = value_negative(T, s);
    std::size_t j = c;
    if (!y.empty())
        while (j < L.mods.size() && mod_prime(y, negative, L, j) == L.mods[j].reduce(res[j])) ++j;
    if (!y.empty() && j == L.mods.size()) {
        crt::set_words(t, y, negative);
        return;
    }
    L.crt.extend_into(y, negative, c, res, t);
}
void extend(const Lifting& L, const Trail& T, std::size_t s, std::size_t c, std::span<const std::uint64_t> res, i128& t) {
    i128 y;
    set_value(y, T, s);
    // From two primes to three: y lies in (-q/2, q/2] for q = p_0 p_1 < 2^62.
    if (L.triple && c == 2)
        t = L.triple->extend(static_cast<std::int64_t>(y), res[2]);
    else
        t = L.crt.extend_i128(y, c, res);
}

// A lifted word x times the factors f its entry still takes (none: null) into v; false when
// the product leaves a signed 128-bit word (v is then undefined).
inline bool times_later(i128 x, const u128* f, i128& v) {
    v = x;
    if (!f) return true;
    return *f >> 127 == 0 && !__builtin_mul_overflow(v, static_cast<i128>(*f), &v);
}

bool fits_i64(i128 x) { return x >= std::numeric_limits<std::int64_t>::min() && x <= std::numeric_limits<std::int64_t>::max(); }

// Entries appended to a row of words: a value as a word where it fits, else as an integer
// in the row's limbs (see WordRow).
void put_limbs(WordRow& row, WordEntry& e, const std::uint64_t* w, std::size_t n, bool negative) {
    e.big = true;
    e.v = static_cast<std::int64_t>(row.limbs.size());
    row.limbs.push_back(n | (negative ? WordRow::SIGN : 0));
    row.limbs.insert(row.limbs.end(), w, w + n);
}
void put_value(WordRow& row, WordEntry& e, i128 x) {
    if (fits_i64(x)) {
        e.big = false;
        e.v = static_cast<std::int64_t>(x);
        return;
    }
    const u128 m = qn::magnitude(x);
    const std::uint64_t w[2] = {static_cast<std::uint64_t>(m), static_cast<std::uint64_t>(m >> 64)};
    put_limbs(row, e, w, w[1] != 0 ? 2 : 1, x < 0);
}
void push_value(WordRow& row, std::uint32_t c, const BigInt& x) {
    WordEntry& e = row.entries.emplace_back(WordEntry{c, false, 0});
    if (bigint::w64::fits_i64(x.raw())) {
        e.v = bigint::w64::get_i64(x.raw());
        return;
    }
    mpz_srcptr z = x.raw();
    put_limbs(row, e, z->_mp_d, mpz_size(z), mpz_sgn(z) < 0);
}
void push_value(WordRow& row, std::uint32_t c, i128 x) { put_value(row, row.entries.emplace_back(WordEntry{c, false, 0}), x); }

// The rows of words a lifting last handed out, given back by their reader and kept on the
// thread for their space (each denominator's limbs and each row's room for entries): the rows
// of the next lifting are written into them, row i into row i. Kept only while there are at
// most this many rows with room for at most this many entries and limbs in all.
constexpr std::size_t KEPT_ROWS = 4096;
constexpr std::size_t KEPT_ROW_ROOM = std::size_t{1} << 17;

std::vector<WordRow>& spare_rows() {
    thread_local std::vector<WordRow> spare;
    return spare;
}

// nrows rows for a lifting to write into: for rows of words those kept, as far as they go.
void rows_to_fill(std::vector<IntRow>& rows, std::size_t nrows) { rows.resize(nrows); }
void rows_to_fill(std::vector<WordRow>& rows, std::size_t nrows) {
    rows.swap(spare_rows());
    rows.resize(nrows);
}

// Trails no longer needed, kept on the thread with their space for the next rows that fail:
// at most this many, each of at most this many words.
constexpr std::size_t KEPT_TRAILS = 64;
constexpr std::size_t KEPT_TRAIL_WORDS = 256;

std::vector<std::unique_ptr<Trail>>& spare_trails() {
    thread_local std::vector<std::unique_ptr<Trail>> spare;
    return spare;
}

void keep_spare(std::unique_ptr<Trail>& T) {
    auto& spare = spare_trails();
    if (spare.size() < KEPT_TRAILS && T->words.capacity() <= KEPT_TRAIL_WORDS && T->at.capacity() <= KEPT_TRAIL_WORDS &&
        T->negative.capacity() <= KEPT_TRAIL_WORDS && T->fractions.capacity() <= KEPT_TRAIL_WORDS)
        spare.push_back(std::move(T));
    T.reset();
}

[[gnu::always_inline]] inline void recycle(std::unique_ptr<Trail>& T) {
    if (T) keep_spare(T);
}

std::unique_ptr<Trail> fresh_trail() {
    auto& spare = spare_trails();
    if (spare.empty()) return std::make_unique<Trail>();
    std::unique_ptr<Trail> T = std::move(spare.back());
    spare.pop_back();
    T->images = T->known = 0;
    T->words.clear();
    T->at.clear();
    T->negative.clear();
    T->fractions.clear();
    return T;
}

// The trail of a row that failed at support position ne: the entries' values up to it (those of
// the reconstructed entries taken from ys), then the reconstructed fractions.
// With `last` the failing entry's value is that integer instead of its lifted entry's.
template <class Entries, class Ys, class Grew>
std::unique_ptr<Trail> make_trail(std::size_t k, std::size_t ne, std::size_t words_per_value, const Entries& lifted,
                                  const std::vector<std::uint32_t>& holds, const Ys& ys, const Grew& grew,
                                  const BigInt* last = nullptr) {
    auto T = fresh_trail();
    const std::size_t nf = ne > 0 ? holds[ne - 1] : 0;
    T->images = k;
    T->known = ne + 1;
    const std::size_t values = ne + 1 + 2 * nf;
    T->at.reserve(values + 1);
    T->negative.reserve(values / 64 + 1);
    T->words.reserve((ne + 1) * words_per_value);
    T->fractions.reserve(nf);
    T->at.push_back(0);
    std::size_t q = 0;
    for (std::size_t e = 0; e <= ne; ++e) {
        if (e < ne && holds[e] > (e > 0 ? holds[e - 1] : 0)) {
            append_value(*T, ys[q++]);
            T->fractions.push_back(static_cast<std::uint32_t>(e));
        } else if (e == ne && last) {
            append_value(*T, *last);
        } else {
            append_value(*T, lifted[e].second);
        }
    }
    for (const std::uint32_t e : T->fractions) {
        append_value(*T, lifted[e].second);
        append_value(*T, grew[holds[e] - 1]);
    }
    return T;
}

// Lifted entries as the entries of a row of words, for values known to be words: an iterator
// that lets the row take them in one pass, with no value written twice.
struct AsWords {
    using iterator_category = std::forward_iterator_tag;
    using value_type = WordEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const WordEntry*;
    using reference = WordEntry;
    const std::pair<std::uint32_t, i128>* p = nullptr;
    WordEntry operator*() const { return WordEntry{p->first, false, static_cast<std::int64_t>(p->second)}; }
    AsWords& operator++() {
        ++p;
        return *this;
    }
    AsWords operator++(int) {
        AsWords t = *this;
        ++p;
        return t;
    }
    bool operator==(const AsWords&) const = default;
};

#ifdef QN_X86
// a w mod p in every 64-bit lane for a, w < p < 2^31 (low halves of the lanes), with
// wq = floor(w 2^32 / p): Shoup's estimate of the quotient on 32-bit words is low by at most
// one, and one conditional subtraction ends it.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i lane(std::uint64_t x) {
    return _mm256_set1_epi64x(static_cast<std::int64_t>(x));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i shoup32(__m256i a, __m256i w, __m256i wq, __m256i p) {
    const __m256i q = _mm256_srli_epi64(_mm256_mul_epu32(a, wq), 32);
    const __m256i r = _mm256_sub_epi64(_mm256_mul_epu32(a, w), _mm256_mul_epu32(q, p));
    return _mm256_sub_epi64(r, _mm256_andnot_si256(_mm256_cmpgt_epi64(p, r), p));
}

// The constants of lift_pair_avx2 in every lane.
struct PairLanes {
    __m256i p0, p1, inv, invq, M, half, hi, lo, w0, w1, q0, q1;
    bool scaled;
};

// Four lifted values of lift_pair_avx2 from the residues a32, b32 (four 32-bit lanes each), and
// in `bad` the lanes that fail the size test.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i lift4(const PairLanes& k, __m128i a32, __m128i b32, __m256i& bad) {
    __m256i a = _mm256_cvtepu32_epi64(a32);
    __m256i b = _mm256_cvtepu32_epi64(b32);
    if (k.scaled) {
        a = shoup32(a, k.w0, k.q0, k.p0);
        b = shoup32(b, k.w1, k.q1, k.p1);
    }
    // a mod p1 (a < p0 < 2 p1), then b - a mod p1, its digit, and a + p0 digit in [0, M).
    const __m256i a1 = _mm256_sub_epi64(a, _mm256_andnot_si256(_mm256_cmpgt_epi64(k.p1, a), k.p1));
    const __m256i d = _mm256_add_epi64(_mm256_sub_epi64(b, a1), _mm256_and_si256(_mm256_cmpgt_epi64(a1, b), k.p1));
    const __m256i x = _mm256_add_epi64(a, _mm256_mul_epu32(k.p0, shoup32(d, k.inv, k.invq, k.p1)));
    const __m256i t = _mm256_sub_epi64(x, _mm256_and_si256(_mm256_cmpgt_epi64(x, k.half), k.M));
    bad = _mm256_or_si256(_mm256_cmpgt_epi64(t, k.hi), _mm256_cmpgt_epi64(k.lo, t));
    return t;
}

// The first `count` of the four entries (column from c, value from t) at out, as (column,
// padding, value as two words): the low lane of each holds its column in the first word, the
// high lane the value with its sign.
[[gnu::target("avx2"), gnu::always_inline]] inline void put4(std::pair<std::uint32_t, i128>* out, __m128i c, __m256i t,
                                                             std::size_t count) {
    const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), t);
    const __m256i e02 = _mm256_unpacklo_epi64(t, sign), e13 = _mm256_unpackhi_epi64(t, sign);
    const __m256i e[4] = {
        _mm256_inserti128_si256(_mm256_castsi128_si256(c), _mm256_castsi256_si128(e02), 1),
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_srli_si128(c, 4)), _mm256_castsi256_si128(e13), 1),
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_srli_si128(c, 8)), _mm256_extracti128_si256(e02, 1), 1),
        _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_srli_si128(c, 12)), _mm256_extracti128_si256(e13, 1), 1)};
    for (std::size_t i = 0; i < count; ++i) _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), e[i]);
}

// The constants of lift_triple_avx2 in every lane: the pair's, and for p2 the prime, p0 mod
// p2 and q^-1 mod p2 with their 32-bit Shoup quotients, q = p0 p1, the bound and the scale.
struct TripleLanes {
    PairLanes two;
    __m256i p2, r0, r0q, inv, invq, q, most, w2, q2;
};

// lift4 for three primes: Garner's digit for p2 on the pair's value x in [0, q) gives the value
// x + q v in [0, M). With most < q an entry passes exactly when v = 0 and x <= most (its value
// is x) or v = p2 - 1 and q - x <= most (its value is x - q): any other digit puts the value
// and M minus it at least q away from 0.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i lift4(const TripleLanes& k, __m128i a32, __m128i b32, __m128i c32,
                                                                 __m256i& bad) {
    const PairLanes& two = k.two;
    __m256i a = _mm256_cvtepu32_epi64(a32);
    __m256i b = _mm256_cvtepu32_epi64(b32);
    __m256i c = _mm256_cvtepu32_epi64(c32);
    if (two.scaled) {
        a = shoup32(a, two.w0, two.q0, two.p0);
        b = shoup32(b, two.w1, two.q1, two.p1);
        c = shoup32(c, k.w2, k.q2, k.p2);
    }
    const __m256i a1 = _mm256_sub_epi64(a, _mm256_andnot_si256(_mm256_cmpgt_epi64(two.p1, a), two.p1));
    const __m256i d = _mm256_add_epi64(_mm256_sub_epi64(b, a1), _mm256_and_si256(_mm256_cmpgt_epi64(a1, b), two.p1));
    const __m256i t1 = shoup32(d, two.inv, two.invq, two.p1);
    const __m256i x = _mm256_add_epi64(a, _mm256_mul_epu32(two.p0, t1));
    // x mod p2 = (a mod p2 + (p0 mod p2) t1) mod p2, with a < p0 < 2 p2.
    const __m256i am = _mm256_sub_epi64(a, _mm256_andnot_si256(_mm256_cmpgt_epi64(k.p2, a), k.p2));
    __m256i e = _mm256_add_epi64(am, shoup32(t1, k.r0, k.r0q, k.p2));
    e = _mm256_sub_epi64(e, _mm256_andnot_si256(_mm256_cmpgt_epi64(k.p2, e), k.p2));
    const __m256i dd = _mm256_add_epi64(_mm256_sub_epi64(c, e), _mm256_and_si256(_mm256_cmpgt_epi64(e, c), k.p2));
    const __m256i v = shoup32(dd, k.inv, k.invq, k.p2);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = _mm256_andnot_si256(_mm256_cmpgt_epi64(x, k.most), _mm256_cmpeq_epi64(v, zero));
    const __m256i top = _mm256_cmpeq_epi64(v, _mm256_sub_epi64(k.p2, _mm256_set1_epi64x(1)));
    const __m256i high = _mm256_andnot_si256(_mm256_cmpgt_epi64(_mm256_sub_epi64(k.q, x), k.most), top);
    bad = _mm256_xor_si256(_mm256_or_si256(low, high), _mm256_set1_epi64x(-1));
    return _mm256_sub_epi64(x, _mm256_and_si256(high, k.q));
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i lift4(const PairLanes& k, __m128i a32, __m128i b32, __m128i,
                                                                 __m256i& bad) {
    return lift4(k, a32, b32, bad);
}

// The residues of the K images at support positions s ... s + 3, all four or (in) some.
template <std::size_t K>
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i at4(const std::uint32_t* const* v, std::size_t j, std::size_t s) {
    if (j >= K) return _mm_setzero_si128();
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(v[j] + s));
}
template <std::size_t K>
[[gnu::target("avx2"), gnu::always_inline]] inline __m128i at4(const std::uint32_t* const* v, std::size_t j, std::size_t s,
                                                                __m128i in) {
    if (j >= K) return _mm_setzero_si128();
    return _mm_maskload_epi32(reinterpret_cast<const int*>(v[j] + s), in);
}

// lift_fixed's loop for K = 2 or 3 primes, four entries at a time: from support position s on
// while the entries pass the size test; returns the first position not taken (the first that
// fails, or n). The last group of fewer than four loads only its entries.
template <std::size_t K, class Lanes>
[[gnu::target("avx2")]] std::size_t lift_groups_avx2(const Lanes& k, const std::uint32_t* const* v, const std::uint32_t* sup,
                                                     std::size_t s, std::size_t n, std::pair<std::uint32_t, i128>* out,
                                                     std::uint32_t* held, std::uint32_t h) {
    const __m128i hv = _mm_set1_epi32(static_cast<int>(h));
    __m256i bad;
    for (; s + 4 <= n; s += 4) {
        if ((s & 1023) < 4) interrupt::poll();
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sup + s));
        const __m256i t = lift4(k, at4<K>(v, 0, s), at4<K>(v, 1, s), at4<K>(v, 2, s), bad);
        if (!_mm256_testz_si256(bad, bad)) {
            // The entries before the first that fails.
            const auto take = static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(bad)))));
            put4(out + s, c, t, take);
            for (std::size_t i = 0; i < take; ++i) held[s + i] = h;
            return s + take;
        }
        put4(out + s, c, t, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(held + s), hv);
    }
    if (s == n) return s;
    // The last entries, as lanes the size test fails beyond them.
    const std::size_t left = n - s;
    const __m128i in = _mm_cmpgt_epi32(_mm_set1_epi32(static_cast<int>(left)), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i c = _mm_maskload_epi32(reinterpret_cast<const int*>(sup + s), in);
    const __m256i t = lift4(k, at4<K>(v, 0, s, in), at4<K>(v, 1, s, in), at4<K>(v, 2, s, in), bad);
    const unsigned fails = static_cast<unsigned>(_mm256_movemask_pd(_mm256_castsi256_pd(bad))) | (~0u << left);
    const auto take = static_cast<std::size_t>(std::countr_zero(fails));
    put4(out + s, c, t, take);
    for (std::size_t i = 0; i < take; ++i) held[s + i] = h;
    return s + take;
}

// The pair's constants in every lane, with the bound `most` and the scale lmod (none: null).
[[gnu::target("avx2")]] PairLanes pair_lanes(const crt::MultiCrt::Pair& g, std::uint64_t most, const std::uint64_t* lmod) {
    PairLanes k;
    k.p0 = lane(g.p0);
    k.p1 = lane(g.p1);
    k.inv = lane(g.inv);
    k.invq = lane(g.inv_q >> 32);
    k.M = lane(g.M);
    k.half = lane(g.half);
    // Every value lies in (-M/2, M/2], below 2^62 in magnitude.
    const auto lim = static_cast<std::int64_t>(std::min<std::uint64_t>(most, std::numeric_limits<std::int64_t>::max()));
    k.hi = _mm256_set1_epi64x(lim);
    k.lo = _mm256_set1_epi64x(-lim);
    k.scaled = lmod != nullptr;
    if (k.scaled) {
        k.w0 = lane(lmod[0]);
        k.w1 = lane(lmod[1]);
        k.q0 = lane(nmod_mat::shoup32(lmod[0], g.p0));
        k.q1 = lane(nmod_mat::shoup32(lmod[1], g.p1));
    } else {
        k.w0 = k.w1 = k.q0 = k.q1 = _mm256_setzero_si256();
    }
    return k;
}

// lift_fixed's loop for two primes on AVX2: the same Garner step as Pair, with its 64-bit Shoup
// quotient cut to 32 bits (floor(floor(x 2^64 / p) / 2^32) = floor(x 2^32 / p)); lmod, when
// given, scales the residues as the Barrett steps do.
[[gnu::target("avx2")]] std::size_t lift_pair_avx2(const crt::MultiCrt::Pair& g, const std::uint32_t* const* v,
                                                   const std::uint32_t* sup, std::size_t s, std::size_t n, std::uint64_t most,
                                                   const std::uint64_t* lmod, std::pair<std::uint32_t, i128>* out,
                                                   std::uint32_t* held, std::uint32_t h) {
    const PairLanes k = pair_lanes(g, most, lmod);
    return lift_groups_avx2<2>(k, v, sup, s, n, out, held, h);
}

// The same for three primes, while most < q and p0 < 2 p2 (else none: the word loop decides).
[[gnu::target("avx2")]] std::optional<std::size_t> lift_triple_avx2(const crt::MultiCrt::Triple& g, const std::uint32_t* const* v,
                                                                    const std::uint32_t* sup, std::size_t s, std::size_t n,
                                                                    u128 most, const std::uint64_t* lmod,
                                                                    std::pair<std::uint32_t, i128>* out, std::uint32_t* held,
                                                                    std::uint32_t h) {
    const std::uint64_t p2 = g.p2.n;
    if (most >= g.q || g.two.p0 >= 2 * p2) return std::nullopt;
    TripleLanes k;
    k.two = pair_lanes(g.two, 0, lmod);
    k.p2 = lane(p2);
    const std::uint64_t r0 = g.two.p0 % p2;
    k.r0 = lane(r0);
    k.r0q = lane(nmod_mat::shoup32(r0, p2));
    k.inv = lane(g.inv);
    k.invq = lane(g.inv_q >> 32);
    k.q = lane(g.q);
    k.most = lane(static_cast<std::uint64_t>(most));
    if (lmod) {
        k.w2 = lane(lmod[2]);
        k.q2 = lane(nmod_mat::shoup32(lmod[2], p2));
    } else {
        k.w2 = k.q2 = _mm256_setzero_si256();
    }
    return lift_groups_avx2<3>(k, v, sup, s, n, out, held, h);
}
#endif

// lift_run's loop for K = 2 or 3 primes below 2^31, with g their Garner step on K residues below
// the primes: the entries pass while their magnitude has at most `limit` bits.
template <std::size_t K, class G>
[[gnu::always_inline]] inline std::size_t lift_fixed(const G& g, const Lifting& L, std::span<const std::uint32_t> sup,
                                                     std::span<const Row* const> rows, std::size_t skip, std::uint64_t limit,
                                                     std::vector<std::pair<std::uint32_t, i128>>& lifted,
                                                     std::vector<std::uint32_t>& holds, std::size_t s, const std::uint64_t* lmod,
                                                     std::size_t ngrew) {
    using T = std::conditional_t<K == 2, std::int64_t, i128>;
    using U = std::make_unsigned_t<T>;
    const U most = limit >= 8 * sizeof(U) - 1 ? ~U{0} : (U{1} << limit) - 1;
    const std::uint32_t* v[K];
    for (std::size_t j = 0; j < K; ++j) v[j] = rows[j]->vals.data() + skip;
    const std::uint32_t h = static_cast<std::uint32_t>(ngrew);
    const std::size_t n = sup.size();
    auto* const out = lifted.data();
    std::uint32_t* const held = holds.data();
    // Garner's step on the residues f(j) of the K images.
    auto value = [&](auto f) -> T {
        if constexpr (K == 2)
            return g(f(0), f(1));
        else
            return g(f(0), f(1), f(2));
    };
#ifdef QN_X86
    // The vector loop stops where the word loop would.
    if constexpr (K == 2) {
        if (L.avx2) return lift_pair_avx2(g, v, sup.data(), s, n, most, lmod, out, held, h);
    } else {
        if (L.avx2)
            if (const auto to = lift_triple_avx2(g, v, sup.data(), s, n, most, lmod, out, held, h)) return *to;
    }
#endif
    if (lmod == nullptr) {
        for (; s < n; ++s) {
            interrupt::poll_every(s, 1023);
            const T t = value([&](std::size_t j) -> std::uint64_t { return v[j][s]; });
            if (qn::magnitude(t) > most) break;
            out[s].first = sup[s];
            out[s].second = t;
            held[s] = h;
        }
    } else {
        const auto b = [&]<std::size_t... J>(std::index_sequence<J...>) {
            return std::array<nmod::Barrett, K>{L.barrett[J]...};
        }(std::make_index_sequence<K>{});
        std::uint64_t l[K];
        for (std::size_t j = 0; j < K; ++j) l[j] = lmod[j];
        for (; s < n; ++s) {
            interrupt::poll_every(s, 1023);
            const T t = value([&](std::size_t j) { return b[j].reduce(v[j][s] * l[j]); });
            if (qn::magnitude(t) > most) break;
            out[s].first = sup[s];
            out[s].second = t;
            held[s] = h;
        }
    }
    return s;
}

// Writes a row of words lifted on words: each entry, lifted against the running denominator of
// its time, takes the factors it does not hold yet, once (the entries from `whole` on hold them
// all and are copied as they are); den is the row's denominator.
void finish_word_row(WordRow& row, const std::vector<std::pair<std::uint32_t, i128>>& lifted, const std::vector<std::uint32_t>& holds,
                     std::size_t ne, std::size_t whole, const std::vector<u128>& grew, std::size_t ngrew, u128 den,
                     std::vector<u128>& later, BigInt& spare, std::uint64_t B) {
    // later[h]: the product of the factors from h on, which an entry holding h of them still
    // takes (the holds do not decrease along the row, so the first entry needs the most). It
    // divides the running denominator, a word.
    if (ne > 0 && holds[0] < ngrew) {
        if (later.size() < ngrew + 1) later.resize(ngrew + 1);
        later[ngrew] = 1;
        for (std::size_t h = ngrew; h-- > holds[0];) later[h] = later[h + 1] * grew[h];
    }
    // The row given may hold an earlier row: only its space is kept.
    auto& entries = row.entries;
    entries.clear();
    entries.reserve(ne);
    // Room for the limbs of the values beyond a word, counted first: at most two limbs for a
    // lifted word, four for its product by a factor beyond 128 bits.
    std::size_t words = 0;
    for (std::size_t e = 0; e < whole; ++e) {
        i128 v;
        if (!times_later(lifted[e].second, holds[e] < ngrew ? &later[holds[e]] : nullptr, v))
            words += 5;
        else if (!fits_i64(v))
            words += qn::magnitude(v) >> 64 != 0 ? 3 : 2;
    }
    if (B > 63)
        for (std::size_t e = whole; e < ne; ++e)
            if (const i128 x = lifted[e].second; !fits_i64(x)) words += qn::magnitude(x) >> 64 != 0 ? 3 : 2;
    row.limbs.clear();
    row.limbs.reserve(words);
    for (std::size_t e = 0; e < whole; ++e) {
        i128 v;
        if (times_later(lifted[e].second, holds[e] < ngrew ? &later[holds[e]] : nullptr, v)) {
            push_value(row, lifted[e].first, v);
        } else {
            bigint::mul_into(spare.raw(), BigInt(lifted[e].second).raw(), BigInt(later[holds[e]]).raw());
            push_value(row, lifted[e].first, spare);
        }
    }
    if (B <= 63) {
        // M < 2^63: every value lies below M / 2 in magnitude, a signed word.
        entries.insert(entries.end(), AsWords{lifted.data() + whole}, AsWords{lifted.data() + ne});
        whole = ne;
    }
    const std::size_t at = entries.size();
    if (whole < ne) entries.resize(at + (ne - whole));
    WordEntry* o = entries.data() + at;
    for (std::size_t e = whole; e < ne; ++e, ++o) {
        o->col = lifted[e].first;
        put_value(row, *o, lifted[e].second);
    }
    if (den >> 64 == 0)
        bigint::w64::set_u64(row.d.raw(), static_cast<std::uint64_t>(den));
    else
        row.d = BigInt(den);
}

// The steps of lift_row on words, from support position s on, while the entries pass the
// size test as lifted and every image row has the row's columns: entry s has the images'
// values at position s + skip, times the running denominator modulo each prime (lmod; none
// while it is 1), as residues, and holds the ngrew factors so far. Returns the first position
// not taken. Kept apart from lift_row, whose many roads would otherwise share its registers.
[[gnu::noinline]] std::size_t lift_run(const Lifting& L, std::span<const std::uint32_t> sup, std::span<const Row* const> rows,
                                       std::size_t skip, std::uint32_t margin, std::span<std::uint64_t> res,
                                       std::vector<std::pair<std::uint32_t, i128>>& lifted, std::vector<std::uint32_t>& holds,
                                       std::size_t s, const std::uint64_t* lmod, std::size_t ngrew, std::uint64_t den_bits) {
    // nbits(t) + den_bits + margin <= B, the size test.
    if (L.B < std::uint64_t{margin} + den_bits) return s;
    const std::uint64_t limit = L.B - margin - den_bits;
    if (lifted.size() < sup.size()) lifted.resize(sup.size());
    const std::size_t k = rows.size();
    if (L.pair && k == 2) return lift_fixed<2>(*L.pair, L, sup, rows, skip, limit, lifted, holds, s, lmod, ngrew);
    if (L.triple && k == 3) return lift_fixed<3>(*L.triple, L, sup, rows, skip, limit, lifted, holds, s, lmod, ngrew);
    for (; s < sup.size(); ++s) {
        interrupt::poll_every(s, 1023);
        if (lmod == nullptr) {
            for (std::size_t j = 0; j < k; ++j) res[j] = rows[j]->vals[s + skip];
        } else if (!L.barrett.empty()) {
            for (std::size_t j = 0; j < k; ++j) res[j] = L.barrett[j].reduce(rows[j]->vals[s + skip] * lmod[j]);
        } else {
            for (std::size_t j = 0; j < k; ++j) res[j] = L.mods[j].mul(rows[j]->vals[s + skip], lmod[j]);
        }
        const i128 t = L.crt.reconstruct_i128(res);
        if (nbits(t) > limit) break;
        lifted[s].first = sup[s];
        lifted[s].second = t;
        holds[s] = static_cast<std::uint32_t>(ngrew);
    }
    return s;
}

// lift_row for a row of words whose images all have its columns, with more than four primes
// (L.head) and no trail: the values, the running denominator and its factors are kept on words
// as on the road on words, a value found over the first four primes whenever it is small (see
// lift); only the lifted value of an entry that needs a rational reconstruction is formed as an
// integer. Every decision is lift_row's on integers, on the same values. None when a value or
// the running denominator would leave the words: lift_row then lifts the row on integers.
std::optional<RowOut> lift_row_head(const Lifting& L, std::span<const std::uint32_t> sup, std::span<const Row* const> rows,
                                    std::size_t skip, std::uint32_t margin, bool trails, Scratch& w, WordRow& row) {
    const std::size_t k = rows.size(), n = sup.size();
    auto& lifted = w.word.lifted;
    if (lifted.size() < n) lifted.resize(n);
    std::vector<std::uint32_t>& holds = w.holds;
    if (holds.size() < n) holds.resize(n);
    std::vector<u128>& grew = w.word.grew;
    std::vector<BigInt>& ys = w.big.ys;
    std::vector<std::uint64_t>& res = w.res;
    std::vector<std::uint64_t>& dmod = w.dmod;
    std::vector<std::uint64_t>& lmod = w.hmod;
    lmod.assign(k, 1);
    const std::span<const std::uint64_t> all(res.data(), k);
    BigInt &t = w.big.t, &num = w.big.n, &d = w.big.d;
    u128 den = 1;
    std::uint64_t den_bits = 1;
    std::size_t ngrew = 0, whole = 0, nys = 0;
    for (std::size_t s = 0; s < n; ++s) {
        interrupt::poll_every(s, 1023);
        for (std::size_t j = 0; j < k; ++j) {
            const std::uint64_t v = rows[j]->vals[s + skip];
            res[j] = ngrew == 0 ? v : !L.barrett.empty() ? L.barrett[j].reduce(v * lmod[j]) : L.mods[j].mul(v, lmod[j]);
        }
        i128 y;
        if (head_value(L, all, y)) {
            if (nbits(y) + den_bits + margin <= L.B) {
                lifted[s] = {sup[s], y};
                holds[s] = static_cast<std::uint32_t>(ngrew);
                continue;
            }
            set_i128(t, y);
        } else {
            L.crt.reconstruct_into(all, t, w.crt);
            // A determined value beyond the words.
            if (nbits(t) + den_bits + margin <= L.B) return std::nullopt;
        }
        bool fine = recon(L, w, t, all, num, d) && nbits(num) + nbits(d) + den_bits + margin <= L.B;
        for (std::size_t j = 0; j < k && fine; ++j) {
            dmod[j] = mod_prime(d, L, j);
            fine = dmod[j] != 0;
        }
        if (!fine) {
            RowOut out;
            out.fail = s;
            if (trails) out.trail = make_trail(k, s, L.crt.product().size(), lifted, holds, ys, grew, &t);
            return out;
        }
        // The fraction's numerator and the grown denominator must stay words.
        if (nbits(num) > 126 || den_bits + nbits(d) > 127) return std::nullopt;
        const u128 f = static_cast<u128>(mpz_getlimbn(d.raw(), 1)) << 64 | mpz_getlimbn(d.raw(), 0);
        den *= f;
        den_bits = nbits(den);
        for (std::size_t j = 0; j < k; ++j) lmod[j] = L.mods[j].mul(lmod[j], dmod[j]);
        if (ngrew < grew.size())
            grew[ngrew] = f;
        else
            grew.push_back(f);
        ++ngrew;
        if (trails) {
            // The lifted value goes to ys, for a trail; the entry takes the numerator.
            if (nys == ys.size()) ys.emplace_back();
            mpz_swap(ys[nys].raw(), t.raw());
            ++nys;
        }
        const u128 m = static_cast<u128>(mpz_getlimbn(num.raw(), 1)) << 64 | mpz_getlimbn(num.raw(), 0);
        lifted[s] = {sup[s], mpz_sgn(num.raw()) < 0 ? -static_cast<i128>(m) : static_cast<i128>(m)};
        holds[s] = static_cast<std::uint32_t>(ngrew);
        whole = s;
    }
    finish_word_row(row, lifted, holds, n, whole, grew, ngrew, den, w.word.later, w.big.n, L.B);
    RowOut out;
    out.ok = true;
    return out;
}

// With a trail of the row from the first c0 of these images, an entry up to where that lifting
// stopped takes its value from the trail's by the digits of the new primes alone, as long as
// every decision so far (the running denominator) was the trail's; and an entry the trail
// reconstructed as n / d that still agrees with the new primes gets n / d again without the
// Euclidean steps: a fraction within the bound floor(sqrt(M / 2)) congruent to the lifted
// value modulo M is the only one, and the one the reconstruction finds (Wang's theorem).
// Replay: whether a usable trail is given (the road without one carries none of its code).
// Vs: the values, integers or words.
template <class Lifted, bool Replay, class Vs>
RowOut lift_row(std::span<const Image> images, std::size_t i, std::uint32_t margin, bool check, const Lifting& L,
                Scratch& w, const Trail* tr, Lifted& row) {
    // With the same columns in every image, support position s is position s + skip of each.
    bool same = false;
    const std::span<const std::uint32_t> sup = support(images, i, check, w.sup, same);
    // A trail needs the same columns in every image (so in its images too) and the word road.
    const bool trails = same && L.crt.extends();
    if (!Replay || !trails) tr = nullptr;
    const std::size_t c0 = tr ? tr->images : 0;
    const std::size_t known = tr ? tr->known : 0;
    bool synced = tr != nullptr;
    std::size_t nf = 0;
    std::size_t nys = 0;
    const std::size_t skip = same ? std::min(first_entry(check), images.front().rows[i].cols.size()) : 0;
    const std::size_t k = images.size();
    // The per-prime vectors only grow: the scratch keeps them from row to row.
    std::vector<std::size_t>& pos = w.pos;
    if (!same) pos.assign(k, first_entry(check));
    std::vector<std::uint64_t>& lmod = w.lmod;
    std::vector<std::uint64_t>& dmod = w.dmod;
    if (lmod.size() < k) lmod.resize(k);
    if (dmod.size() < k) dmod.resize(k);
    if (w.rows.size() < k) w.rows.resize(k);
    const std::span<const Row*> rows(w.rows.data(), k);
    for (std::size_t j = 0; j < k; ++j) {
        lmod[j] = 1;
        rows[j] = &images[j].rows[i];
    }
    std::vector<std::uint64_t>& res = w.res;
    Vs& vs = w.values<Vs>();
    using V = typename Vs::Val;
    using D = typename Vs::Den;
    RowOut out;
    if constexpr (!Replay && std::is_same_v<Vs, BigValues> && std::is_same_v<Lifted, WordRow>) {
        if (same && L.head)
            if (auto r = lift_row_head(L, sup, rows, skip, margin, trails, w, row)) return std::move(*r);
    }
    D den{1};
    std::uint64_t den_bits = 1;
    auto& lifted = vs.lifted;
    std::size_t ne = 0;
    // The factors by which the running denominator grew, and for each entry how many of them
    // it already holds: the entries take the later factors once, at the end.
    std::vector<D>& grew = vs.grew;
    std::vector<std::uint32_t>& holds = w.holds;
    std::size_t ngrew = 0;
    // The entries from `whole` on hold every factor (the last reconstructed one and those after it).
    std::size_t whole = 0;
    if (holds.size() < sup.size()) holds.resize(sup.size());
    std::size_t s = 0;
    if constexpr (!Replay && !std::is_same_v<V, BigInt>) {
        if (same) ne = s = lift_run(L, sup, rows, skip, margin, res, lifted, holds, 0, nullptr, 0, den_bits);
    }
    // With a trail: whether the entries past it have been taken by lift_run.
    [[maybe_unused]] bool past = false;
    for (; s < sup.size(); ++s) {
        interrupt::poll_every(s, 1023);
        if constexpr (Replay && !std::is_same_v<V, BigInt>) {
            // Past the trail the entries that pass as lifted take the short loop, as without one.
            if (same && !past && !(synced && s < known)) {
                past = true;
                ne = s = lift_run(L, sup, rows, skip, margin, res, lifted, holds, s, ngrew > 0 ? lmod.data() : nullptr, ngrew,
                                  den_bits);
                if (s == sup.size()) break;
            }
        }
        const std::uint32_t c = sup[s];
        const bool from_trail = Replay && synced && s < known;
        if (from_trail) {
            // Only the new primes' residues are needed.
            for (std::size_t j = c0; j < k; ++j) {
                const std::uint64_t v = rows[j]->vals[s + skip];
                res[j] = ngrew == 0 ? v : !L.barrett.empty() ? L.barrett[j].reduce(v * lmod[j]) : L.mods[j].mul(v, lmod[j]);
            }
        } else if (same && ngrew == 0) {
            for (std::size_t j = 0; j < k; ++j) res[j] = rows[j]->vals[s + skip];
        } else if (same && !L.barrett.empty()) {
            for (std::size_t j = 0; j < k; ++j) res[j] = L.barrett[j].reduce(rows[j]->vals[s + skip] * lmod[j]);
        } else if (same) {
            for (std::size_t j = 0; j < k; ++j) res[j] = L.mods[j].mul(rows[j]->vals[s + skip], lmod[j]);
        } else {
            for (std::size_t j = 0; j < k; ++j) {
                const std::span<const std::uint32_t> cols = columns(images, j, i);
                const std::vector<std::uint32_t>& vals = rows[j]->vals;
                const std::size_t at = pos[j];
                if (at < cols.size() && cols[at] == c) {
                    res[j] = !L.barrett.empty() ? L.barrett[j].reduce(vals[at] * lmod[j]) : L.mods[j].mul(vals[at], lmod[j]);
                    pos[j] = at + 1;
                } else {
                    res[j] = 0;
                }
            }
        }
        if (ne == lifted.size()) lifted.emplace_back();
        lifted[ne].first = c;
        V& t = lifted[ne].second;
        bool was_fraction = false;
        if constexpr (Replay) {
            if (from_trail) {
                extend(L, *tr, s, c0, res, t);
                was_fraction = nf < tr->fractions.size() && tr->fractions[nf] == s;
            } else {
                lift(L, res, t, w);
            }
        } else {
            lift(L, res, t, w);
        }
        if (nbits(t) + den_bits + margin <= L.B) {
            if (was_fraction) synced = false;
            holds[ne] = static_cast<std::uint32_t>(ngrew);
            ++ne;
            continue;
        }
        bool fine;
        V& n = vs.n;
        D& d = vs.d;
        if constexpr (Replay) {
            if (was_fraction) {
                set_value(n, *tr, known + 2 * nf);
                set_value(d, *tr, known + 2 * nf + 1);
            }
            if (was_fraction && fraction_holds(n, d, res, c0, L)) {
                ++nf;
                fine = nbits(n) + nbits(d) + den_bits + margin <= L.B;
            } else {
                // From a trail only the new primes' residues are at hand.
                const std::span<const std::uint64_t> known_res = from_trail ? std::span<const std::uint64_t>() : std::span<const std::uint64_t>(res.data(), k);
                if (from_trail) synced = false;
                fine = recon(L, w, t, known_res, n, d) && nbits(n) + nbits(d) + den_bits + margin <= L.B;
            }
        } else {
            fine = recon(L, w, t, std::span<const std::uint64_t>(res.data(), k), n, d) && nbits(n) + nbits(d) + den_bits + margin <= L.B;
        }
        for (std::size_t j = 0; j < k && fine; ++j) {
            dmod[j] = mod_of(d, L.mods[j]);
            fine = dmod[j] != 0;
        }
        if (!fine) {
            out.fail = s;
            if (trails) out.trail = make_trail(k, ne, L.crt.product().size(), lifted, holds, vs.ys, grew);
            return out;
        }
        // Below 2^B: the size test bounds the bits of d and of the old denominator together.
        grow(den, d);
        den_bits = nbits(den);
        // The running denominator modulo each prime grows by the same factor.
        for (std::size_t j = 0; j < k; ++j) lmod[j] = L.mods[j].mul(lmod[j], dmod[j]);
        if (ngrew < grew.size())
            store(grew[ngrew], d);
        else
            grew.push_back(d);
        ++ngrew;
        if (trails) {
            // The lifted value goes to ys, for a trail; the entry takes the numerator.
            if (nys == vs.ys.size()) vs.ys.emplace_back();
            take(vs.ys[nys], t);
            ++nys;
        }
        take(t, n);
        holds[ne] = static_cast<std::uint32_t>(ngrew);
        whole = ne;
        ++ne;
        if constexpr (!std::is_same_v<V, BigInt>) {
            // On past the entries that pass as lifted (not those a trail still gives); the loop
            // goes on at the first that does not (the support position and the entry count
            // stay equal on this road).
            if (same && !(Replay && synced && s + 1 < known)) {
                past = true;
                ne = lift_run(L, sup, rows, skip, margin, res, lifted, holds, s + 1, lmod.data(), ngrew, den_bits);
                s = ne - 1;
            }
        }
    }
    if constexpr (std::is_same_v<Lifted, WordRow> && !std::is_same_v<V, BigInt>) {
        finish_word_row(row, lifted, holds, ne, whole, grew, ngrew, den, vs.later, w.big.n, L.B);
        out.ok = true;
        return out;
    }
    // later[h]: the product of the factors from h on, which an entry holding h of them still
    // takes (the holds do not decrease along the row, so the first entry needs the most).
    std::vector<D>& later = vs.later;
    if (ne > 0 && holds[0] < ngrew) {
        if (later.size() < ngrew + 1) later.resize(ngrew + 1);
        later[ngrew] = D{1};
        for (std::size_t h = ngrew; h-- > holds[0];) {
            if constexpr (std::is_same_v<D, BigInt>)
                bigint::mul_into(later[h].raw(), later[h + 1].raw(), grew[h].raw());
            else
                later[h] = later[h + 1] * grew[h];   // divides the running denominator: below 2^B
        }
    }
    // The row given may hold an earlier row: only its space is kept.
    auto& entries = row.entries;
    entries.clear();
    entries.reserve(ne);
    if constexpr (!std::is_same_v<V, BigInt> && std::is_same_v<Lifted, IntRow>) {
        // Integers from words are made in place: the new entries hold no limbs yet.
        entries.resize(ne);
        for (std::size_t e = 0; e < ne; ++e) {
            auto& [c, x] = entries[e];
            c = lifted[e].first;
            i128 v;
            if (!times_later(lifted[e].second, holds[e] < ngrew ? &later[holds[e]] : nullptr, v))
                bigint::mul_into(x.raw(), BigInt(lifted[e].second).raw(), BigInt(later[holds[e]]).raw());
            else if (fits_i64(v))
                bigint::w64::set_i64(x.raw(), static_cast<std::int64_t>(v));
            else
                x = BigInt(v);
        }
    } else if constexpr (std::is_same_v<V, BigInt> && std::is_same_v<Lifted, WordRow>) {
        // Room for the limbs of the values beyond a word, counted first (a product has at most
        // the limbs of its factors).
        std::size_t words = 0;
        for (std::size_t e = 0; e < ne; ++e) {
            const BigInt& x = lifted[e].second;
            if (holds[e] < ngrew)
                words += 1 + mpz_size(x.raw()) + mpz_size(later[holds[e]].raw());
            else if (!bigint::w64::fits_i64(x.raw()))
                words += 1 + mpz_size(x.raw());
        }
        row.limbs.clear();
        row.limbs.reserve(words);
        for (std::size_t e = 0; e < ne; ++e) {
            // The product is formed in the spare integer of the scratch.
            if (holds[e] < ngrew) {
                bigint::mul_into(vs.n.raw(), lifted[e].second.raw(), later[holds[e]].raw());
                push_value(row, lifted[e].first, vs.n);
            } else {
                push_value(row, lifted[e].first, lifted[e].second);
            }
        }
    } else if constexpr (std::is_same_v<V, BigInt>) {
        for (std::size_t e = 0; e < ne; ++e) {
            if (holds[e] < ngrew) {
                BigInt& v = entries.emplace_back(std::piecewise_construct, std::forward_as_tuple(lifted[e].first), std::tuple<>()).second;
                bigint::mul_into(v.raw(), lifted[e].second.raw(), later[holds[e]].raw());
            } else {
                entries.emplace_back(lifted[e].first, lifted[e].second);
            }
        }
    }
    if constexpr (std::is_same_v<D, BigInt>)
        row.d = std::move(den);
    else if (den >> 64 == 0)
        bigint::w64::set_u64(row.d.raw(), static_cast<std::uint64_t>(den));
    else
        row.d = BigInt(den);
    out.ok = true;
    return out;
}

}  // namespace

BigInt integer(const WordRow& r, const WordEntry& e) {
    if (!e.big) return BigInt(e.v);
    return crt::to_big(r.magnitude_of(e), r.negative(e));
}

std::uint64_t value_at(const Row& r, std::uint32_t c, bool check) { return value_in(r.cols, r.vals, c, check); }

void values_at(const Row& r, const IntRow& row, bool check, std::vector<std::uint32_t>& out) {
    const std::size_t n = r.cols.size();
    const std::size_t start = std::min(first_entry(check), n);
    const std::uint32_t* const cols = r.cols.data();
    const std::uint32_t* const vals = r.vals.data();
    const std::size_t m = row.entries.size();
    // A row lifted from this image has every column of it: with as many entries it has
    // exactly its columns, and the values are the image's own.
    if (m == n - start) {
        std::size_t k = 0;
        while (k < m && row.entries[k].first == cols[start + k]) ++k;
        if (k == m) {
            out.insert(out.end(), vals + start, vals + n);
            return;
        }
    }
    out.reserve(out.size() + m);
    std::size_t k = start;
    std::uint32_t last = 0;
    for (const auto& e : row.entries) {
        const std::uint32_t c = e.first;
        if (c < last) k = start;   // a column below the last: walk again from the start
        last = c;
        while (k < n && cols[k] < c) ++k;
        out.push_back(k < n && cols[k] == c ? vals[k] : 0);
    }
}

namespace {

// Back to a cache with nothing known; the trails go back to the thread's pool.
template <class Lifted>
void empty(RowCacheOf<Lifted>& cache) {
    for (auto& T : cache.trails) recycle(T);
    cache.trails.clear();
    cache.rows.clear();
    cache.primes.clear();
    cache.gone.clear();
    cache.fail_row = cache.fail_pos = 0;
}

template <class Lifted>
std::optional<std::vector<Lifted>> reconstruct(std::span<const Image> images, std::uint32_t margin, bool check,
                                           RowCacheOf<Lifted>& cache) {
    qn::check(!images.empty(), "no images to reconstruct");
    const std::size_t nrows = images.front().rows.size();
    // The primes, in a buffer of the thread (a kept lifting needs no copy of them).
    thread_local std::vector<std::uint64_t> ps;
    ps.clear();
    for (const Image& im : images) {
        qn::check(im.rows.size() == nrows, "images of different sizes");
        ps.push_back(im.p);
    }
    const std::shared_ptr<const Lifting> held = lifting_for(ps);
    const Lifting& L = *held;
    const std::size_t k = images.size();
    cache.lost = false;

    // The entry that failed last time, tried alone first: while it is still undetermined the
    // call cannot succeed.
    const std::size_t r0 = cache.fail_row;
    if (r0 < nrows && (r0 >= cache.rows.size() || !cache.rows[r0])) {
        Scratch& w = scratch_for(L);
        bool same = false;
        const std::span<const std::uint32_t> sup = support(images, r0, check, w.sup, same);
        if (cache.fail_pos < sup.size()) {
            const std::uint32_t c = sup[cache.fail_pos];
            for (std::size_t j = 0; j < k; ++j) w.res[j] = value_in(columns(images, j, r0), images[j].rows[r0].vals, c, check);
            auto determined = [&](auto& vs) {
                lift(L, w.res, vs.t, w);
                return recon(L, w, vs.t, std::span<const std::uint64_t>(w.res.data(), k), vs.n, vs.d) &&
                       nbits(vs.n) + nbits(vs.d) + margin <= L.B;
            };
            if (!(L.word ? determined(w.word) : determined(w.big))) return std::nullopt;
        }
    }
    cache.rows.resize(nrows);
    // The trails were met with the primes of the last call; they serve while those come first.
    const bool prefix = cache.primes.size() < k && std::equal(cache.primes.begin(), cache.primes.end(), L.primes.begin());
    if (!prefix) {
        for (auto& T : cache.trails) recycle(T);
        cache.trails.clear();
    }
    cache.trails.resize(nrows);
    // Row i is lifted into made[i].
    std::vector<Lifted> made;
    rows_to_fill(made, nrows);
    cache.gone.resize(nrows);
    std::atomic<bool> lost{false};

    auto work = [&](std::size_t i) -> RowOut {
        if (const auto& known = cache.rows[i]) {
            if (known->second == k) return RowOut{true, 0, true, nullptr};
            bool same = true;
            for (std::size_t j = known->second; j < k && same; ++j)
                same = agrees(known->first, images, i, check, L, j);
            if (same) return RowOut{true, 0, true, nullptr};
            if (cache.gone[i]) {
                // Its earlier images are gone: it cannot be lifted again from these.
                lost.store(true, std::memory_order_relaxed);
                return RowOut{};
            }
        }
        const Trail* tr = cache.trails[i].get();
        const bool replay = tr && tr->images == cache.primes.size() && tr->images < k;
        Scratch& w = scratch_for(L);
        if (L.word) {
            if (replay) return lift_row<Lifted, true, WordValues>(images, i, margin, check, L, w, tr, made[i]);
            return lift_row<Lifted, false, WordValues>(images, i, margin, check, L, w, nullptr, made[i]);
        }
        if (replay) return lift_row<Lifted, true, BigValues>(images, i, margin, check, L, w, tr, made[i]);
        return lift_row<Lifted, false, BigValues>(images, i, margin, check, L, w, nullptr, made[i]);
    };
    // The outcomes, in a buffer of the thread that keeps its room between the calls (up to
    // KEPT_OUTS rows).
    thread_local std::vector<RowOut> outs;
    outs.clear();
    struct Release {
        std::vector<RowOut>& v;
        ~Release() {
            v.clear();
            if (v.capacity() > KEPT_OUTS) std::vector<RowOut>().swap(v);
        }
    } release{outs};
    const std::size_t workers = nrows < PARALLEL_ROWS ? 1 : threads();
    if (workers <= 1) {
        outs.reserve(nrows);
        for (std::size_t i = 0; i < nrows; ++i) outs.push_back(work(i));
    } else {
        std::vector<std::size_t> idx(nrows);
        std::iota(idx.begin(), idx.end(), std::size_t{0});
        outs = run_parallel(std::span<const std::size_t>(idx), workers, work);
    }

    if (lost.load(std::memory_order_relaxed)) {
        empty(cache);
        cache.lost = true;
        if constexpr (std::is_same_v<Lifted, WordRow>) give_back(std::move(made));
        return std::nullopt;
    }
    cache.primes = L.primes;
    if (std::all_of(outs.begin(), outs.end(), [](const RowOut& o) { return o.ok; })) {
        // Every row is known: the answer is the rows made, with the cached ones that still agree.
        for (std::size_t i = 0; i < nrows; ++i)
            if (outs[i].kept) std::swap(made[i], cache.rows[i]->first);
        // Back to the empty cache, its room kept for the caller's next rows.
        empty(cache);
        return made;
    }
    bool failed = false;
    for (std::size_t i = 0; i < nrows; ++i) {
        recycle(cache.trails[i]);
        cache.trails[i] = std::move(outs[i].trail);
        if (outs[i].ok && outs[i].kept) {
            cache.rows[i]->second = k;
        } else if (outs[i].ok) {
            cache.rows[i].emplace(std::move(made[i]), k);
        } else {
            cache.rows[i].reset();
            if (!failed) {
                cache.fail_row = i;
                cache.fail_pos = outs[i].fail;
                failed = true;
            }
        }
    }
    if constexpr (std::is_same_v<Lifted, WordRow>) give_back(std::move(made));
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<IntRow>> reconstruct_rows_opt(std::span<const Image> images, std::uint32_t margin,
                                                        bool check, RowCache& cache) {
    return reconstruct(images, margin, check, cache);
}

std::optional<std::vector<WordRow>> reconstruct_rows_opt(std::span<const Image> images, std::uint32_t margin,
                                                         bool check, RowCacheOf<WordRow>& cache) {
    return reconstruct(images, margin, check, cache);
}

void let_go_answered(std::span<Image> images, RowCacheOf<WordRow>& cache) {
    cache.gone.resize(cache.rows.size());
    for (std::size_t i = 0; i < cache.rows.size(); ++i) {
        if (!cache.rows[i] || cache.gone[i]) continue;
        // The first image keeps the row's columns: later images whose row has them store
        // their values alone.
        for (std::size_t j = 0; j < images.size(); ++j) {
            if (i >= images[j].rows.size()) continue;
            if (j > 0) std::vector<std::uint32_t>().swap(images[j].rows[i].cols);
            std::vector<std::uint32_t>().swap(images[j].rows[i].vals);
        }
        cache.gone[i] = 1;
    }
}

void keep_answer(std::span<Image> images, std::vector<WordRow>&& rows, RowCacheOf<WordRow>& cache) {
    qn::check(!images.empty() && images.front().rows.size() == rows.size(), "an answer of other images");
    empty(cache);
    cache.rows.resize(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) cache.rows[i].emplace(std::move(rows[i]), images.size());
    std::vector<WordRow>().swap(rows);
    let_go_answered(images, cache);
}

void give_back(std::vector<WordRow>&& rows) {
    if (rows.size() > KEPT_ROWS) rows.resize(KEPT_ROWS);
    std::size_t room = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        WordRow& r = rows[i];
        room += r.entries.capacity() + r.limbs.capacity() + static_cast<std::size_t>(std::max(r.d.raw()->_mp_alloc, 0));
        if (room > KEPT_ROW_ROOM) {
            rows.resize(i);
            break;
        }
    }
    spare_rows() = std::move(rows);
    std::vector<WordRow>().swap(rows);
}

QPoly image(const QPoly& g, std::uint64_t p) {
    const nmod::Modulus m(p);
    const auto inv = m.inv(g.den.mod_u64(m));
    qn::check(inv.has_value(), "prime divides a denominator");
    QPoly out;
    out.num = g.num.reduce_mod(p).scale(BigInt(*inv)).reduce_mod(p);
    out.modulus = p;
    return out;
}

bool homogeneous(const ZPoly& z) {
    for (std::size_t t = 1; t < z.len(); ++t)
        if (f4::detail::total_degree(z.exps[t], z.nvars, z.bits) != f4::detail::total_degree(z.exps[0], z.nvars, z.bits))
            return false;
    return true;
}

bool homogeneous(std::span<const QPoly> gens) {
    return std::all_of(gens.begin(), gens.end(), [](const QPoly& g) { return homogeneous(g.num); });
}

namespace {

// Homogenisation straight on the packed words: the new variable is the last (least
// significant) field, so terms in strictly decreasing order stay so and none merge. The same
// polynomial as the road through exponent vectors, at the width of its largest exponent;
// none when the terms are not in strictly decreasing order or the words would not hold the
// fields (then the general road decides).
std::optional<QPoly> homogenize_packed(const QPoly& g) {
    const ZPoly& z = g.num;
    const std::size_t n = z.nvars;
    const std::uint32_t b = z.bits;
    if (n == 0 || b == 0 || b >= 64) return std::nullopt;
    std::vector<std::uint64_t> degs(z.len());
    std::uint64_t top = 0, fields = 0;
    for (std::size_t t = 0; t < z.len(); ++t) {
        if (t > 0 && z.exps[t] >= z.exps[t - 1]) return std::nullopt;
        degs[t] = f4::detail::total_degree(z.exps[t], n, b);
        top = std::max(top, degs[t]);
        fields |= z.exps[t];
    }
    // The largest exponent has the bit length of the or of all of them; the new field's
    // largest value is top minus the least degree.
    std::uint64_t any = 0;
    for (std::size_t v = 0; v < n; ++v) any |= exponent(fields, v, n, b);
    for (const std::uint64_t d : degs) any |= top - d;
    const std::uint32_t width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::bit_width(any)));
    if (n + 1 > 64 / width) return std::nullopt;
    QPoly out;
    out.num.nvars = n + 1;
    out.num.bits = width;
    out.num.exps.resize(z.len());
    repack_words(z.exps.data(), z.len(), out.num.exps.data(), n, b, width);
    for (std::size_t t = 0; t < z.len(); ++t) out.num.exps[t] = out.num.exps[t] << width | (top - degs[t]);
    out.num.coeffs = z.coeffs.is_big() ? Coeffs::shrink(std::vector<BigInt>(z.coeffs.big())) : z.coeffs;
    out.den = g.den;
    return out;
}

}  // namespace

qn::Result<QPoly> homogenize(const QPoly& g) {
    if (auto fast = homogenize_packed(g)) return std::move(*fast);
    const std::size_t n = g.num.nvars;
    std::uint64_t top = 0;
    for (std::size_t t = 0; t < g.num.len(); ++t) top = std::max(top, f4::detail::total_degree(g.num.exps[t], n, g.num.bits));
    std::vector<Term> terms;
    for (std::size_t t = 0; t < g.num.len(); ++t) {
        Term x;
        for (std::size_t v = 0; v < n; ++v) x.exps.push_back(g.num.exponent(t, v));
        x.exps.push_back(top - f4::detail::total_degree(g.num.exps[t], n, g.num.bits));
        x.coeff = g.num.coeffs.value(t);
        terms.push_back(std::move(x));
    }
    auto z = ZPoly::from_terms(n + 1, std::move(terms));
    if (!z) return qn::err(z.error());
    QPoly out;
    out.num = std::move(z).value();
    out.den = g.den;
    return out;
}

namespace {

// Dehomogenisation straight on the packed words: dropping the last (least significant) field
// keeps the terms in non-increasing order with equal monomials side by side, so the result
// needs no sort, only the merge of neighbours. The same polynomial as unpacking every term
// and packing it again at the width of its largest exponent; none when the terms are not in
// strictly decreasing order (then the general road decides).
std::optional<QPoly> dehomogenize_packed(const QPoly& g) {
    const ZPoly& z = g.num;
    const std::size_t m = z.nvars - 1;
    const std::uint32_t b = z.bits;
    if (m == 0 || b == 0 || b >= 64) return std::nullopt;
    std::vector<std::uint64_t> heads(z.len());
    // The or of the heads, field by field: the largest exponent has the bit length of the or
    // of all of them.
    std::uint64_t fields = 0;
    for (std::size_t t = 0; t < z.len(); ++t) {
        if (t > 0 && z.exps[t] >= z.exps[t - 1]) return std::nullopt;
        heads[t] = z.exps[t] >> b;
        fields |= heads[t];
    }
    std::uint64_t any = 0;
    for (std::size_t v = 0; v < m; ++v) any |= exponent(fields, v, m, b);
    const std::uint32_t width = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::bit_width(any)));
    if (m > 64 / width) return std::nullopt;
    if (width != b)
        repack_words(heads.data(), heads.size(), heads.data(), m, b, width);
    QPoly out;
    out.num.nvars = m;
    out.num.bits = width;
    out.den = g.den;
    const bool merges = std::adjacent_find(heads.begin(), heads.end()) != heads.end();
    if (!merges && !z.coeffs.is_big()) {
        out.num.exps = std::move(heads);
        out.num.coeffs = z.coeffs;
        return out;
    }
    std::vector<BigInt> cs;
    cs.reserve(heads.size());
    for (std::size_t t = 0; t < heads.size();) {
        BigInt c = z.coeffs.value(t);
        std::size_t u = t + 1;
        for (; u < heads.size() && heads[u] == heads[t]; ++u) c += z.coeffs.value(u);
        if (!c.is_zero()) {
            out.num.exps.push_back(heads[t]);
            cs.push_back(std::move(c));
        }
        t = u;
    }
    out.num.coeffs = Coeffs::shrink(std::move(cs));
    return out;
}

}  // namespace

qn::Result<QPoly> dehomogenize(const QPoly& g) {
    qn::check(g.num.nvars >= 1, "no variable to dehomogenise");
    if (auto fast = dehomogenize_packed(g)) return std::move(*fast);
    const std::size_t m = g.num.nvars - 1;
    std::vector<Term> terms;
    for (std::size_t t = 0; t < g.num.len(); ++t) {
        Term x;
        for (std::size_t v = 0; v < m; ++v) x.exps.push_back(g.num.exponent(t, v));
        x.coeff = g.num.coeffs.value(t);
        terms.push_back(std::move(x));
    }
    auto z = ZPoly::from_terms(m, std::move(terms));
    if (!z) return qn::err(z.error());
    QPoly out;
    out.num = std::move(z).value();
    out.den = g.den;
    return out;
}

Primes::Primes(std::vector<BigInt> excluded) : excluded_(std::move(excluded)) {}

std::uint64_t Primes::next() {
    for (;;) {
        const std::uint64_t p = source_.next();
        qn::check(p > 2, "prime source exhausted");
        if (std::all_of(excluded_.begin(), excluded_.end(), [&](const BigInt& e) { return e.abs_mod_u64(p) != 0; }))
            return p;
    }
}

std::vector<BigInt> denominators(std::span<const QPoly> polys) {
    std::vector<BigInt> out;
    out.reserve(polys.size());
    for (const QPoly& q : polys) out.push_back(q.den);
    return out;
}

}  // namespace mpoly::multimodular
