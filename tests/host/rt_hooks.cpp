/*
 * Counts, for each thread, the heap, lock and wait calls made between begin and end. It replaces
 * the allocation functions and the pthread, semaphore, sleep, yield and join entry points with
 * versions that note the call and then forward to the C library. Without VELTO_RT_COUNTING only
 * stubs are built, and every Counts comes back zero. A separate watch mode, turned on by
 * watch_lock, takes the first mutex a counting thread locks as the watched lock. From then on, any
 * heap call made by another thread while it holds that lock goes into one shared counter.
 */
#include "tests/host/rt_hooks.h"

#include <algorithm>

namespace rt {

// Linear search over the first mutex_count entries; with no recorded mutexes it returns false.
bool Counts::locked(const void* mutex) const {
    return std::find(mutexes.begin(), mutexes.begin() + mutex_count, mutex) !=
           mutexes.begin() + mutex_count;
}

// Sums the counters, keeps the larger longest wait and merges the mutex lists without duplicates.
// Once the list is full, further distinct mutexes are dropped.
void Counts::add(const Counts& other) {
    allocations += other.allocations;
    releases += other.releases;
    rwlock_waits += other.rwlock_waits;
    waits += other.waits;
    mutex_locks += other.mutex_locks;
    longest_lock_wait_ns = std::max(longest_lock_wait_ns, other.longest_lock_wait_ns);
    for (size_t i = 0; i < other.mutex_count; ++i) {
        if (!locked(other.mutexes[i]) && mutex_count < mutexes.size()) {
            mutexes[mutex_count++] = other.mutexes[i];
        }
    }
}

}  // namespace rt

#ifndef VELTO_RT_COUNTING

namespace rt {
// Stubs: end returns a zeroed Counts and watch_lock does nothing, so heap_calls_under_watched_lock
// is always 0.
void begin() {}
Counts end() {
    return {};
}
void watch_lock(bool) {}
uint64_t heap_calls_under_watched_lock() {
    return 0;
}
}  // namespace rt

#else

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

extern "C" {
// C library entry points called directly by the replacements. Using them avoids looking the next
// malloc up through dlsym, which itself may allocate.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);
}

