// huffman.cpp - Huffman lengths by the two-queue method, then limited and made complete by
// moving leaves between lengths, as the length counts allow.
//
// Static memory: none. Working arrays of at most 2 * 512 entries live on the stack.
#include "pack/compress/huffman.h"

#include <algorithm>

namespace koz::pack {
namespace {

constexpr int MAX_SYMBOLS = 512;
constexpr int MAX_LIMIT = 16;

// The symbols that occur, by ascending frequency, ties by symbol, so that the result never
// depends on the sort: frequency and symbol packed in one key. Returns how many occur.
int order_by_frequency(const uint32_t* frequencies, int count, uint16_t* order) {
    uint64_t keys[MAX_SYMBOLS];
    int used = 0;
    for (int s = 0; s < count; ++s)
        if (frequencies[s] != 0)
            keys[used++] = uint64_t{frequencies[s]} << 16 | static_cast<uint64_t>(s);
    std::sort(keys, keys + used);
    for (int i = 0; i < used; ++i) order[i] = static_cast<uint16_t>(keys[i] & 0xFFFF);
    return used;
}

// Unlimited Huffman depths of the `used` leaves (at least 2) in `order`, by the two-queue
// method: leaves in order[], internal nodes in creation order, both ascending.
void huffman_depths(const uint32_t* frequencies, const uint16_t* order, int used, int* depth) {
    uint64_t weight[2 * MAX_SYMBOLS];
    int parent[2 * MAX_SYMBOLS];
    for (int i = 0; i < used; ++i) weight[i] = frequencies[order[i]];
    int next_leaf = 0;
    int next_node = used;
    int node_end = used;
    auto take_smallest = [&]() {
        if (next_leaf < used && (next_node == node_end || weight[next_leaf] <= weight[next_node]))
            return next_leaf++;
        return next_node++;
    };
    while (node_end < 2 * used - 1) {
        int a = take_smallest();
        int b = take_smallest();
        weight[node_end] = weight[a] + weight[b];
        parent[a] = node_end;
        parent[b] = node_end;
        ++node_end;
    }
    // Top-down: the root is the last node made, every parent was made after its child.
    depth[node_end - 1] = 0;
    for (int i = node_end - 2; i >= 0; --i) depth[i] = depth[parent[i]] + 1;
}

// Moves leaves between lengths until the counts of lengths 1 .. max_length describe a
// complete code again; clamping to the limit may have overfilled it.
void make_complete(int* length_count, int max_length) {
    // Kraft sum in units of the longest allowed code.
    const uint32_t full = uint32_t{1} << max_length;
    uint32_t kraft = 0;
    for (int n = 1; n <= max_length; ++n) kraft += length_count[n] << (max_length - n);
    while (kraft > full) {
        // Lengthen one leaf of the longest length below the limit: the smallest step down.
        int n = max_length - 1;
        while (length_count[n] == 0) --n;
        --length_count[n];
        ++length_count[n + 1];
        kraft -= uint32_t{1} << (max_length - n - 1);
    }
    while (kraft < full) {
        // Shorten one of the longest leaves whose gain still fits; every step is a multiple
        // of the smallest one, so this ends exactly full.
        int n = max_length;
        while (length_count[n] == 0 || kraft + (uint32_t{1} << (max_length - n)) > full) --n;
        --length_count[n];
        ++length_count[n - 1];
        kraft += uint32_t{1} << (max_length - n);
    }
}

}  // namespace

int build_code_lengths(const uint32_t* frequencies, int count, int max_length, uint8_t* lengths) {
    for (int s = 0; s < count; ++s) lengths[s] = 0;
    uint16_t order[MAX_SYMBOLS];
    const int used = order_by_frequency(frequencies, count, order);
    if (used < 2) return used;
    int depth[2 * MAX_SYMBOLS];
    huffman_depths(frequencies, order, used, depth);
    int length_count[64] = {};
    for (int i = 0; i < used; ++i) ++length_count[std::min(depth[i], max_length)];
    make_complete(length_count, max_length);
    // Shortest lengths to the most frequent symbols.
    int i = used - 1;
    for (int n = 1; n <= max_length; ++n)
        for (int k = 0; k < length_count[n]; ++k) lengths[order[i--]] = static_cast<uint8_t>(n);
    return used;
}

void assign_codes(const uint8_t* lengths, int count, uint16_t* codes) {
    int length_count[MAX_LIMIT + 1] = {};
    for (int s = 0; s < count; ++s) ++length_count[lengths[s]];
    length_count[0] = 0;
    uint32_t next_code[MAX_LIMIT + 2];
    uint32_t code = 0;
    for (int n = 1; n <= MAX_LIMIT; ++n) {
        code = (code + length_count[n - 1]) << 1;
        next_code[n] = code;
    }
    for (int s = 0; s < count; ++s)
        codes[s] = lengths[s] ? static_cast<uint16_t>(next_code[lengths[s]]++) : 0;
}

}  // namespace koz::pack
