/*
 * Collects relations among the prime forms of discriminant D by sieving values of quadratic
 * polynomials for smoothness over a factor base. FactorBase::make keeps the primes that have a
 * primitive prime form, and collect hands that base to a one-shot Sieve. Its run() multiplies base
 * primes into a leading coefficient a, steps through matching b values, sieves an interval of x
 * and passes cells over the threshold to candidate(). That either finishes a row or parks it under
 * its single large prime until a partner arrives. The caller's coverage counts steer which prime
 * starts the next a.
 */
#include "classgroup/relations.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "bigint/nmod.hpp"
#include "bigint/ntheory.hpp"
#include "bigint/xorshift.hpp"
#include "core/error.hpp"
#include "core/interrupt.hpp"

namespace classgroup::relations {

namespace {

// Seed offset of the generator (the golden-ratio constant).
constexpr std::uint64_t SEED_MIX = 0x9e3779b97f4a7c15ULL;
// Half the width of the window of candidate primes for a, and the least size of the sieved
// part of the candidates before the unsieved primes join them.
constexpr std::size_t WINDOW_HALF = 30;
constexpr std::size_t MIN_SIEVED_CANDIDATES = 30;
// Relations an a may give while some candidate prime has no relation yet.
constexpr std::size_t COVERAGE_CAP = 3;
// Draws allowed to complete an a, and polynomials in a row without a relation before giving up.
constexpr int COMPLETION_DRAWS = 1000;
constexpr std::uint64_t STALL_LIMIT = 50000;

// Whether one of the CHUNK bytes at p is at least t (vector compare where the target has it).
constexpr std::size_t CHUNK = 16;
typedef std::uint8_t Bytes16 __attribute__((vector_size(CHUNK)));
bool any_at_least(const std::uint8_t* p, std::uint8_t t) {
    Bytes16 v;
    __builtin_memcpy(&v, p, CHUNK);
    // Matching lanes become all ones and the rest zero, so the OR of both 64-bit halves is nonzero
    // exactly when some byte reached t. Going through memcpy lets p be unaligned.
    const Bytes16 ge = v >= t;
    std::uint64_t lo, hi;
    __builtin_memcpy(&lo, &ge, 8);
    __builtin_memcpy(&hi, reinterpret_cast<const char*>(&ge) + 8, 8);
    return (lo | hi) != 0;
}

// a^-1 mod m, or 0 when gcd(a, m) > 1; m < 2^63, so the signed coefficients fit.
std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t m) {
    const auto e = ntheory::xgcd(static_cast<std::int64_t>(a % m), static_cast<std::int64_t>(m));
    if (e.g != 1) return 0;
    // Shifts a negative coefficient into [0, m): for a = 3, m = 7 the coefficient -2 becomes 5,
    // and 3 * 5 = 15 = 1 (mod 7).
    return static_cast<std::uint64_t>(e.x < 0 ? e.x + static_cast<std::int64_t>(m) : e.x);
}

// a^-1 mod m for gcd(a, m) = 1 and m < 2^64.
std::uint64_t inverse_mod128(u128 a, u128 m) {
    const i128 x = ntheory::xgcd(static_cast<i128>(a % m), static_cast<i128>(m)).x;
    return static_cast<std::uint64_t>(x < 0 ? x + static_cast<i128>(m) : x);
}

// Whether B = b (mod 2p).
bool same_class(i128 B, i128 b, std::uint64_t p) { return ntheory::residue(B - b, 2 * p) == 0; }

// Adds (col, e) to a row kept sorted by column, merging an existing entry.
void add_entry(RelationRow& row, std::size_t col, std::int64_t e) {
    auto it = std::lower_bound(row.begin(), row.end(), col,
                               [](const auto& entry, std::size_t c) { return entry.first < c; });
    // The search relies on the row being sorted already. A merged exponent may become 0; such
    // entries stay until finalise drops them.
    if (it != row.end() && it->first == col) it->second += e;
    else row.insert(it, {col, e});
}

// The middle coefficient of the prime form of norm p, when it exists and is primitive.
std::optional<i128> prime_form_b(const BigInt& d, std::uint64_t p) {
    // Looks for b with b^2 = D (mod 4p), which is a root of D mod p having the parity of D. For D
    // = -23, p = 3 the odd root of 1 is b = 1, giving c = (1 + 23)/12 = 2.
    std::uint64_t b;
    if (p == 2) {
        const std::uint64_t m8 = d.mod_u64(8);
        if (m8 == 0) b = 0;
        else if (m8 == 1) b = 1;
        else if (m8 == 4) b = 2;
        else return std::nullopt;
        // An odd b is not divisible by 2, so the form is primitive whatever c is.
        if (b == 1) return static_cast<i128>(b);
    } else {
        const std::uint64_t m = d.mod_u64(p);
        if (m != 0 && ntheory::jacobi(m, p) == -1) return std::nullopt;
        const std::uint64_t s = ntheory::sqrt_mod(m, p);
        // p is odd, so s and p - s differ in parity and exactly one fits D. When p divides D, s is
        // 0 and an odd D gives b = p.
        b = (s % 2 == (d.is_odd() ? 1u : 0u)) ? s : p - s;
        if (m != 0) return static_cast<i128>(b);
    }
    // p | D: the form is primitive exactly when p does not divide c = (b^2 - D)/(4p).
    const BigInt c = (BigInt(b) * BigInt(b) - d) / BigInt(4 * p);
    // For p = 3, D = -27 gives b = 3 and c = 36/12 = 3, which is rejected, while D = -15 gives c =
    // 24/12 = 2 and is kept.
    if (c.mod_u64(p) == 0) return std::nullopt;
    return static_cast<i128>(b);
}

// Good for a single run(): the counters and lists are filled from empty and out_ is moved away at
// the end. The factor base, parameters and stats are held by reference and must outlive the
// object.
class Sieve {
public:
    Sieve(const FactorBase& fb, std::size_t need, const SieveParams& params, std::uint64_t seed,
          SieveStats& stats, std::span<std::uint32_t> coverage)
        : fb_(fb), P_(fb.primes), need_(need), params_(params), stats_(stats), coverage_(coverage) {
        state_ = seed ^ SEED_MIX;
    }

