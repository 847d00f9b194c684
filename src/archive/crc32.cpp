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

#if KOZ_CRC_CARRYLESS
#include <cpuid.h>
#include <wmmintrin.h>
#endif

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

#if KOZ_CRC_CARRYLESS
uint8_t crc32_carryless;

namespace {
// Folding with carry-less multiplication: four 128-bit lanes run over the data 64 bytes per
// step, are folded into one, and a Barrett reduction brings that back to the 32-bit CRC. The
// constants are powers of x modulo the polynomial, bit-reflected: x^(512+32) and x^(512-32)
// for the step of 64 bytes, x^(128+32) and x^(128-32) for one of 16, x^64 for the last fold,
// and the polynomial with its Barrett quotient. `count` is a multiple of 16, at least 64.
alignas(16) const uint64_t FOLD_CONSTANTS[8] = {
    0x154442bd4, 0x1c6e41596,   // 64 bytes
    0x1751997d0, 0x0ccaa009e,   // 16 bytes, and the last fold (the high half)
    0x163cd6124, 0,             // 32 bits
    0x1DB710641, 0x1F7011641,   // the polynomial and its quotient
};

[[gnu::target("pclmul,sse2"), gnu::always_inline]] inline __m128i fold(__m128i x, __m128i k,
                                                                       __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

[[gnu::target("pclmul,sse2")]] uint32_t crc32_fold_carryless(uint32_t c, const uint8_t* buffer,
                                                            uint32_t count) {
    const __m128i* in = reinterpret_cast<const __m128i*>(buffer);
    __m128i x0 = _mm_xor_si128(_mm_loadu_si128(in), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x1 = _mm_loadu_si128(in + 1);
    __m128i x2 = _mm_loadu_si128(in + 2);
    __m128i x3 = _mm_loadu_si128(in + 3);
    in += 4;
    const __m128i* k = reinterpret_cast<const __m128i*>(FOLD_CONSTANTS);
    const __m128i k64 = k[0];
    for (count -= 64; count >= 64; count -= 64, in += 4) {
        x0 = fold(x0, k64, _mm_loadu_si128(in));
        x1 = fold(x1, k64, _mm_loadu_si128(in + 1));
        x2 = fold(x2, k64, _mm_loadu_si128(in + 2));
        x3 = fold(x3, k64, _mm_loadu_si128(in + 3));
    }
    const __m128i k16 = k[1];
    x0 = fold(x0, k16, x1);
    x0 = fold(x0, k16, x2);
    x0 = fold(x0, k16, x3);
    for (; count != 0; count -= 16, ++in) x0 = fold(x0, k16, _mm_loadu_si128(in));
    // 128 bits to 64, then to 32 and the reduction.
    x0 = _mm_xor_si128(_mm_clmulepi64_si128(k16, x0, 0x01), _mm_srli_si128(x0, 8));
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    x0 = _mm_xor_si128(
        _mm_clmulepi64_si128(_mm_and_si128(x0, low32), k[2], 0x00),
        _mm_srli_si128(x0, 4));
    const __m128i barrett = k[3];
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(t, x0), 4)));
}
}  // namespace
#endif

void crc32_make_table() {
#if KOZ_CRC_CARRYLESS
    // Leaf 1 is there on every x86-64 processor.
    unsigned eax, ebx, ecx, edx;
    __cpuid(1, eax, ebx, ecx, edx);
    crc32_carryless = (ecx & bit_PCLMUL) != 0;
#endif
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
#if KOZ_CRC_CARRYLESS
    if (crc32_carryless && count >= 64) {
        uint16_t whole = count & ~15u;
        c = crc32_fold_carryless(c, buffer, whole);
        buffer += whole;
        count -= whole;
    }
#endif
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
