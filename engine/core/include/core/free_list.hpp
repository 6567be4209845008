#pragma once
// A per-thread list of freed blocks of one size, for objects that are made and dropped by the
// million (one-limb integers, expression nodes): a freed block waits on the freeing thread's
// list (any thread may free a block another made) until the next allocation there takes it,
// up to `Max` blocks. Every block comes from the allocator that `Release` returns blocks to.
// Once a thread's list is destroyed, blocks freed later on that thread (by other thread-local
// objects being destroyed) go straight back to the allocator. Address-sanitized builds keep
// no blocks, so that a use after free is reported. `Tag` keeps the lists of the users apart.
#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define QN_KEEP_FREED_BLOCKS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QN_KEEP_FREED_BLOCKS 0
#endif
#endif
#ifndef QN_KEEP_FREED_BLOCKS
#define QN_KEEP_FREED_BLOCKS 1
#endif

namespace core {

template <class Tag, std::size_t Max, void (*Release)(void*)>
class FreeList {
public:
    // A kept block, or nullptr when the list is empty.
    static void* take() noexcept {
        State& s = state_;
        void* p = s.head;
        if (p == nullptr) return nullptr;
        s.head = *static_cast<void**>(p);
        --s.count;
        return p;
    }

    // Keeps p for the next take(), or hands it back to the allocator.
    static void give(void* p) noexcept {
        State& s = state_;
        if (s.count >= s.limit && QN_KEEP_FREED_BLOCKS && !s.registered) open();
        if (s.count < s.limit) {
            *static_cast<void**>(p) = s.head;
            s.head = p;
            ++s.count;
            return;
        }
        Release(p);
    }

private:
    // The list of one thread. Plain data, so that every access is a direct thread-local
    // load: the list keeps blocks (limit = Max) only once the thread's cleanup is registered,
    // and none (limit = 0) again after it has run.
    struct State {
        void* head;
        std::size_t count;
        std::size_t limit;
        bool registered;
    };

    // Hands the kept blocks back when the thread ends.
    struct Cleanup {
        ~Cleanup() {
            State& s = state_;
            while (s.head != nullptr) {
                void* next = *static_cast<void**>(s.head);
                Release(s.head);
                s.head = next;
            }
            s.count = 0;
            s.limit = 0;
        }
    };

    // Registers the thread's cleanup (on the first block kept) and opens the list.
    static void open() noexcept {
        static thread_local Cleanup cleanup;
        (void)cleanup;
        state_.registered = true;
        state_.limit = Max;
    }

    static inline thread_local State state_{nullptr, 0, 0, false};
};

}  // namespace core
