/*
 * Tests the stubs' packed stream and call filter against the reference unpacker in stub_unpack.h.
 * Inputs come from fixed-seed linear congruential generators, so each run sees the same bytes.
 * Cases cover edge sizes, runs longer than the longest match, repeats at and just past the largest
 * offset, and exact output for tiny inputs. Further tests check that the repeat item and the kept
 * states shrink the real linked image, that damaged streams are refused, and that the filter
 * converts calls both ways.
 */
#include "pack/exe/stub_stream.h"

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "stub_unpack.h"

namespace koz::pack {
namespace {

// Each step keeps the generator's bits 16 to 23 as the byte, so one seed always gives the same
// bytes.
Bytes noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The EXPECT inside only records a failed unpack; `out` is still returned, so the caller's
// comparison with the input fails as well.
Bytes round_trip(const Bytes& data) {
    Bytes out;
    EXPECT_TRUE(stream_unpack(stream_pack(data), data.size(), out));
    return out;
}

// Code-like bytes: a few hundred "instructions" drawn from a small vocabulary, with calls.
Bytes code_like(size_t size, uint32_t seed) {
    // Pieces of one to six bytes; the E8 piece always carries the same operand, so the filter has
    // calls to convert and recurring matches to find.
    static const Bytes pieces[] = {{0x48, 0x89, 0xC7}, {0xE8, 0x10, 0xFF, 0xFF, 0xFF},
                                   {0x31, 0xC0}, {0xC3}, {0x48, 0x83, 0xEC, 0x08},
                                   {0xE9, 0x00, 0x01, 0x00, 0x00}, {0x0F, 0x84, 0x20, 0, 0, 0}};
    Bytes out;
    while (out.size() < size) {
        seed = seed * 1103515245u + 12345u;
        const Bytes& piece = pieces[(seed >> 16) % std::size(pieces)];
        out.insert(out.end(), piece.begin(), piece.end());
    }
    // The last piece may be cut, so the image can end in the middle of an instruction.
    out.resize(size);
    return out;
}

TEST(StubStream, RoundTrips) {
    const Bytes text =
        test::to_bytes("the quick brown fox jumps over the lazy dog; the lazy dog sleeps");
    const Bytes block = noise(40, 1);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"one byte", {7}},
        {"two bytes", {1, 2}},
        {"a byte twice", {9, 9}},
        {"text", text},
        {"a run", Bytes(20000, 'a')},
        {"noise", noise(5000, 7)},
        {"code", code_like(9000, 3)},
        {"runs between noise", concat({noise(300, 3), Bytes(500, 0), noise(300, 4), Bytes(17, 0)})},
        {"a repeat at the largest offset",
         concat({block, noise(STREAM_MAX_OFFSET - 40, 2), block})},
        {"a repeat just beyond it", concat({block, noise(STREAM_MAX_OFFSET + 1 - 40, 2), block})},
        {"the longest match and more", Bytes(3 * STREAM_MAX_LENGTH + 5, 0xCC)},
    };
    // Each case's name is printed with its failure.
    for (const auto& [name, data] : cases) EXPECT_TRUE(round_trip(data) == data) << name;
}

TEST(StubStream, EmptyAndOneByte) {
    // No items and no header, so nothing at all is written.
    EXPECT_TRUE(stream_pack({}).empty());
    // A flag byte with the literal's 0 bit, then the literal.
    EXPECT_EQ(stream_pack({0x41}), (Bytes{0x00, 0x41}));
}

// The block's two copies are 40 + (65536 - 40) = 65536 bytes apart in the first input, exactly
// STREAM_MAX_OFFSET, and 65537 apart in the second. Out of reach, the 40 bytes go out as literals,
// about 45 bytes against a few for one match, hence the margin of 20.
TEST(StubStream, ReachesTheLargestOffsetAndNotBeyond) {
    const Bytes block = noise(40, 1);
    const size_t in_reach =
        stream_pack(concat({block, noise(STREAM_MAX_OFFSET - 40, 2), block})).size();
    const size_t out_of_reach =
        stream_pack(concat({block, noise(STREAM_MAX_OFFSET + 1 - 40, 2), block})).size();
    EXPECT_LT(in_reach + 20, out_of_reach);
}

TEST(StubStream, TakesTheLongestMatchesWhole) {
    // A literal, then one match of the largest length at offset 1 and the rest in a second.
    const Bytes run(1 + STREAM_MAX_LENGTH + 100, 'a');
    const Bytes packed = stream_pack(run);
    EXPECT_LT(packed.size(), 20u);
    Bytes out;
    ASSERT_TRUE(stream_unpack(packed, run.size(), out));
    EXPECT_TRUE(out == run);
}

// A literal costs 9 bits, so 5000 literals take 5000 bytes plus 625 flag bytes; the 1 allows a
// partly used last flag byte.
TEST(StubStream, IncompressibleDataGrowsByAnEighthAtMost) {
    const Bytes data = noise(5000, 9);
    EXPECT_LE(stream_pack(data).size(), 5000u + 5000 / 8 + 1);
}

