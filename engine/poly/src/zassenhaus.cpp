// Zassenhaus' method for a square-free primitive integer polynomial: choose a good prime
// among a few small ones (fewest modular factors), split modulo it, Hensel-lift, and
// recombine the lifted factors: by exhaustive trial over subsets, smallest subsets first,
// when there are few of them, and by lattice reduction (lattice.cpp) when there are more.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "hensel_tree.hpp"
#include "lattice.hpp"
#include "zfactor.hpp"
#include "arith/nmod_poly.hpp"
#include "arith/zpoly.hpp"
#include "arith/zpoly_mod.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "core/interrupt.hpp"

namespace poly {

namespace {

// The search examines at most this many good primes, and from the third on stops at the
// first one above 3n.
constexpr std::size_t MAX_GOOD_PRIMES = 7;
// Up to this many modular factors the subsets are tried one by one (at most 2^(r-1) of
// them, and the degree and constant-term filters reject nearly all without a product);
// beyond it the factors are recombined by lattice reduction.
constexpr std::size_t SUBSET_MAX_FACTORS = 8;
// With more factors than that after this many good primes, more primes are not worth their
// modular factorisations: the lattice copes with the factors of any of them.
constexpr std::size_t LATTICE_GOOD_PRIMES = 3;
// Above this degree one modular factorisation costs more than the lattice saves on a better
// prime (the distinct-degree split grows like n^2.5, the reduction with the number of
// factors): with more factors than the subset search takes, the first good prime serves.
constexpr std::size_t LARGE_DEGREE = 400;

// From this degree on, the first two good primes split side by side when there are workers
// for both: most polynomials of such degree need a second prime, and one split takes
// milliseconds.
constexpr std::size_t AHEAD_DEGREE = 128;

// From this degree on, the lattice's lift runs in rounds, with linear steps after a few bits
// (measured: at degree 520 they cost a third less than the quadratic steps with the
// cofactors; at degree 64 and below, more).
constexpr std::size_t ROUNDS_DEGREE = 200;

// Symmetric representative of c modulo P in (-P/2, P/2].
BigInt sym(const BigInt& c, const BigInt& P, const BigInt& half) {
    BigInt r = c.mod_floor(P);
    if (r > half) r -= P;
    return r;
}

// A word prime for the modular divisibility pre-test of the trial division.
constexpr std::uint64_t CHECK_PRIME = 4294967291ULL;   // 2^32 - 5

// False only when g certainly does not divide rem over the integers: if g | rem then g | rem
// modulo any prime not dividing lc(g). This costs a few word operations per coefficient, while
// the exact division of a wrong candidate lets the quotient's coefficients grow without bound.
bool may_divide(const UniPolyModP& rem_q, const UniPolyZ& g) {
    static const nmod::Modulus check(CHECK_PRIME);
    if (g.empty() || g.back().abs_mod_u64(CHECK_PRIME) == 0) return true;
    return nmod_poly::divrem(rem_q, zpoly::reduce(g, check), check).second.empty();
}

// Degrees of all products of modular factors with the degrees of the parts: subset sums.
std::vector<bool> product_degrees(const std::vector<DdfPart>& parts, std::size_t n) {
    std::vector<bool> reach(n + 1, false);
    reach[0] = true;
    for (const auto& [g, d] : parts) {
        const std::size_t copies = (g.size() - 1) / d;
        for (std::size_t c = 0; c < copies; ++c)
            for (std::size_t l = n; l >= d; --l)
                if (reach[l - d]) reach[l] = true;
    }
    return reach;
}

// Whether some degree in 1 .. n - 1 flagged in `degrees` may still be the degree of a factor,
// when a split modulo p has so far found the parts with every irreducible factor of degree
// at most d, and the factors not found multiply to a polynomial of degree `rest`: a product
// of some of those has degree 0, rest, or between d + 1 and rest - d - 1 (it and its
// cofactor in the rest both have a factor of degree above d).
bool degree_left(const std::vector<bool>& degrees, const std::vector<DdfPart>& parts, std::uint64_t d,
                 std::uint64_t rest, std::size_t n) {
    const std::vector<bool> reach = product_degrees(parts, n);
    std::vector<bool> possible(n + 1, false);
    std::vector<int> runs(n + 2, 0);   // starts and ends of the ranges, summed below
    for (std::size_t s = 0; s <= n; ++s) {
        if (!reach[s]) continue;
        possible[s] = true;
        if (s + rest <= n) possible[s + rest] = true;
        if (2 * (d + 1) <= rest && s + d + 1 <= n) {
            ++runs[s + d + 1];
            --runs[std::min<std::uint64_t>(s + rest - d - 1, n) + 1];
        }
    }
    int open = 0;
    for (std::size_t e = 1; e < n; ++e) {
        open += runs[e];
        if (degrees[e] && (possible[e] || open > 0)) return true;
    }
    return false;
}

// The certificate tries the subsets of at most this many modular factors.
constexpr std::size_t CERTIFICATE_MAX_FACTORS = 12;
// The certificate's modulus stays below this bound, so that its products fit 128 bits.
constexpr std::uint64_t CERTIFICATE_MODULUS_BOUND = std::uint64_t{1} << 62;
// Bits by which the modulus must make a pass of a wrong subset unlikely: the estimated
// chance that some wrong subset passes all its tests stays below 2^-CERTIFICATE_SAFETY_BITS
// (such a pass costs only the certificate's own work).
constexpr double CERTIFICATE_SAFETY_BITS = 8;

// True when the split modulo the good prime p (every part found) proves f irreducible by the
// values of products of its lifted factors at 0, 1 and -1. A factor h of f is, modulo p^k,
// lc(h) times the product of the Hensel lifts of some of the monic factors modulo p, so at a
// point a with f(a) != 0, lc(f) times the values of those lifts is (lc(f) / lc(h)) h(a)
// modulo p^k: a non-zero divisor of lc(f) f(a), and once p^k > 2 |lc(f) f(a)| it is the
// symmetric residue itself. Of h and f / h one takes at most half of the factors; when every
// such subset of a degree still possible fails the test at some point, f has no proper
// factor. A wrong subset passes a point only when its residue happens to be one of the few
// divisors of lc(f) f(a), so a modulus a little above the largest of these values suffices,
// far below the coefficient bound of the full recombination, and the three points together
// keep the lift to a few steps. False when some subset passes (a factor, or a coincidence):
// the search then goes on as before.
bool irreducible_by_values(const UniPolyZ& f, const std::vector<DdfPart>& parts, std::uint64_t p,
                           const std::vector<bool>& degrees) {
    const std::size_t n = f.size() - 1;
    std::size_t count = 0;
    for (const auto& [g, d] : parts) count += (g.size() - 1) / d;
    if (count < 2 || count > CERTIFICATE_MAX_FACTORS) return false;
    // The points with f(a) != 0 and their targets |lc(f) f(a)|.
    struct Point {
        std::int64_t a;
        BigInt target;
    };
    std::vector<Point> points;
    for (const std::int64_t a : {0, 1, -1}) {
        BigInt v = f[0];
        if (a != 0)
            for (std::size_t i = 1; i < f.size(); ++i) v += a == -1 && i % 2 == 1 ? -f[i] : f[i];
        if (!v.is_zero()) points.push_back({a, (v * f.back()).abs()});
    }
    if (points.empty() || points[0].a != 0) return false;
    // Subsets tried, and log2 of the estimated chance that a wrong one passes every point,
    // its residues taken as random: 2 d(T) of the P residues pass a target T with d(T)
    // divisors, counted for small T and bounded by 2 sqrt(T) otherwise.
    double subsets = 0, binom = 1;
    for (std::size_t s = 1; 2 * s <= count; ++s) {
        binom = binom * static_cast<double>(count - s + 1) / static_cast<double>(s);
        subsets += binom;
    }
    double passing_bits = std::log2(subsets);
    bool fits = true;
    for (const Point& pt : points) {
        fits = fits && pt.target.bits() + 1 < 64;
        double divisors = 2 * std::exp2(static_cast<double>(pt.target.bits()) / 2);
        if (pt.target.bits() <= 20) {
            divisors = static_cast<double>(ntheory::divisor_count(ntheory::factor(*pt.target.to_u64())));
        }
        passing_bits += std::log2(2 * divisors);
    }
    if (!fits) return false;
    std::uint64_t P = p;
    for (;;) {
        bool valid = true;
        for (const Point& pt : points) valid = valid && BigInt(P) > (pt.target << 1);
        const double chance = passing_bits - static_cast<double>(points.size()) * std::log2(static_cast<double>(P));
        if (valid && chance < -CERTIFICATE_SAFETY_BITS) break;
        if (P > CERTIFICATE_MODULUS_BOUND / p) return false;
        P *= p;
    }
    std::uint32_t k = 0;
    for (std::uint64_t q = 1; q < P; q *= p) ++k;

    std::uint64_t state = p ^ ZASSENHAUS_SEED;
    std::vector<UniPolyModP> modular;
    for (const auto& [g, d] : parts) edf(g, d, p, state, modular);
    const std::vector<UniPolyZ> lifted = hensel_tree(f, modular, p, k);
    const std::size_t r = lifted.size();
    using u128 = unsigned __int128;
    auto residue = [P](const BigInt& c) {
        const BigInt m = c.mod_floor(BigInt(P));
        return m.to_u64().value_or(0);
    };
    // values[i][j]: the lift i at point j modulo P.
    std::vector<std::vector<std::uint64_t>> values(r, std::vector<std::uint64_t>(points.size()));
    std::vector<std::size_t> deg(r);
    for (std::size_t i = 0; i < r; ++i) {
        deg[i] = lifted[i].size() - 1;
        // The coefficients modulo P, reduced once for all the points.
        std::vector<std::uint64_t> coefs(lifted[i].size());
        for (std::size_t e = 0; e < coefs.size(); ++e) coefs[e] = residue(lifted[i][e]);
        for (std::size_t j = 0; j < points.size(); ++j) {
            if (points[j].a == 0) {
                values[i][j] = coefs[0];
                continue;
            }
            std::uint64_t v = 0;
            for (std::size_t e = coefs.size(); e-- > 0;) {
                const std::uint64_t c = coefs[e];
                // v = v a + c modulo P, a in {1, -1}
                if (points[j].a == 1) v = static_cast<std::uint64_t>((static_cast<u128>(v) + c) % P);
                else v = static_cast<std::uint64_t>((static_cast<u128>(P - v) + c) % P);
            }
            values[i][j] = v;
        }
    }
    // A residue passes a point when its symmetric representative is a non-zero divisor of
    // the point's target.
    std::vector<std::uint64_t> targets;
    for (const Point& pt : points) targets.push_back(*pt.target.to_u64());
    auto passes = [&](std::size_t j, std::uint64_t x) {
        const std::uint64_t m = x > P / 2 ? P - x : x;
        return m != 0 && targets[j] % m == 0;
    };
    // Depth-first over the subsets of at most r / 2 factors, with the running products of
    // lc(f) and their values modulo P.
    std::vector<std::vector<std::uint64_t>> prod(r / 2 + 1, std::vector<std::uint64_t>(points.size()));
    for (std::size_t j = 0; j < points.size(); ++j) prod[0][j] = residue(f.back());
    bool passed = false;
    auto visit = [&](auto&& self, std::size_t from, std::size_t s, std::size_t degree) -> void {
        for (std::size_t i = from; i < r && !passed; ++i) {
            const std::size_t dd = degree + deg[i];
            bool all = dd <= n && degrees[dd];
            for (std::size_t j = 0; j < points.size(); ++j) {
                prod[s + 1][j] = static_cast<std::uint64_t>(static_cast<u128>(prod[s][j]) * values[i][j] % P);
                all = all && passes(j, prod[s + 1][j]);
            }
            if (all) {
                passed = true;
                return;
            }
            if (s + 1 < r / 2) self(self, i + 1, s + 1, dd);
        }
    };
    interrupt::poll();
    visit(visit, 0, 0, 0);
    return !passed;
}

struct BestPrime {
    std::uint64_t p = 0;
    std::vector<DdfPart> parts;
    std::size_t count = 0;
};

}  // namespace

std::optional<UniPolyModP> good_reduction(const UniPolyZ& f, std::uint64_t p) {
    if (f.back().abs_mod_u64(p) == 0) return std::nullopt;
    const nmod::Modulus m(p);
    UniPolyModP fp = zpoly::reduce(f, m);
    if (fp.size() < f.size()) return std::nullopt;
    if (nmod_poly::gcd(fp, nmod_poly::derivative(fp, m), m).size() > 1) return std::nullopt;
    return fp;
}

std::vector<UniPolyZ> factor_squarefree(const UniPolyZ& f) {
    const std::size_t n = f.size() - 1;
    if (f.size() < 3) return {f};

    std::vector<bool> degrees(n + 1, true);
    // The constant-term certificate is tried once, on the first good prime's split.
    bool certificate_tried = n < AHEAD_DEGREE;
    BestPrime best;
    std::size_t good = 0;
    // The split of the second good prime, made beside the first one's and watched as it
    // would have been after it: the full split, or nothing when it stopped (with the degrees
    // it tells in `known` when it stopped for knowing them); not usable when it stopped
    // because the first prime ended the search.
    struct Ahead {
        std::uint64_t q = 0;
        std::optional<std::vector<DdfPart>> parts;
        std::vector<bool> known;
        bool usable = true;
    };
    std::optional<Ahead> ahead;
    for (std::uint64_t p = 3;; ++p) {
        if (!nmod::is_prime(p)) continue;
        interrupt::poll();
        // The primes before the second good one are known not to be good.
        const bool from_ahead = ahead && ahead->usable && ahead->q >= p;
        if (from_ahead && ahead->q > p) continue;
        const std::optional<UniPolyModP> reduced = from_ahead ? UniPolyModP{} : good_reduction(f, p);
        if (!reduced) continue;
        const UniPolyModP& fp = *reduced;

        // The split stops as soon as what it has found leaves no degree for a factor: f is
        // then irreducible, as the full split would show. It also stops once it has found
        // every factor of degree up to the largest degree e <= n / 2 still possible, when
        // this prime has at least as many factors as the best one: the products of degree
        // at most e, and by complement those of degree n - e or more, are then known, and
        // they are all the rest of the split could tell.
        std::size_t largest = 0;
        for (std::size_t e = 1; 2 * e <= n; ++e)
            if (degrees[e]) largest = e;
        std::vector<bool> known;   // the degrees of products of the factors found, when stopped so
        auto exhausted = [&](const std::vector<DdfPart>& found, std::uint64_t d, std::uint64_t rest) {
            if (!degree_left(degrees, found, d, rest, n)) return true;
            if (d < largest) return false;
            std::size_t count = rest > 0 ? 1 : 0;
            for (const auto& [g, e] : found) count += (g.size() - 1) / e;
            if (count < best.count) return false;
            known = product_degrees(found, n);
            return true;
        };
        const DdfStop stop(exhausted);
        std::optional<std::vector<DdfPart>> split;
        if (from_ahead) {
            // The split where the watched one would have been, stopped at most for leaving no
            // degree: the steps below reach the same outcome from it (a stopped split leaves
            // no degree, and the degrees a split stopped by this prime's watcher tells are
            // those of the full split).
            split = std::move(ahead->parts);
            known = std::move(ahead->known);
            ahead.reset();
        } else if (good == 0 && n >= AHEAD_DEGREE && qn::max_concurrency() > 1) {
            ahead.emplace();
            // Once the first split is done, the second stops where its watcher after the
            // first would have (the first is then the best prime, and the degrees are its
            // own), or at once when the first ends the search by itself.
            std::vector<DdfPart> first;
            std::vector<bool> first_degrees;
            std::size_t first_count = 0, first_largest = 0;
            std::atomic<int> first_done{0};   // 1: done, 2: done and ending the search
            auto second_stop = [&](const std::vector<DdfPart>& found, std::uint64_t d, std::uint64_t rest) {
                const int done = first_done.load(std::memory_order_acquire);
                if (done == 2) return true;
                if (done == 0) return false;
                if (!degree_left(first_degrees, found, d, rest, n)) return true;
                if (d < first_largest) return false;
                std::size_t count = rest > 0 ? 1 : 0;
                for (const auto& [g, e] : found) count += (g.size() - 1) / e;
                if (count < first_count) return false;
                ahead->known = product_degrees(found, n);
                return true;
            };
            const DdfStop watch_second(second_stop);
            bool proven = false;
            certificate_tried = true;
            qn::parallel_for(0, 2, [&](std::size_t i) {
                if (i == 1) {
                    std::uint64_t q = p + 1;
                    std::optional<UniPolyModP> fq;
                    for (;; ++q) {
                        if (!nmod::is_prime(q)) continue;
                        interrupt::poll();
                        if ((fq = good_reduction(f, q))) break;
                    }
                    ahead->q = q;
                    ahead->parts = ddf_watched(nmod_poly::monic(*fq, nmod::Modulus(q)), q, &watch_second);
                    return;
                }
                first = ddf(nmod_poly::monic(fp, nmod::Modulus(p)), p);
                for (const auto& [g, e] : first) first_count += (g.size() - 1) / e;
                first_degrees = product_degrees(first, n);
                for (std::size_t e = 1; 2 * e <= n; ++e)
                    if (first_degrees[e]) first_largest = e;
                const bool ends = first_count == 1 || (n > LARGE_DEGREE && first_count > SUBSET_MAX_FACTORS);
                first_done.store(ends ? 2 : 1, std::memory_order_release);
                // The second split goes on under its watcher meanwhile; a certificate ends it.
                if (!ends && irreducible_by_values(f, first, p, first_degrees)) {
                    proven = true;
                    first_done.store(2, std::memory_order_release);
                }
            });
            if (proven) return {f};
            ahead->usable = first_done.load() == 1;
            split = std::move(first);
        } else {
            split = ddf_watched(nmod_poly::monic(fp, nmod::Modulus(p)), p, good > 0 ? &stop : nullptr);
        }
        if (!split && known.empty()) return {f};
        std::vector<DdfPart> parts;
        std::size_t count = 0;
        if (split) {
            parts = std::move(*split);
            for (const auto& [g, d] : parts) count += (g.size() - 1) / d;
            // Degrees of all products of modular factors: a subset sum over the factor degrees.
            const std::vector<bool> reach = product_degrees(parts, n);
            for (std::size_t l = 0; l <= n; ++l) degrees[l] = degrees[l] && reach[l];
        } else {
            for (std::size_t l = 0; l <= n; ++l) degrees[l] = degrees[l] && known[std::min(l, n - l)];
        }

        if (split && count == 1) return {f};
        if (split && !certificate_tried) {
            certificate_tried = true;
            if (irreducible_by_values(f, parts, p, degrees)) return {f};
        }
        if (split && (best.p == 0 || count < best.count)) best = {p, std::move(parts), count};
        bool some_degree = false;
        for (std::size_t l = 1; l < n; ++l) some_degree = some_degree || degrees[l];
        if (!some_degree) return {f};
        const std::size_t before = good++;
        if (before + 1 == MAX_GOOD_PRIMES || (before >= 2 && p > 3 * n)) break;
        if (before + 1 == LATTICE_GOOD_PRIMES && best.count > SUBSET_MAX_FACTORS) break;
        if (n > LARGE_DEGREE && best.count > SUBSET_MAX_FACTORS) break;
    }
    if (best.p == 0) qn::panic("a good prime");
    const std::uint64_t p = best.p;

    std::uint64_t state = p ^ ZASSENHAUS_SEED;
    std::vector<UniPolyModP> modular;
    for (const auto& [g, d] : best.parts) edf(g, d, p, state, modular);

    // Every coefficient of a factor of f is below B in absolute value (Mignotte-type bound
    // with the max norm); p^k > 2B makes the symmetric lift exact.
    BigInt norm(0);
    for (const auto& c : f) norm = std::max(norm, c.abs());
    const BigInt B = (BigInt(1) << n) * BigInt(static_cast<std::uint64_t>(n + 1)) * norm * f.back().abs();
    const BigInt twice_B = B << 1;
    const BigInt Pp(p);
    std::uint32_t k = 1;
    BigInt P = Pp;
    while (P <= twice_B) {
        P *= Pp;
        ++k;
    }
    if (modular.size() <= SUBSET_MAX_FACTORS) {
        const BigInt half = P >> 1;
        std::vector<UniPolyZ> lifted = hensel_tree(f, modular, p, k);
        return recombine(f, std::move(lifted), P, half, n, degrees);
    }
    // The lattice starts from a precision that leaves room for a few power sums, at most
    // that of the subset search; every answer it gives is proven, and where it cannot decide
    // yet, the precision grows.
    const std::uint64_t start = lattice_start_bits(f, modular.size());
    std::uint32_t a = 1;
    for (BigInt q = Pp; a < k && q.bits() < start; q *= Pp) ++a;
    // The lift goes on from where the last round left it, by at least half its exponent.
    HenselTree tree(f, modular, p, n >= ROUNDS_DEGREE);
    for (;;) {
        std::vector<UniPolyZ> lifted = tree.lift(a);
        const std::uint32_t e = tree.exponent();
        const BigInt Pe = Pp.pow(e);
        if (auto found = recombine_lattice(f, lifted, Pe)) return *found;
        // Far past the subset search's precision the lattice has always decided; should it
        // not, the subsets still give the answer.
        if (e >= 4 * k) return recombine(f, std::move(lifted), Pe, Pe >> 1, n, degrees);
        a = e + std::max<std::uint32_t>(e / 2, 1);
    }
}

std::vector<UniPolyZ> recombine(const UniPolyZ& f, std::vector<UniPolyZ> lifted, const BigInt& P,
                                const BigInt& half, std::size_t n, const std::vector<bool>& degrees) {
    UniPolyZ rem = f;
    std::vector<UniPolyZ> found;
    std::size_t s = 1;
    while (lifted.size() >= 2 && 2 * s <= lifted.size()) {
        interrupt::poll();
        const std::size_t R = lifted.size();
        const BigInt lc = rem.back(), c0 = rem.front();
        const BigInt lc_c0 = lc * c0;
        const UniPolyModP rem_q = zpoly::reduce(rem, nmod::Modulus(CHECK_PRIME));
        std::vector<std::size_t> idx(s);
        for (std::size_t i = 0; i < s; ++i) idx[i] = i;
        // prefix[j] = lc * (constant terms of the first j chosen factors) mod P, valid for
        // j <= fresh: consecutive subsets share prefixes, so most tests cost one product.
        std::vector<BigInt> prefix(s + 1);
        prefix[0] = lc.mod_floor(P);
        std::size_t fresh = 0;
        interrupt::poll();
        bool success = false;
        for (;;) {
            std::size_t d = 0;
            for (auto i : idx) d += lifted[i].size() - 1;
            bool candidate = d <= n && degrees[d];
            // The constant term of a true factor times lc divides lc * c0: a test without any
            // polynomial product that rejects nearly every wrong subset.
            if (candidate && !c0.is_zero()) {
                for (; fresh < s; ++fresh) {
                    bigint::mul_into(prefix[fresh + 1].raw(), prefix[fresh].raw(), lifted[idx[fresh]].front().raw());
                    mpz_fdiv_r(prefix[fresh + 1].raw(), prefix[fresh + 1].raw(), P.raw());
                }
                const BigInt v = sym(prefix[s], P, half);
                candidate = !v.is_zero() && mpz_divisible_p(lc_c0.raw(), v.raw()) != 0;
            }
            if (candidate) {
                UniPolyZ g{lc};
                for (auto i : idx) g = zpoly::mul_mod(g, lifted[i], P);
                for (auto& c : g) c = sym(c, P, half);
                g = zpoly::trim(std::move(g));
                g = zpoly::primitive_part(g);
                std::optional<UniPolyZ> q;
                if (may_divide(rem_q, g)) q = zpoly::divexact(rem, g);
                if (q) {
                    found.push_back(std::move(g));
                    rem = zpoly::primitive_part(*q);
                    std::vector<UniPolyZ> rest;
                    for (std::size_t i = 0, w = 0; i < R; ++i) {
                        if (w < s && idx[w] == i) ++w;
                        else rest.push_back(std::move(lifted[i]));
                    }
                    lifted = std::move(rest);
                    success = true;
                    break;
                }
            }
            // Next s-subset in lexicographic order.
            std::size_t w = s;
            while (w > 0 && idx[w - 1] >= R - s + (w - 1)) --w;
            if (w == 0) break;
            ++idx[w - 1];
            fresh = std::min(fresh, w - 1);
            for (std::size_t j = w; j < s; ++j) idx[j] = idx[j - 1] + 1;
            interrupt::poll();
        }
        if (!success) ++s;
    }
    if (rem.size() >= 2) found.push_back(std::move(rem));
    return found;
}

}  // namespace poly
