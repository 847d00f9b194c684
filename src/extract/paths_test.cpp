// Tests of the output-path routines: the separators, which prefixes make_parent_dirs makes
// (seen on a real folder tree), and which entry names count as unsafe.
#include "extract/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "archive/reader.h"
#include "koz_test_support.h"

namespace koz {
namespace {

TEST(PathsTest, ToBackslashes) {
    char mixed[] = "a/b\\c//d";
    to_backslashes(mixed);
    EXPECT_STREQ(mixed, "a\\b\\c\\\\d");
    char plain[] = "NAME.TXT";
    to_backslashes(plain);
    EXPECT_STREQ(plain, "NAME.TXT");
}

TEST(PathsTest, NextSeparatorTreatsTheEndOfADirectoryNameAsOne) {
    char path[] = "AB\\C";
    EXPECT_EQ(next_separator(path, false), path + 2);
    EXPECT_EQ(next_separator(path + 2, false), path + 2);
    EXPECT_EQ(next_separator(path + 3, false), nullptr);
    EXPECT_EQ(next_separator(path + 3, true), path + 4);
    EXPECT_EQ(next_separator(path + 4, true), nullptr);  // at the zero itself: none
}

std::set<std::string> directories_under(const std::string& root) {
    std::set<std::string> found;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_directory())
            found.insert(std::filesystem::relative(entry.path(), root).string());
    }
    return found;
}

// Runs in ROOT/w1/w2 so that ..\ and ..\..\ stay inside the temporary folder.
TEST(PathsTest, MakeParentDirsMakesEachPrefixOfThePath) {
    struct Case {
        std::string path;
        bool directory;
        std::set<std::string> made;    // relative to ROOT
        const char* file_first = nullptr;  // a file made beforehand, relative to w2
    } cases[] = {
        {"A\\B\\F", false, {"w1/w2/A", "w1/w2/A/B"}},
        {"A\\B", true, {"w1/w2/A", "w1/w2/A/B"}},
        {"A\\", true, {"w1/w2/A"}},
        {"A", true, {"w1/w2/A"}},
        {"F", false, {}},
        {"", false, {}},
        {"", true, {}},
        {"C:\\A\\F", false, {"w1/w2/C:/A"}},  // C: itself is never made
        {"C:A\\F", false, {"w1/w2/C:A"}},
        {".\\A\\F", false, {"w1/w2/A"}},
        {"..\\A\\F", false, {"w1/A"}},
        {"..\\..\\A\\F", false, {"A"}},
        {"..A\\F", false, {"w1/w2/..A"}},
        {".A\\F", false, {"w1/w2/.A"}},
        {"A\\\\B\\F", false, {"w1/w2/A", "w1/w2/A/B"}},
        {"F\\G\\H", false, {}, "F"},  // a file on the way stops the walk
        {"A/B\\F", false, {"w1/w2/A", "w1/w2/A/B"}},  // '/' separates as the file calls do
        {"A//B", true, {"w1/w2/A", "w1/w2/A/B"}},
    };
    for (const Case& c : cases) {
        test::TempDir root;
        std::string cwd = root / "w1/w2";
        std::filesystem::create_directories(cwd);
        if (c.path.rfind("C:\\", 0) == 0) mkdir((cwd + "/C:").c_str(), 0755);
        if (c.file_first) test::write_file(cwd + "/" + c.file_first, "file");
        std::set<std::string> before = directories_under(root.path());

        char* saved = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(cwd.c_str()), 0);
        reset_folder_cache();                      // each case is a run in a folder of its own
        make_parent_dirs(c.path.c_str(), c.directory, 0);
        ASSERT_EQ(chdir(saved), 0);
        free(saved);

        std::set<std::string> made;
        for (const std::string& dir : directories_under(root.path()))
            if (!before.count(dir)) made.insert(dir);
        EXPECT_EQ(made, c.made) << c.path << (c.directory ? " (directory)" : "");
    }
}

TEST(PathsTest, LeadingBackslashKeepsThePathAbsolute) {
    test::TempDir root;
    std::string dos_root = root.path();
    for (char& c : dos_root) if (c == '/') c = '\\';
    make_parent_dirs((dos_root + "\\N\\M\\F").c_str(), false,
                     static_cast<int>(dos_root.size()) + 1);
    EXPECT_TRUE(test::is_directory(root / "N/M"));
    EXPECT_FALSE(test::path_exists(root / "N/M/F"));
}

