#pragma once
// Seeded fuzzing of the binary polynomial call: valid frames for every operation are mutated
// (bytes flipped, inserted and deleted, length fields rewritten, pieces spliced from other
// frames) and fed to call_framed. Every reply must be a well-formed "ok" or "er" reply, every
// polynomial it holds must read back, and nothing may escape but a cancellation, which a
// watchdog asks for when one frame runs too long (so adversarial sizes cost no more than
// that). Shared by the test suite and the AddressSanitizer build.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bigint/xorshift.hpp"
#include "core/interrupt.hpp"
#include "mpoly/call.hpp"
#include "mpoly/qpoly.hpp"

namespace mpoly_fuzz {

inline std::string u32(std::uint64_t v) {
    std::string s;
    for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i));
    return s;
}

inline std::uint32_t get_u32(const std::string& b, std::size_t pos) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[pos + i])) << (8 * i);
    return v;
}

inline std::string frame(const std::string& op, const std::vector<std::string>& args) {
    std::string s = u32(op.size()) + op + u32(args.size());
    for (const auto& a : args) s += u32(a.size()) + a;
    return s;
}

inline std::vector<std::string> seeds() {
    auto P = [](std::size_t n, const char* t) { return mpoly::QPoly::from_text(n, t).value().to_bytes(); };
    auto Pp = [](std::size_t n, std::uint64_t p, const char* t) {
        return mpoly::QPoly::modp(mpoly::QPoly::from_text(n, t).value().num, p).to_bytes();
    };
    const std::string a = P(2, "2,1:3;0,0:-1/2"), b = P(2, "1,0:1;0,1:-1"), c = P(2, "1,1:1;0,0:-1");
    const std::string big = P(3, "3,0,1:18446744073709551617;0,2,0:-5/7;0,0,0:1");
    const std::string m = Pp(2, 7, "2,0:1;0,1:3;0,0:6"), n = Pp(2, 7, "1,0:1;0,0:1");
    const std::string z = P(0, ":5"), w = Pp(1, 2305843009213693951, "5:3;0:1");
    return {
        frame("eq", {a, a}),           frame("eq", {m, n}),          frame("new", {"2", "1,0:3;0,1:-1/2"}),
        frame("newp", {"2", "7", "3,1:-1;0,0:9"}),                   frame("add", {a, b}),
        frame("sub", {m, n}),          frame("mul", {a, b}),         frame("mul", {big, big}),
        frame("mul", {w, w}),          frame("neg", {big}),          frame("pow", {b, "3"}),
        frame("pow", {m, "5"}),        frame("len", {a}),            frame("text", {big}),
        frame("scale", {a, "-6/4"}),   frame("scale", {m, "1/3"}),   frame("divexact", {P(2, "2,0:1;0,2:-1"), b}),
        frame("divexact", {m, n}),     frame("divrem", {"dp", a, b, c}),   frame("divrem", {"rp", m, n}),
        frame("mulred", {m, n, "1,0,1"}),                           frame("powred", {P(2, "0,1:1/3"), "2", "-2,0,1"}),
        frame("mulred", {a, b, "3,-1,1"}),                          frame("powred", {n, "4", "1,0,1"}),
        frame("add", {z, z}),          frame("mul", {z, P(0, ":-7/2")}),   frame("groebner", {"lp", a, b}),
        frame("groebner", {"dp", m, n, Pp(2, 7, "1,1:1;0,0:1")}),   frame("groebner", {"rp/noproof", m, n}),
    };
}

inline std::string mutate(std::string s, nmod::Xorshift& rng, const std::vector<std::string>& pool) {
    static const std::uint32_t WORDS[] = {0, 1, 2, 3, 4, 7, 8, 16, 20, 31, 32, 63, 64, 65, 0x7fffffff, 0xffffffff};
    const int edits = static_cast<int>(rng() % 4);
    for (int k = 0; k < edits; ++k) {
        const std::size_t at = s.empty() ? 0 : rng() % s.size();
        switch (rng() % 7) {
            case 0:
                if (!s.empty()) s[at] = static_cast<char>(rng());
                break;
            case 1: s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng())); break;
            case 2:
                if (!s.empty()) s.erase(at, 1 + rng() % 8);
                break;
            case 3:
                if (s.size() >= 4) {
                    const std::size_t pos = rng() % (s.size() - 3);
                    const std::uint32_t v = (rng() & 1) ? WORDS[rng() % 16] : get_u32(s, pos) + static_cast<std::uint32_t>(rng() % 5) - 2;
                    const std::string w = u32(v);
                    s.replace(pos, 4, w);
                }
                break;
            case 4: s.resize(rng() % (s.size() + 1)); break;
            case 5: {
                const std::string& o = pool[rng() % pool.size()];
                const std::size_t from = rng() % (o.size() + 1), len = rng() % 24;
                s.insert(std::min(at, s.size()), o.substr(from, len));
                break;
            }
            default:
                // A random bit of a monomial or coefficient word.
                if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1 << (rng() % 8)));
                break;
        }
    }
    return s;
}

