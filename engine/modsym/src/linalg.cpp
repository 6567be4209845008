/*
 * Guards the modulus and settles empty matrices, then hands dense work modulo p over to nmod_mat.
 */
#include "modsym/linalg.hpp"

#include "core/error.hpp"

namespace modsym::linalg {
namespace {

void check_modulus(std::uint64_t p) {
    if (p >= nmod_mat::SMALL_PRIME_BOUND) qn::panic("assertion failed: p < 1 << 31");
}

}  // namespace

std::vector<std::uint64_t> charpoly(Matrix m, std::uint64_t p) {
    check_modulus(p);
    // The 0 by 0 matrix has characteristic polynomial 1, so a space of dimension zero still gets
    // an answer.
    if (m.empty()) return {1};
    return nmod_mat::charpoly(std::move(m), nmod::Modulus(p));
}

Rref rref_mod(Matrix m, std::uint64_t p) {
    check_modulus(p);
    if (m.empty() || m[0].empty()) return {};
    return nmod_mat::rref(std::move(m), nmod::Modulus(p));
}

Matrix matmul(const Matrix& a, const Matrix& b, std::uint64_t p) {
    return nmod_mat::matmul(a, b, nmod::Modulus(p));
}

}  // namespace modsym::linalg
