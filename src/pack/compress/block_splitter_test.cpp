// block_splitter_test.cpp - cuts land where the statistics change, and nowhere without cause.
#include "pack/compress/block_splitter.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

namespace koz::pack {
namespace {

// Makes `count` literal tokens drawn from [first, first + span) with a seeded generator, so every
// run sees the same data; the spans used here stay within a byte.
std::vector<Token> literals_from(uint32_t seed, size_t count, int first, int span) {
    std::mt19937 random(seed);
    std::vector<Token> tokens;
    for (size_t i = 0; i < count; ++i)
        tokens.push_back(literal_token(static_cast<uint8_t>(first + random() % span)));
    return tokens;
}

TEST(BlockSplitterTest, CutsWhereTheAlphabetChanges) {
    // 20000 lowercase letters, then 12000 bytes from 128 .. 227. The two alphabets share no
    // symbol, and with 1000-token granules the change falls exactly on a granule border.
    std::vector<Token> tokens = literals_from(1, 20000, 'a', 26);
    std::vector<Token> second = literals_from(2, 12000, 128, 100);
    tokens.insert(tokens.end(), second.begin(), second.end());
    // Both one exact try and four must keep the cut at 20000.
    for (size_t exact_tries : {1, 4}) {
        SCOPED_TRACE(exact_tries);
        std::vector<SymbolCounts> counts;
        std::vector<size_t> ends = split_blocks(tokens.data(), tokens.size(), 1000, &counts,
                                                DEFAULT_SPLIT_CUTS, exact_tries);
        // The change of alphabet is cut; further cuts are allowed only where they save bits.
        ASSERT_NE(std::find(ends.begin(), ends.end(), size_t{20000}), ends.end());
        EXPECT_EQ(ends.back(), tokens.size());
        ASSERT_EQ(counts.size(), ends.size());
        size_t begin = 0;
        // The counts returned must equal a direct count of each block's tokens.
        for (size_t b = 0; b < ends.size(); ++b) {
            SymbolCounts direct;
            count_symbols(tokens.data() + begin, ends[b] - begin, direct);
            EXPECT_EQ(memcmp(&direct, &counts[b], sizeof direct), 0) << "block " << b;
            begin = ends[b];
        }
        // The first block holds none of the high alphabet and the last holds none of the letters.
        EXPECT_EQ(counts.back().litlen['a'], 0u);
        EXPECT_EQ(counts.front().litlen[128], 0u);
        // Any cut beyond the one needed must pay: the blocks, each coded with its own code, must
        // cost fewer bits than the input as a single block.
        if (ends.size() > 2) {
            SymbolCounts whole;
            BlockCode code;
            count_symbols(tokens.data(), tokens.size(), whole);
            make_block_code(whole, code);
            uint64_t one_block = block_bits(whole, code);
            uint64_t chosen = 0;
            for (const SymbolCounts& c : counts) {
                make_block_code(c, code);
                chosen += block_bits(c, code);
            }
            EXPECT_LT(chosen, one_block);
        }
    }
}

TEST(BlockSplitterTest, KeepsUniformDataWholeAndCapsBlocksAt65536Symbols) {
    // Uniform random bytes give every stretch the same statistics, so no cut saves bits and the
    // input stays one block.
    std::vector<Token> uniform = literals_from(3, 40000, 0, 256);
    EXPECT_EQ(split_blocks(uniform.data(), uniform.size(), 1024), std::vector<size_t>{40000});
    EXPECT_EQ(split_blocks(uniform.data(), uniform.size(), 1024, nullptr, DEFAULT_SPLIT_CUTS, 4),
              std::vector<size_t>{40000});

    // 3 * MAX_BLOCK_SYMBOLS + 5 tokens need at least four blocks; uniform statistics allow at most
    // one more than that.
    std::vector<Token> large = literals_from(4, 3 * MAX_BLOCK_SYMBOLS + 5, 0, 256);
    std::vector<size_t> ends = split_blocks(large.data(), large.size(), 4096);
    size_t begin = 0;
    for (size_t end : ends) {
        EXPECT_GT(end, begin);
        EXPECT_LE(end - begin, static_cast<size_t>(MAX_BLOCK_SYMBOLS));
        begin = end;
    }
    EXPECT_EQ(begin, large.size());
    EXPECT_LE(ends.size(), 5u) << "uniform data needs no cuts beyond the forced ones";
}

// Sums each block's exact size under a code built from that block's own counts.
uint64_t exact_total(const std::vector<SymbolCounts>& counts) {
    uint64_t bits = 0;
    BlockCode code;
    for (const SymbolCounts& c : counts) {
        make_block_code(c, code);
        bits += block_bits(c, code);
    }
    return bits;
}

// Checks that ends increase and finish at the token count, that each block stays within
// MAX_BLOCK_SYMBOLS, and that each block's counts match its tokens.
void expect_counts_match(const std::vector<Token>& tokens, const std::vector<size_t>& ends,
                         const std::vector<SymbolCounts>& counts) {
    ASSERT_EQ(counts.size(), ends.size());
    ASSERT_EQ(ends.back(), tokens.size());
    size_t begin = 0;
    for (size_t b = 0; b < ends.size(); ++b) {
        ASSERT_GT(ends[b], begin);
        EXPECT_LE(ends[b] - begin, static_cast<size_t>(MAX_BLOCK_SYMBOLS));
        SymbolCounts direct;
        count_symbols(tokens.data() + begin, ends[b] - begin, direct);
        EXPECT_EQ(memcmp(&direct, &counts[b], sizeof direct), 0) << "block " << b;
        begin = ends[b];
    }
}

TEST(BlockSplitterTest, RefinedCutsMoveToTheChangeAndJoinLikeNeighbours) {
    // The alphabet changes at 20037, between granule borders; the cut moves next to it.
    std::vector<Token> tokens = literals_from(5, 20037, 'a', 26);
    std::vector<Token> second = literals_from(6, 11963, 128, 100);
    tokens.insert(tokens.end(), second.begin(), second.end());
    std::vector<SymbolCounts> counts;
    // With 1000-token granules the first cut can only fall on a multiple of 1000, such as 20000.
    // Shifts of 16, 16, 4 and 1 would bring it to 20037, and the test accepts 20033 .. 20041.
    std::vector<size_t> ends = split_blocks(tokens.data(), tokens.size(), 1000, &counts);
    uint64_t before = exact_total(counts);
    refine_cuts(tokens.data(), ends, counts);
    expect_counts_match(tokens, ends, counts);
    // Joins and shifts are taken only when the exact size drops, so the total can only fall or
    // stay the same.
    EXPECT_LE(exact_total(counts), before);
    bool near_change = false;
    for (size_t end : ends) near_change = near_change || (end >= 20033 && end <= 20041);
    EXPECT_TRUE(near_change);

    // Uniform data handed over in four blocks comes back as one.
    std::vector<Token> uniform = literals_from(7, 40000, 0, 256);
    std::vector<size_t> quarters = {10000, 20000, 30000, 40000};
    std::vector<SymbolCounts> quarter_counts(4);
    for (size_t b = 0; b < 4; ++b)
        count_symbols(uniform.data() + 10000 * b, 10000, quarter_counts[b]);
    // Each join leaves a block of at most 40000 tokens, within MAX_BLOCK_SYMBOLS. Because the
    // quarters share one statistic the joins keep paying until one block is left.
    refine_cuts(uniform.data(), quarters, quarter_counts);
    EXPECT_EQ(quarters, std::vector<size_t>{40000});
    expect_counts_match(uniform, quarters, quarter_counts);
}

TEST(BlockSplitterTest, NoTokensNoBlocks) {
    // With count 0 the function returns before reading tokens, so a null pointer is accepted.
    EXPECT_TRUE(split_blocks(nullptr, 0, 1024).empty());
}

}  // namespace
}  // namespace koz::pack
