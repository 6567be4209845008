// Certified complex roots and the "complex_roots" entry. Expected values from mathematics and
// from PARI/GP's polroots at high precision (scripts/oracles/complex_roots.gp).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "nf/requests.hpp"
#include "nf/roots.hpp"
#include "qn_testing.hpp"
#include "roots_steps.hpp"

namespace roots_test {

namespace {

using nf::roots::Complex;
using nf::roots::Poly;

Poly ints(std::initializer_list<long> v) { return Poly(v.begin(), v.end()); }

// A decimal text "-1.25e-7", "3", "0.E-77" as an exact rational.
Rational parse_decimal(const std::string& text) {
    std::string s = text;
    long exp10 = 0;
    if (const auto e = s.find_first_of("eE"); e != std::string::npos) {
        exp10 = std::stol(s.substr(e + 1));
        s = s.substr(0, e);
    }
    bool negative = false;
    if (!s.empty() && s[0] == '-') {
        negative = true;
        s = s.substr(1);
    }
    std::string digits;
    for (char c : s) {
        if (c == '.') {
            exp10 -= 0;
            continue;
        }
        digits += c;
    }
    const auto dot = s.find('.');
    if (dot != std::string::npos) exp10 -= static_cast<long>(s.size() - dot - 1);
    if (digits.empty()) digits = "0";
    BigInt num = BigInt::from_str(digits).value();
    if (negative) num = -num;
    const BigInt ten(10);
    if (exp10 >= 0) return Rational(num * ten.pow(static_cast<std::uint32_t>(exp10)));
    return Rational(num, ten.pow(static_cast<std::uint32_t>(-exp10)));
}

Rational pow10(long e) {
    const BigInt ten(10);
    return e >= 0 ? Rational(ten.pow(static_cast<std::uint32_t>(e))) : Rational(BigInt(1), ten.pow(static_cast<std::uint32_t>(-e)));
}

TEST(Roots, FixedPointPieces) {
    // (1 + 2i)(3 - i) = 5 + 5i and (5 + 5i) / (3 - i) = 1 + 2i at 10 bits.
    const Complex a{BigInt(1 << 10), BigInt(2 << 10)}, b{BigInt(3 << 10), BigInt(-(1 << 10))};
    EXPECT_EQ(nf::roots::cmul(a, b, 10), (Complex{BigInt(5 << 10), BigInt(5 << 10)}));
    EXPECT_EQ(*nf::roots::cdiv({BigInt(5 << 10), BigInt(5 << 10)}, b, 10), a);
    EXPECT_FALSE(nf::roots::cdiv(a, {BigInt(0), BigInt(0)}, 10));
    // Floor shifts: -1/2 * 1 at 1 bit is -1/2; (-1 >> 1) = -1 unit.
    EXPECT_EQ(nf::roots::cmul({BigInt(-1), BigInt(0)}, {BigInt(1), BigInt(0)}, 1), (Complex{BigInt(-1), BigInt(0)}));
    // f = x^2 + 1 at i: (0, 2i).
    const auto [p, q] = nf::roots::horner(ints({1, 0, 1}), {BigInt(0), BigInt(1 << 8)}, 8);
    EXPECT_EQ(p, (Complex{BigInt(0), BigInt(0)}));
    EXPECT_EQ(q, (Complex{BigInt(0), BigInt(2 << 8)}));
    EXPECT_TRUE(nf::roots::apart({BigInt(0), BigInt(0)}, BigInt(1), {BigInt(3), BigInt(0)}, BigInt(1)));
    EXPECT_FALSE(nf::roots::apart({BigInt(0), BigInt(0)}, BigInt(1), {BigInt(2), BigInt(1)}, BigInt(1)));
    // Coinciding points have no radii.
    EXPECT_FALSE(nf::roots::radii(ints({-1, 0, 1}), {{BigInt(3), BigInt(0)}, {BigInt(3), BigInt(0)}}, 4));
}

TEST(Roots, FixedPointHornerWithDerivative) {
    // Value and derivative with every step floored, checked against exact integers: negative
    // parts, real points, precision 0, limb boundaries, and values from one word up to some
    // thousand bits, so that a run starts in words and goes on in big integers.
    std::size_t lines = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/nf/tests/data/horner_fixed.txt")) {
        std::istringstream s(line);
        std::string w;
        std::uint64_t bits = 0;
        s >> w >> bits;
        const auto next = [&s, &w] {
            s >> w;
            return BigInt::from_str(w).value();
        };
        Complex z;
        z.re = next();
        z.im = next();
        s >> w;   // ":"
        Poly c;
        while (s >> w && w != ":") c.push_back(BigInt::from_str(w).value());
        Complex p, q;
        p.re = next();
        p.im = next();
        q.re = next();
        q.im = next();
        const auto [vp, vq] = nf::roots::horner(c, z, bits);
        EXPECT_EQ(vp, p) << line.substr(0, 80);
        EXPECT_EQ(vq, q) << line.substr(0, 80);
        ++lines;
    }
    EXPECT_GE(lines, 300u);
}

TEST(Roots, Isolation) {
    // Degree 0: no roots at exactly b bits.
    EXPECT_EQ(nf::roots::isolate(ints({5}), 7)->bits, 7u);
    for (const auto& [f, real] : std::vector<std::pair<Poly, std::size_t>>{
             {ints({-3, 2}), 1}, {ints({1, 0, 1}), 0}, {ints({-2, 0, 1}), 2}, {ints({-2, 0, 0, 1}), 1}}) {
        const auto r = nf::roots::isolate(f, 10);
        ASSERT_TRUE(r.ok()) << r.error();
        std::size_t n = 0;
        for (const auto& root : r->roots) {
            n += root.real;
            EXPECT_LT(root.err, BigInt(1) << (r->bits - 34));   // below 2^(-max(b, 32) - 2)
            EXPECT_TRUE(!root.real || root.im.is_zero());
        }
        EXPECT_EQ(r->roots.size(), f.size() - 1);
        EXPECT_EQ(n, real);
        EXPECT_GE(r->bits, 32u + 2 * 1 + 16);
        // Refinement keeps positions and flags; refining to what it holds returns it as it is.
        const auto same = nf::roots::refine(f, *r, 20);
        EXPECT_EQ(same->bits, r->bits);
        const auto finer = nf::roots::refine(f, *r, 200);
        ASSERT_TRUE(finer.ok()) << finer.error();
        EXPECT_GE(finer->bits, 200u);
        for (std::size_t i = 0; i < r->roots.size(); ++i) EXPECT_EQ(finer->roots[i].real, r->roots[i].real);
    }
    // A repeated root cannot be isolated.
    const auto bad = nf::roots::isolate(ints({1, 2, 1}), 32);
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().rfind("could not isolate the roots of a polynomial of degree 2 (precision ", 0), 0u);
}

