/*
 * Picks the number of worker threads, from 1 to MAX_THREADS: the environment variable if it is a
 * plain decimal number, else the count of online processors, or 1 if that is unavailable.
 */
#include "mpoly/threads.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace mpoly {

std::size_t threads() {
    if (const char* env = std::getenv("QUORLIN_THREADS")) {
        std::string_view s(env);
        if (!s.empty() && s[0] == '+') s.remove_prefix(1);
        std::size_t n = 0;
        bool digits = !s.empty();
        for (char c : s) digits = digits && c >= '0' && c <= '9';
        if (digits) {
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            // "0" becomes 1, but a number too large for size_t falls through to the processor
            // count.
            if (ec == std::errc() && end == s.data() + s.size()) return std::clamp<std::size_t>(n, 1, MAX_THREADS);
        }
    }
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    return cpus > 0 ? std::min<std::size_t>(static_cast<std::size_t>(cpus), MAX_THREADS) : 1;
}

}  // namespace mpoly
