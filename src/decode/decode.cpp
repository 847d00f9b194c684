// decode.cpp - the block decoder: literals and matches through the 26624-byte window.
//
// Owns decoder (the block's symbols left). Fills the output unit's window (WINDOW_SIZE = 26624
// bytes), at once the history that matches copy from and the output buffer: each time it fills
// up it goes whole to write_output, after a progress dot, and filling starts over at position 0
// with the old bytes still there as history. It is cleared only between runs, so an entry
// starts with whatever the previous one left (no well-formed stream looks back past its own
// first byte). Two loops, one per build: the fast one (KOZ_FAST_PATHS) decodes most symbols
// from registers and copies matches in words; the generic one takes every symbol through the
// table routines and every match a byte at a time. Relies on: the archive file at the entry's first data byte,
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

DecoderState decoder;

void reset_decoder() { __builtin_memset(&decoder, 0, sizeof decoder); }

static uint16_t decode_litlen() {
    if (decoder.block_symbols_left == 0) {
        decoder.block_symbols_left = take_bits(BLOCK_COUNT_BITS);
        read_small_lengths(CODELEN_SYMBOLS, SMALL_COUNT_BITS, CODELEN_ZERO_RUN_AFTER);
        read_litlen_lengths();
        read_small_lengths(GAP_SYMBOLS, SMALL_COUNT_BITS, NO_ZERO_RUN);
    }
    // A stored count of 0 wraps to 65535 here: 65536 symbols in all.
    --decoder.block_symbols_left;
    return decode_symbol(litlen_table, LITLEN_TABLE_BITS, LITLEN_SYMBOLS, litlen_lengths);
}

// The gap from a gap symbol whose code has been taken: 2^(symbol - 1) plus symbol - 1 extra bits.
static uint16_t gap_of_symbol(uint16_t symbol) {
    if (symbol == 0) return 0;
    uint16_t gap = (uint16_t)((1u << (symbol - 1)) + take_bits((uint8_t)(symbol - 1)));
    // Symbols 15 and 16 can say up to 65535, but the source must lie inside the window.
    if (gap >= WINDOW_SIZE) bad_file_data();
    return gap;
}

static uint16_t decode_gap() { return gap_of_symbol(decode_small_symbol(GAP_SYMBOLS)); }

// The window is full: out it goes, unchanged, so it still serves as history. Out of line: it
// runs once per 26624 bytes, and built into both copy loops it cost bytes (measured).
[[gnu::noinline]] static void flush_window() {
    print_text(".");
    write_output(window, WINDOW_SIZE);
}

// Bytes still to produce, counted down: a negative original_size decodes nothing, as a signed
// comparison of the bytes produced with it would, and a final match that runs past the size
// ends at no less than -255, with no overflow. write_pos is the next byte of the window.
namespace {
struct Production {
    int32_t to_produce;
    unsigned write_pos;
};
}  // namespace

[[gnu::always_inline]] static inline void put_literal(Production& out, unsigned symbol) {
    window[out.write_pos] = (uint8_t)symbol;
    --out.to_produce;
    if (++out.write_pos == WINDOW_SIZE) {
        out.write_pos = 0;
        flush_window();
    }
}

// A byte at a time, so that the source wraps and the window flushes in mid-copy. Forward: a
// gap shorter than the length repeats its pattern, as the format means it to.
[[gnu::always_inline]] static inline void copy_match_bytes(Production& out, int source,
                                                           unsigned length) {
    do {
        window[out.write_pos] = window[source];
        if (++out.write_pos == WINDOW_SIZE) {
            out.write_pos = 0;
            flush_window();
        }
        if (++source == WINDOW_SIZE) source = 0;
    } while (--length);
}

// Where a match of a gap starts, a window back when it reaches behind position 0.
[[gnu::always_inline]] static inline int match_source(const Production& out, unsigned gap) {
    int source = (int)out.write_pos - (int)gap - 1;
    if (source < 0) source += WINDOW_SIZE;
    return source;
}

#if KOZ_FAST_PATHS
// The fast build's per-symbol work runs on copies of the bit state and of the block's symbol
// count in registers; window stores are byte stores, which may alias any global, so globals
// would be reloaded after each. The copies go back before any routine that works on the global
// state, and come back after.
namespace {
struct LocalState {
    uint64_t bits;
    unsigned count;
    uint16_t symbols_left;
    [[gnu::always_inline]] void load() {
        bits = bit_input.bits, count = bit_input.count, symbols_left = decoder.block_symbols_left;
    }
    [[gnu::always_inline]] void save() {
        bit_input.bits = bits, bit_input.count = count, decoder.block_symbols_left = symbols_left;
    }
    [[gnu::always_inline]] void skip(unsigned n) { bits <<= n, count -= n; }
};
}  // namespace

