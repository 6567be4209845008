#pragma once
// The typed requests of exact integer linear algebra and integer polynomial arithmetic, as the
// JSON call's functions ("mat_*", "poly_*") hand them over. The engines treat a non-square
// matrix, mismatched sizes or a zero divisor as a violated invariant, so each request checks
// them first and answers with its message; so is every request whose result or working space
// would not fit in memory. The checks and their messages live here, once.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arith/zmat.hpp"
#include "bigint/bigint.hpp"
#include "core/error.hpp"
#include "core/limits.hpp"

namespace arith::requests {

// Results and working space are refused above these sizes before any engine runs. The
// multimodular engines keep about one word of residues per 62 bits of their result, and a
// face holds every entry once more as a value and as text: 2^32 bits (512 MiB) of estimated
// size and 2^25 entries keep a request within a few GiB (2^29 bits and 2^22 entries within a
// few hundred MiB in 32-bit memory).
inline constexpr std::uint64_t MAX_WORK_BITS = qn::by_memory(std::uint64_t{1} << 32, std::uint64_t{1} << 29);
inline constexpr std::uint64_t MAX_RESULT_ENTRIES = qn::by_memory(std::uint64_t{1} << 25, std::uint64_t{1} << 22);

// "{fn}: too large, about {} bits of working space (at most {})" when `bits` exceeds
// MAX_WORK_BITS.
std::optional<std::string> check_work(std::string_view fn, double bits);

// The longest of the integers in bits, polling on long lists.
std::uint64_t max_bits(std::span<const BigInt> xs);

// Matrices: each request is named by its function, whose name starts its messages.
qn::Result<BigInt> det(const zmat::ZMat& m);                         // "mat_det"
qn::Result<std::size_t> rank(const zmat::ZMat& m);                   // "mat_rank"
qn::Result<zmat::Rref> rref(const zmat::ZMat& m);                    // "mat_rref"
qn::Result<zmat::ZMat> kernel(const zmat::ZMat& m);                  // "mat_kernel"
qn::Result<std::optional<zmat::Fraction>> inverse(const zmat::ZMat& m);   // "mat_inverse"
qn::Result<std::vector<BigInt>> charpoly(const zmat::ZMat& m);       // "mat_charpoly"
qn::Result<std::optional<zmat::Fraction>> solve(const zmat::ZMat& a, const zmat::ZMat& b);   // "mat_solve"
qn::Result<zmat::ZMat> mul(const zmat::ZMat& a, const zmat::ZMat& b);   // "mat_mul"

// Integer polynomials, constant term first: "poly_mul" and "poly_divexact" drop trailing zero
// coefficients first, "poly_gcd" takes the lists as they are.
qn::Result<std::vector<BigInt>> poly_mul(std::vector<BigInt> a, std::vector<BigInt> b);
qn::Result<std::vector<BigInt>> poly_gcd(const std::vector<BigInt>& a, const std::vector<BigInt>& b);
// Nothing when b does not divide a.
qn::Result<std::optional<std::vector<BigInt>>> poly_divexact(std::vector<BigInt> a, std::vector<BigInt> b);

}  // namespace arith::requests