namespace {

// Static thread-local storage of the executable: touching it allocates nothing.
thread_local bool counting = false;
// Per-thread, so a counted stretch on one thread never sees another thread's calls.
thread_local rt::Counts counts;

// Shared across threads: whether watching is on, which mutex is watched, and the heap calls made
// under it. holding_watched is each thread's count of watched locks it currently holds.
std::atomic<bool> watching{false};
std::atomic<const void*> watched{nullptr};
std::atomic<uint64_t> heap_calls_under_watch{0};
thread_local int holding_watched = 0;

// The two tallies are independent: a thread can be counting, holding the watched lock, both or
// neither.
inline void note_allocation() {
    if (counting) {
        ++counts.allocations;
    }
    if (holding_watched > 0) {
        heap_calls_under_watch.fetch_add(1, std::memory_order_relaxed);
    }
}

// After a lock: a counting thread names the watched mutex, any other thread notes holding it.
inline void note_locked(const void* mutex) {
    if (!watching.load(std::memory_order_relaxed)) {
        return;
    }
    if (counting) {
        const void* none = nullptr;
        // Succeeds only while no mutex is watched yet, so later locks by a counting thread never
        // replace the first one.
        watched.compare_exchange_strong(none, mutex);
    } else if (mutex == watched.load(std::memory_order_relaxed)) {
        // Incremented on each successful lock, so nested holds need a matching number of unlocks.
        ++holding_watched;
    }
}

inline void note_unlocking(const void* mutex) {
    // Decrements only if this thread noted holding the lock, so unlocks by the counting thread
    // leave the count at 0.
    if (holding_watched > 0 && mutex == watched.load(std::memory_order_relaxed)) {
        --holding_watched;
    }
}

// Takes a pointer to a member, so one helper can bump either rwlock_waits or waits.
inline void note_wait(uint64_t rt::Counts::*field) {
    if (counting) {
        ++(counts.*field);
    }
}

// Counts every lock call, but records each distinct mutex only once and only while the fixed list
// has room.
void note_mutex(const void* mutex) {
    if (!counting) {
        return;
    }
    ++counts.mutex_locks;
    if (!counts.locked(mutex) && counts.mutex_count < counts.mutexes.size()) {
        counts.mutexes[counts.mutex_count++] = mutex;
    }
}

// The next definition of a function, looked up once; dlsym itself may allocate, which is harmless
// outside a counted stretch.
template <class F>
F next(std::atomic<F>& slot, const char* name) {
    // If two threads race, both may call dlsym and store the same pointer; the acquire and release
    // pair publishes the stored pointer.
    F f = slot.load(std::memory_order_acquire);
    if (f == nullptr) {
        f = reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
        slot.store(f, std::memory_order_release);
    }
    return f;
}

// Each expansion declares its own function-local slot, so every wrapper looks up its own next
// definition once.
#define FORWARD(name, type, ...)                          \
    static std::atomic<type> slot_##name{nullptr};        \
    return next(slot_##name, #name)(__VA_ARGS__)

using MutexFn = int (*)(pthread_mutex_t*);
using MutexTimedFn = int (*)(pthread_mutex_t*, const timespec*);
using RwFn = int (*)(pthread_rwlock_t*);
using RwTimedFn = int (*)(pthread_rwlock_t*, const timespec*);
using RwClockFn = int (*)(pthread_rwlock_t*, clockid_t, const timespec*);
using CondFn = int (*)(pthread_cond_t*, pthread_mutex_t*);
using CondTimedFn = int (*)(pthread_cond_t*, pthread_mutex_t*, const timespec*);
using CondClockFn = int (*)(pthread_cond_t*, pthread_mutex_t*, clockid_t, const timespec*);
using SemFn = int (*)(sem_t*);
using SemTimedFn = int (*)(sem_t*, const timespec*);
using SleepFn = int (*)(const timespec*, timespec*);
using ClockSleepFn = int (*)(clockid_t, int, const timespec*, timespec*);
using USleepFn = int (*)(useconds_t);
using YieldFn = int (*)();
using JoinFn = int (*)(pthread_t, void**);

}  // namespace

namespace rt {

// Counts are zeroed before counting turns on, so the reset itself is never tallied.
void begin() {
    counts = Counts{};
    counting = true;
}

// Counting turns off before the copy is returned, so calls made by the caller afterwards are not
// counted.
Counts end() {
    counting = false;
    return counts;
}

// Both turning watching on and turning it off clear the watched mutex and the counter; the flag is
// set last.
void watch_lock(bool on) {
    watched = nullptr;
    heap_calls_under_watch = 0;
    watching = on;
}

uint64_t heap_calls_under_watched_lock() {
    return heap_calls_under_watch.load();
}

}  // namespace rt

extern "C" {

// Every call is counted, including a size of zero.
__attribute__((visibility("default"))) void* malloc(size_t size) {
    note_allocation();
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
    note_allocation();
    return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* pointer, size_t size) {
    note_allocation();
    return __libc_realloc(pointer, size);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment, size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment, size_t size) {
    note_allocation();
    return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void* valloc(size_t size) {
    note_allocation();
    // Page alignment is obtained from sysconf on each call.
    return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
}

__attribute__((visibility("default"))) int posix_memalign(void** out, size_t alignment,
                                                          size_t size) {
    note_allocation();
    void* pointer = __libc_memalign(alignment, size);
    // On failure *out is left untouched and ENOMEM is returned.
    if (pointer == nullptr) {
        return ENOMEM;
    }
    *out = pointer;
    return 0;
}

__attribute__((visibility("default"))) void free(void* pointer) {
    // Freeing null is not counted as a release or as a heap call under the lock.
    if (pointer != nullptr && counting) {
        ++counts.releases;
    }
    if (pointer != nullptr && holding_watched > 0) {
        heap_calls_under_watch.fetch_add(1, std::memory_order_relaxed);
    }
    __libc_free(pointer);
}

// The mutex is recorded before locking. Threads that are not counting lock through the next
// definition, and only counting threads time their waits.
__attribute__((visibility("default"))) int pthread_mutex_lock(pthread_mutex_t* m) {
    note_mutex(m);
    static std::atomic<MutexFn> slot_lock{nullptr};
    const MutexFn lock = next(slot_lock, "pthread_mutex_lock");
    if (!counting) {
        const int result = lock(m);
        if (result == 0) {
            note_locked(m);
        }
        return result;
    }
    // Only a lock held by another thread makes this one wait. It spins rather than sleeps, so
    // that the time measured is how long the other thread held the lock, not how long the
    // scheduler of a busy machine took to wake this one.
    static std::atomic<MutexFn> slot_trylock{nullptr};
    const MutexFn trylock = next(slot_trylock, "pthread_mutex_trylock");
    int result = trylock(m);
    // Success, or any error other than EBUSY, returns at once without recording a wait.
    if (result != EBUSY) {
        if (result == 0) {
            note_locked(m);
        }
        return result;
    }
    timespec start{};
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    while ((result = trylock(m)) == EBUSY) {
    }
    if (result == 0) {
        note_locked(m);
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    // The nanoseconds are added before the start is subtracted, so the unsigned sum never goes
    // negative. For example, from 1 s 999000000 ns to 2 s 20000 ns: 1000000000 + 20000 - 999000000
    // = 1020000 ns.
    const uint64_t waited = static_cast<uint64_t>(end.tv_sec - start.tv_sec) * 1000000000u +
                            static_cast<uint64_t>(end.tv_nsec) - static_cast<uint64_t>(start.tv_nsec);
    counts.longest_lock_wait_ns = std::max(counts.longest_lock_wait_ns, waited);
    return result;
}

__attribute__((visibility("default"))) int pthread_mutex_unlock(pthread_mutex_t* m) {
    note_unlocking(m);
    // The hold count drops before the mutex is actually released.
    FORWARD(pthread_mutex_unlock, MutexFn, m);
}

__attribute__((visibility("default"))) int pthread_mutex_timedlock(pthread_mutex_t* m,
                                                                   const timespec* t) {
    note_mutex(m);
    // Recorded as a mutex lock, but its wait is not timed.
    FORWARD(pthread_mutex_timedlock, MutexTimedFn, m, t);
}

__attribute__((visibility("default"))) int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    // Every rwlock lock of these kinds counts as a wait, even when it does not block. The try
    // variants have no wrapper here, so they are never counted.
    note_wait(&rt::Counts::rwlock_waits);
    FORWARD(pthread_rwlock_rdlock, RwFn, l);
}

__attribute__((visibility("default"))) int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    note_wait(&rt::Counts::rwlock_waits);
    FORWARD(pthread_rwlock_wrlock, RwFn, l);
}

__attribute__((visibility("default"))) int pthread_rwlock_timedrdlock(pthread_rwlock_t* l,
                                                                      const timespec* t) {
    note_wait(&rt::Counts::rwlock_waits);
    FORWARD(pthread_rwlock_timedrdlock, RwTimedFn, l, t);
}

__attribute__((visibility("default"))) int pthread_rwlock_timedwrlock(pthread_rwlock_t* l,
                                                                      const timespec* t) {
    note_wait(&rt::Counts::rwlock_waits);
    FORWARD(pthread_rwlock_timedwrlock, RwTimedFn, l, t);
}

__attribute__((visibility("default"))) int pthread_rwlock_clockrdlock(pthread_rwlock_t* l,
                                                                      clockid_t c,
                                                                      const timespec* t) {
    note_wait(&rt::Counts::rwlock_waits);
    FORWARD(pthread_rwlock_clockrdlock, RwClockFn, l, c, t);
}

__attribute__((visibility("default"))) int pthread_rwlock_clockwrlock(pthread_rwlock_t* l,
                                                                      clockid_t c,
                                                                      const timespec* t) {
    note_wait(&rt::Counts::rwlock_waits);
    FORWARD(pthread_rwlock_clockwrlock, RwClockFn, l, c, t);
}

__attribute__((visibility("default"))) int pthread_cond_wait(pthread_cond_t* c,
                                                             pthread_mutex_t* m) {
    // Condition waits, semaphore waits, sleeps, yields and joins all add to waits, whether or not
    // they actually block.
    note_wait(&rt::Counts::waits);
    FORWARD(pthread_cond_wait, CondFn, c, m);
}

__attribute__((visibility("default"))) int pthread_cond_timedwait(pthread_cond_t* c,
                                                                  pthread_mutex_t* m,
                                                                  const timespec* t) {
    note_wait(&rt::Counts::waits);
    FORWARD(pthread_cond_timedwait, CondTimedFn, c, m, t);
}

__attribute__((visibility("default"))) int pthread_cond_clockwait(pthread_cond_t* c,
                                                                  pthread_mutex_t* m,
                                                                  clockid_t k,
                                                                  const timespec* t) {
    note_wait(&rt::Counts::waits);
    FORWARD(pthread_cond_clockwait, CondClockFn, c, m, k, t);
}

__attribute__((visibility("default"))) int sem_wait(sem_t* s) {
    note_wait(&rt::Counts::waits);
    FORWARD(sem_wait, SemFn, s);
}

__attribute__((visibility("default"))) int sem_timedwait(sem_t* s, const timespec* t) {
    note_wait(&rt::Counts::waits);
    FORWARD(sem_timedwait, SemTimedFn, s, t);
}

__attribute__((visibility("default"))) int nanosleep(const timespec* t, timespec* rest) {
    note_wait(&rt::Counts::waits);
    FORWARD(nanosleep, SleepFn, t, rest);
}

__attribute__((visibility("default"))) int clock_nanosleep(clockid_t c, int flags,
                                                           const timespec* t, timespec* rest) {
    note_wait(&rt::Counts::waits);
    FORWARD(clock_nanosleep, ClockSleepFn, c, flags, t, rest);
}

__attribute__((visibility("default"))) int usleep(useconds_t us) {
    note_wait(&rt::Counts::waits);
    FORWARD(usleep, USleepFn, us);
}

__attribute__((visibility("default"))) int sched_yield() {
    note_wait(&rt::Counts::waits);
    FORWARD(sched_yield, YieldFn);
}

__attribute__((visibility("default"))) int pthread_join(pthread_t thread, void** result) {
    note_wait(&rt::Counts::waits);
    FORWARD(pthread_join, JoinFn, thread, result);
}

}  // extern "C"

#endif
