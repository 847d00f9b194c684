#include "pack/exe/exe_pack.h"

#include <gtest/gtest.h>

#include <string.h>

#include "koz_test_support.h"
#include "stub_unpack.h"

namespace koz::pack {
namespace {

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
    // The message of the processor check, readable in the file.
    const std::string text(shipped.begin(), shipped.end());
    EXPECT_NE(text.find("Needs a 386 or later.\r\n$"), std::string::npos);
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
    size_t moved = loader.size() + pack_code(Bytes(linked.begin() + 32, linked.end()), 0).size();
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
