// replay_main.cpp - runs a fuzz target over saved inputs, without libFuzzer.
//
// Each argument is a file or a folder of files (read in name order, names starting with '.'
// excepted); every one is handed to the target's LLVMFuzzerTestOneInput as libFuzzer would.
// A target reports a finding by aborting, and the sanitizers of a sanitized build by ending
// the process, so reaching the end means every input passed. ctest runs this over the
// committed corpus and reproducers.
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" [[gnu::weak]] int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        if (std::filesystem::is_directory(argv[i])) {
            std::vector<std::filesystem::path> found;
            for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
                // Names starting with '.' keep an empty folder in the repository.
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                    found.push_back(std::filesystem::absolute(entry.path()));
            std::sort(found.begin(), found.end());
            inputs.insert(inputs.end(), found.begin(), found.end());
        } else if (std::filesystem::is_regular_file(argv[i])) {
            inputs.push_back(std::filesystem::absolute(argv[i]));
        } else {
            fprintf(stderr, "replay: %s: no such file or folder\n", argv[i]);
            return 2;
        }
    }
    if (inputs.empty()) {
        fprintf(stderr, "replay: no inputs\n");
        return 2;
    }
    // Paths are absolute by now: a target may change the current folder.
    if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
    for (const std::filesystem::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        // Named before the run, so that the input which brings a crash is the last one shown.
        fprintf(stderr, "replay: %s\n", input.c_str());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
    fprintf(stderr, "replay: %zu inputs passed\n", inputs.size());
    return 0;
}
