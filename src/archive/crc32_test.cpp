// Tests of the CRC-32: known values, and the four-bytes-per-step fold against a plain
// bit-by-bit reference for every short length and alignment.
#include "archive/crc32.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace koz {
namespace {

// Bit by bit with no tables, so it checks the table-driven and folding paths independently; it
// starts at 0xFFFFFFFF and returns the complement, as the stored CRCs are compared.
uint32_t reference_crc(const uint8_t* data, size_t size) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        c ^= data[i];
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// running_crc is the shared accumulator, so it is reset before each text; the size is cut to
// uint16_t, which holds only because every text here is short.
uint32_t crc_of(const std::string& text) {
    running_crc = 0xFFFFFFFFu;
    crc32_update(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
    return ~running_crc;
}

class Crc32Test : public ::testing::Test {
protected:
    // Every CRC call reads the tables, and in the carry-less build this also sets crc32_carryless,
    // so the tables must be built before each test.
    void SetUp() override { crc32_make_table(); }
};

TEST_F(Crc32Test, KnownValues) {
    EXPECT_EQ(crc32_table[0], 0u);
    EXPECT_EQ(crc32_table[1], 0x77073096u);
    EXPECT_EQ(crc32_table[255], 0x2D02EF8Du);
    EXPECT_EQ(crc_of(""), 0u);  // the untouched start value complements to 0
    EXPECT_EQ(crc_of("a"), 0xE8B7BE43u);
    EXPECT_EQ(crc_of("123456789"), 0xCBF43926u);
    EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339u);
}

TEST_F(Crc32Test, FoldEqualsBytewiseForEveryLengthAndAlignment) {
    std::mt19937 random(7);
    // Eight spare bytes let every alignment from 0 to 7 still take a full 256 bytes.
    std::vector<uint8_t> data(256 + 8);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    for (size_t align = 0; align < 8; ++align) {
        for (size_t length = 0; length <= 256; ++length) {
            const uint8_t* start = data.data() + align;
            running_crc = 0xFFFFFFFFu;
            crc32_update(start, static_cast<uint16_t>(length));
            ASSERT_EQ(~running_crc, reference_crc(start, length))
                << "alignment " << align << ", length " << length;
            // The same bytes through crc32_extend with the caller's accumulator, which must agree
            // with the running_crc path.
            ASSERT_EQ(~crc32_extend(0xFFFFFFFFu, start, static_cast<uint16_t>(length)),
                      reference_crc(start, length));
        }
    }
}

#if KOZ_CRC_CARRYLESS
// The carry-less fold takes runs of 64 bytes or more: it must give the tables' CRC on every
// length around its steps (64, 16) and every alignment, from any accumulator.
TEST_F(Crc32Test, CarrylessFoldEqualsTables) {
    if (!crc32_carryless) GTEST_SKIP() << "the processor has no carry-less multiplication";
    std::mt19937 random(11);
    std::vector<uint8_t> data(2048 + 16);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    for (size_t align = 0; align < 16; ++align) {
        // Every length up to 300 covers each remainder around the 64- and 16-byte steps; the step
        // of 37 then reaches 2048 quickly.
        for (size_t length = 0; length <= 2048; length += (length < 300 ? 1 : 37)) {
            const uint8_t* start = data.data() + align;
            // The fold XORs the accumulator into its first lane, so it must agree for any start
            // value, not only 0xFFFFFFFF.
            for (uint32_t accumulator : {0xFFFFFFFFu, 0u, static_cast<uint32_t>(random())}) {
                // Switching the flag sends the same call through the fold, then through the
                // tables; it is set back to 1 for the next round.
                crc32_carryless = 1;
                uint32_t fast = crc32_extend(accumulator, start, static_cast<uint16_t>(length));
                crc32_carryless = 0;
                uint32_t tables = crc32_extend(accumulator, start, static_cast<uint16_t>(length));
                crc32_carryless = 1;
                ASSERT_EQ(fast, tables) << "alignment " << align << ", length " << length;
            }
        }
    }
    // The largest count, all zeros and all ones.
    for (uint8_t fill : {0x00, 0xFF}) {
        std::vector<uint8_t> block(65535, fill);
        // For 65535, the fold takes 65520 bytes and the tables take the last 15: one eight-byte
        // step, one four-byte step, then 3 single bytes.
        uint32_t fast = crc32_extend(0xFFFFFFFFu, block.data(), 65535);
        crc32_carryless = 0;
        uint32_t tables = crc32_extend(0xFFFFFFFFu, block.data(), 65535);
        crc32_carryless = 1;
        EXPECT_EQ(fast, tables);
        EXPECT_EQ(~fast, reference_crc(block.data(), block.size()));
    }
}
#endif

TEST_F(Crc32Test, PiecesFoldLikeOneBlock) {
    std::vector<uint8_t> data(65535);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + (i >> 8));
    uint32_t whole = reference_crc(data.data(), data.size());
    running_crc = 0xFFFFFFFFu;
    crc32_update(data.data(), 65535);  // the largest count
    EXPECT_EQ(~running_crc, whole);
    running_crc = 0xFFFFFFFFu;
    // The pieces run 1, 4, 13, 40, 121, 364, 96, and so on, all at most 997, so the cuts land at
    // uneven offsets; the last piece is trimmed to what remains.
    for (size_t at = 0, piece = 1; at < data.size(); at += piece, piece = piece * 3 % 997 + 1) {
        size_t size = std::min(piece, data.size() - at);
        crc32_update(data.data() + at, static_cast<uint16_t>(size));
    }
    EXPECT_EQ(~running_crc, whole);
}

}  // namespace
}  // namespace koz
