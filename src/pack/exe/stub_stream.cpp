// stub_stream.cpp - the stubs' packed stream: optimal parser, writer and the call filter.
//
// Keeps no state. The images are a few KB, so the parse can afford to be thorough: every
// earlier position with the same two bytes is tried (a hash chain of exact 2-byte keys), and
// each position keeps the `arrivals` cheapest ways to reach it that differ in their state.
#include "pack/exe/stub_stream.h"

#include <algorithm>
#include <limits>

namespace koz::pack {

namespace {

constexpr uint32_t INFINITE = std::numeric_limits<uint32_t>::max();
// Lengths above this are tried only in full (and up to it), which keeps long runs linear.
constexpr size_t LENGTHS_TRIED = 96;

uint32_t gamma_bits(size_t value) {
    uint32_t bits = 1;
    while (value > 1) {
        bits += 2;
        value >>= 1;
    }
    return bits;
}

class BitWriter {
public:
    explicit BitWriter(Bytes& out) : out_(out) {}

    void bit(bool value) {
        if (bits_left_ == 0) {
            flag_at_ = out_.size();
            out_.push_back(0);
            bits_left_ = 8;
        }
        --bits_left_;
        if (value) out_[flag_at_] |= static_cast<uint8_t>(1u << bits_left_);
    }

    void byte(uint8_t value) { out_.push_back(value); }

    void bits(uint32_t value, int count) {
        while (count-- > 0) bit(value >> count & 1);
    }

    void gamma(size_t value) {
        int top = 0;
        while (value >> (top + 1)) ++top;
        for (int k = top - 1; k >= 0; --k) {
            bit(true);
            bit(value >> k & 1);
        }
        bit(false);
    }

private:
    Bytes& out_;
    size_t flag_at_ = 0;
    int bits_left_ = 0;
};

enum class Kind : uint8_t { literal, repeat, match };

struct Arrival {
    uint32_t cost = INFINITE;
    uint32_t last = 1;        // the last offset
    bool after_literal = false;
    uint32_t from = 0;        // the position this item starts at, and its arrival there
    uint8_t from_rank = 0;
    Kind kind = Kind::literal;
    uint32_t length = 0;
    uint32_t offset = 0;
};

class Parser {
public:
    Parser(const Bytes& data, const StreamChoices& choices)
        : data_(data), choices_(choices), n_(data.size()),
          arrivals_((n_ + 1) * static_cast<size_t>(choices.arrivals)) {}

    Bytes run() {
        const size_t k = static_cast<size_t>(choices_.arrivals);
        arrivals_[0].cost = 0;
        std::vector<int32_t> head(65536, -1), chain(n_, -1);
        std::vector<uint32_t> nearest(LENGTHS_TRIED + 1);   // smallest offset per length
        size_t longest = 1, longest_offset = 0;
        for (size_t i = 0; i < n_; ++i) {
            // The matches at i: for each length the nearest offset that reaches it.
            const size_t cap = std::min(STREAM_MAX_LENGTH, n_ - i);
            // Inside a long match the rest of it is taken as it is, so that runs stay linear.
            const bool inside = longest > 2 * LENGTHS_TRIED;
            if (inside) {
                longest = std::min(longest - 1, cap);
                std::fill(nearest.begin(), nearest.end(), static_cast<uint32_t>(longest_offset));
            } else {
                longest = 1;
                longest_offset = 0;
            }
            if (i + 1 < n_) {
                const unsigned key = data_[i] | data_[i + 1] << 8;
                for (int32_t p = inside ? -1 : head[key]; p >= 0 && i - p <= STREAM_MAX_OFFSET;
                     p = chain[p]) {
                    size_t length = 2;
                    while (length < cap && data_[p + length] == data_[i + length]) ++length;
                    if (length > longest) {
                        for (size_t l = longest + 1; l <= std::min(length, LENGTHS_TRIED); ++l)
                            nearest[l] = static_cast<uint32_t>(i - p);
                        longest = length;
                        longest_offset = i - p;
                        if (length == cap) break;
                    }
                }
                chain[i] = head[key];
                head[key] = static_cast<int32_t>(i);
            }
            // Inside a long match only its whole rest is offered.
            const size_t tried = inside ? 0 : LENGTHS_TRIED;
            for (size_t r = 0; r < k; ++r) {
                const Arrival& a = arrivals_[i * k + r];
                if (a.cost == INFINITE) break;
                const uint32_t rank = static_cast<uint32_t>(r);
                offer(i + 1, {a.cost + 9, a.last, true, uint32_t(i), uint8_t(rank), Kind::literal,
                              1, 0});
                if (choices_.repeat_offset && a.after_literal && a.last <= i) {
                    // At most the longest match; beyond the lengths tried only when it is one.
                    size_t length = 0;
                    if (a.last == longest_offset) {
                        length = longest;
                    } else {
                        const size_t most = std::min(longest, LENGTHS_TRIED);
                        while (length < most && data_[i + length] == data_[i + length - a.last])
                            ++length;
                    }
                    for (size_t l = tried >= 1 ? 1 : length; l >= 1 && l <= length;
                         l = next_length(l, length, tried)) {
                        offer(i + l, {a.cost + 2 + gamma_bits(l), a.last, false, uint32_t(i),
                                      uint8_t(rank), Kind::repeat, uint32_t(l), a.last});
                    }
                }
                const uint32_t tag = 1 + (choices_.repeat_offset && a.after_literal ? 1 : 0);
                for (size_t l = tried >= 2 ? 2 : longest; l >= 2 && l <= longest;
                     l = next_length(l, longest, tried)) {
                    const uint32_t offset =
                        l <= LENGTHS_TRIED ? nearest[l] : static_cast<uint32_t>(longest_offset);
                    offer(i + l, {a.cost + tag + offset_bits(offset) + gamma_bits(l - 1), offset,
                                  false, uint32_t(i), uint8_t(rank), Kind::match, uint32_t(l),
                                  offset});
                }
            }
        }
        return write();
    }

private:
    // The lengths offered: up to `tried`, then only `whole`.
    static size_t next_length(size_t l, size_t whole, size_t tried) {
        return l < tried && l < whole ? l + 1 : (l < whole ? whole : whole + 1);
    }

