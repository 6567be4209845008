/*
 * Backs the test helpers with a flag guard, a fixture reader and a small backtracking matcher. The
 * guard writes the process-wide interrupt::REQUESTED, so guards with overlapping lifetimes would
 * clear each other's request. Fixture lines come back unsplit, for fields to cut up. File problems
 * are reported as non-fatal GoogleTest failures, so the caller carries on with an empty vector.
 */
#include "qn_testing.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "core/interrupt.hpp"

namespace qn_testing {

struct InterruptRequested::Setter {
    std::thread thread;
};

InterruptRequested::InterruptRequested() { interrupt::REQUESTED.store(true); }

InterruptRequested::InterruptRequested(int delay_ms)
    : setter_(new Setter{std::thread([delay_ms] {
          std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
          interrupt::REQUESTED.store(true);
      })}) {}

InterruptRequested::~InterruptRequested() {
    // The join must come before the clear, or a late thread could set the flag again after the
    // scope has ended. Leaving early therefore still waits out the delay.
    if (setter_) setter_->thread.join();
    interrupt::REQUESTED.store(false);
}

std::string source_path(std::string_view relative) { return std::string(QN_SOURCE_DIR "/") + std::string(relative); }

std::vector<std::string> fixture_lines(std::string_view relative) {
    std::vector<std::string> out;
    std::ifstream in(source_path(relative));
    if (!in) {
        ADD_FAILURE() << "missing fixture " << relative;
        return out;
    }
    for (std::string line; std::getline(in, line);) {
        // Stripped before the blank test, so that a line holding only a carriage return counts as
        // blank.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        out.push_back(std::move(line));
    }
    if (out.empty()) ADD_FAILURE() << "empty fixture " << relative;
    return out;
}

std::vector<std::string> fields(std::string_view line, char sep) {
    std::vector<std::string> out;
    if (sep == ' ') {
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
            const std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
            // Trailing blanks leave start equal to i, and no empty field is added.
            if (i > start) out.emplace_back(line.substr(start, i - start));
        }
        return out;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(sep, start);
        // With ',' the line "a,,b," gives "a", "", "b" and "", and an empty line gives one empty
        // field.
        out.emplace_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool match_from(std::string_view t, std::string_view p) {
    while (!p.empty()) {
        if (p.substr(0, 3) == "{d}") {
            if (t.empty() || !is_digit(t[0])) return false;
            t.remove_prefix(1), p.remove_prefix(3);
        } else if (p.substr(0, 4) == "{d+}" || p.substr(0, 4) == "{ +}") {
            auto ok = [&](char c) { return p[1] == 'd' ? is_digit(c) : c == ' '; };
            std::size_t run = 0;
            while (run < t.size() && ok(t[run])) ++run;
            if (run == 0) return false;
            p.remove_prefix(4);
            // One or more of the class, shortest first.
            for (std::size_t k = 1; k <= run; ++k)
                if (match_from(t.substr(k), p)) return true;
            return false;
        } else {
            if (t.empty() || t[0] != p[0]) return false;
            t.remove_prefix(1), p.remove_prefix(1);
        }
    }
    return t.empty();
}

}  // namespace

bool matches(std::string_view text, std::string_view pattern) { return match_from(text, pattern); }

}  // namespace qn_testing
