// block_writer.cpp - block headers and symbol codes.
//
// The header is chosen for its size: the code-length code is built under every length limit
// that can matter and the one with the smallest header plus length codes wins, since its own
// lengths cost 3 bits up to 6 and a bit more for each step above. Static memory: none.
#include "pack/block_writer.h"

#include <string.h>

#include "pack/huffman.h"

namespace koz::pack {
namespace {

constexpr int SMALL_COUNT_BITS = 5;
constexpr int LITLEN_COUNT_BITS = 9;
constexpr int CODELEN_ZERO_RUN_AFTER = 3;

// Bits of one length in the small form: 3 up to 6, then 111, v - 7 ones and a zero.
int small_length_bits(int v) { return v < 7 ? 3 : v - 3; }

void put_small_length(BitWriter& out, int v) {
    if (v < 7) {
        out.put(v, 3);
    } else {
        out.put(7, 3);
        out.put(((1u << (v - 7)) - 1) << 1, v - 6);
    }
}

// Lengths actually sent in the small form: up to the last non-zero one.
int small_sent(const uint8_t* lengths, int count) {
    while (count > 0 && lengths[count - 1] == 0) --count;
    return count;
}

// The zero run after the third length covers up to three zeros that lie before `sent`.
int small_zero_run(const uint8_t* lengths, int sent) {
    int run = 0;
    while (run < 3 && CODELEN_ZERO_RUN_AFTER + run < sent && lengths[CODELEN_ZERO_RUN_AFTER + run] == 0)
        ++run;
    return run;
}

uint32_t small_form_bits(const uint8_t* lengths, int count, bool zero_run) {
    int sent = small_sent(lengths, count);
    uint32_t bits = SMALL_COUNT_BITS;
    int run = zero_run ? small_zero_run(lengths, sent) : 0;
    for (int i = 0; i < sent; ++i) {
        if (zero_run && i >= CODELEN_ZERO_RUN_AFTER && i < CODELEN_ZERO_RUN_AFTER + run) continue;
        bits += small_length_bits(lengths[i]);
    }
    if (zero_run && sent >= CODELEN_ZERO_RUN_AFTER) bits += 2;
    return bits;
}

void write_small_form(BitWriter& out, const uint8_t* lengths, int count, bool zero_run) {
    int sent = small_sent(lengths, count);
    out.put(sent, SMALL_COUNT_BITS);
    int run = zero_run ? small_zero_run(lengths, sent) : 0;
    for (int i = 0; i < sent; ++i) {
        put_small_length(out, lengths[i]);
        if (zero_run && i + 1 == CODELEN_ZERO_RUN_AFTER) {
            out.put(run, 2);
            i += run;
        }
    }
}

// Run-length form of the literal/length lengths with the code-length symbols.
int make_length_items(const uint8_t* lengths, int sent, uint16_t* items) {
    int n = 0;
    int i = 0;
    while (i < sent) {
        if (lengths[i] != 0) {
            items[n++] = static_cast<uint16_t>(lengths[i] + 2);
            ++i;
            continue;
        }
        int run = 1;
        while (i + run < sent && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run >= 20) {
                int take = run < 531 ? run : 531;
                items[n++] = static_cast<uint16_t>(2 | (take - 20) << 5);
                run -= take;
            } else if (run >= 3) {
                int take = run < 18 ? run : 18;
                items[n++] = static_cast<uint16_t>(1 | (take - 3) << 5);
                run -= take;
            } else {
                items[n++] = 0;
                --run;
            }
        }
    }
    return n;
}

// Builds a small code (code-length or gap code) under the limit that makes its own lengths
// plus the symbols it codes smallest; returns that size in bits. Sets single to the only
// symbol (or 0 when none occurs) when the single-value form applies, else -1.
uint32_t make_small_code(const uint32_t* counts, const int* extra_bits, int symbols, bool zero_run,
                         uint8_t* lengths, int& single) {
    uint32_t extra = 0;
    for (int s = 0; s < symbols; ++s) extra += counts[s] * extra_bits[s];
    int used = build_code_lengths(counts, symbols, MAX_CODE_LENGTH, lengths);
    if (used < 2) {
        single = 0;
        for (int s = 0; s < symbols; ++s)
            if (counts[s] != 0) single = s;
        return 2 * SMALL_COUNT_BITS + extra;
    }
    single = -1;
    // Limits at or above the longest unlimited length change nothing, so start there.
    int longest = 0;
    for (int s = 0; s < symbols; ++s) longest = lengths[s] > longest ? lengths[s] : longest;
    uint32_t best_bits = UINT32_MAX;
    uint8_t trial[CODELEN_SYMBOLS];
    for (int limit = longest; limit >= 1 && (1 << limit) >= used; --limit) {
        build_code_lengths(counts, symbols, limit, trial);
        uint32_t bits = small_form_bits(trial, symbols, zero_run) + extra;
        for (int s = 0; s < symbols; ++s) bits += counts[s] * trial[s];
        if (bits <= best_bits) {
            best_bits = bits;
            memcpy(lengths, trial, symbols);
        } else if (bits > best_bits + 16) {
            break;  // tighter limits only cost more from here on
        }
    }
    return best_bits;
}

constexpr int CODELEN_EXTRA[CODELEN_SYMBOLS] = {0, 4, 9};

}  // namespace

