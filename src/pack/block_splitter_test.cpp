// block_splitter_test.cpp - cuts land where the statistics change, and nowhere without cause.
#include "pack/block_splitter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace koz::pack {
namespace {

// Seeded so every run sees the same tokens: each byte is first plus random() % span, so first 'a'
// and span 26 give lowercase letters only.
std::vector<Token> literals_from(uint32_t seed, size_t count, int first, int span) {
    std::mt19937 random(seed);
    std::vector<Token> tokens;
    for (size_t i = 0; i < count; ++i) tokens.push_back(literal_token(static_cast<uint8_t>(first + random() % span)));
    return tokens;
}

// The 20000 letters and the 12000 bytes from 128 to 227 share no symbol, so the single cut must
// fall exactly at 20000.
TEST(BlockSplitterTest, CutsWhereTheAlphabetChanges) {
    std::vector<Token> tokens = literals_from(1, 20000, 'a', 26);
    std::vector<Token> second = literals_from(2, 12000, 128, 100);
    tokens.insert(tokens.end(), second.begin(), second.end());
    std::vector<SymbolCounts> counts;
    std::vector<size_t> ends = split_blocks(tokens.data(), tokens.size(), 1000, &counts);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0], 20000u);
    EXPECT_EQ(ends[1], tokens.size());
    ASSERT_EQ(counts.size(), 2u);
    // The two blocks' counts of 'a' must add up to the tally over all tokens: nothing is dropped
    // or counted twice.
    EXPECT_EQ(counts[0].litlen['a'] + counts[1].litlen['a'], [&] {
        uint32_t n = 0;
        for (const Token& t : tokens) n += t.symbol == 'a';
        return n;
    }());
    EXPECT_EQ(counts[1].litlen['a'], 0u);
    EXPECT_EQ(counts[0].litlen[128], 0u);
}

TEST(BlockSplitterTest, KeepsUniformDataWholeAndCapsBlocksAt65536Symbols) {
    std::vector<Token> uniform = literals_from(3, 40000, 0, 256);
    EXPECT_EQ(split_blocks(uniform.data(), uniform.size(), 1024), std::vector<size_t>{40000});

    // 3 * MAX_BLOCK_SYMBOLS + 5 tokens need at least four blocks under the cap; five are allowed.
    std::vector<Token> large = literals_from(4, 3 * MAX_BLOCK_SYMBOLS + 5, 0, 256);
    std::vector<size_t> ends = split_blocks(large.data(), large.size(), 4096);
    // Each block must be non-empty and within the cap, and the last end must reach the token
    // count.
    size_t begin = 0;
    for (size_t end : ends) {
        EXPECT_GT(end, begin);
        EXPECT_LE(end - begin, static_cast<size_t>(MAX_BLOCK_SYMBOLS));
        begin = end;
    }
    EXPECT_EQ(begin, large.size());
    EXPECT_LE(ends.size(), 5u) << "uniform data needs no cuts beyond the forced ones";
}

// Empty input gives no ends at all, not one empty block.
TEST(BlockSplitterTest, NoTokensNoBlocks) {
    EXPECT_TRUE(split_blocks(nullptr, 0, 1024).empty());
}

}  // namespace
}  // namespace koz::pack
