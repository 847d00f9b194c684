// signal_cleanup_test.cpp - in a child process: a signal removes the tracked files and still
// ends the process; an ignored signal stays ignored; the old handlers come back afterwards.
#include "pack/build/signal_cleanup.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "koz_test_support.h"

namespace koz::pack {
namespace {

using test::TempDir;
using test::write_file;

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Runs `body` in a child and returns its wait status.
template <typename Body>
int in_child(Body body) {
    const pid_t child = fork();
    if (child == 0) {
        body();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return status;
}

TEST(SignalCleanup, ASignalRemovesTrackedFilesAndEndsTheProcess) {
    TempDir dir;
    write_file(dir / "tracked", "x");
    write_file(dir / "forgotten", "x");
    write_file(dir / "untracked", "x");
    const int status = in_child([&] {
        SignalCleanup cleanup;
        SignalCleanup::track(0, dir / "tracked");
        SignalCleanup::track(1, dir / "forgotten");
        SignalCleanup::forget(1);
        raise(SIGTERM);
    });
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(exists(dir / "tracked"));
    EXPECT_TRUE(exists(dir / "forgotten"));
    EXPECT_TRUE(exists(dir / "untracked"));
}

TEST(SignalCleanup, IgnoredSignalsStayIgnoredAndHandlersComeBack) {
    TempDir dir;
    write_file(dir / "tracked", "x");
    const int status = in_child([&] {
        signal(SIGHUP, SIG_IGN);
        {
            SignalCleanup cleanup;
            SignalCleanup::track(0, dir / "tracked");
            raise(SIGHUP);  // ignored: the process goes on, the file stays
        }
        struct sigaction now {};
        for (int signal_number : {SIGINT, SIGTERM, SIGXFSZ}) {
            sigaction(signal_number, nullptr, &now);
            if (now.sa_handler != SIG_DFL) _exit(3);
        }
        sigaction(SIGHUP, nullptr, &now);
        _exit(now.sa_handler == SIG_IGN ? 0 : 4);
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(exists(dir / "tracked"));
}

}  // namespace
}  // namespace koz::pack
