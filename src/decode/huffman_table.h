// huffman_table.h - canonical Huffman decode tables built from code lengths.
//
// Owns the child arrays zero_branch and one_branch (TREE_ARRAY_SIZE = 1019 entries of 16 bits
// each), shared by every code of the decoder. The table itself belongs to the caller.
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

namespace koz {

extern uint16_t zero_branch[TREE_ARRAY_SIZE];
extern uint16_t one_branch[TREE_ARRAY_SIZE];

// lengths: symbol_count bytes, each 0 (symbol absent) .. MAX_CODE_LENGTH. table: table_entries
// = 2^table_bits entries. Ends the run with "Bad file data" when the lengths cannot form a
// usable code. Left untouched by an all-zero array: the table and the child arrays keep what
// they held.
void build_decode_table(int16_t symbol_count, const uint8_t* lengths, uint16_t table_bits,
                        uint16_t* table, uint16_t table_entries);

// Ends the run with "Bad file data": the one answer to every stream the decoder cannot use.
[[noreturn]] void bad_file_data();

}  // namespace koz
