// crc32.cpp - the reflected CRC-32: eight bytes per step (slicing by eight) in the fast build,
// one byte per step in the compact one.
//
// Owns crc32_table (1 KB, the byte-at-a-time table), in the fast build seven further 1 KB
// tables that let one loop step fold eight bytes (the first three of them also serve a
// four-byte step), and running_crc. All are static and built once by crc32_make_table before
// any CRC is taken; afterwards they are only read, which is what makes crc32_extend safe to
// call from several threads.
#include "archive/crc32.h"

#include "host/platform.h"

namespace koz {

uint32_t crc32_table[256];
uint32_t running_crc;

#if KOZ_FAST_PATHS
namespace {
constexpr int CRC_SLICES = 7;
// crc32_slices[k][b] is the CRC of byte b followed by k + 1 zero bytes.
uint32_t crc32_slices[CRC_SLICES][256];

// Four bytes, the first one lowest, whatever the alignment and the byte order.
inline uint32_t load_le32(const uint8_t* bytes) {
    uint32_t value;
    __builtin_memcpy(&value, bytes, 4);
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap32(value);
#endif
    return value;
}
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
        for (int k = 0; k < CRC_SLICES; ++k) {
            c = (c >> 8) ^ crc32_table[c & 0xFF];
            crc32_slices[k][i] = c;
        }
    }
#endif
}

uint32_t crc32_extend(uint32_t accumulator, const uint8_t* buffer, uint16_t count) {
    uint32_t c = accumulator;
#if KOZ_FAST_PATHS
    // Eight bytes per step: the eight look-ups are independent of each other, so they overlap.
    for (uint16_t steps = count >> 3; steps != 0; --steps, buffer += 8) {
        c ^= load_le32(buffer);
        uint32_t high = load_le32(buffer + 4);
        c = crc32_slices[6][c & 0xFF] ^ crc32_slices[5][(c >> 8) & 0xFF] ^
            crc32_slices[4][(c >> 16) & 0xFF] ^ crc32_slices[3][c >> 24] ^
            crc32_slices[2][high & 0xFF] ^ crc32_slices[1][(high >> 8) & 0xFF] ^
            crc32_slices[0][(high >> 16) & 0xFF] ^ crc32_table[high >> 24];
    }
    if (count & 4) {
        c ^= load_le32(buffer);
        c = crc32_slices[2][c & 0xFF] ^ crc32_slices[1][(c >> 8) & 0xFF] ^
            crc32_slices[0][(c >> 16) & 0xFF] ^ crc32_table[c >> 24];
        buffer += 4;
    }
    count &= 3;
#endif
    for (; count != 0; --count, ++buffer) c = (c >> 8) ^ crc32_table[(c ^ *buffer) & 0xFF];
    return c;
}

void crc32_update(const uint8_t* buffer, uint16_t count) {
    running_crc = crc32_extend(running_crc, buffer, count);
}

}  // namespace koz
