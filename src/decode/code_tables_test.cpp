// code_tables_test.cpp - the small length form, zero runs, single values, and decode_symbol.
#include "decode/code_tables.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "archive/reader.h"
#include "stream_builder.h"
#include "decode/bit_input.h"
#include "decode/huffman_table.h"
#include "decode_harness.h"
#include "koz_test_support.h"

namespace koz {
namespace {

using test::StreamBuilder;
using test::EntryFile;

// A 16-bit marker after the fields under test shows that exactly their bits were taken.
constexpr uint16_t MARK = 0xC3A5;

TEST(ReadSmallLengths, ThreeLengthsThenAZeroRun) {
    StreamBuilder bits;
    bits.put(3, 5);                                // count 3
    bits.put(1, 3);                                // length 1
    bits.put(2, 3);                                // length 2
    bits.put(2, 3);                                // length 2
    bits.put(3, 2);                                // zero run of 3, read although count is 3
    bits.put(MARK, 16);
    EntryFile entry(bits.bytes());
    start_bit_input();
    read_small_lengths(CODELEN_SYMBOLS, 5, 3);
    std::vector<uint8_t> expected(19, 0);
    expected[0] = 1;
    expected[1] = 2;
    expected[2] = 2;
    EXPECT_EQ(std::vector<uint8_t>(small_lengths, small_lengths + 19), expected);
    EXPECT_EQ(take_bits(16), MARK);
    EXPECT_EQ(entry_symbol(small_table[0x00]), 0); // codes 0, 10, 11
    EXPECT_EQ(entry_symbol(small_table[0x80]), 1);
    EXPECT_EQ(entry_symbol(small_table[0xC0]), 2);
}

TEST(ReadSmallLengths, ZeroRunCarriesPastTheCount) {
    StreamBuilder bits;
    bits.put(5, 5);                                // count 5
    bits.put(1, 3);                                // lengths 1, 2, 2
    bits.put(2, 3);
    bits.put(2, 3);
    bits.put(3, 2);                                // zeros at 3, 4, 5: i = 6, past the count
    bits.put(MARK, 16);
    EntryFile entry(bits.bytes());
    start_bit_input();
    std::fill(std::begin(small_lengths), std::end(small_lengths), 9);
    read_small_lengths(CODELEN_SYMBOLS, 5, 3);
    EXPECT_EQ(take_bits(16), MARK);                // no further length was read
    EXPECT_EQ(small_lengths[0], 1);
    for (int i = 3; i < 19; ++i) EXPECT_EQ(small_lengths[i], 0) << i;
}

TEST(ReadSmallLengths, EscapedLengthsSevenAndSixteen) {
    // A complete code of 17 symbols: one code each of lengths 1 to 15, two of 16.
    std::vector<uint8_t> lengths(17);
    for (int i = 0; i < 15; ++i) lengths[i] = (uint8_t)(i + 1);
    lengths[15] = lengths[16] = 16;
    StreamBuilder bits;
    bits.put(17, 5);                               // count 17
    for (uint8_t length : lengths) {
        if (length < 7) {
            bits.put(length, 3);
        } else {
            bits.put(7, 3);                        // 111
            bits.put((1u << (length - 7)) - 1, length - 7);   // one 1 per step above 7
            bits.put(0, 1);                        // closing 0
        }
    }
    size_t header_bits = bits.bit_count();
    EXPECT_EQ(header_bits, 5 + 6 * 3 + (4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12) + 2 * 13);
    bits.put(MARK, 16);
    EntryFile entry(bits.bytes());
    start_bit_input();
    read_small_lengths(GAP_SYMBOLS, 5, NO_ZERO_RUN);
    EXPECT_EQ(std::vector<uint8_t>(small_lengths, small_lengths + 17), lengths);
    EXPECT_EQ(take_bits(16), MARK);
}

TEST(ReadSmallLengths, SingleValueFillsTheTableAndTakesNoBits) {
    StreamBuilder bits;
    bits.put(0, 5);                                // count 0: single-value form
    bits.put(5, 5);                                // value 5
    bits.put(MARK, 16);
    EntryFile entry(bits.bytes());
    start_bit_input();
    read_small_lengths(GAP_SYMBOLS, 5, NO_ZERO_RUN);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(small_table[i], 5);
    for (int i = 0; i < 17; ++i) ASSERT_EQ(small_lengths[i], 0);
    EXPECT_EQ(decode_symbol(small_table, SMALL_TABLE_BITS, GAP_SYMBOLS, small_lengths), 5);
    EXPECT_EQ(take_bits(16), MARK);
}

TEST(ReadLitlenLengths, RunsOfBothKindsAndARunEndingTheArray) {
    // Code-length code: symbols 1, 2 and 3 (run of 3..18, run of 20..531, length 1).
    std::vector<uint8_t> codelen(19, 0);
    codelen[1] = 2;
    codelen[2] = 2;
    codelen[3] = 1;                                // codes: 3 = 0, 1 = 10, 2 = 11
    StreamBuilder bits;
    bits.put(4, 5);                                // code-length code: count 4
    bits.put(0, 3);                                // length 0
    bits.put(2, 3);                                // length 2
    bits.put(2, 3);                                // length 2
    bits.put(0, 2);                                // no zero run
    bits.put(1, 3);                                // length 1
    bits.put(300, 9);                              // literal/length code: count 300
    bits.put(0b10, 2);                             // symbol 1: run of
    bits.put(15, 4);                               //   18 zeros (0 .. 17)
    bits.put(0b0, 1);                              // symbol 3: length 1 at 18
    bits.put(0b11, 2);                             // symbol 2: run of
    bits.put(100, 9);                              //   120 zeros (19 .. 138)
    bits.put(0b0, 1);                              // symbol 3: length 1 at 139
    bits.put(0b11, 2);                             // symbol 2: run of
    bits.put(511, 9);                              //   531 zeros would pass 510: ...
    EntryFile bad(bits.bytes());
    start_bit_input();
    read_small_lengths(CODELEN_SYMBOLS, 5, 3);
    test::Outcome outcome = test::run_captured([] {
        read_litlen_lengths();
        return 0;
    });
    EXPECT_EQ(outcome.status, 2);                  // ... so it is refused
    EXPECT_EQ(outcome.out, "\r\nBad file data\r\n");

    StreamBuilder good;
    good.put(4, 5);
    good.put(0, 3);
    good.put(2, 3);
    good.put(2, 3);
    good.put(0, 2);
    good.put(1, 3);
    good.put(300, 9);                              // count 300
    good.put(0b10, 2);
    good.put(15, 4);                               // 18 zeros
    good.put(0b0, 1);                              // length 1 at 18
    good.put(0b11, 2);
    good.put(100, 9);                              // 120 zeros
    good.put(0b0, 1);                              // length 1 at 139
    good.put(0b11, 2);
    good.put(350, 9);                              // 370 zeros: 140 .. 509, past the count
    good.put(MARK, 16);
    EntryFile entry(good.bytes());
    start_bit_input();
    read_small_lengths(CODELEN_SYMBOLS, 5, 3);
    read_litlen_lengths();
    EXPECT_EQ(take_bits(16), MARK);
    for (int i = 0; i < LITLEN_SYMBOLS; ++i)
        ASSERT_EQ(litlen_lengths[i], (i == 18 || i == 139) ? 1 : 0) << i;
    EXPECT_EQ(entry_symbol(litlen_table[0x000]), 18);
    EXPECT_EQ(entry_symbol(litlen_table[0x800]), 139);
}

TEST(ReadLitlenLengths, SingleValueDecodesEverywhereWithoutBits) {
    StreamBuilder bits;
    bits.put(0, 5);                                // code-length code: single value
    bits.put(0, 5);                                //   0
    bits.put(0, 9);                                // literal/length code: single value
    bits.put(65, 9);                               //   65
    bits.put(MARK, 16);
    EntryFile entry(bits.bytes());
    start_bit_input();
    read_small_lengths(CODELEN_SYMBOLS, 5, 3);
    read_litlen_lengths();
    for (int i = 0; i < LITLEN_TABLE_ENTRIES; ++i) ASSERT_EQ(litlen_table[i], 65);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(decode_symbol(litlen_table, LITLEN_TABLE_BITS, LITLEN_SYMBOLS,
                                litlen_lengths), 65);
    EXPECT_EQ(take_bits(16), MARK);
}

// Entries left from earlier codes can lead a walk in a circle; it ends when the look-ahead has
// no more bits to test, whatever the tables hold.
TEST(DecodeSymbol, WalkEndsWhenTheLookAheadRunsOut) {
    std::vector<uint16_t> table(LITLEN_TABLE_ENTRIES, long_code_entry(600));
    zero_branch[600] = one_branch[600] = 600;      // a node that leads to itself
    test::Outcome outcome = test::run_captured([&] {
        return (int)decode_symbol(table.data(), LITLEN_TABLE_BITS, LITLEN_SYMBOLS,
                                  litlen_lengths);
    });
    zero_branch[600] = one_branch[600] = 0;
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "\r\nBad file data\r\n");
}

}  // namespace
}  // namespace koz
