#pragma once

// A counting heap: replaces this executable's global allocation functions
// (all but the aligned forms) so that a test or a benchmark can count heap
// blocks and bytes and make chosen allocations fail. Include it in one
// translation unit of the executable.
//
// Any thread may allocate and free. Each thread counts in a slot of its own
// (relaxed atomics that only it writes, so counting costs no locked
// instruction), and a count reads as the sum over the slots: exact once the
// threads that allocated have been joined. Failures are armed and disarmed
// while no other thread allocates (threads started after see the arming
// through their start); while armed, allocations take their numbers from one
// shared atomic.
//
// operator new turns a failed allocation into std::bad_alloc; the nothrow
// forms answer nullptr.

#include <malloc.h>

#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap {

namespace detail {

// What one thread counted. The last slot is shared by the threads beyond
// the others, which add to it with read-modify-writes.
struct alignas(64) Counts {
    std::atomic<long> allocations{0};
    std::atomic<long> failed{0};
    std::atomic<long> live{0};
    std::atomic<std::size_t> bytes{0};
    std::atomic<std::size_t> usable{0};
};
inline constexpr int slotCount = 64;
inline Counts slots[slotCount];
inline std::atomic<int> slotsTaken{0};
inline thread_local Counts* ownSlot = nullptr;
inline thread_local bool slotShared = false;

inline Counts& counts() {
    if (ownSlot == nullptr) {
        const int taken = slotsTaken.fetch_add(1, std::memory_order_relaxed);
        slotShared = taken >= slotCount - 1;
        ownSlot = &slots[slotShared ? slotCount - 1 : taken];
    }
    return *ownSlot;
}

template <typename T>
void add(std::atomic<T>& count, T by) {
    if (slotShared)
        count.fetch_add(by, std::memory_order_relaxed);
    else
        count.store(count.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

// A count over all slots, read as a plain number.
template <typename T, std::atomic<T> Counts::*member>
struct Total {
    operator T() const noexcept {
        const int taken = slotsTaken.load(std::memory_order_relaxed);
        T sum = 0;
        for (int i = 0; i < taken && i < slotCount; ++i)
            sum += (slots[i].*member).load(std::memory_order_relaxed);
        return sum;
    }
};

// Allocations made since the failures were armed, while they are.
inline std::atomic<long> armedAllocations{0};
inline std::atomic<long> armedFrom{0}; // the number of the allocation before the first armed one

} // namespace detail

// Calls of the allocation functions, failed ones included; an allocation's
// number is the value this takes when it is made.
inline constexpr detail::Total<long, &detail::Counts::allocations> allocations{};
// Allocations that failed because failFrom..failTo chose them.
inline constexpr detail::Total<long, &detail::Counts::failed> failedAllocations{};
// Blocks allocated and not yet freed.
inline constexpr detail::Total<long, &detail::Counts::live> liveBlocks{};
// Bytes asked for, and bytes malloc gave (its usable size), over all blocks.
inline constexpr detail::Total<std::size_t, &detail::Counts::bytes> allocatedBytes{};
inline constexpr detail::Total<std::size_t, &detail::Counts::usable> usableBytes{};
// Allocations numbered failFrom to failTo fail; failFrom 0: none does.
inline std::atomic<long> failFrom{0};
inline std::atomic<long> failTo{LONG_MAX};

// Makes the allocations numbered first to last fail (by default every one from
// first on), counting from the next allocation as 1.
inline void failAllocations(long first, long last = LONG_MAX) {
    const long made = allocations;
    detail::armedFrom.store(made, std::memory_order_relaxed);
    detail::armedAllocations.store(0, std::memory_order_relaxed);
    failTo.store(last == LONG_MAX ? LONG_MAX : made + last, std::memory_order_relaxed);
    failFrom.store(made + first, std::memory_order_relaxed);
}

inline void failNone() {
    failFrom.store(0, std::memory_order_relaxed);
    failTo.store(LONG_MAX, std::memory_order_relaxed);
}

// Out of line: GCC 14 would otherwise see free() behind operator delete and
// warn of a mismatch with operator new (-Wmismatched-new-delete).
[[gnu::noinline]] inline void* allocate(std::size_t size) {
    detail::Counts& mine = detail::counts();
    detail::add(mine.allocations, 1L);
    const long from = failFrom.load(std::memory_order_relaxed);
    if (from > 0) {
        const long n = detail::armedFrom.load(std::memory_order_relaxed) + 1 +
                       detail::armedAllocations.fetch_add(1, std::memory_order_relaxed);
        if (n >= from && n <= failTo.load(std::memory_order_relaxed)) {
            detail::add(mine.failed, 1L);
            return nullptr;
        }
    }
    void* p = std::malloc(size ? size : 1);
    if (p) {
        detail::add(mine.live, 1L);
        detail::add(mine.bytes, size);
        detail::add(mine.usable, malloc_usable_size(p));
    }
    return p;
}

[[gnu::noinline]] inline void release(void* p) {
    if (p) {
        detail::add(detail::counts().live, -1L);
        std::free(p);
    }
}

} // namespace heap

void* operator new(std::size_t size) {
    if (void* p = heap::allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return heap::allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return heap::allocate(size);
}
void operator delete(void* p) noexcept {
    heap::release(p);
}
void operator delete[](void* p) noexcept {
    heap::release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    heap::release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    heap::release(p);
}
