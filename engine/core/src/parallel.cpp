#include "core/parallel.hpp"

#include "core/interrupt.hpp"

#ifndef QN_SERIAL
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>
#endif

namespace qn {

#ifndef QN_SERIAL

void parallel_ranges(std::size_t begin, std::size_t end, std::size_t grain,
                     FunctionRef<void(std::size_t, std::size_t)> body) {
    if (begin >= end) return;
    // Chunks run under the caller's cancellation token on whichever worker takes them (a
    // worker waiting in a nested loop may take a chunk of another call, under that call's).
    const interrupt::Token* token = interrupt::current();
    tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, grain == 0 ? 1 : grain),
                      [&](const tbb::blocked_range<std::size_t>& r) {
                          const interrupt::TokenScope scope(token);
                          body(r.begin(), r.end());
                      });
}

int max_concurrency() {
    const int n = tbb::this_task_arena::max_concurrency();
    return n < 1 ? 1 : n;
}

int worker_index() {
    const int i = tbb::this_task_arena::current_thread_index();
    // Outside any arena oneTBB answers "not initialised"; such a thread uses slot 0.
    return i < 0 ? 0 : i;
}

void in_pool(std::size_t threads, FunctionRef<void()> job) {
    tbb::task_arena arena(threads == 0 ? tbb::task_arena::automatic : static_cast<int>(threads));
    const interrupt::Token* token = interrupt::current();
    arena.execute([&] {
        const interrupt::TokenScope scope(token);
        job();
    });
}

#else

void parallel_ranges(std::size_t begin, std::size_t end, std::size_t /*grain*/,
                     FunctionRef<void(std::size_t, std::size_t)> body) {
    if (begin < end) body(begin, end);
}

int max_concurrency() { return 1; }
int worker_index() { return 0; }
void in_pool(std::size_t, FunctionRef<void()> job) { job(); }

#endif

}  // namespace qn
