// bit_writer_test.cpp - field order and the final padding of the encoder's bit writer.
#include "pack/compress/bit_writer.h"

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

TEST(PackBitWriterTest, PacksFieldsHighBitFirstAcrossBytesAndPadsWithZeros) {
    BitWriter out;
    out.put(0b101, 3);        // 101
    out.put(0, 0);            // nothing
    out.put(0b11110000, 8);   // 11110000, straddling the first byte
    out.put(0x1FFFF, 17);     // 17 ones
    out.put(0xABCDEF12, 32);  // a whole 32-bit field
    EXPECT_EQ(out.bit_count(), 60u);
    std::vector<uint8_t> bytes = out.finish();
    // 10111110 00011111 11111111, then the last four ones and the nibbles of 0xABCDEF12
    // shifted by four, and four padding zeros.
    const std::vector<uint8_t> expected = {0xBE, 0x1F, 0xFF, 0xFA, 0xBC, 0xDE, 0xF1, 0x20};
    EXPECT_EQ(bytes, expected);
}

}  // namespace
}  // namespace koz::pack
