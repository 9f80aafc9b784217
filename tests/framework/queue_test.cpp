/*
 * Tests two fixed-capacity queues. SpscQueue refuses a push when it is full and hands entries out
 * in order; LatestQueue never refuses and drops its oldest entry to keep the newest ones. The
 * concurrent tests run one producer thread against the test thread as consumer.
 */
#include "framework/queue.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// With capacity 3 the fourth push fails, and a push after one pop reuses the freed slot behind the
// entries still queued.
TEST(SpscQueue, FullQueueRefusesAndKeepsOrder) {
    fw::SpscQueue<int, 3> queue;
    EXPECT_TRUE(queue.try_push(1));
    EXPECT_TRUE(queue.try_push(2));
    EXPECT_TRUE(queue.try_push(3));
    EXPECT_FALSE(queue.try_push(4));
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.try_pop(), 1);
    EXPECT_TRUE(queue.try_push(5));
    EXPECT_EQ(queue.try_pop(), 2);
    EXPECT_EQ(queue.try_pop(), 3);
    EXPECT_EQ(queue.try_pop(), 5);
    EXPECT_EQ(queue.try_pop(), std::nullopt);
}

TEST(LatestQueue, KeepsTheNewestEntriesOldestFirst) {
    struct Case {
        const char* name;
        std::vector<int> pushes;
        std::vector<int> expected;
    };
    // With capacity 2, however many pushes come, only the last two survive, oldest first.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one", {7}, {7}},
        {"exactly full", {1, 2}, {1, 2}},
        {"one over", {1, 2, 3}, {2, 3}},
        {"many over", {1, 2, 3, 4, 5, 6, 7}, {6, 7}},
    };
    for (const Case& c : cases) {
        fw::LatestQueue<int, 2> queue;
        for (const int value : c.pushes) queue.push(value);
        std::vector<int> popped;
        while (const auto value = queue.try_pop()) popped.push_back(*value);
        EXPECT_EQ(popped, c.expected) << c.name;
    }
}

// After 1 is popped the queue holds 2. Pushing 3 fills it, and pushing 4 drops 2, so 3 and 4
// remain.
TEST(LatestQueue, PushAfterPartialDrainAppendsBehindTheRest) {
    fw::LatestQueue<int, 2> queue;
    queue.push(1);
    queue.push(2);
    EXPECT_EQ(queue.try_pop(), 1);
    queue.push(3);
    queue.push(4);
    EXPECT_EQ(queue.try_pop(), 3);
    EXPECT_EQ(queue.try_pop(), 4);
    EXPECT_EQ(queue.try_pop(), std::nullopt);
}

// Entries whose words all carry the same number: a torn copy shows up as a mixed record.
struct Record {
    // At 512 bytes a record spans many words, so a racing copy would leave mixed values.
    std::array<uint64_t, 64> words{};
};

TEST(LatestQueue, ConcurrentSidesNeverSeeTornOrStaleRecords) {
    fw::LatestQueue<Record, 2> queue;
    constexpr uint64_t kCount = 200000;
    std::atomic<bool> done{false};
    std::thread producer([&] {
        Record record;
        for (uint64_t i = 1; i <= kCount; ++i) {
            record.words.fill(i);
            queue.push(record);
        }
        done.store(true);
    });
    uint64_t last = 0;
    bool torn = false;
    bool out_of_order = false;
    for (;;) {
        // done is read before draining. If it was already set, every push came earlier, so this
        // drain empties the queue and the newest value kCount must be the last one seen. A value
        // not above the previous one catches both a repeated entry and a reordered one.
        const bool finished = done.load();
        while (const auto record = queue.try_pop()) {
            const uint64_t value = record->words[0];
            for (const uint64_t word : record->words) torn |= word != value;
            out_of_order |= value <= last;
            last = value;
        }
        if (finished) break;
    }
    producer.join();
    EXPECT_FALSE(torn);
    EXPECT_FALSE(out_of_order);
    EXPECT_EQ(last, kCount);
}

TEST(SpscQueue, ConcurrentSidesPassEveryEntryInOrder) {
    fw::SpscQueue<uint64_t, 64> queue;
    constexpr uint64_t kCount = 200000;
    std::thread producer([&] {
        // A refused push is retried, so no number is skipped and the consumer must see 1, 2, 3 and
        // so on exactly.
        for (uint64_t i = 1; i <= kCount;) {
            if (queue.try_push(i)) ++i;
        }
    });
    uint64_t expected = 1;
    while (expected <= kCount) {
        if (const auto value = queue.try_pop()) {
            ASSERT_EQ(*value, expected);
            ++expected;
        }
    }
    producer.join();
}

}  // namespace