    uint32_t offset_bits(size_t offset) const {
        const int low = choices_.offset_low_bits;
        return gamma_bits(((offset - 1) >> low) + 1) + static_cast<uint32_t>(low);
    }

    // Keeps the `arrivals` cheapest states at `at`, one per (last offset, last item).
    void offer(size_t at, const Arrival& candidate) {
        const size_t k = static_cast<size_t>(choices_.arrivals);
        Arrival* slots = &arrivals_[at * k];
        size_t place = k;
        for (size_t r = 0; r < k; ++r) {
            if (slots[r].cost != INFINITE && slots[r].last == candidate.last &&
                slots[r].after_literal == candidate.after_literal) {
                if (slots[r].cost <= candidate.cost) return;
                // The same state, cheaper: take it out and insert in order below.
                for (size_t s = r; s + 1 < k; ++s) slots[s] = slots[s + 1];
                slots[k - 1] = Arrival{};
                break;
            }
        }
        for (size_t r = 0; r < k; ++r) {
            if (candidate.cost < slots[r].cost) {
                place = r;
                break;
            }
        }
        if (place == k) return;
        for (size_t s = k - 1; s > place; --s) slots[s] = slots[s - 1];
        slots[place] = candidate;
    }

    Bytes write() {
        const size_t k = static_cast<size_t>(choices_.arrivals);
        std::vector<const Arrival*> items;
        size_t at = n_, rank = 0;
        while (at > 0) {
            const Arrival& a = arrivals_[at * k + rank];
            items.push_back(&a);
            at = a.from;
            rank = a.from_rank;
        }
        std::reverse(items.begin(), items.end());
        Bytes out;
        BitWriter writer(out);
        size_t position = 0;
        bool after_literal = false;
        for (const Arrival* a : items) {
            if (a->kind == Kind::literal) {
                writer.bit(false);
                writer.byte(data_[position]);
            } else {
                writer.bit(true);
                if (choices_.repeat_offset && after_literal) writer.bit(a->kind == Kind::repeat);
                if (a->kind == Kind::repeat) {
                    writer.gamma(a->length);
                } else {
                    const int low = choices_.offset_low_bits;
                    writer.gamma(((a->offset - 1) >> low) + 1);
                    if (low == 8)
                        writer.byte(static_cast<uint8_t>(a->offset - 1));
                    else
                        writer.bits((a->offset - 1) & ((1u << low) - 1), low);
                    writer.gamma(a->length - 1);
                }
            }
            after_literal = a->kind == Kind::literal;
            position += a->length;
        }
        return out;
    }

    const Bytes& data_;
    const StreamChoices& choices_;
    const size_t n_;
    std::vector<Arrival> arrivals_;
};

}  // namespace

Bytes stream_pack(const Bytes& data, const StreamChoices& choices) {
    StreamChoices sane = choices;
    sane.arrivals = std::clamp(sane.arrivals, 1, 64);
    return Parser(data, sane).run();
}

namespace {

template <bool Forward>
void filter_calls(Bytes& image, uint32_t base) {
    for (size_t i = 0; i + 5 <= image.size(); ++i) {
        if (image[i] != 0xE8) continue;
        uint8_t* operand = &image[i + 1];
        uint32_t value = static_cast<uint32_t>(operand[0] | operand[1] << 8 | operand[2] << 16 |
                                               uint32_t{operand[3]} << 24);
        const uint32_t address = base + static_cast<uint32_t>(i + 1);
        value = Forward ? value + address : value - address;
        for (int b = 0; b < 4; ++b) operand[b] = static_cast<uint8_t>(value >> (8 * b));
        i += 4;
    }
}

}  // namespace

void filter_calls_forward(Bytes& image, uint32_t base) { filter_calls<true>(image, base); }
void filter_calls_inverse(Bytes& image, uint32_t base) { filter_calls<false>(image, base); }

Bytes pack_code(const Bytes& image, uint32_t base) {
    Bytes filtered = image;
    filter_calls_forward(filtered, base);
    return stream_pack(filtered);
}

}  // namespace koz::pack
