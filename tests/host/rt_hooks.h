#pragma once
// Counts what real-time code must not do, on the calling thread only, between begin() and end():
// heap allocations and releases, blocking lock acquisitions and waits. On Linux the test program
// replaces the allocator and the pthread lock functions (exported, so that the plug-in's calls
// land there too); elsewhere nothing is counted. Under AddressSanitizer, which brings its own
// allocator and intercepts the same functions, nothing is replaced or counted either.

#include <array>
#include <cstddef>
#include <cstdint>

namespace rt {

#if defined(__SANITIZE_ADDRESS__)
#define VELTO_RT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTO_RT_ASAN 1
#endif
#endif

#if defined(__linux__) && !defined(VELTO_RT_ASAN)
#define VELTO_RT_COUNTING 1
inline constexpr bool COUNTING = true;
inline constexpr const char* NOT_COUNTING_WHY = "";
#elif defined(VELTO_RT_ASAN)
inline constexpr bool COUNTING = false;
inline constexpr const char* NOT_COUNTING_WHY =
    "allocations and locks cannot be counted under AddressSanitizer, which owns the allocator";
#else
inline constexpr bool COUNTING = false;
inline constexpr const char* NOT_COUNTING_WHY = "allocations and locks are counted on Linux only";
#endif

struct Counts {
    uint64_t allocations = 0;
    uint64_t releases = 0;
    uint64_t rwlock_waits = 0;  // blocking read or write acquisitions of a reader-writer lock
    uint64_t waits = 0;         // condition variables, semaphores, sleeps, yields, joins
    uint64_t mutex_locks = 0;   // blocking mutex acquisitions
    uint64_t longest_lock_wait_ns = 0;  // the longest time one of them waited for its mutex
    std::array<const void*, 16> mutexes{};  // the distinct mutexes locked that way
    size_t mutex_count = 0;

    bool locked(const void* mutex) const;
    void add(const Counts& other);
};

void begin();
Counts end();

// While on, the first mutex a counting thread locks is watched: any other thread that holds it
// and allocates or releases memory meanwhile keeps the counting thread waiting for the heap.
// Turning it on clears the count.
void watch_lock(bool on);
uint64_t heap_calls_under_watched_lock();

}  // namespace rt
