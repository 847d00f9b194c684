// stub_unpack.cpp - the reference unpacker (see stub_unpack.h).
#include "stub_unpack.h"

#include <algorithm>

#include "pack/exe/elf_pack.h"
#include "pack/exe/exe_pack.h"

namespace koz::pack {

namespace {

// Reads one stream that holds both flag bytes and data bytes: a flag byte is fetched from the
// current position only when the previous one is used up, so it sits between the data bytes read
// around it.
class BitReader {
public:
    explicit BitReader(const Bytes& in) : in_(in) {}

    // Gives flag bits from the most significant bit down, so flags 0xA0 give 1, 0, 1, 0. Returns
    // false only when a new flag byte is needed and none is left.
    bool bit(bool& value) {
        if (bits_left_ == 0) {
            if (at_ >= in_.size()) return false;
            flags_ = in_[at_++];
            bits_left_ = 8;
        }
        --bits_left_;
        value = flags_ >> bits_left_ & 1;
        return true;
    }

    bool byte(uint8_t& value) {
        if (at_ >= in_.size()) return false;
        value = in_[at_++];
        return true;
    }

    // False past `limit` as well, so that a damaged stream cannot run a number up forever.
    bool gamma(size_t limit, size_t& value) {
        // The value starts at 1, so a number is never 0. Each 1 bit is followed by a digit that is
        // shifted in, and a 0 bit ends the number: bits 1,0,1,1,0 give 1, then 2, then 5.
        value = 1;
        for (;;) {
            bool more, digit;
            if (!bit(more)) return false;
            if (!more) return true;
            if (!bit(digit)) return false;
            value = value << 1 | digit;
            if (value > limit) return false;
        }
    }

    bool at_end() const { return at_ == in_.size(); }

private:
    const Bytes& in_;
    size_t at_ = 0;
    uint8_t flags_ = 0;
    int bits_left_ = 0;
};

// Reads little-endian, so bytes 34 12 with size 2 give 0x1234. The callers check the bounds first.
uint64_t number_at(const Bytes& bytes, size_t offset, int size) {
    uint64_t value = 0;
    for (int k = size - 1; k >= 0; --k) value = value << 8 | bytes[offset + k];
    return value;
}

uint16_t word_at(const Bytes& bytes, size_t offset) {
    return static_cast<uint16_t>(number_at(bytes, offset, 2));
}

}  // namespace

bool stream_unpack(const Bytes& packed, size_t size, Bytes& out) {
    out.clear();
    out.reserve(size);
    BitReader in(packed);
    size_t last = 1;
    bool after_literal = false;
    while (out.size() < size) {
        bool is_match;
        if (!in.bit(is_match)) return false;
        if (!is_match) {
            uint8_t byte;
            if (!in.byte(byte)) return false;
            out.push_back(byte);
            after_literal = true;
            continue;
        }
        // A repeat bit is read only right after a literal. After a match, the next match always
        // brings a new offset.
        bool repeat = false;
        if (after_literal && !in.bit(repeat)) return false;
        size_t length;
        if (repeat) {
            if (!in.gamma(STREAM_MAX_LENGTH, length)) return false;
        } else {
            size_t high;
            uint8_t low;
            if (!in.gamma(STREAM_MAX_OFFSET >> 8, high) || !in.byte(low) ||
                !in.gamma(STREAM_MAX_LENGTH - 1, length))
                return false;
            // The high part counts from 1, so high 1 with low 0 gives offset 1 (the byte just
            // before). High 2 with low 5 gives 0x105 + 1 = 262.
            last = ((high - 1) << 8 | low) + 1;
            // A new offset's length is stored one less, so such a match copies at least 2 bytes.
            ++length;
        }
        if (last > out.size() || length > size - out.size()) return false;
        // Copies byte by byte, so a match may overlap its own output: offset 1 with length 4
        // repeats the last byte four times.
        for (size_t k = 0; k < length; ++k) out.push_back(out[out.size() - last]);
        after_literal = false;
    }
    // Every byte of the stream must be used. Only the unused bits of the last flag byte may be
    // left over.
    return in.at_end();
}

bool unpack_code(const Bytes& packed, size_t size, uint32_t base, Bytes& image) {
    if (!stream_unpack(packed, size, image)) return false;
    filter_calls_inverse(image, base);
    return true;
}

bool unpack_dos_exe(const Bytes& file, Bytes& image, uint16_t& entry) {
    auto marker = std::search(file.begin(), file.end(), EXE_MARKER, EXE_MARKER + EXE_MARKER_SIZE);
    size_t parameters = static_cast<size_t>(marker - file.begin()) + EXE_MARKER_SIZE;
    // Both checks come before any parameter is read, so the reads below stay inside the file.
    if (marker == file.end() || parameters + EXE_LOADER_PARAMETERS > file.size()) return false;
    // The 16-bit image size sits at +4 and the entry at +6. The packed stream runs from the end of
    // the parameter block to the end of the file.
    size_t image_size = word_at(file, parameters + 4);
    entry = word_at(file, parameters + 6);
    Bytes packed(file.begin() + static_cast<ptrdiff_t>(parameters + EXE_LOADER_PARAMETERS),
                 file.end());
    return unpack_code(packed, image_size, 0, image);
}

bool unpack_linux_elf(const Bytes& file, Bytes& image, uint32_t& address, uint32_t& entry) {
    auto marker = std::search(file.begin(), file.end(), EXE_MARKER, EXE_MARKER + EXE_MARKER_SIZE);
    const size_t parameters = static_cast<size_t>(marker - file.begin()) + EXE_MARKER_SIZE;
    if (marker == file.end() || parameters + ELF_LOADER_PARAMETERS > file.size()) return false;
    // The parameters are three 32-bit little-endian words: load address, image size and entry. The
    // address is also the call filter's base.
    address = static_cast<uint32_t>(number_at(file, parameters, 4));
    const size_t size = number_at(file, parameters + 4, 4);
    entry = static_cast<uint32_t>(number_at(file, parameters + 8, 4));
    const Bytes packed(file.begin() + static_cast<ptrdiff_t>(parameters + ELF_LOADER_PARAMETERS),
                       file.end());
    return unpack_code(packed, size, address, image);
}

}  // namespace koz::pack
