// match_finder.h - finds earlier occurrences of the bytes at a position, within the window.
//
// Two finders over the caller's whole input, both indexed by absolute position:
//   HashChains: per 4-byte hash the most recent position, and per position the previous one
//     with the same hash (a ring of 32768 links, more than the window, so a link is never
//     overwritten while its position can still be reached; smaller for inputs smaller than
//     that). Plus an optional table of the most recent position per 3-byte hash, for matches
//     of exactly three bytes.
//   BinaryTrees: per 4-byte hash a binary search tree of the earlier positions ordered by the
//     bytes that follow them, newest at the root, which yields every useful match length at a
//     position in one descent (used by the near-optimal parse).
// Memory: heap tables owned by each finder, at most about 600 KB; nothing static, so separate
// calls may run on separate threads. Callers insert positions in increasing order, only
// positions with at least 4 bytes left, and never look past the end of the input.
#pragma once

#include <stdint.h>
#include <string.h>

#include <vector>

#include "base/format.h"

namespace koz::pack {

constexpr int LINK_RING = 32768;
static_assert(LINK_RING >= WINDOW_SIZE + MAX_MATCH, "links must outlive the window");

// A ring as large as the input is enough when the input is smaller than the full ring; small
// inputs then need not clear the full tables.
inline int32_t link_mask_for(size_t size) {
    int32_t ring = 1024;
    while (ring < LINK_RING && static_cast<size_t>(ring) < size) ring <<= 1;
    return ring - 1;
}
constexpr int32_t NO_POSITION = INT32_MIN / 2;  // so far back that it is never in the window

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    memcpy(&v, p, 8);
    return v;
}

