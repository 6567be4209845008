#include "nf/embed.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "arith/lll.hpp"
#include "arith/zmat.hpp"
#include "arith/fixed.hpp"
#include "core/interrupt.hpp"
#include "core/text.hpp"
#include "horner_limbs.hpp"

namespace nf {

namespace {

std::uint64_t basis_bits(const Order& o) {
    std::uint64_t m = 0;
    bool any = false;
    for (const auto& row : o.basis())
        for (const auto& x : row) {
            m = std::max(m, x.bits());
            any = true;
        }
    return any ? m : 1;
}

// max over the roots of ceil(log2(max(|re|, |im|, 1))), 1 without roots: from the doubles,
// and where a root passes their range, from its centre in the isolation.
std::uint64_t root_bits(const Embeddings& e) {
    if (e.roots.empty()) return 1;
    std::uint64_t bits = 0;
    for (std::size_t k = 0; k < e.roots.size(); ++k) {
        const CDouble& r = e.roots[k];
        if (std::isinf(r.re) || std::isinf(r.im)) {
            // ceil(log2(m / 2^b)) for an integer m > 2^b is the bit length of m - 1, less b.
            const roots::Root& R = e.isolated.roots[e.root_index[k]];
            const BigInt m = std::max(R.re.abs(), R.im.abs()) - BigInt(1);
            bits = std::max<std::uint64_t>(bits, m.bits() > e.isolated.bits ? m.bits() - e.isolated.bits : 0);
            continue;
        }
        const double v = std::fmax(std::fmax(std::fabs(r.re), std::fabs(r.im)), 1.0);   // NaN ignored
        const double c = std::ceil(std::log2(v));
        bits = std::max<std::uint64_t>(bits, static_cast<std::uint64_t>(std::clamp(c, 0.0, 4294967295.0)));
    }
    return bits;
}

// The precision of the roots behind the reduced basis of o (reduce_order).
std::uint64_t reduction_precision(const Order& o, const Embeddings& e) {
    return 2 * (static_cast<std::uint64_t>(o.n()) * root_bits(e) + basis_bits(o)) + 160;
}

}  // namespace

qn::Result<Embeddings> Embeddings::make(const Order& o) {
    auto iso = roots::isolate(o.f(), 64);
    if (!iso) return qn::err(iso.error());
    return make_with(o, *iso, std::make_shared<Refined>());
}

qn::Result<Embeddings> Embeddings::make(const Order& o, const Embeddings& same_field) {
    return make_with(o, same_field.isolated, same_field.refined_);
}

qn::Result<Embeddings> Embeddings::places(const Order& o) {
    auto iso = roots::isolate(o.f(), 64);
    if (!iso) return qn::err(iso.error());
    return make_with(o, *iso, std::make_shared<Refined>(), false);
}

qn::Result<Embeddings> Embeddings::make_with(const Order& o, const roots::Isolated& isolated, std::shared_ptr<Refined> refined,
                                             bool values) {
    const std::size_t n = o.n();
    Embeddings e;
    e.isolated = isolated;
    e.refined_ = std::move(refined);
    std::vector<std::size_t> real, complex;
    for (std::size_t i = 0; i < e.isolated.roots.size(); ++i) {
        const roots::Root& r = e.isolated.roots[i];
        if (r.real) real.push_back(i);
        else if (r.im.is_positive()) complex.push_back(i);
    }
    const auto& R = e.isolated.roots;
    std::stable_sort(real.begin(), real.end(), [&](std::size_t a, std::size_t b) { return R[a].re < R[b].re; });
    std::stable_sort(complex.begin(), complex.end(), [&](std::size_t a, std::size_t b) {
        if (R[a].re != R[b].re) return R[a].re < R[b].re;
        return R[a].im < R[b].im;
    });
    e.r1 = real.size();
    e.r2 = complex.size();
    if (e.r1 + 2 * e.r2 != n)
        return qn::err("the roots of the defining polynomial: " + std::to_string(e.r1) + " real and " +
                       std::to_string(e.r2) + " complex pairs, degree " + std::to_string(n));
    e.root_index = real;
    e.root_index.insert(e.root_index.end(), complex.begin(), complex.end());
    for (const std::size_t i : e.root_index)
        e.roots.push_back({real::to_f64(R[i].re, e.isolated.bits), real::to_f64(R[i].im, e.isolated.bits)});
    // n E + M bounds the bits of the terms of the Horner sums; 96 more.
    const std::uint64_t prec = static_cast<std::uint64_t>(n) * root_bits(e) + basis_bits(o) + 96;
    if (prec > std::numeric_limits<std::uint32_t>::max()) return qn::err("the embeddings need more than 2^32 bits");
    // A new isolation is refined at once to the precision of the reduced basis, which nearly
    // always follows; the precision here is then only rounded down from it.
    const std::uint64_t reduction = reduction_precision(o, e);
    if (reduction <= std::numeric_limits<std::uint32_t>::max() && e.unrefined()) (void)e.roots_hp(o.f(), static_cast<std::uint32_t>(reduction));
    if (!values) return e;
    auto hp = e.roots_hp(o.f(), static_cast<std::uint32_t>(prec));
    if (!hp) return qn::err(hp.error());
    const double den = o.den().to_f64();
    // x / 2^prec / den in doubles; where x / 2^prec or den passes the double range (a basis
    // over a denominator past 2^1024, as that of the field of x^2 - 3^2001 is) from the
    // mantissas and exponents of both.
    const auto value = [&](const BigInt& x) {
        const double v = real::to_f64(x, static_cast<std::uint32_t>(prec));
        if (std::isfinite(v) && std::isfinite(den)) return v / den;
        if (x.is_zero()) return 0.0;
        long ex = 0, ed = 0;
        const double mx = mpz_get_d_2exp(&ex, x.raw()), md = mpz_get_d_2exp(&ed, o.den().raw());
        const double shift = static_cast<double>(ex) - static_cast<double>(ed) - static_cast<double>(prec);
        return std::ldexp(mx / md, static_cast<int>(std::clamp(shift, -4000.0, 4000.0)));
    };
    e.basis_values.assign(n, std::vector<CDouble>(e.root_index.size()));
    for (std::size_t j = 0; j < n; ++j)
        for (std::size_t k = 0; k < e.root_index.size(); ++k) {
            const roots::Complex z = embed::eval_fixed(o.basis()[j], (*hp)[k], prec);
            e.basis_values[j][k] = {value(z.re), value(z.im)};
        }
    return e;
}

namespace {

double to_double(const BigInt& x) { return x.to_f64(); }
double to_double(std::int64_t x) { return static_cast<double>(x); }   // correctly rounded, as to_f64

}  // namespace

std::vector<CDouble> Embeddings::sigma(const Elem& x) const { return sigma_of(x); }

std::vector<CDouble> Embeddings::sigma(std::span<const std::int64_t> x) const { return sigma_of(x); }

template <class Coords>
std::vector<CDouble> Embeddings::sigma_of(const Coords& x) const {
    std::vector<CDouble> out(r1 + r2);
    const std::size_t len = std::min(basis_values.size(), x.size());
    for (std::size_t j = 0; j < len; ++j) {
        const double v = to_double(x[j]);
        if (v == 0) continue;
        const std::size_t places = std::min(out.size(), basis_values[j].size());
        for (std::size_t k = 0; k < places; ++k) {
            out[k].re += v * basis_values[j][k].re;
            out[k].im += v * basis_values[j][k].im;
        }
    }
    return out;
}

bool Embeddings::unrefined() const {
    if (!refined_) return true;
    const std::lock_guard<std::mutex> hold(refined_->lock);
    return !refined_->best;
}

std::vector<roots::Complex> Embeddings::in_embedding_order(const std::vector<roots::Complex>& c) const {
    std::vector<roots::Complex> out;
    out.reserve(root_index.size());
    for (const std::size_t i : root_index) out.push_back(c[i]);
    return out;
}

qn::Result<std::vector<roots::Complex>> Embeddings::roots_hp(const Poly& f, std::uint32_t bits) const {
    // A refinement of I to b bits works at max(I.bits, b + H + 64) bits (H the bit length of
    // the largest coefficient) and ends with every point within a few units of its root, so
    // one at least that precise rounds down to the same b bits, up to a carry that a root
    // within 2^-(H + 60) of a multiple of 2^-b could cause.
    const bool sharp = isolated.bits >= bits && std::all_of(isolated.roots.begin(), isolated.roots.end(), [&](const roots::Root& r) {
        return r.err < (BigInt(1) << (isolated.bits - bits));
    });
    if (sharp || !refined_) {
        auto refined = roots::refine(f, isolated, bits);
        if (!refined) return qn::err(refined.error());
        return in_embedding_order(refined->centers(bits));
    }
    std::uint64_t h = 0;
    for (const BigInt& c : f) h = std::max(h, c.bits());
    const std::uint64_t fresh = std::max<std::uint64_t>(isolated.bits, bits + h + 64);
    const std::lock_guard<std::mutex> hold(refined_->lock);
    auto& best = refined_->best;
    if (!best || best->bits < fresh) {
        auto refined = roots::refine(f, best ? *best : isolated, bits);
        if (!refined) return qn::err(refined.error());
        best = std::move(refined).value();
    }
    return in_embedding_order(best->centers(bits));
}

std::vector<BigInt> Embeddings::log_embedding(const Order& o, const Elem& x, const std::vector<roots::Complex>& at,
                                              std::uint32_t bits) const {
    const Poly v = zlin::vec_mat(x, o.basis());
    const BigInt den2 = o.den() * o.den();
    // A rational x (a constant numerator) has one image c 2^bits at every root, as every
    // Horner step before the last floors 0: its logarithm is found once.
    const bool rational = std::all_of(v.begin() + std::min<std::ptrdiff_t>(1, static_cast<std::ptrdiff_t>(v.size())), v.end(),
                                      [](const BigInt& c) { return c.is_zero(); });
    std::vector<BigInt> out;
    out.reserve(at.size());
    BigInt first;
    for (std::size_t i = 0; i < at.size(); ++i) {
        BigInt L;
        if (rational && i > 0) {
            L = first;
        } else {
            const roots::Complex z = embed::eval_fixed(v, at[i], bits);
            BigInt s = z.re * z.re;
            addmul(s, z.im, z.im);
            s >>= bits;
            BigInt q = den2.is_one() ? std::move(s) : s / den2;
            if (q < 1) q = BigInt(1);
            L = real::ln_fixed(q, bits);
            if (rational) first = L;
        }
        out.push_back(i < r1 ? L >> 1 : std::move(L));
    }
    return out;
}

namespace embed {

// The precision from which a complex product takes three big multiplications instead of four.
constexpr std::uint64_t THREE_PRODUCTS_BITS = 1024;

namespace {

using namespace limbs;

// Horner steps i-1, ..., 0 on (re, im) in GMP integers.
void horner_mpz(const std::vector<BigInt>& c, const roots::Complex& z, std::uint64_t p, std::size_t i, BigInt& re,
                BigInt& im) {
    // Scratch integers of the thread, which keep their allocations from call to call.
    struct Scratch {
        BigInt t, ni, cs, sum, diff, k1;
    };
    thread_local Scratch scratch;
    BigInt& t = scratch.t;
    BigInt& ni = scratch.ni;
    BigInt& cs = scratch.cs;
    // In place on reused temporaries; at a real point the imaginary part stays 0.
    const bool real = z.im.is_zero();
    // From about a thousand bits on, (re + i im)(a + i b) in three products: k1 = a (re + im),
    // re a - im b = k1 - im (a + b) and re b + im a = k1 + re (b - a), exact before the shift.
    const bool three = !real && p >= THREE_PRODUCTS_BITS;
    BigInt& sum = scratch.sum;
    BigInt& diff = scratch.diff;
    BigInt& k1 = scratch.k1;
    if (three) {
        mpz_add(sum.raw(), z.re.raw(), z.im.raw());
        mpz_sub(diff.raw(), z.im.raw(), z.re.raw());
    }
    while (i-- > 0) {
        if (three) {
            mpz_add(t.raw(), re.raw(), im.raw());
            bigint::mul_into(k1.raw(), t.raw(), z.re.raw());
            bigint::mul_into(ni.raw(), re.raw(), diff.raw());
            mpz_add(ni.raw(), ni.raw(), k1.raw());
            bigint::mul_into(t.raw(), im.raw(), sum.raw());
            mpz_sub(t.raw(), k1.raw(), t.raw());
            mpz_fdiv_q_2exp(im.raw(), ni.raw(), p);
        } else {
            bigint::mul_into(t.raw(), re.raw(), z.re.raw());
            if (!real) {
                mpz_submul(t.raw(), im.raw(), z.im.raw());
                bigint::mul_into(ni.raw(), re.raw(), z.im.raw());
                mpz_addmul(ni.raw(), im.raw(), z.re.raw());
                mpz_fdiv_q_2exp(im.raw(), ni.raw(), p);
            }
        }
        mpz_fdiv_q_2exp(re.raw(), t.raw(), p);
        mpz_mul_2exp(cs.raw(), c[i].raw(), p);
        mpz_add(re.raw(), re.raw(), cs.raw());
    }
}

}  // namespace

roots::Complex eval_fixed(const std::vector<BigInt>& c, const roots::Complex& z, std::uint64_t p) {
    BigInt re, im;
    std::size_t i = c.size();
    const std::size_t zn = std::max(mpz_size(z.re.raw()), mpz_size(z.im.raw()));
    // At small precision the steps run on the stack, with the same floors; once a value
    // outgrows the arrays the rest goes on in GMP integers.
    if (p < THREE_PRODUCTS_BITS && zn < HORNER_LIMBS / 2 && i > 0) {
        const bool real = z.im.is_zero();
        const std::size_t w = static_cast<std::size_t>(p / 64);
        HornerInt R, I, zr, zi, t, u, x;
        horner_load(zr, z.re.raw());
        horner_load(zi, z.im.raw());
        R.n = I.n = 0;
        R.neg = I.neg = false;
        for (; i > 0; --i) {
            const std::size_t cn = mpz_size(c[i - 1].raw());
            if (std::max(R.n, I.n) + zn + 1 >= HORNER_LIMBS || cn + w + 2 >= HORNER_LIMBS) break;
            if (real) {
                horner_mul(t, R, zr);
                horner_floor(R, t, p);
            } else {
                horner_times_z(R, I, zr, zi, p, t, u, x);
            }
            horner_add_shifted(R, c[i - 1].raw(), p);
        }
        horner_store(re.raw(), R);
        horner_store(im.raw(), I);
    }
    if (i > 0) horner_mpz(c, z, p, i, re, im);
    return {std::move(re), std::move(im)};
}

namespace {

// The factor of each place in the weighted image: e^(w_k) at a real place, sqrt(2) e^(w_k) at
// a complex one.
std::vector<double> place_scales(const Embeddings& e, const std::vector<double>& weights) {
    std::vector<double> t(e.r1 + e.r2);
    for (std::size_t k = 0; k < t.size(); ++k) {
        const double g = k < weights.size() ? std::exp(2 * weights[k]) : 1.0;
        const double c = k < e.r1 ? 1.0 : 2.0;
        t[k] = std::sqrt(g * c);
    }
    return t;
}

// The iteration limit of the weighted reduction, and the trace threshold.
constexpr std::size_t MAX_ITERATIONS = 20000;
constexpr std::size_t TRACE_ITERATIONS = 1000;
constexpr double DELTA = 0.99;
constexpr double ETA = 0.51;

}  // namespace

namespace {

// a -= q b; false when the result leaves the type.
bool sub_mul(BigInt& a, const BigInt& q, const BigInt& b) {
    submul(a, q, b);
    return true;
}
bool sub_mul(std::int64_t& a, std::int64_t q, std::int64_t b) {
    std::int64_t t;
    return !__builtin_mul_overflow(q, b, &t) && !__builtin_sub_overflow(a, t, &a);
}

// The weighted image of x: the scaled sigma_k(x) at a real place, the scaled (Re, Im) at a
// complex one, written to out (r1 + 2 r2 entries); sigma summed as Embeddings::sigma sums it,
// into a reused buffer.
template <class Int>
void image_of(const std::vector<Int>& x, const Embeddings& e, const std::vector<double>& scales, std::vector<CDouble>& s,
              double* out) {
    s.assign(e.r1 + e.r2, CDouble{});
    const std::size_t len = std::min(e.basis_values.size(), x.size());
    for (std::size_t j = 0; j < len; ++j) {
        const double t = to_double(x[j]);
        if (t == 0) continue;
        const std::size_t places = std::min(s.size(), e.basis_values[j].size());
        for (std::size_t k = 0; k < places; ++k) {
            s[k].re += t * e.basis_values[j][k].re;
            s[k].im += t * e.basis_values[j][k].im;
        }
    }
    std::size_t at = 0;
    for (std::size_t k = 0; k < s.size(); ++k) {
        const double t = scales[k];
        out[at++] = s[k].re * t;
        if (k >= e.r1) out[at++] = s[k].im * t;
    }
}

double dot(const double* a, const double* b, std::size_t len) {
    double s = 0;
    for (std::size_t t = 0; t < len; ++t) s += a[t] * b[t];
    return s;
}

// The weighted reduction of the rows b in place, on big integers or on 64-bit words; false
// when a word entry would overflow (the caller then repeats it on big integers, which
// takes every step the same way, since both see the same exact rows and the same doubles).
// The images, mu and the inner products sit in flat arrays, row after row.
template <class Int>
bool reduce_weighted(std::vector<std::vector<Int>>& b, const Embeddings& e, const std::vector<double>& scales) {
    const std::size_t m = b.size();
    const std::size_t dim = e.r1 + 2 * e.r2;
    std::vector<double> v(m * dim);
    const auto row = [&](std::size_t i) { return v.data() + i * dim; };
    std::vector<CDouble> buf;
    for (std::size_t i = 0; i < m; ++i) image_of(b[i], e, scales, buf, row(i));
    std::vector<double> mu(m * m, 0.0);
    std::vector<double> B(m, 0.0);
    // The inner products of the images, computed once per change of either row (a dot product
    // is the same double either way round): low[r][j] = v_r . v_j for j < lim[r], own[r] =
    // v_r . v_r when has_own[r].
    std::vector<double> low(m * m, 0.0);
    std::vector<double> own(m, 0.0);
    std::vector<std::size_t> lim(m, 0);
    std::vector<char> has_own(m, 0);
    const auto MU = [&](std::size_t i, std::size_t j) -> double& { return mu[i * m + j]; };
    const auto LOW = [&](std::size_t i, std::size_t j) -> double& { return low[i * m + j]; };
    const auto self_dot = [&](std::size_t k) {
        if (!has_own[k]) {
            own[k] = dot(row(k), row(k), dim);
            has_own[k] = 1;
        }
        return own[k];
    };
    B[0] = std::max(self_dot(0), 0.0);
    const auto gs = [&](std::size_t k) {
        double* const muk = &mu[k * m];
        double* const lowk = &low[k * m];
        for (std::size_t j = 0; j < k; ++j) {
            if (j == lim[k]) {
                lowk[j] = dot(row(k), row(j), dim);
                lim[k] = j + 1;
            }
            const double* const muj = &mu[j * m];
            double s = lowk[j];
            for (std::size_t i = 0; i < j; ++i) s = s - (muj[i] * muk[i]) * B[i];
            muk[j] = B[j] > 0 ? s / B[j] : 0.0;
        }
        double bk = self_dot(k);
        for (std::size_t j = 0; j < k; ++j) bk = bk - muk[j] * muk[j] * B[j];
        B[k] = bk > 0 ? bk : 0.0;   // a NaN becomes 0
    };
    // Row k changed: its products, and those of later rows with it, are stale.
    const auto forget = [&](std::size_t k) {
        lim[k] = 0;
        has_own[k] = 0;
        for (std::size_t r = k + 1; r < m; ++r) lim[r] = std::min(lim[r], k);
    };
    // Rows k - 1 (a) and k (b) exchanged: b keeps its products with the rows below, a its own
    // and the one with b.
    const auto exchange = [&](std::size_t k) {
        const std::size_t la = lim[k - 1], lb = lim[k];
        std::swap_ranges(low.begin() + static_cast<std::ptrdiff_t>((k - 1) * m), low.begin() + static_cast<std::ptrdiff_t>(k * m),
                         low.begin() + static_cast<std::ptrdiff_t>(k * m));
        std::swap(own[k - 1], own[k]);
        std::swap(has_own[k - 1], has_own[k]);
        lim[k - 1] = std::min(lb, k - 1);
        if (la >= k - 1 && lb >= k) {
            LOW(k, k - 1) = LOW(k - 1, k - 1);
            lim[k] = k;
        } else {
            lim[k] = std::min(la, k - 1);
        }
        for (std::size_t r = k + 1; r < m; ++r) lim[r] = std::min(lim[r], k - 1);
    };
    std::size_t k = 1, iterations = 0;
    // Set when row k's Gram-Schmidt data is already current: after a swap at k + 1, which
    // computed it and changed nothing it depends on since.
    bool current = false;
    while (k < m && iterations < MAX_ITERATIONS) {
        interrupt::poll();
        ++iterations;
        if (!current) gs(k);
        current = false;
        bool changed = false;
        for (std::size_t j = k; j-- > 0;) {
            if (!(std::fabs(MU(k, j)) > ETA)) continue;
            const double q = std::round(MU(k, j));
            std::int64_t Q = 0;
            if (!std::isnan(q))
                Q = q >= 9.2233720368547758e18 ? std::numeric_limits<std::int64_t>::max()
                    : q <= -9.2233720368547758e18 ? std::numeric_limits<std::int64_t>::min()
                                                   : static_cast<std::int64_t>(q);
            const Int bq(Q);
            const std::size_t len = std::min(b[k].size(), b[j].size());
            for (std::size_t t = 0; t < len; ++t)
                if (!sub_mul(b[k][t], bq, b[j][t])) return false;
            double* const muk = &mu[k * m];
            const double* const muj = &mu[j * m];
            for (std::size_t i = 0; i < j; ++i) muk[i] = muk[i] - muj[i] * q;
            MU(k, j) = MU(k, j) - q;
            changed = true;
        }
        if (changed) {
            image_of(b[k], e, scales, buf, row(k));
            forget(k);
            gs(k);
        }
        if (B[k] < (DELTA - MU(k, k - 1) * MU(k, k - 1)) * B[k - 1]) {
            std::swap(b[k], b[k - 1]);
            std::swap_ranges(row(k - 1), row(k), row(k));
            exchange(k);
            gs(k - 1);
            current = k - 1 >= 1;
            k = std::max<std::size_t>(k - 1, 1);
        } else {
            ++k;
        }
    }
    if (iterations > TRACE_ITERATIONS && qn::env_switch("TLX_LLLITER"))
        std::fprintf(stderr, "      lll: %zu iterations (k = %zu)\n", iterations, m);
    return true;
}

}  // namespace

namespace {

template <class Int>
std::vector<std::vector<double>> gram_of(const std::vector<std::vector<Int>>& rows, const Embeddings& e,
                                         const std::vector<double>& weights) {
    const std::size_t m = rows.size();
    const std::size_t dim = e.r1 + 2 * e.r2;
    const std::vector<double> scales = place_scales(e, weights);
    std::vector<double> v(m * dim);
    std::vector<CDouble> buf;
    for (std::size_t i = 0; i < m; ++i) image_of(rows[i], e, scales, buf, v.data() + i * dim);
    std::vector<std::vector<double>> g(m, std::vector<double>(m));
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j <= i; ++j) g[i][j] = g[j][i] = dot(v.data() + i * dim, v.data() + j * dim, dim);
    return g;
}

}  // namespace

std::vector<std::vector<double>> weighted_gram(const std::vector<Elem>& rows, const Embeddings& e, const std::vector<double>& weights) {
    return gram_of(rows, e, weights);
}

std::vector<std::vector<double>> weighted_gram(const std::vector<std::vector<std::int64_t>>& rows, const Embeddings& e,
                                               const std::vector<double>& weights) {
    return gram_of(rows, e, weights);
}

std::optional<std::vector<std::vector<std::int64_t>>> lll_weighted_words(const std::vector<Elem>& basis, const Embeddings& e,
                                                                         const std::vector<double>& weights) {
    const std::size_t m = basis.size();
    // Ideal bases mostly have word-sized entries: the reduction then runs on words, without
    // an allocation per operation.
    std::vector<std::vector<std::int64_t>> w(m);
    for (std::size_t i = 0; i < m; ++i) {
        w[i].reserve(basis[i].size());
        for (const BigInt& x : basis[i]) {
            const auto t = x.to_i64();
            if (!t) return std::nullopt;
            w[i].push_back(*t);
        }
    }
    if (m <= 1) return w;
    if (!reduce_weighted(w, e, place_scales(e, weights))) return std::nullopt;
    return w;
}

std::vector<Elem> lll_weighted(const std::vector<Elem>& basis, const Embeddings& e, const std::vector<double>& weights) {
    const std::size_t m = basis.size();
    if (m <= 1) return basis;
    if (auto w = lll_weighted_words(basis, e, weights)) {
        std::vector<Elem> out(m);
        for (std::size_t i = 0; i < m; ++i) out[i].assign((*w)[i].begin(), (*w)[i].end());
        return out;
    }
    std::vector<Elem> b = basis;
    reduce_weighted(b, e, place_scales(e, weights));
    return b;
}

qn::Result<Order> reduce_order(const Order& o) {
    if (o.n() == 1) return o;
    auto emb = Embeddings::make(o);
    if (!emb) return qn::err(emb.error());
    return reduce_order(o, *emb);
}

qn::Result<Order> reduce_order(const Order& o, const Embeddings& e) {
    const std::size_t n = o.n();
    if (n == 1) return o;
    const Embeddings* emb = &e;
    const std::uint64_t p1 = static_cast<std::uint64_t>(n) * root_bits(*emb) + basis_bits(o);
    const std::uint64_t prec = reduction_precision(o, *emb);
    if (prec > std::numeric_limits<std::uint32_t>::max()) return qn::err("the reduced order needs more than 2^32 bits");
    auto hp = emb->roots_hp(o.f(), static_cast<std::uint32_t>(prec));
    if (!hp) return qn::err(hp.error());
    // Rows of about 2^(p1 + 80) times the embeddings of w_j (sqrt(2) times the real and
    // imaginary parts at complex places), then the unit vector e_j.
    const std::int64_t shift_signed = static_cast<std::int64_t>(o.den().bits() + prec) - static_cast<std::int64_t>(p1 + 80);
    const std::uint64_t s = shift_signed > 0 ? static_cast<std::uint64_t>(shift_signed) : 0;
    const BigInt C(1518500249);   // floor(sqrt(2) 2^30)
    std::vector<lll::Row> rows(n);
    for (std::size_t j = 0; j < n; ++j) {
        for (std::size_t k = 0; k < hp->size(); ++k) {
            const roots::Complex z = eval_fixed(o.basis()[j], (*hp)[k], prec);
            if (k < emb->r1) {
                rows[j].push_back(z.re >> s);
            } else {
                rows[j].push_back((C * z.re) >> (s + 30));
                rows[j].push_back((C * z.im) >> (s + 30));
            }
        }
        for (std::size_t t = 0; t < n; ++t) rows[j].emplace_back(t == j ? 1 : 0);
    }
    // The unit block makes the rows independent: no rank test is needed before the reduction.
    const std::vector<lll::Row> R = lll::reduce(std::move(rows)).rows;
    zlin::ZMatrix U;
    for (const auto& row : R) {
        qn::check(row.size() >= 2 * n, "reduce_order: a reduced row shorter than the lattice");
        U.emplace_back(row.begin() + static_cast<std::ptrdiff_t>(n), row.end());
    }
    zmat::ZMat u{{}, n, n};
    for (const auto& row : U) u.entries.insert(u.entries.end(), row.begin(), row.end());
    if (R.size() != n || !zmat::det(u).abs().is_one()) return o;
    zlin::ZMatrix B2(n, zlin::ZRow(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t t = 0; t < n; ++t) {
            if (U[i][t].is_zero()) continue;
            for (std::size_t c = 0; c < n; ++c) addmul(B2[i][c], U[i][t], o.basis()[t][c]);
        }
    return Order::make(o.f(), std::move(B2), o.den());
}

}  // namespace embed

}  // namespace nf
