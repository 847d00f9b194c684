// pack_queue_test.cpp - the order the writer sees, the bound on work ahead, and the stop after
// a failure. A worker thread blocks where the bound holds; the test releases it by writing.
#include "pack/build/pack_queue.h"

#include <thread>

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

std::vector<SourceEntry> entries_of(const std::vector<uint64_t>& sizes) {
    std::vector<SourceEntry> entries;
    for (uint64_t size : sizes) {
        SourceEntry entry{};
        entry.size = size;
        entries.push_back(entry);
    }
    return entries;
}

PackedEntry marked(uint32_t crc) {
    PackedEntry packed;
    packed.crc = crc;
    return packed;
}

TEST(PackQueue, WriterGetsEntriesInOrderWhateverOrderTheyArePacked) {
    const auto entries = entries_of({10, 20, 30});
    PackQueue queue(entries);
    size_t a, b, c;
    ASSERT_TRUE(queue.take(a) && queue.take(b) && queue.take(c));
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(c, 2u);
    queue.put(c, marked(30));
    queue.put(a, marked(10));
    queue.put(b, marked(20));
    for (size_t index = 0; index < 3; ++index) {
        EXPECT_EQ(queue.wait_for(index).crc, 10 * (index + 1));
        queue.written(index, true);
    }
    size_t none;
    EXPECT_FALSE(queue.take(none));
}

TEST(PackQueue, TooMuchAheadWaitsForTheWriterButOneLargeEntryAlwaysGoes) {
    // The first entry alone is over the bound and still taken; the second waits until the
    // first is written, when the writer waits for exactly that entry.
    const auto entries = entries_of({AHEAD_BYTES + 1, AHEAD_BYTES});
    PackQueue queue(entries);
    size_t first;
    ASSERT_TRUE(queue.take(first));
    size_t second = 99;
    bool taken = false;
    std::thread worker([&] { taken = queue.take(second); });
    queue.put(first, marked(1));
    EXPECT_EQ(queue.wait_for(first).crc, 1u);
    queue.written(first, true);
    worker.join();
    EXPECT_TRUE(taken);
    EXPECT_EQ(second, 1u);
}

TEST(PackQueue, AFailedWriteStopsTheWorkers) {
    const auto entries = entries_of({AHEAD_BYTES, AHEAD_BYTES, 1});
    PackQueue queue(entries);
    size_t first;
    ASSERT_TRUE(queue.take(first));
    bool taken = true;
    std::thread worker([&] {
        size_t index;
        taken = queue.take(index);
    });
    queue.put(first, marked(1));
    queue.wait_for(first);
    queue.written(first, false);
    worker.join();
    EXPECT_FALSE(taken);
}

}  // namespace
}  // namespace koz::pack
