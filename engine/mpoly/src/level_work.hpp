#pragma once
// Scratch buffers of a recursive algorithm, kept per recursion level and per thread so that
// the images of one level reuse their space from call to call.
#include <cstddef>
#include <memory>
#include <vector>

namespace mpoly::level_work {

// Buffers of more words than this (1 MiB) are handed back when their level returns, so a
// thread keeps at most about 1 MiB per level between calls.
inline constexpr std::size_t KEEP = std::size_t{1} << 17;

// The buffers of `level` on this thread; Work has words(), the words its buffers hold.
template <class Work>
Work& at(std::size_t level) {
    thread_local std::vector<std::unique_ptr<Work>> levels;
    if (levels.size() <= level) levels.resize(level + 1);
    if (!levels[level]) levels[level] = std::make_unique<Work>();
    return *levels[level];
}

// Hands the buffers back to the allocator when they have grown past KEEP.
template <class Work>
void trim(Work& w) {
    if (w.words() > KEEP) w = Work{};
}

}  // namespace mpoly::level_work
