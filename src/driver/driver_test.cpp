// Tests of the driver run in-process: the command-line table, the choice of the own path by
// DOS version, and the Ctrl-C and exit handlers. The process services are the test fakes, so
// dos_terminate ends a run by throwing test::Terminated.
#include "driver/driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/reader.h"
#include "base/console.h"
#include "extract/extract.h"
#include "koz_test_support.h"
#include "test_process.h"

namespace koz {
namespace {

// A path that never opens, so any run that gets past the command line ends with "Can't open" and
// status 1; the table uses this to tell an accepted argument list from a rejected one.
const char MISSING_PATH[] = "/nonexistent-koz/own.exe";
// The Linux build says where to learn its options; the DOS build has none to learn.
#if defined(KOZ_DOS)
const char BAD_PARAMETER_HINT[] = "";
#else
// On the Linux build, the expected output of every rejected case ends with this hint after "Bad
// parameter".
const char BAD_PARAMETER_HINT[] = "Try --help\r\n";
#endif

// Runs main with the given arguments behind argv[0]; arguments are copied, since main may
// rewrite the target directory in place.
test::Outcome run_main(const std::string& argv0, const std::vector<std::string>& args,
                       std::vector<std::string>& storage) {
    // storage owns the strings that argv points into. It must outlive the run, because the table
    // reads options.target_dir after main returns, and main may keep that pointer into an
    // argument.
    storage.assign(1, argv0);
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& arg : storage) argv.push_back(arg.data());
    // The array ends with a null pointer, as the C convention for argv[argc] requires.
    argv.push_back(nullptr);
    return test::run_captured(
        [&] { return main(static_cast<int>(storage.size()), argv.data()); });
}

class DriverTest : public ::testing::Test {
protected:
    // Each test starts from zeroed records, DOS 7.10 and no name from memory. It runs inside its
    // own temporary directory, so relative names such as KOZAUTO.EXE resolve there.
    void SetUp() override {
        reset_run_state();
        test::set_fake_version(7, 10);
        test::set_fake_memory_name(nullptr);
        // getcwd with a null buffer allocates the string; TearDown changes back and frees it.
        saved_cwd_ = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(saved_cwd_), 0);
        free(saved_cwd_);
    }
    test::TempDir dir_;
    char* saved_cwd_ = nullptr;
};

