// The JSON functions over the polynomial factoriser and the integer linear algebra, through
// the whole call: replies against PARI/GP, the checks before the engines and their messages,
// the csv wire, the matrix reader, and the size limits that refuse a request before it runs.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "bigint/xorshift.hpp"
#include "web/arith.hpp"
#include "web/call.hpp"
#include "qn_testing.hpp"

namespace arith_test {

namespace {

using web::Json;

struct Case {
    std::string request;
    std::string reply;
};

void expect_replies(std::span<const Case> cases) {
    for (const auto& c : cases) EXPECT_EQ(web::call(c.request), c.reply) << c.request;
}

std::string error(std::string_view message) { return "{\"error\":\"" + std::string(message) + "\"}"; }

// The fixture made by scripts/oracles/web_arith.gp: factorisations, determinants (Hilbert,
// inverse Hilbert, Vandermonde), ranks, echelon forms, kernels, inverses with their
// denominators, characteristic polynomials, solutions and products computed by PARI/GP.
TEST(ArithFunctions, AgreeWithPariGp) {
    int cases = 0;
    for (const std::string& line : qn_testing::fixture_lines("engine/web/tests/data/arith_gp.txt")) {
        const auto tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos);
        EXPECT_EQ(web::call(line.substr(0, tab)), line.substr(tab + 1)) << line.substr(0, tab);
        ++cases;
    }
    EXPECT_GT(cases, 100);
}

TEST(ArithFunctions, Factor) {
    const Case cases[] = {
        // Coefficient lists in the reader's three forms; trailing zeros are no degree.
        {R"({"fn":"factor","f":"-2,0,2"})", R"({"ok":{"content":"2","factors":[[["-1","1"],1],[["1","1"],1]]}})"},
        {R"({"fn":"factor","f":[-1,0,1,0,0]})", R"({"ok":{"content":"1","factors":[[["-1","1"],1],[["1","1"],1]]}})"},
        {R"({"fn":"factor","f":["0","-4"]})", R"({"ok":{"content":"-4","factors":[[["0","1"],1]]}})"},
        {R"({"fn":"factor","f":[5]})", R"({"ok":{"content":"5","factors":[]}})"},
        {R"({"fn":"factor","f":[1,1],"wire":"csv"})", R"({"ok":{"content":"1","factors":[[["1","1"],1]]}})"},
        {R"({"fn":"factor","f":[]})", error("factor of the zero polynomial")},
        {R"({"fn":"factor","f":[0,0]})", error("factor of the zero polynomial")},
        {R"({"fn":"factor","f":"0,-0"})", error("factor of the zero polynomial")},
        {R"({"fn":"factor","f":""})", error("factor of the zero polynomial")},
        {R"({"fn":"factor"})", error("missing integer list")},
        {R"({"fn":"factor","f":{"0":1}})", error("missing integer list")},
        {R"({"fn":"factor","f":[1,1.5]})", error("bad integer")},
        {R"({"fn":"factor","f":[1,9223372036854775808]})", error("bad integer")},
        {R"({"fn":"factor","f":[1,true]})", error("integers are numbers or decimal strings")},
        {R"({"fn":"factor","f":"1, 2"})", error("invalid big integer literal")},
        {R"({"fn":"factor","f":"1,2,"})", error("invalid big integer literal")},
    };
    expect_replies(cases);
}

TEST(ArithFunctions, FactorMod) {
    const std::string not_prime = "factor_mod needs a prime p < 2^32, not ";
    const Case cases[] = {
        {R"({"fn":"factor_mod","f":[1,0,1],"p":2})", R"({"ok":[[[1,1],2]]})"},
        {R"({"fn":"factor_mod","f":"-1,0,1","p":4294967291})", R"({"ok":[[[1,1],1],[[4294967290,1],1]]})"},
        // The leading coefficient vanishes modulo p; a non-zero constant has no factors.
        {R"({"fn":"factor_mod","f":[3,1,7],"p":7})", R"({"ok":[[[3,1],1]]})"},
        {R"({"fn":"factor_mod","f":[-4,7],"p":7})", R"({"ok":[]})"},
        {R"({"fn":"factor_mod","f":[2,0,1],"p":3,"wire":"csv"})", R"({"ok":[[[1,1],1],[[2,1],1]]})"},
        {R"({"fn":"factor_mod","f":[1,1],"p":1})", error(not_prime + "1")},
        {R"({"fn":"factor_mod","f":[1,1],"p":0})", error(not_prime + "0")},
        {R"({"fn":"factor_mod","f":[1,1],"p":4})", error(not_prime + "4")},
        {R"({"fn":"factor_mod","f":[1,1],"p":4294967296})", error(not_prime + "4294967296")},
        {R"({"fn":"factor_mod","f":[1,1],"p":4294967311})", error(not_prime + "4294967311")},
        {R"({"fn":"factor_mod","f":[1,1],"p":18446744073709551557})", error(not_prime + "18446744073709551557")},
        {R"({"fn":"factor_mod","f":[7,14],"p":7})", error("factor of the zero polynomial (modulo p)")},
        {R"({"fn":"factor_mod","f":[],"p":7})", error("factor of the zero polynomial (modulo p)")},
        {R"({"fn":"factor_mod","f":"-98765432109876543210","p":2})", error("factor of the zero polynomial (modulo p)")},
        // Arguments in reading order: f, then p, then the prime test, then the zero test.
        {R"({"fn":"factor_mod","f":[7,14]})", error("missing integer argument 'p'")},
        {R"({"fn":"factor_mod","f":[1,1],"p":-7})", error("missing integer argument 'p'")},
        {R"({"fn":"factor_mod","f":[1,1],"p":"7"})", error("missing integer argument 'p'")},
        {R"({"fn":"factor_mod","f":[1,1],"p":7.0})", error("missing integer argument 'p'")},
        {R"({"fn":"factor_mod","p":-1})", error("missing integer list")},
        {R"({"fn":"factor_mod","f":[7,14],"p":4})", error(not_prime + "4")},
    };
    expect_replies(cases);
}

TEST(ArithFunctions, SquareAndSizeChecks) {
    const Case cases[] = {
        {R"({"fn":"mat_det","m":"1,2;3,4"})", R"({"ok":"-2"})"},
        {R"({"fn":"mat_det","m":[[1,2,3],[4,5,6]]})", error("mat_det of a non-square matrix")},
        {R"({"fn":"mat_det","m":";"})", error("mat_det of a non-square matrix")},
        {R"({"fn":"mat_inverse","m":"1,2"})", error("mat_inverse of a non-square matrix")},
        {R"({"fn":"mat_charpoly","m":[[1],[2]]})", error("mat_charpoly of a non-square matrix")},
        {R"({"fn":"mat_solve","a":[[1,2],[3,4]],"b":[[1],[2],[3]]})",
         error("mat_solve needs a square matrix and a right-hand side with as many rows")},
        {R"({"fn":"mat_solve","a":[[1,2,3],[4,5,6]],"b":[[1],[2]]})",
         error("mat_solve needs a square matrix and a right-hand side with as many rows")},
        {R"({"fn":"mat_solve","a":[[1,2],[2,4]],"b":[[1],[0]]})", R"({"ok":null})"},
        {R"({"fn":"mat_mul","a":[[1,2,3],[4,5,6]],"b":[[1,2,3],[4,5,6]]})",
         error("mat_mul: matrices of incompatible sizes")},
        {R"({"fn":"mat_mul","a":[],"b":";"})", error("mat_mul: matrices of incompatible sizes")},
        // A matrix without rows has no columns, so it is square: the empty determinant is 1.
        {R"({"fn":"mat_det","m":""})", R"({"ok":"1"})"},
        {R"({"fn":"mat_det","m":[]})", R"({"ok":"1"})"},
        {R"({"fn":"mat_inverse","m":[]})", R"({"ok":{"den":"1","rows":[]}})"},
        {R"({"fn":"mat_charpoly","m":""})", R"({"ok":["1"]})"},
        {R"({"fn":"mat_rank","m":[]})", R"({"ok":0})"},
        {R"({"fn":"mat_rref","m":[]})", R"({"ok":{"den":"1","pivots":[],"rows":[]}})"},
        {R"({"fn":"mat_kernel","m":""})", R"({"ok":[]})"},
        {R"({"fn":"mat_solve","a":[],"b":[]})", R"({"ok":{"den":"1","rows":[]}})"},
        {R"({"fn":"mat_mul","a":[],"b":[]})", R"({"ok":[]})"},
        // Rows of width 0: two rows and no columns.
        {R"({"fn":"mat_rank","m":";"})", R"({"ok":0})"},
        {R"({"fn":"mat_kernel","m":";"})", R"({"ok":[]})"},
        {R"({"fn":"mat_rref","m":";"})", R"({"ok":{"den":"1","pivots":[],"rows":[]}})"},
        {R"({"fn":"mat_mul","a":";","b":[]})", R"({"ok":[[],[]]})"},
        {R"({"fn":"mat_mul","a":";","b":[],"wire":"csv"})", R"({"ok":";"})"},
        {R"({"fn":"mat_solve","a":"1,0;0,1","b":";"})", R"({"ok":{"den":"1","rows":[[],[]]}})"},
        // Zero and singular matrices.
        {R"({"fn":"mat_inverse","m":[[0,0],[0,0]]})", R"({"ok":null})"},
        {R"({"fn":"mat_solve","a":[[0,0],[0,0]],"b":[[1],[1]]})", R"({"ok":null})"},
        {R"({"fn":"mat_rref","m":[[0,0,0],[0,0,0]]})", R"({"ok":{"den":"1","pivots":[],"rows":[]}})"},
        {R"({"fn":"mat_kernel","m":[[0,0,0]]})", R"({"ok":[["1","0","0"],["0","1","0"],["0","0","1"]]})"},
        {R"({"fn":"mat_det","m":[[0,0],[0,0]]})", R"({"ok":"0"})"},
    };
    expect_replies(cases);
}

TEST(ArithFunctions, MatrixArgumentsInReadingOrder) {
    const std::string missing = error("missing matrix (a list of rows)");
    const Case cases[] = {
        {R"({"fn":"mat_det"})", missing},
        {R"({"fn":"mat_rank","m":5})", missing},
        {R"({"fn":"mat_rref","m":null})", missing},
        {R"({"fn":"mat_kernel","m":{"rows":[]}})", missing},
        {R"({"fn":"mat_charpoly","matrix":[[1]]})", missing},
        {R"({"fn":"mat_inverse","m":"1,2;3"})", error("matrix rows of different lengths")},
        {R"({"fn":"mat_det","m":"1,2;"})", error("matrix rows of different lengths")},
        {R"({"fn":"mat_det","m":[[1,2],"3,x"]})", error("invalid big integer literal")},
        {R"({"fn":"mat_det","m":[[1,2],[3,2.5]]})", error("bad integer")},
        {R"({"fn":"mat_det","m":[[1,2],[3,null]]})", error("integers are numbers or decimal strings")},
        {R"({"fn":"mat_det","m":[[1,2],5]})", error("missing integer list")},
        // "a" is read before "b", and both before the size checks.
        {R"({"fn":"mat_solve","b":[[1]]})", missing},
        {R"({"fn":"mat_solve","a":"1,2","b":[[1],[2,3]]})", error("matrix rows of different lengths")},
        {R"({"fn":"mat_solve","a":[[1]]})", missing},
        {R"({"fn":"mat_mul","a":[[1],[2,3]]})", error("matrix rows of different lengths")},
        {R"({"fn":"mat_mul","a":"1,2","b":"x"})", error("invalid big integer literal")},
    };
    expect_replies(cases);
}

TEST(ArithFunctions, CsvWire) {
    const Case cases[] = {
        {R"({"fn":"mat_rref","m":"2,4,1;1,2,1","wire":"csv"})", R"({"ok":{"den":"1","pivots":[0,2],"rows":"1,2,0;0,0,1"}})"},
        {R"({"fn":"mat_rref","m":"2,1;0,4","wire":"csv"})", R"({"ok":{"den":"1","pivots":[0,1],"rows":"1,0;0,1"}})"},
        {R"({"fn":"mat_rref","m":"0,0","wire":"csv"})", R"({"ok":{"den":"1","pivots":[],"rows":""}})"},
        {R"({"fn":"mat_kernel","m":"1,2,3,4;2,4,6,8","wire":"csv"})", R"({"ok":"-2,1,0,0;-3,0,1,0;-4,0,0,1"})"},
        {R"({"fn":"mat_kernel","m":"1,0;0,1","wire":"csv"})", R"({"ok":""})"},
        {R"({"fn":"mat_inverse","m":"2,1;1,3","wire":"csv"})", R"({"ok":{"den":"5","rows":"3,-1;-1,2"}})"},
        {R"({"fn":"mat_inverse","m":"1,2;2,4","wire":"csv"})", R"({"ok":null})"},
        {R"({"fn":"mat_charpoly","m":"1,2;3,4","wire":"csv"})", R"({"ok":"-2,-5,1"})"},
        {R"({"fn":"mat_solve","a":"3,1;2,5","b":"1;0","wire":"csv"})", R"({"ok":{"den":"13","rows":"5;-2"}})"},
        {R"({"fn":"mat_mul","a":"1,2;3,4","b":"1,-1;0,1","wire":"csv"})", R"({"ok":"1,1;3,1"})"},
        {R"({"fn":"mat_mul","a":"1;2","b":"3,4","wire":"csv"})", R"({"ok":"3,4;6,8"})"},
        // Values that are no integer vector or matrix ignore the wire.
        {R"({"fn":"mat_det","m":"1,2;3,4","wire":"csv"})", R"({"ok":"-2"})"},
        {R"({"fn":"mat_rank","m":"1,2;3,4","wire":"csv"})", R"({"ok":2})"},
        {R"({"fn":"factor_mod","f":[1,0,1],"p":5,"wire":"csv"})", R"({"ok":[[[2,1],1],[[3,1],1]]})"},
        // Only the exact string "csv" selects the text form.
        {R"({"fn":"mat_charpoly","m":"1,2;3,4","wire":"CSV"})", R"({"ok":["-2","-5","1"]})"},
        {R"({"fn":"mat_mul","a":"1,2;3,4","b":"1,-1;0,1","wire":true})", R"({"ok":[["1","1"],["3","1"]]})"},
        {R"({"fn":"mat_kernel","m":"1,1","wire":["csv"]})", R"({"ok":[["-1","1"]]})"},
    };
    expect_replies(cases);
}

TEST(ArithFunctions, FunctionsWithoutEnginesStayUnknown) {
    for (const char* fn : {"mat_hnf", "Factor",
                           "mat_det "})
        EXPECT_EQ(web::call(std::string(R"({"fn":")") + fn + R"(","a":[1],"b":[1],"n":5})"),
                  error("unknown fn '" + std::string(fn) + "'"))
            << fn;
}

// The integer-matrix reader: entries in row order, the columns of the first row.
TEST(ArithFunctions, MatrixReader) {
    const auto read = [](std::string_view text) {
        auto v = web::json::parse(text);
        return web::zmat(&std::get<Json>(v));
    };
    const auto two_rows = read("\";\"");
    ASSERT_TRUE(two_rows);
    EXPECT_EQ(two_rows->rows, 2u);
    EXPECT_EQ(two_rows->cols, 0u);
    EXPECT_TRUE(two_rows->entries.empty());
    const auto none = read("[]");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->rows, 0u);
    EXPECT_EQ(none->cols, 0u);
    const auto m = read(R"([[1,"-98765432109876543210",3],"4,5,6"])");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->rows, 2u);
    EXPECT_EQ(m->cols, 3u);
    ASSERT_EQ(m->entries.size(), 6u);
    EXPECT_EQ(m->at(0, 1).to_string(), "-98765432109876543210");
    EXPECT_EQ(m->at(1, 0).to_string(), "4");
    EXPECT_EQ(read("\"1,2;\"").error(), "matrix rows of different lengths");
    EXPECT_EQ(web::zmat(nullptr).error(), "missing matrix (a list of rows)");
}

