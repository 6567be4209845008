#pragma once
// Parallel loops of every engine, behind one compiled helper so that no engine source
// includes the pool's headers and a build can swap the pool (QN_SERIAL runs everything on
// the calling thread). Loop bodies write their results by index, so results never depend
// on how the range is split or on the number of workers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace qn {

// A non-owning reference to a callable, cheap to pass through the compiled helper.
template <class Sig>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
    FunctionRef(F&& f) noexcept
        : object_(const_cast<void*>(static_cast<const void*>(&f))),
          call_([](void* o, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F>*>(o))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void* object_;
    R (*call_)(void*, Args...);
};

// Calls body(b, e) on disjoint chunks [b, e) covering [begin, end), each at least `grain`
// indices long except perhaps the last, on the workers of the current pool. The first
// exception a chunk throws (an Interrupted included) reaches the caller unchanged.
void parallel_ranges(std::size_t begin, std::size_t end, std::size_t grain,
                     FunctionRef<void(std::size_t, std::size_t)> body);

// Calls f(i) for every i in [begin, end), chunks of `grain` indices at a time.
template <class F>
void parallel_for(std::size_t begin, std::size_t end, F&& f, std::size_t grain = 1) {
    parallel_ranges(begin, end, grain, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) f(i);
    });
}

// The sum of f(b, e) over the chunks of [begin, end): an exact integer sum, so its value
// does not depend on the split.
template <class F>
std::uint64_t parallel_sum(std::size_t begin, std::size_t end, std::size_t grain, F&& f) {
    std::atomic<std::uint64_t> total{0};
    parallel_ranges(begin, end, grain, [&](std::size_t b, std::size_t e) {
        total.fetch_add(static_cast<std::uint64_t>(f(b, e)), std::memory_order_relaxed);
    });
    return total.load();
}

// Workers of the current pool (at least 1).
int max_concurrency();

// The slot of the calling thread in the current pool, in [0, max_concurrency()).
int worker_index();

// Runs `job` as the one job of a fresh pool of `threads` workers (0: one per processor),
// entered from the calling thread; the pool is dropped afterwards. Exceptions of the job
// reach the caller unchanged.
void in_pool(std::size_t threads, FunctionRef<void()> job);

// in_pool for a job with a value.
template <class F>
auto run_in_pool(std::size_t threads, F&& f) -> std::invoke_result_t<F&> {
    using R = std::invoke_result_t<F&>;
    if constexpr (std::is_void_v<R>) {
        in_pool(threads, [&] { f(); });
    } else {
        std::optional<R> out;
        in_pool(threads, [&] { out.emplace(f()); });
        return std::move(*out);
    }
}

// Scratch space per worker of the current pool: `local()` is the calling worker's own
// copy. A body must not hold it across a nested parallel loop.
template <class T>
class PerWorker {
public:
    PerWorker() : slots_(static_cast<std::size_t>(max_concurrency())) {}
    T& local() { return slots_[static_cast<std::size_t>(worker_index())]; }

private:
    std::vector<T> slots_;
};

}  // namespace qn
