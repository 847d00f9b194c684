// block_writer.h - turns a run of literals and matches into one block of the stream: the
// symbol count, the three code tables, then the codes of the symbols.
//
// Owns no static memory: a BlockCode is a plain value the caller keeps (about 3 KB). Callers
// give 1 .. 65536 tokens per block, every match within the window and the input.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "base/format.h"
#include "pack/compress/bit_writer.h"

namespace koz::pack {

// One literal or one match. symbol is the literal/length symbol (0 .. 509); gap is the match
// distance minus one (0 .. WINDOW_SIZE - 1), unused for a literal.
struct Token {
    uint16_t symbol;
    uint16_t gap;
};

inline Token literal_token(uint8_t byte) {
    return Token{byte, 0};
}
inline Token match_token(int length, int distance) {
    return Token{static_cast<uint16_t>(length + MATCH_SYMBOL_BASE),
                 static_cast<uint16_t>(distance - 1)};
}

// Gap symbol s covers the gaps 2^(s-1) .. 2^s - 1 with s - 1 extra bits; s 0 is the gap 0.
inline int gap_symbol(uint32_t gap) {
    return gap == 0 ? 0 : 32 - __builtin_clz(gap);
}
inline int gap_extra_bits(int symbol) {
    return symbol == 0 ? 0 : symbol - 1;
}

struct SymbolCounts {
    uint32_t litlen[LITLEN_SYMBOLS];
    uint32_t gap[GAP_SYMBOLS];
};

void count_symbols(const Token* tokens, size_t count, SymbolCounts& counts);

// The codes of one block, made from its symbol counts.
struct BlockCode {
    uint8_t litlen_length[LITLEN_SYMBOLS];
    uint16_t litlen_code[LITLEN_SYMBOLS];
    uint8_t gap_length[GAP_SYMBOLS];
    uint16_t gap_code[GAP_SYMBOLS];
    int litlen_single;     // the only literal/length symbol, or -1 when a code is sent
    int gap_single;        // the only gap symbol (0 when there is no match), or -1
    uint32_t header_bits;  // symbol count and the three tables

    // The literal/length lengths as code-length symbols: symbol in the low 5 bits, the run
    // value of symbols 1 and 2 above them.
    uint16_t length_items[LITLEN_SYMBOLS];
    int length_item_count;
    int litlen_sent;  // lengths sent; the rest are zero
    uint8_t codelen_length[CODELEN_SYMBOLS];
    uint16_t codelen_code[CODELEN_SYMBOLS];
    int codelen_single;
};

// limit_tries: how many literal/length length limits below the natural longest code to try
// for a smaller total (each try costs about one more code construction).
void make_block_code(const SymbolCounts& counts, BlockCode& code, int limit_tries = 0);
// The same without the codes' bit patterns (only lengths, forms and header size are set):
// enough for sizing.
void make_block_lengths(const SymbolCounts& counts, BlockCode& code, int limit_tries = 0);

// Size of the block in bits, header included, for these counts and code.
uint64_t block_bits(const SymbolCounts& counts, const BlockCode& code);

// Size in bits of a block with these counts written with make_block_code(counts, code).
uint64_t exact_block_bits(const SymbolCounts& counts);

// Writes the block's header and its tokens with the given code (made from their counts).
void write_block(BitWriter& out, const Token* tokens, size_t count, const BlockCode& code);

}  // namespace koz::pack
