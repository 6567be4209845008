// Class groups and regulators of quadratic orders against PARI/GP quadclassunit
// (scripts/oracles/classgroup_gp.gp wrote the fixtures), and the entry's checks.
#include <gtest/gtest.h>

#include "qn_testing.hpp"

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "classgroup/certify.hpp"
#include "classgroup/imag.hpp"
#include "classgroup/quadratic.hpp"
#include "core/interrupt.hpp"
#include "core/parallel.hpp"

namespace quadratic_test {

namespace {

using namespace classgroup;

BigInt big(const std::string& s) { return BigInt::from_str(s).value(); }

// An empty list becomes "-", as in the fixture's cyc column: its fields are split at blanks, so an
// empty one could not be read.
std::string join(const std::vector<BigInt>& v) {
    std::string s;
    for (const auto& x : v) s += (s.empty() ? "" : ",") + x.to_string();
    return s.empty() ? "-" : s;
}

// Sets an environment variable for the life of the guard.
struct EnvGuard {
    // Only the pointer is kept, so the string must outlive the guard; a literal does.
    const char* name;
    explicit EnvGuard(const char* n) : name(n) { setenv(n, "", 1); }
    ~EnvGuard() { unsetenv(name); }
};

TEST(Quadratic, ChecksOfTheDiscriminant) {
    const struct {
        const char* d;
        const char* message;
    } cases[] = {
        {"0", "0 is not a positive discriminant"},
        {"2", "2 is not a positive discriminant"},
        {"3", "3 is not a positive discriminant"},
        {"1", "1 is a square"},
        {"4", "4 is a square"},
        {"5", "D < 1000 is not supported yet"},
        {"997", "D < 1000 is not supported yet"},
        {"1000000", "1000000 is a square"},
        {"1606938044258990275541962092341162602522202993782792835301376", "D >= 2^200 is not supported yet"},
        {"-1", "-1 is not a negative discriminant"},
        {"-6", "-6 is not a negative discriminant"},
        {"-1606938044258990275541962092341162602522202993782792835301376", "|D| >= 2^200 is not supported yet"},
    };
    // The messages also pin the order of the checks: 1 and 4 are below 1000 but count as squares,
    // while 2^200, the square of 2^100, is refused for its size.
    for (const auto& c : cases) {
        const auto r = api::quadratic(big(c.d));
        ASSERT_FALSE(r.ok()) << c.d;
        EXPECT_EQ(r.error(), c.message);
    }
    // 1000 is the smallest real discriminant accepted.
    EXPECT_TRUE(api::quadratic(BigInt(1000)).ok());
    EXPECT_EQ(imag::class_group_certified(BigInt(5)).error(), "5 is not a negative discriminant");
    // The trivial group has h = 1 and an empty list of invariants, not a list holding 1.
    const auto tiny = imag::class_group_certified(BigInt(-3));
    EXPECT_EQ(tiny->h, BigInt(1));
    EXPECT_TRUE(tiny->cyc.empty());
    EXPECT_TRUE(tiny->certified);
    EXPECT_EQ(tiny->rounds, 0u);
}

// Every discriminant -99999 <= d <= -3 against digests of PARI's answers, block by block.
TEST(Quadratic, EveryDiscriminantAboveMinus100000) {
    // H stays below 2^61 and the multiplier below 2^20, so each product fits easily in 128 bits
    // but would overflow 64.
    const unsigned __int128 P = (static_cast<unsigned __int128>(1) << 61) - 1;
    int blocks = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/classgroup/tests/data/quadratic_small.txt")) {
        std::istringstream ss(line);
        std::int64_t lo, hi, count;
        std::uint64_t digest;
        ss >> lo >> hi >> count >> digest;
        unsigned __int128 H = 0;
        std::int64_t n = 0;
        for (std::int64_t a = std::max<std::int64_t>(lo, 3); a <= hi; ++a) {
            // % truncates towards zero, hence the shift by 4: -7 gives -3, then 1, and is kept; -5
            // gives -1, then 3, and is skipped.
            const std::int64_t d = -a, m = ((d % 4) + 4) % 4;
            if (m != 0 && m != 1) continue;
            const auto g = api::quadratic(BigInt(d));
            ASSERT_TRUE(g.ok()) << d;
            ASSERT_TRUE(g->certified) << d;
            ASSERT_FALSE(g->regulator.has_value());
            H = (H * 1000003 + *g->h.to_u64()) % P;
            for (const auto& c : g->cyc) H = (H * 1000003 + *c.to_u64()) % P;
            // A step that adds nothing closes the record of d. Invariants are never 0, so this
            // marks where a list of varying length ends.
            H = H * 1000003 % P;
            ++n;
        }
        // The count tells a wrong enumeration of discriminants apart from a wrong group, which
        // only the digest shows.
        EXPECT_EQ(n, count) << lo;
        EXPECT_EQ(static_cast<std::uint64_t>(H), digest) << "block " << lo << ".." << hi;
        ++blocks;
    }
    // Without this, an empty or shortened fixture would pass.
    EXPECT_EQ(blocks, 20);
}

// One fixture line, kept as text because d can exceed a machine word; regulator is used for
// positive d only.
struct Expected {
    std::string d, h, cyc, regulator;
};

std::vector<Expected> large_fixture() {
    std::vector<Expected> out;
    for (const std::string& line : qn_testing::fixture_lines("engine/classgroup/tests/data/quadratic_large.txt")) {
        std::istringstream ss(line);
        Expected e;
        ss >> e.d >> e.h >> e.cyc >> e.regulator;
        out.push_back(e);
    }
    return out;
}

// Larger discriminants of both signs, fundamental or not, against quadclassunit: h, the
// invariants, and the regulator to 10 significant digits at least; all of them certified.
void check_large(std::size_t min_digits, std::size_t max_digits) {
    const auto cases = large_fixture();
    ASSERT_GE(cases.size(), 150u);
    int run = 0;
    for (const auto& e : cases) {
        // The sign is not a digit: "-23" counts as 2.
        const std::size_t digits = e.d.size() - (e.d[0] == '-' ? 1 : 0);
        if (digits < min_digits || digits > max_digits) continue;
        ++run;
        const auto r = api::quadratic(big(e.d));
        ASSERT_TRUE(r.ok()) << e.d << ": " << r.error();
        EXPECT_EQ(r->h.to_string(), e.h) << e.d;
        EXPECT_EQ(join(r->cyc), e.cyc) << e.d;
        EXPECT_TRUE(r->certified) << e.d;
        if (e.d[0] == '-') {
            EXPECT_FALSE(r->regulator.has_value());
            continue;
        }
        ASSERT_TRUE(r->regulator.has_value()) << e.d;
        const std::string& R = *r->regulator;
        std::size_t significant = 0;
        // Counts digit characters and skips the point, so "14.508657738" gives 11.
        for (char ch : R) significant += (ch >= '0' && ch <= '9') ? 1 : 0;
        EXPECT_GE(significant, 10u) << e.d << " " << R;
        const double ours = std::stod(R), theirs = std::stod(e.regulator);
        // The tolerance is relative: a regulator near 14.5 may differ by about 1.45e-9.
        EXPECT_NEAR(ours, theirs, 1e-10 * theirs) << e.d;
    }
    // A digit range that selects no case must fail rather than pass unnoticed.
    EXPECT_GT(run, 0);
}

// The two ranges meet without overlap and reach the size limit, since 2^200 has 61 digits.
TEST(Quadratic, LargerDiscriminantsUpTo18Digits) { check_large(1, 18); }
TEST(Quadratic, LargerDiscriminantsFrom19Digits) { check_large(19, 61); }

// The bound is a lower bound for log(hR) of the order, non-fundamental ones included (the
// fixture's d = -23 * 6^2, 5 * 1001^2, ...), and within ln 2 of it for the fixture.
TEST(Quadratic, CertificationBoundIsBelowLogHR) {
    for (const auto& e : large_fixture()) {
        const auto lower = certify::quadratic_log_hr_lower(big(e.d));
        ASSERT_TRUE(lower.has_value()) << e.d;
        // For negative d there is no regulator, so log(hR) is just log h.
        const double logh = std::log(std::stod(e.h)) + (e.d[0] == '-' ? 0.0 : std::log(std::stod(e.regulator)));
        EXPECT_LT(*lower, logh) << e.d;
        // This gap is what makes the bound useful: a proper multiple of hR is at least twice as
        // large, so its logarithm would lie above lower + ln 2 and be ruled out.
        EXPECT_LT(logh, *lower + std::log(2.0)) << e.d;
    }
    // Both expected values are multiples of 9, as the assertion below demands of x: 9216 = 9 *
    // 1024 and 1179648 = 9 * 131072.
    EXPECT_EQ(certify::choose_x(2, 10).second, 9216u);
    EXPECT_EQ(certify::choose_x(2, 1e6), (std::pair<bool, std::uint64_t>{false, 1179648}));
    // 1152 = 9 * 128 meets both conditions on x, so it is n > 1 that fails here.
    EXPECT_EQ(qn_testing::panic_message([] { certify::log_hr_lower({}, 1152, 1, 0, 1, 10, 2); }),
              "assertion failed: n > 1 && x >= 69 && x % 9 == 0");
}

TEST(Quadratic, WithoutCertificationAndRepeatability) {
    {
        // The inner scope ends the guard before the pool runs below, which thus run with the
        // variable unset.
        EnvGuard nocert("TLX_NOCERT");
        const auto real = api::quadratic(big("1000000000001"));
        EXPECT_EQ(real->h, BigInt(50280));
        EXPECT_FALSE(real->certified);
        // Twelve characters are the two leading digits, the point and nine decimals; later digits
        // are left open.
        EXPECT_EQ(real->regulator->substr(0, 12), "14.508657738");
        const auto sieved = api::quadratic(BigInt(-100003));
        EXPECT_EQ(sieved->h, BigInt(39));
        EXPECT_FALSE(sieved->certified);
        // The exact path is certified regardless.
        EXPECT_TRUE(api::quadratic(BigInt(-99999))->certified);
    }
    // The same answer, to the last digit, on one worker and on eight.
    for (const char* d : {"100000000000000000001", "45958112477091837934426143312", "-100000000000000000003"}) {
        const auto a = qn::run_in_pool(1, [&] { return api::quadratic(big(d)); });
        const auto b = qn::run_in_pool(8, [&] { return api::quadratic(big(d)); });
        // The regulators are compared as text, so a difference in the last printed digit shows;
        // for the negative d both are absent and compare equal.
        EXPECT_EQ(a->regulator, b->regulator) << d;
        EXPECT_EQ(a->cyc, b->cyc) << d;
        EXPECT_EQ(a->certified, b->certified) << d;
    }
}

TEST(Quadratic, InterruptUnwinds) {
    // Set once for both calls, so the first unwinding must leave the flag raised for the second,
    // which covers the real case.
    interrupt::REQUESTED = true;
    EXPECT_THROW((void)api::quadratic(big("-100000000000000000003")), interrupt::Interrupted);
    EXPECT_THROW((void)api::quadratic(big("100000000000000000001")), interrupt::Interrupted);
    // The flag outlives this test; left raised, it would interrupt later computations in the same
    // process. EXPECT_THROW does not return on failure, so this line is still reached.
    interrupt::REQUESTED = false;
}

}  // namespace

}  // namespace quadratic_test
