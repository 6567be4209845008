#include "arith/crt.hpp"

#include <algorithm>
#include <cmath>

#include "arith/zmat.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "core/saturate.hpp"
#include "core/wide.hpp"

namespace zmat {

void Crt::add(std::uint64_t residue, const nmod::Modulus& p) {
    const std::uint64_t a = r.mod_u64(p);
    const std::uint64_t b = m.mod_u64(p);
    const auto c = p.inv(b);
    qn::check(c.has_value(), "moduli not coprime");
    std::uint64_t t = residue >= a ? residue - a : residue + (p.n() - a);
    t = p.mul(p.reduce(t), *c);
    r += m * BigInt(t);
    m *= BigInt(p.n());
}

BigInt Crt::lift_signed() const {
    if ((r << 1) <= m) return r;
    return r - m;
}

}  // namespace zmat

namespace crt {

using u128 = unsigned __int128;

void set_words(BigInt& x, std::span<const std::uint64_t> words, bool negative) {
    std::size_t len = words.size();
    while (len > 0 && words[len - 1] == 0) --len;
    if (len == 0) {
        mpz_set_ui(x.raw(), 0);
        return;
    }
    // The top word is nonzero, so the size can be set directly once the block is large enough.
    mpz_ptr z = x.raw();
    std::uint64_t* dst = static_cast<std::size_t>(z->_mp_alloc) >= len ? z->_mp_d : mpz_limbs_write(z, static_cast<mp_size_t>(len));
    std::copy(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(len), dst);
    z->_mp_size = negative ? -static_cast<int>(len) : static_cast<int>(len);
}

BigInt to_big(std::span<const std::uint64_t> words, bool negative) {
    BigInt x;
    set_words(x, words, negative);
    return x;
}

namespace {

static_assert(GMP_NUMB_BITS == 64 && sizeof(mp_limb_t) == 8, "limbs must be 64-bit words");

// w = w * f, appending the final carry.
void mul_word(std::vector<std::uint64_t>& w, std::uint64_t f) {
    std::uint64_t carry = 0;
    for (auto& x : w) {
        const u128 t = static_cast<u128>(x) * f + carry;
        x = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    if (carry != 0) w.push_back(carry);
}

// Compares trimmed little-endian magnitudes.
int cmp_words(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
    std::size_t la = a.size(), lb = b.size();
    while (la > 0 && a[la - 1] == 0) --la;
    while (lb > 0 && b[lb - 1] == 0) --lb;
    if (la != lb) return la < lb ? -1 : 1;
    for (std::size_t i = la; i-- > 0;)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return 0;
}

// x = v_0 + q_0 (v_1 + q_1 (v_2 + ... + q_(n-2) v_(n-1))) for the radices q_i of `radix` and
// digits v_i < q_i, as little-endian words into x (zeroed by the caller, room for the value).
inline void mixed_radix_words(std::span<const nmod::Modulus> radix, const std::uint64_t* v, std::size_t n,
                              std::uint64_t* x) {
    std::size_t len = 1;
    x[0] = v[n - 1];
    for (std::size_t i = n - 1; i-- > 0;) {
        std::uint64_t carry = v[i];
        const std::uint64_t q = radix[i].n();
        for (std::size_t t = 0; t < len; ++t) {
            const u128 z = static_cast<u128>(x[t]) * q + carry;
            x[t] = static_cast<std::uint64_t>(z);
            carry = static_cast<std::uint64_t>(z >> 64);
        }
        if (carry != 0) x[len++] = carry;
    }
}

// Garner's constants for the moduli m_j of the values radix[j]: radix[0] ... radix[i-1] mod m_j
// for i < j, appended to `prefixes` by j then i, and (radix[0] ... radix[j-1])^-1 mod m_j,
// appended to `inverses`.
void garner_constants(std::span<const nmod::Modulus> m, std::span<const std::uint64_t> radix,
                      std::vector<std::uint64_t>& prefixes, std::vector<std::uint64_t>& inverses) {
    for (std::size_t j = 0; j < m.size(); ++j) {
        const auto& mj = m[j];
        std::uint64_t w = mj.reduce(1);
        for (std::size_t i = 0; i < j; ++i) {
            prefixes.push_back(w);
            w = mj.mul(w, mj.reduce(radix[i]));
        }
        const auto inv = mj.inv(w);
        qn::check(inv.has_value(), "primes not distinct");
        inverses.push_back(*inv);
    }
}

// a = a - b for a >= b, a at least as long as b.
void sub_span(std::span<std::uint64_t> a, std::span<const std::uint64_t> b) {
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const std::uint64_t bi = i < b.size() ? b[i] : 0;
        const std::uint64_t t = a[i] - bi;
        const std::uint64_t b1 = a[i] < bi;
        a[i] = t - borrow;
        borrow = b1 | (t < borrow);
    }
}

}  // namespace

MultiCrt::MultiCrt(std::span<const std::uint64_t> primes) {
    moduli_.reserve(primes.size());
    for (std::uint64_t p : primes) moduli_.emplace_back(p);
    const std::size_t k = primes.size();
    // Pairwise coprimality: the product of the earlier primes must be a unit mod each prime.
    for (std::size_t j = 1; j < k; ++j) {
        const auto& mj = moduli_[j];
        std::uint64_t w = mj.reduce(1);
        for (std::size_t i = 0; i < j; ++i) w = mj.mul(w, mj.reduce(primes[i]));
        qn::check(mj.inv(w).has_value(), "primes not distinct");
    }
    product_ = {1};
    for (std::uint64_t p : primes) mul_word(product_, p);
    half_ = product_;
    for (std::size_t i = 0; i < half_.size(); ++i)
        half_[i] = (half_[i] >> 1) | (i + 1 < half_.size() ? half_[i + 1] << 63 : 0);

    const std::size_t L = product_.size();
    cofactors_.resize(k);
    cofactor_inverses_.resize(k);
    reciprocals_.resize(k);
    for (std::size_t i = 0; i < k; ++i) {
        // M / p_i by exact division of M by one word: the same value as the product of the
        // other primes, in linear rather than quadratic time.
        std::vector<std::uint64_t> q(L + 1, 0);
        u128 rem = 0;
        for (std::size_t t = L; t-- > 0;) {
            const u128 cur = (rem << 64) | product_[t];
            q[t] = static_cast<std::uint64_t>(cur / primes[i]);
            rem = cur % primes[i];
        }
        const auto& mi = moduli_[i];
        std::uint64_t e = 0;
        for (std::size_t t = L; t-- > 0;) e = mi.reduce_wide(e, q[t]);
        const auto inv = mi.inv(e);
        qn::check(inv.has_value(), "primes not distinct");
        cofactors_[i] = std::move(q);
        cofactor_inverses_[i] = *inv;
        reciprocals_[i] = 1.0 / static_cast<double>(primes[i]);
    }
    garner_ = L <= SMALL_WORDS && k <= SMALL_PRIMES &&
              std::all_of(primes.begin(), primes.end(), [](std::uint64_t p) { return p < GARNER_LIMIT; });
    small_ = garner_ && L <= 2 && (L < 2 || product_[1] < (std::uint64_t{1} << 63));
    if (small_) {
        product128_ = static_cast<u128>(L > 1 ? product_[1] : 0) << 64 | product_[0];
        half128_ = product128_ >> 1;
    }
    if (garner_) {
        // Garner's constants: p_0 ... p_(i-1) mod p_j for i < j, and (p_0 ... p_(j-1))^-1 mod
        // p_j with its Shoup quotient.
        garner_constants(moduli_, primes, garner_prefixes_, garner_inverses_);
        for (std::size_t j = 0; j < k; ++j)
            garner_inverse_quotients_.push_back(nmod::shoup_quotient(garner_inverses_[j], primes[j]));
        if (std::all_of(primes.begin(), primes.end(), [](std::uint64_t p) { return p < (std::uint64_t{1} << 32); }))
            for (const std::uint64_t p : primes) garner_barrett_.emplace_back(p);
        // Only the first L words of each are read, and 2^64 mod p_j by the Barrett road.
        garner_word_powers_.resize(k * SMALL_WORDS);
        for (std::size_t j = 0; j < k; ++j) {
            const auto pw = nmod::word_powers(moduli_[j], std::max<std::size_t>(L, 2));
            std::copy(pw.begin(), pw.end(), garner_word_powers_.begin() + static_cast<std::ptrdiff_t>(j * SMALL_WORDS));
        }
        // At most SMALL_WORDS digits of 62 bits: their at most 7 products of 124 bits sum
        // exactly in 128.
        paired_ = k >= 2 && (k + 1) / 2 <= SMALL_WORDS &&
                  std::all_of(primes.begin(), primes.end(), [](std::uint64_t p) { return p < (std::uint64_t{1} << 31); });
        if (paired_) {
            std::vector<std::uint64_t> q;
            for (std::size_t i = 0; i < k; i += 2) {
                if (i + 1 < k) {
                    const auto& mb = moduli_[i + 1];
                    const auto inv = mb.inv(mb.reduce(primes[i]));
                    qn::check(inv.has_value(), "primes not distinct");
                    pair_inverses_.push_back(*inv);
                    pair_inverse_quotients_.push_back(nmod::shoup_quotient(*inv, primes[i + 1]));
                    q.push_back(primes[i] * primes[i + 1]);
                } else {
                    q.push_back(primes[i]);
                }
            }
            for (const std::uint64_t d : q) digit_moduli_.emplace_back(d);
            garner_constants(digit_moduli_, q, digit_prefixes_, digit_inverses_);
        }
        constexpr std::size_t W = SMALL_WORDS + 1;
        garner_products_.assign((k + 1) * W, 0);
        garner_products_[0] = 1;
        for (std::size_t j = 0; j < k; ++j) {
            const std::uint64_t* a = garner_products_.data() + j * W;
            std::uint64_t* b = garner_products_.data() + (j + 1) * W;
            std::uint64_t carry = 0;
            for (std::size_t t = 0; t < L; ++t) {
                const u128 z = static_cast<u128>(a[t]) * primes[j] + carry;
                b[t] = static_cast<std::uint64_t>(z);
                carry = static_cast<std::uint64_t>(z >> 64);
            }
        }
    }
}

std::vector<std::uint64_t> MultiCrt::residues_with(const BigInt& x,
                                                   std::span<const std::vector<std::uint64_t>> tables) const {
    const std::size_t count = std::min(moduli_.size(), tables.size());
    mpz_srcptr z = x.raw();
    const std::size_t nw = mpz_size(z);
    const std::uint64_t* words = nw ? mpz_limbs_read(z) : nullptr;
    std::vector<std::uint64_t> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& m = moduli_[i];
        const auto& table = tables[i];
        const std::size_t len = std::min(table.size(), nw);
        // The sum of word products held exactly in 192 bits: 128 bits plus a carry count.
        u128 sum = 0;
        std::uint64_t carries = 0;
        for (std::size_t j = 0; j < len; ++j) {
            const u128 t = static_cast<u128>(words[j]) * table[j];
            sum += t;
            carries += sum < t;
        }
        std::uint64_t r = m.reduce_wide(sum);
        if (carries != 0) {
            const std::uint64_t two64 = m.reduce_wide(m.reduce(1), 0);
            const std::uint64_t two128 = m.mul(two64, two64);
            r = m.add(r, m.mul(two128, m.reduce(carries)));
        }
        if (mpz_sgn(z) < 0 && r != 0) r = m.n() - r;
        out[i] = r;
    }
    return out;
}

