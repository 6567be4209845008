// Roots of unity, "nf_data" and the class-group computation of number fields. Expected values
// from PARI/GP (nfinit, bnfinit under GRH, nfrootsof1; scripts/oracles/nf_bnf.gp and
// nf_orders.gp) and from the worked examples.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "nf/api.hpp"

namespace {

using nf::Poly;

struct Field {
    Poly f;
    std::vector<std::string> after;   // the words after the colon
};

// Lines "<tag> n a0 .. an : ..." of a fixture with the given tag.
std::vector<Field> fixture(const std::string& file, char tag) {
    std::ifstream in(std::string(QN_SOURCE_DIR "/engine/nf/tests/data/") + file);
    std::vector<Field> out;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream s(line);
        std::string t, w;
        std::size_t n = 0;
        s >> t >> n;
        if (t[0] != tag) continue;
        Field l;
        for (std::size_t i = 0; i <= n; ++i) {
            s >> w;
            l.f.push_back(BigInt::from_str(w).value());
        }
        s >> w;   // ":"
        while (s >> w) l.after.push_back(w);
        out.push_back(std::move(l));
    }
    return out;
}

std::string text(const Poly& f) {
    std::string s;
    for (const auto& c : f) s += c.to_string() + " ";
    return s;
}

BigInt big(const std::string& s) { return BigInt::from_str(s).value(); }

TEST(NfData, SignatureAndRootsOfUnityAgreeWithPari) {
    const auto fields = fixture("nf_bnf.txt", 'b');
    ASSERT_GE(fields.size(), 40u);
    for (const Field& l : fields) {
        const auto d = nf::api::nf_data({l.f});
        ASSERT_TRUE(d.ok()) << text(l.f) << d.error();
        EXPECT_EQ(d->disc, big(l.after[0])) << text(l.f);
        EXPECT_EQ(d->r1, std::stoul(l.after[1])) << text(l.f);
        EXPECT_EQ(d->r2, std::stoul(l.after[2])) << text(l.f);
        EXPECT_EQ(d->w, std::stoul(l.after[3])) << text(l.f);
        EXPECT_TRUE(d->w_proven) << text(l.f);
    }
}

TEST(NfData, BasisAndIndexAgreeWithPari) {
    // "o n a0 .. an : disc index den b11 .. bnn", the basis in row Hermite form.
    const auto fields = fixture("nf_orders.txt", 'o');
    ASSERT_GE(fields.size(), 30u);
    for (const Field& l : fields) {
        const std::size_t n = l.f.size() - 1;
        const auto d = nf::api::nf_data({l.f});
        ASSERT_TRUE(d.ok()) << text(l.f) << d.error();
        EXPECT_EQ(d->degree, n);
        EXPECT_EQ(d->disc, big(l.after[0])) << text(l.f);
        EXPECT_EQ(d->index, big(l.after[1])) << text(l.f);
        EXPECT_EQ(d->den, big(l.after[2])) << text(l.f);
        nf::zlin::ZMatrix basis;
        for (std::size_t i = 0; i < n; ++i) {
            basis.emplace_back();
            for (std::size_t j = 0; j < n; ++j) basis.back().push_back(big(l.after[3 + i * n + j]));
        }
        EXPECT_EQ(d->basis, basis) << text(l.f);
    }
}

TEST(NfData, Edges) {
    // Q: w = 2 without any enumeration.
    const auto q = nf::api::nf_data({{BigInt(-5), BigInt(1)}});
    ASSERT_TRUE(q.ok());
    EXPECT_EQ(q->disc, BigInt(1));
    EXPECT_EQ(q->r1, 1u);
    EXPECT_EQ(q->w, 2u);
    EXPECT_TRUE(q->w_proven);
    EXPECT_EQ(nf::api::nf_data({{BigInt(0), BigInt(0), BigInt(1)}}).error(), "the defining polynomial must be irreducible");
    EXPECT_EQ(nf::api::nf_data({{BigInt(1), BigInt(1), BigInt(0)}}).error(),
              "the defining polynomial must be monic with integer coefficients, of degree >= 1");
    // The 23rd cyclotomic field (degree 22): w = 46, proven by the bound from the residue fields.
    Poly phi23(23, BigInt(1));
    const auto c = nf::api::nf_data({phi23});
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->w, 46u);
    EXPECT_TRUE(c->w_proven);
}

}  // namespace
