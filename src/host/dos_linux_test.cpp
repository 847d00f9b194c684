// dos_linux_test.cpp - the Linux host layer against the real kernel, in a scratch folder.
//
// Checks what the rest of the program relies on from the DOS operations: the attribute
// mapping, directories and read-only files refused as DOS refuses them (the tests run as root,
// where the kernel itself would allow it), the path translation and its bound, dates restored
// as local wall-clock time (the zone files themselves in local_time_linux_test.cpp), and
// Ctrl-C turned into a deferred call of the break handler without failing a blocked read.
#include "host/dos_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/dos.h"

namespace koz {
namespace {

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/koz_host_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
        ASSERT_EQ(chdir(folder_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(chdir(old_cwd_), 0);
        ASSERT_EQ(system(("rm -rf " + folder_).c_str()), 0);
    }
    static void make_file(const char* name, const std::string& content, mode_t mode = 0644) {
        std::ofstream(name, std::ios::binary) << content;
        ASSERT_EQ(chmod(name, mode), 0);
    }
    static std::string read_all(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static mode_t mode_of(const char* name) {
        struct stat status {};
        EXPECT_EQ(stat(name, &status), 0) << name;
        return status.st_mode & 07777;
    }

    std::string folder_;
    char old_cwd_[4096];
};

TEST_F(HostTest, AttributesMapTheOwnerWriteBitAndTheFileType) {
    make_file("rw", "x", 0644);
    make_file("ro", "x", 0444);
    make_file("group_writable_only", "x", 0464);
    ASSERT_EQ(mkdir("dir", 0755), 0);
    ASSERT_EQ(mkdir("ro_dir", 0555), 0);
    struct Case {
        const char* path;
        int32_t attributes;
    } cases[] = {
        {"rw", ATTR_ARCHIVE},
        {"ro", ATTR_ARCHIVE | ATTR_READ_ONLY},
        {"group_writable_only", ATTR_ARCHIVE | ATTR_READ_ONLY},
        {"dir", ATTR_DIRECTORY},
        {"ro_dir", ATTR_DIRECTORY | ATTR_READ_ONLY},
        {"missing", -1},
        {"rw\\below_a_file", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_get_attributes(c.path), c.attributes) << c.path;
}

// A symbolic link is reported as itself, and nothing that writes, flags or dates goes through
// it: creating replaces the link, opening for writing fails, the read-only bit is not applied
// to its target. Reading follows it (an archive may be named through a link).
TEST_F(HostTest, LinksAreSeenAsThemselvesAndNeverWrittenThrough) {
    make_file("target", "target", 0644);
    ASSERT_EQ(mkdir("dir", 0755), 0);
    ASSERT_EQ(symlink("target", "to_file"), 0);
    ASSERT_EQ(symlink("dir", "to_dir"), 0);
    ASSERT_EQ(symlink("nowhere", "dangling"), 0);
    for (const char* link : {"to_file", "to_dir", "dangling"})
        EXPECT_EQ(dos_get_attributes(link), ATTR_ARCHIVE | ATTR_LINK) << link;
    EXPECT_EQ(dos_open_file("to_file", ACCESS_READ_WRITE), -1);
    int16_t handle = dos_open_file("to_file", ACCESS_READ);
    ASSERT_GT(handle, 2);
    dos_close_file(handle);

    dos_set_attributes("to_file", ATTR_READ_ONLY);
    EXPECT_EQ(dos_get_attributes("target"), ATTR_ARCHIVE);

    for (const char* link : {"to_file", "dangling"}) {
        handle = dos_create_file(link);
        ASSERT_GT(handle, 2) << link;
        EXPECT_EQ(dos_write_file(handle, "new", 3), 3);
        dos_close_file(handle);
        EXPECT_EQ(dos_get_attributes(link), ATTR_ARCHIVE) << link << " is a file of its own now";
        EXPECT_EQ(read_all(link), "new");
    }
    EXPECT_EQ(read_all("target"), "target");
    EXPECT_NE(access("nowhere", F_OK), 0);
}

TEST_F(HostTest, OpenRefusesDirectoriesAndWritingReadOnlyFiles) {
    ASSERT_EQ(mkdir("dir", 0755), 0);
    make_file("ro", "kept", 0444);
    EXPECT_EQ(dos_open_file("dir", ACCESS_READ), -1);
    EXPECT_EQ(dos_open_file("dir", ACCESS_READ_WRITE), -1);
    EXPECT_EQ(dos_open_file("ro", ACCESS_READ_WRITE), -1);
    EXPECT_EQ(dos_open_file("missing", ACCESS_READ), -1);

    int16_t handle = dos_open_file("ro", ACCESS_READ);
    ASSERT_GT(handle, 2);
    char buffer[8] = {};
    EXPECT_EQ(dos_read_file(handle, buffer, sizeof buffer), 4);
    EXPECT_STREQ(buffer, "kept");
    EXPECT_EQ(dos_write_file(handle, "no", 2), -1);
    dos_close_file(handle);
}

TEST_F(HostTest, CreateTruncatesButRefusesDirectoriesAndReadOnlyFiles) {
    ASSERT_EQ(mkdir("dir", 0755), 0);
    make_file("ro", "kept", 0444);
    make_file("old", "longer old content", 0600);
    EXPECT_EQ(dos_create_file("dir"), -1);
    EXPECT_EQ(dos_create_file("ro"), -1);
    EXPECT_EQ(read_all("ro"), "kept");

    int16_t handle = dos_create_file("old");
    ASSERT_GT(handle, 2);
    EXPECT_EQ(dos_write_file(handle, "new", 3), 3);
    dos_close_file(handle);
    EXPECT_EQ(read_all("old"), "new");
    EXPECT_EQ(mode_of("old"), 0600u);   // an existing file keeps its mode

    mode_t old_mask = umask(022);
    handle = dos_create_file("fresh");
    umask(old_mask);
    ASSERT_GT(handle, 2);
    dos_close_file(handle);
    EXPECT_EQ(mode_of("fresh"), 0644u);
}

TEST_F(HostTest, ReadWriteSeekAndDelete) {
    int16_t handle = dos_create_file("data");
    ASSERT_GT(handle, 2);
    EXPECT_EQ(dos_write_file(handle, "0123456789", 10), 10);
    dos_move_pointer(handle, 2, SEEK_FROM_START);
    char buffer[16] = {};
    EXPECT_EQ(dos_read_file(handle, buffer, 3), 3);
    EXPECT_STREQ(buffer, "234");
    dos_move_pointer(handle, 4, SEEK_FROM_CURRENT);
    EXPECT_EQ(dos_read_file(handle, buffer, sizeof buffer), 1);
    EXPECT_EQ(buffer[0], '9');
    EXPECT_EQ(dos_read_file(handle, buffer, sizeof buffer), 0);
    dos_close_file(handle);
    EXPECT_EQ(dos_read_file(handle, buffer, 1), -1);

    ASSERT_EQ(mkdir("dir", 0755), 0);
    dos_delete_file("dir");
    EXPECT_EQ(access("dir", F_OK), 0);   // deleting never removes a directory
    dos_delete_file("data");
    EXPECT_EQ(access("data", F_OK), -1);
}

TEST_F(HostTest, BackslashesBecomeSlashesAndLongPathsFail) {
    EXPECT_EQ(dos_make_dir("a"), 0);
    EXPECT_EQ(dos_make_dir("a\\b"), 0);
    EXPECT_EQ(dos_make_dir("a\\b"), -1);     // exists already
    EXPECT_EQ(dos_make_dir("x\\y"), -1);     // parent missing
    struct stat status {};
    EXPECT_EQ(stat("a/b", &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));

    int16_t handle = dos_create_file("a\\b\\f");
    ASSERT_GT(handle, 2);
    dos_close_file(handle);
    EXPECT_EQ(dos_get_attributes("a\\b\\f"), ATTR_ARCHIVE);

    // 511 characters and the zero fit the buffer; one more does not. Components of 100
    // characters keep the kernel's own 255-byte name limit out of the way.
    std::string longest;
    while (longest.size() < HOST_PATH_SIZE - 1)
        longest += longest.size() % 101 == 100 ? '\\' : 'n';
    ASSERT_EQ(longest.size(), 511u);
    const char* translated = host_path(longest.c_str());
    ASSERT_NE(translated, nullptr);
    EXPECT_EQ(std::strlen(translated), 511u);
    EXPECT_EQ(std::strchr(translated, '\\'), nullptr);
    EXPECT_EQ(translated[100], '/');

    std::string too_long = longest + "n";
    EXPECT_EQ(host_path(too_long.c_str()), nullptr);
    std::string prefix = too_long.substr(0, too_long.rfind('\\'));
    ASSERT_EQ(system(("mkdir -p " + std::string(host_path(prefix.c_str()))).c_str()), 0);
    EXPECT_EQ(dos_create_file(too_long.c_str()), -1);
    EXPECT_EQ(dos_make_dir(too_long.c_str()), -1);
    EXPECT_EQ(dos_get_attributes(too_long.c_str()), -1);
    std::string last_component = too_long.substr(too_long.rfind('\\') + 1);
    EXPECT_EQ(access((prefix + "/" + last_component).c_str(), F_OK), -1);
}

TEST_F(HostTest, SetAttributesAppliesOnlyReadOnlyAndSparesDirectories) {
    make_file("f", "x", 0754);
    dos_set_attributes("f", ATTR_READ_ONLY | ATTR_HIDDEN);
    EXPECT_EQ(mode_of("f"), 0554u);   // every write bit cleared, the rest untouched
    EXPECT_EQ(dos_get_attributes("f"), ATTR_ARCHIVE | ATTR_READ_ONLY);
    dos_set_attributes("f", ATTR_ARCHIVE | ATTR_SYSTEM);
    EXPECT_EQ(mode_of("f"), 0754u);   // writable again for the owner only
    dos_set_attributes("f", 0);
    EXPECT_EQ(mode_of("f"), 0754u);

    ASSERT_EQ(mkdir("dir", 0755), 0);
    dos_set_attributes("dir", ATTR_READ_ONLY);
    EXPECT_EQ(mode_of("dir"), 0755u);
    ASSERT_EQ(chmod("dir", 0555), 0);
    dos_set_attributes("dir", 0);
    EXPECT_EQ(mode_of("dir"), 0555u);
}

uint16_t dos_time(int hour, int minute, int second) {
    return static_cast<uint16_t>(hour << 11 | minute << 5 | second / 2);
}
uint16_t dos_date(int year, int month, int day) {
    return static_cast<uint16_t>((year - 1980) << 9 | month << 5 | day);
}

// The date set on an open handle reads back, after close, as that wall-clock time in the
// machine's zone: the zone libc uses when TZ is unset, which is /etc/localtime as here.
TEST_F(HostTest, DateAndTimeStayAsLocalWallClockTimeAfterClose) {
    const char* saved_tz = getenv("TZ");
    std::string saved = saved_tz ? saved_tz : "";
    unsetenv("TZ");
    tzset();
    struct Case {
        int year, month, day, hour, minute, second;
    } cases[] = {
        {2024, 1, 15, 9, 30, 58},    // winter
        {2023, 7, 4, 23, 59, 30},    // summer
        {1980, 1, 1, 0, 0, 0},       // the first DOS date
        {2000, 2, 29, 12, 0, 2},     // a leap day
        {2100, 2, 28, 6, 0, 0},      // 2100 is no leap year:
        {2100, 3, 1, 6, 0, 0},       // March follows February 28
        {2107, 12, 31, 23, 59, 58},  // the last DOS date
    };
    for (const Case& c : cases) {
        int16_t handle = dos_create_file("dated");
        ASSERT_GT(handle, 2);
        EXPECT_EQ(dos_write_file(handle, "x", 1), 1);
        dos_set_date_time(handle, dos_time(c.hour, c.minute, c.second),
                          dos_date(c.year, c.month, c.day));
        dos_close_file(handle);
        struct stat status {};
        ASSERT_EQ(stat("dated", &status), 0);
        struct tm local {};
        ASSERT_NE(localtime_r(&status.st_mtime, &local), nullptr);
        EXPECT_EQ(local.tm_year + 1900, c.year);
        EXPECT_EQ(local.tm_mon + 1, c.month);
        EXPECT_EQ(local.tm_mday, c.day);
        EXPECT_EQ(local.tm_hour, c.hour);
        EXPECT_EQ(local.tm_min, c.minute);
        EXPECT_EQ(local.tm_sec, c.second);
        EXPECT_EQ(status.st_atime, status.st_mtime);
    }
    if (saved_tz) setenv("TZ", saved.c_str(), 1);
    tzset();
}

int break_calls;
void count_break() { ++break_calls; }

char thread_state(pid_t thread) {
    std::ifstream stat_file("/proc/self/task/" + std::to_string(thread) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat_file)), {});
    size_t close_paren = all.rfind(')');
    return close_paren == std::string::npos ? '?' : all[close_paren + 2];
}

// Runs `blocking` (a host call that waits on a pipe) in a second thread, sends that thread
// SIGINT once it sleeps inside the call, then runs `release` to let the call finish. Returns
// the call's result.
int32_t interrupt_blocked_call(const std::function<int32_t()>& blocking,
                               const std::function<void()>& release) {
    std::atomic<pid_t> id{0};
    std::atomic<bool> done{false};
    int32_t result = 0;
    std::thread worker([&] {
        id = gettid();
        result = blocking();
        done = true;
    });
    // A sleeping thread that has not finished is inside the call (or just entering it; then
    // the signal comes before the call and the call still has to succeed).
    while (id == 0 || (thread_state(id) != 'S' && !done)) sched_yield();
    EXPECT_EQ(pthread_kill(worker.native_handle(), SIGINT), 0);
    release();
    worker.join();
    return result;
}

TEST(HostBreak, SigintIsOnlyRecordedUntilTheNextInputStatusPoll) {
    break_calls = 0;
    dos_set_break_handler(count_break);
    dos_input_status();
    EXPECT_EQ(break_calls, 0);
    ASSERT_EQ(raise(SIGINT), 0);
    EXPECT_EQ(break_calls, 0);   // the signal handler itself calls nothing
    dos_input_status();
    EXPECT_EQ(break_calls, 1);
    dos_input_status();
    EXPECT_EQ(break_calls, 1);
    signal(SIGINT, SIG_DFL);
}

TEST(HostBreak, ReadInterruptedBySigintIsRestarted) {
    break_calls = 0;
    dos_set_break_handler(count_break);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);

    char buffer[8] = {};
    int32_t read_count = interrupt_blocked_call(
        [&] { return dos_read_file(static_cast<int16_t>(ends[0]), buffer, sizeof buffer); },
        [&] { ASSERT_EQ(write(ends[1], "abc", 3), 3); });
    EXPECT_EQ(read_count, 3);
    EXPECT_STREQ(buffer, "abc");

    dos_input_status();
    EXPECT_EQ(break_calls, 1);
    close(ends[0]);
    close(ends[1]);
    signal(SIGINT, SIG_DFL);
}

}  // namespace
}  // namespace koz
