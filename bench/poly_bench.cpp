// The univariate factoriser against FLINT (fmpz_poly_factor, linked only into this program
// when libflint is present) and PARI/GP (factor, timed inside a gp process started by this
// program), on the same polynomials in one run:
//   sd16, sd32, sd64  Swinnerton-Dyer polynomials of degree 16, 32 and 64: irreducible, but
//                with only linear and quadratic factors modulo every prime, the worst case of
//                an exhaustive subset recombination (2^15 subsets for sd32, 2^31 for sd64);
//   five20       a product of five random irreducibles of degree 20;
//   x210         x^210 - 1, sixteen cyclotomic factors;
//   prod40       prod (x - i), i = 1..40;
//   mod_deg200, mod_deg1000  factor_mod of a random polynomial of degree 200 and 1000
//                modulo 2^31 - 1 (FLINT nmod_poly_factor, PARI factormod).
// The closing table prints our time over each peer's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bigint/xorshift.hpp"
#include "gp_peer.hpp"
#include "poly/factor.hpp"

#ifdef QN_HAVE_FLINT
#include <flint/fmpz_poly.h>
#include <flint/fmpz_poly_factor.h>
#include <flint/nmod_poly.h>
#endif

namespace {

using poly::UniPolyZ;

UniPolyZ mul(const UniPolyZ& a, const UniPolyZ& b) {
    UniPolyZ c(a.size() + b.size() - 1, BigInt(0));
    for (std::size_t i = 0; i < a.size(); ++i)
        for (std::size_t j = 0; j < b.size(); ++j) c[i + j] += a[i] * b[j];
    return c;
}

// prod (x +- sqrt q_1 +- ... +- sqrt q_k) for the first k primes, by resultants done as
// repeated products: S_{j+1}(x) = S_j(x + sqrt q) S_j(x - sqrt q), computed on the even and
// odd parts (S(x + r) S(x - r) = E(x)^2 - r^2 O(x)^2 with E, O in Q(r)[x]).
UniPolyZ swinnerton_dyer(int k) {
    static const int primes[] = {2, 3, 5, 7, 11, 13};
    UniPolyZ s{BigInt(0), BigInt(1)};
    for (int j = 0; j < k; ++j) {
        const std::int64_t q = primes[j];
        // s(x + r) = A(x) + r B(x) with r^2 = q, via the binomial expansion.
        const std::size_t n = s.size();
        UniPolyZ A(n, BigInt(0)), B(n, BigInt(0));
        for (std::size_t i = 0; i < n; ++i) {
            BigInt binom(1), rpow_int(1);   // C(i, t) and q^(floor(t/2))
            for (std::size_t t = 0; t <= i; ++t) {
                if (t > 0) {
                    binom = binom * BigInt(static_cast<std::uint64_t>(i - t + 1)) / BigInt(static_cast<std::uint64_t>(t));
                    if (t % 2 == 0) rpow_int *= BigInt(q);
                }
                const BigInt term = s[i] * binom * rpow_int;   // coefficient of x^(i - t) r^t
                if (t % 2 == 0) A[i - t] += term;
                else B[i - t] += term;
            }
        }
        // (A + rB)(A - rB) = A^2 - q B^2
        UniPolyZ a2 = mul(A, A), b2 = mul(B, B);
        for (std::size_t i = 0; i < a2.size(); ++i) a2[i] -= (i < b2.size() ? b2[i] : BigInt(0)) * BigInt(q);
        while (!a2.empty() && a2.back().is_zero()) a2.pop_back();
        s = a2;
    }
    return s;
}

UniPolyZ five_irreducibles() {
    std::uint64_t s = 0x5eed;
    UniPolyZ f{BigInt(1)};
    for (int made = 0; made < 5;) {
        UniPolyZ g(21);
        for (auto& c : g) c = BigInt(static_cast<std::int64_t>(nmod::xorshift_next(s) % 199) - 99);
        g.back() = BigInt(static_cast<std::int64_t>(1 + nmod::xorshift_next(s) % 99));
        if (!poly::is_irreducible(g)) continue;
        f = mul(f, g);
        ++made;
    }
    return f;
}

UniPolyZ x_n_minus_1(std::size_t n) {
    UniPolyZ f(n + 1, BigInt(0));
    f[0] = BigInt(-1);
    f[n] = BigInt(1);
    return f;
}

UniPolyZ prod_linear(int n) {
    UniPolyZ f{BigInt(1)};
    for (int i = 1; i <= n; ++i) f = mul(f, UniPolyZ{BigInt(-i), BigInt(1)});
    return f;
}

constexpr std::uint64_t MOD_P = 2147483647;   // 2^31 - 1

UniPolyZ random_mod(std::size_t deg, std::uint64_t p) {
    std::uint64_t s = 0xdeadbeef;
    UniPolyZ f(deg + 1);
    for (auto& c : f) c = BigInt(nmod::xorshift_next(s) % p);
    f.back() = BigInt(1);
    return f;
}

struct Case {
    std::string name;
    UniPolyZ f;
    std::uint64_t p;   // 0: over the integers
};

std::vector<Case> cases() {
    return {{"sd16", swinnerton_dyer(4), 0},       {"sd32", swinnerton_dyer(5), 0},
            {"sd64", swinnerton_dyer(6), 0},       {"five20", five_irreducibles(), 0},
            {"x210", x_n_minus_1(210), 0},         {"prod40", prod_linear(40), 0},
            {"mod_deg200", random_mod(200, MOD_P), MOD_P}, {"mod_deg1000", random_mod(1000, MOD_P), MOD_P}};
}

std::string gp_text(const UniPolyZ& f) {
    std::ostringstream os;
    os << "Pol([";
    for (std::size_t i = f.size(); i-- > 0;) os << f[i] << (i ? "," : "");
    os << "])";
    return os.str();
}

// Seconds per call of PARI's factor (or factormod), timed inside gp; < 0 when gp is missing.
double gp_seconds(const Case& c) {
    const std::string call = c.p ? "factormod(f, " + std::to_string(c.p) + ")" : "factor(f)";
    double t = -1;
    const bool ok = qnbench::gp_read("default(parisizemax, 10^9)\nf = " + gp_text(c.f) +
                                         "; n = 0; t0 = getabstime(); until(getabstime() - t0 > 1000, " + call +
                                         "; n++); print(floor((getabstime() - t0) * 10^6 / n))",
                                     t);
    return ok ? t / 1e9 : -1;   // gp printed nanoseconds per call
}

#ifdef QN_HAVE_FLINT
void flint_factor(benchmark::State& st, const Case& c) {
    if (c.p) {
        nmod_poly_t f;
        nmod_poly_init(f, c.p);
        for (std::size_t i = 0; i < c.f.size(); ++i) nmod_poly_set_coeff_ui(f, i, *c.f[i].to_u64());
        for (auto _ : st) {
            nmod_poly_factor_t fac;
            nmod_poly_factor_init(fac);
            nmod_poly_factor(fac, f);
            nmod_poly_factor_clear(fac);
        }
        nmod_poly_clear(f);
        return;
    }
    fmpz_poly_t f;
    fmpz_poly_init(f);
    for (std::size_t i = 0; i < c.f.size(); ++i) fmpz_poly_set_coeff_mpz(f, i, c.f[i].raw());
    for (auto _ : st) {
        fmpz_poly_factor_t fac;
        fmpz_poly_factor_init(fac);
        fmpz_poly_factor(fac, f);
        fmpz_poly_factor_clear(fac);
    }
    fmpz_poly_clear(f);
}
#endif

// Ratios of ours over each peer, per case.
class PeerReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0) {
                // "gp/x210/iterations:1/manual_time" -> "gp/x210"
                const std::string name = r.benchmark_name();
                times_[name.substr(0, name.find('/', name.find('/') + 1))] = r.GetAdjustedRealTime();
            }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-14s %14s %14s\n", "case", "ours / flint", "ours / gp");
        for (const auto& [name, t] : times_) {
            if (name.rfind("ours/", 0) != 0) continue;
            const std::string rest = name.substr(5);
            auto ratio = [&](const std::string& peer) {
                auto it = times_.find(peer + "/" + rest);
                return it == times_.end() || it->second <= 0 ? -1.0 : t / it->second;
            };
            const double rf = ratio("flint"), rg = ratio("gp");
            std::printf("%-14s %14s %14s\n", rest.c_str(), rf < 0 ? "-" : std::to_string(rf).c_str(),
                        rg < 0 ? "-" : std::to_string(rg).c_str());
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The construction must reproduce S3 = x^8 - 40x^6 + 352x^4 - 960x^2 + 576.
    const UniPolyZ s3 = swinnerton_dyer(3);
    const std::int64_t s3_expected[] = {576, 0, -960, 0, 352, 0, -40, 0, 1};
    bool s3_ok = s3.size() == 9;
    for (std::size_t i = 0; s3_ok && i < 9; ++i) s3_ok = s3[i] == BigInt(s3_expected[i]);
    if (!s3_ok) {
        std::fprintf(stderr, "Swinnerton-Dyer construction is wrong\n");
        return 1;
    }
    static const std::vector<Case> all = cases();
    for (const auto& c : all) {
        benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), [&c](benchmark::State& st) {
            for (auto _ : st) {
                if (c.p) benchmark::DoNotOptimize(poly::factor_mod(c.f, c.p));
                else benchmark::DoNotOptimize(poly::factor(c.f));
            }
        })->Unit(benchmark::kMillisecond);
#ifdef QN_HAVE_FLINT
        benchmark::RegisterBenchmark(("flint/" + c.name).c_str(), [&c](benchmark::State& st) { flint_factor(st, c); })
            ->Unit(benchmark::kMillisecond);
#endif
        const double t = gp_seconds(c);
        if (t > 0) {
            benchmark::RegisterBenchmark(("gp/" + c.name).c_str(), [t](benchmark::State& st) {
                for (auto _ : st) st.SetIterationTime(t);
            })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
        } else {
            std::fprintf(stderr, "gp not available: no PARI/GP column for %s\n", c.name.c_str());
        }
    }
    PeerReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
