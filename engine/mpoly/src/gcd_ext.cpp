// Brown's gcd over an extension field of a small prime field: the field by Zech logarithms,
// dense univariate arithmetic over it, and the recursion of evaluation and Newton
// interpolation in the last active variable (one variable is left to Euclid's gcd).
#include "gcd_ext.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <unordered_set>

#include "arith/nmod_poly.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"
#include "hensel.hpp"
#include "level_work.hpp"

namespace mpoly::gcd {

namespace {

// Whether x has order p^k - 1 modulo mu (then mu is irreducible, the quotient being a field
// whose nonzero elements are the powers of x, and primitive).
bool primitive(const nmod_poly::Poly& mu, std::uint64_t q1, const ntheory::FactorList& f, const nmod::Modulus& m) {
    const nmod_poly::Reducer R(mu, m);
    const nmod_poly::Poly x{0, 1}, one{1};
    if (R.powmod(x, q1) != one) return false;
    return std::none_of(f.begin(), f.end(), [&](const auto& r) { return R.powmod(x, q1 / r.first) == one; });
}

}  // namespace

ExtField::ExtField(std::uint64_t p, std::uint32_t k) : p_(p), q1_(ntheory::ipow(p, k) - 1), k_(k) {
    qn::check(k >= 2 && q1_ < (std::uint64_t{1} << 20), "extension field size");
    const nmod::Modulus m(p);
    const auto f = ntheory::factor(q1_);
    // mu = x^k + the digits of c, c = 1, 2, ... (constant term first).
    nmod_poly::Poly mu(k + 1, 0);
    mu[k] = 1;
    for (std::uint64_t c = 1;; ++c) {
        for (std::uint32_t i = 0, x = static_cast<std::uint32_t>(c); i < k; ++i, x /= static_cast<std::uint32_t>(p))
            mu[i] = x % p;
        if (mu[0] != 0 && primitive(mu, q1_, f, m)) break;
    }
    exp_.resize(q1_);
    log_.assign(q1_ + 1, 0);
    zech_.resize(q1_);
    // g^e as digits, multiplied by g = x modulo mu step by step.
    std::vector<std::uint64_t> dg(k, 0);
    dg[0] = 1;
    for (std::uint64_t e = 0; e < q1_; ++e) {
        std::uint64_t word = 0;
        for (std::uint32_t i = k; i-- > 0;) word = word * p + dg[i];
        exp_[e] = static_cast<std::uint32_t>(word);
        log_[word] = static_cast<std::uint32_t>(e + 1);
        const std::uint64_t top = dg[k - 1];
        for (std::uint32_t i = k - 1; i > 0; --i) dg[i] = m.sub(dg[i - 1], m.mul(top, mu[i]));
        dg[0] = m.sub(0, m.mul(top, mu[0]));
    }
    for (std::uint64_t d = 0; d < q1_; ++d) {
        const std::uint64_t w = exp_[d];
        zech_[d] = log_[w % p == p - 1 ? w - (p - 1) : w + 1];
    }
    minus_one_ = log_[p - 1];
}

namespace {

using UP = std::vector<std::uint64_t>;   // dense, constant term first, no trailing zero
using Terms = TermsModP;                 // (word, element), words decreasing

void trim(UP& a) {
    while (!a.empty() && a.back() == 0) a.pop_back();
}

UP mul(const ExtField& F, const UP& a, const UP& b) {
    if (a.empty() || b.empty()) return {};
    UP r(a.size() + b.size() - 1, 0);
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != 0)
            for (std::size_t j = 0; j < b.size(); ++j) r[i + j] = F.add(r[i + j], F.mul(a[i], b[j]));
    trim(r);
    return r;
}

UP scale(const ExtField& F, UP a, std::uint64_t c) {
    for (auto& x : a) x = F.mul(x, c);
    return a;
}

UP monic(const ExtField& F, UP a) {
    trim(a);
    if (a.empty() || a.back() == 1) return a;
    // The inverse before the move: the order in which arguments are evaluated is unspecified.
    const std::uint64_t il = F.inv(a.back());
    return scale(F, std::move(a), il);
}

// a = q b + r with deg r < deg b (b nonzero); the remainder stays in a.
void divrem(const ExtField& F, UP& a, const UP& b, UP* q) {
    const std::size_t db = b.size() - 1;
    const std::uint64_t il = F.inv(b.back());
    if (q) q->assign(a.size() >= b.size() ? a.size() - db : 0, 0);
    for (std::size_t i = a.size(); i-- > db;) {
        if (a[i] == 0) continue;
        const std::uint64_t c = F.mul(a[i], il);
        if (q) (*q)[i - db] = c;
        const std::uint64_t nc = F.neg(c);
        for (std::size_t j = 0; j <= db; ++j) a[i - db + j] = F.add(a[i - db + j], F.mul(nc, b[j]));
    }
    trim(a);
    if (q) trim(*q);
}

UP quo(const ExtField& F, UP a, const UP& b) {
    if (b.size() == 1 && b[0] == 1) return a;
    UP q;
    divrem(F, a, b, &q);
    return q;
}

UP ugcd(const ExtField& F, UP a, UP b) {
    trim(a), trim(b);
    while (!b.empty()) {
        interrupt::poll();
        divrem(F, a, b, nullptr);
        std::swap(a, b);
    }
    return monic(F, std::move(a));
}

using Span = std::span<const std::uint64_t>;

std::uint64_t eval(const ExtField& F, Span a, std::uint64_t t) {
    std::uint64_t r = 0;
    for (std::size_t i = a.size(); i-- > 0;) r = F.add(F.mul(r, t), a[i]);
    return r;
}

// A polynomial of the current level in its main variable x_v: the keys are the words with
// the field of x_v cleared, decreasing, each with its coefficient in x_v (top entry nonzero)
// in one flat buffer.
struct Split {
    std::vector<std::uint64_t> keys;
    std::vector<std::size_t> start{0};
    std::vector<std::uint64_t> coef;

