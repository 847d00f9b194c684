// progress_line_test.cpp - when the line is shown at all, and that it is erased at the end.
#include "pack/build/progress_line.h"

#include <stdlib.h>

#include <string>

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

// What a Progress of `total` bytes, advanced by all of them at once, writes.
std::string shown(bool enabled, uint64_t total) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    {
        Progress progress(enabled, total, out);
        progress.advance(total);
    }
    fclose(out);
    std::string result(text, size);
    free(text);
    return result;
}

TEST(Progress, ShownOnlyWhenEnabledForLongWorkAndErasedAtTheEnd) {
    EXPECT_EQ(shown(false, 100u << 20), "");
    EXPECT_EQ(shown(true, PROGRESS_MIN_BYTES - 1), "");
    const std::string line = shown(true, PROGRESS_MIN_BYTES);
    EXPECT_EQ(line.rfind("\rkozpack: 16.8 of 16.8 MB, ", 0), 0u) << line;
    EXPECT_EQ(line.substr(line.size() - 62), "\r" + std::string(60, ' ') + "\r");
}

}  // namespace
}  // namespace koz::pack
