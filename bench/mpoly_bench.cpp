// Multivariate products and powers against FLINT (fmpz_mpoly, nmod_mpoly; linked when
// present) and Singular (timed inside Singular) in the same run:
//   fateman_z   f * (f + 1), f = (1 + x + y + z + t)^20 over Z (dense: 10626 terms each)
//   fateman_p   the same modulo 2^31 - 1
//   fateman_q   the whole of it over Q: the power, the sum and the product
//   sparse_z    (1 + x + y + 2z^2 + 3t^3 + 5u^5)^12 * (1 + u + t + 2z^2 + 3y^3 + 5x^5)^12 over Z
//               (Monagan and Pearce: 6188 terms each, 5821335 in the product)
//   box_1e5     two random 5-variable factors of 10^5 terms each, exponents below 12
//   sparse_heap two random 3-variable factors of 3000 terms each, exponents below 5000 (beyond
//               any dense box: the heap product)
//   pow_dense   g^14 over Q, g the 216 monomials x^i y^j z^k (i, j, k <= 5) with random
//               coefficients c/d, |c|, d <= 9: coefficients of hundreds of bits (FLINT powers
//               the numerator over Z)
//   mul_dense7  g^7 * g^7 (the same result as pow_dense by one product)
//   pow_sparse  s^6 over Q, s 216 random monomials in 3 variables with exponents below 10
//               and coefficients c/d as for g (a fifth of its box)
// "ours" runs on one worker thread (QUORLIN_THREADS=1), "ours8" on eight; "flint8" is FLINT
// with eight threads. FLINT builds a fresh product each time, as the engine does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>

#include "bigint/xorshift.hpp"
#include "gp_peer.hpp"
#include "mpoly/mul.hpp"
#include "mpoly/qpoly.hpp"
#include "ratio_reporter.hpp"

#ifdef QN_HAVE_FLINT
#include <flint/fmpz_mpoly.h>
#include <flint/nmod_mpoly.h>
#include <flint/thread_support.h>
#endif

