// archive_input_test.cpp - files are read where they are; pipes and standard input through a
// temporary copy that holds every byte and leaves nothing behind.
#include "pack/inspect/archive_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "koz_test_support.h"

namespace koz::pack {
namespace {

using test::read_file;
using test::TempDir;

// Bytes larger than a pipe's buffer and than one copy buffer, with no repeat that would hide a
// piece copied twice.
std::string content() {
    std::string text;
    for (int i = 0; text.size() < 3000000; ++i) text += std::to_string(i) + ",";
    return text;
}

// The read end of a pipe that a thread fills with `text`.
int piped(const std::string& text, std::thread& writer) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    writer = std::thread([=] {
        const char* at = text.data();
        size_t left = text.size();
        while (left > 0) {
            const ssize_t done = write(ends[1], at, left);
            if (done <= 0) break;
            at += done;
            left -= static_cast<size_t>(done);
        }
        close(ends[1]);
    });
    return ends[0];
}

TEST(ArchiveInput, FilesAsTheyArePipesAndStandardInputThroughACopy) {
    TempDir dir;
    const std::string text = content();
    test::write_file(dir / "archive.koz", text);
    std::string error;
    {
        ArchiveInput input;
        ASSERT_TRUE(input.open(dir / "archive.koz", error)) << error;
        EXPECT_EQ(input.path(), dir / "archive.koz");
    }
    {
        std::thread writer;
        const int read_end = piped(text, writer);
        ArchiveInput input;
        ASSERT_TRUE(input.open("/dev/fd/" + std::to_string(read_end), error)) << error;
        writer.join();
        close(read_end);
        EXPECT_EQ(input.path().rfind("/proc/self/fd/", 0), 0u) << input.path();
        EXPECT_TRUE(read_file(input.path()) == text);
    }
    {
        std::thread writer;
        const int read_end = piped(text, writer);
        const int saved = dup(0);
        dup2(read_end, 0);
        ArchiveInput input;
        const bool opened = input.open("-", error);
        dup2(saved, 0);
        close(saved);
        writer.join();
        close(read_end);
        ASSERT_TRUE(opened) << error;
        EXPECT_TRUE(read_file(input.path()) == text);
    }
    ArchiveInput missing;
    EXPECT_FALSE(missing.open(dir / "missing", error));
    EXPECT_EQ(error, dir / "missing" + ": No such file or directory");
}

}  // namespace
}  // namespace koz::pack
