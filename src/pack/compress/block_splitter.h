// block_splitter.h - chooses where a run of tokens is cut into blocks, so that each block's
// codes fit the statistics of its own stretch of the input.
//
// Static memory: one table of n log2 n for small n (16 KB), filled on first use and only read
// after that, so calls on several threads are safe; working histograms are allocated per call
// (about 2 KB per granule).
#pragma once

#include <stddef.h>

#include <vector>

#include "pack/compress/block_writer.h"

namespace koz::pack {

// Returns the ends of the blocks (token indices, increasing, the last one `count`). Cuts
// fall on multiples of `granule` tokens; every block holds at most MAX_BLOCK_SYMBOLS tokens.
// With `block_counts` given, it also receives each block's symbol counts. At most `max_cuts`
// cuts are weighed per stretch (longer stretches are tried at a coarser step first), on
// estimated sizes; the `exact_tries` best of them (1 .. 16) are then sized exactly.
constexpr size_t DEFAULT_SPLIT_CUTS = 64;
std::vector<size_t> split_blocks(const Token* tokens, size_t count, size_t granule,
                                 std::vector<SymbolCounts>* block_counts = nullptr,
                                 size_t max_cuts = DEFAULT_SPLIT_CUTS, size_t exact_tries = 1);

// Improves cuts on exact sizes, for blocks whose `counts` the caller has: joins neighbours
// that are smaller as one, then moves each cut by up to 256 tokens either way while its two
// blocks get smaller. Blocks stay within MAX_BLOCK_SYMBOLS.
void refine_cuts(const Token* tokens, std::vector<size_t>& ends,
                 std::vector<SymbolCounts>& counts);

}  // namespace koz::pack
