// huffman_table.cpp - build_decode_table: count, first codes, completeness, fill.
//
// Owns decode_tree: zero_branch and one_branch (2 x 1019 x 16 bits). Works on the caller's table and keeps
// nothing else between calls.
//
// Format notes. Codes are canonical: the lengths alone define them, shorter codes first, and
// within one length in increasing symbol order. Codes are handled left-aligned in 16 bits, so
// the completeness test is that the sum of 2^(16 - length) wraps to exactly 0 in 16 bits. That
// passes a complete code and an array of zeros only, but also some over-full arrays (four
// codes of length 1 sum to 2 x 65536); those are caught while filling: a short code that would
// run past the table, or a long one that would need a node number of TREE_ARRAY_SIZE or more,
// ends the run. Every value ever stored in a table or a child entry is therefore a symbol
// (below 510) or a node number (below 1019), so whatever the lengths say, no walk through the
// arrays can leave them.
#include "decode/huffman_table.h"

#include "base/console.h"

namespace koz {

static_assert(TREE_ARRAY_SIZE == 2 * LITLEN_SYMBOLS - 1);

DecodeTree decode_tree;

void reset_decode_tree() { __builtin_memset(&decode_tree, 0, sizeof decode_tree); }

void bad_file_data() { fatal_error(FatalError::bad_file_data); }

void build_decode_table(int16_t symbol_count, const uint8_t* lengths, uint16_t table_bits,
                        uint16_t* table, uint16_t table_entries) {
    // Indexed by code length 1 .. 16; entry 17 of first_code is the completeness total, and
    // entry 0 of codes_of_length collects the absent symbols, which nothing looks at.
    uint16_t codes_of_length[MAX_CODE_LENGTH + 1] = {};
    uint32_t first_code[MAX_CODE_LENGTH + 2];

    for (int symbol = 0; symbol < symbol_count; ++symbol) ++codes_of_length[lengths[symbol]];

    // Left-aligned first codes, each cut to 16 bits, so that the total wraps to 0 exactly for
    // a complete code (or none).
    uint16_t code = 0;
    for (int n = 1; n <= MAX_CODE_LENGTH + 1; ++n) {
        first_code[n] = code;
        if (n <= MAX_CODE_LENGTH) code = (uint16_t)(code + (codes_of_length[n] << (16 - n)));
    }
    if (code != 0) bad_file_data();
#if KOZ_FAST_PATHS
    if (codes_of_length[0] == symbol_count) {
        for (unsigned i = 0; i < table_entries; ++i)
            if (!(table[i] & LONG_CODE)) table[i] = entry_symbol(table[i]);
        return;
    }
#endif

    // The entries that no short code covers are the roots of the long codes. When k is 0 the
    // short codes fill the table, or there are no codes at all and nothing may change.
    int shift = 16 - table_bits;
    unsigned k = first_code[table_bits + 1] >> shift;
    if (k != 0)
        for (unsigned i = k; i < table_entries; ++i) table[i] = 0;

    uint16_t next_node = (uint16_t)symbol_count;
    unsigned branch_mask = 0x8000u >> table_bits;
    for (int symbol = 0; symbol < symbol_count; ++symbol) {
        int n = lengths[symbol];
        if (n == 0) continue;
        // The running code is kept wider than 16 bits, so that a short code running past the
        // table shows, rather than wrapping round to its start.
        uint32_t code_span = 1u << (16 - n);
        uint32_t next = first_code[n];
        first_code[n] = next + code_span;
        if (n <= table_bits) {
            if (next + code_span > 0x10000u) bad_file_data();
            uint16_t value = short_code_entry((unsigned)symbol, (unsigned)n);
            unsigned i = next >> shift, end = (next + code_span) >> shift;
#if KOZ_FAST_PATHS
            // A span of four entries or more starts at a multiple of four: 8-byte stores fill
            // it. Blocks are short enough that filling the 4096 entries anew for each one
            // took some 14% of all the instructions of a test run one entry at a time.
            uint64_t four = value * 0x0001000100010001u;
            for (; i + 4 <= end; i += 4) __builtin_memcpy(&table[i], &four, 8);
#endif
            for (; i < end; ++i) table[i] = value;
        } else {
            // The table entry marks its node apart from a symbol; the child entries need not.
            uint16_t* entry = &table[(uint16_t)next >> shift];
            uint16_t node_entry = long_code_entry(next_node);
            for (int step = n - table_bits; step > 0; --step) {
                if (*entry == 0) {
                    if (next_node >= TREE_ARRAY_SIZE) bad_file_data();
                    zero_branch[next_node] = 0;
                    one_branch[next_node] = 0;
                    *entry = node_entry;
                    ++next_node;
                }
                uint16_t node = entry_node(*entry);
                entry = (next & branch_mask) ? &one_branch[node] : &zero_branch[node];
                next <<= 1;
                node_entry = next_node;
            }
            *entry = (uint16_t)symbol;
        }
    }
}

}  // namespace koz
