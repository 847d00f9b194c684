// code_tables.cpp - reading a block's code lengths into decode tables; symbols of the small codes.
//
// Owns code_tables: litlen_lengths (510 bytes), litlen_table (8 KB), small_lengths (19 bytes)
// and small_table (512 bytes). Relies on the bit input having been started for the entry.
//
// Format notes. A small length is 3 bits, except that 7 is an escape: each following 1 bit adds
// one, and a 0 bit closes it (7 = 1110, 16 = 111 111111111 0). The form can say up to 20, but
// no code is longer than 16 bits, so anything above 16 is "Bad file data", as is every other
// count or value that would put a length or a symbol outside its array: counts above the
// symbol count, zero runs past the end of the literal/length lengths, single values that are
// not symbols. A code sent as a single value has length 0 and takes no bits. Its table holds
// that value everywhere, while the lengths say 0 for every symbol.
#include "decode/code_tables.h"

#include "decode/bit_input.h"
#include "decode/huffman_table.h"

namespace koz {

static_assert(LITLEN_TABLE_ENTRIES == 4096 && SMALL_TABLE_ENTRIES == 256);
static_assert(MAX_CODE_LENGTH == 16, "a whole code must fit the 16-bit look-ahead");

CodeTables code_tables;

void reset_code_tables() { __builtin_memset(&code_tables, 0, sizeof code_tables); }

// Clears the lengths and reads the count of lengths that follow. A count of 0 is the
// single-value form: the table then holds that one symbol everywhere, and 0 is returned.
static int start_code(uint8_t count_bits, uint16_t symbol_count, uint8_t* lengths,
                      uint16_t* table, unsigned table_entries) {
    for (unsigned i = 0; i < symbol_count; ++i) lengths[i] = 0;
    unsigned count = take_bits(count_bits);
    if (count == 0) {
        unsigned value = take_bits(count_bits);
        if (value >= symbol_count) bad_file_data();
        for (unsigned i = 0; i < table_entries; ++i) table[i] = (uint16_t)value;
    } else if (count > symbol_count) {
        bad_file_data();
    }
    return (int)count;
}

void read_small_lengths(int16_t symbol_count, uint16_t count_bits, int16_t zero_run_after) {
    int count = start_code((uint8_t)count_bits, symbol_count, small_lengths, small_table,
                           SMALL_TABLE_ENTRIES);
    if (count == 0) return;

    // i never passes symbol_count: count is at most that, and the one zero run (after the
    // third length, at most 3 zeros) ends by position 6, below 17. The lengths are all 0 to
    // begin with, so a run only moves i on.
    int i = 0;
    while (i < count) {
        unsigned length = look_ahead() >> (16 - SMALL_LENGTH_BITS);
        if (length == SMALL_LENGTH_ESCAPE) {
            for (unsigned mask = 0x8000u >> SMALL_LENGTH_BITS; look_ahead() & mask; mask >>= 1)
                ++length;
            if (length > MAX_CODE_LENGTH) bad_file_data();
        }
        // An escaped length takes its 3 bits, one 1 bit per step above 7 and the closing 0 bit.
        skip_bits((uint8_t)(length < SMALL_LENGTH_ESCAPE
                                ? SMALL_LENGTH_BITS
                                : length + SMALL_LENGTH_BITS + 1 - SMALL_LENGTH_ESCAPE));
        small_lengths[i++] = (uint8_t)length;
        if (i == zero_run_after) i += take_bits(ZERO_RUN_BITS);
    }
    build_decode_table(symbol_count, small_lengths, SMALL_TABLE_BITS, small_table,
                       SMALL_TABLE_ENTRIES);
}

void read_litlen_lengths() {
    int count = start_code(LITLEN_COUNT_BITS, LITLEN_SYMBOLS, litlen_lengths, litlen_table,
                           LITLEN_TABLE_ENTRIES);
    if (count == 0) return;

    int i = 0;
    while (i < count) {
        unsigned symbol = decode_small_symbol(CODELEN_SYMBOLS);
        if (symbol > CODELEN_LONG_RUN) {
            litlen_lengths[i++] = (uint8_t)(symbol - CODELEN_LENGTH_BASE);
            continue;
        }
        // Symbol 0 is one zero length, 1 a run of 3 .. 18 zeros, 2 a run of 20 .. 531. The
        // lengths are all 0 to begin with, so a run only moves i on.
        i += symbol == CODELEN_ONE_ZERO    ? 1
             : symbol == CODELEN_SHORT_RUN ? take_bits(SHORT_RUN_BITS) + SHORT_RUN_MIN
                                           : take_bits(LONG_RUN_BITS) + LONG_RUN_MIN;
        if (i > LITLEN_SYMBOLS) bad_file_data();
    }
    build_decode_table(LITLEN_SYMBOLS, litlen_lengths, LITLEN_TABLE_BITS, litlen_table,
                       LITLEN_TABLE_ENTRIES);
}

uint16_t decode_small_symbol(uint16_t symbol_count) {
    return decode_symbol(small_table, SMALL_TABLE_BITS, symbol_count, small_lengths);
}

}  // namespace koz
