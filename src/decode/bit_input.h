// bit_input.h - an entry's compressed data as a stream of bits, most significant bit first.
//
// Owns the 8192-byte input_buffer and the look-ahead, in one of two forms chosen by the build
// (host/platform.h); both give the same bits and make the same reads of the archive file.
//
// Compact form (16-bit builds). State and invariant:
//   upcoming_bits   the next 16 bits of the stream; bit 15 is the next bit.
//   feed_byte       the byte last taken from the data; its low feed_bits_left bits follow the
//                   bits of upcoming_bits in the stream (its higher bits are the lowest
//                   8 - feed_bits_left bits of upcoming_bits).
// Fast form. State and invariant:
//   bit_buffer      the next bit_count bits of the stream, left-aligned: bit 63 is the next
//                   bit. The bits below them are zero or the true bits of the bytes that
//                   follow in input_buffer, so that a refill may OR a byte over them again.
//   bit_count       at least 16 after every operation: a whole code can always be looked at.
//                   Bytes move in from input_buffer eight at a time while eight are there, one
//                   at a time near its end; the file is read only when fewer than 16 bits are
//                   left and input_buffer is empty, which is exactly when the compact form
//                   reads, so both make the same reads at the same points of the stream.
// Both: input_buffer holds the piece last read; input_next is the next byte to take,
// input_left how many are not yet taken.
// The count of data bytes not yet taken is entry_header.compressed_size itself, counted down
// in place, so that a refill never asks the file for bytes past the entry's data. Once the data
// is used up, the stream goes on with zero bits for as long as anyone asks.
//
// Relies on: archive_handle standing at the entry's first data byte and compressed_size holding
// the entry's data length when start_bit_input is called.
#pragma once

#include <stdint.h>

#include "base/format.h"
#include "base/run_state.h"
#include "host/platform.h"

namespace koz {

extern uint8_t input_buffer[INPUT_BUFFER_SIZE];
extern uint16_t input_next;
extern int16_t input_left;

#if KOZ_FAST_PATHS
extern uint64_t bit_buffer;
extern unsigned bit_count;                      // 16 .. 64

// Tops bit_buffer up from input_buffer, and reads the file or feeds zeros when fewer than 16
// bits are left. Called when bit_count is below 16, or below what a caller wants at hand.
void refill_bits();

// Eight bytes from input_buffer into bits, of which count are valid (below 64), when at
// least eight are there. Only the whole bytes that fit are counted as taken; the top bits of
// the one that fits in part land below count, where the next refill ORs them in again.
[[gnu::always_inline]] inline void refill_word(uint64_t& bits, unsigned& count) {
    uint64_t word;
    __builtin_memcpy(&word, input_buffer + input_next, 8);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    bits |= word >> count;
    unsigned taken = (63 - count) >> 3;
    input_next = (uint16_t)(input_next + taken);
    input_left = (int16_t)(input_left - taken);
    entry_header.compressed_size = (int32_t)((uint32_t)entry_header.compressed_size - taken);
    count |= 56;
}

// The next 16 bits; bit 15 is the next bit.
inline uint16_t look_ahead() { return (uint16_t)(bit_buffer >> 48); }

inline void skip_bits(uint8_t count) {          // count 0 .. 16
    bit_buffer <<= count;
    bit_count -= count;
    if (bit_count < 16) refill_bits();
}
#else
extern uint16_t upcoming_bits;
extern uint8_t feed_byte;
extern uint8_t feed_bits_left;                  // 0 .. 8

inline uint16_t look_ahead() { return upcoming_bits; }

void skip_bits(uint8_t count);                  // count 0 .. 16
#endif

void start_bit_input();
uint16_t take_bits(uint8_t count);    // count 0 .. 16; the first bit is the most significant

// Moves the archive position past whatever is left of the entry's data, in the buffer or still
// in the file, so that the next header can be read even when the decoder stopped early.
void finish_bit_input();

}  // namespace koz
