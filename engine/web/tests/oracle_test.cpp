// The reader and writer against an independent JSON reader (fixture made by
// scripts/oracles/json_reader.py): the same value text or the same message at the same
// line and column, for hand-picked requests and fixed-seed mutations of valid ones.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "web/json.hpp"
#include "qn_testing.hpp"

namespace oracle_test {

namespace {

std::string unquote(const std::string& json_string) {
    auto r = web::json::parse(json_string);
    EXPECT_TRUE(std::holds_alternative<web::Json>(r)) << json_string;
    return std::get<web::Json>(r).as_string();
}

std::string answer(const std::string& request) {
    auto r = web::json::parse(request);
    if (auto* e = std::get_if<web::json::ParseError>(&r))
        return "error " + e->message + " at line " + std::to_string(e->line) + " column " + std::to_string(e->column);
    return "ok " + web::json::write(std::get<web::Json>(r));
}

TEST(JsonOracle, SameAnswersAsAnIndependentReader) {
    int cases = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/web/tests/data/json_reader_oracle.txt")) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        const std::string request = unquote(line.substr(0, tab));
        const std::string want = unquote(line.substr(tab + 1));
        EXPECT_EQ(answer(request), want) << line.substr(0, tab);
        ++cases;
    }
    EXPECT_GT(cases, 400);
}

}  // namespace

}  // namespace oracle_test
