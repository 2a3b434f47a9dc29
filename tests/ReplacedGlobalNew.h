#pragma once

// A counting heap: replaces this executable's global allocation functions
// (all but the aligned forms) so that a test or a benchmark can count heap
// blocks and bytes and make chosen allocations fail. Include it in one
// translation unit of the executable. Any thread may allocate: the counters
// are atomics with relaxed ordering (a count, not a hand-over), so a reading
// is exact once the threads that allocated have been joined. Failures are
// armed and disarmed while no other thread allocates; threads started after
// see the arming through their start.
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

// A count that any thread may change and that reads as a plain number.
template <typename T>
class Counter {
public:
    constexpr Counter(T start = 0) noexcept : value(start) {}
    operator T() const noexcept { return value.load(std::memory_order_relaxed); }
    Counter& operator=(T to) noexcept {
        value.store(to, std::memory_order_relaxed);
        return *this;
    }
    // Adds by, returns the count with it.
    T add(T by) noexcept { return value.fetch_add(by, std::memory_order_relaxed) + by; }

private:
    std::atomic<T> value;
};

// Calls of the allocation functions, failed ones included; an allocation's
// number is the value this takes when it is made.
inline Counter<long> allocations;
// Allocations that failed because failFrom..failTo chose them.
inline Counter<long> failedAllocations;
// Blocks allocated and not yet freed.
inline Counter<long> liveBlocks;
// Bytes asked for, and bytes malloc gave (its usable size), over all blocks.
inline Counter<std::size_t> allocatedBytes;
inline Counter<std::size_t> usableBytes;
// Allocations numbered failFrom to failTo fail; failFrom 0: none does.
inline Counter<long> failFrom;
inline Counter<long> failTo{LONG_MAX};

// Makes the allocations numbered first to last fail (by default every one from
// first on), counting from the next allocation as 1.
inline void failAllocations(long first, long last = LONG_MAX) {
    const long made = allocations;
    failTo = last == LONG_MAX ? LONG_MAX : made + last;
    failFrom = made + first;
}

inline void failNone() {
    failFrom = 0;
    failTo = LONG_MAX;
}

// Out of line: GCC 14 would otherwise see free() behind operator delete and
// warn of a mismatch with operator new (-Wmismatched-new-delete).
[[gnu::noinline]] inline void* allocate(std::size_t size) {
    const long n = allocations.add(1);
    const long from = failFrom;
    if (from > 0 && n >= from && n <= failTo) {
        failedAllocations.add(1);
        return nullptr;
    }
    void* p = std::malloc(size ? size : 1);
    if (p) {
        liveBlocks.add(1);
        allocatedBytes.add(size);
        usableBytes.add(malloc_usable_size(p));
    }
    return p;
}

[[gnu::noinline]] inline void release(void* p) {
    if (p) {
        liveBlocks.add(-1);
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