// out = the representative in (-M/2, M/2] of x in [0, M), given as len(M) words.
[[gnu::always_inline]] inline void MultiCrt::set_symmetric(std::span<const std::uint64_t> x, BigInt& out) const {
    if (cmp_words(x, half_) <= 0) {
        set_words(out, x, false);
        return;
    }
    // M - x for M / 2 < x < M.
    std::uint64_t neg[SMALL_WORDS + 1];
    std::copy(product_.begin(), product_.end(), neg);
    const std::span<std::uint64_t> ns(neg, product_.size());
    sub_span(ns, x);
    set_words(out, ns, true);
}

// The same value as reconstruct_into by Garner's mixed-radix form, on words kept on the stack,
// for products of at most SMALL_WORDS words: x = v_0 + p_0 (v_1 + p_1 (v_2 + ...)) with digits
// v_j < p_j, so 0 <= x < M, then the symmetric representative. For a few word primes this
// costs about k^2 / 2 word products where the cofactor sum costs k (len(M) + 1) and its vectors.
[[gnu::always_inline]] inline void MultiCrt::small_words(std::span<const std::uint64_t> residues, std::uint64_t* x) const {
    const std::size_t k = moduli_.size();
    std::uint64_t v[SMALL_PRIMES];
    v[0] = moduli_[0].reduce(residues[0]);
    for (std::size_t j = 1; j < k; ++j) {
        const auto& m = moduli_[j];
        // The mixed-radix value of the digits so far, modulo p_j: the sum of v_i times
        // p_0 ... p_(i-1) mod p_j, exact in 128 bits (each product is below 2^122, at most 63
        // of them), reduced once.
        const std::uint64_t* pre = garner_prefixes_.data() + j * (j - 1) / 2;
        u128 sum = 0;
        for (std::size_t i = 0; i < j; ++i) sum += static_cast<u128>(v[i]) * pre[i];
        std::uint64_t a;
        if (!garner_barrett_.empty()) {
            // Below 2^32 each product is below 2^64, so the high word counts at most 63 carries:
            // a = (lo mod p + hi (2^64 mod p)) mod p, below 2^39 before its last reduction.
            const nmod::Barrett& b = garner_barrett_[j];
            a = b.reduce(static_cast<std::uint64_t>(sum));
            const auto hi = static_cast<std::uint64_t>(sum >> 64);
            if (hi != 0) a = b.reduce(a + hi * garner_word_powers_[j * SMALL_WORDS + 1]);
        } else {
            a = m.reduce_wide(sum);
        }
        v[j] = nmod::shoup_mul(m.sub(m.reduce(residues[j]), a), garner_inverses_[j], garner_inverse_quotients_[j], m.n());
    }
    mixed_radix_words(moduli_, v, k, x);
}

