#pragma once
// Diagnostics of the class-group engines: elapsed times and lines on standard error, written
// only when TLX_DEBUG is set.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "core/text.hpp"

namespace classgroup::trace {

struct Clock {
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    double seconds() const { return ms() / 1000; }
};

// The shortest text that reads back as x ("{}"); "-inf" and "inf" for the infinities.
inline std::string shortest(double x) {
    if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
    return qn::shortest_general(x);
}

inline void line(const std::string& text) { std::fputs(text.c_str(), stderr); }

}  // namespace classgroup::trace
