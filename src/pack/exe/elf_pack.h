// elf_pack.h - makes the Linux stub unpack itself at start (hosted code, run at build time).
//
// The linked stub is a static x86-64 ELF file of one read-and-execute segment (headers, code,
// constants) at file offset 0 and, after it, one writable segment with no bytes in the file
// (.bss). Packed, it becomes: a new ELF header and three program headers, the loader
// (src/host/unpack_linux.S, ending in the marker and a parameter block), then the stub's code
// and constants (the first segment behind its headers) through the call filter as a
// packed stream (src/pack/exe/stub_stream.h). Its segments: the loader and stream, read and
// execute, 1 MB below the stub's first address; the stub's memory from its first page to the
// end of .bss, read and write and empty in the file; the stack's, not executable. The loader
// fills the stub's memory, makes the code's pages read and execute and enters the stub.
// Keeps no state.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "pack/exe/stub_stream.h"

namespace koz::pack {

// The parameter block behind the loader's marker, four little-endian 32-bit words: the
// address the image unpacks to, its size, the stub's entry, the length from the image's first
// page to the end of its last page of code and constants, which become read and execute.
constexpr size_t ELF_LOADER_PARAMETERS = 16;
// Where the loader's segment goes, below the stub's first address.
constexpr uint64_t ELF_LOADER_BELOW = 0x100000;

struct PackedElfFigures {
    size_t image = 0;     // the bytes unpacked (code and constants behind the headers)
    size_t packed = 0;    // their stream
    size_t loader = 0;    // the loader with marker and parameters
    size_t headers = 0;   // ELF header and program headers
    size_t file = 0;      // the packed stub
};

// Packs `elf` behind `loader`. False, with `error` set, when the input is not a static x86-64
// ELF file laid out as above or the loader does not end in the marker and its parameters.
bool pack_linux_elf(const Bytes& elf, const Bytes& loader, Bytes& out, PackedElfFigures& figures,
                    std::string& error);

}  // namespace koz::pack