TEST(Roots, StartPointsWhereTheDoublesOverflow) {
    // The random degree-60 polynomial of the benchmark (coefficients in [-1000, 1000], monic):
    // one root near 534, the others near the unit circle. Shifted to the mean of the roots
    // (about 9) its coefficients reach 1e58 and the double sweeps from half Cauchy's bound
    // overflow; the start points must still be close to the roots, not the unit circle around
    // the mean.
    Poly f;
    std::uint64_t s = 12345;
    for (int i = 0; i < 60; ++i) {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        f.emplace_back(static_cast<long>(s % 2001) - 1000);
    }
    f.emplace_back(1);
    // x^2 - 10^200: |w|^2 overflows at once; the roots are +-10^100.
    Poly g{-BigInt(10).pow(200), BigInt(0), BigInt(1)};
    for (const Poly& p : {f, g}) {
        const auto z = nf::roots::start_points(p);
        const auto r = nf::roots::isolate(p, 64);
        ASSERT_TRUE(r.ok()) << r.error();
        ASSERT_EQ(z.size(), r->roots.size());
        std::uint64_t p0 = 0;
        for (const BigInt& c : p) p0 = std::max<std::uint64_t>(p0, c.bits());
        p0 += 96;
        const std::uint64_t up = r->bits - p0;
        for (std::size_t l = 0; l < z.size(); ++l) {
            const auto& root = r->roots[l];
            // within 2^-40 of the root, relative to max(1, |root|)
            const BigInt scale = std::max(BigInt(1), (root.re.abs() + root.im.abs()) >> r->bits);
            EXPECT_LE((((z[l].re << up) - root.re).abs() + ((z[l].im << up) - root.im).abs()) >> (r->bits - 40), scale)
                << p.size() - 1 << " " << l;
        }
    }
    // Coefficients beyond the doubles: the unit circle around the centre, and the driver
    // isolates from there.
    const auto big = nf::roots::isolate({-BigInt(10).pow(400), BigInt(0), BigInt(0), BigInt(1)}, 10);
    ASSERT_TRUE(big.ok()) << big.error();
    EXPECT_EQ(std::count_if(big->roots.begin(), big->roots.end(), [](const auto& root) { return root.real; }), 1);
}