// x = y mod p_0 ... p_(c-1) in [0, M_c), then for each further prime j the digit
// v_j = (r_j - x) (p_0 ... p_(j-1))^-1 mod p_j and x := x + v_j p_0 ... p_(j-1): the same x in
// [0, M) as Garner's form over all primes, whose first c digits are those of y.
[[gnu::always_inline]] inline void MultiCrt::extend_words(std::span<const std::uint64_t> y, bool negative, std::size_t c,
                                                        std::span<const std::uint64_t> residues, std::uint64_t* x) const {
    const std::size_t k = moduli_.size();
    qn::check(garner_ && c >= 1 && c < k && residues.size() >= k, "extension outside the word road");
    constexpr std::size_t W = SMALL_WORDS + 1;
    std::size_t ylen = y.size();
    while (ylen > 0 && y[ylen - 1] == 0) --ylen;
    qn::check(ylen <= product_.size(), "value too large for its primes");
    // Every partial sum lies below M, so L words hold it.
    const std::size_t L = product_.size();
    if (!negative || ylen == 0) {
        std::copy(y.begin(), y.begin() + static_cast<std::ptrdiff_t>(ylen), x);
    } else {
        // M_c - |y| for y < 0.
        const std::uint64_t* mc = garner_products_.data() + c * W;
        std::uint64_t borrow = 0;
        for (std::size_t t = 0; t < L; ++t) {
            const std::uint64_t b = t < ylen ? y[t] : 0;
            const u128 d = static_cast<u128>(mc[t]) - b - borrow;
            x[t] = static_cast<std::uint64_t>(d);
            borrow = static_cast<std::uint64_t>(d >> 64) & 1;
        }
    }
    for (std::size_t j = c; j < k; ++j) {
        const auto& m = moduli_[j];
        // x mod p_j from the word powers: L products below 2^125 each, exact in 128 bits.
        const std::uint64_t* pw = garner_word_powers_.data() + j * SMALL_WORDS;
        u128 sum = 0;
        for (std::size_t t = 0; t < L; ++t) sum += static_cast<u128>(x[t]) * pw[t];
        const std::uint64_t e = m.reduce_wide(sum);
        const std::uint64_t v = nmod::shoup_mul(m.sub(m.reduce(residues[j]), e), garner_inverses_[j],
                                                garner_inverse_quotients_[j], m.n());
        const std::uint64_t* pj = garner_products_.data() + j * W;
        std::uint64_t carry = 0;
        for (std::size_t t = 0; t < L; ++t) {
            const u128 z = static_cast<u128>(pj[t]) * v + x[t] + carry;
            x[t] = static_cast<std::uint64_t>(z);
            carry = static_cast<std::uint64_t>(z >> 64);
        }
    }
}

