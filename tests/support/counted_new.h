#pragma once
// Replaces the program's operator new and delete, so that a test can count the allocations made
// between two points and the bytes they asked for. Include it in one source file of a test
// program.

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace testsupport {
inline std::atomic<size_t> allocations{0};
inline std::atomic<size_t> allocated_bytes{0};
}  // namespace testsupport

void* operator new(size_t size) {
    testsupport::allocations.fetch_add(1, std::memory_order_relaxed);
    testsupport::allocated_bytes.fetch_add(size, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// GCC takes the pairing of the replaced new with free for a mismatch once both are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop
