// encoder.cpp - compress: parse the input into literals and matches a chunk at a time, cut
// each chunk's tokens into blocks, and write every block with codes made for it.
//
// Static memory: none (the level table is constant). Each call owns its finder tables, its
// token buffer and the output, so calls on several threads do not meet.
#include "pack/compress/encoder.h"

#include <algorithm>

#include "pack/compress/bit_writer.h"
#include "pack/compress/block_splitter.h"
#include "pack/compress/block_writer.h"
#include "pack/compress/parser_lazy.h"
#include "pack/compress/parser_optimal.h"

namespace koz::pack {
namespace {

// Input parsed before its tokens are cut into blocks. Larger chunks let the splitter see
// more, at the price of token memory (4 bytes per token).
constexpr size_t LAZY_CHUNK = size_t{1} << 20;

// From this level on, the codes actually written try a few tighter literal/length limits
// (about one code construction each: noticeable for many small files at the fast levels).
constexpr int LIMIT_TRIES_FROM_LEVEL = 7;
constexpr int FINAL_LIMIT_TRIES = 3;

struct LevelParams {
    LazyParams lazy;
    size_t granule;     // finest block cut, in tokens
    size_t split_cuts;       // cuts weighed per stretch
    size_t split_tries = 1;  // ... and of those, sized exactly
};

// depth, nice, skip, passes; block passes, stale; granule, cuts, tries
constexpr OptimalParams OPTIMAL = {128, 256, 256, 1, 6, 2, 128, 64, 8};

constexpr LevelParams LEVELS[MAX_LEVEL + 1] = {
    // depth, nice, lazy, max_lazy, good, hash3; granule, cuts (, tries)
    {{0, 0, false, 0, 0, false}, 0, DEFAULT_SPLIT_CUTS},  // unused
    {{2, 16, false, 0, 0, false}, 4096, DEFAULT_SPLIT_CUTS},
    {{6, 32, false, 0, 0, false}, 4096, DEFAULT_SPLIT_CUTS},
    {{12, 64, false, 0, 0, true}, 4096, DEFAULT_SPLIT_CUTS},
    {{8, 32, true, 16, 8, true}, 4096, DEFAULT_SPLIT_CUTS},
    {{12, 48, true, 24, 8, true}, 4096, DEFAULT_SPLIT_CUTS},
    {{16, 64, true, 32, 8, true}, 4096, DEFAULT_SPLIT_CUTS},
    {{32, 128, true, 64, 16, true}, 2048, DEFAULT_SPLIT_CUTS},
    {{128, 256, true, 256, 64, true}, 1024, DEFAULT_SPLIT_CUTS},
    // near-optimal parse
    {{0, 0, false, 0, 0, false}, OPTIMAL.granule, OPTIMAL.split_cuts, OPTIMAL.split_tries},
};

uint64_t total_bits(const std::vector<SymbolCounts>& counts) {
    uint64_t bits = 0;
    for (const SymbolCounts& c : counts) bits += exact_block_bits(c);
    return bits;
}

// Writes the tokens in blocks cut where the splitter finds best, or where `planned` says when
// that is smaller (exact sizes): the near-optimal parse made each of its blocks' paths for its
// own stretch, and a new cut may undo that. Then neighbours that are smaller as one are joined.
void write_blocks(BitWriter& out, const std::vector<Token>& tokens, const LevelParams& params,
                  int limit_tries, const std::vector<size_t>* planned = nullptr) {
    std::vector<SymbolCounts> counts;
    std::vector<size_t> ends =
        split_blocks(tokens.data(), tokens.size(), params.granule, &counts, params.split_cuts,
                     params.split_tries);
    if (planned && !planned->empty() && planned->back() == tokens.size()) {
        std::vector<SymbolCounts> planned_counts(planned->size());
        size_t begin = 0;
        bool fits = true;
        for (size_t b = 0; b < planned->size(); ++b) {
            size_t end = (*planned)[b];
            fits = fits && end - begin <= MAX_BLOCK_SYMBOLS && end > begin;
            count_symbols(tokens.data() + begin, end - begin, planned_counts[b]);
            begin = end;
        }
        if (fits && total_bits(planned_counts) < total_bits(counts)) {
            ends = *planned;
            counts.swap(planned_counts);
        }
        refine_cuts(tokens.data(), ends, counts);
    }
    size_t begin = 0;
    BlockCode code;
    for (size_t b = 0; b < ends.size(); ++b) {
        make_block_code(counts[b], code, limit_tries);
        write_block(out, tokens.data() + begin, ends[b] - begin, code);
        begin = ends[b];
    }
}

}  // namespace

void compress_to(const uint8_t* data, size_t size, int level, StreamSink& sink) {
    level = std::clamp(level, MIN_LEVEL, MAX_LEVEL);
    BitWriter out;
    auto hand_over = [&](size_t parsed_to) {
        sink.put(out.whole_bytes().data(), out.whole_bytes().size());
        out.hand_over();
        sink.parsed(parsed_to);
    };
    std::vector<Token> tokens;
    const LevelParams& params = LEVELS[level];
    const int limit_tries = level >= LIMIT_TRIES_FROM_LEVEL ? FINAL_LIMIT_TRIES : 0;
    if (level == MAX_LEVEL) {
        OptimalParser parser(data, size, OPTIMAL);
        size_t pos = 0;
        while (pos < size) {
            tokens.clear();
            pos = parser.parse(pos, tokens);
            write_blocks(out, tokens, params, limit_tries, &parser.block_ends());
            hand_over(pos);
        }
    } else {
        LazyParser parser(data, size, params.lazy);
        size_t pos = 0;
        while (pos < size) {
            tokens.clear();
            pos = parser.parse(pos, std::min(size, pos + LAZY_CHUNK), tokens);
            write_blocks(out, tokens, params, limit_tries);
            hand_over(pos);
        }
    }
    const std::vector<uint8_t> tail = out.finish();
    sink.put(tail.data(), tail.size());
}

std::vector<uint8_t> compress(const uint8_t* data, size_t size, int level) {
    struct Collect : StreamSink {
        std::vector<uint8_t> bytes;
        void put(const uint8_t* more, size_t count) override {
            bytes.insert(bytes.end(), more, more + count);
        }
    } collect;
    collect.bytes.reserve(size / 2 + 64);
    compress_to(data, size, level, collect);
    return std::move(collect.bytes);
}

}  // namespace koz::pack
