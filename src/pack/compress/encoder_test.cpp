// encoder_test.cpp - round trips of compress at every level: generated data that stresses the
// format, and real files from the repository and the build, decoded by the reference decoder
// and by the stub's decoder.
#include "pack/compress/encoder.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "archive/crc32.h"
#include "base/format.h"
#include "decode_harness.h"
#include "reference_decoder.h"

namespace koz::pack {
namespace {

using Bytes = std::vector<uint8_t>;

// Uniform noise from a fixed seed, so every run of the test sees the same bytes; each byte keeps
// the low eight bits of one generator output.
Bytes random_bytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Words from a small vocabulary: compressible, with matches of all kinds.
Bytes text_like(size_t size, uint32_t seed) {
    static const char* words[] = {"the ",     "window ", "block ",    "code ", "length ",
                                  "of ",      "and ",    "symbol ",   "gap ",  "match ",
                                  "literal ", "\n",      "zero run ", "; "};
    std::mt19937 random(seed);
    Bytes bytes;
    // Whole words are appended until the target is reached or passed, and the resize below cuts
    // the last word short, so the size comes out exact.
    while (bytes.size() < size) {
        const char* w = words[random() % (sizeof words / sizeof words[0])];
        bytes.insert(bytes.end(), w, w + strlen(w));
    }
    bytes.resize(size);
    return bytes;
}

// 40 rounds of 256 bytes, 10240 in all; round r writes i*(r+1) modulo 256, so round 0 holds every
// value once and odd multipliers give permutations of it, while even multipliers give only even
// values.
Bytes all_byte_values() {
    Bytes bytes;
    for (int round = 0; round < 40; ++round)
        for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<uint8_t>(i * (round + 1)));
    return bytes;
}

// Runs of 1 to 2000 copies of one of four values, appended until there are at least 60000 bytes.
Bytes long_runs() {
    std::mt19937 random(3);
    Bytes bytes;
    while (bytes.size() < 60000)
        bytes.insert(bytes.end(), 1 + random() % 2000, static_cast<uint8_t>(random() % 4));
    return bytes;
}

// A stretch of noise and then its first bytes again, `distance` bytes later.
Bytes repeat_at(size_t distance) {
    // Writes `distance` noise bytes and then a copy of the first 3000, so the copy begins exactly
    // `distance` bytes after its source; this needs distance of at least 3000.
    Bytes bytes = random_bytes(distance, 11);
    bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + 3000);
    return bytes;
}

// Value 7s+1 appears as often as the s-th Fibonacci number: 1, 1, 2, 3, 5 and so on up to 17711,
// which makes 46367 bytes in all. The shuffle then scatters them, so it is mainly the statistics
// that are skewed.
Bytes skewed() {
    std::mt19937 random(5);
    Bytes bytes;
    uint32_t a = 1, b = 1;
    for (int s = 0; s < 22; ++s) {
        bytes.insert(bytes.end(), a, static_cast<uint8_t>(s * 7 + 1));
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::shuffle(bytes.begin(), bytes.end(), random);
    return bytes;
}

// Keeps at most `most` bytes of the file; an unreadable file gives an empty vector, which the
// callers' size assertions catch.
Bytes read_whole(const std::string& path, size_t most) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() > most) bytes.resize(most);
    return bytes;
}

struct Case {
    const char* name;
    Bytes data;
};

std::vector<Case> generated_cases() {
    return {
        {"empty", {}},
        {"one byte", {'z'}},
        {"two bytes", {'z', 'z'}},
        {"three bytes", {'a', 'a', 'a'}},
        {"window size", text_like(WINDOW_SIZE, 1)},
        {"window size plus one", text_like(WINDOW_SIZE + 1, 2)},
        {"all byte values", all_byte_values()},
        {"long runs", long_runs()},
        {"no repeats", random_bytes(70000, 4)},
        {"repeat at distance 26624", repeat_at(WINDOW_SIZE)},
        {"repeat at distance 26625", repeat_at(WINDOW_SIZE + 1)},
        {"skewed statistics", skewed()},
        {"one value", Bytes(100000, 'q')},
        {"text, several blocks", text_like(200000, 6)},
    };
}

// A nonzero status fails the case and shows the decoder's console text; after that, the output
// must match in size and in bytes, and the stub's CRC must match the one computed here.
void expect_stub_round_trip(const Bytes& data, const Bytes& stream, const std::string& label) {
    test::DecodeResult stub = test::run_decode(stream, static_cast<int32_t>(data.size()));
    ASSERT_FALSE(stub.status) << label << ": " << stub.console;
    EXPECT_TRUE(stub.at_next_header) << label << ": the stream must end at its last code";
    ASSERT_EQ(stub.output.size(), data.size()) << label;
    EXPECT_TRUE(stub.output == data) << label;
    // crc32_extend takes each length as 16 bits, so the data goes in pieces of at most 60000
    // bytes: 200000 bytes go in as 60000, 60000, 60000 and 20000. It starts from all ones and
    // complements the result.
    uint32_t accumulator = 0xFFFFFFFF;
    for (size_t at = 0; at < data.size(); at += 60000) {
        uint16_t piece = static_cast<uint16_t>(std::min<size_t>(60000, data.size() - at));
        accumulator = crc32_extend(accumulator, data.data() + at, piece);
    }
    EXPECT_EQ(stub.crc, ~accumulator) << label;
}

