#pragma once
// Dense linear algebra modulo a word prime p < 2^31: characteristic polynomial by
// Hessenberg reduction, reduced row echelon form and products, on rows of u64 residues.
// The inner loops use Shoup's precomputed-quotient products: for a multiplier w in [0, p)
// with w' = floor(w 2^32 / p), the lazy product w x - p floor(w' x / 2^32) (mod 2^32) is
// congruent to w x and lies in [0, 2p), so sums of them fit in 64 bits unreduced.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace modsym::linalg {

using Row = std::vector<std::uint64_t>;
using Matrix = std::vector<Row>;

// det(x I - M) modulo p, constant term first, monic, of length n + 1; [1] for n = 0.
// Unwinds with "assertion failed: p < 1 << 31" for larger p.
std::vector<std::uint64_t> charpoly(Matrix m, std::uint64_t p);

struct Rref {
    Matrix rows;                        // the non-zero rows of the reduced echelon form
    std::vector<std::uint64_t> pivots;  // their pivot columns, ascending
};
Rref rref_mod(Matrix m, std::uint64_t p);

// A B modulo p.
Matrix matmul(const Matrix& a, const Matrix& b, std::uint64_t p);

// The Shoup constant floor(w 2^32 / p) of a multiplier w < p < 2^31.
inline std::uint32_t shoup(std::uint64_t w, std::uint64_t p) {
    return static_cast<std::uint32_t>((w << 32) / p);
}

// Sum over j < a.size() of the lazy products of x[j] and a[j].
std::uint64_t dot_lazy(std::span<const std::uint32_t> a, std::span<const std::uint32_t> x,
                       std::span<const std::uint32_t> xs, std::uint32_t p);
// t[j] = (t[j] + w s[j]) mod p, fully reduced, for j below the shorter length.
void sub_mul(std::span<std::uint32_t> t, std::span<const std::uint32_t> s, std::uint32_t w,
             std::uint32_t ws, std::uint32_t p);
// acc[j] += lazy product of w and s[j], unreduced, for j below the shorter length.
void acc_mul(std::span<std::uint64_t> acc, std::span<const std::uint32_t> s, std::uint32_t w,
             std::uint32_t ws, std::uint32_t p);

// Whether the kernels above run their AVX2 forms: the processor has AVX2 and the portable
// forms are not forced. Both forms give identical results.
bool avx2_active();
// Forces the portable kernels (for tests comparing the two forms); returns the old setting.
bool force_portable(bool on);

// a^e mod p by square-and-multiply, and the inverse a^(p-2) of a unit modulo the prime p.
std::uint64_t pow_mod(std::uint64_t a, std::uint64_t e, std::uint64_t p);
inline std::uint64_t inverse_mod(std::uint64_t a, std::uint64_t p) {
    return p == 2 ? 1 : pow_mod(a, p - 2, p);
}

}  // namespace modsym::linalg
