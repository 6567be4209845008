// EEZ lifting for the factorisation over the integers: the univariate factors of an image
// lifted to the multivariate factors with Wang's imposed leading coefficients, first modulo
// one prime near 2^62 by the Hensel lifting of term lists (a guess read off in the symmetric
// range), else modulo p^k under a coefficient bound (factor_z_padic.cpp); every factor is
// proved by exact division.
#include <bit>

#include "arith/nmod_poly.hpp"
#include "arith/zpoly_mod.hpp"
#include "core/interrupt.hpp"
#include "factor_z.hpp"
#include "hensel.hpp"
#include "mpoly/divide.hpp"
#include "mpoly/gcd.hpp"

namespace mpoly::factor {

namespace {

// Route count of candidate primes near 2^62 tried by the word-prime lifting.
constexpr int WORD_PRIMES = 20;
// The first prime of the p-adic route.
constexpr std::uint64_t PADIC_START = 32003;

// Lifts F, the scaled f, modulo one prime but divides the candidates into the unscaled f, so a
// wrong guess costs only an absent result. The field width h comes from the caller and must leave
// room for the exponents the lifting forms.
std::optional<std::vector<ZPoly>> eez_p(const ZPoly& f, const ZPoly& F, std::size_t x,
                                        const std::vector<std::size_t>& vars, const std::vector<BigInt>& point,
                                        const std::vector<UniPolyZ>& us, const std::vector<ZPoly>& lcs,
                                        std::uint32_t h) {
    const std::size_t r = us.size(), n = f.nvars;
    // Values of the imposed leading coefficients at the point. They must be nonzero constants
    // there, since value_of panics otherwise, so vars has to cover every variable of lcs.
    std::vector<BigInt> lcv(r);
    for (std::size_t i = 0; i < r; ++i) {
        ZPoly e = lcs[i];
        for (std::size_t j = 0; j < vars.size(); ++j) e = eval_var(e, vars[j], point[j]);
        lcv[i] = value_of(e);
    }
    gcd::Primes primes(gcd::START_62);
    std::optional<nmod::Modulus> mod;
    std::vector<hensel::Uni> ub(r);
    for (int tries = 0; tries < WORD_PRIMES && !mod; ++tries) {
        const std::uint64_t p = primes.next();
        bool ok = true;
        // A prime dividing a leading value would lower a degree, and the inverse taken for the
        // rescaling below would not exist.
        for (std::size_t i = 0; i < r && ok; ++i) ok = lcv[i].mod_u64(p) != 0 && us[i].back().mod_u64(p) != 0;
        if (!ok) continue;
        const nmod::Modulus m(p);
        for (std::size_t i = 0; i < r; ++i) {
            ub[i].resize(us[i].size());
            for (std::size_t e = 0; e < us[i].size(); ++e) ub[i][e] = us[i][e].mod_u64(p);
        }
        // Hensel lifting needs the univariate factors pairwise coprime modulo p; a gcd of size 1
        // is a constant.
        for (std::size_t i = 0; i < r && ok; ++i)
            for (std::size_t j = i + 1; j < r && ok; ++j) ok = nmod_poly::gcd(ub[i], ub[j], m).size() == 1;
        if (ok) mod.emplace(p);
    }
    if (!mod) return std::nullopt;
    const nmod::Modulus& m = *mod;
    const std::uint64_t p = m.n();
    // Each image is rescaled so that its leading coefficient is the imposed one at the point: 2x +
    // 1 with imposed value 6 is multiplied by 6/2 = 3 and becomes 6x + 3.
    for (std::size_t i = 0; i < r; ++i)
        ub[i] = nmod_poly::scale(ub[i], m.mul(lcv[i].mod_u64(p), *m.inv(ub[i].back())), m);
    std::vector<std::uint64_t> degs(vars.size()), a(vars.size());
    const auto dF = F.degrees();
    for (std::size_t i = 0; i < vars.size(); ++i) degs[i] = dF[vars[i]], a[i] = point[i].mod_u64(p);
    // The shifts to the point and back.
    std::vector<std::pair<std::size_t, std::uint64_t>> there, back;
    // Both shifts are residues in [0, p), so the negative of a zero shift stays 0 rather than
    // becoming p.
    for (std::size_t i = 0; i < vars.size(); ++i)
        there.emplace_back(vars[i], a[i]), back.emplace_back(vars[i], a[i] ? p - a[i] : 0);
    const hensel::Packing pk{n, h};
    // F and the leading coefficients go through the same repacking, reduction and shift, so that
    // they share one packing and one origin.
    auto image = [&](const ZPoly& g) {
        return hensel::taylor_shift(pk, gcd::reduce(g.repack(h), p), there, m);
    };
    std::vector<hensel::TermsModP> lb(r);
    for (std::size_t i = 0; i < r; ++i) lb[i] = image(lcs[i]);
    const auto lifted = hensel::lift(pk, m, image(F), x, vars, degs, ub, lb);
    if (!lifted) return std::nullopt;
    std::vector<ZPoly> out;
    ZPoly q = f;
    // Residues above p/2 stand for negative integers: modulo 7, 5 is read as -2. With p near 2^62
    // both cases fit a signed word. A true coefficient outside this range is misread, and the
    // division below has to catch it.
    const std::uint64_t half = p / 2;
    for (auto g : *lifted) {
        g = hensel::taylor_shift(pk, g, back, m);
        ZPoly z;
        z.nvars = n;
        z.bits = h;
        std::vector<std::int64_t> c;
        for (const auto& [w, v] : g) {
            z.exps.push_back(w);
            c.push_back(v > half ? static_cast<std::int64_t>(v) - static_cast<std::int64_t>(p) : static_cast<std::int64_t>(v));
        }
        z.coeffs = Coeffs(std::move(c));
        // normalize reads the first coefficient, so zero must be turned away first.
        if (z.is_zero()) return std::nullopt;
        // Removes the integer content that the scaling by omega may have brought in.
        z = normalize(std::move(z));
        auto quo = divide::divexact(q, z);
        if (!quo) return std::nullopt;
        q = std::move(*quo);
        out.push_back(std::move(z));
    }
    // Each factor was divided out of what the previous ones left, so a constant rest shows that
    // together they make up f up to a constant.
    if (!is_constant(q)) return std::nullopt;
    return out;
}

// f times omega^(r - 1): the product of the factors with the imposed leading coefficients.
ZPoly scaled_for_lifting(const ZPoly& f, std::size_t r, const BigInt& omega) {
    // With r = 3 and leading coefficient omega = 2, F = 4f leads with 8 = 2 * 2 * 2, one omega for
    // each factor.
    ZPoly F = f;
    for (std::size_t i = 1; i < r; ++i) F = F.scale(omega);
    return F;
}

}  // namespace

// The lifting modulo one word prime, when the packing it needs fits a word.
std::optional<std::vector<ZPoly>> eez_word(const ZPoly& f, std::size_t x, const std::vector<std::size_t>& vars,
                                           const std::vector<BigInt>& point, const std::vector<UniPolyZ>& us,
                                           const std::vector<ZPoly>& lcs, const BigInt& omega) {
    const std::size_t r = us.size(), n = f.nvars;
    const ZPoly F = scaled_for_lifting(f, r, omega);
    std::uint64_t t = 0;
    for (auto d : F.degrees()) t = std::max(t, d);
    // Room for exponents up to (r + 1) * t plus one spare bit: r = 2 and t = 5 give 15, four bits,
    // so h = 5. Twelve variables then take 60 bits and fit; thirteen need 65 and are left to the
    // p-adic route.
    const std::uint32_t h = t == 0 ? 2 : static_cast<std::uint32_t>(std::bit_width((r + 1) * t) + 1);
    if (n * h > 64) return std::nullopt;
    return eez_p(f, F, x, vars, point, us, lcs, h);
}

// The lifting modulo p^k under a coefficient bound.
std::optional<std::vector<ZPoly>> eez_padic(const ZPoly& f, std::size_t x, const std::vector<std::size_t>& vars,
                                            const std::vector<BigInt>& point, const std::vector<UniPolyZ>& us,
                                            const std::vector<ZPoly>& lcs, const BigInt& omega) {
    const std::size_t r = us.size(), n = f.nvars;
    const ZPoly F = scaled_for_lifting(f, r, omega);
    // F and the leading coefficients are moved together over the integers so that the point
    // becomes the origin, where hensel_pk expects the images us.
    ZPoly Fs = F;
    std::vector<ZPoly> Ds = lcs;
    for (std::size_t i = 0; i < vars.size(); ++i) {
        Fs = shift_var(Fs, vars[i], point[i]);
        for (auto& D : Ds) D = shift_var(D, vars[i], point[i]);
    }
    std::vector<BigInt> lcv(r);
    for (std::size_t i = 0; i < r; ++i) lcv[i] = value_of(at_origin(Ds[i], vars));
    // The bound B is the sum of the absolute coefficients times 2^(n + Y + 1), Y being the sum of
    // the degrees. For 3xy - 2 in two variables, S = 5 and Y = 2 give B = 5 * 32 = 160.
    BigInt S(0);
    for (std::size_t i = 0; i < Fs.len(); ++i) S += Fs.coeffs.value(i).abs();
    std::uint64_t Y = 0;
    for (auto d : Fs.degrees()) Y += d;
    const BigInt B = S * (BigInt(1) << (n + Y + 1));
    std::uint64_t pw = PADIC_START;
    // There is no limit on the tries: the search ends because us are pairwise coprime over the
    // integers with nonzero leading values, which only finitely many primes can spoil. The poll
    // keeps a long search interruptible.
    for (;; ++pw) {
        interrupt::poll_every(pw, 255);
        if (!gcd::is_prime_u64(pw)) continue;
        bool ok = true;
        for (std::size_t i = 0; i < r && ok; ++i) ok = lcv[i].mod_u64(pw) != 0 && us[i].back().mod_u64(pw) != 0;
        const nmod::Modulus m(pw);
        for (std::size_t i = 0; i < r && ok; ++i)
            for (std::size_t j = i + 1; j < r && ok; ++j)
                ok = nmod_poly::gcd(zpoly::reduce(us[i], m), zpoly::reduce(us[j], m), m).size() == 1;
        if (ok) break;
    }
    const BigInt p(pw);
    // P grows to at least 2B, so that coefficients of absolute value up to B have distinct
    // symmetric residues. For B = 160 the first power already suffices.
    BigInt P = p;
    while (P < B * BigInt(2)) P *= p;
    const auto W = hensel_pk(Fs, x, vars, us, Ds, p, P);
    if (!W) return std::nullopt;
    std::vector<ZPoly> out;
    ZPoly q = f;
    for (ZPoly w : *W) {
        // The shift is undone before the division, because q is in the original variables.
        for (std::size_t i = 0; i < vars.size(); ++i) w = shift_var(w, vars[i], -point[i]);
        if (w.is_zero()) return std::nullopt;
        // A lifted factor can carry a content free of x from its imposed leading coefficient. It
        // is no part of the factor sought and would make the division into q fail.
        const ZPoly c = content_in(w, x);
        if (!is_constant(c)) {
            auto quo = divide::divexact(w, c);
            if (!quo) return std::nullopt;
            w = std::move(*quo);
        }
        ZPoly g = normalize(std::move(w));
        auto quo = divide::divexact(q, g);
        if (!quo) return std::nullopt;
        q = std::move(*quo);
        out.push_back(std::move(g));
    }
    if (!is_constant(q)) return std::nullopt;
    return out;
}

// An absent result from the word route is not final, whether the packing was too wide, no prime
// served, or the lift or a division failed: the p-adic route starts again from the same arguments.
// Only its failure rejects the image.
std::optional<std::vector<ZPoly>> eez(const ZPoly& f, std::size_t x, const std::vector<std::size_t>& vars,
                                      const std::vector<BigInt>& point, const std::vector<UniPolyZ>& us,
                                      const std::vector<ZPoly>& lcs, const BigInt& omega) {
    if (auto w = eez_word(f, x, vars, point, us, lcs, omega)) return w;
    return eez_padic(f, x, vars, point, us, lcs, omega);
}

}  // namespace mpoly::factor