// Each row gives the arguments, whether main rejects them, the four option flags main should leave
// set, and the target directory it keeps. A rejected list still keeps what was read: {"A\\",
// "B\\"} keeps A\\, and {"-x", "/y", "OUT", "-t"} still sets test_only.
TEST_F(DriverTest, CommandLineTable) {
    struct Case {
        std::vector<std::string> args;
        bool bad;
        uint8_t quiet, no_skip_count, overwrite, test_only;
        const char* target;
    } cases[] = {
        {{}, false, 0, 0, 0, 0, ""},
        {{"-*"}, false, 1, 0, 0, 0, ""},
        {{"-n"}, false, 0, 1, 0, 0, ""},
        {{"-N"}, false, 0, 1, 0, 0, ""},
        {{"-o"}, false, 0, 0, 1, 0, ""},
        {{"-O"}, false, 0, 0, 1, 0, ""},
        {{"-t"}, false, 0, 0, 0, 1, ""},
        {{"-T"}, false, 0, 0, 0, 1, ""},
        {{"-tx"}, false, 0, 0, 0, 1, ""},  // only the second character counts
        {{"-t", "-t"}, false, 0, 0, 0, 1, ""},
        {{"OUT\\", "-o", "-n", "-t"}, false, 0, 1, 1, 1, "OUT\\"},
        {{"C:"}, false, 0, 0, 0, 0, "C:"},
        {{"out/"}, false, 0, 0, 0, 0, "out\\"},  // this host's separator, kept in DOS form
        {{"a/b\\"}, false, 0, 0, 0, 0, "a\\b\\"},
        {{"-"}, true, 0, 0, 0, 0, ""},
        {{"-x"}, true, 0, 0, 0, 0, ""},
        {{"/t"}, true, 0, 0, 0, 0, ""},
        {{"OUT"}, true, 0, 0, 0, 0, ""},
        {{""}, true, 0, 0, 0, 0, ""},
        {{"A\\", "B\\"}, true, 0, 0, 0, 0, "A\\"},
        {{"-x", "/y", "OUT", "-t"}, true, 0, 0, 0, 1, ""},
#if !defined(KOZ_DOS)
        {{"--target", "out"}, false, 0, 0, 0, 0, "out\\"},
        {{"--target", "a/b/"}, false, 0, 0, 0, 0, "a\\b\\"},
        {{"-t", "--target", "C:"}, false, 0, 0, 0, 1, "C:\\"},
        {{"--target", "a", "--target", "b"}, true, 0, 0, 0, 0, "a\\"},
        {{"--target"}, true, 0, 0, 0, 0, ""},
#else
        {{"--target", "out\\"}, true, 0, 0, 0, 0, "out\\"},
#endif
    };
    for (const Case& c : cases) {
        std::string label = "args:";
        for (const std::string& arg : c.args) label += " [" + arg + "]";
        reset_run_state();
        std::vector<std::string> storage;
        test::Outcome outcome = run_main(MISSING_PATH, c.args, storage);
        // Quiet silences everything, the banner included. Otherwise a rejected list prints the
        // banner, a blank line, "Bad parameter" and the hint, and an accepted one goes on to fail
        // opening MISSING_PATH.
        std::string expected =
            c.quiet ? ""
            : c.bad ? test::banner() + "\r\nBad parameter\r\n" + BAD_PARAMETER_HINT
                    : test::banner() + "Can't open " + MISSING_PATH + "\r\n";
        // Status 2 means the arguments were rejected; status 1 means the open failed.
        EXPECT_EQ(outcome.status, c.bad ? 2 : 1) << label;
        EXPECT_EQ(outcome.out, expected) << label;
        EXPECT_EQ(options.quiet, c.quiet) << label;
        EXPECT_EQ(options.no_skip_count, c.no_skip_count) << label;
        EXPECT_EQ(options.overwrite, c.overwrite) << label;
        EXPECT_EQ(options.test_only, c.test_only) << label;
        EXPECT_STREQ(options.target_dir ? options.target_dir : "", c.target) << label;
    }
}

// The error stays silent even though -* comes after the bad parameter, so the message is printed
// only once the whole list has been read.
TEST_F(DriverTest, BadParameterIsSilentWhenQuietComesLater) {
    std::vector<std::string> storage;
    test::Outcome outcome = run_main(MISSING_PATH, {"-x", "-*"}, storage);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
}

// In these rows, argv[0] is used from DOS 3.0 on when it fits. The name from memory is used on
// 2.11 only when it ends in upper-case EXE and fits; 2.10 and earlier never use it. Every other
// row falls back to KOZAUTO.EXE.
TEST_F(DriverTest, OwnPathFollowsTheDosVersion) {
    // 600 A's followed by EXE: the name ends in EXE yet is longer than own_path can hold.
    std::string long_exe(600, 'A');
    long_exe += "EXE";
    std::string long_argv0 = "/" + std::string(600, 'p');
    struct Case {
        uint8_t major, minor;
        const char* memory_name;
        std::string argv0;
        std::string opened;
    } cases[] = {
        {3, 0, nullptr, "/nope/A.EXE", "/nope/A.EXE"},
        {7, 10, "C:\\X.EXE", "/nope/b", "/nope/b"},
        {2, 11, "C:\\DIR\\PROG.EXE", "", "C:\\DIR\\PROG.EXE"},
        {2, 11, "EXE", "", "EXE"},
        {2, 11, "C:\\PROG.exe", "", "KOZAUTO.EXE"},  // compared in upper case only
        {2, 11, "XE", "", "KOZAUTO.EXE"},
        {2, 11, "", "", "KOZAUTO.EXE"},
        {2, 11, nullptr, "", "KOZAUTO.EXE"},
        {2, 11, long_exe.c_str(), "", "KOZAUTO.EXE"},  // would not fit own_path
        {2, 10, "C:\\PROG.EXE", "", "KOZAUTO.EXE"},
        {2, 0, "C:\\PROG.EXE", "", "KOZAUTO.EXE"},
        {1, 11, "C:\\PROG.EXE", "", "KOZAUTO.EXE"},
        {5, 0, nullptr, long_argv0, "KOZAUTO.EXE"},  // would not fit own_path
    };
    for (const Case& c : cases) {
        reset_run_state();
        test::set_fake_version(c.major, c.minor);
        test::set_fake_memory_name(c.memory_name);
        std::vector<std::string> storage;
        test::Outcome outcome = run_main(c.argv0, {}, storage);
        EXPECT_EQ(outcome.status, 1) << int(c.major) << "." << int(c.minor);
        EXPECT_EQ(outcome.out, test::banner() + "Can't open " + c.opened + "\r\n")
            << int(c.major) << "." << int(c.minor);
    }
}

