// decode_test.cpp - whole entries through decode_entry: blocks, matches, the window, failures.
#include "decode/decode.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "base/format.h"
#include "stream_builder.h"
#include "decode_harness.h"

namespace koz {
namespace {

using test::Block;
using test::StreamBuilder;
using test::Item;
using test::literal;
using test::match;

std::vector<uint8_t> stream_of(const std::vector<Block>& blocks) {
    StreamBuilder bits;
    for (const Block& block : blocks) test::put_block(bits, block);
    return bits.bytes();
}

std::vector<Item> random_literals(std::mt19937& random, size_t count) {
    std::vector<Item> items;
    for (size_t i = 0; i < count; ++i) items.push_back(literal((uint8_t)random()));
    return items;
}

std::vector<Item> joined(std::vector<Item> a, const std::vector<Item>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Decodes the blocks as one entry of exactly the size their items make, and checks the bytes,
// the CRC, the dots (one per full window) and the archive position afterwards.
void expect_round_trip(const std::vector<Block>& blocks) {
    std::vector<Item> items;
    for (const Block& block : blocks) items = joined(items, block.items);
    std::vector<uint8_t> expected = test::expand(items);
    test::DecodeResult result = test::run_decode(stream_of(blocks), (int32_t)expected.size());
    ASSERT_FALSE(result.status) << result.console;
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.crc, test::reference_crc32(expected));
    EXPECT_EQ(result.console, std::string(expected.size() / WINDOW_SIZE, '.'));
    EXPECT_TRUE(result.at_next_header);
}

TEST(DecodeEntry, LiteralsOfOneBlock) {
    Block block;
    for (char c : std::string("Hello, window!")) block.items.push_back(literal((uint8_t)c));
    expect_round_trip({block});
}

TEST(DecodeEntry, NothingToProduceStillStartsTheInput) {
    Block block;
    block.items = {literal('a'), literal('b')};
    test::DecodeResult result = test::run_decode(stream_of({block}), 0);
    EXPECT_FALSE(result.status);
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(result.console, "");
    EXPECT_EQ(result.crc, test::reference_crc32({}));
    EXPECT_TRUE(result.at_next_header);
}

TEST(DecodeEntry, GapZeroRepeatsTheLastByte) {
    Block block;
    block.items = {literal('q'), literal('x'), match(256, 0), literal('y')};
    expect_round_trip({block});
    EXPECT_EQ(test::expand(block.items).size(), 259u);
}

TEST(DecodeEntry, OverlappingMatchesRepeatPatterns) {
    Block block;
    block.items = {literal('a'), literal('b'), literal('c'), match(10, 1), match(11, 2),
                   match(3, 0),  match(4, 3),  match(255, 6), match(256, 7)};
    expect_round_trip({block});
}

TEST(DecodeEntry, EveryMatchLengthAndGapSymbol) {
    std::mt19937 random(11);
    Block block;
    block.items = random_literals(random, 300);
    for (int length = 3; length <= 256; ++length) block.items.push_back(match(length, 299));
    for (int symbol = 0; symbol <= 15; ++symbol) {
        int low = symbol == 0 ? 0 : 1 << (symbol - 1), high = symbol == 0 ? 0 : (1 << symbol) - 1;
        for (int gap : {low, high, (low + high) / 2})
            if (gap < 26000) block.items.push_back(match(3 + gap % 200, gap));
    }
    expect_round_trip({block});
}

// Matches with long gaps take some 27 bits each, so that two of them can leave fewer than 16
// bits in the look-ahead, now and then just where an input buffer runs out: the next symbol
// must still see the right bits, and the reads must still be those that were needed. The
// leading literals shift the stream against the buffer ends, case by case.
TEST(DecodeEntry, LongMatchesAcrossManyInputBuffers) {
    for (int shift = 0; shift < 8; ++shift) {
        std::mt19937 random(5 + shift);
        Block block;
        block.items = random_literals(random, 26000 + shift);
        for (int i = 0; i < 35000; ++i)
            block.items.push_back(match(3 + (int)(random() % 8), 8192 + (int)(random() % 17000)));
        ASSERT_GT(stream_of({block}).size(), 10u * INPUT_BUFFER_SIZE);
        SCOPED_TRACE(shift);
        expect_round_trip({block});
    }
}

// Exactly one window: its dot and its write come inside the loop, and no last piece follows.
TEST(DecodeEntry, ExactlyOneWindow) {
    std::mt19937 random(1);
    Block block;
    block.items = random_literals(random, 26000);
    block.items.push_back(match(256, 1000));
    block.items.insert(block.items.end(), WINDOW_SIZE - 26256, literal(7));
    ASSERT_EQ(test::expand(block.items).size(), (size_t)WINDOW_SIZE);
    expect_round_trip({block});
}

TEST(DecodeEntry, SixtyThousandBytesMakeTwoWindowsAndAPiece) {
    std::mt19937 random(2);
    Block first, second;
    first.items = random_literals(random, 30000);
    second.items = random_literals(random, 30000);
    expect_round_trip({first, second});   // two dots; 26624 + 26624 + 6752 bytes
}

TEST(DecodeEntry, MatchWhoseDestinationCrossesTheWindowEnd) {
    std::mt19937 random(3);
    Block block;
    block.items = random_literals(random, WINDOW_SIZE - 100);
    block.items.push_back(match(256, 4000));       // written from 26524 on, flushed midway
    block.items.push_back(match(50, 10));
    expect_round_trip({block});
}

TEST(DecodeEntry, MatchWhoseSourceCrossesTheWindowEnd) {
    std::mt19937 random(4);
    Block block;
    block.items = random_literals(random, WINDOW_SIZE + 100);
    block.items.push_back(match(200, 150));        // source from 26574: wraps to 0 after 50
    block.items.push_back(match(256, WINDOW_SIZE - 1));   // distance 26624: onto itself
    block.items.push_back(match(100, 26000));
    expect_round_trip({block});
}

TEST(DecodeEntry, ExactlyTheFastPathLimit) {
    // Matches that start just below, at and above FAST_COPY_LIMIT take either path.
    std::mt19937 random(5);
    for (int start : {FAST_COPY_LIMIT - 1, FAST_COPY_LIMIT, FAST_COPY_LIMIT + 1}) {
        Block block;
        block.items = random_literals(random, start);
        block.items.push_back(match(256, 3));
        block.items.push_back(match(255, 0));
        expect_round_trip({block});
    }
}

// A block of 65536 symbols has the stored count 0; the next block's header follows its last.
TEST(DecodeEntry, BlockOfSixtyFiveThousandFiveHundredThirtySixSymbols) {
    std::mt19937 random(6);
    Block big, next;
    big.items = random_literals(random, 65535);
    big.items.push_back(match(20, 5));             // the 65536th symbol, a match: its gap
    ASSERT_EQ(big.items.size(), 65536u);           // comes before the next block's count
    next.items = {literal('e'), literal('n'), literal('d'), match(100, 70000 % WINDOW_SIZE)};
    expect_round_trip({big, next});
}

TEST(DecodeEntry, MatchesReachIntoEarlierBlocks) {
    std::mt19937 random(7);
    Block a, b, c;
    a.items = random_literals(random, 5000);
    b.items = {match(256, 4999), literal('b'), match(30, 2000)};
    c.items = {match(100, 5200), match(3, 0)};
    expect_round_trip({a, b, c});
}

// Codes of 13 to 16 bits decode through the child arrays; the gap code is long as well.
TEST(DecodeEntry, LongCodesThroughTheChildArrays) {
    Block block;
    block.litlen.lengths.assign(510, 0);
    const int symbols[17] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j',
                             'k', 'l', 'm', 'n', 'o', 'p', 260};   // 260: length 7
    for (int i = 0; i < 15; ++i) block.litlen.lengths[symbols[i]] = (uint8_t)(i + 1);
    block.litlen.lengths[symbols[15]] = 16;
    block.litlen.lengths[symbols[16]] = 16;
    block.gap.lengths.assign(17, 0);
    for (int i = 0; i < 15; ++i) block.gap.lengths[i] = (uint8_t)(i + 1);
    block.gap.lengths[15] = block.gap.lengths[16] = 16;
    for (int repeat = 0; repeat < 1300; ++repeat)
        for (int symbol : symbols)
            block.items.push_back(symbol < 256 ? literal((uint8_t)symbol) : match(7, 14));
    block.items.push_back(match(7, 32));           // gap symbol 6: a 6-bit code
    block.items.push_back(match(7, 8192 + 3));     // gap symbol 14: a 15-bit code
    block.items.push_back(match(7, 16384 + 5));    // gap symbol 15: a 16-bit code
    expect_round_trip({block});
}

TEST(DecodeEntry, SingleValueCodes) {
    Block literal_only;                            // literal/length code: the single value 65
    literal_only.litlen.single = 'A';
    literal_only.items.assign(1000, literal('A'));
    expect_round_trip({literal_only});

    Block one_gap;                                 // gap code: the single value 5 (gaps 16..31)
    one_gap.gap.single = 5;
    for (int i = 0; i < 40; ++i) one_gap.items.push_back(literal((uint8_t)(i * 7)));
    for (int gap = 16; gap < 32; ++gap) one_gap.items.push_back(match(5 + gap, gap));
    expect_round_trip({one_gap});
}

TEST(DecodeEntry, LengthsWithAndWithoutZeroRuns) {
    Block sparse;                                  // 3 literals far apart: runs of both kinds
    sparse.items = {literal(10), literal(40), literal(200), match(3, 1), literal(10)};
    std::vector<test::LengthOp> ops;
    Block probe = sparse;
    probe.litlen.lengths = test::flat_lengths({10, 40, 200, 256}, 510);
    ops = test::length_ops(probe.litlen.lengths, true);
    bool run_short = false, run_long = false;
    for (const test::LengthOp& op : ops) {
        run_short |= op.symbol == 1;
        run_long |= op.symbol == 2;
    }
    EXPECT_TRUE(run_short && run_long);
    expect_round_trip({sparse});

    Block plain = sparse;                          // the same lengths, every zero one by one
    plain.use_runs = false;
    expect_round_trip({plain});
}

TEST(DecodeEntry, DataUsedUpGoesOnWithZeroBits) {
    // After the data, a block header of zeros is a block of 65536 symbols, each code a single
    // symbol 0 of no bits: zero bytes until the entry's size is reached.
    Block block;
    block.items = {literal('z'), literal('z')};
    test::DecodeResult result = test::run_decode(stream_of({block}), 3 * WINDOW_SIZE + 10);
    EXPECT_FALSE(result.status);
    std::vector<uint8_t> expected(3 * WINDOW_SIZE + 10, 0);
    expected[0] = expected[1] = 'z';
    EXPECT_EQ(result.output, expected);
    EXPECT_EQ(result.console, "...");
    EXPECT_TRUE(result.at_next_header);
}

// A final match is written whole, past original_size; the CRC of what was written tells.
TEST(DecodeEntry, FinalMatchOvershootsTheSize) {
    Block block;
    block.items = {literal('1'), literal('2'), literal('3'), match(10, 2)};
    std::vector<uint8_t> all = test::expand(block.items);
    test::DecodeResult result = test::run_decode(stream_of({block}), 5);
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.output, all);                 // 13 bytes for an entry of 5
    EXPECT_EQ(result.crc, test::reference_crc32(all));
    EXPECT_NE(result.crc, test::reference_crc32({all.begin(), all.begin() + 5}));
}

