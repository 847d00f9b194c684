// entry_checks_test.cpp - the bomb mark at its edge, and the size an entry writes.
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

// The bomb mark at its edge: kozpack's best (2 GiB - 1 byte of zeros in 14852 bytes) stays
// unmarked, and so does anything up to 262144 times its data; a byte of data less marks it.
// And the size each entry writes.
TEST(EntryChecks, TheBombMarkLiesAboveWhatKozpackMakes) {
    const struct {
        EntryHeader header;
        bool marked;
        uint64_t written;
    } cases[] = {
        {entry(METHOD_COMPRESSED, 0, 14852, 0x7FFFFFFF), false, 0x7FFFFFFF},
        {entry(METHOD_COMPRESSED, 0, 8192, 0x7FFFFFFF), false, 0x7FFFFFFF},  // 262143.99 times
        {entry(METHOD_COMPRESSED, 0, 8191, 0x7FFFFFFF), true, 0x7FFFFFFF},
        {entry(METHOD_COMPRESSED, 0, 864, 0x7FFFFF00), true, 0x7FFFFF00},  // as reported
        {entry(METHOD_COMPRESSED, 0, 1, MOST_HONEST_RATIO), false, MOST_HONEST_RATIO},
        {entry(METHOD_COMPRESSED, 0, 1, MOST_HONEST_RATIO + 1), true, MOST_HONEST_RATIO + 1},
        {entry(METHOD_COMPRESSED, 0, 0, 1), true, 1},
        {entry(METHOD_COMPRESSED, 0, 0, 0), false, 0},
        {entry(METHOD_STORED, 0, 40, 0xFFFFFFFFu), false, 40},   // a stored entry copies
        {entry(METHOD_COMPRESSED, FILE_TYPE_DIRECTORY, 0, 0xFFFFFFFFu), false, 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(declares_beyond_honest_ratio(c.header), c.marked)
            << c.header.compressed_size << " -> " << c.header.original_size;
        EXPECT_EQ(declared_size(c.header), c.written);
    }
}

}  // namespace
}  // namespace koz::pack