void count_symbols(const Token* tokens, size_t count, SymbolCounts& counts) {
    memset(&counts, 0, sizeof counts);
    for (size_t i = 0; i < count; ++i) {
        ++counts.litlen[tokens[i].symbol];
        if (tokens[i].symbol >= 256) ++counts.gap[gap_symbol(tokens[i].gap)];
    }
}

void make_block_code(const SymbolCounts& counts, BlockCode& code) {
    uint32_t bits = 16;
    int used = build_code_lengths(counts.litlen, LITLEN_SYMBOLS, MAX_CODE_LENGTH, code.litlen_length);
    if (used < 2) {
        code.litlen_single = 0;
        for (int s = 0; s < LITLEN_SYMBOLS; ++s)
            if (counts.litlen[s] != 0) code.litlen_single = s;
        // The code-length code still comes first, in its own single-value form.
        code.codelen_single = 0;
        memset(code.codelen_length, 0, sizeof code.codelen_length);
        code.length_item_count = 0;
        code.litlen_sent = 0;
        memset(code.litlen_code, 0, sizeof code.litlen_code);
        memset(code.codelen_code, 0, sizeof code.codelen_code);
        bits += 2 * SMALL_COUNT_BITS + 2 * LITLEN_COUNT_BITS;
    } else {
        code.litlen_single = -1;
        code.litlen_sent = small_sent(code.litlen_length, LITLEN_SYMBOLS);
        code.length_item_count = make_length_items(code.litlen_length, code.litlen_sent, code.length_items);
        uint32_t item_counts[CODELEN_SYMBOLS] = {};
        for (int i = 0; i < code.length_item_count; ++i) ++item_counts[code.length_items[i] & 31];
        bits += make_small_code(item_counts, CODELEN_EXTRA, CODELEN_SYMBOLS, true, code.codelen_length,
                                code.codelen_single);
        bits += LITLEN_COUNT_BITS;
        assign_codes(code.codelen_length, CODELEN_SYMBOLS, code.codelen_code);
        assign_codes(code.litlen_length, LITLEN_SYMBOLS, code.litlen_code);
    }
    // The gap code's extra bits belong to the symbols, not to the header.
    static const int NO_EXTRA[GAP_SYMBOLS] = {};
    bits += make_small_code(counts.gap, NO_EXTRA, GAP_SYMBOLS, false, code.gap_length, code.gap_single);
    for (int s = 0; s < GAP_SYMBOLS; ++s) bits -= counts.gap[s] * code.gap_length[s];
    assign_codes(code.gap_length, GAP_SYMBOLS, code.gap_code);
    code.header_bits = bits;
}

uint64_t block_bits(const SymbolCounts& counts, const BlockCode& code) {
    uint64_t bits = code.header_bits;
    for (int s = 0; s < LITLEN_SYMBOLS; ++s) bits += uint64_t{counts.litlen[s]} * code.litlen_length[s];
    for (int s = 0; s < GAP_SYMBOLS; ++s)
        bits += uint64_t{counts.gap[s]} * (code.gap_length[s] + gap_extra_bits(s));
    return bits;
}

void write_block(BitWriter& out, const Token* tokens, size_t count, const SymbolCounts& counts,
                 const BlockCode& code) {
    (void)counts;
    out.put(static_cast<uint32_t>(count & 0xFFFF), 16);
    if (code.litlen_single >= 0) {
        out.put(0, SMALL_COUNT_BITS);
        out.put(0, SMALL_COUNT_BITS);
        out.put(0, LITLEN_COUNT_BITS);
        out.put(code.litlen_single, LITLEN_COUNT_BITS);
    } else {
        if (code.codelen_single >= 0) {
            out.put(0, SMALL_COUNT_BITS);
            out.put(code.codelen_single, SMALL_COUNT_BITS);
        } else {
            write_small_form(out, code.codelen_length, CODELEN_SYMBOLS, true);
        }
        out.put(code.litlen_sent, LITLEN_COUNT_BITS);
        for (int i = 0; i < code.length_item_count; ++i) {
            int symbol = code.length_items[i] & 31;
            out.put(code.codelen_code[symbol], code.codelen_length[symbol]);
            if (symbol == 1) out.put(code.length_items[i] >> 5, 4);
            if (symbol == 2) out.put(code.length_items[i] >> 5, 9);
        }
    }
    if (code.gap_single >= 0) {
        out.put(0, SMALL_COUNT_BITS);
        out.put(code.gap_single, SMALL_COUNT_BITS);
    } else {
        write_small_form(out, code.gap_length, GAP_SYMBOLS, false);
    }
    for (size_t i = 0; i < count; ++i) {
        int symbol = tokens[i].symbol;
        out.put(code.litlen_code[symbol], code.litlen_length[symbol]);
        if (symbol >= 256) {
            // The gap's code and its extra bits (at most 16 + 14) go out as one field.
            uint32_t gap = tokens[i].gap;
            int g = gap_symbol(gap);
            int extra = gap_extra_bits(g);
            uint32_t low = g > 1 ? gap - (1u << (g - 1)) : 0;
            out.put(uint32_t{code.gap_code[g]} << extra | low, code.gap_length[g] + extra);
        }
    }
}

}  // namespace koz::pack
