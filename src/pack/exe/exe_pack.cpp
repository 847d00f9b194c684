// exe_pack.cpp - the packing of the self-unpacking DOS .EXE.
//
// Keeps no state.
#include "pack/exe/exe_pack.h"

#include <string.h>

#include <algorithm>

namespace koz::pack {

namespace {

constexpr uint16_t MZ_SIGNATURE = 0x5A4D;
constexpr size_t PARAGRAPH = 16;
constexpr size_t SEGMENT_SIZE = 0x10000;

uint16_t word_at(const Bytes& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void put_word(Bytes& bytes, size_t offset, size_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

size_t align_paragraph(size_t n) { return (n + PARAGRAPH - 1) / PARAGRAPH * PARAGRAPH; }

}  // namespace

bool pack_dos_exe(const Bytes& exe, const Bytes& loader, Bytes& out, PackedExeFigures& figures,
                  std::string& error) {
    if (exe.size() < MZ_HEADER_SIZE || word_at(exe, 0) != MZ_SIGNATURE) {
        error = "not an MZ executable";
        return false;
    }
    // The MZ header counts the file in 512-byte pages plus the used bytes of the last page, where
    // zero means full: 3 pages with 100 in the last give 1536 - 412 = 1124 bytes.
    size_t pages = word_at(exe, 4), last = word_at(exe, 2);
    size_t file_size = pages * 512 - (last != 0 ? 512 - last : 0);
    size_t header = word_at(exe, 8) * PARAGRAPH;
    // Words 6, 14 and 22 are the relocation count and the initial SS and CS, and all must be zero.
    // The header must also be exactly MZ_HEADER_SIZE, and the counted size must equal the real
    // one.
    if (word_at(exe, 6) != 0 || word_at(exe, 14) != 0 || word_at(exe, 22) != 0 ||
        header != MZ_HEADER_SIZE || file_size != exe.size()) {
        error = "not a one-segment executable without relocations";
        return false;
    }
    // The initial SP and IP: the stack's top within the one segment, and the stub's entry offset,
    // which the loader receives.
    size_t stack_top = word_at(exe, 16), entry = word_at(exe, 20);
    size_t tail = EXE_MARKER_SIZE + EXE_LOADER_PARAMETERS;
    if (loader.size() < tail ||
        memcmp(loader.data() + loader.size() - tail, EXE_MARKER, EXE_MARKER_SIZE) != 0) {
        error = "the loader does not end in the marker and its parameters";
        return false;
    }

    Bytes image(exe.begin() + MZ_HEADER_SIZE, exe.end());
    Bytes packed = pack_code(image, 0);
    // The bytes behind the header in the output, which the parameters below also give the loader
    // as the length to copy.
    size_t moved = loader.size() + packed.size();
    // The copy lies wholly above the image to come, so neither the forward move nor the
    // unpacking writes over bytes still to be read.
    size_t copy_at = align_paragraph(std::max(image.size(), moved));
    // The copy plus the loader's stack must end at or below the initial SP: with copy_at 0x2000,
    // moved 0x1800 and a stack of 0x200, the top must be at least 0x3A00.
    if (copy_at + moved + EXE_LOADER_STACK > stack_top) {
        error = "the packed copy does not fit below the stack: " + std::to_string(copy_at + moved) +
                " + " + std::to_string(EXE_LOADER_STACK) + " > " + std::to_string(stack_top);
        return false;
    }

    out.assign(exe.begin(), exe.begin() + MZ_HEADER_SIZE);
    out.insert(out.end(), loader.begin(), loader.end());
    size_t parameters = MZ_HEADER_SIZE + loader.size() - EXE_LOADER_PARAMETERS;
    // Four words: the copy's paragraph, the length to copy, the unpacked size and the stub's
    // entry.
    put_word(out, parameters, copy_at / PARAGRAPH);
    put_word(out, parameters + 2, moved);
    put_word(out, parameters + 4, image.size());
    put_word(out, parameters + 6, entry);
    out.insert(out.end(), packed.begin(), packed.end());

    // Recounts the file in the header's terms. A size that is a multiple of 512 gives 0 last-page
    // bytes, which the check above reads as a full page.
    put_word(out, 2, out.size() % 512);
    put_word(out, 4, (out.size() + 511) / 512);
    // DOS loads whole paragraphs of the file; from there up to the stack's top is allocated.
    put_word(out, 10, (stack_top - align_paragraph(moved) + PARAGRAPH - 1) / PARAGRAPH);
    put_word(out, 20, 0);   // the loader's entry: its first byte

    figures.image = image.size();
    figures.packed = packed.size();
    figures.loader = loader.size();
    figures.file = out.size();
    // Room left between the copy's end and the loader's stack, and above the stub's stack up to 64
    // KB.
    figures.headroom_unpacking = stack_top - EXE_LOADER_STACK - (copy_at + moved);
    figures.headroom_running = SEGMENT_SIZE - stack_top;
    return true;
}

}  // namespace koz::pack
