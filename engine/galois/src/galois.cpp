// The Galois-group driver: checks and normalisation, Frobenius cycle types and candidates,
// the p-adic setup, and the descent through maximal transitive subgroups.
#include "galois/galois.hpp"
#include "profile.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <set>
#include <unordered_set>

#include "bigint/bigint.hpp"
#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "core/limits.hpp"
#include "core/text.hpp"
#include "galois/cosets.hpp"
#include "galois/invariant.hpp"
#include "galois/roots.hpp"
#include "group/group.hpp"

namespace galois {
namespace {

using group::Perm;
using tables::TGroup;
using tables::u128;

// Frobenius cycle types are collected at this many primes.
constexpr std::size_t PRIMES = 120;
// Cosets are listed only up to this index.
constexpr std::uint64_t COSET_LIMIT = 200000;
// Values at all cosets are compared (without a required proof) only up to this index.
constexpr std::uint64_t COMPARE_LIMIT = 20000;
// A proof in the cheap mode is tried when (L + 1) index f^1.5 stays below this.
constexpr double CHEAP_PROOF = 150000;
// Coefficients beyond this many bits are refused: the monic form g raises the leading one
// to the power n - 1 (6 Mbit per coefficient at most), and the discriminant's resultant is
// combined from about 2n times as many bits of word residues; the p-adic precision that
// the resolvents need is checked against memory separately.
constexpr std::uint64_t MAX_COEFFICIENT_BITS = std::uint64_t{1} << 18;
// Bits the lifted roots and their power table may hold at once (1 GiB, 128 MiB in 32-bit
// memory): a precision that needs more is refused before anything is lifted.
constexpr double MAX_TABLE_BITS = 8.0 * qn::by_memory(1u << 30, 1u << 27);
// Tschirnhausen transformations before giving up.
constexpr std::size_t MAX_TRIES = 16;
// Seed of the Tschirnhausen coefficients.
constexpr std::uint64_t TSCHIRNHAUSEN_SEED = 0x12345678;

bool tracing() { return std::getenv("QUORLIN_GALOIS_TRACE") != nullptr; }

// The message is passed as a callable, so its text is put together only when the environment
// variable is set; without it a trace call costs one lookup. The finished line goes out in a
// single write.
template <class F>
void trace(F&& make) {
    if (!tracing()) return;
    const std::string s = "[galois] " + make() + "\n";
    std::fwrite(s.data(), 1, s.size(), stderr);
}

std::string name_of(std::size_t n, std::size_t k) { return std::to_string(n) + "T" + std::to_string(k); }

std::string list_text(const std::vector<std::size_t>& v) {
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
}

// Whether n roots of k coefficients with max_exponent + 1 powers each fit at precision p^e.
bool precision_fits(std::uint32_t e, double log2p, std::size_t n, std::size_t k, std::size_t max_exponent) {
    // The table holds n roots, each with k coefficients, for the exponents 0 to max_exponent, and
    // at least 0 and 1. With n = 10, k = 4 and max_exponent = 1 that is 80 numbers, so under the 1
    // GiB cap of 8589934592 bits each may take about 107 million bits. The product is formed in
    // double, where a large e cannot overflow.
    return static_cast<double>(e) * log2p * static_cast<double>(n * k * (std::max<std::size_t>(max_exponent, 1) + 1)) <=
           MAX_TABLE_BITS;
}

// Converting a double outside the target range is undefined in C++, so both ends are caught first.
// The negated test also sends NaN to 0, and huge values saturate, so that precision_fits can then
// refuse them.
std::uint32_t clamp_u32(double x) {
    if (!(x > 0)) return 0;
    if (x >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(x);
}

// The log is taken by value and moved into the result, so a caller that passes its own vector with
// std::move must not read it afterwards.
GaloisGroup answer(const TGroup& G, std::size_t n, bool proven, std::vector<std::string> log) {
    GaloisGroup r;
    r.order = G.order;
    r.name = G.name;
    r.log = std::move(log);
    r.n = n;
    r.k = G.k;
    r.proven = proven;
    return r;
}

struct PrimeRecord {
    std::uint64_t p;
    std::vector<poly::FactorModP> factors;
};

// A factor is stored by its coefficients, so its degree is the size minus one. The degrees are
// sorted in descending order, because they are compared for equality with the cycle types of the
// catalogue.
std::vector<std::size_t> type_of(const std::vector<poly::FactorModP>& factors) {
    std::vector<std::size_t> t;
    for (const auto& f : factors) t.push_back(f.factor.size() - 1);
    std::sort(t.rbegin(), t.rend());
    return t;
}

// A cycle of even length is an odd permutation, so an element is even when it has an even number
// of such cycles: (4,2) is even and (2,1,1) is odd. One odd type is enough to show that the group
// is not inside the alternating group.
bool is_even_group(const TGroup& G) {
    for (const auto& [type, count] : G.cycle_types) {
        std::size_t even = 0;
        for (auto l : type)
            if (l % 2 == 0) ++even;
        if (even % 2 == 1) return false;
    }
    return true;
}

struct VecHash {
    std::size_t operator()(const std::vector<std::size_t>& v) const noexcept {
        std::size_t h = v.size();
        for (auto x : v) h = (h ^ x) * 0x100000001b3ULL;
        return h;
    }
};

// The state of one computation after the Frobenius stage.
struct Descent {
    // The catalogue and the log are held by reference and must outlive the descent. The candidates
    // are 0-based positions in cat, one less than the number k in the names. B is the log2 of a
    // bound on the absolute values of the roots of g. The generator state x is kept between steps,
    // so later transformations draw on from where the last one stopped.
    std::size_t n;
    const std::vector<TGroup>& cat;
    std::uint8_t proof;
    std::vector<std::string>& log;
    std::set<std::size_t> candidates;
    Roots roots;
    double B;
    std::uint64_t x = TSCHIRNHAUSEN_SEED;

    qn::Result<GaloisGroup> run(std::size_t gpos);
};

enum class StepOutcome { Rejected, Taken };

// The field ok tells whether a taken step was proven, and c_new is the relabelling that goes with
// the subgroup. The caller reads both only when the outcome is Taken.
struct StepResult {
    StepOutcome outcome = StepOutcome::Rejected;
    bool ok = false;
    Perm c_new;
};

}  // namespace

// Estimates how dear the descent would be at a prime whose factor degrees are given; only
// comparisons between primes matter. L, the lcm of the degrees, is the degree of the extension
// that holds all roots, and a large centralizer means that Frobenius fixes more cosets to
// evaluate. Degrees L of 25 and above get a penalty factor that nearly rules them out.
double prime_cost(std::size_t n, const std::vector<poly::FactorModP>& factors) {
    const auto sigma = type_of(factors);
    std::uint64_t L = 1;
    for (auto d : sigma) L = std::lcm(L, static_cast<std::uint64_t>(d));
    const double c0 = L < 25 ? 1.0 : 1e12;
    const double e = n < 13 ? 8.0 : 2.0;
    double C;
    if (n <= 12) {
        C = centralizer_order(sigma);
    } else if (L == 1) {
        // When all roots lie in the prime field, Frobenius is the identity and fixes every coset,
        // so for n above 12 such a prime is used only if no prime has a finite cost.
        C = std::numeric_limits<double>::infinity();
    } else {
        C = std::numeric_limits<double>::infinity();
        // The power L / l of Frobenius has prime order l, and its type is found by splitting each
        // d-cycle into gcd(d, t) cycles of length d / gcd(d, t). For the type (6,4,3), L = 12 and
        // l = 2 give t = 6: the 6-cycle becomes six fixed points, the 4-cycle two 2-cycles and the
        // 3-cycle three fixed points. The cheapest such power sets C.
        for (const auto& [l, mult] : ntheory::factor(L)) {
            const std::uint64_t t = L / l;
            std::vector<std::size_t> pw;
            for (auto d : sigma) {
                const std::uint64_t g = std::gcd(static_cast<std::uint64_t>(d), t);
                for (std::uint64_t i = 0; i < g; ++i) pw.push_back(d / g);
            }
            std::sort(pw.rbegin(), pw.rend());
            C = std::min(C, static_cast<double>(l - 1) * centralizer_order(pw));
        }
    }
    bool big_prime = false;
    for (const auto& [l, mult] : ntheory::factor(L))
        if (l >= 5) big_prime = true;
    const double w = (n < 13 || big_prime) ? 1.0 : 1e9;
    return c0 * std::pow(static_cast<double>(L), e) * C * w;
}

// Returns the log2 of a bound on the absolute values of the roots of the monic g, never below 0. A
// closed formula gives a first bound B0, and bisection then sharpens it to the point where the
// absolute values of the lower terms add up to the leading term. For x^2 - 2 the sum is 2^(1 -
// 2x), which equals 1 at x = 0.5, the log2 of the root itself.
double root_bound(const std::vector<BigInt>& g) {
    const std::size_t n = g.size() - 1;
    double B0 = 0;
    for (std::size_t k = 1; k <= n; ++k) {
        double b = log2_bound(g[n - k]);
        // The constant term enters with half its absolute value, which the formula 2 max
        // |g[n-k]|^(1/k) permits for k = n. The doubling is the 1 added after the loop.
        if (k == n) b -= 1;
        if (std::isinf(b)) continue;
        B0 = std::max(B0, b / static_cast<double>(k));
    }
    B0 += 1;
    std::vector<double> l(n);
    for (std::size_t i = 0; i < n; ++i)
        l[i] = g[i].is_zero() ? -std::numeric_limits<double>::infinity() : std::log2(std::fabs(g[i].to_f64()));
    auto S = [&](double x) {
        double s = -0.0;
        for (std::size_t i = 0; i < n; ++i)
            s += std::exp2((static_cast<double>(i) - static_cast<double>(n)) * x + l[i]);
        return s;
    };
    // S falls as x grows, so a value above 1 at B0 means that rounding or range leaves nothing to
    // bisect, and B0 stands.
    if (S(B0) - 1 > 0) return B0;
    double lo = -60, hi = B0;
    for (int i = 0; i < 80; ++i) {
        const double mid = (hi + lo) * 0.5;
        if (S(mid) - 1 > 0) lo = mid;
        else hi = mid;
    }
    // The small margin covers the rounding of the bisection. The floor of 0 matters to step, where
    // the bound is multiplied by degrees and exponents and must not become negative.
    return std::max(0.0, std::min(hi + 1e-6, B0));
}

// Draws a polynomial without constant term, given by its coefficients from low to high, all
// between -2 and 2. Its degree grows with the number of tries but stays below n: for n = 8 the
// tries 1, 2 and 3 give the degrees 2, 5 and 7. A leading 0 is replaced by 1 so that the degree is
// really reached.
std::vector<BigInt> tschirnhausen(std::size_t n, std::size_t tries, std::uint64_t& x) {
    const std::size_t lim = n - 1;
    const std::size_t d = std::max(std::min(lim, tries * tries + 1), std::min(lim, std::size_t{2}));
    std::vector<BigInt> t(d + 1, BigInt(0));
    for (std::size_t i = 1; i <= d; ++i) {
        std::int64_t c = static_cast<std::int64_t>(nmod::xorshift_next(x) % 5) - 2;
        if (i == d && c == 0) c = 1;
        t[i] = BigInt(c);
    }
    return t;
}

// Writes the terms from the highest power down and leaves out zero terms and unit coefficients,
// except in the constant term. The coefficients 0, -1, 2 give "2x^2 - x", and the zero polynomial
// gives an empty string.
std::string poly_text(const std::vector<BigInt>& t) {
    std::string s;
    bool first = true;
    for (std::size_t i = t.size(); i-- > 0;) {
        if (t[i].is_zero()) continue;
        const bool neg = t[i].is_negative();
        if (first) s += neg ? "-" : "";
        else s += neg ? " - " : " + ";
        first = false;
        const BigInt a = t[i].abs();
        if (!a.is_one() || i == 0) s += a.to_string();
        if (i == 1) s += "x";
        else if (i >= 2) s += "x^" + std::to_string(i);
    }
    return s;
}

namespace {

// Tests whether the Galois group, known to lie in Gp, lies in a conjugate of the maximal subgroup
// H under Gp. The invariant of H is evaluated at the p-adic roots for the cosets that Frobenius
// fixes. No integer value rejects H, and an integer value that occurs only once selects the coset
// to descend to. On success the roots are renumbered, so the caller must go on with c_new.
qn::Result<StepResult> step(Descent& D, std::size_t gpos, const Perm& c, const group::Group& Gp, std::size_t mi) {
    const std::size_t n = D.n;
    const TGroup& G = D.cat[gpos];
    const auto& [j, y] = G.maximal[mi];
    const TGroup& Hc = D.cat[j - 1];
    const std::string gname = name_of(n, G.k), hname = name_of(n, j);
    StepResult res;
    // By the formula in conjf, c takes root numbers to catalogue points. Composing it with the
    // inverse of y brings the standard copy of the subgroup to the place it has inside this G, and
    // the loop below confirms that each generator lands in Gp.
    res.c_new = c.mul(y.inv());
    std::vector<Perm> hgens;
    for (const auto& h : Hc.gens) hgens.push_back(conjf(h, res.c_new));
    for (const auto& h : hgens)
        if (!Gp.contains(h)) qn::panic(hname + " is not in " + gname);
    auto Hr = group::Group::with_base(static_cast<std::uint32_t>(n), hgens, {});
    qn::check(Hr.ok(), "a catalogue group could not be built from its generators");
    const group::Group& H = *Hr;
    const u128 index128 = G.order / Hc.order;
    // The index saturates at the largest 64-bit value, which is far above both limits, so the
    // comparisons below still come out right. Messages use the exact 128-bit number instead.
    const std::uint64_t index = index128 > u128(std::numeric_limits<std::uint64_t>::max())
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : static_cast<std::uint64_t>(index128);
    const std::string index_text = BigInt(index128).to_string();

    double t = clock();
    // The stored invariant is written in catalogue points, while the roots have their own
    // numbering, hence the relabelling by the inverse of c.
    const Invariant I = table_invariant(n, gpos, mi).relabel(c.inv());
    trace([&] {
        return hname + " in " + gname + ": invariant of degree " + std::to_string(I.degree) + " with " +
               std::to_string(I.is_product() ? 0 : I.terms.size()) + " terms" +
               (I.is_product() ? " (product of " + std::to_string(I.forms.size()) + " linear forms)" : "") + " in " +
               qn::fixed_form(clock() - t, 2) + "s";
    });

    // Cosets.
    t = clock();
    const auto& levels = H.chain.levels;
    std::optional<std::vector<Perm>> reps;
    std::vector<Perm> fixed_reps;
    if (index <= COSET_LIMIT) {
        reps.emplace();
        std::unordered_set<Perm> seen;
        reps->push_back(canonical(Perm::identity(static_cast<std::uint32_t>(n)), levels));
        seen.insert(reps->front());
        // The list grows while it is walked, so it is indexed and no reference into it is kept.
        // Multiplying each known coset by the generators of Gp reaches all of them, and canonical
        // gives equal cosets equal representatives, so that the set can spot repeats.
        for (std::size_t i = 0; i < reps->size(); ++i) {
            interrupt::poll();
            bool over = false;
            for (const auto& s : Gp.gens) {
                Perm r = canonical((*reps)[i].mul(s), levels);
                if (seen.insert(r).second) {
                    if (reps->size() >= COSET_LIMIT) {
                        over = true;
                        break;
                    }
                    reps->push_back(std::move(r));
                }
            }
            if (over) {
                reps.reset();
                break;
            }
        }
    }
    const std::size_t m = D.cat.size();
    if (!reps) {
        // Only the last two catalogue entries, the alternating and the symmetric group, can go on
        // without a full list, because there the fixed cosets are constructed directly.
        if (gpos + 2 < m) return qn::err("coset enumeration: index too large");
        auto fc = fixed_cosets_sym(n, gpos == m - 2, H, D.roots.frob);
        if (!fc) return qn::err(fc.error());
        fixed_reps = std::move(fc).value();
    } else {
        for (std::size_t i = 0; i < reps->size(); ++i) {
            interrupt::poll_every(i, 255);
            const Perm& r = (*reps)[i];
            // The coset of r is fixed by Frobenius exactly when r conjugates Frobenius into H. A
            // fixed coset has its value in the p-adic integers themselves, and only there can an
            // ordinary integer be expected.
            if (H.chain.contains(conjf(D.roots.frob, r))) fixed_reps.push_back(r);
        }
    }
    profile_add(PROFILE.cosets, clock() - t);
    trace([&] { return "  " + std::to_string(fixed_reps.size()) + " Frobenius-fixed cosets in " + qn::fixed_form(clock() - t, 2) + "s"; });

    // Above the limit the values at the fixed cosets are compared only with each other, so the
    // choice rests on weaker evidence and is not marked as proven. The strict mode doesn't accept
    // this shortcut.
    const bool nocompare = index > COMPARE_LIMIT && D.proof != PROOF_ALWAYS;
    const double log2p = std::log2(static_cast<double>(D.roots.fq.p));
    const std::size_t f = D.roots.fq.k();
    std::size_t tries = 0;
    for (;;) {
        // A costly self-check, run on request: the images of the invariant under all cosets must
        // differ, or no choice of roots could separate their values. For a product the sign flag
        // belongs to the key, as a form and its negative are different functions.
        if (std::getenv("QUORLIN_GALOIS_CHECK") != nullptr && reps) {
            std::set<std::pair<std::vector<LinearForm>, bool>> pimgs;
            std::set<std::vector<Monomial>> mimgs;
            for (const auto& r : *reps) {
                interrupt::poll();
                bool fresh;
                if (I.is_product()) {
                    fresh = pimgs.insert(act_atoms(I.forms, r)).second;
                } else {
                    std::vector<Monomial> img;
                    for (const auto& term : I.terms) img.push_back(act(term, r));
                    std::sort(img.begin(), img.end());
                    fresh = mimgs.insert(std::move(img)).second;
                }
                if (!fresh)
                    qn::panic("F o s repeats: " + std::to_string(reps->size()) + " cosets, " + hname + " in " + gname);
            }
            qn::check(reps->size() == index, "assertion failed: the number of cosets equals the index");
        }
        // Bounds for the transformed roots and the invariant's values.
        double Bp = D.B;
        // A transformed root T(z) is at most the number of nonzero terms times the largest term,
        // written here in log2, with one bit to spare. For T = 2x^2 - x and B = 3 the exact logs
        // give 1 + 7 + 1 = 9, and indeed 2 * 64 + 8 = 136 is below 512.
        if (D.roots.transform) {
            const auto& T = *D.roots.transform;
            double mx = -std::numeric_limits<double>::infinity();
            double cnt = 0;
            for (std::size_t i = 0; i < T.size(); ++i) {
                if (T[i].is_zero()) continue;
                cnt += 1;
                mx = std::max(mx, static_cast<double>(i) * D.B + log2_bound(T[i]));
            }
            Bp = std::log2(cnt) + mx + 1;
        }
        // L is the log2 of a bound on the absolute value of the invariant at any coset. In a
        // product each linear form is at most its number of roots times the root bound, so the
        // logs add up; a sum is at most its number of terms times the bound to the power of the
        // degree.
        double L = 0;
        if (I.is_product()) {
            for (const auto& fm : I.forms) L += std::log2(static_cast<double>(fm.u.size() + fm.v.size())) + Bp;
        } else {
            L = I.degree * Bp + std::log2(static_cast<double>(I.terms.size()));
        }
        const std::uint64_t bits = static_cast<std::uint64_t>(std::ceil(L)) + 1;
        // A signed value needs L + 1 bits, and the 48 bits on top make it unlikely that a value
        // that is no integer looks like a small one. With L = 20 and p = 7 this is 69 / 2.807, so
        // e = 25.
        const std::uint32_t e = clamp_u32(std::ceil((L + 1 + 48) / log2p));
        if (!precision_fits(e, log2p, n, f, I.max_exponent))
            return qn::err("the resolvent values need the precision p^" + std::to_string(e) + ", too large for memory");
        t = clock();
        // Roots lifted in an earlier step are used again if they are precise enough. An empty list
        // forces a new lift, which is how a new transformation takes effect.
        if (D.roots.lifted.empty() || D.roots.zq.e < e) {
            auto [z, l] = D.roots.lifted_to(e);
            D.roots.zq = std::move(z);
            D.roots.lifted = std::move(l);
        }
        profile_add(PROFILE.lifting, clock() - t);
        trace([&] { return "  roots at p^" + std::to_string(e) + " in " + qn::fixed_form(clock() - t, 3) + "s"; });
        t = clock();
        const Zq& zq = D.roots.zq;
        const PowerTable P = powers(zq, D.roots.lifted, I.max_exponent);
        const std::vector<ZElem> v = evaluate_all(zq, P, I, fixed_reps);
        profile_add(PROFILE.values, clock() - t);
        // The two lists run in parallel: integral holds positions in fixed_reps and ivals the
        // integers found there.
        std::vector<std::size_t> integral;
        std::vector<BigInt> ivals;
        for (std::size_t i = 0; i < v.size(); ++i)
            if (auto value = zq.small_integer(v[i], bits)) {
                integral.push_back(i);
                ivals.push_back(std::move(*value));
            }
        trace([&] {
            std::string s = "  index " + index_text + ", " + std::to_string(fixed_reps.size()) + " fixed cosets, " +
                            std::to_string(integral.size()) + " integral [";
            for (std::size_t i = 0; i < ivals.size(); ++i) s += (i ? ", \"" : "\"") + ivals[i].to_string() + "\"";
            return s + "], precision p^" + std::to_string(zq.e);
        });
        // If the group lay in a conjugate of H, the value at that coset would be an integer within
        // the bound and would have been found. A rejection therefore needs no separate proof.
        if (integral.empty()) return res;  // rejected
        // Comparison values at a low precision.
        t = clock();
        // At this precision a ring element carries at least 40 bits over its f coordinates, enough
        // to make chance collisions rare at little cost. For p = 7 and f = 4 this is 40 / 11.23,
        // so e_low = 4. It may not exceed e, because the values are reduced from the higher
        // precision.
        std::uint32_t e_low = clamp_u32(std::ceil(40.0 / (static_cast<double>(f) * log2p)));
        e_low = e_low == 0 ? 1 : std::min(e_low, e);
        const Zq zlow = Zq::make(D.roots.fq, e_low);
        auto reduce = [&](const ZElem& a) {
            ZElem r(a.size());
            for (std::size_t i = 0; i < a.size(); ++i) r[i] = a[i].mod_floor(zlow.modulus);
            return r;
        };
        std::vector<ZElem> W;
        if (!reps || nocompare) {
            for (const auto& val : v) W.push_back(reduce(val));
        } else {
            // Reduction modulo a lower power of p respects sums and products, so the power table
            // can be reduced entry by entry instead of being computed again from the roots.
            PowerTable Plow = P;
            for (auto& row : Plow)
                for (auto& x : row) x = reduce(x);
            W = evaluate_all(zlow, Plow, I, *reps);
        }
        trace([&] {
            return "  values at " + std::to_string(W.size()) + " cosets to p^" + std::to_string(e_low) + " at " +
                   qn::fixed_form(clock(), 3) + "s";
        });
        profile_add(PROFILE.comparison, clock() - t);
        // The value sought must occur exactly once in W, where it meets itself. A repeated value
        // would not show that the group fixes this coset, since it could move the coset to another
        // with the same value. Two different values that agree at the low precision also count as
        // repeated, which costs only another transformation.
        std::optional<std::size_t> sep;
        for (std::size_t a = 0; a < integral.size() && !sep; ++a) {
            const ZElem low = reduce(v[integral[a]]);
            std::size_t count = 0;
            for (const auto& w : W)
                if (w == low && ++count > 1) break;
            if (count == 1) sep = a;
        }
        if (!sep) {
            if (tries == MAX_TRIES) return qn::err("could not separate the resolvent values");
            ++tries;
            auto T = tschirnhausen(n, tries, D.x);
            D.log.push_back(hname + " in " + gname + ": repeated values, Tschirnhausen transformation " + poly_text(T));
            D.roots.transform = std::move(T);
            // Clearing the lifted roots discards those made without this transformation. The loop
            // then starts again from the bounds, because the root bound, L and the precision all
            // depend on the transformation, which stays in force for later steps too.
            D.roots.lifted.clear();
            continue;
        }
        const Perm r = fixed_reps[integral[*sep]];
        const BigInt theta = ivals[*sep];
        const bool compare = reps && (D.proof == PROOF_ALWAYS || index <= COMPARE_LIMIT);
        if (D.proof == PROOF_ALWAYS && !compare)
            return qn::err("proof=True: the step " + gname + " -> " + hname + " has index " + index_text +
                           ", too large to compare the values at all cosets; use proof=None for the unproven answer");
        // The cheap mode weighs the size of the proof first. With L = 20, index 30 and f = 4 the
        // estimate is 21 * 30 * 8 = 5040 and the proof is tried; with index 1000 it is 168000 and
        // the proof is left out.
        const bool attempt = compare && (D.proof == PROOF_ALWAYS ||
                                         (D.proof == PROOF_CHEAP && (L + 1) * static_cast<double>(index) *
                                                                            std::pow(static_cast<double>(f), 1.5) <
                                                                        CHEAP_PROOF));
        bool ok = false;
        const double Lt = std::max(L, static_cast<double>(theta.abs().bits()));
        // The product of theta minus the value, taken over all cosets, is an integer of at most
        // (Lt + 1) * index bits. If the chosen value agrees with theta modulo a larger power of p,
        // that power divides the product, which must then be zero, so theta is a true value of the
        // resolvent. With Lt = 20, index 30 and p = 7 this needs 632 / 2.807, so ep = 226.
        const std::uint32_t ep = clamp_u32(std::ceil(((Lt + 1) * static_cast<double>(index) + 2) / log2p));
        // A proof whose precision would not fit in memory is not attempted (it fails).
        if (attempt && precision_fits(std::max(ep, e), log2p, n, f, I.max_exponent)) {
            const double t0 = clock();
            const double t1 = clock();
            // The proof works on its own ring and roots, so the state in D.roots keeps its lower
            // precision. Only the chosen coset is evaluated, and the result must be the same
            // integer theta.
            auto [ring, lifted] = D.roots.lifted_to(std::max(ep, e));
            const PowerTable Pp = powers(ring, lifted, I.max_exponent);
            const ZElem vp = evaluate(ring, Pp, I, r.images);
            const auto got = ring.small_integer(vp, bits);
            ok = got && *got == theta;
            prof(t1);
            trace([&] {
                return "  proof at precision p^" + std::to_string(ep) + ": " + (ok ? "true" : "false") + " in " +
                       qn::fixed_form(clock() - t0, 2) + "s";
            });
        }
        if (D.proof == PROOF_ALWAYS && !ok)
            return qn::err("proof=True: the step " + gname + " -> " + hname + " (index " + index_text +
                           ") could not be proven");
        D.log.push_back(gname + " -> " + hname + " (index " + index_text + ", " + std::to_string(integral.size()) +
                        " of " + std::to_string(fixed_reps.size()) +
                        " Frobenius-fixed cosets integral, invariant of degree " + std::to_string(I.degree) +
                        " with " + std::to_string(I.terms.size()) + " terms, value " + theta.to_string() + ")" +
                        (ok ? ", proven" : ""));
        // After renumbering by r, the group lies in H itself rather than in a conjugate, which is
        // what c_new describes. The renumbering and the new c must be adopted together.
        D.roots.renumber(r.images);
        res.outcome = StepOutcome::Taken;
        res.ok = ok;
        return res;
    }
}

// Walks down from the group at gpos. At the top of each round the Galois group lies in the copy of
// cat[gpos] that c carries over to the current root numbering. Each taken step moves to a proper
// subgroup, so the loop ends. The result counts as proven only if every taken step was, as
// rejections need no proof.
qn::Result<GaloisGroup> Descent::run(std::size_t gpos) {
    Perm c = Perm::identity(static_cast<std::uint32_t>(n));
    bool proven = true;
    for (;;) {
        const TGroup& G = cat[gpos];
        trace([&] { return "at " + name_of(n, G.k) + " (" + qn::fixed_form(clock(), 3) + "s)"; });
        std::vector<Perm> gg;
        for (const auto& g : G.gens) gg.push_back(conjf(g, c));
        auto Gr = group::Group::with_base(static_cast<std::uint32_t>(n), gg, {});
        qn::check(Gr.ok(), "a catalogue group could not be built from its generators");
        std::vector<std::size_t> entries;
        for (std::size_t mi = 0; mi < G.maximal.size(); ++mi)
            if (candidates.count(G.maximal[mi].first - 1)) entries.push_back(mi);
        if (entries.empty()) {
            log.push_back(name_of(n, G.k) + ": no maximal subgroup is a candidate");
            return answer(G, n, proven, std::move(log));
        }
        bool moved = false;
        for (auto mi : entries) {
            auto s = step(*this, gpos, c, *Gr, mi);
            if (!s) return qn::err(s.error());
            // The first subgroup that fits is followed and the remaining entries are dropped; they
            // are not needed, since the group is now known to lie in this one. A rejected entry
            // leaves c and the root numbering as they were.
            if (s->outcome == StepOutcome::Taken) {
                c = s->c_new;
                proven = proven && s->ok;
                gpos = G.maximal[mi].first - 1;
                moved = true;
                break;
            }
        }
        if (!moved) {
            log.push_back(name_of(n, G.k) + ": in no maximal transitive subgroup");
            return answer(G, n, proven, std::move(log));
        }
    }
}

}  // namespace

// Takes the coefficients from the constant term up and drops leading zeros. Cycle types at many
// primes narrow the catalogue first, and the p-adic descent runs only if several groups remain.
// Bad input and failed computations come back as errors.
qn::Result<GaloisGroup> galois_group_with(std::span<const BigInt> coeffs, std::uint8_t proof) {
    std::vector<BigInt> f(coeffs.begin(), coeffs.end());
    while (!f.empty() && f.back().is_zero()) f.pop_back();
    if (f.size() < 2) return qn::err("the polynomial must have positive degree");
    const std::size_t n = f.size() - 1;
    if (!tables::tabulated(n))
        return qn::err("Galois groups are implemented for degrees 1 to 13, 17, 19 and 23 so far, not " +
                       std::to_string(n));
    for (const auto& a : f)
        if (a.bits() > MAX_COEFFICIENT_BITS)
            return qn::err("the coefficients must have at most " + std::to_string(MAX_COEFFICIENT_BITS) +
                           " bits, not " + std::to_string(a.bits()));
    // Dividing by the gcd of the coefficients leaves the roots and the group unchanged and keeps
    // the numbers that follow small.
    BigInt c(0);
    for (const auto& a : f) c = c.gcd(a);
    for (auto& a : f) a = a / c;
    if (!poly::is_irreducible(f)) return qn::err("the polynomial must be irreducible");
    const auto& cat = tables::transitive_groups(n);
    std::vector<std::string> log;
    if (n == 1) return answer(cat[0], 1, true, {});

    // g(y) = a^(n-1) f(y / a): monic, roots a times those of f.
    const BigInt a = f[n];
    std::vector<BigInt> g(n + 1);
    {
        BigInt pw(1);
        // The coefficient at i is multiplied by a^(n-1-i), built up from the top. For 2x^2 + 3x +
        // 5 with a = 2 this gives y^2 + 3y + 10.
        for (std::size_t i = n; i-- > 0;) {
            g[i] = f[i] * pw;
            pw = pw * a;
        }
        g[n] = BigInt(1);
    }
    // disc(g) = a^E disc(f) with E = (n-1)(n-2) even, and discriminant(f) = a disc(f): disc(g)
    // is a square exactly when disc(f) is, and a prime divides it exactly when it divides
    // disc(f), or a when E > 0. So the power of a is never formed.
    const bool powered = n > 2;
    const BigInt D = discriminant(f) / a;
    const bool square = !D.is_negative() && D.sqrt() * D.sqrt() == D;
    log.push_back(std::string("discriminant ") + (square ? "is" : "is not") + " a square");

    // Frobenius cycle types.
    double t = clock();
    std::vector<PrimeRecord> records;
    std::unordered_set<std::vector<std::size_t>, VecHash> observed;
    // The skipped primes are those that divide the discriminant of g. At the others g has distinct
    // roots modulo p, and the degrees of its factors are the cycle type of an element of the
    // Galois group.
    for (std::uint64_t p = 3; records.size() < PRIMES; ++p) {
        if (!nmod::is_prime(p)) continue;
        if (D.abs_mod_u64(p) == 0 || (powered && a.abs_mod_u64(p) == 0)) continue;
        auto factors = poly::factor_mod(g, p);
        observed.insert(type_of(factors));
        records.push_back({p, std::move(factors)});
    }
    profile_add(PROFILE.primes, clock() - t);
    trace([&] { return std::to_string(PRIMES) + " primes factored at " + qn::fixed_form(clock(), 3) + "s"; });

    std::set<std::size_t> candidates;
    std::string names;
    for (std::size_t i = 0; i < cat.size(); ++i) {
        // The discriminant is a square exactly when the group consists of even permutations, so a
        // group of the wrong parity is out before its cycle types are searched.
        if (is_even_group(cat[i]) != square) continue;
        bool all = true;
        for (const auto& ty : observed) {
            bool found = false;
            for (const auto& [type, count] : cat[i].cycle_types)
                if (type == ty) {
                    found = true;
                    break;
                }
            if (!found) {
                all = false;
                break;
            }
        }
        if (!all) continue;
        candidates.insert(i);
        names += (names.empty() ? "" : ", ") + name_of(n, i + 1);
    }
    log.push_back(std::to_string(observed.size()) + " Frobenius cycle types from " + std::to_string(PRIMES) +
                  " primes leave " + std::to_string(candidates.size()) + " candidate" +
                  (candidates.size() == 1 ? "" : "s") + ": " + names);
    if (candidates.empty()) return qn::err("internal error: no transitive group fits the Frobenius cycle types");
    // Groups are struck out only by facts about the polynomial, so a single one left over is
    // proven without a descent.
    if (candidates.size() == 1) return answer(cat[*candidates.begin()], n, true, std::move(log));

    // The prime of least cost; the earlier record wins ties.
    std::size_t best = 0;
    double best_cost = prime_cost(n, records[0].factors);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const double cst = prime_cost(n, records[i].factors);
        if (cst < best_cost) {
            best_cost = cst;
            best = i;
        }
    }
    const PrimeRecord& rec = records[best];
    std::size_t fdeg = 1;
    for (const auto& fac : rec.factors) fdeg = std::lcm(fdeg, fac.factor.size() - 1);
    std::vector<std::uint64_t> h;
    // A factor whose degree is already the lcm can define the extension field. The type (4,2,1)
    // offers its factor of degree 4, while (3,2) needs degree 6 and a new irreducible polynomial.
    for (const auto& fac : rec.factors)
        if (fac.factor.size() - 1 == fdeg) {
            h = fac.factor;
            break;
        }
    if (h.empty()) h = fq::irreducible(fdeg, rec.p);
    Fq F(h, rec.p);
    std::vector<Elem> roots_mod_p;
    std::vector<std::uint32_t> frob;
    for (std::size_t i = 0; i < rec.factors.size(); ++i) {
        auto rs = fq::roots_of_irreducible(F, rec.factors[i].factor, i);
        const std::uint32_t s = static_cast<std::uint32_t>(roots_mod_p.size());
        const std::uint32_t d = static_cast<std::uint32_t>(rs.size());
        // The roots of one factor are numbered in a row, each sent by Frobenius to the next and
        // the last back to the first. Factors of degree 3 and 2 give the images 1, 2, 0, 4, 3. The
        // factors must therefore be handled in the same order for roots and images.
        for (std::uint32_t j = 0; j < d; ++j) frob.push_back(j + 1 < d ? s + j + 1 : s);
        for (auto& r : rs) roots_mod_p.push_back(std::move(r));
    }
    Perm frobp;
    frobp.images = std::move(frob);
    log.push_back("p-adic roots: p = " + std::to_string(rec.p) + ", unramified degree " + std::to_string(fdeg) +
                  ", Frobenius cycle type " + list_text(frobp.cycle_type()));
    trace([&] { return "roots mod p at " + qn::fixed_form(clock(), 3) + "s"; });
    Zq z1 = Zq::make(F, 1);
    // The initialisers follow the order of the fields in Descent. The list of lifted roots starts
    // empty, so the first step lifts to the precision it needs.
    Descent desc{n, cat, proof, log, std::move(candidates),
                 Roots{g, F, std::move(roots_mod_p), std::move(z1), {}, std::move(frobp), std::nullopt},
                 root_bound(g)};
    // With a square discriminant the group is inside the alternating group, the last entry but
    // one, and the descent can start there instead of at the symmetric group.
    return desc.run(square ? cat.size() - 2 : cat.size() - 1);
}

qn::Result<GaloisGroup> galois_group(const GaloisRequest& request) {
    return galois_group_with(request.f, request.proof);
}

// Without k only the number of groups is filled in. A given k counts from 1, and the entry is a
// pointer into the catalogue, not a copy.
qn::Result<TransitiveAnswer> transitive_group(const TransitiveRequest& request) {
    if (!tables::tabulated(request.n))
        return qn::err("transitive groups are available for degrees 1 to 13, 17, 19 and 23, not " +
                       std::to_string(request.n));
    const auto& cat = tables::transitive_groups(request.n);
    TransitiveAnswer a;
    a.count = cat.size();
    if (request.k) {
        if (*request.k < 1 || *request.k > cat.size())
            return qn::err("there are " + std::to_string(cat.size()) + " transitive groups of degree " +
                           std::to_string(request.n) + ", not " + std::to_string(*request.k));
        a.entry = &cat[*request.k - 1];
    }
    return a;
}

}  // namespace galois
