// Exact integer linear algebra side by side with FLINT (fmpz_mat, linked when installed) and
// PARI/GP (run as `gp` on the same matrices, timed inside gp) on the same inputs, in one run:
// det 200x200 (20-bit entries), solve 200x200 with one right-hand side, charpoly 100x100
// (entries in [-100, 100]), rref 150x200 of rank 150, and the word-prime det 1000x1000 mod
// 2^62 - 57. Prints each time and the ratios ours / FLINT and ours / PARI.
//
// Usage: zmat_bench [repeats]   (PARI is skipped when gp is not on PATH)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "arith/nmod_mat.hpp"
#include "arith/zmat.hpp"
#include "bigint/xorshift.hpp"

#ifdef QN_HAVE_FLINT
#include <flint/fmpz.h>
#include <flint/fmpz_mat.h>
#include <flint/fmpz_poly.h>
#include <flint/nmod_mat.h>
#endif

namespace {

using zmat::ZMat;

using nmod::Xorshift;

// Entries uniform in [-2^bits + 1, 2^bits - 1] (or [-range, range]).
ZMat random_mat(std::size_t r, std::size_t c, std::int64_t range, std::uint64_t seed) {
    // The generator is seeded afresh on each call, so the same shape, range and seed rebuild the
    // same matrix on each run.
    Xorshift rng{seed};
    ZMat m{std::vector<BigInt>(r * c), r, c};
    // The remainder lies in 0 .. 2 range and the shift centres it on zero: with range = 100 a draw
    // of 0 .. 200 becomes -100 .. 100.
    for (auto& e : m.entries) e = BigInt(static_cast<std::int64_t>(rng() % (2 * range + 1)) - range);
    return m;
}

// Runs f `repeats` times and keeps the shortest wall time, since interruptions by other work only
// make a run longer. The start value 1e300 lets the first sample replace it.
double best_ms(int repeats, const std::function<void()>& f) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

// Writes the matrix in GP syntax, with commas inside a row and semicolons between rows: the 2x2
// matrix 1, 2 / 3, 4 becomes "Mat([1,2;3,4])". The one-column right-hand side gets semicolons only
// and so stays a column.
std::string gp_matrix(const ZMat& m) {
    std::string s = "Mat([";
    for (std::size_t i = 0; i < m.rows; ++i) {
        for (std::size_t j = 0; j < m.cols; ++j) {
            s += m.at(i, j).to_string();
            if (j + 1 < m.cols) s += ",";
        }
        if (i + 1 < m.rows) s += ";";
    }
    return s + "])";
}

#ifdef QN_HAVE_FLINT
// Owns one FLINT matrix. The destructor releases m, so one object has to remain its single owner;
// hand it on by reference or through m.
struct FMat {
    fmpz_mat_t m;
    explicit FMat(const ZMat& z) {
        fmpz_mat_init(m, z.rows, z.cols);
        // Entries go across as GMP integers, so their size is not limited by a machine word.
        for (std::size_t i = 0; i < z.rows; ++i)
            for (std::size_t j = 0; j < z.cols; ++j) fmpz_set_mpz(fmpz_mat_entry(m, i, j), z.at(i, j).raw());
    }
    // A zero matrix of the given shape, used below to receive results.
    FMat(std::size_t r, std::size_t c) { fmpz_mat_init(m, r, c); }
    ~FMat() { fmpz_mat_clear(m); }
};
#endif

// One line of the final table, in milliseconds. A negative flint or pari means "not measured";
// zero cannot serve for that, because gp reports whole milliseconds and may truly give 0.
struct Row {
    std::string name;
    double ours = 0, flint = -1, pari = -1;
};

}  // namespace

