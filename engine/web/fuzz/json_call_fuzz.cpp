// libFuzzer target of the JSON call: any bytes in, and the reply must be one compact JSON
// object {"ok": ...} or {"error": "..."} that reads back and writes out to the same text.
// Each input runs under a cancellation token with a deadline, as if Ctrl-C came after
// DEADLINE: whatever the engines do with the request must stop there, so a loop that never
// polls shows up as a timeout; an unwinding Interrupted is an expected outcome, and so is
// "out of memory" (the sanitizer's allocator returns null instead of dying).
#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/interrupt.hpp"
#include "core/parallel.hpp"
#include "web/call.hpp"
#include "web/json.hpp"

namespace {

// How long one request may run before its cancellation is asked for.
constexpr std::chrono::milliseconds DEADLINE{200};

// A thread that sets the cancellation flag when the armed deadline passes.
class Watchdog {
public:
    Watchdog() : thread_([this] { run(); }) { thread_.detach(); }

    void arm() {
        const std::lock_guard lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + DEADLINE;
        armed_ = true;
        changed_.notify_all();
    }
    void disarm() {
        const std::lock_guard lock(mutex_);
        armed_ = false;
        interrupt::REQUESTED.store(false);
        changed_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return armed_; });
            if (changed_.wait_until(lock, deadline_, [this] { return !armed_; })) continue;
            interrupt::REQUESTED.store(true);
            changed_.wait(lock, [this] { return !armed_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point deadline_;
    bool armed_ = false;
    std::thread thread_;
};

void check(bool ok, const char* what, std::string_view reply) {
    if (ok) return;
    std::fprintf(stderr, "json_call_fuzz: %s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(reply.size(), 2000)),
                 reply.data());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: its thread waits on it until the process ends.
    static Watchdog& watchdog = *new Watchdog;
    // The request runs as the call that Ctrl-C cancels: its token follows the flag.
    const interrupt::Token token(true);
    const interrupt::TokenScope scope(&token);
    const std::string_view request(reinterpret_cast<const char*>(data), size);
    std::string reply;
    watchdog.arm();
    try {
        // Two workers: the parallel loops run as they do for a caller, within a core or two.
        qn::in_pool(2, [&] { reply = web::call(request); });
    } catch (const interrupt::Interrupted&) {
        watchdog.disarm();
        return 0;
    }
    watchdog.disarm();
    check(web::valid_utf8(reply), "reply is not UTF-8", reply);
    auto parsed = web::json::parse(reply);
    check(std::holds_alternative<web::Json>(parsed), "reply does not read back", reply);
    const web::Json& v = std::get<web::Json>(parsed);
    check(v.is_object() && v.as_object().size() == 1, "reply is not a one-member object", reply);
    const web::Json* error = v.find("error");
    check(v.find("ok") || (error && error->is_string()), "reply is neither ok nor an error text", reply);
    check(web::json::write(v) == reply, "reply is not in the writer's form", reply);
    return 0;
}
