// block_writer.cpp - block headers and symbol codes.
//
// The header is chosen for its size: the code-length code is built under every length limit
// that can matter and the one with the smallest header plus length codes wins, since its own
// lengths cost 3 bits up to 6 and a bit more for each step above. Static memory: none.
#include "pack/compress/block_writer.h"

#include <string.h>

#include "pack/compress/huffman.h"

namespace koz::pack {
namespace {

// Bits of one length in the small form: 3 up to 6, then 111, v - 7 ones and a zero.
int small_length_bits(int v) {
    return v < SMALL_LENGTH_ESCAPE ? SMALL_LENGTH_BITS
                                   : v + SMALL_LENGTH_BITS + 1 - SMALL_LENGTH_ESCAPE;
}

void put_small_length(BitWriter& out, int v) {
    if (v < SMALL_LENGTH_ESCAPE) {
        out.put(v, SMALL_LENGTH_BITS);
    } else {
        out.put(SMALL_LENGTH_ESCAPE, SMALL_LENGTH_BITS);
        out.put(((1u << (v - SMALL_LENGTH_ESCAPE)) - 1) << 1, v - SMALL_LENGTH_ESCAPE + 1);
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
    while (run < (1 << ZERO_RUN_BITS) - 1 && CODELEN_ZERO_RUN_AFTER + run < sent &&
           lengths[CODELEN_ZERO_RUN_AFTER + run] == 0)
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
    if (zero_run && sent >= CODELEN_ZERO_RUN_AFTER) bits += ZERO_RUN_BITS;
    return bits;
}

void write_small_form(BitWriter& out, const uint8_t* lengths, int count, bool zero_run) {
    int sent = small_sent(lengths, count);
    out.put(sent, SMALL_COUNT_BITS);
    int run = zero_run ? small_zero_run(lengths, sent) : 0;
    for (int i = 0; i < sent; ++i) {
        put_small_length(out, lengths[i]);
        if (zero_run && i + 1 == CODELEN_ZERO_RUN_AFTER) {
            out.put(run, ZERO_RUN_BITS);
            i += run;
        }
    }
}

// Items for a run of `run` zero lengths, longest run item first.
int greedy_zero_run(int run, uint16_t* items) {
    int n = 0;
    while (run > 0) {
        if (run >= LONG_RUN_MIN) {
            int take = run < LONG_RUN_MAX ? run : LONG_RUN_MAX;
            items[n++] = static_cast<uint16_t>(CODELEN_LONG_RUN | (take - LONG_RUN_MIN) << 5);
            run -= take;
        } else if (run >= SHORT_RUN_MIN) {
            int take = run < SHORT_RUN_MAX ? run : SHORT_RUN_MAX;
            items[n++] = static_cast<uint16_t>(CODELEN_SHORT_RUN | (take - SHORT_RUN_MIN) << 5);
            run -= take;
        } else {
            items[n++] = CODELEN_ONE_ZERO;
            --run;
        }
    }
    return n;
}

// Items for a run of `run` zero lengths that cost least under `item_bits` (bits per
// code-length symbol, run value included): the greedy cut takes the longest run item it can,
// which a code where single zeros are cheap makes the dearer choice.
int cheapest_zero_run(int run, const uint32_t* item_bits, uint16_t* items) {
    uint32_t best[LITLEN_SYMBOLS + 1];
    uint16_t take[LITLEN_SYMBOLS + 1];
    // best[k]: least bits for k zeros; take[k]: the zeros of the last item on that way.
    best[0] = 0;
    for (int k = 1; k <= run; ++k) {
        best[k] = best[k - 1] + item_bits[CODELEN_ONE_ZERO];
        take[k] = 1;
        for (int t = SHORT_RUN_MIN; t <= SHORT_RUN_MAX && t <= k; ++t) {
            if (best[k - t] + item_bits[CODELEN_SHORT_RUN] < best[k]) {
                best[k] = best[k - t] + item_bits[CODELEN_SHORT_RUN];
                take[k] = static_cast<uint16_t>(t);
            }
        }
        for (int t = LONG_RUN_MIN; t <= LONG_RUN_MAX && t <= k; ++t) {
            if (best[k - t] + item_bits[CODELEN_LONG_RUN] < best[k]) {
                best[k] = best[k - t] + item_bits[CODELEN_LONG_RUN];
                take[k] = static_cast<uint16_t>(t);
            }
        }
    }
    // Taken from the end of the run backwards; the order of the items does not matter.
    int n = 0;
    for (int k = run; k > 0; k -= take[k]) {
        int t = take[k];
        items[n++] = t == 1 ? CODELEN_ONE_ZERO
                     : t < LONG_RUN_MIN
                         ? static_cast<uint16_t>(CODELEN_SHORT_RUN | (t - SHORT_RUN_MIN) << 5)
                         : static_cast<uint16_t>(CODELEN_LONG_RUN | (t - LONG_RUN_MIN) << 5);
    }
    return n;
}

// Run-length form of the literal/length lengths with the code-length symbols. Zero runs are
// cut greedily, or, given `item_bits`, into the items that cost least under them.
int make_length_items(const uint8_t* lengths, int sent, uint16_t* items,
                      const uint32_t* item_bits = nullptr) {
    int n = 0;
    int i = 0;
    while (i < sent) {
        if (lengths[i] != 0) {
            items[n++] = static_cast<uint16_t>(lengths[i] + CODELEN_LENGTH_BASE);
            ++i;
            continue;
        }
        int run = 1;
        while (i + run < sent && lengths[i + run] == 0) ++run;
        i += run;
        n += item_bits != nullptr ? cheapest_zero_run(run, item_bits, items + n)
                                  : greedy_zero_run(run, items + n);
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

constexpr int CODELEN_EXTRA[CODELEN_SYMBOLS] = {0, SHORT_RUN_BITS, LONG_RUN_BITS};
static_assert(CODELEN_SHORT_RUN == 1 && CODELEN_LONG_RUN == 2);

// The literal/length lengths as they are sent: the run-length items and the code-length code
// that sends them.
struct LengthsForm {
    uint16_t items[LITLEN_SYMBOLS];
    int item_count;
    uint8_t codelen_length[CODELEN_SYMBOLS];
    int codelen_single;
    uint32_t header_bits;  // the code-length code, the count of lengths sent and the items
};

// Builds the code-length code for the items of `lengths` (zero runs cut greedily, or by
// `item_bits` when given) and sizes the result.
void code_length_items(const uint8_t* lengths, int sent, const uint32_t* item_bits,
                       LengthsForm& form) {
    form.item_count = make_length_items(lengths, sent, form.items, item_bits);
    uint32_t item_counts[CODELEN_SYMBOLS] = {};
    for (int i = 0; i < form.item_count; ++i) ++item_counts[form.items[i] & 31];
    form.header_bits = make_small_code(item_counts, CODELEN_EXTRA, CODELEN_SYMBOLS, true,
                                       form.codelen_length, form.codelen_single) +
                       LITLEN_COUNT_BITS;
}

// Bits of each code-length item, run value included, under the code-length code of `form`;
// a symbol the code cannot send costs too much to be chosen.
void item_bits_of(const LengthsForm& form, uint32_t* item_bits) {
    for (int c = 0; c < CODELEN_SYMBOLS; ++c) {
        uint32_t bits = form.codelen_single >= 0 ? (c == form.codelen_single ? 0 : 64)
                        : form.codelen_length[c] ? form.codelen_length[c]
                                                 : 64;
        item_bits[c] = bits + CODELEN_EXTRA[c];
    }
}

// The items of `lengths` and their code; with `recut`, the zero runs are cut again for the
// code the greedy cut gave, and the new items are kept when their header is smaller.
void make_lengths_form(const uint8_t* lengths, int sent, bool recut, LengthsForm& form) {
    code_length_items(lengths, sent, nullptr, form);
    if (!recut) return;
    uint32_t item_bits[CODELEN_SYMBOLS];
    item_bits_of(form, item_bits);
    LengthsForm costed;
    code_length_items(lengths, sent, item_bits, costed);
    if (costed.header_bits < form.header_bits) form = costed;
}

// A block of one literal/length symbol: no lengths are sent, and the code-length code still
// comes first, in its own single-value form. Returns the header bits it takes.
uint32_t make_single_litlen(const SymbolCounts& counts, BlockCode& code) {
    code.litlen_single = 0;
    for (int s = 0; s < LITLEN_SYMBOLS; ++s)
        if (counts.litlen[s] != 0) code.litlen_single = s;
    code.codelen_single = 0;
    memset(code.codelen_length, 0, sizeof code.codelen_length);
    code.length_item_count = 0;
    code.litlen_sent = 0;
    memset(code.litlen_code, 0, sizeof code.litlen_code);
    memset(code.codelen_code, 0, sizeof code.codelen_code);
    return 2 * SMALL_COUNT_BITS + 2 * LITLEN_COUNT_BITS;
}

// A tighter limit spends a little more on the common symbols and less on describing the rare
// ones (fewer distinct lengths, cheaper code-length codes): limits below the natural longest
// code may be tried, and the smallest header plus codes is kept. code.litlen_length holds the
// unlimited lengths, of `used` symbols, on entry. Returns the header bits of the choice.
uint32_t make_litlen_code(const SymbolCounts& counts, int used, int limit_tries, BlockCode& code) {
    code.litlen_single = -1;
    int longest = 0;
    for (int s = 0; s < LITLEN_SYMBOLS; ++s)
        longest = code.litlen_length[s] > longest ? code.litlen_length[s] : longest;
    uint64_t best_total = UINT64_MAX;
    uint32_t best_header = 0;
    uint8_t trial_lengths[LITLEN_SYMBOLS];
    LengthsForm form;
    for (int limit = longest; limit >= 1 && (1 << limit) >= used && limit >= longest - limit_tries;
         --limit) {
        // At the natural longest length the limit changes nothing: no second build.
        if (limit == longest) {
            memcpy(trial_lengths, code.litlen_length, sizeof trial_lengths);
        } else {
            build_code_lengths(counts.litlen, LITLEN_SYMBOLS, limit, trial_lengths);
        }
        int sent = small_sent(trial_lengths, LITLEN_SYMBOLS);
        make_lengths_form(trial_lengths, sent, limit_tries > 0, form);
        uint64_t total = form.header_bits;
        for (int s = 0; s < LITLEN_SYMBOLS; ++s)
            total += uint64_t{counts.litlen[s]} * trial_lengths[s];
        if (total < best_total) {
            best_total = total;
            best_header = form.header_bits;
            memcpy(code.litlen_length, trial_lengths, sizeof trial_lengths);
            memcpy(code.length_items, form.items, form.item_count * sizeof(uint16_t));
            code.length_item_count = form.item_count;
            code.litlen_sent = sent;
            memcpy(code.codelen_length, form.codelen_length, sizeof form.codelen_length);
            code.codelen_single = form.codelen_single;
        }
    }
    return best_header;
}

}  // namespace

void count_symbols(const Token* tokens, size_t count, SymbolCounts& counts) {
    memset(&counts, 0, sizeof counts);
    for (size_t i = 0; i < count; ++i) {
        ++counts.litlen[tokens[i].symbol];
        if (tokens[i].symbol >= LITERAL_SYMBOLS) ++counts.gap[gap_symbol(tokens[i].gap)];
    }
}

void make_block_lengths(const SymbolCounts& counts, BlockCode& code, int limit_tries) {
    uint32_t bits = BLOCK_COUNT_BITS;
    int used =
        build_code_lengths(counts.litlen, LITLEN_SYMBOLS, MAX_CODE_LENGTH, code.litlen_length);
    bits += used < 2 ? make_single_litlen(counts, code)
                     : make_litlen_code(counts, used, limit_tries, code);
    // The gap code's extra bits belong to the symbols, not to the header.
    static const int NO_EXTRA[GAP_SYMBOLS] = {};
    bits +=
        make_small_code(counts.gap, NO_EXTRA, GAP_SYMBOLS, false, code.gap_length, code.gap_single);
    for (int s = 0; s < GAP_SYMBOLS; ++s) bits -= counts.gap[s] * code.gap_length[s];
    code.header_bits = bits;
}

void make_block_code(const SymbolCounts& counts, BlockCode& code, int limit_tries) {
    make_block_lengths(counts, code, limit_tries);
    if (code.litlen_single < 0) {
        assign_codes(code.codelen_length, CODELEN_SYMBOLS, code.codelen_code);
        assign_codes(code.litlen_length, LITLEN_SYMBOLS, code.litlen_code);
    }
    assign_codes(code.gap_length, GAP_SYMBOLS, code.gap_code);
}

uint64_t exact_block_bits(const SymbolCounts& counts) {
    BlockCode code;
    make_block_lengths(counts, code, 0);
    return block_bits(counts, code);
}

uint64_t block_bits(const SymbolCounts& counts, const BlockCode& code) {
    uint64_t bits = code.header_bits;
    for (int s = 0; s < LITLEN_SYMBOLS; ++s)
        bits += uint64_t{counts.litlen[s]} * code.litlen_length[s];
    for (int s = 0; s < GAP_SYMBOLS; ++s)
        bits += uint64_t{counts.gap[s]} * (code.gap_length[s] + gap_extra_bits(s));
    return bits;
}

void write_block(BitWriter& out, const Token* tokens, size_t count, const BlockCode& code) {
    out.put(static_cast<uint32_t>(count & 0xFFFF), BLOCK_COUNT_BITS);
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
            if (symbol == CODELEN_SHORT_RUN) out.put(code.length_items[i] >> 5, SHORT_RUN_BITS);
            if (symbol == CODELEN_LONG_RUN) out.put(code.length_items[i] >> 5, LONG_RUN_BITS);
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
        if (symbol >= LITERAL_SYMBOLS) {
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
