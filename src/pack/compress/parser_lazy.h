// parser_lazy.h - the fast parses: greedy (take the longest match found) and lazy (first look
// whether the next position starts a longer one), over hash chains.
//
// Owns its hash chains (heap, per parser); nothing static. The input stays the caller's and
// must outlive the parser.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "pack/compress/block_writer.h"
#include "pack/compress/match_finder.h"

namespace koz::pack {

struct LazyParams {
    int depth;     // links followed per search
    int nice;      // a match this long is taken at once
    bool lazy;     // look whether the next position starts a longer match
    int max_lazy;  // ... unless the match in hand is at least this long
    int good;      // with a match this long in hand, look ahead with a quarter of the depth
    bool hash3;    // also look for near three-byte matches
};

class LazyParser {
public:
    LazyParser(const uint8_t* data, size_t size, const LazyParams& params);

    // Appends the tokens for the input from pos on until at least `end` is covered (the last
    // match may run past it) and returns the position after them.
    size_t parse(size_t pos, size_t end, std::vector<Token>& tokens);

private:
    const uint8_t* data_;
    size_t size_;
    LazyParams params_;
    HashChains chains_;
    uint32_t misses_ = 0;  // searches in a row that found no match
};

}  // namespace koz::pack
