// Parse, print, evaluate and differentiate against SymPy and mpmath: values and first
// derivatives at fixed complex points (fixture from scripts/oracles/sym_fixture.py), and
// the plain text of every expression parses back to the same expression.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "sym/diff.hpp"
#include "sym/eval.hpp"
#include "sym/expand.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"
#include "qn_testing.hpp"

namespace oracle_test {

using namespace sym;

namespace {

struct Row {
    std::string text;
    struct Point {
        C64 z;
        std::optional<C64> value, deriv;
    };
    std::vector<Point> points;
};

std::optional<C64> read_pair(std::istringstream& in) {
    std::string a, b;
    in >> a >> b;
    if (a == "none") return std::nullopt;
    return C64{std::stod(a), std::stod(b)};
}

std::vector<Row> load() {
    std::vector<Row> rows;
    for (const std::string& line : qn_testing::fixture_lines("engine/sym/tests/data/sym_oracle.tsv")) {
        const std::size_t tab = line.find('\t');
        Row r{line.substr(0, tab), {}};
        std::string rest = line.substr(tab + 1);
        for (char& c : rest)
            if (c == '\t') c = ' ';
        std::istringstream in(rest);
        for (int k = 0; k < 3; ++k) {
            Row::Point p;
            p.z = *read_pair(in);
            p.value = read_pair(in);
            p.deriv = read_pair(in);
            r.points.push_back(p);
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

bool close(C64 a, C64 b) {
    const double err = std::hypot(a.re - b.re, a.im - b.im);
    return err <= 1e-8 * (1 + std::hypot(b.re, b.im));
}

std::string show(C64 v) { return std::to_string(v.re) + " + " + std::to_string(v.im) + "i"; }

}  // namespace

TEST(Oracle, ValuesDerivativesAndRoundTrip) {
    const auto rows = load();
    ASSERT_GE(rows.size(), 150u);
    int compared = 0, same_tree = 0, same_value = 0;
    for (const Row& r : rows) {
        const Expr e = parse::parse(r.text);
        const Expr d = diff::diff(e, "x");
        // Plain text parses back to the same expression (none of these holds a double), or,
        // where a product of a coefficient and a sum is printed (reading it back distributes
        // the coefficient) or a radical stands in a denominator (reading it back moves it up),
        // to one with the same expansion and the same values.
        const std::string text = print::str(e);
        const Expr back = parse::parse(text);
        if (back == e) ++same_tree;
        else ++same_value;
        const bool same_expansion = expand::expand(back) == expand::expand(e);
        for (const auto& p : r.points) {
            auto env = [&](std::string_view name) -> std::optional<C64> {
                if (name == "x") return p.z;
                return std::nullopt;
            };
            if (!(back == e) && !same_expansion) {
                auto a = eval::to_c64_env(back, env);
                auto b = eval::to_c64_env(e, env);
                EXPECT_TRUE(a.has_value() == b.has_value() && (!a || close(*a, *b))) << r.text << " printed " << text;
            }
            if (p.value) {
                auto v = eval::to_c64_env(e, env);
                // erf has double values on the real line only.
                if (!v && r.text.find("erf(") != std::string::npos) continue;
                ASSERT_TRUE(v) << r.text;
                EXPECT_TRUE(close(*v, *p.value)) << r.text << " at " << show(p.z) << ": " << show(*v) << " vs " << show(*p.value);
                ++compared;
            }
            if (p.deriv) {
                auto v = eval::to_c64_env(d, env);
                if (!v && r.text.find("erf(") != std::string::npos) continue;
                ASSERT_TRUE(v) << r.text << " derivative " << print::str(d);
                EXPECT_TRUE(close(*v, *p.deriv)) << "d/dx " << r.text << " = " << print::str(d) << " at " << show(p.z)
                                                 << ": " << show(*v) << " vs " << show(*p.deriv);
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 900);
    EXPECT_GT(same_tree, 4 * same_value);
}

}  // namespace oracle_test
