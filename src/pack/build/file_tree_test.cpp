// file_tree_test.cpp - entry names, order, kinds and attributes, and the refusals that must
// come before anything is written.
#include "pack/build/file_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/format.h"
#include "koz_test_support.h"
#include "pack/build/exclusion.h"

namespace koz::pack {
namespace {

using test::TempDir;
using test::write_file;

// The outputs of one collect_entries call, with its result; left_out starts at 0 because the call
// only adds to the count it is given.
struct Collected {
    bool ok;
    std::vector<SourceEntry> entries;
    std::vector<std::string> warnings;
    std::string error;
    size_t left_out = 0;
};

// `paths` as given, read from `dir`.
Collected collect(const TempDir& dir, const std::vector<std::string>& paths,
                  const WalkOptions& options = {}) {
    Collected result;
    std::vector<InputPath> inputs;
    // Every path gets the temporary folder as its folder, so a relative path is read from there
    // but still named as given, without the folder in its name.
    for (const std::string& path : paths) inputs.emplace_back(path, dir.path());
    // The left_out pointer is passed so that the tests can check how many odd names were counted.
    result.ok =
        collect_entries(inputs, result.entries, result.warnings, result.error, options,
                        &result.left_out);
    return result;
}

// The names in archive order, which is the order collect_entries appended them.
std::vector<std::string> names_of(const Collected& collected) {
    std::vector<std::string> names;
    for (const SourceEntry& entry : collected.entries) names.push_back(entry.name);
    return names;
}

// "top/" is stored as "top". Inside each folder, names sort byte by byte, so "Y.txt" (0x59) comes
// before "z.txt" (0x7A). An empty folder still gets an entry. "single.txt" comes last because each
// given path's entries follow those of the paths before it.
TEST(CollectEntries, NamesBelowEachPathsParentSortedWithinEachFolder) {
    TempDir dir;
    mkdir((dir / "top").c_str(), 0755);
    mkdir((dir / "top/b").c_str(), 0755);
    mkdir((dir / "top/a-empty").c_str(), 0755);
    write_file(dir / "top/b/z.txt", "z");
    write_file(dir / "top/b/Y.txt", "y");
    write_file(dir / "top/c.txt", "c");
    write_file(dir / "single.txt", "1");

    const Collected collected = collect(dir, {"top/", "single.txt"});
    ASSERT_TRUE(collected.ok) << collected.error;
    const std::vector<std::string> expected = {"top",           "top\\a-empty",  "top\\b",
                                               "top\\b\\Y.txt", "top\\b\\z.txt", "top\\c.txt",
                                               "single.txt"};
    EXPECT_EQ(names_of(collected), expected);
    EXPECT_TRUE(collected.warnings.empty());
    // entries[0] is the folder "top"; its attributes are the directory value alone, with no
    // archive bit.
    EXPECT_TRUE(collected.entries[0].is_directory);
    EXPECT_EQ(collected.entries[0].attributes, ATTR_DIRECTORY);
    // entries[3] is "top\b\Y.txt", whose content "y" is one byte.
    EXPECT_EQ(collected.entries[3].size, 1u);
}

TEST(CollectEntries, DotAndDotDotAreNamedAfterTheFolderTheyResolveTo) {
    TempDir dir;
    mkdir((dir / "proj").c_str(), 0755);
    mkdir((dir / "proj/sub").c_str(), 0755);
    write_file(dir / "proj/f", "f");
    // given_name drops the "." component, so "proj/." keeps the single component "proj".
    const Collected dot = collect(dir, {"proj/."});
    ASSERT_TRUE(dot.ok) << dot.error;
    EXPECT_EQ(names_of(dot), (std::vector<std::string>{"proj", "proj\\f", "proj\\sub"}));
    // "proj/sub/.." leaves no component after the last "..", so the name comes from the folder it
    // resolves to, "proj", and its contents are walked as usual.
    const Collected up = collect(dir, {"proj/sub/.."});
    ASSERT_TRUE(up.ok) << up.error;
    EXPECT_EQ(names_of(up), (std::vector<std::string>{"proj", "proj\\f", "proj\\sub"}));
}

TEST(CollectEntries, PathsAreStoredAsGivenButALeadingSlashOrDotDot) {
    TempDir dir;
    mkdir((dir / "src").c_str(), 0755);
    mkdir((dir / "src/pack").c_str(), 0755);
    write_file(dir / "src/pack/x.h", "x");
    write_file(dir / "src/pack/y.h", "y");
    write_file(dir / "top.txt", "t");

    // The leading "./" and the doubled slash are dropped, and each '/' is stored as '\'.
    const Collected given = collect(dir, {"src/pack/x.h", "./src//pack/y.h"});
    ASSERT_TRUE(given.ok) << given.error;
    EXPECT_EQ(names_of(given), (std::vector<std::string>{"src\\pack\\x.h", "src\\pack\\y.h"}));
    EXPECT_TRUE(given.warnings.empty());

    // One warning for each head removed, however many paths had it.
    const Collected outside =
        collect(dir, {dir / "src/pack/x.h", dir / "src/pack/y.h", "src/../top.txt"});
    ASSERT_TRUE(outside.ok) << outside.error;
    // The temporary folder's path is absolute, so the expected name is the path without its first
    // '/', with every separator turned into '\'.
    const std::string absolute = (dir / "src/pack/x.h").substr(1);
    std::string stored = absolute;
    for (char& c : stored)
        if (c == '/') c = '\\';
    EXPECT_EQ(names_of(outside)[0], stored);
    // The two absolute paths come first in the given order, so "src/../top.txt" is entry 2, stored
    // without its "src/../" head.
    EXPECT_EQ(names_of(outside)[2], "top.txt");
    EXPECT_EQ(outside.warnings, (std::vector<std::string>{"removing leading '/' from names",
                                                          "removing leading 'src/../' from names"}));

    // The same file named twice goes in once; a folder is not walked again.
    const Collected twice = collect(dir, {"src", "src/pack/x.h", "src/pack", "src"});
    ASSERT_TRUE(twice.ok) << twice.error;
    EXPECT_EQ(names_of(twice), (std::vector<std::string>{"src", "src\\pack", "src\\pack\\x.h",
                                                         "src\\pack\\y.h"}));
}

// With no folder, the path is read as it is. Otherwise a '/' is added only when the folder lacks
// one, an absolute path ignores the folder, and ".." is kept as text, not resolved.
TEST(InputPath, IsReadFromItsFolderUnlessAbsolute) {
    struct Case {
        // {"x"} builds the InputPath through its const char* constructor, with an empty folder.
        InputPath input;
        const char* read;
    } cases[] = {
        {{"x"}, "x"},
        {{"x/y", "dir"}, "dir/x/y"},
        {{"x", "dir/"}, "dir/x"},
        {{"/abs/x", "dir"}, "/abs/x"},
        {{"../x", "a/b"}, "a/b/../x"},
    };
    // The path is printed on a failure so that it shows which case went wrong.
    for (const Case& c : cases) EXPECT_EQ(c.input.read_path(), c.read) << c.input.path;
}

// Three odd names are left out: a folder with '\', a file with '\', and a file ending in an escape
// control byte. The file inside the odd folder is never walked, so left_out is 3, not 4. Warnings
// come in walk order (back < ctl < odd), and the control byte shows as '?'.
TEST(CollectEntries, OddNamesAreLeftOutWithAWarningUnlessStrict) {
    TempDir dir;
    mkdir((dir / "tree").c_str(), 0755);
    mkdir((dir / "tree/odd\\dir").c_str(), 0755);
    write_file(dir / "tree/odd\\dir/inside", "i");
    write_file(dir / "tree/back\\slash.txt", "b");
    write_file(dir / "tree/ctl\x1b", "c");
    write_file(dir / "tree/fine", "f");
    const Collected lenient = collect(dir, {"tree"});
    ASSERT_TRUE(lenient.ok) << lenient.error;
    EXPECT_EQ(names_of(lenient), (std::vector<std::string>{"tree", "tree\\fine"}));
    EXPECT_EQ(lenient.left_out, 3u);
    const std::string why = ": a name the extractor would refuse or split (control byte, '\\', "
                            "drive or \"..\")";
    EXPECT_EQ(lenient.warnings,
              (std::vector<std::string>{"leaving out " + dir / "tree/back\\slash.txt" + why,
                                        "leaving out " + dir / "tree/ctl?" + why,
                                        "leaving out " + dir / "tree/odd\\dir" + why}));

    // With strict, the first odd name in walk order, "back\slash.txt", ends the whole call with
    // its reason followed by its path.
    const Collected strict = collect(dir, {"tree"}, {.strict = true});
    EXPECT_FALSE(strict.ok);
    EXPECT_EQ(strict.error, "name the extractor would refuse or split (control byte, '\\', drive "
                            "or \"..\"): " + dir / "tree/back\\slash.txt");
    // Given as a path of its own, such a name is left out the same way.
    const Collected top = collect(dir, {"tree/back\\slash.txt", "tree/fine"});
    ASSERT_TRUE(top.ok) << top.error;
    EXPECT_EQ(names_of(top), (std::vector<std::string>{"tree\\fine"}));
    EXPECT_EQ(top.left_out, 1u);
}

// ".git" and "*.o" match names at any depth, and "nu/build" matches that folder, so nothing below
// it is walked. "nu/build/x.o" given directly is also left out. ".gitignore" is kept because the
// pattern must match the whole name. Excluded entries add no warning and are not counted in
// left_out.
TEST(CollectEntries, ExcludedFilesAndFoldersAreLeftOutSilently) {
    TempDir dir;
    for (const char* folder : {"nu", "nu/.git", "nu/build", "nu/src"})
        mkdir((dir / folder).c_str(), 0755);
    for (const char* file : {"nu/.git/config", "nu/build/x.o", "nu/src/a.c", "nu/src/a.o",
                             "nu/src/.gitignore"})
        write_file(dir / file, "x");
    Exclusions exclusions;
    exclusions.add(".git");
    exclusions.add("*.o");
    exclusions.add("nu/build");
    const Collected collected = collect(dir, {"nu", "nu/build/x.o"}, {.exclusions = &exclusions});
    ASSERT_TRUE(collected.ok) << collected.error;
    EXPECT_EQ(names_of(collected), (std::vector<std::string>{"nu", "nu\\src", "nu\\src\\.gitignore",
                                                             "nu\\src\\a.c"}));
    EXPECT_TRUE(collected.warnings.empty());
    EXPECT_EQ(collected.left_out, 0u);
}

// Entries keep the given order: the 0444 "ro" gets the read-only bit as well as the archive bit.
TEST(CollectEntries, AttributesFollowTheOwnersWriteBit) {
    TempDir dir;
    write_file(dir / "rw", "x", 0644);
    write_file(dir / "ro", "x", 0444);
    const Collected collected = collect(dir, {"ro", "rw"});
    ASSERT_TRUE(collected.ok) << collected.error;
    EXPECT_EQ(collected.entries[0].attributes, ATTR_ARCHIVE | ATTR_READ_ONLY);
    EXPECT_EQ(collected.entries[1].attributes, ATTR_ARCHIVE);
}

// The link is its own entry and is sorted among the files; the pipe is left out with a warning
// instead of being waited on.
TEST(CollectEntries, LinksInsideFoldersAreKeptAndPipesSkippedWithAWarning) {
    TempDir dir;
    mkdir((dir / "d").c_str(), 0755);
    write_file(dir / "d/real", "r");
    ASSERT_EQ(symlink("real", (dir / "d/link").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "d/pipe").c_str(), 0644), 0);
    const Collected collected = collect(dir, {"d"});
    ASSERT_TRUE(collected.ok) << collected.error;
    EXPECT_EQ(names_of(collected), (std::vector<std::string>{"d", "d\\link", "d\\real"}));
    EXPECT_EQ(collected.warnings, std::vector<std::string>{"skipping pipe " + dir / "d/pipe"});
    const SourceEntry& link = collected.entries[1];
    EXPECT_TRUE(link.is_link);
    EXPECT_EQ(link.link_target, "real");
    // A link's size is the length of its target: "real" is 4 bytes.
    EXPECT_EQ(link.size, 4u);
    EXPECT_EQ(link.mode & S_IFMT, static_cast<uint32_t>(S_IFLNK));
    EXPECT_FALSE(collected.entries[2].is_link);