// --- size limits ---

// An n x c matrix text with every entry `entry`.
std::string filled(std::size_t n, std::size_t c, const std::string& entry) {
    std::string row;
    for (std::size_t j = 0; j < c; ++j) row += (j ? "," : "") + entry;
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += (i ? ";" : "") + row;
    return "\"" + s + "\"";
}

// An n x n diagonal matrix text with `entry` on the diagonal.
std::string diagonal(std::size_t n, const std::string& entry) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        if (i) s += ';';
        for (std::size_t j = 0; j < n; ++j) s += (j ? "," : "") + (i == j ? entry : std::string("0"));
    }
    return "\"" + s + "\"";
}

// A pseudo-random n x c matrix text with entries in [-999, 999].
std::string noisy(std::size_t n, std::size_t c, std::uint64_t seed) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < c; ++j) {
            nmod::xorshift_next(seed);
            s += (j ? "," : (i ? ";" : "")) + std::to_string(static_cast<int>(seed % 1999) - 999);
        }
    return "\"" + s + "\"";
}

void expect_too_large(const std::string& request, const std::string& fn) {
    const std::string r = web::call(request);
    const std::string head = "{\"error\":\"" + fn + ": too large, about ";
    const std::string tail = " bits of working space (at most 4294967296)\"}";
    EXPECT_EQ(r.substr(0, head.size()), head) << fn << ": " << r.substr(0, 200);
    ASSERT_GT(r.size(), tail.size());
    EXPECT_EQ(r.substr(r.size() - tail.size()), tail) << fn << ": " << r.substr(0, 200);
}