TEST(ComplexRoots, Examples) {
    const auto roots = [](Poly f, std::uint64_t digits) {
        std::vector<std::string> out;
        auto r = nf::requests::complex_roots({std::move(f), digits});
        if (!r) return std::vector<std::string>{r.error()};
        for (const auto& x : *r) out.push_back(x.re + " " + x.im + " " + std::to_string(x.multiplicity));
        return out;
    };
    EXPECT_EQ(roots(ints({-2, 0, 0, 1}), 15),
              (std::vector<std::string>{"1.25992104989487 0 1", "-0.629960524947437 -1.09112363597172 1",
                                        "-0.629960524947437 1.09112363597172 1"}));
    EXPECT_EQ(roots(ints({1, 2, 1}), 15), (std::vector<std::string>{"-1.00000000000000 0 2"}));
    EXPECT_EQ(roots(ints({-1, 1, 0, 0}), 3), (std::vector<std::string>{"1.00 0 1"}));
    EXPECT_EQ(roots(ints({-1, 0, 1}), 5), (std::vector<std::string>{"-1.0000 0 1", "1.0000 0 1"}));
    EXPECT_EQ(roots(ints({0, 0}), 15), (std::vector<std::string>{"the roots of the zero polynomial"}));
    EXPECT_EQ(roots({}, 15), (std::vector<std::string>{"the roots of the zero polynomial"}));
    EXPECT_TRUE(roots(ints({5}), 15).empty());
    // Real roots come before every non-real root, whatever the real parts.
    const auto mixed = roots(ints({-10, 1, 0, 1}), 6);   // x^3 + x - 10 = (x - 2)(x^2 + 2x + 5)
    EXPECT_EQ(mixed, (std::vector<std::string>{"2.00000 0 1", "-1.00000 -2.00000 1", "-1.00000 2.00000 1"}));
}

TEST(ComplexRoots, AgreeWithPari) {
    std::size_t count = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/nf/tests/data/complex_roots.txt")) {
        std::istringstream s(line);
        std::string tag, w;
        std::uint64_t digits = 0;
        std::size_t n = 0, k = 0;
        s >> tag >> digits >> n;
        Poly f;
        for (std::size_t i = 0; i <= n; ++i) {
            s >> w;
            f.push_back(BigInt::from_str(w).value());
        }
        s >> w >> k;
        struct Expected {
            Rational re, im;
            std::uint32_t m;
            bool used = false;
        };
        std::vector<Expected> expected;
        for (std::size_t i = 0; i < k; ++i) {
            std::string re, im;
            std::uint32_t m = 0;
            s >> re >> im >> m;
            expected.push_back({parse_decimal(re), parse_decimal(im), m});
        }
        ++count;
        const auto r = nf::requests::complex_roots({f, digits});
        ASSERT_TRUE(r.ok()) << line.substr(0, 60) << ": " << r.error();
        ASSERT_EQ(r->size(), k) << line.substr(0, 60);
        // Each root within the printed accuracy of one of PARI's, with its multiplicity; the
        // real ones (imaginary part "0") first.
        const Rational rel = pow10(1 - static_cast<long>(digits));
        const Rational floor_tol = Rational(BigInt(1), BigInt(1) << static_cast<std::uint64_t>(3.33 * static_cast<double>(digits) + 30));
        bool complex_seen = false;
        for (const auto& root : *r) {
            const Rational re = parse_decimal(root.re), im = parse_decimal(root.im);
            const bool real = root.im == "0";
            EXPECT_FALSE(real && complex_seen) << line.substr(0, 60);
            complex_seen = complex_seen || !real;
            bool matched = false;
            for (auto& e : expected) {
                if (e.used || e.m != root.multiplicity || real != e.im.is_zero()) continue;
                if ((re - e.re).abs() <= rel * e.re.abs() + floor_tol && (im - e.im).abs() <= rel * e.im.abs() + floor_tol) {
                    e.used = matched = true;
                    break;
                }
            }
            EXPECT_TRUE(matched) << line.substr(0, 60) << ": " << root.re << " " << root.im;
        }
    }
    EXPECT_GE(count, 25u);
}

}  // namespace

}  // namespace roots_test