    // -L: what the link points to, as a file of its own.
    WalkOptions dereference;
    // Under dereference the link becomes a regular file holding "r" (size 1). The pipe is still
    // left out, which keeps the count at 3.
    dereference.dereference = true;
    const Collected followed = collect(dir, {"d"}, dereference);
    ASSERT_TRUE(followed.ok) << followed.error;
    ASSERT_EQ(followed.entries.size(), 3u);
    EXPECT_FALSE(followed.entries[1].is_link);
    EXPECT_EQ(followed.entries[1].size, 1u);
    EXPECT_EQ(followed.entries[1].mode & S_IFMT, static_cast<uint32_t>(S_IFREG));

    // A link named on the command line is what the user asked for: it is followed.
    const Collected given = collect(dir, {"d/link"});
    ASSERT_TRUE(given.ok) << given.error;
    EXPECT_EQ(names_of(given), (std::vector<std::string>{"d\\link"}));
    EXPECT_FALSE(given.entries[0].is_directory);
    EXPECT_FALSE(given.entries[0].is_link);

    // A target the extractors could not gather whole is refused before anything is written.
    const std::string longest(LINK_TARGET_LIMIT - 1, 'x');
    ASSERT_EQ(symlink(longest.c_str(), (dir / "d/longest").c_str()), 0);
    const Collected fits = collect(dir, {"d"});
    ASSERT_TRUE(fits.ok) << fits.error;
    EXPECT_EQ(fits.entries[2].link_target, longest);
    // One byte more makes the whole call fail, not just leave out this one entry.
    ASSERT_EQ(symlink((longest + "x").c_str(), (dir / "d/too_long").c_str()), 0);
    const Collected refused = collect(dir, {"d"});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, "link target too long (at most 511 bytes): " + dir / "d/too_long");
}