TEST(ArithLimits, ResultEntries) {
    // A 6000 x 1 by 1 x 6000 product, or the kernel of one row of 6000: 36 million entries.
    const std::string column = filled(6000, 1, "1"), row = filled(1, 6000, "1");
    EXPECT_EQ(web::call(R"({"fn":"mat_mul","a":)" + column + R"(,"b":)" + row + "}"),
              error("mat_mul: too large, 36000000 result entries (at most 33554432)"));
    EXPECT_EQ(web::call(R"({"fn":"mat_kernel","m":)" + row + "}"),
              error("mat_kernel: too large, 36000000 result entries (at most 33554432)"));
    // The same shapes below the limit are answered.
    const std::string r = web::call(R"({"fn":"mat_mul","a":)" + filled(3, 1, "2") + R"(,"b":)" + filled(1, 4, "3") + "}");
    EXPECT_EQ(r, R"({"ok":[["6","6","6","6"],["6","6","6","6"],["6","6","6","6"]]})");
}

TEST(ArithLimits, WorkingSpace) {
    // Products of 4096 x 1 and 1 x 4096 matrices of 1000-bit entries: 2^24 entries, 2^35 bits.
    const std::string big = "1" + std::string(300, '0');
    expect_too_large(R"({"fn":"mat_mul","a":)" + filled(4096, 1, big) + R"(,"b":)" + filled(1, 4096, big) + "}",
                     "mat_mul");
    // Echelon forms, ranks and kernels of a dense 1000 x 1000 matrix keep a million entries of
    // about 14000 bits each; so does its inverse.
    const std::string dense = noisy(1000, 1000, 0x9e3779b97f4a7c15ULL);
    for (const char* fn : {"mat_rank", "mat_rref", "mat_kernel", "mat_inverse"})
        expect_too_large(std::string(R"({"fn":")") + fn + R"(","m":)" + dense + "}", fn);
    // The characteristic polynomial of a diagonal matrix of 1000 entries of 4600 bits.
    expect_too_large(R"({"fn":"mat_charpoly","m":)" + diagonal(1000, "1" + std::string(1400, '0')) + "}",
                     "mat_charpoly");
    // Solving with 400 right-hand sides against a 200 x 200 matrix of 166-bit entries.
    expect_too_large(R"({"fn":"mat_solve","a":)" + filled(200, 200, "1" + std::string(50, '0')) + R"(,"b":)" +
                         filled(200, 400, "1") + "}",
                     "mat_solve");
    // Factoring x^40000 + 1 would lift 40001 coefficients of 40000 bits.
    std::string f = "\"1,";
    for (int i = 1; i < 40000; ++i) f += "0,";
    expect_too_large(R"({"fn":"factor","f":)" + f + "1\"}", "factor");
}

}  // namespace

}  // namespace arith_test
