// Integer row-vector times matrix: word and big-integer sums must agree with the definition
// sum_i v_i m_ij, across entry sizes on both sides of the word and 128-bit limits.
#include <gtest/gtest.h>

#include "bigint/xorshift.hpp"
#include "nf/zlin.hpp"

namespace zlin_test {

namespace {

using nf::zlin::ZMatrix;
using nf::zlin::ZRow;

// A random integer of up to `bits` bits, either sign; some values sit at +-(2^bits - 1).
BigInt random_int(nmod::Xorshift& g, unsigned bits) {
    if (bits == 0) return BigInt(0);
    BigInt x(0);
    if (g() % 4 == 0) {
        x = (BigInt(1) << bits) - BigInt(1);
    } else {
        for (unsigned done = 0; done < bits; done += 32) x = (x << 32) + BigInt(static_cast<long>(g() & 0xffffffffu));
        x = x.mod_floor(BigInt(1) << bits);
    }
    return g() % 2 == 0 ? x : -x;
}

TEST(Zlin, VecMatAgreesWithTheDefinition) {
    nmod::Xorshift g{0x9e3779b97f4a7c15};
    // Entry sizes: small, at one word, and large enough that the products pass 128 bits.
    const unsigned sizes[] = {1, 20, 62, 63, 64, 65, 100};
    for (int round = 0; round < 300; ++round) {
        const std::size_t rows = 1 + g() % 8, cols = 1 + g() % 8;
        const unsigned vb = sizes[g() % 7], mb = sizes[g() % 7];
        ZRow v(rows);
        for (auto& x : v) x = g() % 5 == 0 ? BigInt(0) : random_int(g, vb);
        ZMatrix m(rows, ZRow(cols));
        for (auto& row : m)
            for (auto& x : row) x = random_int(g, mb);
        ZRow expected(cols, BigInt(0));
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < cols; ++j) expected[j] += v[i] * m[i][j];
        EXPECT_EQ(nf::zlin::vec_mat(v, m), expected) << "round " << round << " bits " << vb << " x " << mb;
    }
    // Column sums at the edge: 8 products of (2^63 - 1)^2 need 129 bits.
    const BigInt big = (BigInt(1) << 63) - BigInt(1);
    const ZRow v(8, big);
    const ZMatrix m(8, ZRow(1, big));
    EXPECT_EQ(nf::zlin::vec_mat(v, m), ZRow{big * big * BigInt(8)});
}

}  // namespace

}  // namespace zlin_test
