// bit_input.h - an entry's compressed data as a stream of bits, most significant bit first.
//
// Owns the 8192-byte input_buffer and the 16-bit look-ahead. State and invariant:
//   upcoming_bits   the next 16 bits of the stream; bit 15 is the next bit.
//   feed_byte       the byte last taken from the data; its low feed_bits_left bits follow the
//                   bits of upcoming_bits in the stream (its higher bits are the lowest
//                   8 - feed_bits_left bits of upcoming_bits).
//   input_buffer    the piece last read; input_next is the next byte to take, input_left how
//                   many are not yet taken.
// The count of data bytes not yet taken is entry_header.compressed_size itself, counted down
// in place, so that a refill never asks the file for bytes past the entry's data. Once the data
// is used up, the stream goes on with zero bits for as long as anyone asks.
//
// Relies on: archive_handle standing at the entry's first data byte and compressed_size holding
// the entry's data length when start_bit_input is called.
#pragma once

#include <stdint.h>

#include "base/format.h"

namespace koz {

extern uint16_t upcoming_bits;
extern uint8_t feed_byte;
extern uint8_t feed_bits_left;                  // 0 .. 8
extern uint8_t input_buffer[INPUT_BUFFER_SIZE];
extern uint16_t input_next;
extern int16_t input_left;

void start_bit_input();
void skip_bits(uint8_t count);        // count 0 .. 16
uint16_t take_bits(uint8_t count);    // count 0 .. 16; the first bit is the most significant

// Moves the archive position past whatever is left of the entry's data, in the buffer or still
// in the file, so that the next header can be read even when the decoder stopped early.
void finish_bit_input();

}  // namespace koz
