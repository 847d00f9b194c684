// elf_pack.cpp - the packing of the self-unpacking Linux stub.
//
// Keeps no state.
#include "pack/exe/elf_pack.h"

#include <string.h>

#include <algorithm>

#include "pack/exe/exe_pack.h"

namespace koz::pack {

namespace {

// Sizes of the 64-bit ELF header and of one program header entry; pack_linux_elf writes three
// entries, so its headers take 64 + 3 * 56 = 232 bytes.
constexpr size_t ELF_HEADER_SIZE = 64;
constexpr size_t PROGRAM_HEADER_SIZE = 56;
constexpr uint32_t PT_LOAD = 1;
constexpr uint32_t PT_GNU_STACK = 0x6474e551;
constexpr uint32_t PF_X = 1, PF_W = 2, PF_R = 4;
constexpr uint64_t PAGE = 0x1000;

// Reads `size` bytes at `offset` as a little-endian number, the last byte going in first at the
// top: bytes 3E 00 at offset 18 give 0x3E. Callers keep offset + size within the bytes.
uint64_t number_at(const Bytes& bytes, size_t offset, int size) {
    uint64_t value = 0;
    for (int k = size - 1; k >= 0; --k) value = value << 8 | bytes[offset + k];
    return value;
}

void put_number(Bytes& bytes, size_t offset, uint64_t value, int size) {
    for (int k = 0; k < size; ++k) bytes[offset + k] = static_cast<uint8_t>(value >> (8 * k));
}

// One program header's fields. The physical address and the alignment are not read, because
// put_segment derives them.
struct Segment {
    uint32_t type, flags;
    uint64_t offset, address, file_size, memory_size;
};

Segment segment_at(const Bytes& elf, size_t at) {
    return {static_cast<uint32_t>(number_at(elf, at, 4)), static_cast<uint32_t>(number_at(elf, at + 4, 4)),
            number_at(elf, at + 8, 8), number_at(elf, at + 16, 8), number_at(elf, at + 32, 8),
            number_at(elf, at + 40, 8)};
}

// Writes one 56-byte program header. The physical address repeats the virtual one, and the
// alignment is a page for loadable segments and 16 for the rest.
void put_segment(Bytes& out, size_t at, const Segment& s) {
    put_number(out, at, s.type, 4);
    put_number(out, at + 4, s.flags, 4);
    put_number(out, at + 8, s.offset, 8);
    put_number(out, at + 16, s.address, 8);
    put_number(out, at + 24, s.address, 8);
    put_number(out, at + 32, s.file_size, 8);
    put_number(out, at + 40, s.memory_size, 8);
    put_number(out, at + 48, s.type == PT_LOAD ? PAGE : 16, 8);
}

// Rounds up to a multiple of 4096: 0x402345 gives 0x403000, and 0x403000 stays as it is.
uint64_t page_up(uint64_t n) { return (n + PAGE - 1) / PAGE * PAGE; }

}  // namespace

bool pack_linux_elf(const Bytes& elf, const Bytes& loader, Bytes& out, PackedElfFigures& figures,
                    std::string& error) {
    static const uint8_t IDENT[] = {0x7F, 'E', 'L', 'F', 2, 1, 1};
    // Checks the ELF magic with 64-bit class, little-endian data and version 1, then type 2
    // (executable) and machine 0x3E (x86-64). Only the first 64 bytes are known to exist at this
    // point.
    if (elf.size() < ELF_HEADER_SIZE || memcmp(elf.data(), IDENT, sizeof IDENT) != 0 ||
        number_at(elf, 16, 2) != 2 || number_at(elf, 18, 2) != 0x3E) {
        error = "not a static x86-64 ELF executable";
        return false;
    }
    const uint64_t entry = number_at(elf, 24, 8), table = number_at(elf, 32, 8);
    const size_t count = number_at(elf, 56, 2);
    // End of the program header table. It must lie inside the file before any entry is read.
    const size_t headers_end = table + count * PROGRAM_HEADER_SIZE;
    if (number_at(elf, 54, 2) != PROGRAM_HEADER_SIZE || headers_end > elf.size()) {
        error = "not a static x86-64 ELF executable";
        return false;
    }
    std::vector<Segment> loads;
    // Read and write without execute, unless the input has a stack header, whose flags then
    // replace these.
    Segment stack{PT_GNU_STACK, PF_R | PF_W, 0, 0, 0, 0};
    for (size_t i = 0; i < count; ++i) {
        Segment s = segment_at(elf, table + i * PROGRAM_HEADER_SIZE);
        if (s.type == PT_LOAD) loads.push_back(s);
        if (s.type == PT_GNU_STACK) stack = s;
    }
    // The layout the loader knows: code and constants from file offset 0, then .bss alone.
    if (loads.size() != 2 || loads[0].offset != 0 || loads[0].flags != (PF_R | PF_X) ||
        loads[0].file_size != loads[0].memory_size || loads[0].file_size > elf.size() ||
        loads[0].address % PAGE != 0 || loads[0].address < ELF_LOADER_BELOW + PAGE ||
        loads[0].address + loads[0].memory_size > UINT32_MAX || loads[1].file_size != 0 ||
        loads[1].flags != (PF_R | PF_W) ||
        loads[1].address < page_up(loads[0].address + loads[0].file_size) ||
        loads[1].address + loads[1].memory_size > UINT32_MAX || (stack.flags & PF_X) != 0 ||
        headers_end >= PAGE || entry < loads[0].address + headers_end ||
        entry >= loads[0].address + loads[0].file_size) {
        // Reached when, among others, an address would not fit the loader's 32-bit parameters, the
        // entry is not inside the image behind the headers, the headers spill past the first page,
        // or the stub starts less than a page above the loader's offset.
        error = "not laid out as one code segment from offset 0 and .bss behind it";
        return false;
    }
    // The loader must end in the marker followed by the 16-byte parameter block that is filled in
    // below.
    const size_t tail = EXE_MARKER_SIZE + ELF_LOADER_PARAMETERS;
    if (loader.size() < tail ||
        memcmp(loader.data() + loader.size() - tail, EXE_MARKER, EXE_MARKER_SIZE) != 0) {
        error = "the loader does not end in the marker and its parameters";
        return false;
    }

    // The first segment maps file offset 0 at its address, so the bytes behind the headers run at
    // address + headers_end. These bytes are packed and later unpacked there.
    const uint64_t image_address = loads[0].address + headers_end;
    const Bytes image(elf.begin() + static_cast<ptrdiff_t>(headers_end),
                      elf.begin() + static_cast<ptrdiff_t>(loads[0].file_size));
    const Bytes packed = pack_code(image, static_cast<uint32_t>(image_address));

    const size_t headers = ELF_HEADER_SIZE + 3 * PROGRAM_HEADER_SIZE;
    // The checks above keep this at least one page.
    const uint64_t loader_address = loads[0].address - ELF_LOADER_BELOW;
    // Keeps the input's identification, type and machine, then zero-fills room for three program
    // headers right behind it.
    out.assign(elf.begin(), elf.begin() + ELF_HEADER_SIZE);
    out.resize(headers);
    put_number(out, 24, loader_address + headers, 8);   // the entry: the loader's first byte
    put_number(out, 32, ELF_HEADER_SIZE, 8);
    put_number(out, 40, 0, 8);                          // no section headers
    put_number(out, 56, 3, 2);
    // Zeroes the section header entry size, count and string table index.
    put_number(out, 58, 0, 6);
    out.insert(out.end(), loader.begin(), loader.end());
    // The parameter block is the loader's last 16 bytes, now at the end of out.
    const size_t parameters = out.size() - ELF_LOADER_PARAMETERS;
    put_number(out, parameters, image_address, 4);
    put_number(out, parameters + 4, image.size(), 4);
    put_number(out, parameters + 8, entry, 4);
    // From the stub's first page to the end of the page holding its last code byte: address
    // 0x400000 with file size 0x2345 gives 0x403000 - 0x400000 = 0x3000.
    put_number(out, parameters + 12, page_up(loads[0].address + loads[0].file_size) - loads[0].address, 4);
    out.insert(out.end(), packed.begin(), packed.end());

    // The whole output, headers included, is mapped read and execute at loader_address, so the
    // entry set above lands on the loader's first byte.
    put_segment(out, ELF_HEADER_SIZE,
                {PT_LOAD, PF_R | PF_X, 0, loader_address, out.size(), out.size()});
    // This segment has no file bytes, so the memory from the stub's first address to the end of
    // .bss starts zeroed and writable for the loader to fill.
    put_segment(out, ELF_HEADER_SIZE + PROGRAM_HEADER_SIZE,
                {PT_LOAD, PF_R | PF_W, 0, loads[0].address, 0,
                 loads[1].address + loads[1].memory_size - loads[0].address});
    // The stack keeps the input's flags, which the layout check required to have no execute bit.
    put_segment(out, ELF_HEADER_SIZE + 2 * PROGRAM_HEADER_SIZE,
                {PT_GNU_STACK, stack.flags, 0, 0, 0, 0});

    figures.image = image.size();
    figures.packed = packed.size();
    figures.loader = loader.size();
    figures.headers = headers;
    figures.file = out.size();
    return true;
}

}  // namespace koz::pack
