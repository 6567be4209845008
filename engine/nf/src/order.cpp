#include "nf/order.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "arith/hnf.hpp"
#include "arith/nmod_poly.hpp"
#include "arith/zmat.hpp"
#include "arith/zpoly.hpp"
#include "bigint/nmod.hpp"
#include "core/interrupt.hpp"
#include "poly/modp.hpp"

namespace nf {

namespace {

zmat::ZMat to_zmat(const zlin::ZMatrix& m, std::size_t cols) {
    zmat::ZMat a{{}, m.size(), cols};
    a.entries.reserve(m.size() * cols);
    for (const auto& row : m) {
        qn::check(row.size() >= cols, "order: a basis row shorter than the degree");
        a.entries.insert(a.entries.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(cols));
    }
    return a;
}

// The multiplication table of o modulo m, table(i, j)[k] at (i n + j) n + k.
std::vector<std::uint64_t> table_mod(const Order& o, const nmod::Modulus& m) {
    const std::size_t n = o.n();
    std::vector<std::uint64_t> t;
    t.reserve(n * n * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            for (const BigInt& c : o.table(i, j)) t.push_back(c.mod_u64(m));
    return t;
}

// sum_j b_j table(i, j) modulo m (e_i b; m below WORD_MODULUS), from table_mod.
std::vector<std::uint64_t> unit_mul_mod(std::size_t i, const std::vector<std::uint64_t>& b, const std::vector<std::uint64_t>& t,
                                        const nmod::Modulus& m) {
    const std::size_t n = b.size();
    std::vector<unsigned __int128> acc(n, 0);
    for (std::size_t j = 0; j < n; ++j) {
        if (b[j] == 0) continue;
        const std::uint64_t* w = t.data() + (i * n + j) * n;
        for (std::size_t k = 0; k < n; ++k) acc[k] += static_cast<unsigned __int128>(b[j]) * w[k];
    }
    std::vector<std::uint64_t> out(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = m.reduce_wide(acc[k]);
    return out;
}

// Moduli below this keep every product of residues below 2^112, so that sums of up to 2^16 of
// them fit 128 bits.
constexpr std::uint64_t WORD_MODULUS = std::uint64_t{1} << 56;

// a b modulo m (below WORD_MODULUS), from table_mod; a and b reduced.
std::vector<std::uint64_t> mul_mod_words(const std::vector<std::uint64_t>& a, const std::vector<std::uint64_t>& b,
                                         const std::vector<std::uint64_t>& t, const nmod::Modulus& m) {
    const std::size_t n = a.size();
    std::vector<unsigned __int128> acc(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i] == 0) continue;
        for (std::size_t j = 0; j < n; ++j) {
            if (b[j] == 0) continue;
            const std::uint64_t ab = m.mul(a[i], b[j]);
            const std::uint64_t* w = t.data() + (i * n + j) * n;
            for (std::size_t k = 0; k < n; ++k) acc[k] += static_cast<unsigned __int128>(ab) * w[k];
        }
    }
    std::vector<std::uint64_t> out(n);
    for (std::size_t k = 0; k < n; ++k) out[k] = m.reduce_wide(acc[k]);
    return out;
}

using i128 = __int128;

// The table entries w_i w_j for i <= j (at i n + j), computed as the big-integer loop below
// computes them but in 128 bits; nothing as soon as a product or a sum would leave 128 bits
// or an entry is not a word, and then the big integers take over.
std::optional<std::vector<Elem>> table_words_exact(const Poly& f, const zlin::ZMatrix& basis, const zmat::ZMat& num,
                                                   const BigInt& divisor) {
    const std::size_t n = f.size() - 1;
    const auto word = [](const BigInt& x) -> std::optional<i128> {
        const auto w = x.to_i64();
        if (!w) return std::nullopt;
        return static_cast<i128>(*w);
    };
    std::vector<i128> fw(n), bw(n * n), nw(n * n);
    for (std::size_t t = 0; t < n; ++t) {
        const auto w = word(f[t]);
        if (!w) return std::nullopt;
        fw[t] = *w;
    }
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t a = 0; a < n; ++a) {
            const auto b = word(basis[i][a]);
            const auto m = word(num.at(i, a));
            if (!b || !m) return std::nullopt;
            bw[i * n + a] = *b;
            nw[i * n + a] = *m;
        }
    const auto dv = word(divisor);
    if (!dv || *dv <= 0) return std::nullopt;
    // a + b c, or nothing on overflow (a product of two words needs no check).
    const auto addmul = [](i128& a, i128 b, i128 c) {
        i128 t;
        const auto fits = [](i128 x) { return x == static_cast<i128>(static_cast<std::int64_t>(x)); };
        if (fits(b) && fits(c)) t = b * c;
        else if (__builtin_mul_overflow(b, c, &t)) return false;
        return !__builtin_add_overflow(a, t, &a);
    };
    std::vector<Elem> out(n * n);
    std::vector<i128> prod(2 * n), c(n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j) {
            interrupt::poll_every(j, 15);
            std::fill(prod.begin(), prod.end(), 0);
            for (std::size_t a = 0; a < n; ++a)
                for (std::size_t b = 0; b < n; ++b)
                    if (!addmul(prod[a + b], bw[i * n + a], bw[j * n + b])) return std::nullopt;
            for (std::size_t k = 2 * n - 1; k >= n; --k) {
                const i128 h = prod[k];
                if (h == static_cast<i128>(static_cast<unsigned __int128>(1) << 127)) return std::nullopt;   // -h would overflow
                prod[k] = 0;
                for (std::size_t t = 0; t < n; ++t)
                    if (!addmul(prod[k - n + t], -h, fw[t])) return std::nullopt;
            }
            std::fill(c.begin(), c.end(), 0);
            for (std::size_t a = 0; a < n; ++a)
                for (std::size_t b = 0; b < n; ++b)
                    if (!addmul(c[b], prod[a], nw[a * n + b])) return std::nullopt;
            Elem e(n);
            for (std::size_t b = 0; b < n; ++b) {
                if (c[b] % *dv != 0) qn::panic("not a ring");
                if (c[b] != 0) e[b] = BigInt(c[b] / *dv);
            }
            out[i * n + j] = std::move(e);
        }
    return out;
}

}  // namespace

