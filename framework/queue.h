#pragma once
// Lock-free bounded queues between exactly one producer thread and one consumer thread. Neither
// side ever waits for the other, allocates or makes a system call, so both sides may run on the
// audio thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace fw {

// A ring of N entries. A push into a full queue fails and leaves the queue as it was.
template <class T, size_t N>
class SpscQueue {
    static_assert(N >= 1);

public:
    bool try_push(const T& value) {
        const uint64_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) >= N) return false;
        slots_[tail % N] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }

    std::optional<T> try_pop() {
        const uint64_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
        std::optional<T> value(slots_[head % N]);
        head_.store(head + 1, std::memory_order_release);
        return value;
    }

    // Exact for the consumer; from the producer's side it may count an entry already taken.
    size_t size() const {
        return size_t(tail_.load(std::memory_order_acquire) - head_.load(std::memory_order_acquire));
    }

    static constexpr size_t capacity() { return N; }

private:
    alignas(64) std::atomic<uint64_t> head_{0};
    alignas(64) std::atomic<uint64_t> tail_{0};
    std::array<T, N> slots_{};
};

// Keeps the N newest entries: a push into a full queue drops the oldest entry, so a push never
// fails. The consumer takes entries out oldest first.
//
// How the two sides stay apart without waiting: one atomic word holds the ordered list of the
// occupied slots and the slot the consumer is copying out of. The producer writes only into a
// slot that is in neither, then publishes it with one compare-and-swap; the consumer claims the
// oldest slot in the same word before it copies the entry, and releases it afterwards. With N + 2
// slots there is always a free one.
template <class T, size_t N>
class LatestQueue {
    static_assert(N >= 1 && N <= 13, "the slot list must fit into one 64-bit word");
    static constexpr size_t kSlots = N + 2;
    static constexpr uint64_t kNone = 0xF;

    // Word layout: bits 0-3 count, bits 4-7 the slot being read (kNone when none), then one
    // 4-bit slot index per entry from bit 8 on, the oldest first.
    static uint64_t count_of(uint64_t word) { return word & 0xF; }
    static uint64_t reading_of(uint64_t word) { return (word >> 4) & 0xF; }
    static uint64_t entry_of(uint64_t word, uint64_t i) { return (word >> (8 + 4 * i)) & 0xF; }
    static uint64_t make(uint64_t count, uint64_t reading, uint64_t entries) {
        return count | (reading << 4) | (entries << 8);
    }
    static uint64_t entries_of(uint64_t word) { return word >> 8; }

public:
    void push(const T& value) {
        uint64_t word = state_.load(std::memory_order_acquire);
        const uint64_t slot = free_slot(word);
        slots_[slot] = value;
        for (;;) {
            uint64_t count = count_of(word);
            uint64_t entries = entries_of(word);
            if (count == N) {
                entries >>= 4;
                --count;
            }
            entries |= slot << (4 * count);
            const uint64_t next = make(count + 1, reading_of(word), entries);
            // On failure the consumer took an entry or finished a copy; the slot written above is
            // still free, because the consumer only ever claims listed slots.
            if (state_.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
                return;
            }
        }
    }

    std::optional<T> try_pop() {
        uint64_t word = state_.load(std::memory_order_acquire);
        uint64_t slot;
        for (;;) {
            const uint64_t count = count_of(word);
            if (count == 0) return std::nullopt;
            slot = entry_of(word, 0);
            const uint64_t next = make(count - 1, slot, entries_of(word) >> 4);
            if (state_.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
                word = next;
                break;
            }
        }
        std::optional<T> value(slots_[slot]);
        for (;;) {
            const uint64_t next = make(count_of(word), kNone, entries_of(word));
            if (state_.compare_exchange_weak(word, next, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
                break;
            }
        }
        return value;
    }

    size_t size() const { return size_t(count_of(state_.load(std::memory_order_acquire))); }
    static constexpr size_t capacity() { return N; }

private:
    static uint64_t free_slot(uint64_t word) {
        uint32_t used = 0;
        if (reading_of(word) != kNone) used |= 1u << reading_of(word);
        for (uint64_t i = 0; i < count_of(word); ++i) used |= 1u << entry_of(word, i);
        for (uint64_t slot = 0; slot < kSlots; ++slot) {
            if ((used & (1u << slot)) == 0) return slot;
        }
        return 0;  // unreachable: at most N + 1 of the N + 2 slots are in use
    }

    std::atomic<uint64_t> state_{make(0, kNone, 0)};
    std::array<T, kSlots> slots_{};
};

}  // namespace fw