    Relations run();

private:
    // A relation complete except for one large prime. sigma is the sign of that prime's exponent,
    // and B is kept so the generator can be listed once a partner turns up.
    struct Partial {
        RelationRow row;
        std::int64_t sigma;
        i128 B;
    };

    std::uint64_t draw() { return nmod::xorshift_next(state_); }
    std::vector<std::size_t> window(double t) const;
    std::size_t least_covered();
    bool uncovered() const {
        for (std::size_t j : F_)
            if (coverage_[j] == 0) return true;
        return false;
    }
    // Processes the candidate at cell i; returns true when a relation was added.
    bool candidate(std::size_t i, i128 a, i128 b, i128 c, const std::vector<std::size_t>& aprimes);
    void finalise(RelationRow row, GeneratorList gens, bool combined);

    const FactorBase& fb_;
    const std::vector<FbPrime>& P_;
    std::size_t need_;
    const SieveParams& params_;
    SieveStats& stats_;
    std::span<std::uint32_t> coverage_;
    std::uint64_t state_;

    std::size_t nsieve_ = 0;
    std::vector<std::size_t> F_, R_;
    std::uint64_t pmax_ = 0, large_bound_ = 0;
    std::int64_t M_ = 0;
    std::vector<nmod::Modulus> moduli_;     // for the sieved primes
    std::vector<std::int64_t> root1_, root2_;
    // Keyed by the large prime and kept across changes of a. It holds at most one entry per prime,
    // and a match uses that entry up, so a third hit on the same prime is stored afresh.
    std::map<u128, Partial> partials_;
    Relations out_;
};

// Centres on the first prime of R_ not below t, or the last one if t exceeds them all. Near an end
// the window is cut: centre 5 gives indices 0 to 34 at most. R_ must not be empty; the result then
// never is.
std::vector<std::size_t> Sieve::window(double t) const {
    std::size_t i = 0;
    while (i < R_.size() && static_cast<double>(P_[R_[i]].p) < t) ++i;
    if (i >= R_.size()) i = R_.size() - 1;
    const std::size_t lo = i >= WINDOW_HALF ? i - WINDOW_HALF : 0;
    const std::size_t hi = std::min(R_.size(), i + WINDOW_HALF);
    return {R_.begin() + static_cast<std::ptrdiff_t>(lo), R_.begin() + static_cast<std::ptrdiff_t>(hi)};
}

std::size_t Sieve::least_covered() {
    std::uint32_t lo = UINT32_MAX;
    for (std::size_t j : F_) lo = std::min(lo, coverage_[j]);
    std::vector<std::size_t> least;
    for (std::size_t j : F_)
        if (coverage_[j] == lo) least.push_back(j);
    // Ties are broken at random so that equally covered primes take turns. F_ must not be empty,
    // which the check on R_ in run() ensures.
    return least[draw() % least.size()];
}

void Sieve::finalise(RelationRow row, GeneratorList gens, bool combined) {
    std::erase_if(row, [](const auto& e) { return e.second == 0; });
    std::sort(row.begin(), row.end());
    // Two partials with equal rows and equal signs cancel completely. Such an empty row is dropped
    // without touching the counts, which is why candidate() compares row counts before and after.
    if (row.empty()) return;
    for (const auto& e : row) ++coverage_[e.first];
    out_.rows.push_back(std::move(row));
    out_.gens.push_back(std::move(gens));
    if (combined) ++stats_.combined_relations;
    else ++stats_.full_relations;
}

bool Sieve::candidate(std::size_t i, i128 a, i128 b, i128 c, const std::vector<std::size_t>& aprimes) {
    const std::size_t before = out_.rows.size();
    const i128 x = static_cast<i128>(i) - M_;
    const i128 Q = (a * x + b) * x + c;
    // B^2 - D = 4aQ, so B is the middle coefficient of a form of norm a|Q|. Factoring |Q| together
    // with the known primes of a therefore yields the whole relation.
    const i128 B = 2 * a * x + b;
    u128 C = static_cast<u128>(Q < 0 ? -Q : Q);
    if (C == 0) return false;   // B^2 = D: only for a square D, which the callers refuse
    RelationRow row;
    for (std::size_t j = 0; j < nsieve_ && C != 1; ++j) {
        const FbPrime& fp = P_[j];
        const std::uint64_t p = fp.p;
        // A sieved prime divides Q only if i is congruent to one of its roots, which is cheaper to
        // test than a wide division. Primes with root -1 were not sieved and go straight to trial
        // division.
        if (root1_[j] >= 0) {
            const auto hit = [&](std::int64_t root) {
                // Adding p keeps t positive, since the root is below p. For odd p, multiplying by
                // the inverse of p mod 2^64 gives at most qmax exactly when p divides t.
                const std::uint64_t t = p + i - static_cast<std::uint64_t>(root);
                return t * fp.pinv <= fp.qmax;
            };
            if (!hit(root1_[j]) && !hit(root2_[j])) continue;
        }
        std::int64_t e = 0;
        if (C >> 64 == 0) {
            std::uint64_t c64 = static_cast<std::uint64_t>(C);
            while (c64 % p == 0) {
                c64 /= p;
                ++e;
            }
            C = c64;
        } else {
            while (C % p == 0) {
                C /= p;
                ++e;
            }
        }
        // The sign tells whether B matches the prime form's b or its negative modulo 2p, that is,
        // whether the form or its inverse appears.
        if (e > 0) row.push_back({j, same_class(B, fp.b, p) ? e : -e});
    }
    // B = b (mod 2q) because q divides a, so b settles the sign. If q also divides Q, the two
    // exponents are merged into one entry.
    for (std::size_t q : aprimes) add_entry(row, q, same_class(b, P_[q].b, P_[q].p) ? 1 : -1);

    if (C == 1) {
        finalise(std::move(row), {{B, 1}}, false);
        return out_.rows.size() > before;
    }
    // Base primes above the sieve bound were not tried in the loop, so a prime cofactor up to
    // pmax_ may still be one of them and complete the row.
    if (C <= pmax_ && nsieve_ < P_.size() && nmod::is_prime(static_cast<std::uint64_t>(C))) {
        const auto it = std::lower_bound(P_.begin(), P_.end(), static_cast<std::uint64_t>(C),
                                         [](const FbPrime& f, std::uint64_t v) { return f.p < v; });
        if (it != P_.end() && it->p == C) {
            const std::size_t j = static_cast<std::size_t>(it - P_.begin());
            add_entry(row, j, same_class(B, it->b, it->p) ? 1 : -1);
            finalise(std::move(row), {{B, 1}}, false);
            return out_.rows.size() > before;
        }
    }
    if (C < 2 || C > large_bound_) return false;
    const std::uint64_t L = static_cast<std::uint64_t>(C);
    if (!nmod::is_prime(L)) return false;
    const auto bL = prime_form_b(fb_.d, L);
    if (!bL) return false;   // no primitive prime form: a non-residue or a conductor prime
    const std::int64_t sigma = same_class(B, *bL, L) ? 1 : -1;
    auto it = partials_.find(C);
    if (it == partials_.end()) {
        partials_.emplace(C, Partial{std::move(row), sigma, B});
        return false;
    }
    // The large prime has exponent s.sigma in the stored row and sigma in the new one. Scaling the
    // rows by sigma and -s.sigma cancels it: sigma * s.sigma - s.sigma * sigma = 0. The generators
    // must carry the same two exponents.
    Partial s = std::move(it->second);
    partials_.erase(it);
    RelationRow merged;
    for (const auto& [col, e] : s.row) add_entry(merged, col, sigma * e);
    for (const auto& [col, e] : row) add_entry(merged, col, -s.sigma * e);
    finalise(std::move(merged), {{s.B, sigma}, {B, -s.sigma}}, true);
    return out_.rows.size() > before;
}

Relations Sieve::run() {
    qn::check(!P_.empty(), "empty factor base");
    for (const FbPrime& f : P_)
        if (f.p <= params_.sieve_bound) ++nsieve_;
    const double absD = std::fabs(fb_.d.to_f64());
    M_ = static_cast<std::int64_t>(params_.half_width);
    const double kD = fb_.d.is_negative() ? 1.0 : 2.0;
    // Ideal size of a, where |Q| is about equal at the centre and the ends of the interval. For D
    // < 0 that means a * M^2 = |D|/(4a); for D > 0 the centre value is negative, so a * M^2 =
    // D/(2a), hence the factor 2.
    const double base = std::max(3.0, std::sqrt(kD * absD) / (2.0 * static_cast<double>(M_)));
    pmax_ = P_.back().p;
    // The lower limit of 3 keeps 2 out of a. The parity adjustment of b further down needs a to be
    // odd.
    const std::uint64_t cB = std::max<std::uint64_t>(3, std::min(pmax_ / 4, params_.small_prime_bound));
    for (std::size_t j = 0; j < P_.size(); ++j)
        if (P_[j].p >= cB) F_.push_back(j);
    for (std::size_t j : F_)
        if (P_[j].p <= params_.sieve_bound) R_.push_back(j);
    if (R_.size() < MIN_SIEVED_CANDIDATES) R_ = F_;
    qn::check(!R_.empty(), "no candidate primes for the leading coefficient");
    const double pR = static_cast<double>(P_[R_.back()].p);
    const double pmin = static_cast<double>(P_[F_.front()].p);
    qn::check(pmax_ < (std::uint64_t{1} << 31), "assertion failed: pmax < 1 << 31");
    large_bound_ = params_.large_prime_factor * pmax_;
    // Number of primes needed to reach base with primes around half the largest candidate. With
    // base = 100000 and pR = 2000 the ratio is 5/3, so kA = 2 and target is about 316.
    const double kA = std::max(1.0, std::ceil(std::log(base) / std::log(0.5 * pR)));
    const double target = std::pow(base, 1.0 / kA);
    if (need_ == 0) return {};

    for (std::size_t j = 0; j < nsieve_; ++j) moduli_.emplace_back(std::max<std::uint64_t>(P_[j].p, 2));
    root1_.assign(nsieve_, -1);
    root2_.assign(nsieve_, -1);
    std::vector<std::uint64_t> ainv(nsieve_);
    std::vector<std::uint32_t> used(P_.size(), 0);
    const std::size_t cells = 2 * params_.half_width + 1;
    std::vector<std::uint8_t> sieve(cells);
    std::uint64_t stall = 0;

    while (out_.rows.size() < need_ && stall < STALL_LIMIT) {
        interrupt::poll();
        // The first prime of a.
        std::size_t q1;
        // For D < 0 the first prime is always a least covered one. For D > 0 it comes from the
        // window one time in eight while some candidate is uncovered, and half the time
        // afterwards. The draws are conditional, so reordering them changes the results for a
        // given seed.
        bool window_route = true;
        if (!fb_.d.is_negative()) {
            if (uncovered()) window_route = (draw() & 3) == 0;
        } else {
            window_route = false;
        }
        if (window_route && (draw() & 1) == 0) {
            const auto w = window(target);
            q1 = w[draw() % w.size()];
        } else {
            q1 = least_covered();
        }
        std::vector<std::size_t> aprimes{q1};
        const bool repeated = used[q1]++ > 0;
        const double rest = base / static_cast<double>(P_[q1].p);
        // A first prime used before must get further primes even if it is large enough alone,
        // since otherwise the same a would come back.
        if (repeated || rest > 1.5 * pmin) {
            const double kk = std::max(1.0, std::ceil(std::log(rest) / std::log(0.5 * pR)));
            double t = std::pow(std::max(rest, pmin), 1.0 / kk);
            if (std::isnan(t)) t = rest;
            const auto w = window(t);
            // The primes of a must be distinct for the square-root construction below. The draw
            // limit ends the loop when the window has too few different primes; a is then simply
            // smaller.
            for (int draws = 0; static_cast<double>(aprimes.size()) < kk + 1 && draws < COMPLETION_DRAWS; ++draws) {
                const std::size_t j = w[draw() % w.size()];
                if (std::find(aprimes.begin(), aprimes.end(), j) == aprimes.end()) aprimes.push_back(j);
            }
        }
        const std::size_t k = aprimes.size();
        u128 a = 1;
        for (std::size_t j : aprimes) a *= P_[j].p;
        const std::size_t cap = uncovered() ? COVERAGE_CAP : SIZE_MAX;
        const std::size_t start_rows = out_.rows.size();

        const double ad = static_cast<double>(a);
        // Estimated bits of |Q| less the bits a large prime may leave over. The slack then lowers
        // the threshold further to allow for primes that are not sieved and for rounded
        // logarithms.
        const double v = std::log2(absD / (4 * ad) + ad * static_cast<double>(M_) * static_cast<double>(M_)) -
                         std::log2(static_cast<double>(large_bound_));
        const int Tv = static_cast<int>(std::clamp(std::max(v, 1.0), 0.0, 255.0)) - params_.threshold_slack;
        const std::uint8_t T = static_cast<std::uint8_t>(std::max(Tv, 0));

        // Square-root parts: B_i = A_i ((A_i^-1 mod q_i) r_i mod q_i), with A_i = a / q_i.
        std::vector<i128> Bs(k);
        for (std::size_t i = 0; i < k; ++i) {
            const std::uint64_t q = P_[aprimes[i]].p;
            const u128 A = a / q;
            const std::uint64_t g = inverse_mod128(A % q, q);
            // Each part squares to D modulo its own prime and vanishes modulo the others. For D =
            // -11, a = 3 * 5 and roots 1 and 2, the parts are 10 and 12; their sum is 7 mod 15,
            // and 49 + 11 = 60 is divisible by 4a.
            Bs[i] = static_cast<i128>(A) * static_cast<i128>(static_cast<u128>(g) * P_[aprimes[i]].r % q);
        }
        for (std::size_t j = 0; j < nsieve_; ++j) {
            const std::uint64_t p = P_[j].p;
            const std::uint64_t am = static_cast<std::uint64_t>(a % p);
            // Inverse of 2a, shared by the polynomials of this a. It is 0, meaning "do not sieve",
            // for primes dividing a, for those under the small-prime bound and for 2.
            ainv[j] = (am != 0 && p >= params_.small_prime_bound) ? inverse_mod(2 * am % p, p) : 0;
        }

        bool capped = false;
        // The sign of the first part stays fixed, because flipping all signs turns b into -b,
        // which only mirrors the polynomial in x.
        const std::uint64_t polys = std::uint64_t{1} << (k - 1);
        for (std::uint64_t g = 0; g < polys && !capped && out_.rows.size() < need_; ++g) {
            i128 b0 = Bs[0];
            for (std::size_t i = 1; i < k; ++i) b0 += ((g >> (i - 1)) & 1) ? -Bs[i] : Bs[i];
            i128 b = b0 % static_cast<i128>(a);
            if (b < 0) b += static_cast<i128>(a);
            // a is odd, so adding it changes the parity of b but not its residue mod a. With b = D
            // (mod 2) the division by 4a below is exact.
            if ((b & 1) != (fb_.d.is_odd() ? 1 : 0)) b += static_cast<i128>(a);
            const BigInt cbig = (BigInt(b) * BigInt(b) - fb_.d) / (BigInt(a) * BigInt(4));
            const auto c = cbig.to_i128();
            qn::check(c.has_value(), "c fits in i128");
            ++stats_.polynomials;

            std::fill(sieve.begin(), sieve.end(), 0);
            for (std::size_t j = 0; j < nsieve_; ++j) {
                if (ainv[j] == 0) {
                    root1_[j] = root2_[j] = -1;
                    continue;
                }
                const nmod::Modulus& m = moduli_[j];
                const std::uint64_t p = P_[j].p, r = P_[j].r;
                const std::uint64_t bp = m.reduce_wide(static_cast<u128>(b));
                const std::uint64_t Mp = static_cast<std::uint64_t>(M_) % p;
                // The roots are x = (r - b)/(2a) and (-r - b)/(2a) mod p, shifted by M_ to cell
                // numbers; the added multiples of p avoid unsigned underflow. For D = -11, a = 15,
                // b = 7, p = 23, r = 9 they are x = 20 and x = 1, where Q is 6141 = 23 * 267 and
                // 23.
                const std::uint64_t r1 = (m.mul(ainv[j], (p + r - bp) % p) + Mp) % p;
                const std::uint64_t r2 = (Mp + m.mul(ainv[j], (2 * p - bp - r) % p)) % p;
                root1_[j] = static_cast<std::int64_t>(r1);
                root2_[j] = static_cast<std::int64_t>(r2);
                const std::uint8_t lp = P_[j].logp;
                for (std::size_t c1 = r1; c1 < cells; c1 += p) sieve[c1] += lp;
                // The roots coincide when p divides D; adding the logarithm twice would count the
                // prime double.
                if (r2 != r1)
                    for (std::size_t c2 = r2; c2 < cells; c2 += p) sieve[c2] += lp;
            }
            // A final stretch shorter than CHUNK is tested cell by cell, so the vector read stays
            // inside the array.
            for (std::size_t i = 0; i < cells; ++i) {
                // Sixteen cells at a time while none reaches the threshold.
                if (i % CHUNK == 0) {
                    while (i + CHUNK <= cells && !any_at_least(&sieve[i], T)) i += CHUNK;
                    if (i >= cells) break;
                }
                if (sieve[i] < T) continue;
                ++stats_.candidates;
                candidate(i, static_cast<i128>(a), b, *c, aprimes);
                if (out_.rows.size() >= need_ || out_.rows.size() - start_rows >= cap) {
                    // Reaching the cap also ends the remaining polynomials of this a, so the next
                    // a can start from another poorly covered prime.
                    capped = out_.rows.size() - start_rows >= cap;
                    break;
                }
            }
        }
        // Counts polynomials, not values of a, and restarts after any new row. When the limit is
        // hit, fewer than need_ rows are returned.
        if (out_.rows.size() == start_rows) stall += polys;
        else stall = 0;
    }
    return std::move(out_);
}

}  // namespace