void MultiCrt::extend_into(std::span<const std::uint64_t> y, bool negative, std::size_t c,
                           std::span<const std::uint64_t> residues, BigInt& out) const {
    std::uint64_t x[SMALL_WORDS + 1] = {};
    extend_words(y, negative, c, residues, x);
    set_symmetric(std::span<const std::uint64_t>(x, product_.size()), out);
}

__int128 MultiCrt::extend_i128(__int128 y, std::size_t c, std::span<const std::uint64_t> residues) const {
    qn::check(small_, "extension outside the word road");
    const std::size_t k = moduli_.size();
    qn::check(c >= 1 && c < k && residues.size() >= k, "extension outside the word road");
    constexpr std::size_t W = SMALL_WORDS + 1;
    auto prefix = [&](std::size_t j) {
        const std::uint64_t* pj = garner_products_.data() + j * W;
        return static_cast<u128>(pj[1]) << 64 | pj[0];
    };
    // extend_words on two words: every partial sum lies below M < 2^127.
    const u128 mag = qn::magnitude(y);
    if (mag <= prefix(c) / 2) {
        u128 x = y < 0 && mag != 0 ? prefix(c) - mag : mag;
        for (std::size_t j = c; j < k; ++j) {
            const auto& m = moduli_[j];
            const std::uint64_t v = nmod::shoup_mul(m.sub(m.reduce(residues[j]), m.reduce_wide(x)), garner_inverses_[j],
                                                    garner_inverse_quotients_[j], m.n());
            x += prefix(j) * v;
        }
        return x > half128_ ? -static_cast<__int128>(product128_ - x) : static_cast<__int128>(x);
    }
    const std::uint64_t words[2] = {static_cast<std::uint64_t>(mag), static_cast<std::uint64_t>(mag >> 64)};
    std::uint64_t x[SMALL_WORDS + 1] = {};
    extend_words(std::span<const std::uint64_t>(words, 2), y < 0, c, residues, x);
    return symmetric_i128(x);
}

