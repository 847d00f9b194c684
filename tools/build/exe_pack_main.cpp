// exe_pack_main.cpp - the build step that makes the DOS program unpack itself.
//
//     koz_exe_pack LINKED.EXE LOADER.BIN OUT.EXE
//
// Writes OUT.EXE and one line of figures; fails (status 1, one line on stderr) when packing
// fails, so the build stops.
#include <fstream>
#include <iostream>
#include <iterator>

#include "pack/exe/exe_pack.h"

namespace {

bool read_all(const char* path, koz::pack::Bytes& bytes) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: koz_exe_pack LINKED.EXE LOADER.BIN OUT.EXE\n";
        return 2;
    }
    koz::pack::Bytes exe, loader, out;
    if (!read_all(argv[1], exe) || !read_all(argv[2], loader)) {
        std::cerr << "koz_exe_pack: cannot read " << argv[1] << " or " << argv[2] << "\n";
        return 1;
    }
    koz::pack::PackedExeFigures figures;
    std::string error;
    if (!koz::pack::pack_dos_exe(exe, loader, out, figures, error)) {
        std::cerr << "koz_exe_pack: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file.flush()) {
        std::cerr << "koz_exe_pack: cannot write " << argv[3] << "\n";
        return 1;
    }
    std::cout << "koz_exe_pack: " << figures.file << " bytes: image " << figures.image
              << " packed to " << figures.packed << ", loader " << figures.loader
              << "; free in the segment: " << figures.headroom_unpacking
              << " while unpacking, " << figures.headroom_running << " when running\n";
    return 0;
}
