// process_linux_test.cpp - the stub's own start-up, seen from outside: it runs the real binary.
//
// The start-up code only exists in the freestanding stub, so these tests start self-extracting
// files as child processes in ways that a plain run never shows: a misleading argv[0], the
// standard handles closed by the parent, and Ctrl-C arriving inside a blocked write.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "koz_test_support.h"

namespace koz {
namespace {

using test::TempDir;

// An archive of two small stored files.
std::string write_two_file_sfx(const TempDir& dir) {
    pack::ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("A.TXT", test::to_bytes("first file\n"));
    writer.add_stored_file("B.TXT", test::to_bytes("second file\n"));
    writer.add_end_marker();
    // The archive goes right behind the stub, wherever its size puts it in the scan range.
    return test::write_sfx(dir, writer.bytes(),
                           std::max<size_t>(ARCHIVE_SCAN_FIRST, test::stub_bytes().size()));
}

TEST(StubStartUp, OwnPathComesFromTheKernelWhateverArgv0Says) {
    TempDir dir;
    std::string sfx = write_two_file_sfx(dir);
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
    test::RunOptions options;
    options.cwd = dir / "out";
    options.argv0 = "NOT-THE-PROGRAM.EXE";
    test::RunResult run = test::run_program(sfx, {}, options);
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Processing archive: " + sfx + "\r\n"), std::string::npos) << run.out;
    EXPECT_EQ(test::read_file(dir / "out/A.TXT"), "first file\n");
}

// A parent may start the program with handles 0 to 2 closed. The start-up fills them, so the
// first files opened get handles above 2: an output file on handle 1 would receive the console
// text, and one on handle 0 would be mistaken for "no output file" by the exit cleanup.
TEST(StubStartUp, ClosedStandardHandlesNeverCarryFiles) {
    TempDir dir;
    std::string sfx = write_two_file_sfx(dir);
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
    test::RunOptions options;
    options.cwd = dir / "out";
    options.close_standard_handles = true;
    test::RunResult run = test::run_program(sfx, {}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test::read_file(dir / "out/A.TXT"), "first file\n");
    EXPECT_EQ(test::read_file(dir / "out/B.TXT"), "second file\n");
}

char process_state(pid_t process) {
    std::ifstream stat_file("/proc/" + std::to_string(process) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat_file)), {});
    size_t close_paren = all.rfind(')');
    return close_paren == std::string::npos ? '?' : all[close_paren + 2];
}

// Ctrl-C while the stub waits in a write: the output is a FIFO that nobody drains (replaced
// with -o), so the write blocks part way through a piece. The signal handler only records the
// break and returns through the stub's own restorer; the write then ends short, and the next
// console output (here the fatal message it would lead to) runs the break handler first: the
// run ends with "Ctl Break!" and status 1, and the unfinished output is deleted.
TEST(StubStartUp, CtrlCDuringABlockedWriteEndsTheRunAsABreak) {
    TempDir dir;
    pack::ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("BIG.DAT", pack::Bytes(8 * WINDOW_SIZE, 0x5A));
    writer.add_end_marker();
    std::string sfx = test::write_sfx(
        dir, writer.bytes(), std::max<size_t>(ARCHIVE_SCAN_FIRST, test::stub_bytes().size()));
    ASSERT_EQ(mkdir((dir / "out").c_str(), 0755), 0);
    std::string fifo = dir / "out/BIG.DAT";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // Held open for reading and writing, so that the stub's opens of the FIFO never wait.
    int drain = open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(drain, 0);
    int capacity = fcntl(drain, F_GETPIPE_SZ);

    test::RunOptions options;
    options.cwd = dir / "out";
    test::StartedProgram started = test::start_program(sfx, {"-o"}, options);
    pid_t child = started.pid;
    close(started.err);
    int queued = 0;
    while ((ioctl(drain, FIONREAD, &queued) != 0 || queued < capacity ||
            process_state(child) != 'S') &&
           waitpid(child, nullptr, WNOHANG) == 0)
        sched_yield();
    ASSERT_EQ(kill(child, SIGINT), 0);

    char buffer[65536];
    int status = 0;
    for (bool exited = false; !exited;) {
        exited = waitpid(child, &status, WNOHANG) == child;
        while (read(drain, buffer, sizeof buffer) > 0) {
        }
        sched_yield();
    }
    std::string out;
    for (ssize_t n; (n = read(started.out, buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    close(started.out);
    close(drain);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << out;
    const std::string ending = ".Ctl Break!\r\n";
    ASSERT_GE(out.size(), ending.size()) << out;
    EXPECT_EQ(out.substr(out.size() - ending.size()), ending) << out;
    EXPECT_EQ(out.find("Can't write"), std::string::npos) << out;
    EXPECT_FALSE(test::path_exists(fifo));   // the unfinished output is deleted
}

}  // namespace
}  // namespace koz