// Bits one symbol decoded in the fast loop may need at most: a literal/length code the table
// holds whole, a gap code the table holds whole and 15 extra bits. Longer codes go to the
// generic routines, which refill as they go. The lower this is, the more symbols one refill
// serves.
constexpr unsigned SYMBOL_BITS_MAX = LITLEN_TABLE_BITS + SMALL_TABLE_BITS + GAP_SYMBOLS - 2;
static_assert(SYMBOL_BITS_MAX <= 56, "one refill must cover a whole symbol");

// The copy of an 8-byte word, read whole before it is written.
[[gnu::always_inline]] static inline void copy_word(uint8_t* to, const uint8_t* from) {
    uint64_t word;
    __builtin_memcpy(&word, from, 8);
    __builtin_memcpy(to, &word, 8);
}

// The fast loop: a whole symbol straight from the registers when its bits are at hand and the
// block goes on; at a block's head, at the buffer's end and for codes longer than the table
// reaches, the generic routines take over for that symbol. Matches that neither wrap nor fill
// the window move in words.
static void decode_symbols(Production& out) {
    LocalState in;
    in.load();
    while (out.to_produce > 0) {
        if (in.count < SYMBOL_BITS_MAX && bit_input.left >= 8) refill_word(in.bits, in.count);
        unsigned symbol, gap = 0;
        unsigned entry = litlen_table[in.bits >> (64 - LITLEN_TABLE_BITS)];
        if (in.symbols_left != 0 && in.count >= SYMBOL_BITS_MAX && !(entry & LONG_CODE)) {
            --in.symbols_left;
            symbol = entry & ENTRY_SYMBOL_MASK;
            in.skip(entry >> ENTRY_LENGTH_SHIFT);
            if (symbol >= LITERAL_SYMBOLS) {
                entry = small_table[in.bits >> (64 - SMALL_TABLE_BITS)];
                if (entry & LONG_CODE) {
                    in.save();
                    gap = decode_gap();
                    in.load();
                } else {
                    in.skip(entry >> ENTRY_LENGTH_SHIFT);
                    unsigned extra = (entry & ENTRY_SYMBOL_MASK) - 1;
                    if (extra < GAP_SYMBOLS - 1) {   // not symbol 0, whose gap is 0
                        // Shifted in two steps, as a shift by 64 would be undefined.
                        gap = (1u << extra) + (unsigned)((in.bits >> 1) >> (63 - extra));
                        in.skip(extra);
                        if (gap >= WINDOW_SIZE) bad_file_data();
                    }
                }
            }
        } else {
            // A symbol of the fast loop can leave fewer than the 16 bits these routines look
            // at; the file is read then, as in the compact build.
            in.save();
            if (bit_input.count < 16) refill_bits();
            symbol = decode_litlen();
            if (symbol >= LITERAL_SYMBOLS) gap = decode_gap();
            in.load();
        }
        if (symbol < LITERAL_SYMBOLS) {
            put_literal(out, symbol);
            continue;
        }

        unsigned length = symbol - MATCH_SYMBOL_BASE;
        out.to_produce -= (int32_t)length;
        int source = match_source(out, gap);
        unsigned write_pos = out.write_pos;
        // Neither end can wrap and the window cannot fill, so one forward move does, whether
        // the source lies behind the destination or, a window back, ahead of it.
        if (write_pos < FAST_COPY_LIMIT && (unsigned)source < FAST_COPY_LIMIT) {
            uint8_t* to = window + write_pos;
            const uint8_t* from = window + source;
            int apart = source - (int)write_pos;
            unsigned distance = (unsigned)(apart < 0 ? -apart : apart);
            out.write_pos = write_pos + length;
            if (distance >= 8 && length >= 8) {
                // No word reads a byte that the same word writes. The last word ends exactly
                // at the match's end, overlapping the one before: the bytes behind the match
                // are history that a later match may still read.
                uint8_t* end = to + length;
                const uint8_t* from_end = from + length;
                do {
                    copy_word(to, from);
                    to += 8;
                    from += 8;
                } while (to + 8 < end);
                copy_word(end - 8, from_end - 8);
            } else {
                // Forward, a byte at a time: a short gap repeats its pattern.
                do *to++ = *from++; while (--length);
            }
            continue;
        }
        copy_match_bytes(out, source, length);
    }
    // The look-ahead is made whole after the last symbol too, so that the same reads are made.
    in.save();
    if (bit_input.count < 16) refill_bits();
}
#else
// The generic loop: one symbol at a time through the table routines, every match a byte at a
// time.
static void decode_symbols(Production& out) {
    while (out.to_produce > 0) {
        unsigned symbol = decode_litlen();
        if (symbol < LITERAL_SYMBOLS) {
            put_literal(out, symbol);
            continue;
        }
        unsigned length = symbol - MATCH_SYMBOL_BASE;
        out.to_produce -= (int32_t)length;
        copy_match_bytes(out, match_source(out, decode_gap()), length);
    }
}
#endif

void decode_entry() {
    decoder.block_symbols_left = 0;
    start_bit_input();
    Production out = {entry_header.original_size, 0};
    decode_symbols(out);
    if (out.write_pos != 0) write_output(window, (uint16_t)out.write_pos);
    finish_bit_input();
}

}  // namespace koz