// Status 2 with the read error shows that the default name was opened from the current directory,
// which is the test's temporary one. The archive reader then fails on the short file.
TEST_F(DriverTest, DefaultOwnPathNamesAFileInTheCurrentDirectory) {
    test::set_fake_version(2, 1);
    test::write_file(dir_ / "KOZAUTO.EXE", "too short to hold an archive");
    std::vector<std::string> storage;
    test::Outcome outcome = run_main("", {}, storage);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, test::banner() +
                               "Processing archive: KOZAUTO.EXE\r\n"
                               "\r\nCan't read file!  Damaged file?\r\n");
}

// With an entry half written, on_ctrl_break closes the output handle and deletes the file named in
// entry_header. It prints "Ctl Break!" unless quiet and ends with status 1.
TEST_F(DriverTest, CtrlBreakDeletesTheUnfinishedFileAndEndsWithOne) {
    for (uint8_t quiet : {0, 1}) {
        reset_run_state();
        // Any run that gets past the command line installs the exit handler.
        std::vector<std::string> storage;
        ASSERT_EQ(run_main(MISSING_PATH, {}, storage).status, 1);

        std::string partial = dir_ / "partial.bin";
        test::write_file(partial, "half");
        int handle = open(partial.c_str(), O_WRONLY);
        ASSERT_GT(handle, 0);
        // These fields make the run state look as it does midway through extracting an entry: the
        // open handle, the in_progress flag and the entry's name.
        options.quiet = quiet;
        output_state.output_handle = static_cast<int16_t>(handle);
        output_state.in_progress = 1;
        strcpy(entry_header.name, partial.c_str());

        // The lambda never returns, since on_ctrl_break is noreturn; run_captured gets the status
        // from the Terminated thrown by the fake dos_terminate.
        test::Outcome outcome = test::run_captured([]() -> int { on_ctrl_break(); });
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, quiet ? "" : "Ctl Break!\r\n");
        EXPECT_FALSE(test::path_exists(partial));
        // F_GETFD fails with -1 on a descriptor that is no longer open.
        EXPECT_EQ(fcntl(handle, F_GETFD), -1) << "the output handle was closed";
    }
}

// exit_cleanup deletes only while in_progress is set, and even then it leaves a directory in
// place.
TEST_F(DriverTest, ExitCleanupLeavesAFinishedFileAndNeverRemovesADirectory) {
    std::string done = dir_ / "done.bin";
    test::write_file(done, "complete");
    strcpy(entry_header.name, done.c_str());
    exit_cleanup();  // in_progress clear: nothing to delete
    EXPECT_TRUE(test::path_exists(done));

    std::string folder = dir_ / "folder";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    strcpy(entry_header.name, folder.c_str());
    output_state.in_progress = 1;
    exit_cleanup();
    EXPECT_TRUE(test::is_directory(folder));
}

}  // namespace
}  // namespace koz