TEST(DecodeEntry, TestModeWritesNothingButCountsTheCrc) {
    std::mt19937 random(8);
    Block block;
    block.items = random_literals(random, 30000);
    std::vector<uint8_t> expected = test::expand(block.items);
    test::DecodeResult result = test::run_decode(stream_of({block}), 30000, true);
    EXPECT_FALSE(result.status);
    EXPECT_TRUE(result.output.empty());
    EXPECT_EQ(result.crc, test::reference_crc32(expected));
    EXPECT_EQ(result.console, ".");
}

// A damaged byte among 8-bit literal codes decodes to other bytes: no fatal error, the run
// goes on, and only the CRC shows it.
TEST(DecodeEntry, DamagedStreamDecodesToOtherBytes) {
    std::mt19937 random(9);
    Block block;
    block.items = random_literals(random, 4000);
    std::vector<int> all_bytes(256);
    for (int i = 0; i < 256; ++i) all_bytes[i] = i;
    block.litlen.lengths = test::flat_lengths(all_bytes, 510);   // every literal 8 bits
    std::vector<uint8_t> expected = test::expand(block.items);
    std::vector<uint8_t> data = stream_of({block});
    data[data.size() / 2] ^= 0x10;
    test::DecodeResult result = test::run_decode(data, (int32_t)expected.size());
    EXPECT_FALSE(result.status);
    EXPECT_EQ(result.output.size(), expected.size());
    EXPECT_NE(result.output, expected);
    EXPECT_NE(result.crc, test::reference_crc32(expected));
    EXPECT_TRUE(result.at_next_header);
}

