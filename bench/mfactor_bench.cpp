// Multivariate gcd and factorisation against FLINT (fmpz_mpoly_gcd, fmpz_mpoly_factor; linked
// when present) and Singular (timed inside Singular) in the same run:
//   gcd_dense4   gcd of g*a and g*b, g, a, b dense of total degree 10 in 4 variables (the
//                operands have total degree 20)
//   factor_3x10  the product of three random 3-variable polynomials of total degree 10
//   factor_sym4  prod_{i<j} (x_i + x_j + 1) * (x_0 x_1 x_2 x_3 + 1) in 4 variables
//   factor_sym3p (x+y+z)^3 (xy+yz+zx)^2 (xyz+1) modulo 32003
//   factor_u6    u^6 (u^6 + 1) (x^2 y + z^3 + t + 5)^2, u = 1 + x + y + z
//   gcd_g10      gcd(g (g + 1), g (g + 2)), g = (1 + x + y + z + t)^10
//   factor_p4    a random product in 4 variables modulo 32003, -4 a b c d^2, whose factors
//                have polynomial leading coefficients in every variable
//   fixture_*    the factorisations of bench/mfactor_cases.txt (written with the test fixture
//                by scripts/oracles/mpoly_gcd_factor.py), too slow for the test suite:
//                fixture_3_4, fixture_2_4, fixture_5_4 and fixture_7_4 products modulo 3, 2,
//                5 and 7 in 4 variables; fixture_32003_2 to _4
//                x^d + y^d + x y + 1 for d = 80, 100, 150, _5 x^300 y + x y^300 + 1 and _6
//                (x^100 + y^99 + 1)(x^99 + y^100 + 2), all modulo 32003
// All on one thread and, through qnbench::pin_to_current_cpu, on one core for both sides.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "bigint/xorshift.hpp"
#include "gp_peer.hpp"
#include "mpoly/factor.hpp"
#include "mpoly/gcd.hpp"
#include "mpoly/mul.hpp"
#include "mpoly/qpoly.hpp"
#include "ratio_reporter.hpp"

#ifdef QN_HAVE_FLINT
#include <flint/fmpz_mpoly.h>
#include <flint/fmpz_mpoly_factor.h>
#include <flint/nmod_mpoly.h>
#include <flint/nmod_mpoly_factor.h>
#endif

