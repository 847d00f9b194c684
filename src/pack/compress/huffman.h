// huffman.h - length-limited canonical Huffman codes for the encoder.
//
// The stub's table builder accepts only complete codes (the lengths fill the code space
// exactly) of at most 16 bits, and a code of one symbol travels in a separate single-value
// form; these routines produce exactly such lengths, and the canonical codes that the stub
// assigns to them. Stateless; callers own every array.
#pragma once

#include <stdint.h>

namespace koz::pack {

// Fills lengths[0 .. count-1] from the frequencies: 0 for a symbol of frequency 0, otherwise
// 1 .. max_length, such that the code is complete when two or more symbols occur. With only
// one symbol occurring it gets length 0 too (the caller sends the single-value form); with
// none, all lengths are 0. count is at most 512; 2^max_length must be at least count.
// Returns the number of symbols that occur.
int build_code_lengths(const uint32_t* frequencies, int count, int max_length, uint8_t* lengths);

// Canonical codes for the lengths, as the stub assigns them: shorter codes first, equal
// lengths in symbol order. codes[s] holds the code of symbol s right-aligned, first bit
// highest. Symbols of length 0 get 0.
void assign_codes(const uint8_t* lengths, int count, uint16_t* codes);

}  // namespace koz::pack