// The decoder stops at the entry's size; whatever data is left, in the buffer or still in the
// file, is passed over so that the next header follows.
TEST(DecodeEntry, EarlyEndPassesOverTheRestOfTheData) {
    Block block;
    block.items = {literal('s'), literal('t'), literal('o'), literal('p')};
    for (size_t extra : {1, 3, 5000, 8192, 20000, 70000}) {
        std::vector<uint8_t> data = stream_of({block});
        data.resize(data.size() + extra, 0xEE);
        test::DecodeResult result = test::run_decode(data, 4);
        EXPECT_FALSE(result.status);
        EXPECT_EQ(result.output, test::expand(block.items));
        EXPECT_TRUE(result.at_next_header) << extra << " bytes left over";
    }
}

// Each way a stream can be unusable, written field by field, and how the run ends.
TEST(DecodeEntry, BadFileData) {
    struct Case {
        const char* what;
        std::function<void(StreamBuilder&)> write;
    };
    auto single_codelen = [](StreamBuilder& b) {
        b.put(10, 16);                             // symbol count
        b.put(0, 5);                               // code-length code: single value
        b.put(3, 5);                               //   3 (length 1)
    };
    auto single_codelen_and_litlen = [&](StreamBuilder& b) {
        single_codelen(b);
        b.put(0, 9);                               // literal/length code: single value
        b.put(300, 9);                             //   300 (a match of 47)
    };
    std::vector<Case> cases = {
        {"code-length count 20 of 19 symbols",
         [](StreamBuilder& b) {
             b.put(10, 16);                        // symbol count
             b.put(20, 5);                         // count 20
         }},
        {"code-length single value 19",
         [](StreamBuilder& b) {
             b.put(10, 16);
             b.put(0, 5);                          // single value
             b.put(19, 5);                         //   19, not a symbol
         }},
        {"small length 17",
         [](StreamBuilder& b) {
             b.put(10, 16);
             b.put(1, 5);                          // count 1
             b.put(0b1111111111110, 13);           // 111, ten ones, 0
         }},
        {"small length 20",
         [](StreamBuilder& b) {
             b.put(10, 16);
             b.put(1, 5);                          // count 1
             b.put(0xFFFF, 16);                    // 111 and thirteen ones
         }},
        {"code-length code not complete",
         [](StreamBuilder& b) {
             b.put(10, 16);
             b.put(1, 5);                          // count 1
             b.put(1, 3);                          // one length 1: half the code
         }},
        {"literal/length count 511",
         [&](StreamBuilder& b) {
             single_codelen(b);
             b.put(511, 9);                        // count 511 of 510 symbols
         }},
        {"literal/length single value 510",
         [&](StreamBuilder& b) {
             single_codelen(b);
             b.put(0, 9);                          // single value
             b.put(510, 9);                        //   510, not a symbol
         }},
        {"literal/length lengths not complete",
         [&](StreamBuilder& b) {
             single_codelen(b);                    // every code-length symbol is 3: length 1
             b.put(3, 9);                          // count 3: three codes of length 1
         }},
        {"zero run past the literal/length lengths",
         [](StreamBuilder& b) {
             b.put(10, 16);
             b.put(4, 5);                          // code-length code: count 4
             b.put(0, 3);                          //   symbol 0: length 0
             b.put(0, 3);                          //   symbol 1: length 0
             b.put(1, 3);                          //   symbol 2: length 1 (code 0)
             b.put(0, 2);                          //   no zero run
             b.put(1, 3);                          //   symbol 3: length 1 (code 1)
             b.put(510, 9);                        // literal/length count 510
             for (int i = 0; i < 23; ++i) {
                 b.put(0, 1);                      //   symbol 2: run of
                 b.put(0, 9);                      //     20 zeros (i = 460 after 23)
             }
             b.put(0, 1);                          //   symbol 2: run of
             b.put(40, 9);                         //     60 zeros: to 520, past 510
         }},
        {"gap count 18 of 17 symbols",
         [&](StreamBuilder& b) {
             single_codelen_and_litlen(b);
             b.put(18, 5);                         // gap code: count 18
         }},
        {"gap single value 17",
         [&](StreamBuilder& b) {
             single_codelen_and_litlen(b);
             b.put(0, 5);                          // gap code: single value
             b.put(17, 5);                         //   17, not a symbol
         }},
        {"gap 26624",
         [&](StreamBuilder& b) {
             single_codelen_and_litlen(b);
             b.put(0, 5);                          // gap code: single value
             b.put(15, 5);                         //   15: gaps 16384 .. 32767
             b.put(26624 - 16384, 14);             // extra bits of the first match
         }},
        {"a gap code of zeros: the walk follows the code-length code's nodes too far",
         [](StreamBuilder& b) {
             // The code-length code has codes of every length from 1 to 16, the two of 16 bits
             // for its symbols 17 and 18, so that its table's last entry leads down a chain of
             // eight nodes. The gap code is all zeros, which leaves that table in place: its
             // entries and the leaves 17 and 18 are nodes to the 17-symbol gap code.
             Block block;
             block.codelen.lengths.assign(19, 0);
             const int deep[13] = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
             block.codelen.lengths[0] = 1;
             block.codelen.lengths[3] = 2;
             for (int i = 0; i < 13; ++i) block.codelen.lengths[deep[i]] = (uint8_t)(i + 3);
             block.codelen.lengths[17] = block.codelen.lengths[18] = 16;
             block.litlen.lengths.assign(510, 0);
             block.litlen.lengths['A'] = 1;        // code 0
             block.litlen.lengths[256] = 1;        // code 1: a match of 3
             block.use_runs = false;               // zeros one by one: code-length symbol 0
             block.gap.lengths.assign(17, 0);      // count 1, one length 0
             block.symbol_count = 1;
             test::put_block(b, block);
             b.put(1, 1);                          // the match
             b.put(0xFFFF, 16);                    // gap: 8 bits to the chain, 8 down it
         }},
        {"gap 65535",
         [&](StreamBuilder& b) {
             single_codelen_and_litlen(b);
             b.put(0, 5);
             b.put(16, 5);                         // gap symbol 16: gaps 32768 .. 65535
             b.put(32767, 15);
         }},
    };
    for (const Case& c : cases) {
        StreamBuilder bits;
        c.write(bits);
        test::DecodeResult result = test::run_decode(bits.bytes(), 1000);
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_EQ(result.console, "\r\nBad file data\r\n") << c.what;
    }
}

TEST(DecodeEntry, LargestGapIsAllowed) {
    std::mt19937 random(10);
    Block block;
    block.items = random_literals(random, WINDOW_SIZE);
    block.gap.single = 15;                         // every match: gap symbol 15
    block.items.push_back(match(3, WINDOW_SIZE - 1));
    block.items.push_back(match(200, 16384));
    expect_round_trip({block});
}

}  // namespace
}  // namespace koz
