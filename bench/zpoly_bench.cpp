// Dense polynomial arithmetic against FLINT (linked only when libflint is present): products
// modulo a word prime and over the integers on each of their methods, division modulo a
// prime, the gcd modulo a prime (Euclid and half-gcd), and the integer gcd.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "arith/nmod_poly.hpp"
#include "arith/zpoly.hpp"
#include "bigint/xorshift.hpp"
#include "ratio_reporter.hpp"

#ifdef QN_HAVE_FLINT
#include <flint/fmpz_poly.h>
#include <flint/nmod_poly.h>
#endif

namespace {

// One modulus for both libraries, so that the timings compare the same arithmetic.
constexpr std::uint64_t P = (std::uint64_t{1} << 62) - 57;

// Repeatable input: the FLINT wrappers call this with the same lengths and seeds and so work on
// the same polynomials. len must be at least 1.
std::vector<std::uint64_t> residues(std::size_t len, std::uint64_t seed) {
    nmod::Xorshift rng{seed};
    std::vector<std::uint64_t> r(len);
    for (auto& c : r) c = rng() % P;
    // A top coefficient drawn as 0 would shorten the polynomial; setting the low bit turns it into
    // 1.
    r.back() |= 1;
    return r;
}

// Coefficients of at most `bits` bits with random signs, repeatable from the seed; len must be at
// least 1.
zpoly::Poly integers(std::size_t len, std::uint64_t bits, std::uint64_t seed) {
    nmod::Xorshift rng{seed};
    zpoly::Poly r(len);
    for (auto& c : r) {
        BigInt x(0);
        for (std::uint64_t b = 0; b < bits; b += 64) {
            x <<= 64;
            x += BigInt(rng());
        }
        // The loop gathers whole 64-bit words, and the surplus is shifted off: for bits = 200 it
        // draws 4 words, 256 bits, and shifts by 56.
        x = x >> ((bits + 63) / 64 * 64 - bits);
        c = (rng() & 1) ? -x : x;
    }
    // Keeps the length equal to the degree plus one.
    if (r.back().is_zero()) r.back() = BigInt(1);
    return r;
}

// Both factors of a product have len coefficients of up to `bits` bits.
struct ZCase {
    std::string name;
    std::size_t len;
    std::uint64_t bits;
};
// Names give length x bits, except small_60x8, which is 8 coefficients of 60 bits. The registered
// lambdas hold references to these elements, so the array has to outlive the run.
const ZCase ZCASES[] = {{"small_60x8", 8, 60},      {"mul_small_1000x30", 1000, 30},
                        {"mul_small_1000x60", 1000, 60}, {"kronecker_12x1000", 12, 1000},
                        {"multimodular_500x200", 500, 200}, {"multimodular_2000x1000", 2000, 1000}};

void ours_nmod_mul(benchmark::State& st) {
    const auto a = residues(st.range(0), 1), b = residues(st.range(0), 2);
    const nmod::Modulus m(P);
    for (auto _ : st) benchmark::DoNotOptimize(nmod_poly::mul(a, b, m));
}
void ours_nmod_divrem(benchmark::State& st) {
    // For n = 30 this divides 60 coefficients by 30, giving a quotient of degree 30.
    const auto a = residues(2 * st.range(0), 1), b = residues(st.range(0), 2);
    const nmod::Modulus m(P);
    for (auto _ : st) benchmark::DoNotOptimize(nmod_poly::divrem(a, b, m));
}
void ours_nmod_gcd(benchmark::State& st) {
    // Neighbouring degrees, as in consecutive Euclidean remainders. Independent random inputs are
    // almost surely coprime, so the remainders run all the way down to a constant.
    const auto a = residues(st.range(0), 1), b = residues(st.range(0) - 1, 2);
    const nmod::Modulus m(P);
    for (auto _ : st) benchmark::DoNotOptimize(nmod_poly::gcd(a, b, m));
}
void ours_zmul(benchmark::State& st, const ZCase& c) {
    const auto a = integers(c.len, c.bits, 1), b = integers(c.len, c.bits, 2);
    for (auto _ : st) benchmark::DoNotOptimize(zpoly::mul(a, b));
}
// The shared factor g guarantees a gcd that is not trivial: for n = 20 both inputs have 39
// coefficients and a common divisor of degree 19.
void ours_zgcd(benchmark::State& st) {
    const auto g = integers(st.range(0), 40, 1), u = integers(st.range(0), 40, 2), v = integers(st.range(0), 40, 3);
    const auto a = zpoly::mul(g, u), b = zpoly::mul(g, v);
    for (auto _ : st) benchmark::DoNotOptimize(zpoly::gcd(a, b));
}

#ifdef QN_HAVE_FLINT
// Expects f to be initialised already; for nmod_poly_t that also fixes the modulus.
void to_flint(nmod_poly_t f, const std::vector<std::uint64_t>& a) {
    for (std::size_t i = 0; i < a.size(); ++i) nmod_poly_set_coeff_ui(f, i, a[i]);
}
void to_flint(fmpz_poly_t f, const zpoly::Poly& a) {
    for (std::size_t i = 0; i < a.size(); ++i) fmpz_poly_set_coeff_mpz(f, i, a[i].raw());
}
// Times one FLINT operation on inputs of la and lb coefficients. op receives two outputs and two
// inputs; product and gcd ignore the second output, division uses it for the remainder. FLINT's
// types are one-element arrays that decay to pointers, so op's by-value parameters still write to
// c and d.
template <class Op>
void flint_nmod(benchmark::State& st, std::size_t la, std::size_t lb, Op op) {
    nmod_poly_t a, b, c, d;
    nmod_poly_init(a, P), nmod_poly_init(b, P), nmod_poly_init(c, P), nmod_poly_init(d, P);
    to_flint(a, residues(la, 1));
    to_flint(b, residues(lb, 2));
    for (auto _ : st) op(c, d, a, b);
    nmod_poly_clear(a), nmod_poly_clear(b), nmod_poly_clear(c), nmod_poly_clear(d);
}
// Seeds 1 and 2 match ours_zmul, and r is reused by every iteration.
void flint_zmul(benchmark::State& st, const ZCase& c) {
    fmpz_poly_t a, b, r;
    fmpz_poly_init(a), fmpz_poly_init(b), fmpz_poly_init(r);
    to_flint(a, integers(c.len, c.bits, 1));
    to_flint(b, integers(c.len, c.bits, 2));
    for (auto _ : st) fmpz_poly_mul(r, a, b);
    fmpz_poly_clear(a), fmpz_poly_clear(b), fmpz_poly_clear(r);
}
void flint_zgcd(benchmark::State& st) {
    const auto g = integers(st.range(0), 40, 1), u = integers(st.range(0), 40, 2), v = integers(st.range(0), 40, 3);
    fmpz_poly_t a, b, r;
    fmpz_poly_init(a), fmpz_poly_init(b), fmpz_poly_init(r);
    // The products come from zpoly::mul outside the timed loop, so both gcds start from the same
    // inputs.
    to_flint(a, zpoly::mul(g, u));
    to_flint(b, zpoly::mul(g, v));
    for (auto _ : st) fmpz_poly_gcd(r, a, b);
    fmpz_poly_clear(a), fmpz_poly_clear(b), fmpz_poly_clear(r);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    // Takes the library's own flags out of argv before anything is registered.
    benchmark::Initialize(&argc, argv);
    for (long n : {30L, 1000L, 100000L}) {
        benchmark::RegisterBenchmark("ours/nmod_mul", ours_nmod_mul)->Arg(n);
        benchmark::RegisterBenchmark("ours/nmod_divrem", ours_nmod_divrem)->Arg(n);
    }
    for (long n : {500L, 5000L}) benchmark::RegisterBenchmark("ours/nmod_gcd", ours_nmod_gcd)->Arg(n);
    // c is captured by reference to the array element, not to a temporary, so it is still valid
    // when the benchmark runs later.
    for (const auto& c : ZCASES)
        benchmark::RegisterBenchmark(("ours/zmul_" + c.name).c_str(), [&c](benchmark::State& st) { ours_zmul(st, c); });
    for (long n : {20L, 200L}) benchmark::RegisterBenchmark("ours/zgcd", ours_zgcd)->Arg(n);
#ifdef QN_HAVE_FLINT
    // Sizes and the names after the slash repeat those registered for ours, leaving only the
    // prefix different. n is captured by value because the lambdas run after this loop has ended;
    // Arg(n) only adds the size to the name.
    for (long n : {30L, 1000L, 100000L}) {
        benchmark::RegisterBenchmark("flint/nmod_mul", [n](benchmark::State& st) {
            flint_nmod(st, n, n, [](auto c, auto, auto a, auto b) { nmod_poly_mul(c, a, b); });
        })->Arg(n);
        benchmark::RegisterBenchmark("flint/nmod_divrem", [n](benchmark::State& st) {
            flint_nmod(st, 2 * n, n, [](auto c, auto d, auto a, auto b) { nmod_poly_divrem(c, d, a, b); });
        })->Arg(n);
    }
    for (long n : {500L, 5000L})
        benchmark::RegisterBenchmark("flint/nmod_gcd", [n](benchmark::State& st) {
            // Lengths n and n - 1, as in ours_nmod_gcd.
            flint_nmod(st, n, n - 1, [](auto c, auto, auto a, auto b) { nmod_poly_gcd(c, a, b); });
        })->Arg(n);
    for (const auto& c : ZCASES)
        benchmark::RegisterBenchmark(("flint/zmul_" + c.name).c_str(), [&c](benchmark::State& st) { flint_zmul(st, c); });
    for (long n : {20L, 200L}) benchmark::RegisterBenchmark("flint/zgcd", flint_zgcd)->Arg(n);
#endif
    // Receives the two name prefixes to set against each other. It is passed by pointer and must
    // live until the run returns.
    qnbench::RatioReporter reporter("ours", "flint");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
