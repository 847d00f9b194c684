// huffman_test.cpp - the length-limited code builder against the stub's table builder.
#include "pack/compress/huffman.h"

#include <gtest/gtest.h>

#include <queue>
#include <random>
#include <vector>

#include "base/format.h"
#include "decode/huffman_table.h"
#include "test_process.h"

namespace koz::pack {
namespace {

// Kraft sum in units of 2^-16: a code of length n adds 2^(16-n), and a complete code sums to
// 65536; for example, lengths 1, 2, 2 give 32768 + 16384 + 16384. Length 0 adds nothing.
uint64_t kraft_sum(const std::vector<uint8_t>& lengths) {
    uint64_t sum = 0;
    for (uint8_t n : lengths)
        if (n) sum += uint64_t{1} << (16 - n);
    return sum;
}

// Cost of an unrestricted Huffman code, by the textbook priority queue.
uint64_t plain_huffman_cost(const std::vector<uint32_t>& frequencies) {
    std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> queue;
    for (uint32_t f : frequencies)
        if (f) queue.push(f);
    // Each merge adds the merged weight, and the total equals the sum of frequency times depth.
    // For 1, 1, 2 the merges cost 2 and then 4, which is 6, as depths 2, 2, 1 give. With fewer
    // than two nonzero frequencies the cost is 0.
    uint64_t cost = 0;
    while (queue.size() > 1) {
        uint64_t a = queue.top();
        queue.pop();
        uint64_t b = queue.top();
        queue.pop();
        cost += a + b;
        queue.push(a + b);
    }
    return cost;
}

// Looks up every symbol's canonical code in a table built by the stub's builder.
void expect_table_decodes(const std::vector<uint8_t>& lengths, const std::vector<uint16_t>& codes,
                          int table_bits) {
    std::vector<uint16_t> table(size_t{1} << table_bits);
    const int count = static_cast<int>(lengths.size());
    ASSERT_NO_THROW(build_decode_table(static_cast<int16_t>(count), lengths.data(),
                                       static_cast<uint16_t>(table_bits), table.data(),
                                       static_cast<uint16_t>(table.size())));
    for (int s = 0; s < count; ++s) {
        int n = lengths[s];
        if (n == 0) continue;
        // The first table_bits bits of the left-aligned code pick the entry. A short code yields
        // its symbol there; a longer one yields a node that the loop walks one bit at a time,
        // through zero_branch or one_branch, until a value below count comes out.
        uint32_t aligned = uint32_t{codes[s]} << (16 - n);  // left-aligned in 16 bits
        uint16_t entry = table[aligned >> (16 - table_bits)];
        uint32_t v = (entry & LONG_CODE) ? entry_node(entry) : entry_symbol(entry);
        for (uint32_t mask = 1u << (15 - table_bits); v >= static_cast<uint32_t>(count);
             mask >>= 1) {
            // The mask reaching zero means the code is not resolved within 16 bits; the assertion
            // then ends only this helper.
            ASSERT_NE(mask, 0u) << "walk ran out of bits for symbol " << s;
            v = (aligned & mask) ? one_branch[v] : zero_branch[v];
        }
        EXPECT_EQ(v, static_cast<uint32_t>(s)) << "length " << n;
    }
}

struct Case {
    const char* name;
    int count;
    int limit;
    int table_bits;
};

TEST(HuffmanTest, RandomFrequencySetsGiveCompleteLimitedCodesTheStubAccepts) {
    const Case cases[] = {
        {"literal/length", LITLEN_SYMBOLS, 16, LITLEN_TABLE_BITS},
        {"gap", GAP_SYMBOLS, 16, SMALL_TABLE_BITS},
        {"code-length, tight limit", CODELEN_SYMBOLS, 5, SMALL_TABLE_BITS},
        {"literal/length, limit 9", LITLEN_SYMBOLS, 9, LITLEN_TABLE_BITS},
    };
    std::mt19937 random(1234);
    for (const Case& c : cases) {
        for (int round = 0; round < 60; ++round) {
            std::vector<uint32_t> frequencies(c.count, 0);
            int shape = round % 4;
            for (int s = 0; s < c.count; ++s) {
                uint32_t r = random();
                if (shape == 0) frequencies[s] = r % 1000;                           // flat
                if (shape == 1) frequencies[s] = (r % 3 == 0) ? 0 : 1u << (r % 24);  // very skewed
                if (shape == 2) frequencies[s] = (r % 5 == 0) ? r % 50 : 0;          // sparse
                if (shape == 3) frequencies[s] = r % 7 == 0 ? 1 : 0;                 // few, equal
            }
            // The bump makes sure at least one symbol occurs, and it may give a zero-frequency
            // symbol a count of one.
            frequencies[random() % c.count] += 1;  // at least one symbol
            std::vector<uint8_t> lengths(c.count);
            int used = build_code_lengths(frequencies.data(), c.count, c.limit, lengths.data());
            int expected_used = 0;
            for (uint32_t f : frequencies) expected_used += f != 0;
            ASSERT_EQ(used, expected_used) << c.name;
            // With fewer than two symbols, every length must be 0, because the single-value form
            // carries a lone symbol.
            if (used < 2) {
                EXPECT_EQ(kraft_sum(lengths), 0u) << c.name << ": a lone symbol gets no code";
                continue;
            }
            uint64_t cost = 0;
            for (int s = 0; s < c.count; ++s) {
                ASSERT_EQ(frequencies[s] == 0, lengths[s] == 0) << c.name << " symbol " << s;
                ASSERT_LE(lengths[s], c.limit) << c.name;
                cost += uint64_t{frequencies[s]} * lengths[s];
            }
            // Complete codes fill the 16-bit space exactly, and a length-limited code can never
            // cost less than the unlimited optimum.
            ASSERT_EQ(kraft_sum(lengths), 65536u) << c.name << " round " << round;
            EXPECT_GE(cost, plain_huffman_cost(frequencies)) << c.name;
            std::vector<uint16_t> codes(c.count);
            assign_codes(lengths.data(), c.count, codes.data());
            expect_table_decodes(lengths, codes, c.table_bits);
        }
    }
}

TEST(HuffmanTest, UnlimitedCodesAreOptimal) {
    std::mt19937 random(99);
    for (int round = 0; round < 50; ++round) {
        std::vector<uint32_t> frequencies(60);
        for (uint32_t& f : frequencies) f = random() % 500;
        std::vector<uint8_t> lengths(60);
        // The two-queue depths must cost exactly what the priority queue's merges cost, even where
        // ties give individual lengths that differ.
        build_code_lengths(frequencies.data(), 60, 16, lengths.data());
        uint64_t cost = 0;
        for (int s = 0; s < 60; ++s) cost += uint64_t{frequencies[s]} * lengths[s];
        EXPECT_EQ(cost, plain_huffman_cost(frequencies));
    }
}

TEST(HuffmanTest, FibonacciFrequenciesAreCutTo16BitsAndStayComplete) {
    // Unlimited, these would need codes of up to 29 bits.
    std::vector<uint32_t> frequencies(LITLEN_SYMBOLS, 0);
    uint32_t a = 1, b = 1;
    // Thirty Fibonacci frequencies sit at symbols 0, 7, ..., 203, so the alphabet needs more than
    // 203 symbols.
    for (int s = 0; s < 30; ++s) {
        frequencies[s * 7] = a;
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::vector<uint8_t> lengths(LITLEN_SYMBOLS);
    build_code_lengths(frequencies.data(), LITLEN_SYMBOLS, 16, lengths.data());
    EXPECT_EQ(kraft_sum(lengths), 65536u);
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), 16);
    std::vector<uint16_t> codes(LITLEN_SYMBOLS);
    assign_codes(lengths.data(), LITLEN_SYMBOLS, codes.data());
    expect_table_decodes(lengths, codes, LITLEN_TABLE_BITS);
}

TEST(HuffmanTest, CanonicalCodesFollowTheStubsOrder) {
    // Lengths 2, 1, 3, 3 give symbol 1 the code 0, symbol 0 10, symbols 2 and 3 110 and 111.
    const uint8_t lengths[4] = {2, 1, 3, 3};
    uint16_t codes[4];
    // The counts per length are 1, 1 and 2, so the first codes are 0 for length 1, (0+1)<<1 = 2
    // (10) for length 2 and (2+1)<<1 = 6 (110) for length 3, the last then rising to 111.
    assign_codes(lengths, 4, codes);
    EXPECT_EQ(codes[0], 0b10);
    EXPECT_EQ(codes[1], 0b0);
    EXPECT_EQ(codes[2], 0b110);
    EXPECT_EQ(codes[3], 0b111);
}

}  // namespace
}  // namespace koz::pack