    void clear() {
        keys.clear();
        start.assign(1, 0);
        coef.clear();
    }
    std::size_t size() const { return keys.size(); }
    std::size_t words() const { return keys.capacity() + start.capacity() + coef.capacity(); }
    Span value(std::size_t i) const { return Span(coef).subspan(start[i], start[i + 1] - start[i]); }
    void push(std::uint64_t key, Span f) {
        keys.push_back(key);
        coef.insert(coef.end(), f.begin(), f.end());
        start.push_back(coef.size());
    }
};

void split(const hensel::Packing& pk, const Terms& f, std::size_t v, Split& s) {
    s.clear();
    for (const auto& [w, c] : f) {
        const std::uint64_t key = pk.clear(w, v), e = pk.field(w, v);
        if (s.keys.empty() || s.keys.back() != key) {
            s.keys.push_back(key);
            s.start.push_back(s.start.back() + e + 1);
            s.coef.resize(s.start.back(), 0);
        }
        s.coef[s.start[s.size() - 1] + e] = c;
    }
}

Terms join(const hensel::Packing& pk, const std::vector<std::uint64_t>& keys, const std::vector<UP>& vals, std::size_t v) {
    Terms out;
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = vals[i].size(); j-- > 0;)
            if (vals[i][j] != 0) out.emplace_back(keys[i] | pk.power(v, j), vals[i][j]);
    return out;
}

// The monic gcd of all values, the shortest first.
UP gcd_all(const ExtField& F, const std::vector<UP>& vals) {
    std::size_t first = 0;
    for (std::size_t i = 1; i < vals.size(); ++i)
        if (vals[i].size() < vals[first].size()) first = i;
    UP g = monic(F, vals[first]);
    for (std::size_t i = 0; i < vals.size() && g.size() > 1; ++i)
        if (i != first) g = ugcd(F, g, vals[i]);
    return g;
}