// x in [0, M) as the representative in (-M/2, M/2], for M < 2^127 (two words).
__int128 MultiCrt::symmetric_i128(const std::uint64_t* x) const {
    const u128 v = static_cast<u128>(x[1]) << 64 | x[0];
    return v > half128_ ? -static_cast<__int128>(product128_ - v) : static_cast<__int128>(v);
}

// The same value by Garner's form over the pair products q_i: each pair's residue first
// (x = a + p (((b - a) p^-1) mod p') for residues a, b modulo p, p'), then the digits modulo
// the q_i, then the Horner pass over them.
[[gnu::always_inline]] inline void MultiCrt::paired_words(std::span<const std::uint64_t> residues, std::uint64_t* x) const {
    const std::size_t k = moduli_.size();
    const std::size_t n = digit_moduli_.size();
    std::uint64_t v[SMALL_WORDS];
    std::uint64_t r[SMALL_WORDS];
    for (std::size_t i = 0, d = 0; i < k; i += 2, ++d) r[d] = pair_residue(residues, i);
    v[0] = r[0];
    for (std::size_t j = 1; j < n; ++j) {
        const auto& m = digit_moduli_[j];
        const std::uint64_t* pre = digit_prefixes_.data() + j * (j - 1) / 2;
        u128 sum = 0;
        for (std::size_t i = 0; i < j; ++i) sum += static_cast<u128>(v[i]) * pre[i];
        v[j] = m.mul(m.sub(r[j], m.reduce_wide(sum)), digit_inverses_[j]);
    }
    mixed_radix_words(digit_moduli_, v, n, x);
}

