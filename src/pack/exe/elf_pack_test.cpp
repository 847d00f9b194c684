/*
 * Checks pack_linux_elf against the build's own files. The shipped stub must unpack to the linked
 * stub's code and constants at their address, and packing the linked stub must reproduce the
 * shipped file byte for byte. No segment of the shipped stub may be both writable and executable,
 * and each of the three refusals must give its own message. number_at reads little-endian fields
 * the same way the packer does.
 */
#include "pack/exe/elf_pack.h"

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "stub_unpack.h"

namespace koz::pack {
namespace {

uint64_t number_at(const Bytes& bytes, size_t offset, int size) {
    uint64_t value = 0;
    for (int k = size - 1; k >= 0; --k) value = value << 8 | bytes[offset + k];
    return value;
}

Bytes read_bytes(const std::string& path) { return test::to_bytes(test::read_file(path)); }

// The shipped stub unpacks to exactly the linked stub's code and constants, at their address;
// packing the linked stub again gives the shipped file.
TEST(ElfPack, UnpacksToTheLinkedImage) {
    const Bytes linked = read_bytes(KOZ_BINARY_DIR "/kozmini_linked");
    const Bytes loader = read_bytes(KOZ_BINARY_DIR "/unpack_linux.bin");
    const Bytes shipped = read_bytes(KOZMINI_PATH);
    ASSERT_GT(linked.size(), 64u);
    ASSERT_FALSE(shipped.empty());

    Bytes image;
    uint32_t address = 0, entry = 0;
    ASSERT_TRUE(unpack_linux_elf(shipped, image, address, entry));
    // The linked stub's first segment starts at file offset 0: its headers, then the image.
    const uint64_t first = number_at(linked, 64 + 16, 8);
    // Program header table offset plus 56 bytes per entry: the point where the image begins.
    const size_t headers_end = number_at(linked, 32, 8) + 56 * number_at(linked, 56, 2);
    EXPECT_EQ(address, first + headers_end);
    EXPECT_TRUE(image == Bytes(linked.begin() + static_cast<ptrdiff_t>(headers_end),
                               linked.begin() + static_cast<ptrdiff_t>(number_at(linked, 64 + 32, 8))));
    EXPECT_EQ(entry, number_at(linked, 24, 8));

    Bytes again;
    PackedElfFigures figures;
    std::string error;
    ASSERT_TRUE(pack_linux_elf(linked, loader, again, figures, error)) << error;
    // Equality needs packing to give the same bytes every time from the same inputs.
    EXPECT_TRUE(again == shipped);
    EXPECT_LT(shipped.size(), linked.size());
}

// No segment of the shipped stub is writable and executable at once.
TEST(ElfPack, NoSegmentIsWritableAndExecutable) {
    const Bytes shipped = read_bytes(KOZMINI_PATH);
    ASSERT_GT(shipped.size(), 64u);
    const size_t table = number_at(shipped, 32, 8), count = number_at(shipped, 56, 2);
    bool stack = false;
    for (size_t i = 0; i < count; ++i) {
        const size_t at = table + 56 * i;
        const uint64_t flags = number_at(shipped, at + 4, 4);
        // Bits 1 and 2 are PF_X and PF_W, and having both set fails the test.
        EXPECT_NE(flags & 3, 3u) << "segment " << i;
        // Needs a PT_GNU_STACK header whose PF_X bit is clear.
        stack |= number_at(shipped, at, 4) == 0x6474e551 && (flags & 1) == 0;
    }
    EXPECT_TRUE(stack) << "a stack that is not executable";
}

TEST(ElfPack, RefusesWhatItCannotPack) {
    const Bytes linked = read_bytes(KOZ_BINARY_DIR "/kozmini_linked");
    const Bytes loader = read_bytes(KOZ_BINARY_DIR "/unpack_linux.bin");
    ASSERT_GT(linked.size(), 64u);
    Bytes out;
    PackedElfFigures figures;
    std::string error;

    Bytes not_elf = linked;
    // Breaks the ELF magic.
    not_elf[1] = 'X';
    EXPECT_FALSE(pack_linux_elf(not_elf, loader, out, figures, error));
    EXPECT_EQ(error, "not a static x86-64 ELF executable");

    Bytes writable_code = linked;
    // Adds PF_W to the first program header's flags, which the layout check requires to be read
    // and execute only.
    writable_code[64 + 4] |= 2;
    EXPECT_FALSE(pack_linux_elf(writable_code, loader, out, figures, error));
    EXPECT_EQ(error, "not laid out as one code segment from offset 0 and .bss behind it");

    // Cutting off the parameter block makes the check look for the marker 16 bytes before where it
    // sits.
    Bytes no_marker(loader.begin(), loader.end() - ELF_LOADER_PARAMETERS);
    EXPECT_FALSE(pack_linux_elf(linked, no_marker, out, figures, error));
    EXPECT_EQ(error, "the loader does not end in the marker and its parameters");
}

}  // namespace
}  // namespace koz::pack