UP gcd_all(const ExtField& F, const Split& s) {
    std::size_t first = 0;
    for (std::size_t i = 1; i < s.size(); ++i)
        if (s.value(i).size() < s.value(first).size()) first = i;
    UP g = monic(F, UP(s.value(first).begin(), s.value(first).end()));
    for (std::size_t i = 0; i < s.size() && g.size() > 1; ++i)
        if (i != first) g = ugcd(F, g, UP(s.value(i).begin(), s.value(i).end()));
    return g;
}

Terms lex_monic(const ExtField& F, Terms f) {
    if (f.empty() || f.front().second == 1) return f;
    const std::uint64_t c = F.inv(f.front().second);
    for (auto& t : f) t.second = F.mul(t.second, c);
    return f;
}

// The buffers of one level of the recursion, kept by the thread from call to call (a level is
// never active twice at once: the recursion only goes down).
struct Work {
    Split A, B, Ap, Bp;
    Terms ea, eb;
    // The interpolant: keys decreasing, each with a row of `stride` coefficients.
    std::vector<std::uint64_t> hkeys, rows, spare_keys, spare_rows;
    std::size_t stride = 0;
    // The points drawn, as a bitmap over the field and as a list (to clear the bitmap).
    std::vector<std::uint64_t> bits, drawn;

    std::size_t words() const {
        std::size_t w = 2 * (ea.capacity() + eb.capacity()) + hkeys.capacity() + rows.capacity() +
                        spare_keys.capacity() + spare_rows.capacity() + bits.capacity() + drawn.capacity();
        for (const Split* s : {&A, &B, &Ap, &Bp}) w += s->words();
        return w;
    }
};

// On return: the bitmap of drawn points cleared, and the buffers handed back when large.
struct WorkDone {
    Work& w;
    ~WorkDone() {
        for (const std::uint64_t t : w.drawn) w.bits[t >> 6] &= ~(std::uint64_t{1} << (t & 63));
        w.drawn.clear();
        level_work::trim(w);
    }
};

// out = every value of s divided by the nonzero c (trimmed; s itself when c = 1).
const Split& divide_all(const ExtField& F, const Split& s, const UP& c, Split& out) {
    if (c.size() == 1 && c[0] == 1) return s;
    out.clear();
    for (std::size_t i = 0; i < s.size(); ++i) out.push(s.keys[i], quo(F, UP(s.value(i).begin(), s.value(i).end()), c));
    return out;
}

