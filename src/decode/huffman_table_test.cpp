// huffman_table_test.cpp - the table builder against a slow reference, and its refusals.
#include "decode/huffman_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "archive/reader.h"
#include "stream_builder.h"
#include "decode/bit_input.h"
#include "decode/code_tables.h"
#include "decode_harness.h"
#include "koz_test_support.h"

namespace koz {
namespace {

// A value no build writes in these tests, yet a valid node number, so that a later test that
// walks stale entries stays inside the arrays.
constexpr uint16_t SENTINEL = 1000;

// For every 16-bit look-ahead, the symbol whose code begins it, found the slow way: each code
// claims every look-ahead that starts with it. -1 where no code does.
std::vector<int> reference_decode(const std::vector<uint8_t>& lengths) {
    std::vector<int> symbol_of(65536, -1);
    std::vector<uint32_t> codes = test::canonical_codes(lengths);
    for (size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        int length = lengths[symbol];
        if (length == 0) continue;
        uint32_t first = codes[symbol] << (16 - length), last = first + (1u << (16 - length));
        for (uint32_t bits = first; bits < last; ++bits) symbol_of[bits] = (int)symbol;
    }
    return symbol_of;
}

// A random complete code: split random leaves of a one-leaf tree until there are `used`
// leaves, then give their depths to `used` random symbols.
std::vector<uint8_t> random_complete_lengths(std::mt19937& random, int symbol_count, int used) {
    std::vector<int> leaves = {0};
    while ((int)leaves.size() < used) {
        size_t pick = random() % leaves.size();
        if (leaves[pick] == MAX_CODE_LENGTH) continue;
        leaves.push_back(++leaves[pick]);
    }
    std::vector<int> symbols(symbol_count);
    for (int i = 0; i < symbol_count; ++i) symbols[i] = i;
    std::shuffle(symbols.begin(), symbols.end(), random);
    std::vector<uint8_t> lengths(symbol_count, 0);
    for (int i = 0; i < used; ++i) lengths[symbols[i]] = (uint8_t)leaves[i];
    return lengths;
}

// decode_symbol on a look-ahead set by hand; the bits after it are zeros.
uint16_t decode_bits(uint16_t bits, const uint16_t* table, uint16_t table_bits,
                     uint16_t symbol_count, const uint8_t* lengths) {
    bit_input.data_left = 0;
    bit_input.left = 0;
#if KOZ_FAST_PATHS
    bit_input.bits = (uint64_t)bits << 48;
    bit_input.count = 64;
#else
    bit_input.feed_byte = 0;
    bit_input.feed_bits_left = 0;
    bit_input.upcoming = bits;
#endif
    return decode_symbol(table, table_bits, symbol_count, lengths);
}

void check_against_reference(const std::vector<uint8_t>& lengths, uint16_t table_bits,
                             uint16_t* table) {
    build_decode_table((int16_t)lengths.size(), lengths.data(), table_bits, table,
                       (uint16_t)(1u << table_bits));
    std::vector<int> expected = reference_decode(lengths);
    for (uint32_t bits = 0; bits < 65536; ++bits) {
        uint16_t symbol = decode_bits((uint16_t)bits, table, table_bits,
                                      (uint16_t)lengths.size(), lengths.data());
        ASSERT_EQ(symbol, expected[bits]) << "look-ahead " << bits;
        ASSERT_EQ(look_ahead(), (uint16_t)(bits << lengths[symbol])) << "look-ahead " << bits;
    }
}

class BuildDecodeTable : public testing::Test {
protected:
    void TearDown() override {
        std::fill(std::begin(zero_branch), std::end(zero_branch), 0);
        std::fill(std::begin(one_branch), std::end(one_branch), 0);
    }
};

test::Outcome build_captured(const std::vector<uint8_t>& lengths, uint16_t table_bits,
                             uint16_t* table) {
    return test::run_captured([&] {
        build_decode_table((int16_t)lengths.size(), lengths.data(), table_bits, table,
                           (uint16_t)(1u << table_bits));
        return 0;
    });
}

TEST_F(BuildDecodeTable, ShortCodesFillTheirTableSpans) {
    std::fill(std::begin(zero_branch), std::end(zero_branch), SENTINEL);
    std::fill(std::begin(one_branch), std::end(one_branch), SENTINEL);
    uint16_t table[256];
    std::fill(std::begin(table), std::end(table), SENTINEL);
    const uint8_t lengths[4] = {2, 1, 3, 3};       // codes 10, 0, 110, 111
    build_decode_table(4, lengths, 8, table, 256);
    for (int i = 0; i < 256; ++i) {
        int expected = i < 128 ? 1 : i < 192 ? 0 : i < 224 ? 2 : 3;
        ASSERT_EQ(entry_symbol(table[i]), expected) << "entry " << i;
    }
    for (int i = 0; i < TREE_ARRAY_SIZE; ++i) {   // no node made
        ASSERT_EQ(zero_branch[i], SENTINEL);
        ASSERT_EQ(one_branch[i], SENTINEL);
    }
}

TEST_F(BuildDecodeTable, AllZeroLengthsChangeNothing) {
    std::fill(std::begin(zero_branch), std::end(zero_branch), SENTINEL);
    std::fill(std::begin(one_branch), std::end(one_branch), SENTINEL);
    std::vector<uint16_t> table(4096);
    for (size_t i = 0; i < table.size(); ++i) table[i] = (uint16_t)(i * 3);
    std::vector<uint16_t> before = table;
    std::vector<uint8_t> lengths(510, 0);
    build_decode_table(510, lengths.data(), 12, table.data(), 4096);
    // The fast build drops the lengths the entries carry, as the lengths now say 0 for all.
    for (uint16_t& entry : before) entry = entry_symbol(entry);
    EXPECT_EQ(table, before);
    for (int i = 0; i < TREE_ARRAY_SIZE; ++i) {
        ASSERT_EQ(zero_branch[i], SENTINEL);
        ASSERT_EQ(one_branch[i], SENTINEL);
    }
}

// One code per length from 1 to 15 and two of 16: the codes of 13 to 16 bits share the last
// table entry, which leads through the nodes 510, 511, 512 and 513.
TEST_F(BuildDecodeTable, LongCodesGoThroughNodesFromTheSymbolCount) {
    std::vector<uint8_t> lengths(510, 0);
    for (int length = 1; length <= 15; ++length) lengths[length * 30] = (uint8_t)length;
    lengths[500] = 16;                             // code 1111111111111110
    lengths[509] = 16;                             // code 1111111111111111
    std::vector<uint16_t> table(4096, SENTINEL);
    build_decode_table(510, lengths.data(), 12, table.data(), 4096);
    EXPECT_EQ(entry_symbol(table[0xFFE]), 12 * 30);  // the 12-bit code 111111111110
    EXPECT_EQ(table[0xFFF], long_code_entry(510));
    EXPECT_EQ(zero_branch[510], 13 * 30);
    EXPECT_EQ(one_branch[510], 511);
    EXPECT_EQ(zero_branch[511], 14 * 30);
    EXPECT_EQ(one_branch[511], 512);
    EXPECT_EQ(zero_branch[512], 15 * 30);
    EXPECT_EQ(one_branch[512], 513);
    EXPECT_EQ(zero_branch[513], 500);
    EXPECT_EQ(one_branch[513], 509);
    check_against_reference(lengths, 12, table.data());
}

TEST_F(BuildDecodeTable, AgreesWithTheReferenceOnRandomCodes) {
    std::mt19937 random(2024);
    std::vector<uint16_t> litlen(4096), small(256);
    for (int round = 0; round < 12; ++round) {
        int used = 2 + (int)(random() % 509);
        check_against_reference(random_complete_lengths(random, 510, used), 12, litlen.data());
        for (int gap_round = 0; gap_round < 2; ++gap_round) {
            int count = gap_round ? 17 : 19;
            int small_used = 2 + (int)(random() % (count - 1));
            check_against_reference(random_complete_lengths(random, count, small_used), 8,
                                    small.data());
        }
        if (HasFatalFailure()) return;
    }
}

TEST_F(BuildDecodeTable, RefusesImpossibleLengths) {
    struct Case {
        const char* what;
        std::vector<uint8_t> lengths;
        uint16_t table_bits;
    };
    std::vector<Case> cases = {
        {"one code of length 1 (half the code space)", {1}, 8},
        {"three codes of length 2", {2, 2, 2, 0, 0}, 8},
        {"four codes of length 1: complete modulo 2^16, but past the table", {1, 1, 1, 1}, 8},
        {"an over-full short code", std::vector<uint8_t>(19, 4), 8},
        {"an under-full long code", std::vector<uint8_t>(510, 9), 12},
    };
    std::vector<uint16_t> table(4096);
    for (const Case& c : cases) {
        test::Outcome outcome = build_captured(c.lengths, c.table_bits, table.data());
        EXPECT_EQ(outcome.status, 2) << c.what;
        EXPECT_EQ(outcome.out, "\r\nBad file data\r\n") << c.what;
    }
}

// With the decoder's own symbol counts a length array that passes both tests never needs
// TREE_ARRAY_SIZE nodes; a larger count shows that the builder stops before the child arrays'
// end all the same (AddressSanitizer would see a write past them).
TEST_F(BuildDecodeTable, StopsBeforeRunningOutOfNodes) {
    std::vector<uint8_t> lengths(1000, 10);
    std::fill(lengths.begin(), lengths.begin() + 24, 9);   // 24 x 2^7 + 976 x 2^6 = 2^16
    std::vector<uint16_t> table(256);
    test::Outcome outcome = build_captured(lengths, 8, table.data());
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "\r\nBad file data\r\n");
}

}  // namespace
}  // namespace koz