FactorBase FactorBase::make(const BigInt& d, std::uint64_t bound) {
    FactorBase fb;
    fb.d = d;
    // The primes must be stored in ascending order: the sieve treats the first nsieve_ entries as
    // those within the bound, and candidate() uses a binary search.
    for (std::uint64_t p : ntheory::primes_up_to(bound)) {
        const auto b = prime_form_b(d, p);
        if (!b) continue;
        FbPrime f{};
        f.p = p;
        f.b = *b;
        if (p != 2) {
            f.r = ntheory::sqrt_mod(d.mod_u64(p), p);
            std::uint64_t x = p;
            // Newton step for the inverse of p mod 2^64, doubling the correct low bits. p * p = 1
            // (mod 8) gives 3 to start with, then 6, 12, 24, 48 and 96, so four rounds would not
            // suffice. 2 has no such inverse and is skipped.
            for (int i = 0; i < 5; ++i) x *= 2 - p * x;
            f.pinv = x;
            f.qmax = UINT64_MAX / p;
        }
        f.logp = static_cast<std::uint8_t>(std::clamp<long>(std::lround(std::log2(static_cast<double>(p))), 0, 255));
        fb.index.emplace(p, fb.primes.size());
        fb.primes.push_back(f);
    }
    return fb;
}

Relations collect(const FactorBase& fb, std::size_t need, const SieveParams& params, std::uint64_t seed,
                  SieveStats& stats, std::span<std::uint32_t> coverage) {
    // The counts are indexed by factor-base column and updated in place, so passing the same span
    // to a later call carries the coverage over.
    qn::check(coverage.size() == fb.primes.size(), "one coverage count per factor-base prime");
    return Sieve(fb, need, params, seed, stats, coverage).run();
}

}  // namespace classgroup::relations
