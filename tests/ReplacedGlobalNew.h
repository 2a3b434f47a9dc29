#pragma once

// A counting heap: replaces this executable's global allocation functions
// (all but the aligned forms) so that a test or a benchmark can count heap
// blocks and bytes and make chosen allocations fail. Include it in one
// translation unit of the executable. The counters are plain integers: the
// executables that include it allocate from one thread at a time.
//
// operator new turns a failed allocation into std::bad_alloc; the nothrow
// forms answer nullptr.

#include <malloc.h>

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap {

// Calls of the allocation functions, failed ones included; an allocation's
// number is the value this takes when it is made.
inline long allocations = 0;
// Allocations that failed because failFrom..failTo chose them.
inline long failedAllocations = 0;
// Blocks allocated and not yet freed.
inline long liveBlocks = 0;
// Bytes asked for, and bytes malloc gave (its usable size), over all blocks.
inline std::size_t allocatedBytes = 0;
inline std::size_t usableBytes = 0;
// Allocations numbered failFrom to failTo fail; failFrom 0: none does.
inline long failFrom = 0;
inline long failTo = LONG_MAX;

// Makes the allocations numbered first to last fail (by default every one from
// first on), counting from the next allocation as 1.
inline void failAllocations(long first, long last = LONG_MAX) {
    failFrom = allocations + first;
    failTo = last == LONG_MAX ? LONG_MAX : allocations + last;
}

inline void failNone() {
    failFrom = 0;
    failTo = LONG_MAX;
}

// Out of line: GCC 14 would otherwise see free() behind operator delete and
// warn of a mismatch with operator new (-Wmismatched-new-delete).
[[gnu::noinline]] inline void* allocate(std::size_t size) {
    const long n = ++allocations;
    if (failFrom > 0 && n >= failFrom && n <= failTo) {
        ++failedAllocations;
        return nullptr;
    }
    void* p = std::malloc(size ? size : 1);
    if (p) {
        ++liveBlocks;
        allocatedBytes += size;
        usableBytes += malloc_usable_size(p);
    }
    return p;
}

[[gnu::noinline]] inline void release(void* p) {
    if (p) {
        --liveBlocks;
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
