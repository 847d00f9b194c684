// stub_unpack.h - the tests' reference unpacker of the stubs' packed stream, and the unpacking
// of a shipped stub back to its linked image.
//
// Test-only hosted code; keeps no state. It is the loaders' algorithm written plainly in C++,
// so that a stream the packer writes can be checked without running either loader, and a
// damaged stream can be shown to be refused.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "pack/exe/stub_stream.h"

namespace koz::pack {

// False when the stream ends early, has bytes left over, a number is out of range, or a match
// reaches before the start or past `size`.
bool stream_unpack(const Bytes& packed, size_t size, Bytes& out);

// What both loaders do: unpack, then take the call filter off (addresses from `base`).
bool unpack_code(const Bytes& packed, size_t size, uint32_t base, Bytes& image);

// A packed DOS program: finds the marker, reads the parameters and decodes the image. False
// when any of that fails.
bool unpack_dos_exe(const Bytes& file, Bytes& image, uint16_t& entry);

// A packed Linux stub: likewise; the image belongs at `address`.
bool unpack_linux_elf(const Bytes& file, Bytes& image, uint32_t& address, uint32_t& entry);

}  // namespace koz::pack