Order Order::make(Poly f, zlin::ZMatrix basis, BigInt den) {
    qn::check(f.size() >= 2, "order of a constant polynomial");
    const std::size_t n = f.size() - 1;
    if (!f[n].is_one()) qn::panic("f must be monic");
    qn::check(basis.size() == n && den.is_positive(), "order: n basis rows over a positive denominator");
    // basis^-1 = N / D, so (basis / den)^-1 = den N / D.
    // The identity basis (the equation order) is its own inverse.
    bool identity = den.is_one();
    for (std::size_t i = 0; i < n && identity; ++i) {
        identity = basis[i].size() >= n;
        for (std::size_t j = 0; j < n && identity; ++j) identity = i == j ? basis[i][j].is_one() : basis[i][j].is_zero();
    }
    std::optional<zmat::Fraction> binv;
    if (identity) {
        binv.emplace(zmat::Fraction{zmat::ZMat{{}, n, n}, BigInt(1)});
        binv->num.entries.resize(n * n);
        for (std::size_t i = 0; i < n; ++i) binv->num.at(i, i) = BigInt(1);
    } else {
        binv = zmat::inverse(to_zmat(basis, n));
    }
    if (!binv) qn::panic("singular matrix");
    Order o;
    o.n_ = n;
    o.inv_.assign(n, zlin::QRow(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) o.inv_[i][j] = Rational(binv->num.at(i, j) * den, binv->den);
    // w_i w_j = prod / den^2 in the power basis; its coordinates are prod N / (D den).
    const BigInt divisor = binv->den * den;
    o.table_.assign(n * n, Elem());
    if (auto words = table_words_exact(f, basis, binv->num, divisor)) {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = i; j < n; ++j) {
                o.table_[j * n + i] = (*words)[i * n + j];
                o.table_[i * n + j] = std::move((*words)[i * n + j]);
            }
        o.f_ = std::move(f);
        o.basis_ = std::move(basis);
        o.den_ = std::move(den);
        return o;
    }
    std::vector<BigInt> prod(2 * n);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i; j < n; ++j) {
            interrupt::poll_every(j, 15);
            for (auto& x : prod) x = BigInt(0);
            for (std::size_t a = 0; a < n; ++a) {
                if (basis[i][a].is_zero()) continue;
                for (std::size_t b = 0; b < n; ++b)
                    if (!basis[j][b].is_zero()) addmul(prod[a + b], basis[i][a], basis[j][b]);
            }
            // theta^k = theta^(k-n) (theta^n - f(theta)) from the top down.
            for (std::size_t k = 2 * n - 1; k >= n; --k) {
                if (prod[k].is_zero()) continue;
                const BigInt h = std::move(prod[k]);
                prod[k] = BigInt(0);
                for (std::size_t t = 0; t < n; ++t)
                    if (!f[t].is_zero()) submul(prod[k - n + t], h, f[t]);
            }
            Elem c(n);
            for (std::size_t a = 0; a < n; ++a) {
                if (prod[a].is_zero()) continue;
                for (std::size_t b = 0; b < n; ++b) addmul(c[b], prod[a], binv->num.at(a, b));
            }
            for (BigInt& x : c) {
                auto [q, r] = x.div_rem(divisor);
                if (!r.is_zero()) qn::panic("not a ring");
                x = std::move(q);
            }
            o.table_[j * n + i] = c;
            o.table_[i * n + j] = std::move(c);
        }
    o.f_ = std::move(f);
    o.basis_ = std::move(basis);
    o.den_ = std::move(den);
    return o;
}