TEST(StubStream, TheRepeatOffsetAndTheStatesPay) {
    const std::string linked = test::read_file(KOZ_BINARY_DIR "/kozmini_linked.exe");
    ASSERT_GT(linked.size(), 32u);
    // Skips the 32-byte MZ header, packing the image as the .EXE packer does.
    const Bytes data = test::to_bytes(linked.substr(32));
    const size_t shipped = stream_pack(data).size();
    EXPECT_LT(shipped, stream_pack(data, {.repeat_offset = false}).size());
    EXPECT_LT(shipped, stream_pack(data, {.arrivals = 1}).size());
}

TEST(StubStream, RefusesDamagedStreams) {
    Bytes out;
    const Bytes data = test::to_bytes("abcabcabcabc, abcabcabcabc");
    const Bytes packed = stream_pack(data);
    ASSERT_TRUE(stream_unpack(packed, data.size(), out));
    EXPECT_FALSE(stream_unpack(Bytes(packed.begin(), packed.end() - 1), data.size(), out))
        << "cut short";
    Bytes longer = packed;
    longer.push_back(0);
    EXPECT_FALSE(stream_unpack(longer, data.size(), out)) << "a byte left over";
    // With one byte fewer expected, the stream's last item runs past the end.
    EXPECT_FALSE(stream_unpack(packed, data.size() - 1, out)) << "a match past the end";
    EXPECT_FALSE(stream_unpack({}, 1, out)) << "nothing";
    // 1 0 (match, gamma(high) = 1), low 0: offset 1 before any byte.
    EXPECT_FALSE(stream_unpack({0x80, 0x00}, 3, out)) << "a match before the start";
    // A literal, then 1 0 (match, new offset), gamma 1, low byte 1: offset 2 after one byte.
    EXPECT_FALSE(stream_unpack({0x40, 'a', 0x01}, 3, out)) << "offset 2 after one byte";
    // The same with low byte 0 and length gamma(1) + 1 = 2: "aaa".
    EXPECT_TRUE(stream_unpack({0x40, 'a', 0x00}, 3, out));
    EXPECT_TRUE(out == test::to_bytes("aaa"));
    // A literal, then 1 1 (a repeat at offset 1), gamma(2) = 100: "aaa".
    EXPECT_TRUE(stream_unpack({0x70, 'a'}, 3, out));
    EXPECT_TRUE(out == test::to_bytes("aaa"));
    // A number that runs on: all ones.
    EXPECT_FALSE(stream_unpack({0x7F, 'a', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 100000, out))
        << "a number beyond the largest";
    // Single-bit changes of a real stream: refused, or other bytes (only the last flag
    // byte's unused bits can change nothing).
    const Bytes image = code_like(3000, 11);
    const Bytes good = stream_pack(image);
    size_t refused = 0, changed = 0;
    for (size_t i = 0; i < good.size(); i += 7) {
        Bytes bad = good;
        // Every seventh byte gets one bit flipped, the bit's position rotating with i % 8.
        bad[i] ^= static_cast<uint8_t>(1u << (i % 8));
        if (!stream_unpack(bad, image.size(), out))
            ++refused;
        else
            changed += out != image;
    }
    // The 1 allows for a single flip that lands in the last flag byte's unused bits and changes
    // nothing.
    EXPECT_GE(refused + changed + 1, (good.size() + 6) / 7);
    EXPECT_GT(refused, 0u);
    EXPECT_GT(changed, 0u);
}

TEST(StubStream, TheFilterTurnsCallsToAbsoluteAndBack) {
    // call +0x10 at 0x400100 (operand at 0x400101) becomes 0x10 + 0x400101.
    Bytes code = {0x90, 0xE8, 0x10, 0, 0, 0, 0xE9, 0xFC, 0xFF, 0xFF, 0xFF, 0x90, 0xE8, 1, 2};
    const Bytes original = code;
    // The base is the address of index 0, so the E8 at index 1 sits at 0x400100 and its operand at
    // base + 2 = 0x400101.
    filter_calls_forward(code, 0x400100 - 1);
    EXPECT_EQ(code[2], 0x11);
    EXPECT_EQ(code[3], 0x01);
    EXPECT_EQ(code[4], 0x40);
    EXPECT_EQ(code[7], 0xFC) << "a jump stays as it is";
    // The E8 at index 12 has only two bytes after it, so the scan (i + 5 <= size) stops before it.
    EXPECT_EQ(code[14], 2) << "an E8 in the last four bytes stays";
    filter_calls_inverse(code, 0x400100 - 1);
    EXPECT_TRUE(code == original);
    Bytes packed_back;
    const Bytes image = code_like(5000, 4);
    // Packing and unpacking must use the same base, or the filter's addresses would not cancel.
    ASSERT_TRUE(unpack_code(pack_code(image, 0x401000), image.size(), 0x401000, packed_back));
    EXPECT_TRUE(packed_back == image);
}

}  // namespace
}  // namespace koz::pack
