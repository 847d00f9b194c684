// block_splitter.cpp - top-down splitting on estimated sizes.
//
// The tokens are counted per granule; a stretch's size is estimated from its symbol counts
// (the entropy, plus a header that grows with the symbols in use), and a stretch is cut at
// the granule border that makes the two halves smallest when that saves more than a new
// header would cost, then each half the same way. Static memory: a read-only table of
// n*log2(n), built once (thread-safe initialisation).
#include "pack/compress/block_splitter.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace koz::pack {
namespace {

constexpr int HISTOGRAM_SIZE = LITLEN_SYMBOLS + GAP_SYMBOLS;
constexpr int LOG_TABLE_SIZE = 4096;
constexpr size_t MAX_EXACT_TRIES = 16;

struct LogTable {
    float value[LOG_TABLE_SIZE];
    LogTable() {
        value[0] = 0;
        for (int i = 1; i < LOG_TABLE_SIZE; ++i)
            value[i] = static_cast<float>(i * log2(static_cast<double>(i)));
    }
};

inline double n_log_n(uint32_t n) {
    static const LogTable table;
    if (n < LOG_TABLE_SIZE) return table.value[n];
    return n * log2(static_cast<double>(n));
}

double estimate_bits(const uint32_t* histogram) {
    uint32_t litlen_total = 0;
    uint32_t gap_total = 0;
    double sum = 0;
    int used = 0;
    for (int s = 0; s < LITLEN_SYMBOLS; ++s) {
        uint32_t f = histogram[s];
        if (f) {
            litlen_total += f;
            sum -= n_log_n(f);
            ++used;
        }
    }
    for (int s = LITLEN_SYMBOLS; s < HISTOGRAM_SIZE; ++s) {
        uint32_t f = histogram[s];
        if (f) {
            gap_total += f;
            sum -= n_log_n(f);
            used += 1;
        }
    }
    sum += n_log_n(litlen_total) + n_log_n(gap_total);
    return sum + 60 + 4.0 * used;
}

struct Splitter {
    const std::vector<uint32_t>& granules;  // histograms, HISTOGRAM_SIZE per granule
    const std::vector<size_t>& bounds;      // token index of each granule border
    std::vector<size_t>& ends;
    size_t max_cuts;
    size_t exact_tries;  // 1 .. MAX_EXACT_TRIES

    void range_histogram(size_t a, size_t b, uint32_t* out) const {
        memset(out, 0, HISTOGRAM_SIZE * sizeof(uint32_t));
        for (size_t g = a; g < b; ++g) {
            const uint32_t* h = &granules[g * HISTOGRAM_SIZE];
            for (int s = 0; s < HISTOGRAM_SIZE; ++s) out[s] += h[s];
        }
    }

    uint64_t exact_bits(size_t a, size_t b) const {
        uint32_t histogram[HISTOGRAM_SIZE];
        range_histogram(a, b, histogram);
        SymbolCounts counts;
        memcpy(counts.litlen, histogram, sizeof counts.litlen);
        memcpy(counts.gap, histogram + LITLEN_SYMBOLS, sizeof counts.gap);
        return exact_block_bits(counts);
    }

    // Ranks the cuts of granules [a, b) on estimated sizes and keeps the exact_tries best in
    // cut_at, best first; returns how many were kept.
    size_t rank_cuts(size_t a, size_t b, size_t* cut_at) const {
        const size_t tokens = bounds[b] - bounds[a];
        uint32_t whole[HISTOGRAM_SIZE];
        uint32_t left[HISTOGRAM_SIZE];
        uint32_t right[HISTOGRAM_SIZE];
        range_histogram(a, b, whole);
        memset(left, 0, sizeof left);
        double cut_bits[MAX_EXACT_TRIES];
        size_t cuts = 0;
        // Long stretches are tried at a coarser step first; the halves refine it.
        const size_t step = (b - a + max_cuts - 1) / max_cuts;
        for (size_t k = a + step, added = a; k < b; k += step) {
            for (; added < k; ++added) {
                const uint32_t* h = &granules[added * HISTOGRAM_SIZE];
                for (int s = 0; s < HISTOGRAM_SIZE; ++s) left[s] += h[s];
            }
            for (int s = 0; s < HISTOGRAM_SIZE; ++s) right[s] = whole[s] - left[s];
            // A cut that leaves a side too big for one block is of no use unless forced.
            bool fits = bounds[k] - bounds[a] <= MAX_BLOCK_SYMBOLS &&
                        bounds[b] - bounds[k] <= MAX_BLOCK_SYMBOLS;
            double bits = estimate_bits(left) + estimate_bits(right);
            if (tokens > MAX_BLOCK_SYMBOLS && !fits) bits += 1e12;  // prefer cuts that end it
            if (cuts < exact_tries || bits < cut_bits[cuts - 1]) {
                size_t i = cuts < exact_tries ? cuts++ : cuts - 1;
                for (; i > 0 && bits < cut_bits[i - 1]; --i) {
                    cut_bits[i] = cut_bits[i - 1];
                    cut_at[i] = cut_at[i - 1];
                }
                cut_bits[i] = bits;
                cut_at[i] = k;
            }
        }
        return cuts;
    }

    // The estimate only ranks the cuts; which of the best few pays most, if any, is judged on
    // the real sizes, since the entropy of a short stretch flatters it. Returns the cut, or 0
    // when [a, b) is smallest whole, with the exact sizes of its two sides.
    size_t choose_exact(size_t a, size_t b, const size_t* cut_at, size_t cuts,
                        uint64_t whole_bits, uint64_t& left_bits, uint64_t& right_bits) const {
        if (whole_bits == 0) whole_bits = exact_bits(a, b);
        uint64_t best_total = whole_bits;
        size_t best = 0;
        for (size_t c = 0; c < cuts; ++c) {
            uint64_t l = exact_bits(a, cut_at[c]);
            uint64_t r = exact_bits(cut_at[c], b);
            // The sizes are exact, so any saving pays for the cut.
            if (l + r < best_total) {
                best_total = l + r;
                best = cut_at[c];
                left_bits = l;
                right_bits = r;
            }
        }
        return best;
    }

    // Splits granules [a, b) and appends the block ends in order. whole_bits is the exact
    // size of [a, b) as one block when the caller knows it, else 0.
    void split(size_t a, size_t b, uint64_t whole_bits = 0) {
        if (b - a < 2) {
            ends.push_back(bounds[b]);
            return;
        }
        size_t cut_at[MAX_EXACT_TRIES];
        const size_t cuts = rank_cuts(a, b, cut_at);
        if (cuts == 0) {
            ends.push_back(bounds[b]);
            return;
        }
        size_t best = cut_at[0];
        uint64_t left_bits = 0;
        uint64_t right_bits = 0;
        // A stretch too long for one block takes the best estimated cut as it is.
        if (bounds[b] - bounds[a] <= MAX_BLOCK_SYMBOLS) {
            best = choose_exact(a, b, cut_at, cuts, whole_bits, left_bits, right_bits);
            if (best == 0) {
                ends.push_back(bounds[b]);
                return;
            }
        }
        split(a, best, left_bits);
        split(best, b, right_bits);
    }
};

// Joins neighbouring blocks wherever one block is smaller than the two (exact sizes).
void merge_blocks(std::vector<size_t>& ends, std::vector<SymbolCounts>& counts) {
    std::vector<uint64_t> bits(counts.size());
    for (size_t b = 0; b < counts.size(); ++b) bits[b] = exact_block_bits(counts[b]);
    size_t b = 0;
    while (b + 1 < ends.size()) {
        size_t begin = b == 0 ? 0 : ends[b - 1];
        if (ends[b + 1] - begin <= MAX_BLOCK_SYMBOLS) {
            SymbolCounts joined = counts[b];
            for (int s = 0; s < LITLEN_SYMBOLS; ++s) joined.litlen[s] += counts[b + 1].litlen[s];
            for (int s = 0; s < GAP_SYMBOLS; ++s) joined.gap[s] += counts[b + 1].gap[s];
            uint64_t joined_bits = exact_block_bits(joined);
            if (joined_bits < bits[b] + bits[b + 1]) {
                counts[b] = joined;
                bits[b] = joined_bits;
                ends.erase(ends.begin() + b);
                counts.erase(counts.begin() + b + 1);
                bits.erase(bits.begin() + b + 1);
                if (b > 0) --b;  // the larger block may now join its left neighbour
                continue;
            }
        }
        ++b;
    }
}

void add_tokens(SymbolCounts& counts, const Token* tokens, size_t count, int sign) {
    for (size_t i = 0; i < count; ++i) {
        counts.litlen[tokens[i].symbol] += sign;
        if (tokens[i].symbol >= LITERAL_SYMBOLS) counts.gap[gap_symbol(tokens[i].gap)] += sign;
    }
}

// Moves each cut a little either way while that makes its two blocks smaller (exact sizes):
// the splitter sees only whole granules and estimates.
void shift_cuts(const Token* tokens, std::vector<size_t>& ends, std::vector<SymbolCounts>& counts) {
    static constexpr int SHIFTS[] = {-256, 256, -64, 64, -16, 16, -4, 4, -1, 1};
    constexpr int MOVES_PER_CUT = 16;
    for (size_t b = 0; b + 1 < ends.size(); ++b) {
        const size_t begin = b == 0 ? 0 : ends[b - 1];
        uint64_t bits = exact_block_bits(counts[b]) + exact_block_bits(counts[b + 1]);
        for (int move = 0; move < MOVES_PER_CUT; ++move) {
            bool moved = false;
            for (int shift : SHIFTS) {
                size_t cut = ends[b] + shift;
                if (cut <= begin || cut >= ends[b + 1] || cut - begin > MAX_BLOCK_SYMBOLS ||
                    ends[b + 1] - cut > MAX_BLOCK_SYMBOLS)
                    continue;
                SymbolCounts left = counts[b];
                SymbolCounts right = counts[b + 1];
                if (shift > 0) {
                    add_tokens(left, tokens + ends[b], shift, 1);
                    add_tokens(right, tokens + ends[b], shift, -1);
                } else {
                    add_tokens(left, tokens + cut, -shift, -1);
                    add_tokens(right, tokens + cut, -shift, 1);
                }
                uint64_t shifted = exact_block_bits(left) + exact_block_bits(right);
                if (shifted < bits) {
                    bits = shifted;
                    ends[b] = cut;
                    counts[b] = left;
                    counts[b + 1] = right;
                    moved = true;
                    break;
                }
            }
            if (!moved) break;
        }
    }
}

}  // namespace

std::vector<size_t> split_blocks(const Token* tokens, size_t count, size_t granule,
                                 std::vector<SymbolCounts>* block_counts, size_t max_cuts,
                                 size_t exact_tries) {
    std::vector<size_t> ends;
    if (count == 0) return ends;
    granule = std::clamp<size_t>(granule, 1, MAX_BLOCK_SYMBOLS);
    size_t granule_count = (count + granule - 1) / granule;
    std::vector<uint32_t> granules(granule_count * HISTOGRAM_SIZE, 0);
    std::vector<size_t> bounds(granule_count + 1);
    for (size_t g = 0; g < granule_count; ++g) {
        bounds[g] = g * granule;
        uint32_t* h = &granules[g * HISTOGRAM_SIZE];
        size_t end = std::min(count, (g + 1) * granule);
        for (size_t i = g * granule; i < end; ++i) {
            ++h[tokens[i].symbol];
            if (tokens[i].symbol >= LITERAL_SYMBOLS)
                ++h[LITLEN_SYMBOLS + gap_symbol(tokens[i].gap)];
        }
    }
    bounds[granule_count] = count;
    Splitter splitter{granules, bounds, ends, std::max<size_t>(max_cuts, 1),
                      std::clamp<size_t>(exact_tries, 1, MAX_EXACT_TRIES)};
    splitter.split(0, granule_count);
    if (block_counts) {
        // Blocks are whole granules: their counts are sums of granule counts.
        static_assert(sizeof(SymbolCounts) == HISTOGRAM_SIZE * sizeof(uint32_t));
        block_counts->resize(ends.size());
        size_t g = 0;
        for (size_t b = 0; b < ends.size(); ++b) {
            size_t first = g;
            while (bounds[g] < ends[b]) ++g;
            uint32_t sum[HISTOGRAM_SIZE];
            splitter.range_histogram(first, g, sum);
            memcpy(&(*block_counts)[b], sum, sizeof sum);
        }
    }
    return ends;
}

void refine_cuts(const Token* tokens, std::vector<size_t>& ends,
                 std::vector<SymbolCounts>& counts) {
    merge_blocks(ends, counts);
    shift_cuts(tokens, ends, counts);
}

}  // namespace koz::pack
