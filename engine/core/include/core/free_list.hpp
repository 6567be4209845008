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
        if (gone_ || list_.head == nullptr) return nullptr;
        void* p = list_.head;
        list_.head = *static_cast<void**>(p);
        --list_.count;
        return p;
    }

    // Keeps p for the next take(), or hands it back to the allocator.
    static void give(void* p) noexcept {
        if (QN_KEEP_FREED_BLOCKS && !gone_ && list_.count < Max) {
            *static_cast<void**>(p) = list_.head;
            list_.head = p;
            ++list_.count;
            return;
        }
        Release(p);
    }

private:
    struct List {
        void* head = nullptr;
        std::size_t count = 0;
        ~List() {
            while (head != nullptr) {
                void* next = *static_cast<void**>(head);
                Release(head);
                head = next;
            }
            count = 0;
            gone_ = true;
        }
    };

    static inline thread_local bool gone_ = false;
    static inline thread_local List list_;
};

}  // namespace core