// The general Garner roads for reconstruct_i128.
__int128 MultiCrt::reconstruct_i128_words(std::span<const std::uint64_t> residues) const {
    qn::check(small_ && residues.size() >= moduli_.size(), "reconstruction outside the word road");
    std::uint64_t x[SMALL_WORDS + 1] = {};
    if (paired_)
        paired_words(residues, x);
    else
        small_words(residues, x);
    return symmetric_i128(x);
}

// The constants of the first two primes, with M = p_0 p_1.
MultiCrt::Pair MultiCrt::first_pair() const {
    const std::uint64_t q = moduli_[0].n() * moduli_[1].n();
    return Pair{moduli_[0].n(), moduli_[1].n(), pair_inverses_[0], pair_inverse_quotients_[0], q, q >> 1};
}

std::optional<MultiCrt::Pair> MultiCrt::pair() const {
    if (!paired_ || moduli_.size() != 2 || moduli_[0].n() >= 2 * moduli_[1].n()) return std::nullopt;
    return first_pair();
}

std::optional<MultiCrt::Triple> MultiCrt::triple() const {
    if (!paired_ || moduli_.size() != 3 || moduli_[0].n() >= 2 * moduli_[1].n()) return std::nullopt;
    // The second digit's modulus is p_2 alone, its inverse that of q modulo p_2.
    const Pair two = first_pair();
    const std::uint64_t p2 = moduli_[2].n();
    return Triple{two, nmod::Barrett(p2), two.M, digit_inverses_[1], nmod::shoup_quotient(digit_inverses_[1], p2),
                  product128_, half128_};
}

std::optional<MultiCrt::Quad> MultiCrt::quad() const {
    if (!paired_ || moduli_.size() != 4 || moduli_[0].n() >= 2 * moduli_[1].n() || moduli_[2].n() >= 2 * moduli_[3].n())
        return std::nullopt;
    const std::uint64_t q1 = digit_moduli_[1].n();
    const Pair lo = first_pair();
    if (lo.M >= 2 * q1) return std::nullopt;
    const Pair hi{moduli_[2].n(), moduli_[3].n(), pair_inverses_[1], pair_inverse_quotients_[1], q1, q1 >> 1};
    // The second digit's inverse is that of q_0 modulo q_1.
    return Quad{lo, hi, digit_inverses_[1], nmod::shoup_quotient(digit_inverses_[1], q1), product128_, half128_};
}

