#include "arith/fixed.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/error.hpp"

namespace real {

namespace {

// Guard bits: the working precision of a logarithm is bits + WORK_GUARD, and its tables are
// computed TABLE_GUARD bits above that.
constexpr std::uint32_t WORK_GUARD = 24;
constexpr std::uint32_t TABLE_GUARD = 16;
constexpr std::size_t TABLE_SIZE = 256;

struct LnTables {
    std::vector<BigInt> a;   // ln(1 + i/256) at prec bits
    std::vector<BigInt> b;   // ln(1 + j/65536) at prec bits
    std::uint32_t prec;
};

// Each cache counts its replacements, so that a thread can keep what it last read and reuse
// it without the lock while the count is unchanged.
struct LnTablesCache {
    std::mutex lock;
    std::shared_ptr<const LnTables> tables;
    std::atomic<std::uint64_t> generation{0};
};
LnTablesCache& ln_tables_cache() {
    static LnTablesCache cache;
    return cache;
}

struct Ln2Cache {
    std::mutex lock;
    std::optional<std::pair<std::uint32_t, BigInt>> value;
    std::atomic<std::uint64_t> generation{0};
};
Ln2Cache& ln2_cache() {
    static Ln2Cache cache;
    return cache;
}

BigInt pow2(std::uint64_t e) { return BigInt(1) << e; }

std::shared_ptr<const LnTables> build_tables(std::uint32_t bits) {
    const std::uint32_t P = bits + WORK_GUARD + TABLE_GUARD;
    const BigInt one = pow2(P);
    auto t = std::make_shared<LnTables>();
    t->a.reserve(TABLE_SIZE);
    t->b.reserve(TABLE_SIZE);
    for (std::uint64_t i = 0; i < TABLE_SIZE; ++i) {
        // The fourth root of 1 + i/256 keeps the series argument below 0.09.
        const BigInt v = one + ((BigInt(i) << P) >> 8);
        const BigInt r = (((v << P).sqrt()) << P).sqrt();
        const BigInt x = ((r - one) << P) / (r + one);
        t->a.push_back((two_atanh(x, P) * BigInt(4)) >> TABLE_GUARD);
    }
    for (std::uint64_t j = 0; j < TABLE_SIZE; ++j) {
        // 2 atanh(j / (131072 + j)) = ln(1 + j/65536).
        const BigInt x = (BigInt(j) << P) / BigInt(j + 131072);
        t->b.push_back(two_atanh(x, P) >> TABLE_GUARD);
    }
    t->prec = bits + WORK_GUARD;
    return t;
}

// What one thread last read from the caches, and the scratch integers of its logarithms
// (which keep their allocations from call to call).
struct LnThreadState {
    std::shared_ptr<const LnTables> tables;
    std::uint64_t tables_generation = 0;
    BigInt ln2;
    std::uint32_t ln2_bits = 0;
    std::uint64_t ln2_generation = 0;
    BigInt m, acc, num, den, t, t2, term, q, sum, w, lo, hi;
};
LnThreadState& thread_state() {
    thread_local LnThreadState state;
    return state;
}

// The tables with precision at least bits + 24: the cached ones, replaced by new ones built at
// bits when they are less precise.
const LnTables& tables_for(LnThreadState& st, std::uint32_t bits) {
    auto& cache = ln_tables_cache();
    if (st.tables && st.tables_generation == cache.generation.load(std::memory_order_acquire) &&
        st.tables->prec >= bits + WORK_GUARD)
        return *st.tables;
    std::lock_guard<std::mutex> g(cache.lock);
    if (!cache.tables || cache.tables->prec < bits + WORK_GUARD) {
        cache.tables = build_tables(bits);
        cache.generation.fetch_add(1, std::memory_order_release);
    }
    st.tables = cache.tables;
    st.tables_generation = cache.generation.load(std::memory_order_relaxed);
    return *st.tables;
}

// ln 2 at bits: the cached value shifted down when it is at least as precise, else computed
// at bits and cached.
const BigInt& ln2_at(LnThreadState& st, std::uint32_t bits) {
    auto& cache = ln2_cache();
    if (st.ln2_generation != 0 && st.ln2_generation == cache.generation.load(std::memory_order_acquire) &&
        st.ln2_bits == bits)
        return st.ln2;
    std::lock_guard<std::mutex> g(cache.lock);
    if (!cache.value || cache.value->first < bits) {
        // 2 atanh(1/3) = ln 2, at the working precision, then brought down to bits.
        const std::uint32_t Q = bits + WORK_GUARD;
        BigInt y = pow2(Q) / BigInt(3), S(0);
        std::uint64_t k = 1;
        const BigInt nine(9);
        while (!y.is_zero()) {
            S += y / BigInt(k);
            y = y / nine;
            k += 2;
        }
        cache.value = std::make_pair(bits, ((S >> 16) * BigInt(2)) >> 8);
        cache.generation.fetch_add(1, std::memory_order_release);
    }
    mpz_fdiv_q_2exp(st.ln2.raw(), cache.value->second.raw(), cache.value->first - bits);
    st.ln2_bits = bits;
    st.ln2_generation = cache.generation.load(std::memory_order_relaxed);
    return st.ln2;
}

// Bits pos .. pos + count - 1 of a non-negative m (count < 64).
std::uint64_t bits_at(mpz_srcptr m, std::uint64_t pos, unsigned count) {
    const std::uint64_t w = pos / 64, o = pos % 64;
    std::uint64_t v = mpz_getlimbn(m, static_cast<mp_size_t>(w)) >> o;
    if (o + count > 64) v |= mpz_getlimbn(m, static_cast<mp_size_t>(w + 1)) << (64 - o);
    return v & ((std::uint64_t{1} << count) - 1);
}

// Up to this many limbs of t the series runs on limb arrays on the stack.
constexpr std::size_t SMALL_LIMBS = 12;

// x = (a b) >> bits for the na- and nb-limb magnitudes a, b (na >= nb >= 1) on the scratch
// product p (na + nb limbs); returns the limb count of x (0 for x = 0), at most na + nb.
std::size_t mul_shift(mp_limb_t* x, const mp_limb_t* a, std::size_t na, const mp_limb_t* b, std::size_t nb,
                      std::uint32_t bits, mp_limb_t* p) {
    mpn_mul(p, a, static_cast<mp_size_t>(na), b, static_cast<mp_size_t>(nb));
    std::size_t n = na + nb;
    const std::size_t drop = bits / 64;
    if (drop >= n) return 0;
    n -= drop;
    if (bits % 64 != 0)
        mpn_rshift(x, p + drop, static_cast<mp_size_t>(n), bits % 64);
    else
        std::copy(p + drop, p + drop + n, x);
    while (n > 0 && x[n - 1] == 0) --n;
    return n;
}

// two_atanh for 0 <= t < 2^bits of at most SMALL_LIMBS limbs, step by step the same
// truncated series on limb arrays.
void atanh_small(mpz_ptr sum, mpz_srcptr t, std::uint32_t bits) {
    const std::size_t tn = mpz_size(t);
    if (tn == 0) {
        mpz_set_ui(sum, 0);
        return;
    }
    mp_limb_t t2[2 * SMALL_LIMBS], term[2 * SMALL_LIMBS], q[2 * SMALL_LIMBS], p[4 * SMALL_LIMBS];
    mp_limb_t acc[2 * SMALL_LIMBS + 1] = {};
    const mp_limb_t* tp = mpz_limbs_read(t);
    const std::size_t t2n = mul_shift(t2, tp, tn, tp, tn, bits, p);
    std::copy(tp, tp + tn, term);
    std::size_t termn = tn;
    // The sum stays below 2 t: tn + 1 limbs hold it.
    const std::size_t accn = tn + 1;
    for (unsigned long k = 1; termn != 0; k += 2) {
        mpn_divrem_1(q, 0, term, static_cast<mp_size_t>(termn), k);
        std::size_t qn = termn;
        while (qn > 0 && q[qn - 1] == 0) --qn;
        if (qn > 0) mpn_add(acc, acc, static_cast<mp_size_t>(accn), q, static_cast<mp_size_t>(qn));
        if (t2n == 0) break;
        termn = termn >= t2n ? mul_shift(term, term, termn, t2, t2n, bits, p) : mul_shift(term, t2, t2n, term, termn, bits, p);
    }
    std::size_t n = accn;
    while (n > 0 && acc[n - 1] == 0) --n;
    mp_limb_t* out = mpz_limbs_write(sum, static_cast<mp_size_t>(n + 1));
    const mp_limb_t carry = n > 0 ? mpn_lshift(out, acc, static_cast<mp_size_t>(n), 1) : 0;
    out[n] = carry;
    mpz_limbs_finish(sum, static_cast<mp_size_t>(n + 1));
}

// sum = two_atanh(t, bits) on the caller's scratch integers t2, term and q.
void atanh_into(mpz_ptr sum, mpz_srcptr t, std::uint32_t bits, mpz_ptr t2, mpz_ptr term, mpz_ptr q) {
    if (mpz_sgn(t) >= 0 && mpz_size(t) <= SMALL_LIMBS && mpz_sizeinbase(t, 2) <= bits) {
        atanh_small(sum, t, bits);
        return;
    }
    bigint::mul_into(t2, t, t);
    mpz_fdiv_q_2exp(t2, t2, bits);
    mpz_set(term, t);
    mpz_set_ui(sum, 0);
    for (unsigned long k = 1; mpz_sgn(term) != 0; k += 2) {
        mpz_tdiv_q_ui(q, term, k);
        mpz_add(sum, sum, q);
        bigint::mul_into(term, term, t2);
        mpz_fdiv_q_2exp(term, term, bits);
    }
    mpz_mul_2exp(sum, sum, 1);
}

// t = floor((m - 2^Q) 2^Q / (m + 2^Q)), (m - 1) / (m + 1) at Q bits for m at Q bits, on the
// caller's scratch num (which may be t) and den.
void atanh_argument(mpz_ptr t, mpz_srcptr m, std::uint32_t Q, mpz_ptr num, mpz_ptr den) {
    const std::size_t mn = mpz_size(m);
    if (mpz_sgn(m) > 0 && mn <= SMALL_LIMBS && mpz_sizeinbase(m, 2) == Q + 1) {
        // On limb arrays: m - 2^Q is m without its top bit, m + 2^Q adds 2^Q.
        const std::size_t qw = Q / 64, qb = Q % 64;
        mp_limb_t d[SMALL_LIMBS + 1] = {}, n[3 * SMALL_LIMBS + 2] = {}, q[3 * SMALL_LIMBS + 2], r[SMALL_LIMBS + 1];
        const mp_limb_t* mp = mpz_limbs_read(m);
        std::copy(mp, mp + mn, d);
        const mp_limb_t top = mp_limb_t{1} << qb;
        d[mn] = mpn_add_1(d + qw, d + qw, static_cast<mp_size_t>(mn - qw), top);
        std::size_t dn = mn + 1;
        while (dn > 0 && d[dn - 1] == 0) --dn;
        // n = (m - 2^Q) 2^Q.
        std::copy(mp, mp + mn, n + qw);
        n[qw + qw] &= ~top;
        std::size_t nn = qw + mn;
        if (qb != 0) {
            n[nn] = mpn_lshift(n + qw, n + qw, static_cast<mp_size_t>(mn), static_cast<unsigned>(qb));
            ++nn;
        }
        while (nn > 0 && n[nn - 1] == 0) --nn;
        if (nn < dn) {
            mpz_set_ui(t, 0);
            return;
        }
        mpn_tdiv_qr(q, r, 0, n, static_cast<mp_size_t>(nn), d, static_cast<mp_size_t>(dn));
        std::size_t tn = nn - dn + 1;
        while (tn > 0 && q[tn - 1] == 0) --tn;
        mp_limb_t* out = mpz_limbs_write(t, static_cast<mp_size_t>(std::max<std::size_t>(tn, 1)));
        std::copy(q, q + tn, out);
        mpz_limbs_finish(t, static_cast<mp_size_t>(tn));
        return;
    }
    mpz_set_ui(den, 1);
    mpz_mul_2exp(den, den, Q);
    mpz_sub(num, m, den);
    mpz_mul_2exp(num, num, Q);
    mpz_add(den, m, den);
    mpz_tdiv_q(t, num, den);
}

// The series of ln_fixed sums about Q/34 truncated terms. Its floor at 24 bits below Q is
// found faster from an approximation with a proven error: eleven more table steps of 4 bits
// (ln(1 + j/2^c) for c = 20, 24, ..., 60) leave an argument below 2^-61, where the series
// needs about Q/122 terms. When the approximation lies too close to a multiple of 2^24 to
// decide the floor, the exact truncated series runs instead.
constexpr std::uint32_t FINE_FIRST = 20;
constexpr std::uint32_t FINE_STEP = 4;
constexpr std::uint32_t FINE_STEPS = 11;
constexpr std::size_t FINE_SIZE = 16;
// Below this working precision the exact series is cheap enough; above the other bound the
// table entries' own error would no longer stay below 2^16 units at their precision.
constexpr std::uint32_t FINE_MIN_PREC = 640;
constexpr std::uint32_t FINE_MAX_PREC = 1u << 17;

struct FineTables {
    std::vector<std::vector<BigInt>> f;   // f[s][j] = ln(1 + j/2^(20 + 4s)) at prec bits
    std::uint32_t prec;
};

struct FineTablesCache {
    std::mutex lock;
    std::shared_ptr<const FineTables> tables;
};
FineTablesCache& fine_tables_cache() {
    static FineTablesCache cache;
    return cache;
}

const FineTables& fine_tables_for(std::uint32_t Q) {
    thread_local std::shared_ptr<const FineTables> seen;
    if (seen && seen->prec >= Q) return *seen;
    auto& cache = fine_tables_cache();
    std::lock_guard<std::mutex> g(cache.lock);
    if (!cache.tables || cache.tables->prec < Q) {
        // Built TABLE_GUARD bits above the stored precision: 2 atanh(j / (2^(c+1) + j)) = ln(1 + j/2^c).
        const std::uint32_t P = Q + TABLE_GUARD;
        auto t = std::make_shared<FineTables>();
        t->f.resize(FINE_STEPS);
        for (std::uint32_t s = 0; s < FINE_STEPS; ++s) {
            const std::uint32_t c = FINE_FIRST + FINE_STEP * s;
            t->f[s].reserve(FINE_SIZE);
            for (std::uint64_t j = 0; j < FINE_SIZE; ++j) {
                BigInt u;
                mpz_set_ui(u.raw(), j);
                mpz_mul_2exp(u.raw(), u.raw(), P);
                mpz_tdiv_q_ui(u.raw(), u.raw(), static_cast<unsigned long>((std::uint64_t{1} << (c + 1)) + j));
                t->f[s].push_back(two_atanh(u, P) >> TABLE_GUARD);
            }
        }
        t->prec = Q;
        cache.tables = std::move(t);
    }
    seen = cache.tables;
    return *seen;
}

// floor((two_atanh(t, Q) + acc) / 2^24) for t = floor((m - 2^Q) 2^Q / (m + 2^Q)), the value
// ln_fixed keeps, without summing the series at t; false when the approximation cannot decide.
//
// Error bounds, in units of 2^-Q, with l(y) = 2^Q ln(y / 2^Q) and V = 2^Q 2 atanh(t / 2^Q):
// - every term of two_atanh is truncated downward, and with the argument below 2^-17 each of
//   its at most Q/34 + 1 terms loses less than 3 + 2^-13, the omitted tail less than 2.001, so
//   V - 6.001 (Q/34 + 1) - 4.01 <= two_atanh(t, Q) <= V;
// - t is the exact quotient less at most 1 and 2 atanh has slope below 2.0001 there, so
//   l(m) - 2.0001 <= V <= l(m);
// - each of the eleven finer steps truncates the mantissa (at most 1) and takes a table entry
//   (the series at Q + 16 bits, off by far less than 2^16 units there, so at most 2 after its
//   floor, and one more floor for the sum: at most 3 per step), the final quotient costs at
//   most 2.0001, and its series, whose products of t^2 by a term of b bits keep only t^2's top
//   b bits (less than one more unit per term), at most 8.01 (Q/122 + 1) + 8.
// Together |W - two_atanh(t, Q)| stays below 0.25 Q + 90 for the approximation W, far inside
// the margin Q/2 + 256.
bool fine_series_floor(LnThreadState& st, std::uint32_t Q, BigInt& out) {
    const FineTables& fine = fine_tables_for(Q);
    mpz_ptr mm = st.num.raw();
    mpz_ptr w = st.w.raw();
    mpz_set(mm, st.m.raw());
    mpz_set_ui(w, 0);
    for (std::uint32_t s = 0; s < FINE_STEPS; ++s) {
        const std::uint32_t c = FINE_FIRST + FINE_STEP * s;
        // 2^Q <= m < 2^Q (1 + 2^-(c-4)): the 4 bits below 2^-c index the table.
        const std::uint64_t j = bits_at(mm, Q - c, FINE_STEP);
        if (j == 0) continue;
        mpz_mul_2exp(mm, mm, c);
        mpz_tdiv_q_ui(mm, mm, static_cast<unsigned long>((std::uint64_t{1} << c) + j));
        mpz_add(w, w, fine.f[s][j].raw());
    }
    mpz_fdiv_q_2exp(w, w, fine.prec - Q);
    mpz_add(w, w, st.acc.raw());
    // t = (m - 1) / (m + 1) at Q bits for the reduced m.
    mpz_ptr t = st.t.raw();
    mpz_ptr den = st.den.raw();
    atanh_argument(t, mm, Q, t, den);
    // The series with each product cut to the bits the shrinking term can use.
    mpz_ptr t2 = st.t2.raw();
    mpz_ptr term = st.term.raw();
    mpz_ptr q = st.q.raw();
    mpz_ptr sum = st.sum.raw();
    mpz_ptr t2s = den;
    bigint::mul_into(t2, t, t);
    mpz_fdiv_q_2exp(t2, t2, Q);
    mpz_swap(term, t);
    mpz_set_ui(sum, 0);
    for (unsigned long k = 1; mpz_sgn(term) != 0; k += 2) {
        mpz_tdiv_q_ui(q, term, k);
        mpz_add(sum, sum, q);
        const std::uint64_t cut = Q - mpz_sizeinbase(term, 2);
        mpz_fdiv_q_2exp(t2s, t2, cut);
        bigint::mul_into(term, term, t2s);
        mpz_fdiv_q_2exp(term, term, Q - cut);
    }
    mpz_addmul_ui(w, sum, 2);
    mpz_ptr lo = st.lo.raw();
    mpz_ptr hi = st.hi.raw();
    const unsigned long margin = Q / 2 + 256;
    mpz_sub_ui(lo, w, margin);
    mpz_add_ui(hi, w, margin);
    mpz_fdiv_q_2exp(lo, lo, WORK_GUARD);
    mpz_fdiv_q_2exp(hi, hi, WORK_GUARD);
    if (mpz_cmp(lo, hi) != 0) return false;
    mpz_set(out.raw(), lo);
    return true;
}

}  // namespace

double to_f64(const BigInt& x, std::uint32_t bits) {
    const std::uint64_t L = x.bits();
    const std::uint64_t s = L > 60 ? L - 60 : 0;
    // y = x >> s (a floor) read from the limbs: the magnitude's bits s .. s + 59, plus one
    // for a negative x with a bit set below s. |y| <= 2^60, so the conversion rounds once.
    mpz_srcptr v = x.raw();
    const std::uint64_t w = s / 64, o = s % 64;
    std::uint64_t top = mpz_getlimbn(v, static_cast<mp_size_t>(w)) >> o;
    if (o != 0 && w + 1 < static_cast<std::uint64_t>(mpz_size(v)))
        top |= mpz_getlimbn(v, static_cast<mp_size_t>(w + 1)) << (64 - o);
    const bool negative = mpz_sgn(v) < 0;
    if (negative && s > 0 && mpz_scan1(v, 0) < s) ++top;
    const double g = negative ? -static_cast<double>(static_cast<std::int64_t>(top)) : static_cast<double>(static_cast<std::int64_t>(top));
    const std::int64_t e = static_cast<std::int64_t>(s) - static_cast<std::int64_t>(bits);
    if (e > 1100) return std::copysign(INFINITY, g);
    if (e < -1200) return std::copysign(0.0, g);
    const std::int64_t h = e / 2;
    return std::ldexp(std::ldexp(g, static_cast<int>(h)), static_cast<int>(e - h));
}

BigInt two_atanh(const BigInt& t, std::uint32_t bits) {
    BigInt sum, t2, term, q;
    atanh_into(sum.raw(), t.raw(), bits, t2.raw(), term.raw(), q.raw());
    return sum;
}

BigInt ln_fixed(const BigInt& x, std::uint32_t bits) {
    qn::check(x.is_positive(), "assertion failed: x.is_positive()");
    LnThreadState& st = thread_state();
    const LnTables& tables = tables_for(st, bits);
    const std::uint32_t Q = bits + WORK_GUARD;
    const std::int64_t k = static_cast<std::int64_t>(x.bits()) - static_cast<std::int64_t>(bits) - 1;
    // The mantissa m in [2^Q, 2^(Q+1)).
    mpz_ptr m = st.m.raw();
    mpz_ptr acc = st.acc.raw();
    if (k >= static_cast<std::int64_t>(WORK_GUARD)) {
        mpz_fdiv_q_2exp(m, x.raw(), static_cast<mp_bitcnt_t>(k - WORK_GUARD));
    } else {
        // x 2^(24 - k) is exact for k < 24.
        mpz_mul_2exp(m, x.raw(), static_cast<mp_bitcnt_t>(WORK_GUARD - k));
    }
    mpz_set_ui(acc, 0);
    // Division by 1 + i/256 at Q bits: floor(m 2^Q / ((256 + i) 2^(Q-8))) = floor(m 2^8 / (256 + i)).
    // m >> (Q - 8) lies in [256, 512), so i is its bits Q-8 .. Q-1.
    const std::uint64_t i1 = bits_at(m, bits + 16, 8);
    if (i1 != 0) {
        mpz_mul_2exp(m, m, 8);
        mpz_tdiv_q_ui(m, m, static_cast<unsigned long>(256 + i1));
        mpz_set(acc, tables.a[i1].raw());
    }
    // Now m >> (Q - 16) lies in [65536, 65792).
    const std::uint64_t i2 = bits_at(m, bits + 8, 8);
    if (i2 != 0) {
        mpz_mul_2exp(m, m, 16);
        mpz_tdiv_q_ui(m, m, static_cast<unsigned long>(65536 + i2));
        mpz_add(acc, acc, tables.b[i2].raw());
    }
    mpz_fdiv_q_2exp(acc, acc, tables.prec - Q);
    // s = two_atanh(t, Q) + acc with t = (m - 1) / (m + 1) at Q bits; the result keeps s >> 24.
    BigInt s;
    if (Q < FINE_MIN_PREC || Q > FINE_MAX_PREC || !fine_series_floor(st, Q, s)) {
        mpz_ptr t = st.t.raw();
        atanh_argument(t, m, Q, st.num.raw(), st.den.raw());
        atanh_into(s.raw(), t, Q, st.t2.raw(), st.term.raw(), st.q.raw());
        mpz_add(s.raw(), s.raw(), acc);
        mpz_fdiv_q_2exp(s.raw(), s.raw(), WORK_GUARD);
    }
    const BigInt& l2 = ln2_at(st, bits);
    if (k >= 0)
        mpz_addmul_ui(s.raw(), l2.raw(), static_cast<unsigned long>(k));
    else
        mpz_submul_ui(s.raw(), l2.raw(), static_cast<unsigned long>(-k));
    return s;
}

BigInt sqrt_fixed(const BigInt& n, std::uint32_t bits) {
    qn::check(!n.is_negative(), "square root of a negative number");
    return (n << (2 * static_cast<std::uint64_t>(bits))).sqrt();
}

double ln_big(const BigInt& n) {
    const std::uint64_t L = n.bits();
    const std::uint64_t s = L > 60 ? L - 60 : 0;
    return std::log(to_f64(n >> s, 0)) + static_cast<double>(s) * 0.6931471805599453;
}

std::string fixed_to_decimal(const BigInt& x, std::uint32_t bits, std::size_t digits) {
    if (x.is_zero()) return "0";
    const std::size_t d = std::max<std::size_t>(digits, 1);
    const std::string sign = x.is_negative() ? "-" : "";
    const BigInt a = x.abs();
    const BigInt one = BigInt(1) << bits;
    const BigInt half = bits == 0 ? BigInt(0) : BigInt(1) << (bits - 1);
    const BigInt ten(10);
    auto rounded = [&](std::size_t e) { return (a * ten.pow(static_cast<std::uint32_t>(e)) + half) >> bits; };
    auto pad = [](std::string s, std::size_t width) {
        if (s.size() < width) s.insert(0, width - s.size(), '0');
        return s;
    };
    if (a >= one) {
        const std::size_t n = (a >> bits).to_string().size();
        const std::size_t R = d >= n ? d - n : 0;
        std::size_t q = std::max<std::size_t>(R, 1);
        BigInt y = rounded(q);
        if (R >= 2 && y.to_string().size() > d) {
            --q;
            y = rounded(q);
        }
        const std::string g = pad(y.to_string(), q + 1);
        return sign + g.substr(0, g.size() - q) + "." + g.substr(g.size() - q);
    }
    BigInt t = a * ten;
    std::size_t z = 0;
    while (t < one) {
        t *= ten;
        ++z;
    }
    std::string s = rounded(z + d).to_string();
    if (s.size() > d) {
        if (z == 0) return sign + "1." + std::string(std::max<std::size_t>(d - 1, 1), '0');
        --z;
        s = rounded(z + d).to_string();
    }
    const std::string g = pad(s, d);
    if (z >= 4) return sign + g.substr(0, 1) + "." + (g.size() > 1 ? g.substr(1) : "0") + "e-" + std::to_string(z + 1);
    return sign + "0." + std::string(z, '0') + g;
}

}  // namespace real
