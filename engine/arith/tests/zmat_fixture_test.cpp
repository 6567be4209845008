// Every operation of the integer linear algebra on random matrices whose results were computed
// by PARI/GP (and SymPy for the echelon forms of the small ones) with
// scripts/oracles/zmat_fixture.py.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "arith/zmat.hpp"
#include "qn_testing.hpp"

namespace zmat_fixture_test {

namespace {

using zmat::ZMat;

// One fixture record: load() fills it and the tests read it by tag. The matrices are parsed into a
// and rhs, while each expected result stays as raw words until a test converts them.
struct Case {
    ZMat a;
    ZMat rhs;
    std::map<std::string, std::vector<std::string>> lines;   // tag -> the words after it
};

// A record is a run of tagged lines closed by "end"; lines after the last "end" are dropped.
// "matrix 2 2 1 2 3 4" gives the shape first, then the entries row by row.
std::vector<Case> load() {
    std::vector<Case> out;
    Case cur;
    for (const std::string& line : qn_testing::fixture_lines("engine/arith/tests/data/zmat_cases.txt")) {
        std::istringstream ss(line);
        std::string tag, w;
        ss >> tag;
        std::vector<std::string> words;
        while (ss >> w) words.push_back(w);
        if (tag == "end") {
            out.push_back(std::move(cur));
            // Entries are appended and tags accumulate, so the next record must start from an
            // empty Case.
            cur = Case{};
        } else if (tag == "matrix" || tag == "rhs") {
            ZMat& m = tag == "matrix" ? cur.a : cur.rhs;
            std::size_t k = 0;
            if (tag == "matrix") {
                m.rows = std::stoul(words[0]);
                m.cols = std::stoul(words[1]);
                k = 2;
            } else {
                // The rhs line carries only its column count, so "matrix" must come before it in
                // the record.
                m.rows = cur.a.rows;
                m.cols = std::stoul(words[0]);
                k = 1;
            }
            for (; k < words.size(); ++k) m.entries.push_back(BigInt::from_str(words[k]).value());
        } else {
            cur.lines[tag] = words;
        }
    }
    return out;
}

BigInt big(const std::string& s) { return BigInt::from_str(s).value(); }

// The fingerprint of the fixture: h = (h * 1000003 + (v mod q)) mod q, q = 2^61 - 1.
std::uint64_t fingerprint(const std::vector<BigInt>& values) {
    const BigInt q = (BigInt(1) << 61) - 1;
    BigInt h(0);
    // mod_floor maps negative values into [0, q), so -1 counts as q - 1. The hash depends on
    // order: {1, 2} gives 1000005, {2, 1} gives 2000007.
    for (const auto& v : values) h = (h * BigInt(1000003) + v.mod_floor(q)).mod_floor(q);
    return *h.to_u64();
}

// Compares values with a "full v1 v2 ..." or "fp count hash" record.
void expect_values(const std::vector<std::string>& rec, const std::vector<BigInt>& got, const std::string& what) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_FALSE(rec.empty()) << what;
    if (rec[0] == "full") {
        std::vector<BigInt> want;
        for (std::size_t i = 1; i < rec.size(); ++i) want.push_back(big(rec[i]));
        EXPECT_EQ(got, want) << what;
    } else {
        // The count is compared separately because leading zeros do not change the hash: {0, 5}
        // and {5} both give 5.
        EXPECT_EQ(got.size(), std::stoul(rec[1])) << what;
        EXPECT_EQ(fingerprint(got), std::stoull(rec[2])) << what;
    }
}

// The cases are parsed once for the whole suite and shared by its tests, which only read them.
class Fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { cases_ = new std::vector<Case>(load()); }
    static void TearDownTestSuite() { delete cases_; }
    static std::vector<Case>* cases_;
};
std::vector<Case>* Fixture::cases_ = nullptr;

std::string name(const Case& c, std::size_t i) {
    return "case " + std::to_string(i) + " (" + std::to_string(c.a.rows) + "x" + std::to_string(c.a.cols) + ")";
}

// The other tests loop over the cases and would pass on an empty list.
TEST_F(Fixture, HasTheCases) { EXPECT_GE(cases_->size(), 25u); }

TEST_F(Fixture, RrefRankKernel) {
    for (std::size_t i = 0; i < cases_->size(); ++i) {
        const Case& c = (*cases_)[i];
        const auto r = zmat::rref(c.a);
        // The first word is the common denominator, the rest are the pivot columns. A missing tag
        // makes at() throw.
        const auto& rec = c.lines.at("rref");
        EXPECT_EQ(r.den, big(rec[0])) << name(c, i);
        std::vector<std::size_t> piv;
        for (std::size_t k = 1; k < rec.size(); ++k) piv.push_back(std::stoul(rec[k]));
        EXPECT_EQ(r.pivots, piv) << name(c, i);
        expect_values(c.lines.at("rrefnum"), r.num.entries, name(c, i) + " rref");
        EXPECT_EQ(zmat::rank(c.a), std::stoul(c.lines.at("rank")[0])) << name(c, i);
        // The kernel has the dimension of PARI's and A K^T = 0.
        const ZMat k = zmat::kernel(c.a);
        EXPECT_EQ(k.rows, std::stoul(c.lines.at("kerdim")[0])) << name(c, i);
        // Kernel vectors are the rows of k, hence the transpose. A kernel basis is not unique, so
        // the defining equation is checked instead of the entries.
        const ZMat prod = ZMat::mul(c.a, k.transpose());
        for (const auto& e : prod.entries) ASSERT_TRUE(e.is_zero()) << name(c, i);
    }
}

TEST_F(Fixture, DeterminantSolveInverseCharpoly) {
    for (std::size_t i = 0; i < cases_->size(); ++i) {
        const Case& c = (*cases_)[i];
        // The operations below panic on a non-square matrix.
        if (c.a.rows != c.a.cols) continue;
        EXPECT_EQ(zmat::det(c.a), big(c.lines.at("det")[0])) << name(c, i);
        const auto s = zmat::solve(c.a, c.rhs);
        const auto inv = zmat::inverse(c.a);
        // This word is either "singular" or the solution's denominator. It decides for the inverse
        // too, since both exist exactly when the determinant is nonzero.
        if (c.lines.at("solve")[0] == "singular") {
            EXPECT_FALSE(s) << name(c, i);
            EXPECT_FALSE(inv) << name(c, i);
        } else {
            ASSERT_TRUE(s) << name(c, i);
            EXPECT_EQ(s->den, big(c.lines.at("solve")[0])) << name(c, i);
            expect_values(c.lines.at("solvenum"), s->num.entries, name(c, i) + " solve");
            ASSERT_TRUE(inv) << name(c, i);
            EXPECT_EQ(inv->den, big(c.lines.at("inverse")[0])) << name(c, i);
            expect_values(c.lines.at("inversenum"), inv->num.entries, name(c, i) + " inverse");
        }
        // Singular matrices have a characteristic polynomial too, so this stays outside the
        // branch.
        expect_values(c.lines.at("charpoly"), zmat::charpoly(c.a), name(c, i) + " charpoly");
    }
}

}  // namespace

}  // namespace zmat_fixture_test