// Frames whose work is legitimately unbounded by their size (a power with a huge exponent)
// are left out; everything else runs, cut short by the watchdog when it takes too long.
inline bool worth_running(const std::string& f) {
    if (f.size() < 8) return true;
    const std::uint64_t n = get_u32(f, 0);
    if (8 + n > f.size()) return true;
    const std::string op = f.substr(4, n);
    if (op != "pow" && op != "powred") return true;
    std::size_t pos = 8 + n;
    for (int i = 0; i < 2; ++i) {
        if (pos + 4 > f.size()) return true;
        const std::uint64_t len = get_u32(f, pos);
        if (pos + 4 + len > f.size()) return true;
        if (i == 1) {
            const std::string e = f.substr(pos + 4, len);
            return e.size() <= 2 || (e.size() == 3 && e[0] == '+');
        }
        pos += 4 + len;
    }
    return true;
}

struct Stats {
    std::size_t frames = 0, ok = 0, er = 0, cancelled = 0;
    std::string failure;   // empty when every reply was well formed
};

// Checks one reply; returns an explanation when it is malformed.
inline std::string check_reply(const std::string& r) {
    if (r.rfind("er", 0) == 0) return {};
    if (r.rfind("ok", 0) != 0 || r.size() < 6) return "reply neither ok nor er";
    const std::uint32_t m = get_u32(r, 2);
    std::size_t pos = 6;
    for (std::uint32_t i = 0; i < m; ++i) {
        if (pos + 4 > r.size()) return "item count beyond the reply";
        const std::uint32_t len = get_u32(r, pos);
        if (pos + 4 + len > r.size()) return "item length beyond the reply";
        const std::string item = r.substr(pos + 4, len);
        if (item.rfind("MP1", 0) == 0) {
            const auto q = mpoly::QPoly::from_bytes(item);
            if (!q) return "a reply polynomial does not read back: " + q.error();
            if (q->to_bytes() != item) return "a reply polynomial does not re-encode to itself";
        }
        pos += 4 + len;
    }
    return pos == r.size() ? std::string() : "bytes after the last item";
}

inline Stats fuzz_frames(std::uint64_t seed, std::size_t count) {
    using namespace std::chrono;
    const auto pool = seeds();
    nmod::Xorshift rng{seed};
    Stats st;
    // The watchdog: a frame that runs past its budget is cancelled through the interrupt flag.
    std::mutex mu;
    std::condition_variable cv;
    std::uint64_t started = 0, finished = 0;
    bool stop = false;
    std::thread dog([&] {
        std::unique_lock<std::mutex> lk(mu);
        while (!stop) {
            const std::uint64_t watching = started;
            if (watching == finished) {
                cv.wait(lk);
                continue;
            }
            if (!cv.wait_for(lk, milliseconds(300), [&] { return stop || finished >= watching; }))
                interrupt::REQUESTED.store(true);
        }
    });
    for (std::size_t i = 0; i < count && st.failure.empty(); ++i) {
        std::string f = (rng() % 16 == 0) ? std::string() : pool[rng() % pool.size()];
        if (f.empty())
            for (std::size_t k = rng() % 64; k > 0; --k) f += static_cast<char>(rng());
        f = mutate(std::move(f), rng, pool);
        if (!worth_running(f)) continue;
        {
            std::lock_guard<std::mutex> lk(mu);
            ++started;
        }
        cv.notify_all();
        try {
            const std::string r = mpoly::call_framed(f);
            st.failure = check_reply(r);
            (r.rfind("ok", 0) == 0 ? st.ok : st.er) += 1;
        } catch (const interrupt::Interrupted&) {
            st.cancelled += 1;
        }
        {
            std::lock_guard<std::mutex> lk(mu);
            ++finished;
        }
        cv.notify_all();
        interrupt::REQUESTED.store(false);
        ++st.frames;
    }
    {
        std::lock_guard<std::mutex> lk(mu);
        stop = true;
    }
    cv.notify_all();
    dog.join();
    return st;
}

}  // namespace mpoly_fuzz