namespace {

using mpoly::QPoly;
using mpoly::ZPoly;

struct Case {
    std::string name;
    bool gcd;   // else factor
    std::uint64_t p;
    ZPoly a, b;
};

ZPoly text(std::size_t n, const std::string& t) { return QPoly::from_text(n, t).value().num; }
ZPoly times(const ZPoly& a, const ZPoly& b) { return mpoly::mul(a, b).value(); }

// Dense of total degree <= d in n variables, coefficients in [-20, 20] (constant term 1).
ZPoly dense(std::uint64_t seed, std::size_t n, std::uint64_t d) {
    nmod::Xorshift rng{seed};
    std::vector<mpoly::Term> t;
    std::vector<std::uint64_t> e(n, 0);
    auto rec = [&](auto&& self, std::size_t j, std::uint64_t left) -> void {
        if (j == n) {
            t.push_back({e, BigInt(static_cast<std::int64_t>(rng() % 41) - 20)});
            return;
        }
        for (std::uint64_t v = 0; v <= left; ++v) e[j] = v, self(self, j + 1, left - v);
        e[j] = 0;
    };
    rec(rec, 0, d);
    t.push_back({std::vector<std::uint64_t>(n, 0), BigInt(1)});
    return ZPoly::from_terms(n, std::move(t)).value();
}

// `terms` random terms of total degree <= d in n variables, plus a constant.
ZPoly sparse(std::uint64_t seed, std::size_t n, std::size_t terms, std::uint64_t d) {
    nmod::Xorshift rng{seed};
    std::vector<mpoly::Term> t;
    for (std::size_t i = 0; i < terms; ++i) {
        std::vector<std::uint64_t> e(n, 0);
        std::uint64_t left = i == 0 ? d : rng() % (d + 1);
        for (std::size_t j = 0; j + 1 < n; ++j) {
            e[j] = rng() % (left + 1);
            left -= e[j];
        }
        e[n - 1] = left;
        t.push_back({e, BigInt(static_cast<std::int64_t>(rng() % 19) - 9 == 0 ? 1 : static_cast<std::int64_t>(rng() % 19) - 9)});
    }
    t.push_back({std::vector<std::uint64_t>(n, 0), BigInt(3)});
    return ZPoly::from_terms(n, std::move(t)).value();
}

std::vector<Case> cases() {
    std::vector<Case> out;
    const ZPoly g = dense(1, 4, 10), a = dense(2, 4, 10), b = dense(3, 4, 10);
    out.push_back({"gcd_dense4", true, 0, times(g, a), times(g, b)});
    out.push_back({"factor_3x10", false, 0, times(times(sparse(4, 3, 8, 10), sparse(5, 3, 8, 10)), sparse(6, 3, 8, 10)), {}});
    ZPoly s = text(4, "1,1,1,1:1;0,0,0,0:1");
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) {
            std::string e1(7, '0'), e2(7, '0');
            e1[2 * i] = '1', e2[2 * j] = '1';
            for (int k = 1; k < 7; k += 2) e1[k] = e2[k] = ',';
            s = times(s, text(4, e1 + ":1;" + e2 + ":1;0,0,0,0:1"));
        }
    out.push_back({"factor_sym4", false, 0, s, {}});
    const ZPoly e1 = text(3, "1,0,0:1;0,1,0:1;0,0,1:1"), e2 = text(3, "1,1,0:1;0,1,1:1;1,0,1:1");
    const ZPoly e3 = text(3, "1,1,1:1;0,0,0:1");
    out.push_back({"factor_sym3p", false, 32003, times(times(times(times(e1, e1), e1), times(e2, e2)), e3).reduce_mod(32003), {}});
    // u = 1 + x + y + z: u^6 (u^6 + 1) (x^2 y + z^3 + t + 5)^2 in 4 variables.
    const ZPoly u = text(4, "1,0,0,0:1;0,1,0,0:1;0,0,1,0:1;0,0,0,0:1");
    const ZPoly u6 = u.pow(6).value(), w = text(4, "2,1,0,0:1;0,0,3,0:1;0,0,0,1:1;0,0,0,0:5");
    out.push_back({"factor_u6", false, 0,
                   times(times(u6, ZPoly::add_signed(u6, text(4, "0,0,0,0:1"), false)), times(w, w)), {}});
    // g = (1 + x + y + z + t)^10: gcd(g (g + 1), g (g + 2)) = g.
    const ZPoly g10 = text(4, "1,0,0,0:1;0,1,0,0:1;0,0,1,0:1;0,0,0,1:1;0,0,0,0:1").pow(10).value();
    out.push_back({"gcd_g10", true, 0, times(g10, ZPoly::add_signed(g10, text(4, "0,0,0,0:1"), false)),
                   times(g10, ZPoly::add_signed(g10, text(4, "0,0,0,0:2"), false))});
    const ZPoly r1 = text(4, "1,1,1,1:49407;1,1,0,1:-20054;0,0,0,0:-1");
    const ZPoly r2 = text(4, "2,2,2,2:53820;1,1,2,2:35252;1,1,2,1:72150;0,0,0,0:-1");
    const ZPoly r3 = text(4, "3,3,2,3:81635;3,0,0,3:118624;3,0,0,0:40034;0,1,2,0:113507;0,0,0,0:-1");
    const ZPoly r4 = text(4, "3,0,3,0:88012;2,0,3,1:52067;1,1,2,1:-59937;0,2,3,0:-111118;0,0,0,0:1");
    out.push_back({"factor_p4", false, 32003,
                   times(times(times(r1, r2), times(r3, times(r4, r4))), text(4, "0,0,0,0:-4")).reduce_mod(32003), {}});
    // The fixture's heavy cases: factor|ring|nvars|f|=|...
    std::ifstream in(std::string(QN_BENCH_DIR) + "/mfactor_cases.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("factor|", 0) != 0) continue;
        std::vector<std::string> f;
        for (std::size_t a = 0, b; a <= line.size(); a = b + 1) {
            b = std::min(line.find('|', a), line.size());
            f.push_back(line.substr(a, b - a));
        }
        const std::uint64_t p = f[1] == "Z" ? 0 : std::stoull(f[1]);
        const std::size_t n = std::stoull(f[2]);
        ZPoly z = text(n, f[3]);
        // The first case of a ring and variable count is fixture_<ring>_<n>, the k-th one
        // after it fixture_<ring>_<n>_<k>.
        const std::string name = "fixture_" + f[1] + "_" + f[2];
        const auto seen = std::count_if(out.begin(), out.end(), [&](const Case& c) {
            return c.name == name || c.name.rfind(name + "_", 0) == 0;
        });
        out.push_back({seen ? name + "_" + std::to_string(seen + 1) : name, false, p, p ? z.reduce_mod(p) : z, {}});
    }
    return out;
}

std::string singular_poly(const ZPoly& q) {
    std::ostringstream s;
    s << "0";
    for (std::size_t i = 0; i < q.len(); ++i) {
        s << "+(" << q.coeffs.value(i) << ")";
        for (std::size_t v = 0; v < q.nvars; ++v) s << "*x" << v << "^" << q.exponent(i, v);
    }
    return s.str();
}

void ours(benchmark::State& st, const Case& c) {
    // A factorisation the engine refuses (small fields without lucky points) is reported as
    // such, with its message.
    if (!c.gcd && c.p)
        if (const auto r = mpoly::factor::factor_p(c.a, c.p); !r) {
            st.SkipWithError(r.error().c_str());
            for (auto _ : st) {
            }
            return;
        }
    for (auto _ : st) {
        if (c.gcd) benchmark::DoNotOptimize(mpoly::gcd::gcd_z(c.a, c.b).value());
        else if (c.p) benchmark::DoNotOptimize(mpoly::factor::factor_p(c.a, c.p).value());
        else benchmark::DoNotOptimize(mpoly::factor::factor_z(c.a).value());
    }
}