// What the walk says, beside what it makes: a file or a link on the way, a folder that cannot
// be made. A link within the trusted target part is walked through.
TEST(PathsTest, WalkOutcomes) {
    test::TempDir root;
    const std::string elsewhere = root / "elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    test::write_file(root / "file", "x");
    ASSERT_EQ(symlink(elsewhere.c_str(), (root / "link").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (root / "dangling").c_str()), 0);
    ASSERT_EQ(mkdir((root / "locked").c_str(), 0555), 0);
    const bool root_user = geteuid() == 0;
    struct Case {
        const char* path;
        bool directory;
        int trusted;   // characters of the path that are the user's own target
        EntryOutcome outcome;
    } cases[] = {
        {"new\\F", false, 0, EntryOutcome::extracted},
        {"link\\F", false, 0, EntryOutcome::unsafe_name},
        {"link/F", false, 0, EntryOutcome::unsafe_name},
        {"link\\F", false, 5, EntryOutcome::extracted},   // "link\\" is the target
        {"link\\sub\\F", false, 5, EntryOutcome::extracted},
        {"link", true, 0, EntryOutcome::unsafe_name},      // a folder entry on a link
        {"dangling\\F", false, 0, EntryOutcome::unsafe_name},
        {"file\\F", false, 0, EntryOutcome::cannot_create},
        {"file", true, 0, EntryOutcome::cannot_create},    // a folder entry on a file
        {"locked\\D", true, 0, root_user ? EntryOutcome::extracted : EntryOutcome::cannot_create},
    };
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(root.path().c_str()), 0);
    for (const Case& c : cases) {
        reset_folder_cache();   // each case is a run of its own, with its own target
        EXPECT_EQ(make_parent_dirs(c.path, c.directory, c.trusted), c.outcome) << c.path;
    }
    ASSERT_EQ(chdir(saved), 0);
    free(saved);
    EXPECT_TRUE(test::is_directory(elsewhere + "/sub"));
    EXPECT_FALSE(test::path_exists(elsewhere + "/F"));
}

// The DOS build refuses a name with such a component; the check itself is the same code here.
TEST(PathsTest, DeviceNames) {
    struct Case {
        const char* component;
        bool device;
    } cases[] = {
        {"CON", true},      {"con", true},       {"Prn.txt", true},  {"AUX.", true},
        {"NUL.A.B", true},  {"COM1", true},      {"com4.x", true},   {"LPT1", true},
        {"lPt3.TXT", true}, {"CONX", false},     {"XCON", false},    {"CO", false},
        {"COM", false},     {"COM0", false},     {"COM5", false},    {"LPT4", false},
        {"LPT0.TXT", false}, {"NULL.TXT", false}, {"", false},       {".CON", false},
        {"CON1", false},    {"AUX2", false},     {"C@N", false},     {"com1x", false},
    };
    for (const Case& c : cases) {
        const char* end = c.component + std::string(c.component).size();
        EXPECT_EQ(is_device_name(c.component, end), c.device) << c.component;
    }
    // Only the component itself counts, not what follows its end.
    const char path[] = "CON\\X";
    EXPECT_TRUE(is_device_name(path, path + 3));
    EXPECT_FALSE(is_device_name(path, path + 5));
}

TEST(PathsTest, UnsafeNames) {
    const char* unsafe[] = {"\\A", "/A", "C:A", "C:\\A", "a:", "..", "..\\A", "../A",
                            "A\\..\\B", "A/../B", "A\\..", "A/..", "A\\B/../../C",
                            // control bytes would steer the terminal, and DOS refuses them
                            "A\x1b[2J", "\x01", "A\\B\nOK", "\x7f", "A\x1f\\B"};
    const char* safe[] = {"", "A", "A\\B", "A/B", "...", "..A", "A..", "A\\..B", ".\\A",
                          "A\\.\\B", "AB:C", ".", "caf\xc3\xa9", "\x80\xff", " ~"};
    for (const char* name : unsafe) EXPECT_TRUE(is_unsafe_name(name)) << name;
    for (const char* name : safe) EXPECT_FALSE(is_unsafe_name(name)) << name;
}

}  // namespace
}  // namespace koz
