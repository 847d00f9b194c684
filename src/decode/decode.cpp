// decode.cpp - the block decoder: literals and matches through the 26624-byte window.
//
// Fills the output unit's window (WINDOW_SIZE = 26624 bytes), at once the history that matches
// copy from and the output buffer: each time it fills up it goes whole to write_output, after a
// progress dot, and filling starts over at position 0 with the old bytes still there as
// history. It is never
// cleared, so an entry starts with whatever the previous one left (no well-formed stream looks
// back past its own first byte). Relies on: the archive file at the entry's first data byte,
// compressed_size and original_size of entry_header, running_crc set by the caller, and the
// output open unless only testing.
//
// Format notes. An entry's data is one bit stream of blocks laid end to end, with no byte
// alignment and no end marker: a 16-bit symbol count (0 means 65536), the code-length code, the
// literal/length code, the gap code, then the symbols. Symbols 0 .. 255 are literals, 256 ..
// 509 matches of length symbol - 253; each match is followed by its gap symbol s and s - 1
// extra bits, giving a gap of 2^(s - 1) + extra (0 for s = 0): the source starts gap + 1 bytes
// back. Decoding stops when original_size bytes have been produced, or passed by a final match,
// which is written whole: the CRC check decides on such an entry.
#include "decode/decode.h"

#include "base/console.h"
#include "base/run_state.h"
#include "decode/bit_input.h"
#include "decode/code_tables.h"
#include "decode/huffman_table.h"
#include "host/platform.h"
#include "output/output.h"

namespace koz {

static_assert(LITLEN_SYMBOLS - 1 - MATCH_SYMBOL_BASE == MAX_MATCH);
static_assert(FAST_COPY_LIMIT + MAX_MATCH < WINDOW_SIZE,
              "a fast copy must neither wrap nor fill the window");

// Literal/length symbols still to come in the current block; 0 starts a new block.
static uint16_t block_symbols_left;

static uint16_t decode_litlen() {
    if (block_symbols_left == 0) {
        block_symbols_left = take_bits(BLOCK_COUNT_BITS);
        read_small_lengths(CODELEN_SYMBOLS, SMALL_COUNT_BITS, CODELEN_ZERO_RUN_AFTER);
        read_litlen_lengths();
        read_small_lengths(GAP_SYMBOLS, SMALL_COUNT_BITS, NO_ZERO_RUN);
    }
    // A stored count of 0 wraps to 65535 here: 65536 symbols in all.
    --block_symbols_left;
    return decode_symbol(litlen_table, LITLEN_TABLE_BITS, LITLEN_SYMBOLS, litlen_lengths);
}

static uint16_t decode_gap() {
    uint16_t symbol = decode_small_symbol(GAP_SYMBOLS);
    if (symbol == 0) return 0;
    uint16_t gap = (uint16_t)((1u << (symbol - 1)) + take_bits((uint8_t)(symbol - 1)));
    // Symbols 15 and 16 can say up to 65535, but the source must lie inside the window.
    if (gap >= WINDOW_SIZE) bad_file_data();
    return gap;
}

// The window is full: out it goes, unchanged, so it still serves as history. Out of line: it
// runs once per 26624 bytes, and built into both copy loops it cost bytes (measured).
[[gnu::noinline]] static void flush_window() {
    print_text(".");
    write_output(window, WINDOW_SIZE);
}

void decode_entry() {
    block_symbols_left = 0;
    start_bit_input();

    // Counted unsigned against a goal of at least 0: a negative original_size decodes nothing,
    // as a signed comparison would, and the count stays below 2^31 + 256 with no overflow.
    uint32_t produced = 0;
    uint32_t goal = entry_header.original_size > 0 ? (uint32_t)entry_header.original_size : 0;
    unsigned write_pos = 0;

    while (produced < goal) {
        unsigned symbol = decode_litlen();
        if (symbol < LITERAL_SYMBOLS) {
            window[write_pos] = (uint8_t)symbol;
            ++produced;
            if (++write_pos == WINDOW_SIZE) {
                write_pos = 0;
                flush_window();
            }
            continue;
        }

        unsigned length = symbol - MATCH_SYMBOL_BASE;
        produced += length;
        unsigned gap = decode_gap();
        int source = (int)write_pos - (int)gap - 1;
        if (source < 0) source += WINDOW_SIZE;

#if KOZ_FAST_PATHS
        if ((unsigned)source < write_pos && write_pos < FAST_COPY_LIMIT) {
            // Neither end can wrap and the window cannot fill, so one forward move does. A word
            // is read whole before it is written; with a distance (gap + 1) of 2 or more
            // neither byte read is one the same word writes, so the bytes equal those of a
            // byte-at-a-time copy, repeated patterns included.
            uint8_t* to = window + write_pos;
            const uint8_t* from = window + source;
            write_pos += length;
            if (gap == 0) {
                uint8_t byte = *from;
                do *to++ = byte; while (--length);
            } else {
                if (length & 1) *to++ = *from++;
                for (length >>= 1; length > 0; --length) {
                    uint16_t word;
                    __builtin_memcpy(&word, from, 2);
                    __builtin_memcpy(to, &word, 2);
                    from += 2;
                    to += 2;
                }
            }
            continue;
        }
#endif

        // A byte at a time, so that the source wraps and the window flushes in mid-copy.
        do {
            window[write_pos] = window[source];
            if (++write_pos == WINDOW_SIZE) {
                write_pos = 0;
                flush_window();
            }
            if (++source == WINDOW_SIZE) source = 0;
        } while (--length);
    }

    if (write_pos != 0) write_output(window, (uint16_t)write_pos);
    finish_bit_input();
}

}  // namespace koz
