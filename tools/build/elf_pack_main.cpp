// elf_pack_main.cpp - the build step that makes the Linux stub unpack itself.
//
//     koz_elf_pack LINKED LOADER.BIN OUT
//
// Writes OUT (executable) and one line of figures; fails (status 1, one line on stderr) when
// packing fails, so the build stops.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <iterator>

#include "pack/exe/elf_pack.h"

namespace {

bool read_all(const char* path, koz::pack::Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: koz_elf_pack LINKED LOADER.BIN OUT\n";
        return 2;
    }
    koz::pack::Bytes elf, loader, out;
    if (!read_all(argv[1], elf) || !read_all(argv[2], loader) || elf.empty() || loader.empty()) {
        std::cerr << "koz_elf_pack: cannot read " << argv[1] << " or " << argv[2] << "\n";
        return 1;
    }
    koz::pack::PackedElfFigures figures;
    std::string error;
    if (!koz::pack::pack_linux_elf(elf, loader, out, figures, error)) {
        std::cerr << "koz_elf_pack: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file.flush() || chmod(argv[3], 0755) != 0) {
        std::cerr << "koz_elf_pack: cannot write " << argv[3] << "\n";
        return 1;
    }
    std::cout << "koz_elf_pack: " << figures.file << " bytes: image " << figures.image
              << " packed to " << figures.packed << ", loader " << figures.loader << ", headers "
              << figures.headers << "\n";
    return 0;
}