Order Order::equation_order(const Poly& f) {
    qn::check(f.size() >= 2, "order of a constant polynomial");
    const std::size_t n = f.size() - 1;
    zlin::ZMatrix id(n, zlin::ZRow(n));
    for (std::size_t i = 0; i < n; ++i) id[i][i] = BigInt(1);
    return make(f, std::move(id), BigInt(1));
}

std::vector<std::int64_t> Order::table_words() const {
    std::vector<std::int64_t> out;
    out.reserve(n_ * n_ * n_);
    for (const Elem& entry : table_)
        for (const BigInt& c : entry) {
            const auto w = c.to_i64();
            if (!w || *w == std::numeric_limits<std::int64_t>::min()) return {};
            out.push_back(*w);
        }
    return out;
}

Elem Order::one() const {
    Elem out(n_);
    for (std::size_t j = 0; j < n_; ++j) out[j] = inv_[0][j].num() / inv_[0][j].den();
    return out;
}

Elem Order::mul(const Elem& a, const Elem& b) const {
    qn::check(a.size() >= n_ && b.size() >= n_, "order: an element with fewer coordinates than the degree");
    Elem out(n_);
    BigInt t;
    for (std::size_t i = 0; i < n_; ++i) {
        if (a[i].is_zero()) continue;
        for (std::size_t j = 0; j < n_; ++j) {
            if (b[j].is_zero()) continue;
            t = a[i] * b[j];
            const Elem& w = table(i, j);
            for (std::size_t k = 0; k < n_; ++k)
                if (!w[k].is_zero()) addmul(out[k], t, w[k]);
        }
    }
    return out;
}

Elem Order::mul_mod(const Elem& a, const Elem& b, const BigInt& m) const {
    Elem out = mul(a, b);
    for (BigInt& x : out) x = x.mod_floor(m);
    return out;
}

BigInt Order::trace(const Elem& x) const {
    qn::check(x.size() >= n_, "order: an element with fewer coordinates than the degree");
    BigInt s(0);
    for (std::size_t i = 0; i < n_; ++i) {
        if (x[i].is_zero()) continue;
        BigInt t(0);
        for (std::size_t k = 0; k < n_; ++k) t += table(i, k)[k];
        addmul(s, x[i], t);
    }
    return s;
}

BigInt Order::disc() const {
    std::vector<BigInt> tr(n_);
    for (std::size_t c = 0; c < n_; ++c)
        for (std::size_t i = 0; i < n_; ++i) tr[c] += table(c, i)[i];
    zmat::ZMat g{{}, n_, n_};
    g.entries.resize(n_ * n_);
    for (std::size_t a = 0; a < n_; ++a)
        for (std::size_t b = 0; b < n_; ++b) {
            BigInt s(0);
            const Elem& w = table(a, b);
            for (std::size_t k = 0; k < n_; ++k) addmul(s, w[k], tr[k]);
            g.at(a, b) = std::move(s);
        }
    return zmat::det(g);
}

