#pragma once

// Replaces this executable's global allocation functions (all but the
// aligned forms) so that a test can count heap blocks and make chosen
// allocations fail. The including file defines, before it includes this
// header and in one translation unit of the executable:
//   void* allocate(std::size_t size); // nullptr: this allocation fails
//   void release(void* p);            // p may be null
// operator new turns a failed allocation into std::bad_alloc; the nothrow
// forms answer nullptr.

#include <cstddef>
#include <new>

void* operator new(std::size_t size) {
    if (void* p = allocate(size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
