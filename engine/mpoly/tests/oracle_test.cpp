// Arithmetic, divisions, reductions and the text form through the binary call, against
// SymPy and Singular (data/mpoly_oracle.txt, written by scripts/oracles/mpoly_fixture.py).
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "fuzz_frames.hpp"
#include "mpoly/call.hpp"
#include "mpoly_testing.hpp"
#include "qn_testing.hpp"

namespace oracle_test {

namespace {

using namespace mpoly_testing;

// Which arguments of each operation are text rather than polynomials.
bool is_text(const std::string& op, std::size_t i) {
    // The index counts from the operation's first argument, not from the start of the fixture
    // line.
    if (op == "divrem") return i == 0;
    if (op == "pow" || op == "scale") return i == 1;
    if (op == "mulred") return i == 2;
    if (op == "powred") return i >= 1;
    return false;
}

TEST(Oracle, AgreesWithSympyAndSingular) {
    std::size_t cases = 0;
    std::set<std::string> ops, orders;
    std::set<std::size_t> widths;
    for (const std::string& line : qn_testing::fixture_lines("engine/mpoly/tests/data/mpoly_oracle.txt")) {
        const auto f = split(line, '|');
        const std::string& op = f[0];
        // Zero stands for rational coefficients and selects q() over qp() below.
        const std::uint64_t p = f[1] == "Q" ? 0 : std::stoull(f[1]);
        const std::size_t n = std::stoull(f[2]);
        // Arguments start at field 3 and run up to a field holding only "="; the expected results
        // follow it.
        std::size_t eq = 3;
        while (f[eq] != "=") ++eq;
        std::vector<std::string> args;
        for (std::size_t i = 3; i < eq; ++i) {
            if (is_text(op, i - 3)) {
                args.push_back(f[i]);
                if (op == "divrem") orders.insert(f[i]);
            } else {
                // Polynomials cross the call in byte form, already reduced modulo p when a modulus
                // is given.
                args.push_back(p ? qp(n, p, f[i]).to_bytes() : q(n, f[i]).to_bytes());
            }
        }
        const std::string reply = mpoly::call_framed(mpoly_fuzz::frame(op, args));
        ASSERT_EQ(reply.substr(0, 2), "ok") << line << ": " << reply.substr(2);
        std::vector<std::string> items;
        // After "ok" come a 32-bit item count at offset 2 and the items from offset 6, each behind
        // its own 32-bit length. A first item of 5 bytes occupies 10 to 14, and the next length is
        // read at 15.
        std::size_t pos = 6;
        for (std::uint32_t k = 0, m = mpoly_fuzz::get_u32(reply, 2); k < m; ++k) {
            const std::uint32_t len = mpoly_fuzz::get_u32(reply, pos);
            items.push_back(reply.substr(pos + 4, len));
            pos += 4 + len;
        }
        const std::vector<std::string> expected(f.begin() + static_cast<std::ptrdiff_t>(eq) + 1, f.end());
        // The split keeps empty fields, so a line ending in "=|" has one empty expected field. For
        // divexact that means a reply without items; for other operations it is one item.
        const std::size_t want = expected.size() == 1 && expected[0].empty() && op == "divexact" ? 0 : expected.size();
        ASSERT_EQ(items.size(), want) << line;
        for (std::size_t k = 0; k < want; ++k) {
            if (op == "text") {
                // Here the exact spelling is under test, so strings are compared; other results
                // are compared as polynomials.
                EXPECT_EQ(items[k], expected[k]) << line;
                continue;
            }
            const QPoly got = QPoly::from_bytes(items[k]).value();
            const QPoly exp = p ? qp(n, p, expected[k]) : q(n, expected[k]);
            EXPECT_TRUE(got.equals(exp)) << line << "\n  got " << got.to_text();
        }
        ops.insert(op);
        widths.insert(n);
        ++cases;
    }
    // These totals make the test fail if the fixture loses an operation, a variable count or an
    // order, which the loop alone would not notice.
    EXPECT_GE(cases, 100u);
    EXPECT_EQ(ops.size(), 11u);
    EXPECT_EQ(widths, (std::set<std::size_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(orders.size(), 9u);   // every order name
}

}  // namespace

}  // namespace oracle_test