// Number of equal leading bytes of a and b, at most limit; reads no byte at or past limit.
inline int common_length(const uint8_t* a, const uint8_t* b, int limit) {
    int n = 0;
    while (n + 8 <= limit) {
        uint64_t diff = load64(a + n) ^ load64(b + n);
        if (diff != 0) return n + (__builtin_ctzll(diff) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

inline int hash_bits_for(size_t size, int most) {
    int bits = 10;
    while (bits < most && (size_t{1} << bits) < size) ++bits;
    return bits;
}

struct Match {
    int length;
    int distance;
};

class HashChains {
public:
    HashChains(size_t input_size, bool with_hash3)
        : bits_(hash_bits_for(input_size, 16)),
          bits3_(hash_bits_for(input_size, 14)),
          link_mask_(link_mask_for(input_size)),
          head_(size_t{1} << bits_, NO_POSITION),
          links_(link_mask_ + 1, NO_POSITION) {
        if (with_hash3) head3_.assign(size_t{1} << bits3_, NO_POSITION);
    }

    void insert(const uint8_t* data, int32_t pos) {
        uint32_t h = hash4(data + pos);
        links_[pos & link_mask_] = head_[h];
        head_[h] = pos;
        if (!head3_.empty()) head3_[hash3(data + pos)] = pos;
    }

    // Inserts pos and returns the longest match longer than `shorter_than_this` (or length 0),
    // walking at most `depth` links and stopping at `nice`. max_length is the bytes left
    // (at least 4) capped at MAX_MATCH.
    Match find(const uint8_t* data, int32_t pos, int max_length, int depth, int nice,
               int shorter_than_this) {
        const uint8_t* current = data + pos;
        const int32_t cutoff = pos - WINDOW_SIZE;
        if (nice > max_length) nice = max_length;
        Match best{shorter_than_this, 0};
        if (best.length >= max_length) {
            insert(data, pos);
            return Match{0, 0};
        }
        uint32_t h = hash4(current);
        int32_t candidate = head_[h];
        links_[pos & link_mask_] = candidate;
        head_[h] = pos;
        int32_t near3 = NO_POSITION;
        if (!head3_.empty()) {
            uint32_t h3 = hash3(current);
            near3 = head3_[h3];
            head3_[h3] = pos;
        }
        const uint32_t first4 = load32(current);
        while (candidate >= cutoff && depth-- > 0) {
            const uint8_t* m = data + candidate;
            // Start the next link's loads while this candidate is compared.
            const int32_t next = links_[candidate & link_mask_];
            __builtin_prefetch(data + (next > 0 ? next : 0));
            if (m[best.length] == current[best.length] && load32(m) == first4) {
                int length = 4 + common_length(m + 4, current + 4, max_length - 4);
                if (length > best.length) {
                    best.length = length;
                    best.distance = pos - candidate;
                    if (length >= nice) break;
                }
            }
            candidate = next;
        }
        // A three-byte match pays only when it is near, and only when nothing longer is known.
        if (best.distance == 0 && best.length < 3 && near3 >= pos - 4096 &&
            (load32(data + near3) & 0xFFFFFF) == (first4 & 0xFFFFFF)) {
            return Match{3, pos - near3};
        }
        if (best.distance == 0) return Match{0, 0};
        return best;
    }

private:
    uint32_t hash4(const uint8_t* p) const { return (load32(p) * 2654435761u) >> (32 - bits_); }
    uint32_t hash3(const uint8_t* p) const {
        return ((load32(p) & 0xFFFFFF) * 2654435761u) >> (32 - bits3_);
    }

    int bits_;
    int bits3_;
    int32_t link_mask_;
    std::vector<int32_t> head_;
    std::vector<int32_t> links_;
    std::vector<int32_t> head3_;
};

class BinaryTrees {
public:
    explicit BinaryTrees(size_t input_size)
        : bits_(hash_bits_for(input_size, 16)),
          link_mask_(link_mask_for(input_size)),
          head_(size_t{1} << bits_, NO_POSITION),
          head3_(size_t{1} << HASH3_BITS, NO_POSITION),
          children_(2 * (link_mask_ + 1), NO_POSITION) {}

    // Inserts pos and writes to `out` the matches found, with strictly increasing lengths,
    // each the nearest found of its length; returns their number. A length-3 match comes
    // only from the most recent position with the same first three bytes. With `out` null
    // the tree is only updated.
    int find(const uint8_t* data, int32_t pos, int max_length, int depth, int nice, Match* out) {
        const uint8_t* current = data + pos;
        const int32_t cutoff = pos - WINDOW_SIZE;
        int found = 0;
        int best = 3;
        uint32_t h3 = hash3(current);
        int32_t c3 = head3_[h3];
        head3_[h3] = pos;
        if (out && c3 >= cutoff && (load32(data + c3) & 0xFFFFFF) == (load32(current) & 0xFFFFFF)) {
            out[found++] = Match{3, pos - c3};
        }
        uint32_t h = hash4(current);
        int32_t candidate = head_[h];
        head_[h] = pos;
        int32_t* less_slot = &children_[2 * (pos & link_mask_)];
        int32_t* greater_slot = &children_[2 * (pos & link_mask_) + 1];
        int less_length = 0;
        int greater_length = 0;
        const int limit = max_length < nice ? max_length : nice;
        while (true) {
            if (candidate < cutoff || depth-- <= 0) {
                *less_slot = NO_POSITION;
                *greater_slot = NO_POSITION;
                break;
            }
            const uint8_t* m = data + candidate;
            int32_t* pair = &children_[2 * (candidate & link_mask_)];
            int length = less_length < greater_length ? less_length : greater_length;
            if (m[length] == current[length]) {
                length +=
                    1 + common_length(m + length + 1, current + length + 1, limit - length - 1);
                if (length > best || (length == 3 && found == 0)) {
                    if (length > best) best = length;
                    if (out) out[found++] = Match{length, pos - candidate};
                }
                if (length >= limit) {
                    // The candidate equals the current position over the whole limit, so
                    // its subtrees take its place.
                    *less_slot = pair[0];
                    *greater_slot = pair[1];
                    break;
                }
            }
            if (m[length] < current[length]) {
                *less_slot = candidate;
                less_slot = &pair[1];
                candidate = *less_slot;
                less_length = length;
            } else {
                *greater_slot = candidate;
                greater_slot = &pair[0];
                candidate = *greater_slot;
                greater_length = length;
            }
        }
        return found;
    }

private:
    static constexpr int HASH3_BITS = 15;
    uint32_t hash4(const uint8_t* p) const { return (load32(p) * 2654435761u) >> (32 - bits_); }
    static uint32_t hash3(const uint8_t* p) {
        return ((load32(p) & 0xFFFFFF) * 2654435761u) >> (32 - HASH3_BITS);
    }

    int bits_;
    int32_t link_mask_;
    std::vector<int32_t> head_;
    std::vector<int32_t> head3_;
    std::vector<int32_t> children_;
};

}  // namespace koz::pack