#ifdef QN_HAVE_FLINT
void flint(benchmark::State& st, const Case& c) {
    const slong n = static_cast<slong>(c.a.nvars);
    auto load_z = [&](fmpz_mpoly_t f, const ZPoly& q, const fmpz_mpoly_ctx_t ctx) {
        std::vector<ulong> e(c.a.nvars);
        for (std::size_t i = 0; i < q.len(); ++i) {
            for (std::size_t v = 0; v < q.nvars; ++v) e[v] = q.exponent(i, v);
            fmpz_t z;
            fmpz_init(z);
            fmpz_set_mpz(z, q.coeffs.value(i).raw());
            fmpz_mpoly_push_term_fmpz_ui(f, z, e.data(), ctx);
            fmpz_clear(z);
        }
        fmpz_mpoly_sort_terms(f, ctx);
        fmpz_mpoly_combine_like_terms(f, ctx);
    };
    if (c.p == 0) {
        fmpz_mpoly_ctx_t ctx;
        fmpz_mpoly_ctx_init(ctx, n, ORD_LEX);
        fmpz_mpoly_t a, b, g;
        fmpz_mpoly_init(a, ctx), fmpz_mpoly_init(b, ctx), fmpz_mpoly_init(g, ctx);
        load_z(a, c.a, ctx);
        if (c.gcd) load_z(b, c.b, ctx);
        for (auto _ : st) {
            if (c.gcd) {
                fmpz_mpoly_gcd(g, a, b, ctx);
            } else {
                fmpz_mpoly_factor_t fac;
                fmpz_mpoly_factor_init(fac, ctx);
                fmpz_mpoly_factor(fac, a, ctx);
                benchmark::DoNotOptimize(fac->num);
                fmpz_mpoly_factor_clear(fac, ctx);
            }
        }
        fmpz_mpoly_clear(a, ctx), fmpz_mpoly_clear(b, ctx), fmpz_mpoly_clear(g, ctx);
        fmpz_mpoly_ctx_clear(ctx);
    } else {
        nmod_mpoly_ctx_t ctx;
        nmod_mpoly_ctx_init(ctx, n, ORD_LEX, c.p);
        nmod_mpoly_t a;
        nmod_mpoly_init(a, ctx);
        std::vector<ulong> e(c.a.nvars);
        for (std::size_t i = 0; i < c.a.len(); ++i) {
            for (std::size_t v = 0; v < c.a.nvars; ++v) e[v] = c.a.exponent(i, v);
            nmod_mpoly_push_term_ui_ui(a, *c.a.coeffs.value(i).to_u64(), e.data(), ctx);
        }
        nmod_mpoly_sort_terms(a, ctx);
        nmod_mpoly_combine_like_terms(a, ctx);
        for (auto _ : st) {
            nmod_mpoly_factor_t fac;
            nmod_mpoly_factor_init(fac, ctx);
            nmod_mpoly_factor(fac, a, ctx);
            benchmark::DoNotOptimize(fac->num);
            nmod_mpoly_factor_clear(fac, ctx);
        }
        nmod_mpoly_clear(a, ctx);
        nmod_mpoly_ctx_clear(ctx);
    }
}
#endif

// Seconds of Singular's gcd or factorize, timed inside Singular: the best of three, or of
// thirty when a call takes under 10 ms (ours is the mean of as many calls as fill the
// benchmark's minimum time, so a short case needs more than three of Singular's to settle).
double singular_seconds(const Case& c) {
    std::string vars;
    for (std::size_t v = 0; v < c.a.nvars; ++v) vars += (v ? ",x" : "x") + std::to_string(v);
    std::string setup = "ring r=" + std::to_string(c.p) + ",(" + vars + "),lp; poly f=" + singular_poly(c.a) + ";";
    if (c.gcd) setup += " poly g=" + singular_poly(c.b) + ";";
    const std::string op = c.gcd ? "poly h=gcd(f,g);" : "list h=factorize(f);";
    const double t = qnbench::singular_best_seconds(setup, op);
    return t > 0 && t < 0.01 ? qnbench::singular_best_seconds(setup, op, 30) : t;
}

}  // namespace

int main(int argc, char** argv) {
    qnbench::pin_to_current_cpu();
    static const std::vector<Case> all = cases();
    for (const auto& c : all) {
        // Ours: the best of five repetitions, each the mean of the calls that fill the
        // library's minimum time, against Singular's best call.
        benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), [&c](benchmark::State& st) { ours(st, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(5)
            ->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
#ifdef QN_HAVE_FLINT
        benchmark::RegisterBenchmark(("flint/" + c.name).c_str(), [&c](benchmark::State& st) { flint(st, c); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
#endif
        benchmark::RegisterBenchmark(("singular/" + c.name).c_str(), [&c](benchmark::State& st) {
            const double t = singular_seconds(c);
            for (auto _ : st) {
                if (t > 0) st.SetIterationTime(t);
                else st.SkipWithError("Singular not available");
            }
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    return qnbench::run_with_ratios(argc, argv, "ours", {"flint", "singular"});
}
