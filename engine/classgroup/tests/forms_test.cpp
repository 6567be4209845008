// Binary forms.
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include "bigint/xorshift.hpp"
#include "classgroup/form.hpp"

namespace forms_test {

namespace {

using namespace classgroup;

// Reduction and composition (the identity and order-3 class of D = -23, and the reductions
// that exercise each rule).
TEST(Forms, ReductionAndComposition) {
    using form::Form;
    const BigInt D23(-23);
    EXPECT_EQ(Form::make(1, 1, D23), (Form{1, 1, 6}));
    EXPECT_EQ(Form::make(2, 1, D23), (Form{2, 1, 3}));
    EXPECT_EQ((Form{6, 1, 1}).reduced(), (Form{1, 1, 6}));
    EXPECT_EQ((Form{2, -2, 3}).reduced(), (Form{2, 2, 3}));
    EXPECT_EQ((Form{3, -2, 3}).reduced(), (Form{3, 2, 3}));
    const Form g{2, 1, 3}, g2 = g.compose(g);
    EXPECT_EQ(g2, (Form{2, -1, 3}));
    EXPECT_EQ(g.compose(g2), (Form{1, 1, 6}));
    EXPECT_EQ(g2.compose(g), (Form{1, 1, 6}));
    // The identity composes trivially, for odd and even D, in both orders; word forms agree.
    nmod::Xorshift rng{3};
    for (std::int64_t D : {std::int64_t{-23}, std::int64_t{-56}, std::int64_t{-99999}, std::int64_t{-1000004}}) {
        const Form e = Form::make(1, D % 2 == 0 ? 0 : 1, BigInt(D)).reduced();
        for (int i = 0; i < 20; ++i) {
            // A random form of discriminant D: b with b^2 = D mod 4a.
            const std::int64_t a = 1 + static_cast<std::int64_t>(rng() % 200);
            std::int64_t b = -1;
            for (std::int64_t t = 0; t < 2 * a; ++t)
                if (((t * t - D) % (4 * a)) == 0) b = t;
            if (b < 0) continue;
            const Form f = Form::make(a, b, BigInt(D)).reduced();
            EXPECT_EQ(f.compose(e), f);
            EXPECT_EQ(e.compose(f), f);
            const auto w = form::WordForm::make(a, b, D).reduced();
            EXPECT_EQ(BigInt(w.a), f.a);
            EXPECT_EQ(BigInt(w.b), f.b);
            const auto w2 = w.compose(w);
            const Form f2 = f.compose(f);
            EXPECT_EQ(BigInt(w2.a), f2.a);
            EXPECT_EQ(BigInt(w2.c), f2.c);
        }
    }
}

}  // namespace

}  // namespace forms_test
