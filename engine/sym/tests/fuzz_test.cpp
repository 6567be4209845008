// Seeded fuzzing of the two readers of outside text: the infix parser and the symbolic call
// with its expression encoding. Every input must end in a value or a SymError with a
// message; nothing else may escape, and nothing may crash or hang.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bigint/xorshift.hpp"
#include "sym/api.hpp"
#include "sym/err.hpp"
#include "sym/parse.hpp"
#include "sym/print.hpp"

namespace fuzz_test {

using namespace sym;

namespace {

// Valid texts that the parser test edits before parsing, so its inputs start close to the grammar
// instead of being pure noise.
const std::vector<std::string> PARSER_SEEDS = {
    "x^2 + 2*x + 1", "sin(pi/6) + cos(x)^2", "diff(x^3*sin(x), x, 2)", "(x + 1)/(x - 1) <= 3",
    "1.5e3 - .5 + 007", "atan2(y, -x) * abs(-3*x)", "f(x, y, z) != g()", "sqrt(2)^(-1/2) ** 3",
    "e^(I*pi) + log(-1)", "gamma(5/2) * factorial(5) / binomial(10, 3)", "2**3**2", "-x^-2",
    "floor(10^20*pi) + ceil(e)", "heaviside(-2) + sgn(2*I) + real(3 + 4*I)", "(((((x)))))",
};
// Serves twice: as the alphabet of the purely random texts and as the pieces that mutate inserts.
// Besides whole tokens it holds calls left open, such as "sin(", a two-byte UTF-8 character and
// the byte 0xff, which is never valid in UTF-8.
const std::vector<std::string> TOKENS = {"x", "y", "1", "0", "2.5", "1e400", "I", "pi", "e", "oo", "+", "-", "*",
                                         "/", "^", "**", "(", ")", ",", "<", "==", "sin(", "f(", "diff(", "sqrt(",
                                         " ", ".", "\xc3\xa9", "\xff", "#", "=", "!", "0^-1", "1/0", "exp("};

// Used both as arguments and as insertion pieces, so one mutation can drop a whole encoding into
// the middle of another.
const std::vector<std::string> ENC_SEEDS = {
    "A2{s1:x}{n1/1;}", "M3{n2/1;}{F3:sin1{s1:x}}{F3:cos1{s1:x}}", "P{A2{s1:x}{n1/1;}}{n2/1;}",
    "Rl{s1:x}{f3ff8000000000000;}", "D1:f2,0,1,2{s1:x}{s1:y}", "F9:integrate4{s1:x}{s1:x}{n0/1;}{s1:y}",
    "z1/2;-3/4;", "g3ff0000000000000,7ff8000000000000;", "c?", "cu", "F4:@foo0", "A0", "M0",
};
const std::vector<std::string> OPS = {"add", "sub", "mul", "div", "pow", "neg", "str", "latex", "pysrc", "expand",
                                      "diff", "subs", "n", "operator", "number", "numerator", "denominator",
                                      "variables", "enclose", "const_sign", "is_zero", "eval_many", "fun", "rel",
                                      "degree", "coefficient", "coefficients", "factor", "together",
                                      "simplify_rational", "simplify_trig", "simplify_full"};

// Applies one to four random edits to its own copy of the text. The position may equal the length,
// where inserting appends but erasing and overwriting do nothing, so a text can come back
// unchanged. The pieces must not be empty, since their count is used as a divisor.
std::string mutate(std::string s, nmod::Xorshift& rng, const std::vector<std::string>& pieces) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
        const std::size_t at = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 4) {
            case 0: s.insert(at, pieces[rng() % pieces.size()]); break;
            case 1:
                // A count running past the end is cut short: erasing 3 at position 2 of "abc"
                // removes only "c".
                if (!s.empty() && at < s.size()) s.erase(at, 1 + rng() % 3);
                break;
            case 2:
                // Any byte value can appear here, including zero and the separator of the symbolic
                // call, so an edited argument may split into two fields.
                if (!s.empty() && at < s.size()) s[at] = static_cast<char>(rng() & 0xff);
                break;
            default: s.insert(at, 1, static_cast<char>(rng() & 0xff)); break;
        }
    }
    return s;
}

}  // namespace