zlin::ZMatrix Order::radical(const BigInt& p) const {
    BigInt q = p;
    while (q < BigInt(n_)) q *= p;
    const std::uint64_t bits = q.bits();
    zlin::ZMatrix frob;
    frob.reserve(n_);
    if (const auto word = p.to_u64(); word && *word < WORD_MODULUS) {
        // The same powers on the residues of the table modulo p.
        const nmod::Modulus m(*word);
        const std::vector<std::uint64_t> t = table_mod(*this, m);
        std::vector<std::uint64_t> one_p;
        for (const BigInt& c : one()) one_p.push_back(c.mod_u64(m));
        for (std::size_t i = 0; i < n_; ++i) {
            interrupt::poll();
            std::vector<std::uint64_t> x(n_, 0), r = one_p;
            x[i] = 1;
            for (std::uint64_t l = 0; l < bits; ++l) {
                if (q.bit(l)) r = mul_mod_words(r, x, t, m);
                if (l + 1 < bits) x = mul_mod_words(x, x, t, m);
            }
            frob.emplace_back(r.begin(), r.end());
        }
    }
    for (std::size_t i = frob.size(); i < n_; ++i) {
        interrupt::poll();
        Elem x(n_);
        x[i] = BigInt(1).mod_floor(p);
        Elem r = one();
        for (std::uint64_t l = 0; l < bits; ++l) {
            if (q.bit(l)) r = mul_mod(r, x, p);
            if (l + 1 < bits) x = mul_mod(x, x, p);
        }
        frob.push_back(std::move(r));
    }
    zlin::ZMatrix k = zlin::left_kernel_mod(frob, p);
    for (std::size_t j = 0; j < n_; ++j) {
        zlin::ZRow row(n_);
        row[j] = p;
        k.push_back(std::move(row));
    }
    return hnf::hnf(k);
}