std::optional<Terms> brown(const ExtField& F, const hensel::Packing& pk, const Terms& a, const Terms& b,
                           std::size_t level, bool full) {
    if (a.empty() || b.empty()) return lex_monic(F, a.empty() ? b : a);
    interrupt::poll();
    if (level == 0) return Terms{{0, 1}};
    const std::size_t v = level - 1;
    Work& W = level_work::at<Work>(level);
    const WorkDone done{W};
    split(pk, a, v, W.A);
    split(pk, b, v, W.B);
    const Split &A = W.A, &B = W.B;
    if (level == 1)
        return join(pk, {0}, {ugcd(F, UP(A.value(0).begin(), A.value(0).end()), UP(B.value(0).begin(), B.value(0).end()))},
                    v);
    const UP contA = gcd_all(F, A), contB = gcd_all(F, B);
    const UP contG = ugcd(F, contA, contB);
    const Split& Ap = divide_all(F, A, contA, W.Ap);
    const Split& Bp = divide_all(F, B, contB, W.Bp);
    const Span lcA = Ap.value(0), lcB = Bp.value(0);
    const UP gamma = ugcd(F, UP(lcA.begin(), lcA.end()), UP(lcB.begin(), lcB.end()));
    std::size_t da = 0, db = 0;
    for (std::size_t j = 0; j < Ap.size(); ++j) da = std::max(da, Ap.value(j).size() - 1);
    for (std::size_t j = 0; j < Bp.size(); ++j) db = std::max(db, Bp.value(j).size() - 1);
    const std::uint64_t d = gamma.size() - 1 + std::min(da, db);
    const std::uint64_t budget = 4 * d + 64;

    std::uint64_t s = (level * 0x9e3779b97f4a7c15ULL) ^ 0x2545f4914f6cdd1dULL ^ F.size();
    if (W.bits.size() < F.size() / 64 + 1) W.bits.resize(F.size() / 64 + 1, 0);
    // The interpolant of gamma-scaled images (rows zero-padded to the stride).
    std::vector<std::uint64_t>& hkeys = W.hkeys;
    std::vector<std::uint64_t>& rows = W.rows;
    hkeys.clear(), rows.clear(), W.stride = 0;
    UP basis{1};
    std::optional<std::uint64_t> lm;
    std::uint64_t i = 0;
    for (std::uint64_t step = 0; step < budget && W.drawn.size() + 1 < F.size(); ++step) {
        const std::uint64_t t = nmod::xorshift_next(s) % (F.size() - 1) + 1;
        std::uint64_t& word = W.bits[t >> 6];
        const std::uint64_t bit = std::uint64_t{1} << (t & 63);
        if (word & bit) continue;
        word |= bit;
        W.drawn.push_back(t);
        const std::uint64_t gt = eval(F, gamma, t);
        if (gt == 0 || eval(F, lcA, t) == 0 || eval(F, lcB, t) == 0) continue;
        Terms &ea = W.ea, &eb = W.eb;
        ea.clear(), eb.clear();
        for (std::size_t j = 0; j < Ap.size(); ++j)
            if (const std::uint64_t x = eval(F, Ap.value(j), t)) ea.emplace_back(Ap.keys[j], x);
        for (std::size_t j = 0; j < Bp.size(); ++j)
            if (const std::uint64_t x = eval(F, Bp.value(j), t)) eb.emplace_back(Bp.keys[j], x);
        auto image = brown(F, pk, ea, eb, level - 1, full);
        if (!image) continue;
        // A constant image gcd where both leading coefficients live: the primitive parts are
        // coprime and the gcd is that of the contents.
        if (image->front().first == 0) return join(pk, {0}, {contG}, v);
        const std::uint64_t lmt = image->front().first;
        if (lm && lmt > *lm) continue;   // unlucky point
        if (lm && lmt == *lm) {
            ++i;
        } else {   // every earlier point was unlucky
            hkeys.clear(), rows.clear(), basis = UP{1}, lm = lmt, i = 1;
        }
        const std::uint64_t w = F.inv(eval(F, basis, t));
        // Room for the basis in every row, and a zero row for each key new to the image.
        if (W.stride < basis.size()) {
            const std::size_t st = std::max(basis.size(), 2 * W.stride);
            W.spare_rows.assign(hkeys.size() * st, 0);
            for (std::size_t k = 0; k < hkeys.size(); ++k)
                std::copy_n(rows.begin() + static_cast<std::ptrdiff_t>(k * W.stride), W.stride,
                            W.spare_rows.begin() + static_cast<std::ptrdiff_t>(k * st));
            std::swap(rows, W.spare_rows);
            W.stride = st;
        }
        const std::size_t stride = W.stride;
        {
            std::vector<std::uint64_t>& k2 = W.spare_keys;
            std::vector<std::uint64_t>& r2 = W.spare_rows;
            k2.clear(), r2.clear();
            std::size_t x = 0;
            for (const auto& [key, c] : *image) {
                while (x < hkeys.size() && hkeys[x] > key) {
                    k2.push_back(hkeys[x]);
                    r2.insert(r2.end(), rows.begin() + static_cast<std::ptrdiff_t>(x * stride),
                              rows.begin() + static_cast<std::ptrdiff_t>((x + 1) * stride));
                    ++x;
                }
                if (x < hkeys.size() && hkeys[x] == key) {
                    k2.push_back(hkeys[x]);
                    r2.insert(r2.end(), rows.begin() + static_cast<std::ptrdiff_t>(x * stride),
                              rows.begin() + static_cast<std::ptrdiff_t>((x + 1) * stride));
                    ++x;
                } else {
                    k2.push_back(key);
                    r2.resize(r2.size() + stride, 0);
                }
            }
            for (; x < hkeys.size(); ++x) {
                k2.push_back(hkeys[x]);
                r2.insert(r2.end(), rows.begin() + static_cast<std::ptrdiff_t>(x * stride),
                          rows.begin() + static_cast<std::ptrdiff_t>((x + 1) * stride));
            }
            std::swap(hkeys, k2);
            std::swap(rows, r2);
        }
        bool changed = false;
        auto it = image->begin();
        for (std::size_t x = 0; x < hkeys.size(); ++x) {
            std::uint64_t* row = rows.data() + x * stride;
            std::uint64_t val = 0;
            if (it != image->end() && it->first == hkeys[x]) val = F.mul(it->second, gt), ++it;
            const std::uint64_t e = eval(F, Span(row, basis.size()), t);
            if (val == e) continue;
            changed = true;
            const std::uint64_t c = F.mul(F.sub(val, e), w);
            for (std::size_t k = 0; k < basis.size(); ++k) row[k] = F.add(row[k], F.mul(c, basis[k]));
        }
        // basis *= x - t, in place.
        const std::uint64_t nt = F.neg(t);
        basis.push_back(0);
        for (std::size_t k = basis.size() - 1; k > 0; --k) basis[k] = F.add(basis[k - 1], F.mul(nt, basis[k]));
        basis[0] = F.mul(nt, basis[0]);
        if (full ? i <= d : (changed ? i <= d : i <= std::min<std::uint64_t>(d, 1))) continue;
        std::vector<std::uint64_t> keys;
        std::vector<UP> vals;
        for (std::size_t x = 0; x < hkeys.size(); ++x) {
            UP row(rows.begin() + static_cast<std::ptrdiff_t>(x * stride),
                   rows.begin() + static_cast<std::ptrdiff_t>((x + 1) * stride));
            trim(row);
            if (!row.empty()) keys.push_back(hkeys[x]), vals.push_back(std::move(row));
        }
        const UP c = gcd_all(F, vals);
        for (auto& x : vals) x = mul(F, quo(F, std::move(x), c), contG);
        return lex_monic(F, join(pk, keys, vals, v));
    }
    return std::nullopt;
}