int main(int argc, char** argv) {
    // The same count is written into the gp script, so the minimum is taken over equally many runs
    // on each side.
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    // Each input has its own seed, 1 to 6, which keeps the matrices independent of one another.
    const ZMat det_a = random_mat(200, 200, (1 << 20) - 1, 1);
    const ZMat solve_a = random_mat(200, 200, (1 << 20) - 1, 2);
    const ZMat solve_b = random_mat(200, 1, (1 << 20) - 1, 3);
    const ZMat cp_a = random_mat(100, 100, 100, 4);
    const ZMat rref_a = random_mat(150, 200, (1 << 20) - 1, 5);   // rank 150 with overwhelming probability
    const std::uint64_t P62 = (std::uint64_t{1} << 62) - 57;
    nmod_mat::Mat big{std::vector<std::uint64_t>(1000 * 1000), 1000, 1000, nmod::Modulus(P62)};
    {
        Xorshift rng{6};
        // Reduced to 0 .. P62 - 1, the form in which the entries are also copied into FLINT's
        // matrix below.
        for (auto& x : big.data) x = rng() % P62;
    }

    // The index ties everything together: rows[0] to rows[3] must keep the order of the print
    // statements in the gp script, and rows[4] has no PARI counterpart.
    std::vector<Row> rows(5);
    rows[0].name = "det 200x200, 20-bit";
    rows[1].name = "solve 200x200, 1 rhs, 20-bit";
    rows[2].name = "charpoly 100x100, [-100,100]";
    rows[3].name = "rref 150x200, 20-bit, rank 150";
    rows[4].name = "nmod det 1000x1000 mod 2^62-57";

    // Results live outside the timed lambdas so that they can be printed and compared with FLINT's
    // afterwards.
    BigInt d;
    rows[0].ours = best_ms(repeats, [&] { d = zmat::det(det_a); });
    // May end up empty, so each later use tests it first.
    std::optional<zmat::Fraction> s;
    rows[1].ours = best_ms(repeats, [&] { s = zmat::solve(solve_a, solve_b); });
    std::vector<BigInt> cp;
    rows[2].ours = best_ms(repeats, [&] { cp = zmat::charpoly(cp_a); });
    zmat::Rref rr;
    rows[3].ours = best_ms(repeats, [&] { rr = zmat::rref(rref_a); });
    std::uint64_t dm = 0;
    rows[4].ours = best_ms(repeats, [&] { dm = big.det(); });
    std::printf("ours: det has %llu bits, solve den %llu bits, charpoly c0 %llu bits, rref rank %zu, nmod det %llu\n",
                (unsigned long long)d.bits(), (unsigned long long)(s ? s->den.bits() : 0),
                (unsigned long long)cp[0].bits(), rr.pivots.size(), (unsigned long long)dm);

#ifdef QN_HAVE_FLINT
    {
        // Converted before any timing starts, so the FLINT figures hold only the operation itself.
        FMat a(det_a), sa(solve_a), sb(solve_b), ca(cp_a), ra(rref_a);
        fmpz_t fd;
        fmpz_init(fd);
        rows[0].flint = best_ms(repeats, [&] { fmpz_mat_det(fd, a.m); });
        // Copied out at once, because the solve below reuses fd for its denominator.
        BigInt fdet;
        fmpz_get_mpz(fdet.raw(), fd);
        if (fdet != d) std::printf("MISMATCH: det differs from FLINT\n");
        FMat x(200, 1);
        // FLINT returns x and fd with A x = fd b, so the solution is x / fd.
        rows[1].flint = best_ms(repeats, [&] { fmpz_mat_solve(x.m, fd, sa.m, sb.m); });
        BigInt fden;
        fmpz_get_mpz(fden.raw(), fd);
        // The sign is dropped before comparing. A different denominator is only noted, since the
        // same solution can be written over a multiple of the reduced one.
        if (s && fden.abs() != s->den) std::printf("note: FLINT solve denominator is not reduced (%llu bits)\n",
                                                   (unsigned long long)fden.bits());
        fmpz_poly_t fp;
        fmpz_poly_init(fp);
        rows[2].flint = best_ms(repeats, [&] { fmpz_mat_charpoly(fp, ca.m); });
        BigInt c0;
        // The characteristic polynomial is monic of degree 100, so the pointer to coefficient 0 is
        // valid even if that coefficient is zero.
        fmpz_get_mpz(c0.raw(), fmpz_poly_get_coeff_ptr(fp, 0));
        if (c0 != cp[0]) std::printf("MISMATCH: charpoly differs from FLINT\n");
        FMat rb(150, 200);
        // The echelon form arrives as integers in rb over the common denominator fd. It is timed
        // only, not compared with rr.
        rows[3].flint = best_ms(repeats, [&] { fmpz_mat_rref(rb.m, fd, ra.m); });
        nmod_mat_t nm;
        nmod_mat_init(nm, 1000, 1000, P62);
        // big.data is row by row: entry (i, j) sits at i * 1000 + j.
        for (std::size_t i = 0; i < 1000; ++i)
            for (std::size_t j = 0; j < 1000; ++j) nmod_mat_entry(nm, i, j) = big.data[i * 1000 + j];
        mp_limb_t fdm = 0;
        rows[4].flint = best_ms(repeats, [&] { fdm = nmod_mat_det(nm); });
        if (fdm != dm) std::printf("MISMATCH: nmod det differs from FLINT\n");
        // These three are plain FLINT objects and need clearing by hand; the FMat objects clear
        // themselves at the end of the block.
        nmod_mat_clear(nm);
        fmpz_poly_clear(fp);
        fmpz_clear(fd);
    }
#endif

    // PARI/GP: the same matrices, each operation timed inside gp (getabstime, ms).
    if (std::system("command -v gp > /dev/null 2>&1") == 0) {
        const std::string path = "/tmp/qn_zmat_bench.gp", out = "/tmp/qn_zmat_bench.out";
        std::ofstream f(path);
        f << "default(parisizemax, 4000000000);\n";
        // The matrices are assigned before the first timed call, so parsing these long literals
        // does not count.
        f << "A = " << gp_matrix(det_a) << ";\nSA = " << gp_matrix(solve_a) << ";\nSB = " << gp_matrix(solve_b)
          << ";\nC = " << gp_matrix(cp_a) << ";\nR = " << gp_matrix(rref_a) << ";\n";
        // The counterpart of best_ms inside gp: b starts at 10^9 ms and falls to the shortest of
        // the runs.
        f << "best(f) = my(b = 10^9); for(i = 1, " << repeats
          << ", my(t = getabstime()); f(); b = min(b, getabstime() - t)); b;\n";
        // One number per line, read back in this order into rows[0] to rows[3].
        f << "print(best(() -> matdet(A)));\n";
        f << "print(best(() -> matsolve(SA, SB)));\n";
        f << "print(best(() -> charpoly(C)));\n";
        // PARI has no echelon form over Q: the kernel (which computes one) stands in.
        f << "print(best(() -> matker(R)));\n";
        f << "quit;\n";
        // Flushes the script to disk; gp could otherwise read a truncated file.
        f.close();
        // The output is used only when gp exits with status 0; otherwise the pari fields stay at
        // -1 and print as dashes.
        if (std::system(("gp -q -s 1000000000 " + path + " > " + out + " 2>/dev/null").c_str()) == 0) {
            std::ifstream in(out);
            for (int i = 0; i < 4; ++i) in >> rows[i].pari;
        }
    }

    std::printf("\n%-34s %11s %11s %11s %12s %12s\n", "operation", "ours ms", "FLINT ms", "PARI ms", "ours/FLINT",
                "ours/PARI");
    for (const auto& r : rows) {
        std::printf("%-34s %11.2f ", r.name.c_str(), r.ours);
        r.flint >= 0 ? std::printf("%11.2f ", r.flint) : std::printf("%11s ", "-");
        r.pari >= 0 ? std::printf("%11.0f ", r.pari) : std::printf("%11s ", "-");
        // A ratio needs a time above zero, so a PARI time of 0 ms is shown but its ratio is a
        // dash. With ours at 12 ms and FLINT at 8 ms this prints 1.50; above 1 means ours is
        // slower.
        r.flint > 0 ? std::printf("%12.2f ", r.ours / r.flint) : std::printf("%12s ", "-");
        r.pari > 0 ? std::printf("%12.2f\n", r.ours / r.pari) : std::printf("%12s\n", "-");
    }
    std::printf("(PARI's rref row times matker, as PARI has no rational echelon form)\n");
    return 0;
}
