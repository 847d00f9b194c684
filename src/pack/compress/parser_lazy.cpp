// parser_lazy.cpp - greedy and lazy parsing over hash chains.
//
// Every position with four bytes left is indexed, also inside matches, so that later searches
// see all of the history, except in long stretches without matches, which are skipped ever
// more sparsely. Static memory: none.
#include "pack/compress/parser_lazy.h"

#include <algorithm>

namespace koz::pack {
namespace {

constexpr int SKIP_SHIFT = 7;  // a step longer by one per 128 searches without a match
constexpr size_t MAX_SKIP = 32;

}  // namespace

LazyParser::LazyParser(const uint8_t* data, size_t size, const LazyParams& params)
    : data_(data), size_(size), params_(params), chains_(size, params.hash3) {}

size_t LazyParser::parse(size_t pos, size_t end, std::vector<Token>& tokens) {
    // Positions below this have four bytes to hash.
    const size_t hashable_end = size_ >= 4 ? size_ - 3 : 0;
    const int depth = params_.depth;
    const int nice = params_.nice;
    while (pos < end) {
        if (pos >= hashable_end) {
            tokens.push_back(literal_token(data_[pos]));
            ++pos;
            continue;
        }
        int max_length = static_cast<int>(std::min<size_t>(MAX_MATCH, size_ - pos));
        Match current =
            chains_.find(data_, static_cast<int32_t>(pos), max_length, depth, nice, MIN_MATCH - 1);
        if (current.length < MIN_MATCH) {
            // Long stretches without any match are most likely incompressible: search them
            // ever more sparsely (the bytes passed over are neither searched nor indexed).
            ++misses_;
            size_t step = std::min<size_t>(1 + (misses_ >> SKIP_SHIFT), MAX_SKIP);
            size_t stop = std::min(end, pos + step);
            for (; pos < stop; ++pos) tokens.push_back(literal_token(data_[pos]));
            continue;
        }
        misses_ = 0;
        size_t indexed_to = pos + 1;  // first position not yet in the chains
        if (params_.lazy) {
            while (current.length < params_.max_lazy && pos + 1 < hashable_end) {
                size_t next = pos + 1;
                int next_max = static_cast<int>(std::min<size_t>(MAX_MATCH, size_ - next));
                int ahead_depth = current.length >= params_.good ? (depth + 3) / 4 : depth;
                Match ahead = chains_.find(data_, static_cast<int32_t>(next), next_max, ahead_depth,
                                           nice, current.length);
                indexed_to = next + 1;
                if (ahead.length <= current.length) break;
                tokens.push_back(literal_token(data_[pos]));
                pos = next;
                current = ahead;
            }
        }
        tokens.push_back(match_token(current.length, current.distance));
        size_t match_end = pos + current.length;
        size_t index_end = std::min(match_end, hashable_end);
        for (size_t p = indexed_to; p < index_end; ++p)
            chains_.insert(data_, static_cast<int32_t>(p));
        pos = match_end;
    }
    return pos;
}

}  // namespace koz::pack