// The field of the last call on this thread, kept for the gcds of one factorisation.
const ExtField& field(std::uint64_t p, std::uint32_t k) {
    thread_local std::unique_ptr<ExtField> last;
    if (!last || last->p() != p || last->k() != k) last = std::make_unique<ExtField>(p, k);
    return *last;
}

}  // namespace

std::uint64_t largest_exponent(std::uint64_t n, std::uint32_t bits, const TermsModP& a, const TermsModP& b) {
    const hensel::Packing pk{static_cast<std::size_t>(n), bits};
    std::uint64_t D = 0;
    for (const TermsModP* f : {&a, &b})
        for (const auto& t : *f)
            for (std::size_t v = 0; v < pk.nvars; ++v) D = std::max(D, pk.field(t.first, v));
    return D;
}

std::optional<TermsModP> pgcd_ext(std::uint64_t n, std::uint32_t bits, const TermsModP& a, const TermsModP& b,
                                  const nmod::Modulus& m, bool full) {
    const hensel::Packing pk{static_cast<std::size_t>(n), bits};
    const std::uint64_t p = m.n();
    const std::uint64_t D = largest_exponent(n, bits, a, b);
    const std::uint64_t target = std::max<std::uint64_t>(std::uint64_t{1} << 12, 16 * (D + 1));
    std::uint32_t k = 2;
    std::uint64_t q = p * p;
    while (q < target && q < (std::uint64_t{1} << 20)) q *= p, ++k;
    if (q > (std::uint64_t{1} << 20) || q < target) return std::nullopt;
    const ExtField& F = field(p, k);
    auto lift = [&](const TermsModP& f) {
        Terms out;
        out.reserve(f.size());
        for (const auto& [w, c] : f) out.emplace_back(w, F.embed(c));
        return out;
    };
    auto g = brown(F, pk, lift(a), lift(b), n, full);
    if (!g) return std::nullopt;
    for (auto& t : *g) {
        const auto c = F.residue(t.second);
        if (!c) return std::nullopt;
        t.second = *c;
    }
    return g;
}

}  // namespace mpoly::gcd
