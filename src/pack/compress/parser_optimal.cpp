// parser_optimal.cpp - match collection and the iterated shortest path.
//
// Static memory: none.
#include "pack/compress/parser_optimal.h"

#include <math.h>

#include <algorithm>

#include "pack/compress/block_splitter.h"

namespace koz::pack {
namespace {

constexpr size_t CHUNK = size_t{1} << 18;
constexpr uint32_t COST_UNIT = 16;  // costs in sixteenths of a bit

// Exact size in bits of the tokens written as one block with codes made for them.
uint64_t exact_bits(const std::vector<Token>& tokens) {
    SymbolCounts counts;
    count_symbols(tokens.data(), tokens.size(), counts);
    return exact_block_bits(counts);
}

}  // namespace

OptimalParser::OptimalParser(const uint8_t* data, size_t size, const OptimalParams& params)
    : data_(data), size_(size), params_(params), trees_(size) {}

void OptimalParser::collect_matches(size_t begin, size_t end) {
    const size_t hashable_end = size_ >= 4 ? size_ - 3 : 0;
    matches_.clear();
    match_begin_.assign(end - begin + 1, 0);
    Match found[MAX_MATCH + 2];
    for (size_t pos = begin; pos < end; ++pos) {
        match_begin_[pos - begin] = static_cast<uint32_t>(matches_.size());
        if (pos < indexed_to_ || pos >= hashable_end) continue;
        int max_length = static_cast<int>(std::min<size_t>(MAX_MATCH, size_ - pos));
        int n = trees_.find(data_, static_cast<int32_t>(pos), max_length, params_.depth,
                            params_.nice, found);
        indexed_to_ = pos + 1;
        if (n == 0) continue;
        Match& longest = found[n - 1];
        if (longest.length >= params_.nice) {
            // The trees stop comparing at nice; finish the comparison here.
            const uint8_t* a = data_ + pos;
            longest.length +=
                common_length(a + longest.length, a + longest.length - longest.distance,
                              max_length - longest.length);
        }
        if (longest.length >= params_.skip) {
            // Inside a long match other paths seldom win, and weighing all of them costs the
            // square of its length: pass over its bytes, indexing them only.
            size_t skip_end = std::min(pos + longest.length, hashable_end);
            for (size_t p = pos + 1; p < skip_end; ++p) {
                int m = static_cast<int>(std::min<size_t>(MAX_MATCH, size_ - p));
                trees_.find(data_, static_cast<int32_t>(p), m, params_.depth, params_.nice,
                            nullptr);
            }
            indexed_to_ = std::max(indexed_to_, skip_end);
        }
        matches_.insert(matches_.end(), found, found + n);
    }
    match_begin_[end - begin] = static_cast<uint32_t>(matches_.size());
}

void OptimalParser::set_costs(const std::vector<Token>& tokens) {
    // A symbol costs what an ideal code for the previous path's statistics would spend on it
    // (fractions of a bit kept: they rank near-equal paths better than whole code lengths).
    // Symbols the path did not use still get a finite, high cost, so the next pass may try
    // them: every count is raised a little first.
    uint32_t litlen[LITLEN_SYMBOLS];
    uint32_t gap[GAP_SYMBOLS];
    for (auto& f : litlen) f = 1;
    for (auto& f : gap) f = 1;
    for (const Token& t : tokens) {
        litlen[t.symbol] += 4;
        if (t.symbol >= LITERAL_SYMBOLS) gap[gap_symbol(t.gap)] += 4;
    }
    double litlen_total = 0;
    double gap_total = 0;
    for (uint32_t f : litlen) litlen_total += f;
    for (uint32_t f : gap) gap_total += f;
    for (int s = 0; s < LITLEN_SYMBOLS; ++s)
        litlen_cost_[s] = static_cast<uint32_t>(COST_UNIT * log2(litlen_total / litlen[s]) + 0.5);
    for (int s = 0; s < GAP_SYMBOLS; ++s)
        gap_cost_[s] =
            static_cast<uint32_t>(COST_UNIT * (log2(gap_total / gap[s]) + gap_extra_bits(s)) + 0.5);
}

void OptimalParser::set_code_costs(const std::vector<Token>& tokens) {
    // What the block's own code would spend: the parse then minimises the block's real size
    // under that code, which the next code built from the new counts can only improve on.
    // Symbols without a code cost a bit more than the longest code of their alphabet.
    constexpr uint32_t UNUSED_EXTRA = 1;
    SymbolCounts counts;
    count_symbols(tokens.data(), tokens.size(), counts);
    BlockCode code;
    make_block_lengths(counts, code);
    const uint8_t* litlen = code.litlen_length;
    const uint8_t* gap = code.gap_length;
    uint32_t litlen_longest = *std::max_element(litlen, litlen + LITLEN_SYMBOLS);
    uint32_t gap_longest = *std::max_element(gap, gap + GAP_SYMBOLS);
    for (int s = 0; s < LITLEN_SYMBOLS; ++s) {
        uint32_t bits = litlen[s] ? litlen[s] : litlen_longest + UNUSED_EXTRA;
        if (code.litlen_single >= 0) bits = s == code.litlen_single ? 0 : 1 + UNUSED_EXTRA;
        litlen_cost_[s] = COST_UNIT * bits;
    }
    for (int s = 0; s < GAP_SYMBOLS; ++s) {
        uint32_t bits = gap[s] ? gap[s] : gap_longest + UNUSED_EXTRA;
        if (code.gap_single >= 0) bits = s == code.gap_single ? 0 : 1 + UNUSED_EXTRA;
        gap_cost_[s] = COST_UNIT * (bits + gap_extra_bits(s));
    }
}

void OptimalParser::refine(size_t begin, size_t end, std::vector<Token>& path) {
    for (int pass = 0; pass < params_.passes; ++pass) {
        set_costs(path);
        shortest_path(begin, end, path);
    }
    // Then each block on its own statistics: cut the path where the statistics change, and
    // find each stretch's path again under the costs of that stretch alone.
    std::vector<size_t> ends =
        split_blocks(path.data(), path.size(), params_.granule, nullptr, params_.split_cuts,
                     params_.split_tries);
    std::vector<Token> result;
    std::vector<Token> block;
    block_ends_.clear();
    size_t first = 0;
    size_t at = begin;
    for (size_t last : ends) {
        block.assign(path.begin() + first, path.begin() + last);
        size_t stretch = 0;
        for (const Token& t : block)
            stretch += t.symbol < LITERAL_SYMBOLS ? 1 : t.symbol - MATCH_SYMBOL_BASE;
        refine_block(at, at + stretch, block);
        result.insert(result.end(), block.begin(), block.end());
        block_ends_.push_back(result.size());
        first = last;
        at += stretch;
    }
    path.swap(result);
}

void OptimalParser::refine_block(size_t begin, size_t end, std::vector<Token>& block) {
    // The passes go on while the block's exact size shrinks, the costs taken in turn from the
    // ideal code of the last path and from the code it would really get. A pass that makes it
    // larger is not the end, since the costs it leaves may lead further, but the smallest path
    // seen is the one kept.
    uint64_t best_bits = exact_bits(block);
    std::vector<Token> best(block);
    for (int pass = 0, stale = 0; pass < params_.block_passes && stale < params_.block_stale;
         ++pass) {
        if (pass & 1) {
            set_code_costs(block);
        } else {
            set_costs(block);
        }
        shortest_path(begin, end, block);
        uint64_t bits = exact_bits(block);
        if (bits < best_bits) {
            best_bits = bits;
            best.assign(block.begin(), block.end());
            stale = 0;
        } else {
            ++stale;
        }
    }
    block.swap(best);
}

void OptimalParser::shortest_path(size_t begin, size_t end, std::vector<Token>& tokens) {
    const size_t n = end - begin;
    const uint32_t* match_begin = &match_begin_[begin - chunk_begin_];
    // Each entry packs the cost of the cheapest way found to reach the position (high half)
    // with the step that ends there (low half: length << 16 | distance), so that keeping the
    // better of two is one comparison without branches; equal costs keep the shorter step.
    path_.assign(n + 1, UINT64_MAX);
    path_[0] = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t here = path_[i] >> 32;
        uint64_t literal = (here + litlen_cost_[data_[begin + i]]) << 32 | 1u << 16;
        path_[i + 1] = std::min(path_[i + 1], literal);
        int shorter = MIN_MATCH - 1;
        const int room = static_cast<int>(std::min<size_t>(n - i, MAX_MATCH));
        for (uint32_t m = match_begin[i]; m < match_begin[i + 1]; ++m) {
            const int length = std::min(matches_[m].length, room);
            const uint32_t distance = static_cast<uint32_t>(matches_[m].distance);
            const uint64_t base = here + gap_cost_[gap_symbol(distance - 1)];
            uint64_t* target = &path_[i];
            for (int l = shorter + 1; l <= length; ++l) {
                uint64_t entry = (base + litlen_cost_[l + MATCH_SYMBOL_BASE]) << 32 |
                                 static_cast<uint32_t>(l) << 16 | distance;
                target[l] = std::min(target[l], entry);
            }
            if (length > shorter) shorter = length;
            if (length == room) break;
        }
    }
    tokens.clear();
    size_t j = n;
    while (j > 0) {
        uint32_t step = static_cast<uint32_t>(path_[j]);
        int length = static_cast<int>(step >> 16);
        if (length == 1) {
            tokens.push_back(literal_token(data_[begin + j - 1]));
        } else {
            tokens.push_back(match_token(length, static_cast<int>(step & 0xFFFF)));
        }
        j -= length;
    }
    std::reverse(tokens.begin(), tokens.end());
}

size_t OptimalParser::parse(size_t pos, std::vector<Token>& tokens) {
    const size_t end = std::min(size_, pos + CHUNK);
    chunk_begin_ = pos;
    collect_matches(pos, end);

    // First estimate: the longest match wherever one starts.
    std::vector<Token> path;
    for (size_t i = pos; i < end;) {
        uint32_t a = match_begin_[i - pos];
        uint32_t b = match_begin_[i - pos + 1];
        int length = a < b ? std::min<int>(matches_[b - 1].length, static_cast<int>(end - i)) : 0;
        if (length >= MIN_MATCH) {
            path.push_back(match_token(length, matches_[b - 1].distance));
            i += length;
        } else {
            path.push_back(literal_token(data_[i]));
            ++i;
        }
    }
    refine(pos, end, path);
    tokens.insert(tokens.end(), path.begin(), path.end());
    return end;
}

}  // namespace koz::pack
