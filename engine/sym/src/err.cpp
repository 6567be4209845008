#include "sym/err.hpp"

#include <atomic>
#include <mutex>

namespace sym {

const char* SymError::kind_name() const {
    switch (kind_) {
        case Kind::ZeroDivision: return "ZeroDivisionError";
        case Kind::Value: return "ValueError";
        case Kind::NotImplemented: return "NotImplementedError";
    }
    return "ValueError";
}

namespace err {

namespace {

thread_local std::uint32_t SOFT = 0;

// Recording starts with the first symbolic call of the process.
std::atomic<bool> RECORDING{false};
std::mutex LAST_LOCK;
std::optional<std::pair<std::string, std::string>> LAST;

void record(const SymError& e) {
    if (!RECORDING.load(std::memory_order_acquire)) return;
    // Never wait: a busy record only means this failure is not the one kept.
    std::unique_lock lock(LAST_LOCK, std::try_to_lock);
    if (!lock.owns_lock()) return;
    LAST.emplace(e.kind_name(), e.text());
}

}  // namespace

void raise(SymError e) {
    record(e);
    throw std::move(e);
}

void value_error(std::string message) { raise(SymError(SymError::Kind::Value, std::move(message))); }
void not_implemented(std::string message) { raise(SymError(SymError::Kind::NotImplemented, std::move(message))); }
void zero_division() { raise(SymError::zero_division()); }

std::uint32_t soft() { return SOFT; }
Soft::Soft() { ++SOFT; }
Soft::~Soft() { --SOFT; }

void install_quiet_hook() { RECORDING.store(true, std::memory_order_release); }

std::optional<std::pair<std::string, std::string>> take_last() {
    std::lock_guard lock(LAST_LOCK);
    auto r = std::move(LAST);
    LAST.reset();
    return r;
}

}  // namespace err
}  // namespace sym