BigInt MultiCrt::reconstruct(std::span<const std::uint64_t> residues) const {
    BigInt out;
    Scratch s;
    reconstruct_into(residues, out, s);
    return out;
}

void MultiCrt::reconstruct_into(std::span<const std::uint64_t> residues, BigInt& out, Scratch& s) const {
    const std::size_t k = moduli_.size();
    qn::check(k > 0, "reconstruction needs at least one prime");
    qn::check(residues.size() >= k, "fewer residues than primes");
    const std::size_t L = product_.size();
    if (garner_) {
        std::uint64_t x[SMALL_WORDS + 1] = {};
        if (paired_)
            paired_words(residues, x);
        else
            small_words(residues, x);
        set_symmetric(std::span<const std::uint64_t>(x, L), out);
        return;
    }
    s.lo.assign(L + 2, 0);
    s.hi.assign(L + 2, 0);
    double sum = 0.0;
    for (std::size_t i = 0; i < k; ++i) {
        const auto& m = moduli_[i];
        const std::uint64_t e = m.mul(m.reduce(residues[i]), cofactor_inverses_[i]);
        sum += static_cast<double>(e) * reciprocals_[i];
        const auto& c = cofactors_[i];
        for (std::size_t t = 0; t <= L; ++t) {
            const u128 p = static_cast<u128>(e) * c[t];
            s.lo[t] += static_cast<std::uint64_t>(p);
            s.hi[t + 1] += static_cast<std::uint64_t>(p >> 64);
        }
    }
    // x = sum of e_i M_i with one carry propagation.
    std::vector<std::uint64_t>& x = s.x;
    x.resize(L + 2);
    u128 carry = 0;
    for (std::size_t t = 0; t < L + 2; ++t) {
        // lo[t] and hi[t] are each below k * 2^64, so the sum cannot overflow 2^128.
        carry += s.lo[t];
        carry += s.hi[t];
        x[t] = static_cast<std::uint64_t>(carry);
        carry >>= 64;
    }
    // x / M = sum of e_i / p_i, so floor(s) estimates the quotient; the rounding error of k
    // terms below 1 stays below 1 for k < 2^26, so one correction down suffices.
    std::uint64_t q = qn::saturating_u64(std::floor(sum));
    std::vector<std::uint64_t>& h = s.h;
    auto times_m = [&](std::uint64_t f) {
        h.assign(product_.begin(), product_.end());
        mul_word(h, f);
    };
    times_m(q);
    if (cmp_words(x, h) < 0) {
        if (q > 0) --q;
        times_m(q);
    }
    sub_span(x, h);
    while (cmp_words(x, product_) >= 0) sub_span(x, product_);
    if (cmp_words(x, half_) <= 0) {
        set_words(out, x, false);
        return;
    }
    // M - x, in h.
    h.assign(product_.begin(), product_.end());
    h.resize(std::max(h.size(), x.size()), 0);
    sub_span(h, x);
    set_words(out, h, true);
}

}  // namespace crt

