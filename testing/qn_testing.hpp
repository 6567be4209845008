#pragma once
// Helpers shared by the GoogleTest programs of every component: the message of a violated
// invariant, a guard that holds the interrupt flag for a scope, the reader of the data files
// the tests take their expected values from, and a matcher for diagnostic lines whose
// numbers vary from run to run.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace qn_testing {

// The message of the qn::Panic that f() unwinds with, or "no failure".
inline std::string panic_message(auto&& f) {
    try {
        f();
    } catch (const qn::Panic& p) {
        return p.what();
    }
    return "no failure";
}

// Sets the process-wide interrupt flag for its lifetime (at once, or from a thread of its
// own after `delay_ms` milliseconds, while the test runs a long computation) and clears it
// again on every way out of the scope, a failed assertion or an exception included, so that
// no later test starts with the flag set.
class InterruptRequested {
public:
    InterruptRequested();
    explicit InterruptRequested(int delay_ms);
    ~InterruptRequested();
    InterruptRequested(const InterruptRequested&) = delete;
    InterruptRequested& operator=(const InterruptRequested&) = delete;

private:
    struct Setter;
    std::unique_ptr<Setter> setter_;
};

// The full path of a file given relative to the source tree, e.g.
// "engine/ap/tests/data/ap_curves.txt".
std::string source_path(std::string_view relative);

// The lines of a data file below the source tree, without blank lines and without comment
// lines (those starting with '#'). A missing or empty file fails the calling test.
std::vector<std::string> fixture_lines(std::string_view relative);

// The fields of a line: split at runs of spaces and tabs when sep is ' ', else at every sep
// (empty fields kept).
std::vector<std::string> fields(std::string_view line, char sep = ' ');

// Whether text matches pattern, where "{d}" stands for one decimal digit, "{d+}" for one or
// more and "{ +}" for one or more spaces; everything else stands for itself.
bool matches(std::string_view text, std::string_view pattern);

}  // namespace qn_testing
