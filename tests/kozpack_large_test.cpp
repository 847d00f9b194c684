// kozpack_large_test.cpp - files large enough to be packed through a mapping and a temporary
// stream file, compressed and stored, restored byte for byte by the real stub; and nothing of
// the temporary file is left beside the output.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "pack/build/streamed_entry.h"

namespace koz::test {
namespace {

namespace fs = std::filesystem;

// Mostly a hole, with a few marks so that a wrong offset shows: cheap to make and to pack.
void write_large_file(const std::string& path, uint64_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
    for (uint64_t at : {uint64_t{0}, uint64_t{26624}, size / 3, size / 2 + 7, size - 5}) {
        const std::string mark = "mark@" + std::to_string(at);
        const size_t length = std::min<uint64_t>(mark.size(), size - at);
        ASSERT_EQ(pwrite(fd, mark.data(), length, static_cast<off_t>(at)),
                  static_cast<ssize_t>(length));
    }
    close(fd);
}

TEST(KozpackLargeFile, CompressedAndStoredLargeFilesComeBackWhole) {
    TempDir dir;
    fs::create_directory(dir / "in");
    const uint64_t size = pack::STREAM_FROM_BYTES + 12345;
    write_large_file(dir / "in/large.bin", size);
    write_file(dir / "in/small.txt", "a small file beside it\n");
    RunOptions in_dir;
    in_dir.cwd = dir.path();
    for (const std::string level : {"-6", "-0"}) {
        const std::string sfx = dir / ("large" + level + ".exe");
        const RunResult created =
            run_program(KOZPACK_PATH, {"create", "-q", level, "-o", sfx, "in"}, in_dir);
        ASSERT_EQ(created.status, 0) << created.err;
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(dir.path()))
            beside.push_back(entry.path().filename().string());
        for (const std::string& name : beside)
            EXPECT_EQ(name.rfind(".kozpack", 0), std::string::npos) << name << " left behind";
        if (level == "-6") {
            EXPECT_LT(fs::file_size(sfx), size / 100);
        }
        const std::string out = dir / ("out" + level);
        fs::create_directory(out);
        RunOptions in_out;
        in_out.cwd = out;
        const RunResult extracted = run_program(sfx, {"-*"}, in_out);
        ASSERT_EQ(extracted.status, 0) << level;
        EXPECT_TRUE(read_file(out + "/in/large.bin") == read_file(dir / "in/large.bin")) << level;
        EXPECT_EQ(read_file(out + "/in/small.txt"), "a small file beside it\n") << level;
        fs::remove_all(out);
    }
}

}  // namespace
}  // namespace koz::test