TEST(CollectEntries, RefusalsCarryTheirReason) {
    TempDir dir;
    // 511 characters are accepted, 512 are not: "d\" (2) + 9 folders of 50 + "\" ... built
    // from nested folders, since one component is limited to 255 bytes.
    std::string path = dir / "d";
    mkdir(path.c_str(), 0755);
    std::string name = "d";
    for (int i = 0; i < 9; ++i) {
        const std::string part(50, static_cast<char>('a' + i));
        path += "/" + part;
        name += "\\" + part;
        mkdir(path.c_str(), 0755);
    }
    // name is now 1 + 9 * 51 = 460 characters; a file name of 50 brings it to 511.
    write_file(path + "/" + std::string(50, 'x'), "");
    // strict is needed: it turns a name that is too long into a refusal instead of a file left out
    // with a warning.
    EXPECT_TRUE(collect(dir, {"d"}, {.strict = true}).ok);
    // The 511-character x name stays; the 51-character y name brings the total to 512, and the
    // error names it.
    write_file(path + "/" + std::string(51, 'y'), "");
    const Collected too_long = collect(dir, {"d"}, {.strict = true});
    EXPECT_FALSE(too_long.ok);
    EXPECT_EQ(too_long.error,
              "name too long (512 characters, at most 511): " + name + "\\" + std::string(51, 'y'));

    const std::string big = dir / "big";
    const int fd = open(big.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 0x80000000 is 2147483648, one byte over MAX_FILE_SIZE.
    ASSERT_EQ(ftruncate(fd, 0x80000000LL), 0);  // sparse: no disk space needed
    close(fd);
    const Collected too_big = collect(dir, {"big"});
    EXPECT_FALSE(too_big.ok);
    EXPECT_EQ(too_big.error, "file too large (2147483648 bytes, at most 2147483647): " + big);
    // Exactly MAX_FILE_SIZE is accepted, so the limit is inclusive.
    ASSERT_EQ(truncate(big.c_str(), 0x7FFFFFFF), 0);
    EXPECT_TRUE(collect(dir, {"big"}).ok);

    write_file(dir / "same", "1");
    mkdir((dir / "other").c_str(), 0755);
    write_file(dir / "other/same", "2");
    // Two different files read from different folders but given the same name are refused. This
    // differs from one file met twice, which is taken once. collect_entries is called directly
    // because collect gives every path the same folder.
    Collected twice;
    twice.ok = collect_entries({{"same", dir.path()}, {"same", dir / "other"}}, twice.entries,
                               twice.warnings, twice.error);
    EXPECT_FALSE(twice.ok);
    EXPECT_EQ(twice.error, "two entries would have the same name: same");

    // The message is "cannot read", the path, and the system's text for the error.
    const Collected missing = collect(dir, {"nothing"});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "cannot read " + dir / "nothing" + ": No such file or directory");
}

TEST(CollectEntries, AnUnreadableFileIsAnError) {
    TempDir dir;
    // The folder stays listable for the child once it gives up root; only "secret" has mode 0000.
    chmod(dir.path().c_str(), 0755);
    write_file(dir / "secret", "s", 0000);
    const std::string expected = "cannot read " + dir / "secret" + ": Permission denied";
    // Root reads every file, so the check runs in a child that has given up root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // When running as root, the child drops to group 65534 and then user 65534, group first,
        // since giving up root as user first would leave it unable to change its group. A failure
        // exits with 3.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        const Collected collected = collect(dir, {"secret"});
        // _exit skips the exit handlers and static destructors that belong to the parent test
        // process. The three codes match the legend below.
        _exit(collected.ok ? 1 : collected.error == expected ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted, 2: another message, 3: no setuid";
}

}  // namespace
}  // namespace koz::pack
