// exe_pack.h - makes the DOS program's .EXE unpack itself at start (hosted code, run at build time).
//
// The linked .EXE is one segment: header, then the image (code, constants, data) from offset 0,
// then .bss and the stack in memory only. Packed, it becomes: header, the loader (real-mode
// code, its message, the marker, a parameter block), then the image through the call
// filter as a packed stream (src/pack/exe/stub_stream.h), with the filter's addresses counted
// from 0. At start the loader checks the processor, moves itself and the stream up behind where
// the image will end, unpacks the image to offset 0, undoes the filter and enters the image as
// DOS would have. Keeps no state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "pack/exe/stub_stream.h"

namespace koz::pack {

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

}  // namespace koz::pack
