// exe_pack.h - makes the DOS program's .EXE unpack itself at start (hosted code, run at build time).
//
// The linked .EXE is one segment: header, then the image (code, constants, data) from offset 0,
// then .bss and the stack in memory only. Packed, it becomes: header, the loader (a few dozen
// bytes of real-mode code, the marker, a parameter block), then the image as an LZSS stream. At
// start the loader moves itself and the stream up behind where the image will end, unpacks the
// image to offset 0 and enters it as DOS would have. Keeps no state.
//
// The stream: a flag byte, then the eight items it governs, most significant bit first; a 1
// bit is a literal byte, a 0 bit a match of two bytes, little-endian, whose low 12 bits hold
// the distance less 1 and whose high 4 bits the length less 3. A flag byte comes only when
// an item needs it, and the stream ends where the image is complete. The format is chosen for
// the size of the loader's decoder, not for the best ratio.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace koz::pack {

using Bytes = std::vector<uint8_t>;

constexpr int EXE_PACK_DISTANCE_BITS = 12;
constexpr size_t EXE_PACK_MAX_DISTANCE = size_t{1} << EXE_PACK_DISTANCE_BITS;
constexpr size_t EXE_PACK_MIN_MATCH = 3;   // a 2-byte match would cost as much as 2 literals
constexpr size_t EXE_PACK_MAX_MATCH = EXE_PACK_MIN_MATCH + 15;

// What the loader must end with: the marker with its zero (kept readable in the packed file),
// then the parameter block the packer fills in, four little-endian words: where the moved copy
// starts, in paragraphs; how many bytes to move (loader and stream); the image's size; the
// image's entry offset.
constexpr char EXE_MARKER[] = "xxxkOZaUt?";
constexpr size_t EXE_MARKER_SIZE = sizeof EXE_MARKER;   // with its zero
constexpr size_t EXE_LOADER_PARAMETERS = 8;
constexpr size_t MZ_HEADER_SIZE = 32;
// Room left below the stack top for the loader's own pushes and for interrupts while it works.
constexpr size_t EXE_LOADER_STACK = 256;

// The shortest stream of the format for `data`: an optimal parse over the item costs.
Bytes lzss_pack(const Bytes& data);

// The reference decoder, the loader's algorithm in C++: decodes `packed` until `size` bytes
// are out. False when the stream ends early or a match reaches before the start.
bool lzss_unpack(const Bytes& packed, size_t size, Bytes& out);

struct PackedExeFigures {
    size_t image = 0;            // the unpacked image, bytes
    size_t packed = 0;           // its stream
    size_t loader = 0;           // the loader with marker and parameters
    size_t file = 0;             // the packed .EXE
    size_t headroom_unpacking = 0;  // free bytes between the moved copy and the stack's top
    size_t headroom_running = 0;    // free bytes of the segment above the stack, as before
};

// Packs `exe`, a one-segment MZ .EXE without relocations whose CS and SS are its load segment,
// behind `loader`. False, with `error` set, when the input is not such a file, the loader does
// not end in the marker and parameter block, or the unpacking would not fit the segment.
bool pack_dos_exe(const Bytes& exe, const Bytes& loader, Bytes& out, PackedExeFigures& figures,
                  std::string& error);

// The inverse, for checking a packed file: finds the marker, reads the parameters and decodes
// the image. False when any of that fails.
bool unpack_dos_exe(const Bytes& file, Bytes& image, uint16_t& entry);

}  // namespace koz::pack
