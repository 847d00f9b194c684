// block_writer_test.cpp - block layouts written from hand-made token lists, read back by the
// reference decoder and by the stub's decoder.
#include "pack/compress/block_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decode_harness.h"
#include "reference_decoder.h"

namespace koz::pack {
namespace {

using Blocks = std::vector<std::vector<Token>>;

// limit_tries 0 gives the plainest header; more also re-cuts the zero runs of the lengths,
// which may never make a block larger.
std::vector<uint8_t> write_blocks(const Blocks& blocks, int limit_tries) {
    BitWriter out;
    for (const std::vector<Token>& tokens : blocks) {
        SymbolCounts counts;
        BlockCode code;
        count_symbols(tokens.data(), tokens.size(), counts);
        make_block_code(counts, code);
        uint64_t plain_bits = block_bits(counts, code);
        make_block_code(counts, code, limit_tries);
        uint64_t before = out.bit_count();
        write_block(out, tokens.data(), tokens.size(), code);
        EXPECT_EQ(out.bit_count() - before, block_bits(counts, code)) << "size estimate";
        EXPECT_LE(block_bits(counts, code), plain_bits) << "limit tries " << limit_tries;
    }
    return out.finish();
}

std::vector<uint8_t> expand(const Blocks& blocks) {
    std::vector<uint8_t> bytes;
    for (const std::vector<Token>& tokens : blocks) {
        for (Token t : tokens) {
            if (t.symbol < 256) {
                bytes.push_back(static_cast<uint8_t>(t.symbol));
                continue;
            }
            for (int k = 0; k < t.symbol - MATCH_SYMBOL_BASE; ++k)
                bytes.push_back(bytes[bytes.size() - t.gap - 1]);
        }
    }
    return bytes;
}

// Stats of the plainest header's stream.
test::ReferenceStats round_trip(const Blocks& blocks, const char* name) {
    test::ReferenceStats plain_stats;
    for (int limit_tries : {0, 3}) {
        SCOPED_TRACE(limit_tries);
        std::vector<uint8_t> stream = write_blocks(blocks, limit_tries);
        std::vector<uint8_t> expected = expand(blocks);
        test::ReferenceResult reference = test::reference_decode(stream, expected.size());
        EXPECT_EQ(reference.error, "") << name;
        EXPECT_TRUE(reference.bytes == expected) << name;
        test::DecodeResult stub =
            test::run_decode(stream, static_cast<int32_t>(expected.size()));
        EXPECT_FALSE(stub.status) << name << ": " << stub.console;
        EXPECT_TRUE(stub.at_next_header) << name;
        EXPECT_TRUE(stub.output == expected) << name;
        if (limit_tries == 0) plain_stats = reference.stats;
    }
    return plain_stats;
}

std::vector<Token> literals(const std::vector<uint8_t>& bytes) {
    std::vector<Token> tokens;
    for (uint8_t b : bytes) tokens.push_back(literal_token(b));
    return tokens;
}

TEST(BlockWriterTest, OneLiteralBlockUsesTheThreeSingleValueForms) {
    std::vector<uint8_t> stream = write_blocks({{literal_token('A')}}, 0);
    // count 1 (16 bits) | code-length code: count 0, value 0 (5 + 5) | literal/length code:
    // count 0, value 65 (9 + 9) | gap code: count 0, value 0 (5 + 5) | no bits for the symbol.
    const std::vector<uint8_t> expected = {0x00, 0x01, 0x00, 0x00, 0x04, 0x10, 0x00};
    EXPECT_EQ(stream, expected);
}

TEST(BlockWriterTest, SpecialBlocksDecodeInBothDecoders) {
    std::mt19937 random(7);
    std::vector<uint8_t> noise(WINDOW_SIZE);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(random());

    {  // One literal value, no match: every code in its single-value form.
        test::ReferenceStats stats =
            round_trip({literals(std::vector<uint8_t>(1000, 'x'))}, "one value");
        EXPECT_EQ(stats.single_litlen, 1);
        EXPECT_EQ(stats.single_gap, 1);
        EXPECT_EQ(stats.single_codelen, 1);
    }
    {  // A block of matches of one length and one gap symbol only, after a literal block.
        std::vector<Token> matches(300, match_token(10, 1));
        test::ReferenceStats stats = round_trip({{literal_token('a')}, matches}, "one match kind");
        EXPECT_EQ(stats.single_litlen, 2);
        EXPECT_EQ(stats.single_gap, 2);  // no match in the first block, one gap in the second
        EXPECT_EQ(stats.blocks, 2);
    }
    {  // Every byte value once: all lengths 8, so the code-length code has one symbol.
        std::vector<uint8_t> all(256);
        for (int i = 0; i < 256; ++i) all[i] = static_cast<uint8_t>(i);
        test::ReferenceStats stats = round_trip({literals(all)}, "all values once");
        EXPECT_EQ(stats.single_codelen, 1);
        EXPECT_EQ(stats.single_litlen, 0);
    }
    {  // 65536 symbols: the count field wraps to 0; then a short block.
        std::vector<uint8_t> bytes(MAX_BLOCK_SYMBOLS);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random() % 200);
        test::ReferenceStats stats =
            round_trip({literals(bytes), literals({1, 2, 3})}, "full block");
        EXPECT_EQ(stats.full_blocks, 1);
        EXPECT_EQ(stats.blocks, 2);
    }
    {  // Fibonacci-like counts: codes have to be cut to 16 bits.
        std::vector<uint8_t> bytes;
        uint32_t a = 1, b = 1;
        for (int s = 0; s < 22; ++s) {  // 46367 symbols, one block
            bytes.insert(bytes.end(), a, static_cast<uint8_t>(s * 11));
            uint32_t next = a + b;
            a = b;
            b = next;
        }
        std::shuffle(bytes.begin(), bytes.end(), random);
        test::ReferenceStats stats = round_trip({literals(bytes)}, "skewed");
        EXPECT_EQ(stats.longest_code, 16);
    }
    {  // Many short zero runs between the lengths (every fourth byte value, a few every
       // sixth): runs of 3 and 5 zeros, which single zeros may code for fewer bits.
        std::vector<uint8_t> bytes;
        for (int v = 0; v < 256; v += 4)
            bytes.insert(bytes.end(), 1 + v % 7, static_cast<uint8_t>(v));
        for (int v = 2; v < 256; v += 24) bytes.insert(bytes.end(), 3, static_cast<uint8_t>(v));
        std::shuffle(bytes.begin(), bytes.end(), random);
        round_trip({literals(bytes)}, "short zero runs");
    }
    {  // The farthest match and matches of every length, gap symbols 0 .. 15.
        std::vector<Token> tokens = literals(noise);
        tokens.push_back(match_token(MAX_MATCH, WINDOW_SIZE));
        for (int length = MIN_MATCH; length <= MAX_MATCH; ++length)
            tokens.push_back(match_token(length, 1 + (length * 97) % WINDOW_SIZE));
        tokens.push_back(match_token(4, 1));                                           // gap 0
        for (int s = 0; s <= 14; ++s) tokens.push_back(match_token(4, (1 << s) + 1));  // gap 2^s
        test::ReferenceStats stats = round_trip({tokens}, "far and every length");
        EXPECT_EQ(stats.longest_distance, static_cast<uint32_t>(WINDOW_SIZE));
    }
}

}  // namespace
}  // namespace koz::pack
