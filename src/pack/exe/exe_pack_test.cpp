#include "pack/exe/exe_pack.h"

#include <gtest/gtest.h>

#include <string.h>

#include "koz_test_support.h"

namespace koz::pack {
namespace {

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

Bytes round_trip(const Bytes& data) {
    Bytes out;
    EXPECT_TRUE(lzss_unpack(lzss_pack(data), data.size(), out));
    return out;
}

TEST(LzssPack, RoundTrips) {
    Bytes text = test::to_bytes("the quick brown fox jumps over the lazy dog; the lazy dog sleeps");
    const Bytes block = noise(40, 1);
    const std::vector<std::pair<const char*, Bytes>> cases = {
        {"empty", {}},
        {"one byte", {7}},
        {"shorter than a match", {1, 2}},
        {"text", text},
        {"a run", Bytes(20000, 'a')},
        {"noise", noise(5000, 7)},
        {"a repeat at the largest distance", concat({block, noise(4096 - 40, 2), block})},
        {"runs between noise", concat({noise(300, 3), Bytes(500, 0), noise(300, 4), Bytes(17, 0)})},
    };
    for (const auto& [name, data] : cases) EXPECT_TRUE(round_trip(data) == data) << name;
}

TEST(LzssPack, UsesTheLongestMatchAndTheFarthestDistance) {
    // A literal, then 999 bytes in matches of at most 18 at distance 1: 56 matches, 57 items,
    // 8 flag bytes.
    EXPECT_EQ(lzss_pack(Bytes(1000, 'a')).size(), 8u + 1 + 56 * 2);
    // The same 40 bytes again at distance 4096 is within reach, at 4097 it is not.
    const Bytes block = noise(40, 1);
    size_t in_reach = lzss_pack(concat({block, noise(4096 - 40, 2), block})).size();
    size_t out_of_reach = lzss_pack(concat({block, noise(4097 - 40, 2), block})).size();
    EXPECT_LT(in_reach + 20, out_of_reach);
}

TEST(LzssPack, IncompressibleDataGrowsByItsFlagsAtMost) {
    Bytes data = noise(5000, 9);
    EXPECT_LE(lzss_pack(data).size(), 5000u + 5000 / 8);
}

TEST(LzssUnpack, RefusesDamagedStreams) {
    Bytes out;
    Bytes packed = lzss_pack(test::to_bytes("abcabcabcabc"));
    EXPECT_FALSE(lzss_unpack(Bytes(packed.begin(), packed.end() - 1), 12, out)) << "cut short";
    EXPECT_FALSE(lzss_unpack({0x00, 0x00, 0x00}, 3, out)) << "a match before the start";
    EXPECT_FALSE(lzss_unpack({0x80, 'a', 0x01, 0x00}, 5, out)) << "distance 2 after one byte";
    EXPECT_TRUE(lzss_unpack({0x80, 'a', 0x00, 0x00}, 4, out));
    EXPECT_TRUE(out == test::to_bytes("aaaa"));
}

uint16_t word_at(const Bytes& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

Bytes read_bytes(const std::string& path) { return test::to_bytes(test::read_file(path)); }

// The shipped .EXE: its stream gives back the linked image, its loader carries the marker, and
// the build tool's output is what packing the linked file behind the loader gives.
TEST(DosExe, UnpacksToTheLinkedImage) {
    const Bytes linked = read_bytes(KOZ_BINARY_DIR "/kozmini_linked.exe");
    const Bytes loader = read_bytes(KOZ_BINARY_DIR "/unpack_dos.bin");
    const Bytes shipped = read_bytes(KOZMINI_EXE_PATH);
    ASSERT_GT(linked.size(), MZ_HEADER_SIZE);
    ASSERT_FALSE(shipped.empty());

    Bytes image;
    uint16_t entry = 0;
    ASSERT_TRUE(unpack_dos_exe(shipped, image, entry));
    EXPECT_TRUE(image == Bytes(linked.begin() + MZ_HEADER_SIZE, linked.end()));
    EXPECT_EQ(entry, word_at(linked, 20));

    Bytes again;
    PackedExeFigures figures;
    std::string error;
    ASSERT_TRUE(pack_dos_exe(linked, loader, again, figures, error)) << error;
    EXPECT_TRUE(again == shipped);
    EXPECT_EQ(figures.file, shipped.size());
    EXPECT_EQ(word_at(shipped, 16), word_at(linked, 16)) << "the same stack";
    EXPECT_EQ(word_at(shipped, 20), 0) << "entered at the loader";
    // DOS allocates the loaded paragraphs and the minimum above them: up to the stack's top.
    size_t allocated = (shipped.size() - MZ_HEADER_SIZE + 15) / 16 * 16 + word_at(shipped, 10) * 16;
    EXPECT_GE(allocated, word_at(linked, 16));
    EXPECT_LT(allocated, word_at(linked, 16) + 16u);
}

TEST(DosExe, RefusesWhatItCannotPack) {
    const Bytes linked = read_bytes(KOZ_BINARY_DIR "/kozmini_linked.exe");
    const Bytes loader = read_bytes(KOZ_BINARY_DIR "/unpack_dos.bin");
    ASSERT_GT(linked.size(), MZ_HEADER_SIZE);
    Bytes out;
    PackedExeFigures figures;
    std::string error;

    Bytes not_mz = linked;
    not_mz[0] = 'X';
    EXPECT_FALSE(pack_dos_exe(not_mz, loader, out, figures, error));
    EXPECT_EQ(error, "not an MZ executable");

    Bytes relocated = linked;
    relocated[6] = 1;
    EXPECT_FALSE(pack_dos_exe(relocated, loader, out, figures, error));
    EXPECT_EQ(error, "not a one-segment executable without relocations");

    Bytes no_marker(loader.begin(), loader.end() - EXE_LOADER_PARAMETERS);
    EXPECT_FALSE(pack_dos_exe(linked, no_marker, out, figures, error));
    EXPECT_EQ(error, "the loader does not end in the marker and its parameters");

    // A stack top just below what the copy and the loader's stack need.
    Bytes low_stack = linked;
    size_t moved = loader.size() + lzss_pack(Bytes(linked.begin() + 32, linked.end())).size();
    size_t copy_at = (linked.size() - MZ_HEADER_SIZE + 15) / 16 * 16;
    size_t need = copy_at + moved + EXE_LOADER_STACK;
    low_stack[16] = static_cast<uint8_t>(need - 1);
    low_stack[17] = static_cast<uint8_t>((need - 1) >> 8);
    EXPECT_FALSE(pack_dos_exe(low_stack, loader, out, figures, error));
    EXPECT_EQ(error, "the packed copy does not fit below the stack: " +
                         std::to_string(copy_at + moved) + " + 256 > " + std::to_string(need - 1));
    low_stack[16] = static_cast<uint8_t>(need);
    low_stack[17] = static_cast<uint8_t>(need >> 8);
    EXPECT_TRUE(pack_dos_exe(low_stack, loader, out, figures, error)) << error;
    EXPECT_EQ(figures.headroom_unpacking, 0u);
}

}  // namespace
}  // namespace koz::pack