namespace crt {

namespace {

// Primes per leaf of the product tree: the leaf sums are a few words long, below where a
// multiplication gains from the tree.
constexpr std::size_t CHUNK = 8;

}  // namespace

TreeCrt::TreeCrt(std::span<const std::uint64_t> primes) {
    const std::size_t k = primes.size();
    moduli_.reserve(k);
    for (std::uint64_t p : primes) moduli_.emplace_back(p);
    // Leaves: the chunk products and, per prime, its cofactor in its chunk.
    std::vector<BigInt> leaves;
    chunk_cofactors_.resize(k);
    for (std::size_t c = 0; c < k; c += CHUNK) {
        const std::size_t e = std::min(k, c + CHUNK);
        BigInt prod(1);
        for (std::size_t i = c; i < e; ++i) prod *= BigInt(primes[i]);
        for (std::size_t i = c; i < e; ++i) {
            BigInt cof(1);
            for (std::size_t j = c; j < e; ++j)
                if (j != i) cof *= BigInt(primes[j]);
            chunk_cofactors_[i] = std::move(cof);
        }
        leaves.push_back(std::move(prod));
    }
    if (leaves.empty()) leaves.emplace_back(1);
    levels_.push_back(std::move(leaves));
    while (levels_.back().size() > 1) {
        interrupt::poll();
        const auto& below = levels_.back();
        std::vector<BigInt> up;
        up.reserve((below.size() + 1) / 2);
        for (std::size_t j = 0; j + 1 < below.size(); j += 2) {
            BigInt t;
            bigint::mul_into(t.raw(), below[j].raw(), below[j + 1].raw());
            up.push_back(std::move(t));
        }
        if (below.size() % 2 == 1) up.push_back(below.back());
        levels_.push_back(std::move(up));
    }
    half_ = product() >> 1;
    // Down the tree: the cofactor M / P of every node P, kept modulo P.
    std::vector<BigInt> cof{BigInt(0)};
    if (!levels_.back().front().is_one()) cof.front() = BigInt(1);
    for (std::size_t l = levels_.size() - 1; l-- > 0;) {
        interrupt::poll();
        const auto& nodes = levels_[l];
        std::vector<BigInt> next(nodes.size());
        for (std::size_t j = 0; j < nodes.size(); ++j) {
            const BigInt& parent = cof[j / 2];
            const std::size_t sib = j ^ 1;
            BigInt t = parent;
            if (sib < nodes.size()) t *= nodes[sib];
            mpz_mod(t.raw(), t.raw(), nodes[j].raw());
            next[j] = std::move(t);
        }
        cof = std::move(next);
    }
    inverses_.resize(k);
    for (std::size_t i = 0; i < k; ++i) {
        const auto& m = moduli_[i];
        // M / p_i = (M / chunk) * (chunk / p_i).
        const std::uint64_t a = cof[i / CHUNK].mod_u64(m);
        const std::uint64_t b = chunk_cofactors_[i].mod_u64(m);
        const auto inv = m.inv(m.mul(a, b));
        qn::check(inv.has_value(), "primes not distinct");
        inverses_[i] = *inv;
    }
}

BigInt TreeCrt::reconstruct(std::span<const std::uint64_t> residues) const {
    const std::size_t k = moduli_.size();
    qn::check(k > 0, "reconstruction needs at least one prime");
    qn::check(residues.size() >= k, "fewer residues than primes");
    // x = sum of e_i M / p_i with e_i = r_i (M / p_i)^-1 mod p_i, summed up the tree: a
    // node's sum is its left sum times the right product plus its right sum times the left
    // product.
    std::vector<BigInt> sums(levels_[0].size());
    for (std::size_t i = 0; i < k; ++i) {
        const auto& m = moduli_[i];
        const std::uint64_t e = m.mul(m.reduce(residues[i]), inverses_[i]);
        bigint::w64::addmul(sums[i / CHUNK].raw(), chunk_cofactors_[i].raw(), e);
    }
    BigInt t;
    for (std::size_t l = 1; l < levels_.size(); ++l) {
        const auto& below = levels_[l - 1];
        std::vector<BigInt> up(levels_[l].size());
        for (std::size_t j = 0; j + 1 < below.size(); j += 2) {
            BigInt& s = up[j / 2];
            bigint::mul_into(s.raw(), sums[j].raw(), below[j + 1].raw());
            bigint::mul_into(t.raw(), sums[j + 1].raw(), below[j].raw());
            s += t;
        }
        if (below.size() % 2 == 1) up.back() = std::move(sums.back());
        sums = std::move(up);
    }
    BigInt x = std::move(sums.front());
    mpz_mod(x.raw(), x.raw(), product().raw());
    if (x > half_) x -= product();
    return x;
}

}  // namespace crt
