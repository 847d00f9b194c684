// parser_optimal.h - the near-optimal parse of the highest level.
//
// For each chunk of input (256 KB) it first collects every useful match at every position
// (binary trees), then finds the cheapest path of literals and matches through the chunk by
// dynamic programming, where a symbol costs what it would cost under the statistics of the
// previous path. The path is then cut into blocks, and each block's stretch gets more passes
// under its own statistics, for as long as its exact size keeps shrinking; the smallest path
// seen is kept, and the cuts it was made for are handed to the block writer.
// Memory: the trees (at most about 640 KB) and per-chunk arrays (12 bytes per input byte plus
// 8 per match found), all heap, per parser. Nothing static.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pack/compress/block_writer.h"
#include "pack/compress/match_finder.h"

namespace koz::pack {

struct OptimalParams {
    int depth;         // tree nodes visited per position
    int nice;          // a match this long ends the search
    int skip;          // no matches are looked for inside a match this long
    int passes;        // shortest-path passes over a chunk after the first estimate
    int block_passes;  // then at most this many over each block, on its own statistics,
    int block_stale;   // ... ending after this many in a row that did not shrink it
    size_t granule;    // finest block cut, in tokens
    size_t split_cuts; // cuts weighed per stretch when the path is cut into blocks
    size_t split_tries;  // ... and of those, sized exactly
};

class OptimalParser {
public:
    OptimalParser(const uint8_t* data, size_t size, const OptimalParams& params);

    // Appends the tokens of the next chunk, which starts at pos, and returns its end.
    size_t parse(size_t pos, std::vector<Token>& tokens);

    // Where the last chunk's tokens were cut for their final passes (ends, counted from the
    // chunk's first token): each block's path was made for exactly that stretch.
    const std::vector<size_t>& block_ends() const { return block_ends_; }

private:
    void collect_matches(size_t begin, size_t end);
    void set_costs(const std::vector<Token>& tokens);
    void set_code_costs(const std::vector<Token>& tokens);
    // Shortest-path passes over [begin, end) starting from `path`, then over each block.
    void refine(size_t begin, size_t end, std::vector<Token>& path);
    // Passes over the block's stretch [begin, end) on its own statistics; keeps the best.
    void refine_block(size_t begin, size_t end, std::vector<Token>& block);
    void shortest_path(size_t begin, size_t end, std::vector<Token>& tokens);

    const uint8_t* data_;
    size_t size_;
    OptimalParams params_;
    BinaryTrees trees_;
    size_t indexed_to_ = 0;  // positions below this are already in the trees
    size_t chunk_begin_ = 0;

    std::vector<Match> matches_;         // all matches of the chunk, position by position
    std::vector<uint32_t> match_begin_;  // per chunk position + 1: index into matches_
    std::vector<size_t> block_ends_;     // of the last chunk, see block_ends()
    std::vector<uint64_t> path_;         // per position: cost << 32 | length << 16 | distance
    uint32_t litlen_cost_[LITLEN_SYMBOLS];
    uint32_t gap_cost_[GAP_SYMBOLS];
};

}  // namespace koz::pack