TEST(EncoderTest, GeneratedDataRoundTripsAtEveryLevel) {
    // crc32_extend in expect_stub_round_trip needs this table built first.
    crc32_make_table();
    for (const Case& c : generated_cases()) {
        for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
            std::string label = std::string(c.name) + " at level " + std::to_string(level);
            Bytes stream = compress(c.data.data(), c.data.size(), level);
            // The reference decoder checks the stream before the stub does; its stats record the
            // longest match distance, which the per-case checks below use.
            test::ReferenceResult reference = test::reference_decode(stream, c.data.size());
            ASSERT_EQ(reference.error, "") << label;
            ASSERT_TRUE(reference.bytes == c.data) << label;
            expect_stub_round_trip(c.data, stream, label);

            const test::ReferenceStats& stats = reference.stats;
            if (c.data.empty()) {
                EXPECT_TRUE(stream.empty()) << label;
            }
            if (std::string(c.name) == "repeat at distance 26624") {
                // The copy sits exactly WINDOW_SIZE bytes back, so the encoder must reach the
                // window's full extent; the case one byte farther is checked only for the round
                // trip.
                EXPECT_EQ(stats.longest_distance, static_cast<uint32_t>(WINDOW_SIZE)) << label;
            }
            if (std::string(c.name) == "one value") {
                EXPECT_LT(stream.size(), 1000u) << label;
                EXPECT_EQ(stats.longest_distance, 1u) << label;
            }
            // 70000 random bytes must come out under 70000 + 1400 = 71400 bytes.
            if (std::string(c.name) == "no repeats") {
                // Incompressible data should cost little more than itself.
                EXPECT_LT(stream.size(), c.data.size() + c.data.size() / 50) << label;
            }
        }
    }
}

TEST(EncoderTest, RealFilesRoundTripThroughTheStubsDecoderAtEveryLevel) {
    crc32_make_table();
    Bytes text;
    for (const char* file :
         {"src/pack/compress/block_writer.cpp", "src/pack/compress/parser_optimal.cpp",
          "src/decode/decode.cpp",
          "src/base/format.h", "CMakeLists.txt", "src/pack/compress/encoder_test.cpp"}) {
        // The listed sources are joined into one text input; the packer's own binary, cut to
        // 700000 bytes, is the binary input.
        Bytes part = read_whole(std::string(KOZ_SOURCE_DIR) + "/" + file, SIZE_MAX);
        ASSERT_FALSE(part.empty()) << file;
        text.insert(text.end(), part.begin(), part.end());
    }
    Bytes binary = read_whole(KOZPACK_PATH, 700000);
    ASSERT_GT(binary.size(), 100000u);
    for (const Bytes* data : {&text, &binary}) {
        // SIZE_MAX lets MIN_LEVEL pass; DEFAULT_LEVEL must then beat MIN_LEVEL and MAX_LEVEL beat
        // DEFAULT_LEVEL, while the levels between are not compared.
        size_t previous = SIZE_MAX;
        for (int level = MIN_LEVEL; level <= MAX_LEVEL; ++level) {
            std::string label = std::string(data == &text ? "sources" : "program") + " at level " +
                                std::to_string(level);
            Bytes stream = compress(data->data(), data->size(), level);
            expect_stub_round_trip(*data, stream, label);
            EXPECT_LT(stream.size(), data->size() * 3 / 4) << label;
            if (level == MIN_LEVEL || level == DEFAULT_LEVEL || level == MAX_LEVEL) {
                // The three anchor levels each gain on the one before.
                EXPECT_LT(stream.size(), previous) << label;
                previous = stream.size();
            }
        }
    }
}

TEST(EncoderTest, CallsOnSeveralThreadsGiveTheSameBytesAsOneAtATime) {
    Bytes data = text_like(300000, 9);
    for (int level : {3, DEFAULT_LEVEL, MAX_LEVEL}) {
        // One call alone gives the reference bytes; the three concurrent calls must each equal it
        // exactly.
        Bytes alone = compress(data.data(), data.size(), level);
        Bytes results[3];
        std::vector<std::thread> threads;
        for (Bytes& result : results)
            threads.emplace_back([&] { result = compress(data.data(), data.size(), level); });
        for (std::thread& t : threads) t.join();
        for (const Bytes& result : results) EXPECT_TRUE(result == alone) << "level " << level;
    }
}

// A large input goes out in several pieces, each as its chunk is parsed, and the pieces are
// the bytes that compress returns.
TEST(EncoderTest, StreamingHandsOverTheSameBytesChunkByChunk) {
    struct Pieces : StreamSink {
        Bytes bytes;
        size_t pieces = 0;
        std::vector<size_t> parsed_to;
        void put(const uint8_t* more, size_t count) override {
            // Only non-empty puts count, so empty hand-overs cannot meet the count of three
            // pieces.
            if (count != 0) ++pieces;
            bytes.insert(bytes.end(), more, more + count);
        }
        void parsed(size_t position) override { parsed_to.push_back(position); }
    };
    struct Case {
        int level;
        size_t size;  // three chunks or more of that level's parser
    };
    for (const Case c : {Case{1, 3200000}, Case{DEFAULT_LEVEL, 3200000}, Case{MAX_LEVEL, 800000}}) {
        const Bytes data = text_like(c.size, 11);
        Pieces sink;
        compress_to(data.data(), data.size(), c.level, sink);
        EXPECT_TRUE(sink.bytes == compress(data.data(), data.size(), c.level)) << c.level;
        EXPECT_GE(sink.pieces, 3u) << c.level;
        // The parsed positions must never go back, and the last one must be the end of the input.
        ASSERT_GE(sink.parsed_to.size(), 3u) << c.level;
        EXPECT_TRUE(std::is_sorted(sink.parsed_to.begin(), sink.parsed_to.end())) << c.level;
        EXPECT_EQ(sink.parsed_to.back(), data.size()) << c.level;
    }
}

}  // namespace
}  // namespace koz::pack