namespace {

using mpoly::QPoly;
using mpoly::ZPoly;

constexpr std::uint64_t P31 = (std::uint64_t{1} << 31) - 1;

// What a case times: the product a * b, the power a^e, or Fateman's whole computation from
// a = 1 + x + y + z + t: f = a^e, then f * (f + 1).
enum class Op { Mul, Pow, Fateman };

struct Case {
    std::string name;
    std::size_t nvars;
    std::uint64_t p;   // 0: over Z (or Q)
    QPoly a, b;
    std::string singular;   // the Singular script defining f and g in a ring r, or empty
    Op op = Op::Mul;
    std::uint64_t e = 0;    // the exponent of Pow and Fateman; b is then 1 for Fateman
    std::string singular_op = "poly h=f*g;";
};

QPoly text(std::size_t n, const std::string& t) { return QPoly::from_text(n, t).value(); }

QPoly power(const QPoly& base, std::uint64_t e) { return QPoly::pow(base, e).value(); }

// Random factor with `terms` terms in `nvars` variables, exponents below `deg`, coefficients
// below 2^20.
QPoly random_factor(std::uint64_t seed, std::size_t terms, std::uint64_t deg, std::size_t nvars = 5) {
    nmod::Xorshift rng{seed};
    std::ostringstream s;
    for (std::size_t i = 0; i < terms; ++i) {
        if (i) s << ';';
        for (std::size_t v = 0; v < nvars; ++v) s << (v ? "," : "") << rng() % deg;
        s << ':' << static_cast<std::int64_t>(rng() % (1u << 20)) - (1 << 19);
    }
    return text(nvars, s.str());
}

// 216 terms in 3 variables with coefficients c/d, |c| and d at most 9: the monomials
// x^i y^j z^k, i, j, k <= 5 (deg = 0), or random ones with exponents below deg.
QPoly rational_216(std::uint64_t deg = 0) {
    nmod::Xorshift rng{216};
    std::ostringstream s;
    for (int i = 0; i < 216; ++i) {
        const std::int64_t c = static_cast<std::int64_t>(rng() % 19) - 9;
        if (deg) s << (i ? ";" : "") << rng() % deg << ',' << rng() % deg << ',' << rng() % deg;
        else s << (i ? ";" : "") << i / 36 << ',' << i / 6 % 6 << ',' << i % 6;
        s << ':' << (c == 0 ? 1 : c) << '/' << 1 + rng() % 9;
    }
    return text(3, s.str());
}

std::string singular_poly(const QPoly& q, const char* vars) {
    std::ostringstream s;
    s << "0";
    for (std::size_t i = 0; i < q.num.len(); ++i) {
        s << "+(" << q.num.coeffs.value(i) << ")";
        for (std::size_t v = 0; v < q.num.nvars; ++v) s << "*" << vars[v] << "^" << q.num.exponent(i, v);
    }
    return s.str();
}

// Singular's text of a rational polynomial: the numerator over the denominator.
std::string singular_q(const QPoly& q, const char* vars) {
    std::ostringstream s;
    s << "(" << singular_poly(q, vars) << ")/" << q.den;
    return s.str();
}

std::vector<Case> cases() {
    std::vector<Case> out;
    const QPoly s4 = text(4, "1,0,0,0:1;0,1,0,0:1;0,0,1,0:1;0,0,0,1:1;0,0,0,0:1");
    const QPoly f = power(s4, 20);
    const QPoly f1 = QPoly::add_signed(f, text(4, "0,0,0,0:1"), false);
    const std::string fateman = "poly f=(1+x+y+z+t)^20; poly g=f+1;";
    out.push_back({"fateman_z", 4, 0, f, f1, "ring r=0,(x,y,z,t),dp; " + fateman});
    out.push_back({"fateman_p", 4, P31, QPoly::modp(f.num, P31), QPoly::modp(f1.num, P31),
                   "ring r=2147483647,(x,y,z,t),dp; " + fateman});
    const QPoly sa = power(text(5, "1,0,0,0,0:1;0,1,0,0,0:1;0,0,2,0,0:2;0,0,0,3,0:3;0,0,0,0,5:5;0,0,0,0,0:1"), 12);
    const QPoly sb = power(text(5, "0,0,0,0,1:1;0,0,0,1,0:1;0,0,2,0,0:2;0,3,0,0,0:3;5,0,0,0,0:5;0,0,0,0,0:1"), 12);
    out.push_back({"sparse_z", 5, 0, sa, sb,
                   "ring r=0,(x,y,z,t,u),dp; poly f=(1+x+y+2*z^2+3*t^3+5*u^5)^12; poly g=(1+u+t+2*z^2+3*y^3+5*x^5)^12;"});
    const QPoly ra = random_factor(1, 100000, 12), rb = random_factor(2, 100000, 12);
    out.push_back({"box_1e5", 5, 0, ra, rb,
                   "ring r=0,(x,y,z,t,u),dp; poly f=" + singular_poly(ra, "xyztu") + "; poly g=" + singular_poly(rb, "xyztu") + ";"});
    const QPoly ha = random_factor(3, 3000, 5000, 3), hb = random_factor(4, 3000, 5000, 3);
    out.push_back({"sparse_heap", 3, 0, ha, hb,
                   "ring r=0,(x,y,z),dp; poly f=" + singular_poly(ha, "xyz") + "; poly g=" + singular_poly(hb, "xyz") + ";"});
    out.push_back({"fateman_q", 4, 0, s4, text(4, "0,0,0,0:1"), "ring r=0,(x,y,z,t),dp; poly s=1+x+y+z+t; poly f; poly g;",
                   Op::Fateman, 20, "f=s^20; g=f+1; poly h=f*g;"});
    const QPoly d = rational_216();
    out.push_back({"pow_dense", 3, 0, d, d, "ring r=0,(x,y,z),dp; poly f=" + singular_q(d, "xyz") + ";", Op::Pow, 14,
                   "poly h=f^14;"});
    const QPoly d7 = power(d, 7);
    out.push_back({"mul_dense7", 3, 0, d7, d7,
                   "ring r=0,(x,y,z),dp; poly f=" + singular_q(d, "xyz") + "; poly g=f^7;", Op::Mul, 0, "poly h=g*g;"});
    const QPoly s = rational_216(10);
    out.push_back({"pow_sparse", 3, 0, s, s, "ring r=0,(x,y,z),dp; poly f=" + singular_q(s, "xyz") + ";", Op::Pow, 6,
                   "poly h=f^6;"});
    return out;
}

void ours(benchmark::State& st, const Case& c, const char* threads) {
    setenv("QUORLIN_THREADS", threads, 1);
    for (auto _ : st) {
        if (c.op == Op::Pow) {
            benchmark::DoNotOptimize(QPoly::pow(c.a, c.e).value());
        } else if (c.op == Op::Fateman) {
            const QPoly f = QPoly::pow(c.a, c.e).value();
            benchmark::DoNotOptimize(QPoly::mul(f, QPoly::add_signed(f, c.b, false)).value());
        } else if (c.p) {
            benchmark::DoNotOptimize(QPoly::mul(c.a, c.b).value());
        } else {
            benchmark::DoNotOptimize(mpoly::mul(c.a.num, c.b.num).value());
        }
    }
    unsetenv("QUORLIN_THREADS");
}

#ifdef QN_HAVE_FLINT
void flint(benchmark::State& st, const Case& c, int threads) {
    flint_set_num_threads(threads);
    std::vector<std::vector<ulong>> exps;
    auto terms = [](const QPoly& q) {
        std::vector<std::pair<std::vector<ulong>, BigInt>> t;
        for (std::size_t i = 0; i < q.num.len(); ++i) {
            std::vector<ulong> e(q.num.nvars);
            for (std::size_t v = 0; v < q.num.nvars; ++v) e[v] = q.num.exponent(i, v);
            t.emplace_back(std::move(e), q.num.coeffs.value(i));
        }
        return t;
    };
    if (c.p == 0) {
        fmpz_mpoly_ctx_t ctx;
        fmpz_mpoly_ctx_init(ctx, static_cast<slong>(c.nvars), ORD_LEX);
        fmpz_mpoly_t a, b;
        fmpz_mpoly_init(a, ctx);
        fmpz_mpoly_init(b, ctx);
        for (auto [poly, src] : {std::pair{a, &c.a}, std::pair{b, &c.b}}) {
            for (auto& [e, v] : terms(*src)) {
                fmpz_t z;
                fmpz_init(z);
                fmpz_set_mpz(z, v.raw());
                fmpz_mpoly_push_term_fmpz_ui(poly, z, e.data(), ctx);
                fmpz_clear(z);
            }
            fmpz_mpoly_sort_terms(poly, ctx);
            fmpz_mpoly_combine_like_terms(poly, ctx);
        }
        for (auto _ : st) {
            fmpz_mpoly_t h;
            fmpz_mpoly_init(h, ctx);
            if (c.op == Op::Pow) {
                fmpz_mpoly_pow_ui(h, a, c.e, ctx);
            } else if (c.op == Op::Fateman) {
                fmpz_mpoly_t f, g;
                fmpz_mpoly_init(f, ctx);
                fmpz_mpoly_init(g, ctx);
                fmpz_mpoly_pow_ui(f, a, c.e, ctx);
                fmpz_mpoly_add_si(g, f, 1, ctx);
                fmpz_mpoly_mul(h, f, g, ctx);
                fmpz_mpoly_clear(f, ctx);
                fmpz_mpoly_clear(g, ctx);
            } else {
                fmpz_mpoly_mul(h, a, b, ctx);
            }
            benchmark::DoNotOptimize(fmpz_mpoly_length(h, ctx));
            fmpz_mpoly_clear(h, ctx);
        }
        fmpz_mpoly_clear(a, ctx);
        fmpz_mpoly_clear(b, ctx);
        fmpz_mpoly_ctx_clear(ctx);
    } else {
        nmod_mpoly_ctx_t ctx;
        nmod_mpoly_ctx_init(ctx, static_cast<slong>(c.nvars), ORD_LEX, c.p);
        nmod_mpoly_t a, b;
        nmod_mpoly_init(a, ctx);
        nmod_mpoly_init(b, ctx);
        for (auto [poly, src] : {std::pair{a, &c.a}, std::pair{b, &c.b}}) {
            for (auto& [e, v] : terms(*src)) nmod_mpoly_push_term_ui_ui(poly, *v.to_u64(), e.data(), ctx);
            nmod_mpoly_sort_terms(poly, ctx);
            nmod_mpoly_combine_like_terms(poly, ctx);
        }
        for (auto _ : st) {
            nmod_mpoly_t h;
            nmod_mpoly_init(h, ctx);
            nmod_mpoly_mul(h, a, b, ctx);
            benchmark::DoNotOptimize(nmod_mpoly_length(h, ctx));
            nmod_mpoly_clear(h, ctx);
        }
        nmod_mpoly_clear(a, ctx);
        nmod_mpoly_clear(b, ctx);
        nmod_mpoly_ctx_clear(ctx);
    }
    flint_set_num_threads(1);
}
#endif

// Seconds of Singular's product, the best of `reps`, timed inside Singular; < 0 when
// Singular is missing.
double singular_seconds(const Case& c, int reps = 3) {
    if (c.singular.empty()) return -1;
    return qnbench::singular_best_seconds(c.singular, c.singular_op, reps);
}

}  // namespace

int main(int argc, char** argv) {
    static const std::vector<Case> all = cases();
    for (const auto& c : all) {
        benchmark::RegisterBenchmark(("ours/" + c.name).c_str(), [&c](benchmark::State& st) { ours(st, c, "1"); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("ours8/" + c.name).c_str(), [&c](benchmark::State& st) { ours(st, c, "8"); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
#ifdef QN_HAVE_FLINT
        benchmark::RegisterBenchmark(("flint/" + c.name).c_str(), [&c](benchmark::State& st) { flint(st, c, 1); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("flint8/" + c.name).c_str(), [&c](benchmark::State& st) { flint(st, c, 8); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
#endif
        // Timed when the filter selects it: Singular runs the product itself.
        benchmark::RegisterBenchmark(("singular/" + c.name).c_str(), [&c](benchmark::State& st) {
            const double t = singular_seconds(c);
            for (auto _ : st) {
                if (t > 0) st.SetIterationTime(t);
                else st.SkipWithError("Singular not available");
            }
        })->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
    }
    // ours / ours8 is the speed-up of eight worker threads.
    return qnbench::run_with_ratios(argc, argv, "ours", {"flint", "singular", "ours8"});
}
