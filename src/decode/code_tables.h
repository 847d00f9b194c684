// code_tables.h - the three codes at the head of a block, and decoding symbols through them.
//
// Owns code_tables, its one record: litlen_lengths (510 bytes), litlen_table (4096 x 16 bits),
// small_lengths (19 bytes) and small_table (256 x 16 bits). The code-length code and the gap code take turns in
// small_lengths and small_table: the gap code is read last, once the code-length code has
// served. A table stays valid until the next block header replaces it.
#pragma once

#include <stdint.h>

#include "base/format.h"
#include "decode/bit_input.h"
#include "decode/huffman_table.h"

namespace koz {

constexpr int LITLEN_TABLE_ENTRIES = 1 << LITLEN_TABLE_BITS;
constexpr int SMALL_TABLE_ENTRIES = 1 << SMALL_TABLE_BITS;
constexpr int16_t NO_ZERO_RUN = -1;   // zero_run_after for a code without the 2-bit zero run

struct CodeTables {
    uint8_t litlen_lengths[LITLEN_SYMBOLS];
    uint16_t litlen_table[LITLEN_TABLE_ENTRIES];
    uint8_t small_lengths[CODELEN_SYMBOLS];
    uint16_t small_table[SMALL_TABLE_ENTRIES];
};

extern CodeTables code_tables;

// The tables keep their own names in the code that reads them.
inline constexpr auto& litlen_lengths = code_tables.litlen_lengths;
inline constexpr auto& litlen_table = code_tables.litlen_table;
inline constexpr auto& small_lengths = code_tables.small_lengths;
inline constexpr auto& small_table = code_tables.small_table;

void reset_code_tables();

// Reads a small code (symbol_count 19 or 17) into small_lengths and builds small_table. After
// zero_run_after lengths, a 2-bit count of zero lengths follows.
void read_small_lengths(int16_t symbol_count, uint16_t count_bits, int16_t zero_run_after);

// Reads the literal/length code, coded with the code-length code in small_table, into
// litlen_lengths and builds litlen_table.
void read_litlen_lengths();

// A symbol of whichever small code small_table holds (the code-length code, 19 symbols, or
// the gap code, 17): decode_symbol over small_table, small_lengths and 8 table bits.
uint16_t decode_small_symbol(uint16_t symbol_count);

// The next symbol through a table of table_bits index bits; takes exactly its code's bits.
// Built into each caller in the compact build: the literal/length decode runs once per symbol
// of the stream, and inline it took some 11% fewer instructions in all. The fast build decodes
// most symbols in the decoder's own loop, and shares one copy for the rest.
#if KOZ_FAST_PATHS
[[gnu::noinline]]
#else
[[gnu::always_inline]]
#endif
inline uint16_t decode_symbol(const uint16_t* table, uint16_t table_bits,
                                                    uint16_t symbol_count, const uint8_t* lengths) {
    uint16_t value = table[look_ahead() >> (16 - table_bits)];
#if KOZ_FAST_PATHS
    if (!(value & LONG_CODE)) {
        skip_bits((uint8_t)(value >> ENTRY_LENGTH_SHIFT));
        return entry_symbol(value);
    }
    value = entry_node(value);
#endif
    if (value >= symbol_count) {
        // The code goes on past table_bits: test its further bits in place. Entries left from
        // an earlier code can send a damaged stream round in a circle, so the walk ends when
        // the look-ahead has no bits left to test.
        for (unsigned mask = 0x8000u >> table_bits;; mask >>= 1) {
            if (mask == 0) bad_file_data();
            value = (look_ahead() & mask) ? one_branch[value] : zero_branch[value];
            if (value < symbol_count) break;
        }
    }
    skip_bits(lengths[value]);
    return value;
}

}  // namespace koz
