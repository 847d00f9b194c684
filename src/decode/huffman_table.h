// huffman_table.h - canonical Huffman decode tables built from code lengths.
//
// Owns decode_tree, its one record: the child arrays zero_branch and one_branch
// (TREE_ARRAY_SIZE = 1019 entries of 16 bits each), shared by every code of the decoder. The table itself belongs to the caller.
//
// A table entry, like a child entry, holds a symbol when it is below the symbol count and a
// tree node otherwise. Codes of up to table_bits bits are one entry each (spread over every
// index that starts with them); longer codes start at the entry of their first table_bits bits
// and go on through the child arrays, one node per further bit. Node numbers are given out from
// the symbol count upward, so the nodes of the literal/length code (510 and up) and those of
// the small codes (17 or 19 and up, fewer than 200 of them) never meet.
#pragma once

#include <stdint.h>

#include "base/format.h"
#include "host/platform.h"

namespace koz {

#if KOZ_FAST_PATHS
// In the fast build a table entry also carries its code's length, so that a symbol costs one
// look-up and one shift: symbol | length << ENTRY_LENGTH_SHIFT. An entry where a longer code
// starts holds LONG_CODE | node. Child entries stay plain symbols and node numbers.
constexpr int ENTRY_LENGTH_SHIFT = 9;
constexpr uint16_t ENTRY_SYMBOL_MASK = (1u << ENTRY_LENGTH_SHIFT) - 1;
constexpr uint16_t LONG_CODE = 0x8000;
static_assert(LITLEN_SYMBOLS <= ENTRY_SYMBOL_MASK + 1 && TREE_ARRAY_SIZE < LONG_CODE &&
              (MAX_CODE_LENGTH << ENTRY_LENGTH_SHIFT | ENTRY_SYMBOL_MASK) < LONG_CODE);

inline uint16_t short_code_entry(unsigned symbol, unsigned length) {
    return (uint16_t)(symbol | length << ENTRY_LENGTH_SHIFT);
}
inline uint16_t long_code_entry(unsigned node) { return (uint16_t)(LONG_CODE | node); }
inline uint16_t entry_symbol(uint16_t entry) { return entry & ENTRY_SYMBOL_MASK; }
inline uint16_t entry_node(uint16_t entry) { return entry & (uint16_t)~LONG_CODE; }
#else
inline uint16_t short_code_entry(unsigned symbol, unsigned) { return (uint16_t)symbol; }
inline uint16_t long_code_entry(unsigned node) { return (uint16_t)node; }
inline uint16_t entry_symbol(uint16_t entry) { return entry; }
inline uint16_t entry_node(uint16_t entry) { return entry; }
#endif

struct DecodeTree {
    uint16_t zero_branch[TREE_ARRAY_SIZE];   // the node or symbol after a 0 bit
    uint16_t one_branch[TREE_ARRAY_SIZE];    // the node or symbol after a 1 bit
};

extern DecodeTree decode_tree;

inline constexpr auto& zero_branch = decode_tree.zero_branch;
inline constexpr auto& one_branch = decode_tree.one_branch;

void reset_decode_tree();

// lengths: symbol_count bytes, each 0 (symbol absent) .. MAX_CODE_LENGTH. table: table_entries
// = 2^table_bits entries. Ends the run with "Bad file data" when the lengths cannot form a
// usable code. Left untouched by an all-zero array: the table and the child arrays keep what
// they held (in the fast build the table's entries lose their lengths, which such an array
// says are all 0, so that both builds take the same bits).
void build_decode_table(int16_t symbol_count, const uint8_t* lengths, uint16_t table_bits,
                        uint16_t* table, uint16_t table_entries);

// Ends the run with "Bad file data": the one answer to every stream the decoder cannot use.
[[noreturn]] void bad_file_data();

}  // namespace koz
