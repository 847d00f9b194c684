// crc32.cpp - the reflected CRC-32, four bytes per step (slicing by four) or, in the compact
// build, one byte per step.
//
// Owns crc32_table (1 KB, the byte-at-a-time table), in the fast build three further 1 KB
// tables that let one loop step fold four bytes, and running_crc. All are static and built once by
// crc32_make_table before any CRC is taken; afterwards they are only read, which is what
// makes crc32_extend safe to call from several threads.
#include "archive/crc32.h"

#include "host/platform.h"

namespace koz {

uint32_t crc32_table[256];
uint32_t running_crc;

#if KOZ_FAST_PATHS
namespace {
// crc32_slices[k][b] is the CRC of byte b followed by k + 1 zero bytes.
uint32_t crc32_slices[3][256];
}  // namespace
#endif

void crc32_make_table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        crc32_table[i] = c;
    }
#if KOZ_FAST_PATHS
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = crc32_table[i];
        for (int k = 0; k < 3; ++k) {
            c = (c >> 8) ^ crc32_table[c & 0xFF];
            crc32_slices[k][i] = c;
        }
    }
#endif
}

uint32_t crc32_extend(uint32_t accumulator, const uint8_t* buffer, uint16_t count) {
    uint32_t c = accumulator;
#if KOZ_FAST_PATHS
    // Bytes are assembled one by one, so any alignment and either byte order work alike.
    for (uint16_t steps = count >> 2; steps != 0; --steps, buffer += 4) {
        c ^= static_cast<uint32_t>(buffer[0]) | static_cast<uint32_t>(buffer[1]) << 8 |
             static_cast<uint32_t>(buffer[2]) << 16 | static_cast<uint32_t>(buffer[3]) << 24;
        c = crc32_slices[2][c & 0xFF] ^ crc32_slices[1][(c >> 8) & 0xFF] ^
            crc32_slices[0][(c >> 16) & 0xFF] ^ crc32_table[c >> 24];
    }
    for (uint16_t rest = count & 3; rest != 0; --rest, ++buffer)
        c = (c >> 8) ^ crc32_table[(c ^ *buffer) & 0xFF];
#else
    for (; count != 0; --count, ++buffer) c = (c >> 8) ^ crc32_table[(c ^ *buffer) & 0xFF];
#endif
    return c;
}

void crc32_update(const uint8_t* buffer, uint16_t count) {
    running_crc = crc32_extend(running_crc, buffer, count);
}

}  // namespace koz
