// bit_input.h - an entry's compressed data as a stream of bits, most significant bit first.
//
// Owns bit_input, its one record (below): the 8192-byte input buffer, the count of the entry's
// data bytes not yet taken, and the look-ahead in one of two forms chosen by the build
// (host/platform.h); both give the same bits and make the same reads of the archive file.
// The count of data bytes not yet taken keeps a refill from asking the file for bytes past the
// entry's data; the header's compressed_size stays as it was read. Once the data is used up,
// the stream goes on with zero bits for as long as anyone asks.
//
// Relies on: archive_handle standing at the entry's first data byte and compressed_size holding
// the entry's data length when start_bit_input is called.
#pragma once

#include <stdint.h>

#include "base/format.h"
#include "base/run_state.h"
#include "host/platform.h"

namespace koz {

struct BitInput {
    uint8_t buffer[INPUT_BUFFER_SIZE];  // the piece of the data last read
    int32_t data_left;                  // data bytes not yet taken, in the buffer or the file
    uint16_t next;                      // the next byte of buffer to take
    int16_t left;                       // bytes of buffer not yet taken
#if KOZ_FAST_PATHS
    // The next `count` bits of the stream, left-aligned: bit 63 is the next bit. The bits below
    // them are zero or the true bits of the bytes that follow in buffer, so that a refill may
    // OR a byte over them again. count is at least 16 after every operation: a whole code can
    // always be looked at. Bytes move in eight at a time while eight are there, one at a time
    // near the buffer's end; the file is read only when fewer than 16 bits are left and the
    // buffer is empty, which is exactly when the compact form reads, so both make the same
    // reads at the same points of the stream.
    uint64_t bits;
    unsigned count;                     // 16 .. 64
#else
    // The compact form (16-bit builds): `upcoming` is the next 16 bits of the stream, bit 15
    // the next bit. feed_byte is the byte last taken; its low feed_bits_left bits follow those
    // of upcoming in the stream (its higher bits are the lowest 8 - feed_bits_left bits of
    // upcoming).
    uint16_t upcoming;
    uint8_t feed_byte;
    uint8_t feed_bits_left;             // 0 .. 8
#endif
};

extern BitInput bit_input;

void reset_bit_input();

#if KOZ_FAST_PATHS

// Tops the bits up from the buffer, and reads the file or feeds zeros when fewer than 16
// bits are left. Called when the count is below 16, or below what a caller wants at hand.
void refill_bits();

// Eight bytes from the buffer into bits, of which count are valid (below 64), when at
// least eight are there. Only the whole bytes that fit are counted as taken; the top bits of
// the one that fits in part land below count, where the next refill ORs them in again.
[[gnu::always_inline]] inline void refill_word(uint64_t& bits, unsigned& count) {
    uint64_t word;
    __builtin_memcpy(&word, bit_input.buffer + bit_input.next, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    bits |= word >> count;
    unsigned taken = (63 - count) >> 3;
    bit_input.next = (uint16_t)(bit_input.next + taken);
    bit_input.left = (int16_t)(bit_input.left - taken);
    bit_input.data_left = (int32_t)((uint32_t)bit_input.data_left - taken);
    count |= 56;
}

// The next 16 bits; bit 15 is the next bit.
inline uint16_t look_ahead() { return (uint16_t)(bit_input.bits >> 48); }

inline void skip_bits(uint8_t count) {          // count 0 .. 16
    bit_input.bits <<= count;
    bit_input.count -= count;
    if (bit_input.count < 16) refill_bits();
}
#else
inline uint16_t look_ahead() { return bit_input.upcoming; }

void skip_bits(uint8_t count);                  // count 0 .. 16
#endif

void start_bit_input();
uint16_t take_bits(uint8_t count);    // count 0 .. 16; the first bit is the most significant

// Moves the archive position past whatever is left of the entry's data, in the buffer or still
// in the file, so that the next header can be read even when the decoder stopped early.
void finish_bit_input();

}  // namespace koz
