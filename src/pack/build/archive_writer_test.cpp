// Tests of the archive writer's byte layout, checked against the layout itself rather than
// against the stub's reader (the end-to-end tests run the two together).
#include "pack/build/archive_writer.h"

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

// Reads `size` bytes at `at` as a little-endian number, folding in from the highest byte down.
uint32_t le(const Bytes& b, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | b[at + i];
    return value;
}

TEST(ArchiveWriterTest, MainHeaderOfTheLayoutExample) {
    ArchiveWriter writer;
    writer.add_main_header("", "ARCHIVE.KOZ");  // 11 characters, empty comment
    const Bytes& b = writer.bytes();
    ASSERT_EQ(b.size(), 53u);  // 4 + 43 + 4, then the 2-byte end of extended headers
    EXPECT_EQ(b[0], 0x60);
    EXPECT_EQ(b[1], 0xEA);
    EXPECT_EQ(le(b, 2, 2), 43u);
    Bytes basic(b.begin() + 4, b.begin() + 47);
    // A basic header of 43 bytes is 30 fixed bytes, 11 name bytes and the two zeros that end the
    // name and the comment.
    EXPECT_EQ(basic[0], 30);
    EXPECT_EQ(std::string(basic.begin() + 30, basic.begin() + 41), "ARCHIVE.KOZ");
    EXPECT_EQ(basic[41], 0);
    EXPECT_EQ(basic[42], 0);
    EXPECT_EQ(le(b, 47, 4), crc32(basic));
    EXPECT_EQ(le(b, 51, 2), 0u);
}

TEST(ArchiveWriterTest, StoredFileCarriesItsSizesCrcAndData) {
    ArchiveWriter writer;
    Bytes data = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    writer.add_stored_file("F", data, 0x12345678, 0x21);
    writer.add_end_marker();
    const Bytes& b = writer.bytes();
    size_t basic = 4;
    EXPECT_EQ(b[basic + HDR_METHOD], 0);
    EXPECT_EQ(b[basic + HDR_FILE_TYPE], 0);
    EXPECT_EQ(le(b, basic + HDR_TIMESTAMP, 4), 0x12345678u);
    EXPECT_EQ(le(b, basic + HDR_COMPRESSED_SIZE, 4), 9u);
    EXPECT_EQ(le(b, basic + HDR_ORIGINAL_SIZE, 4), 9u);
    // 0xCBF43926 is the standard CRC-32 check value of "123456789".
    EXPECT_EQ(le(b, basic + HDR_DATA_CRC, 4), 0xCBF43926u);
    EXPECT_EQ(le(b, basic + HDR_ATTRIBUTES, 2), 0x21u);
    size_t data_at = 4 + 33 + 4 + 2;  // id and size, fixed part + "F" + two zeros, CRC, 0
    EXPECT_EQ(Bytes(b.begin() + data_at, b.begin() + data_at + 9), data);
    // The archive ends with the header id 0x60 0xEA and a zero basic size.
    EXPECT_EQ(Bytes(b.end() - 4, b.end()), (Bytes{0x60, 0xEA, 0, 0}));
}

TEST(ArchiveWriterTest, ExtendedHeadersAndRawHeaders) {
    ArchiveWriter writer;
    // The expected bytes read as follows: id, size 3, the three basic bytes, the CRC least
    // significant first, then the extended header as size 2, 9 9 and its CRC 04 03 02 01, and
    // finally the closing zero word.
    writer.add_raw_header({1, 2, 3}, 0xAABBCCDD, {{{9, 9}, 0x01020304}});
    EXPECT_EQ(writer.bytes(), (Bytes{0x60, 0xEA, 3, 0, 1, 2, 3, 0xDD, 0xCC, 0xBB, 0xAA,
                                     2, 0, 9, 9, 4, 3, 2, 1, 0, 0}));
}

TEST(ArchiveWriterTest, SelfExtractingFilePadsTheStub) {
    Bytes sfx = make_sfx({1, 2, 3}, 6, {7, 8});
    EXPECT_EQ(sfx, (Bytes{1, 2, 3, 0, 0, 0, 7, 8}));
    // The stub is three bytes long and cannot fit before offset 2, so the result is empty.
    EXPECT_TRUE(make_sfx({1, 2, 3}, 2, {7}).empty());
}

TEST(ArchiveWriterTest, DosTimestamp) {
    // 2024-02-29 13:45:58: date (44 << 9 | 2 << 5 | 29), time (13 << 11 | 45 << 5 | 29).
    EXPECT_EQ(dos_timestamp(2024, 2, 29, 13, 45, 58),
              static_cast<uint32_t>((44 << 9 | 2 << 5 | 29)) << 16 | (13 << 11 | 45 << 5 | 29));
    // 1970 is clamped to 1980, so the year field is 0 and the date keeps only month 1 and day 1:
    // 1<<5 | 1 = 33.
    EXPECT_EQ(dos_timestamp(1970, 1, 1, 0, 0, 0) >> 16, (1u << 5 | 1));
}

}  // namespace
}  // namespace koz::pack
