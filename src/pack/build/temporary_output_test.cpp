// temporary_output_test.cpp - the temporary file's place, and that only keep() leaves a file.
#include "pack/build/temporary_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "koz_test_support.h"

namespace koz::pack {
namespace {

using test::read_file;
using test::TempDir;

// directory_iterator skips "." and "..", so this counts real entries only.
size_t files_in(const std::string& dir) {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) (void)entry, ++count;
    return count;
}

TEST(TemporaryOutput, TemplateSitsBesideTheOutput) {
    EXPECT_EQ(temporary_template("out.run"), ".kozpack-XXXXXX");
    EXPECT_EQ(temporary_template("a/b/out.run"), "a/b/.kozpack-XXXXXX");
    EXPECT_EQ(temporary_template("/out.run"), "/.kozpack-XXXXXX");
}

TEST(TemporaryOutput, OnlyKeepLeavesAFile) {
    TempDir dir;
    std::string error;
    {
        // Written to but never kept: leaving the block must unlink it.
        TemporaryOutput dropped;
        ASSERT_TRUE(dropped.create(dir / "out", 0, error)) << error;
        ASSERT_EQ(write(dropped.fd(), "x", 1), 1);
        EXPECT_EQ(files_in(dir.path()), 1u);
    }
    EXPECT_EQ(files_in(dir.path()), 0u);

    // Fixes the umask at 022 so the expected modes are 0755 and 0644; the caller's mask is
    // restored after the loop.
    const mode_t mask = umask(022);
    for (const bool executable : {true, false}) {
        TemporaryOutput first, second;
        ASSERT_TRUE(first.create(dir / "out", 0, error)) << error;
        ASSERT_EQ(write(first.fd(), "first", 5), 5);
        ASSERT_TRUE(second.create(dir / "out", 1, error)) << error;
        ASSERT_EQ(write(second.fd(), "second", 6), 6);
        first.take(second);  // the first copy goes, the second becomes the one kept
        // The first round sees only its own temporary file; the second also sees the "out" kept by
        // the first round, hence 2.
        EXPECT_EQ(files_in(dir.path()), executable ? 1u : 2u);
        // In the second round, rename replaces the "out" left by the first.
        ASSERT_TRUE(first.keep(dir / "out", executable, error)) << error;
        EXPECT_EQ(read_file(dir / "out"), "second");
        struct stat info {};
        ASSERT_EQ(stat((dir / "out").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, executable ? 0755u : 0644u);
    }
    umask(mask);
    // Both rounds ended in the same "out", and no temporary file is left behind.
    EXPECT_EQ(files_in(dir.path()), 1u);
}

TEST(TemporaryOutput, ReportsTheOutputItCannotCreate) {
    TempDir dir;
    TemporaryOutput file;
    std::string error;
    // The missing subfolder makes mkstemp fail; the message names the requested output, not its
    // template.
    EXPECT_FALSE(file.create(dir / "missing/out", 0, error));
    EXPECT_EQ(error, "cannot create " + dir / "missing/out" + ": No such file or directory");
}

}  // namespace
}  // namespace koz::pack