TEST(Fuzz, ParserNeverFailsOtherwise) {
    // The fixed seed gives the same inputs on each run, so a failing text can be reproduced.
    nmod::Xorshift rng{0x9E3779B97F4A7C15ULL};
    int values = 0, errors = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string text;
        if (i % 3 == 0) {
            // Draws 0 to 11 tokens, so the empty text is tried as well.
            for (int k = static_cast<int>(rng() % 12); k > 0; --k) text += TOKENS[rng() % TOKENS.size()];
        } else {
            text = mutate(PARSER_SEEDS[rng() % PARSER_SEEDS.size()], rng, TOKENS);
        }
        try {
            const Expr e = parse::parse(text);
            // Whatever parses prints, and plain printing stays within the engine.
            (void)print::str(e);
            ++values;
        } catch (const SymError& err) {
            ASSERT_FALSE(err.text().empty()) << text;
            ++errors;
        }
    }
    // Both outcomes must be common; otherwise the loop could pass while nearly all inputs ended
    // the same way.
    EXPECT_GT(values, 1000);
    EXPECT_GT(errors, 1000);
}

TEST(Fuzz, CallNeverFailsOtherwise) {
    nmod::Xorshift rng{0xD1B54A32D192ED03ULL};
    const std::string sep(1, api::SEP);
    int ok = 0, err = 0;
    for (int i = 0; i < 100000; ++i) {
        std::string req = OPS[rng() % OPS.size()];
        // The count ignores what the operation expects, so missing and surplus arguments are tried
        // too.
        const int nargs = static_cast<int>(rng() % 4);
        for (int k = 0; k < nargs; ++k) {
            std::string arg = ENC_SEEDS[rng() % ENC_SEEDS.size()];
            if (rng() % 2) arg = mutate(arg, rng, ENC_SEEDS);
            // These overrides come after the random draw and replace it: the variable becomes a
            // plain name and the order a number from 0 to 4, where an encoding would otherwise
            // stand.
            if (req == "diff" && k == 1) arg = "x";
            if (req == "diff" && k == 2) arg = std::to_string(rng() % 5);
            // The prefix test matches both "coefficient" and "coefficients"; only the former gets
            // a numeric third argument below.
            if ((req == "degree" || req.rfind("coefficient", 0) == 0) && k == 1) arg = "x";
            if (req == "coefficient" && k == 2) arg = std::to_string(rng() % 5);
            req += sep + arg;
        }
        // No handler surrounds the call, so an exception escaping it fails the test; errors have
        // to come back as reply text.
        const std::string reply = api::call(req);
        if (reply.rfind("ok", 0) == 0) {
            ++ok;
        } else {
            ASSERT_EQ(reply.rfind("err" + sep, 0), 0u) << req;
            // kind and a non-empty message
            const std::size_t second = reply.find(api::SEP, 4);
            // The search began at index 4, just past "err" and its one-character separator, so it
            // finds the separator that ends the kind.
            ASSERT_NE(second, std::string::npos) << req;
            ASSERT_LT(second + 1, reply.size()) << req;
            ++err;
        }
    }
    EXPECT_GT(ok, 1000);
    EXPECT_GT(err, 1000);
}

// Equations built from mutated encodings: the solver answers or fails with a message.
TEST(Fuzz, SolveNeverFailsOtherwise) {
    const std::vector<std::string> seeds = {
        "R={P{s1:x}{n2/1;}}{n4/1;}", "A2{P{ce}{s1:x}}{n-5/1;}", "F3:sin1{M2{n2/1;}{s1:x}}", "A2{s1:x}{s1:y}",
        "A3{P{s1:x}{n3/1;}}{s1:x}{n1/1;}", "M2{s1:x}{P{A2{s1:x}{n-1/1;}}{n-1/1;}}", "P{s1:x}{n1/2;}",
        "A2{F3:log1{s1:x}}{f4000000000000000;}", "R<{s1:x}{n1/1;}", "A2{P{s1:x}{n5/1;}}{n-3/1;}",
    };
    nmod::Xorshift rng{0x2545F4914F6CDD1DULL};
    const std::string sep(1, api::SEP);
    int ok = 0, err = 0;
    for (int i = 0; i < 10000; ++i) {
        // The number of equations is sent ahead of them, which marks where the unknowns begin: two
        // equations and one unknown make five fields with the operation name.
        const int k = static_cast<int>(rng() % 3);
        std::string req = "solve" + sep + std::to_string(k);
        for (int j = 0; j < k; ++j) {
            std::string arg = seeds[rng() % seeds.size()];
            if (rng() % 2) arg = mutate(arg, rng, seeds);
            req += sep + arg;
        }
        // Zero to two unknowns are drawn independently of the equations, so systems may lack
        // unknowns or name the same one twice.
        for (int j = static_cast<int>(rng() % 3); j > 0; --j) req += sep + (rng() % 2 ? "x" : "y");
        const std::string reply = api::call(req);
        if (reply.rfind("ok", 0) == 0) {
            ++ok;
        } else {
            ASSERT_EQ(reply.rfind("err" + sep, 0), 0u) << req;
            ++err;
        }
    }
    EXPECT_GT(ok, 100);
    EXPECT_GT(err, 100);
}

}  // namespace fuzz_test
