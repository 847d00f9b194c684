// entry_checks_test.cpp - the bomb bound at its edge, and the size an entry writes.
#include "pack/inspect/entry_checks.h"

#include <gtest/gtest.h>

#include "base/format.h"

namespace koz::pack {
namespace {

EntryHeader entry(uint16_t method, uint16_t file_type, uint32_t packed, uint32_t original) {
    EntryHeader header{};
    header.method = method;
    header.file_type = file_type;
    header.compressed_size = static_cast<int32_t>(packed);
    header.original_size = static_cast<int32_t>(original);
    return header;
}

TEST(EntryChecks, DeclaredSizeBeyondTheDataAndTheSizeWritten) {
    // 34 bits make the smallest block: 40 bytes hold 9 of them, and the zeros behind one more.
    const uint64_t bound = most_data_can_produce(40);
    ASSERT_EQ(bound, 10u * MAX_BLOCK_SYMBOLS * MAX_MATCH);
    const uint32_t at = static_cast<uint32_t>(bound);
    const struct {
        EntryHeader header;
        bool beyond;
        uint64_t written;
    } cases[] = {
        {entry(1, 0, 40, at), false, at},
        {entry(1, 0, 40, at + 1), true, at + 1},
        {entry(METHOD_STORED, 0, 40, 0xFFFFFFFFu), false, 40},   // a stored entry copies
        {entry(1, FILE_TYPE_DIRECTORY, 0, 0xFFFFFFFFu), false, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(declares_more_than_data_can_produce(c.header), c.beyond)
            << c.header.original_size;
        EXPECT_EQ(declared_size(c.header), c.written);
    }
}

}  // namespace
}  // namespace koz::pack
