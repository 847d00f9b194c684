// kozpack_extract_e2e_test.cpp - kozpack extract and test through the built kozpack: why a
// file could not be made, a target folder that cannot be written said once, and the progress
// line of long work on a terminal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koz_test_support.h"

namespace koz::test {
namespace {

namespace fs = std::filesystem;

RunResult kozpack(const std::vector<std::string>& args, const std::string& cwd,
                  rlim_t file_size_limit = RLIM_INFINITY) {
    RunOptions options;
    options.cwd = cwd;
    options.file_size_limit = file_size_limit;
    return run_program(KOZPACK_PATH, args, options);
}

// kozpack as an ordinary user, so that folder permissions hold (root passes them all).
RunResult kozpack_as_nobody(const std::vector<std::string>& args, const std::string& cwd) {
    if (geteuid() != 0) return kozpack(args, cwd);
    std::vector<std::string> command = {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        KOZPACK_PATH};
    command.insert(command.end(), args.begin(), args.end());
    RunOptions options;
    options.cwd = cwd;
    return run_program("/usr/bin/setpriv", command, options);
}

// a.txt, sub/b.txt and sub/c.txt, packed into x.koz.
void make_archive(const TempDir& dir) {
    fs::create_directories(dir / "in/sub");
    write_file(dir / "in/a.txt", "a");
    write_file(dir / "in/sub/b.txt", "b");
    write_file(dir / "in/sub/c.txt", "c");
    ASSERT_EQ(kozpack({"create", "-q", "--archive-only", "-o", "x.koz", "-C", "in", "a.txt", "sub"},
                      dir.path())
                  .status,
              0);
}

TEST(KozpackExtractReasons, AnEntryThatCannotBeMadeSaysWhy) {
    TempDir dir;
    make_archive(dir);
    // A folder where a file goes, and a file where a folder goes: both hold for root too.
    fs::create_directories(dir / "out/a.txt");
    write_file(dir / "out/sub", "a file");
    const RunResult run = kozpack({"extract", "-o", "x.koz", "out"}, dir.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out,
              "Archive: x.koz\n"
              "    FAILED     out/a.txt (cannot create it: Is a directory)\n"
              "    FAILED     out/sub (Can't open file.)\n"
              "    FAILED     out/sub/b.txt (cannot create it: Not a directory)\n"
              "    FAILED     out/sub/c.txt (cannot create it: Not a directory)\n"
              "0 extracted, 0 skipped, 4 failed.\n");
    EXPECT_EQ(run.err, "kozpack: x.koz: 4 entries could not be extracted\n");
}

TEST(KozpackExtractReasons, AFolderThatCannotBeWrittenIsSaidOnce) {
    TempDir dir;
    make_archive(dir);
    chmod(dir.path().c_str(), 0755);
    chmod((dir / "x.koz").c_str(), 0644);
    fs::create_directories(dir / "locked");
    chmod((dir / "locked").c_str(), 0555);
    struct Case {
        std::string target;
        std::string err;
    } cases[] = {
        {"locked", "kozpack: cannot write into the folder locked: Permission denied\n"},
        {"locked/new/deeper", "kozpack: cannot make the folder locked/new: Permission denied\n"},
    };
    for (const Case& c : cases) {
        const RunResult run = kozpack_as_nobody({"extract", "x.koz", c.target}, dir.path());
        EXPECT_EQ(run.status, 2) << c.target;
        EXPECT_EQ(run.out, "") << c.target;  // not a line per entry
        EXPECT_EQ(run.err, c.err) << c.target;
    }
    EXPECT_TRUE(fs::is_empty(dir / "locked"));
    // A folder that can be made is made, its parents too.
    EXPECT_EQ(kozpack({"extract", "-q", "x.koz", "made/deep"}, dir.path()).status, 0);
    EXPECT_EQ(read_file(dir / "made/deep/sub/c.txt"), "c");
}

TEST(KozpackExtractReasons, AFailedWriteSaysWhy) {
    TempDir dir;
    write_file(dir / "big", std::string(200000, 'x'));
    ASSERT_EQ(kozpack({"create", "-q", "--archive-only", "-o", "x.koz", "big"}, dir.path()).status,
              0);
    // Under a file size limit of 100000 bytes the write fails with EFBIG, as a full disk
    // fails with ENOSPC.
    const RunResult run = kozpack({"extract", "-q", "x.koz", "out"}, dir.path(), 100000);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "kozpack: x.koz: big: Can't write file!  Disk full? (File too large)\n");
    EXPECT_FALSE(fs::exists(dir / "out/big"));
}

TEST(KozpackExtractProgress, TestAndExtractShowItOnATerminalForLongWork) {
    TempDir dir;
    std::string noise(17u << 20, 0);
    uint32_t seed = 5;
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    write_file(dir / "big", noise);
    write_file(dir / "small", "s");
    ASSERT_EQ(kozpack({"create", "-q", "-0", "-o", "big.run", "big"}, dir.path()).status, 0);
    ASSERT_EQ(kozpack({"create", "-q", "-o", "small.run", "small"}, dir.path()).status, 0);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"test", "big.run"},
          std::vector<std::string>{"extract", "big.run", "out"}}) {
        const std::string shown = stderr_on_terminal(KOZPACK_PATH, args, dir.path());
        // Drawn at once (how far it has got by then is the machine's affair), then erased.
        EXPECT_EQ(shown.rfind("\rkozpack: ", 0), 0u) << args[0] << shown;
        EXPECT_NE(shown.find(" of 17.8 MB, "), std::string::npos) << args[0] << shown;
        EXPECT_EQ(shown.back(), '\r') << args[0];
        EXPECT_EQ(shown.find('\n'), std::string::npos) << args[0] << shown;
    }
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"test", "-q", "big.run"},
          std::vector<std::string>{"extract", "-q", "-o", "big.run", "out"},
          std::vector<std::string>{"test", "small.run"}})
        EXPECT_EQ(stderr_on_terminal(KOZPACK_PATH, args, dir.path()), "") << args[0] << args[1];
    EXPECT_EQ(read_file(dir / "out/big"), noise);
}

}  // namespace
}  // namespace koz::test
