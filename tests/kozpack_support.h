// kozpack_support.h - test support for the packer's placement tests: bytes with a chosen CRC.
//
// Owns no memory. A stub tail that passes the stub's header tests needs a header whose stored
// CRC is fixed by the bytes that follow it; these four bytes make the CRC come out so.
#pragma once

#include <stdint.h>

#include <utility>

#include "pack/build/archive_writer.h"

namespace koz::test {

// Four bytes whose CRC-32 is `target`. The CRC of a fixed-length message is affine in its
// bits, so the bytes come from solving a 32 x 32 system over GF(2) (Gauss-Jordan on rows that
// carry the wanted bit in bit 32).
inline pack::Bytes bytes_with_crc(uint32_t target) {
    const uint32_t base = pack::crc32(pack::Bytes(4, 0));
    uint32_t columns[32];
    for (int bit = 0; bit < 32; ++bit) {
        pack::Bytes probe(4, 0);
        probe[bit / 8] = static_cast<uint8_t>(1 << (bit % 8));
        columns[bit] = pack::crc32(probe) ^ base;
    }
    const uint32_t want = target ^ base;
    uint64_t rows[32];
    for (int r = 0; r < 32; ++r) {
        uint64_t row = static_cast<uint64_t>((want >> r) & 1) << 32;
        for (int bit = 0; bit < 32; ++bit)
            row |= static_cast<uint64_t>((columns[bit] >> r) & 1) << bit;
        rows[r] = row;
    }
    for (int bit = 0; bit < 32; ++bit) {
        int pivot = bit;
        while (!((rows[pivot] >> bit) & 1)) ++pivot;  // the CRC is invertible: always found
        std::swap(rows[pivot], rows[bit]);
        for (int r = 0; r < 32; ++r)
            if (r != bit && ((rows[r] >> bit) & 1)) rows[r] ^= rows[bit];
    }
    pack::Bytes out(4, 0);
    for (int bit = 0; bit < 32; ++bit)
        if ((rows[bit] >> 32) & 1) out[bit / 8] |= static_cast<uint8_t>(1 << (bit % 8));
    return out;
}

}  // namespace koz::test