namespace order {

namespace {

// The enlargement loop at p: O becomes the ring of multipliers of its p-radical until the two
// agree (Round 2; Pohst and Zassenhaus, Cohen's "A Course in Computational Algebraic Number
// Theory", 6.1).
Order p_maximal(Order o, const BigInt& p) {
    const std::size_t n = o.n();
    for (;;) {
        const zlin::ZMatrix R = o.radical(p);
        // R^-1 = N / D: coordinates on the basis of R of an element y are y N / D.
        zmat::ZMat rz{{}, n, n};
        for (const auto& row : R) rz.entries.insert(rz.entries.end(), row.begin(), row.end());
        const auto rinv = zmat::inverse(rz);
        qn::check(rinv.has_value(), "the radical has full rank");
        zlin::ZMatrix M(n);
        // Modulo p D (D the denominator of R^-1) when that is a word: s = y N is a multiple of
        // D exactly when s mod p D is, and then (s mod p D) / D = (s / D) mod p.
        const auto pd = (p * rinv->den).to_u64();
        if (pd && *pd >= 2 && *pd < WORD_MODULUS && rinv->den.is_positive()) {
            const nmod::Modulus m(*pd);
            const std::uint64_t D = *rinv->den.to_u64();
            const std::vector<std::uint64_t> t = table_mod(o, m);
            std::vector<std::uint64_t> N(n * n);
            for (std::size_t a = 0; a < n; ++a)
                for (std::size_t c = 0; c < n; ++c) N[a * n + c] = rinv->num.at(a, c).mod_u64(m);
            std::vector<std::vector<std::uint64_t>> Rm(n);
            for (std::size_t j = 0; j < n; ++j)
                for (const BigInt& x : R[j]) Rm[j].push_back(x.mod_u64(m));
            for (std::size_t k = 0; k < n; ++k) {
                interrupt::poll();
                M[k].reserve(n * n);
                for (std::size_t j = 0; j < n; ++j) {
                    const std::vector<std::uint64_t> y = unit_mul_mod(k, Rm[j], t, m);
                    for (std::size_t c = 0; c < n; ++c) {
                        unsigned __int128 acc = 0;
                        for (std::size_t a = 0; a < n; ++a) acc += static_cast<unsigned __int128>(y[a]) * N[a * n + c];
                        const std::uint64_t s = m.reduce_wide(acc);
                        qn::check(s % D == 0, "a product with the radical left the radical");
                        M[k].emplace_back(s / D);
                    }
                }
            }
        } else {
            for (std::size_t k = 0; k < n; ++k) {
                interrupt::poll();
                Elem ek(n);
                ek[k] = BigInt(1);
                M[k].reserve(n * n);
                for (std::size_t j = 0; j < n; ++j) {
                    const Elem y = o.mul(ek, R[j]);
                    for (std::size_t c = 0; c < n; ++c) {
                        BigInt s(0);
                        for (std::size_t a = 0; a < n; ++a)
                            if (!y[a].is_zero()) addmul(s, y[a], rinv->num.at(a, c));
                        auto [q, r] = s.div_rem(rinv->den);
                        qn::check(r.is_zero(), "a product with the radical left the radical");
                        M[k].push_back(q.mod_floor(p));
                    }
                }
            }
        }
        zlin::ZMatrix K = zlin::left_kernel_mod(M, p);
        if (K.empty()) return o;
        for (std::size_t j = 0; j < n; ++j) {
            zlin::ZRow row(n);
            row[j] = p;
            K.push_back(std::move(row));
        }
        const zlin::ZMatrix H = hnf::hnf(K);
        zlin::ZMatrix num;
        num.reserve(H.size());
        for (const auto& h : H) num.push_back(o.numerators(h));
        zlin::ZMatrix H2 = hnf::hnf(num);
        const BigInt D = o.den() * p;
        BigInt g = D;
        for (const auto& row : H2)
            for (const auto& x : row) g = g.gcd(x);
        for (auto& row : H2)
            for (auto& x : row) x /= g;
        o = Order::make(o.f(), std::move(H2), D / g);
        interrupt::poll();
    }
}

// Whether Z[theta] is p-maximal, by Dedekind's criterion (Cohen, "A Course in Computational
// Algebraic Number Theory", Theorem 6.1.4): with g the product of the distinct monic
// irreducible factors of f modulo p, h = f / g modulo p, and G, H their lifts with entries in
// [0, p), it is so exactly when gcd(F, g, h) = 1 modulo p for F = (G H - f) / p. Then every
// order above Z[theta] is p-maximal too, and the enlargement at p would leave it unchanged.
// False for p of 2^32 or more, which the enlargement settles.
bool equation_order_p_maximal(const Poly& f, const BigInt& p) {
    const auto word = p.to_u64();
    if (!word || *word >= (std::uint64_t{1} << 32)) return false;
    const std::uint64_t q = *word;
    const nmod::Modulus m(q);
    const poly::UniPolyModP fp = zpoly::reduce(f, m);
    poly::UniPolyModP g{1};
    for (const auto& part : poly::sqf_mod(fp, q)) g = nmod_poly::mul(g, part.part, m);
    const poly::UniPolyModP h = nmod_poly::divrem(fp, g, m).first;
    const poly::UniPolyModP c = nmod_poly::gcd(g, h, m);
    if (c.size() <= 1) return true;
    Poly F(g.size() + h.size() - 1);
    for (std::size_t i = 0; i < g.size(); ++i)
        for (std::size_t j = 0; j < h.size(); ++j) addmul(F[i + j], BigInt(g[i]), BigInt(h[j]));
    for (std::size_t i = 0; i < F.size() && i < f.size(); ++i) {
        F[i] -= f[i];
        auto [quotient, r] = F[i].div_rem(p);
        qn::check(r.is_zero(), "a lift of the factorisation modulo p is not congruent to f");
        F[i] = std::move(quotient);
    }
    const poly::UniPolyModP Fp = zpoly::reduce(F, m);
    if (Fp.empty()) return false;
    return nmod_poly::gcd(c, Fp, m).size() <= 1;
}

}  // namespace

qn::Result<Maximal> maximal_order_assuming(const Poly& f) {
    Order o = Order::equation_order(f);
    const BigInt d0 = o.disc();
    auto F = factor::factor(d0);
    if (!F) return qn::err(F.error());
    const BigInt two64 = BigInt(1) << 64;
    std::vector<BigInt> assumed;
    for (const auto& [p, e] : *F) {
        if (p >= two64) assumed.push_back(p);
        if (e >= 2 && !equation_order_p_maximal(f, p)) o = p_maximal(std::move(o), p);
    }
    // disc O divides d0: its factorisation is read off F.
    const BigInt disc = o.disc();
    BigInt d = disc.abs();
    factor::Factorisation disc_factors;
    for (const auto& [p, e] : *F) {
        std::uint32_t v = 0;
        for (;;) {
            auto [q, r] = d.div_rem(p);
            if (!r.is_zero()) break;
            d = std::move(q);
            ++v;
        }
        if (v > 0) disc_factors.emplace_back(p, v);
    }
    return Maximal{std::move(o), disc, d0, std::move(disc_factors), std::move(assumed)};
}

}  // namespace order

}  // namespace nf
