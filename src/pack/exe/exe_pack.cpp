// exe_pack.cpp - the LZSS stream of the self-unpacking DOS .EXE, and the packing of the file.
//
// Keeps no state. The parse is exhaustive over the 4 KB window (a few million byte compares
// for the DOS image), which matters nothing at build time and keeps the shortest stream plain
// to see.
#include "pack/exe/exe_pack.h"

#include <string.h>

#include <algorithm>

namespace koz::pack {

namespace {

constexpr size_t LITERAL_BITS = 9;
constexpr size_t MATCH_BITS = 17;
constexpr uint16_t MZ_SIGNATURE = 0x5A4D;
constexpr size_t PARAGRAPH = 16;
constexpr size_t SEGMENT_SIZE = 0x10000;

uint16_t word_at(const Bytes& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

void put_word(Bytes& bytes, size_t offset, size_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

size_t align_paragraph(size_t n) { return (n + PARAGRAPH - 1) / PARAGRAPH * PARAGRAPH; }

// Writes flag bytes ahead of the items they govern: a new one is opened when the previous
// has given out its eight bits.
class ItemWriter {
public:
    explicit ItemWriter(Bytes& out) : out_(out) {}

    void literal(uint8_t byte) {
        flag(true);
        out_.push_back(byte);
    }

    void match(size_t distance, size_t length) {
        flag(false);
        size_t word = (length - EXE_PACK_MIN_MATCH) << EXE_PACK_DISTANCE_BITS | (distance - 1);
        out_.push_back(static_cast<uint8_t>(word));
        out_.push_back(static_cast<uint8_t>(word >> 8));
    }

private:
    void flag(bool bit) {
        if (bits_left_ == 0) {
            flag_at_ = out_.size();
            out_.push_back(0);
            bits_left_ = 8;
        }
        --bits_left_;
        if (bit) out_[flag_at_] |= static_cast<uint8_t>(1u << bits_left_);
    }

    Bytes& out_;
    size_t flag_at_ = 0;
    int bits_left_ = 0;
};

}  // namespace

Bytes lzss_pack(const Bytes& data) {
    size_t n = data.size();
    // From the end backwards: the cheapest cost of coding data[i..n), counted in bits. Flag
    // bits are counted per item, which is exact but for the padding of the last flag byte.
    std::vector<size_t> cost(n + 1, 0);
    std::vector<size_t> take(n, 1);      // the item's length at i; 1 is a literal
    std::vector<size_t> from(n, 0);      // a match's distance
    for (size_t i = n; i-- > 0;) {
        size_t longest = 0, distance = 0;
        size_t limit = std::min(EXE_PACK_MAX_MATCH, n - i);
        for (size_t d = 1; d <= std::min(i, EXE_PACK_MAX_DISTANCE) && longest < limit; ++d) {
            size_t length = 0;
            while (length < limit && data[i - d + length] == data[i + length]) ++length;
            if (length > longest) {
                longest = length;
                distance = d;
            }
        }
        cost[i] = cost[i + 1] + LITERAL_BITS;
        // Any prefix of the longest match is a match at the same distance.
        for (size_t length = EXE_PACK_MIN_MATCH; length <= longest; ++length) {
            if (cost[i + length] + MATCH_BITS < cost[i]) {
                cost[i] = cost[i + length] + MATCH_BITS;
                take[i] = length;
                from[i] = distance;
            }
        }
    }
    Bytes out;
    ItemWriter writer(out);
    for (size_t i = 0; i < n; i += take[i]) {
        if (take[i] == 1)
            writer.literal(data[i]);
        else
            writer.match(from[i], take[i]);
    }
    return out;
}

bool lzss_unpack(const Bytes& packed, size_t size, Bytes& out) {
    out.clear();
    size_t in = 0;
    unsigned flags = 0;
    int bits_left = 0;
    while (out.size() < size) {
        if (bits_left == 0) {
            if (in >= packed.size()) return false;
            flags = packed[in++];
            bits_left = 8;
        }
        --bits_left;
        if (flags >> bits_left & 1) {
            if (in >= packed.size()) return false;
            out.push_back(packed[in++]);
            continue;
        }
        if (in + 2 > packed.size()) return false;
        uint16_t word = word_at(packed, in);
        in += 2;
        size_t distance = (word & (EXE_PACK_MAX_DISTANCE - 1)) + 1;
        size_t length = (word >> EXE_PACK_DISTANCE_BITS) + EXE_PACK_MIN_MATCH;
        if (distance > out.size()) return false;
        // Byte by byte, as the loader's `rep movsb` does: a match may overlap its own output.
        // Like the loader, a match may run past `size`; the surplus is cut off below.
        for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - distance]);
    }
    out.resize(size);
    return true;
}

bool pack_dos_exe(const Bytes& exe, const Bytes& loader, Bytes& out, PackedExeFigures& figures,
                  std::string& error) {
    if (exe.size() < MZ_HEADER_SIZE || word_at(exe, 0) != MZ_SIGNATURE) {
        error = "not an MZ executable";
        return false;
    }
    size_t pages = word_at(exe, 4), last = word_at(exe, 2);
    size_t file_size = pages * 512 - (last != 0 ? 512 - last : 0);
    size_t header = word_at(exe, 8) * PARAGRAPH;
    if (word_at(exe, 6) != 0 || word_at(exe, 14) != 0 || word_at(exe, 22) != 0 ||
        header != MZ_HEADER_SIZE || file_size != exe.size()) {
        error = "not a one-segment executable without relocations";
        return false;
    }
    size_t stack_top = word_at(exe, 16), entry = word_at(exe, 20);
    size_t tail = EXE_MARKER_SIZE + EXE_LOADER_PARAMETERS;
    if (loader.size() < tail ||
        memcmp(loader.data() + loader.size() - tail, EXE_MARKER, EXE_MARKER_SIZE) != 0) {
        error = "the loader does not end in the marker and its parameters";
        return false;
    }

    Bytes image(exe.begin() + MZ_HEADER_SIZE, exe.end());
    Bytes packed = lzss_pack(image);
    size_t moved = loader.size() + packed.size();
    // The copy lies wholly above the image to come, so neither the forward move nor the
    // unpacking writes over bytes still to be read.
    size_t copy_at = align_paragraph(std::max(image.size(), moved));
    if (copy_at + moved + EXE_LOADER_STACK > stack_top) {
        error = "the packed copy does not fit below the stack: " + std::to_string(copy_at + moved) +
                " + " + std::to_string(EXE_LOADER_STACK) + " > " + std::to_string(stack_top);
        return false;
    }

    out.assign(exe.begin(), exe.begin() + MZ_HEADER_SIZE);
    out.insert(out.end(), loader.begin(), loader.end());
    size_t parameters = MZ_HEADER_SIZE + loader.size() - EXE_LOADER_PARAMETERS;
    put_word(out, parameters, copy_at / PARAGRAPH);
    put_word(out, parameters + 2, moved);
    put_word(out, parameters + 4, image.size());
    put_word(out, parameters + 6, entry);
    out.insert(out.end(), packed.begin(), packed.end());

    put_word(out, 2, out.size() % 512);
    put_word(out, 4, (out.size() + 511) / 512);
    // DOS loads whole paragraphs of the file; from there up to the stack's top is allocated.
    put_word(out, 10, (stack_top - align_paragraph(moved) + PARAGRAPH - 1) / PARAGRAPH);
    put_word(out, 20, 0);   // the loader's entry: its first byte

    figures.image = image.size();
    figures.packed = packed.size();
    figures.loader = loader.size();
    figures.file = out.size();
    figures.headroom_unpacking = stack_top - EXE_LOADER_STACK - (copy_at + moved);
    figures.headroom_running = SEGMENT_SIZE - stack_top;
    return true;
}

bool unpack_dos_exe(const Bytes& file, Bytes& image, uint16_t& entry) {
    auto marker = std::search(file.begin(), file.end(), EXE_MARKER, EXE_MARKER + EXE_MARKER_SIZE);
    size_t parameters = static_cast<size_t>(marker - file.begin()) + EXE_MARKER_SIZE;
    if (marker == file.end() || parameters + EXE_LOADER_PARAMETERS > file.size()) return false;
    size_t image_size = word_at(file, parameters + 4);
    entry = word_at(file, parameters + 6);
    Bytes packed(file.begin() + static_cast<ptrdiff_t>(parameters + EXE_LOADER_PARAMETERS),
                 file.end());
    return lzss_unpack(packed, image_size, image);
}

}  // namespace koz::pack
