// kozpack_tree_e2e_test.cpp - create on real trees through the built kozpack: what goes in
// (--exclude, -T, --null, -C), paths as given, odd names left out, and the names behind the
// DOS program (--dos, --dos-names, --unix-header).
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koz_test_support.h"

namespace koz::test {
namespace {

namespace fs = std::filesystem;

// The working folder is required here, since every test relies on relative names in a temporary
// tree.
RunResult kozpack(const std::vector<std::string>& args, const std::string& cwd) {
    RunOptions options;
    options.cwd = cwd;
    return run_program(KOZPACK_PATH, args, options);
}

// kozpack run by the shell, with `input` on its standard input.
RunResult kozpack_reading(const std::string& input, const std::string& args,
                          const std::string& cwd) {
    // The input goes through a file in cwd and a shell redirection; args are spliced into the
    // command unquoted, so they must be shell-safe, and kozpack's path is passed as $0.
    write_file(cwd + "/.input", input);
    RunOptions options;
    options.cwd = cwd;
    return run_program("/bin/sh", {"-c", "\"$0\" " + args + " < .input", KOZPACK_PATH}, options);
}

// The entry names of `archive`, '/' separated, from the JSON listing.
std::vector<std::string> names_in(const std::string& archive, const std::string& cwd) {
    const RunResult listed = kozpack({"list", "--json", archive}, cwd);
    std::vector<std::string> names;
    const std::string key = "{\"name\": \"";
    // Takes each text between `{"name": "` and the next quote; a name with an escaped quote would
    // be cut at that quote.
    for (size_t at = listed.out.find(key); at != std::string::npos;
         at = listed.out.find(key, at + 1)) {
        const size_t start = at + key.size();
        names.push_back(listed.out.substr(start, listed.out.find('"', start) - start));
    }
    return names;
}

// A project as a user has it: sources, a .git folder and a build folder.
void make_project(const TempDir& dir) {
    // Every file's content is its own relative path; .git, build and the .o files are what the
    // exclusion cases must keep out.
    for (const char* folder : {"nu/.git/refs", "nu/build", "nu/src/pack"})
        fs::create_directories(dir / folder);
    for (const char* file : {"nu/.git/config", "nu/.git/refs/main", "nu/build/nu.o",
                             "nu/src/pack/x.h", "nu/src/pack/x.cpp", "nu/src/pack/x.o",
                             "nu/README"})
        write_file(dir / file, file);
}

TEST(KozpackTree, ExcludePatternsAndListsChooseWhatGoesIn) {
    TempDir dir;
    make_project(dir);
    write_file(dir / "patterns", "*.o\nbuild\n");
    // The same six names must come out of each case: the folders and sources, without .git, build
    // or x.o.
    const std::vector<std::string> sources = {"nu", "nu/README", "nu/src", "nu/src/pack",
                                              "nu/src/pack/x.cpp", "nu/src/pack/x.h"};
    // Three equal ways to exclude: bare names that match at any depth, patterns read from a file,
    // and paths anchored at the tree, with a leading and trailing slash accepted.
    struct Case {
        std::vector<std::string> options;
    } cases[] = {
        {{"--exclude", ".git", "--exclude", "build", "--exclude=*.o"}},
        {{"--exclude", ".git", "--exclude-from", "patterns"}},
        {{"--exclude", "nu/.git", "--exclude", "/nu/build/", "--exclude", "x.o"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"create", "-q", "-o", "nu.run"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("nu");
        const RunResult created = kozpack(args, dir.path());
        EXPECT_EQ(created.status, 0) << created.err;
        EXPECT_EQ(created.err, "");
        // The last option labels the case in a failure message.
        EXPECT_EQ(names_in("nu.run", dir.path()), sources) << c.options.back();
    }
    // A missing exclusion list is reported with the system's reason.
    EXPECT_EQ(kozpack({"create", "-o", "x.run", "--exclude-from", "missing", "nu"}, dir.path()).err,
              "kozpack: cannot read exclusion list missing: No such file or directory\n");
}

TEST(KozpackTree, FilesFromAListOrTheStandardInputKeepTheirPaths) {
    TempDir dir;
    make_project(dir);
    // As `git ls-files` prints them, from inside the project.
    const std::string listed = "README\nsrc/pack/x.cpp\nsrc/pack/x.h\n";
    const std::vector<std::string> stored = {"README", "src/pack/x.cpp", "src/pack/x.h"};
    // Run from inside nu, so the listed paths are stored as given, with no nu/ prefix, and the
    // output lands in dir.
    const RunResult piped =
        kozpack_reading(listed, "create -T - -o ../src.run", (dir / "nu"));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(names_in("src.run", dir.path()), stored);

    std::string nul_separated = listed;
    for (char& c : nul_separated)
        if (c == '\n') c = '\0';
    // With --null the same names, NUL-separated, give the same archive names.
    EXPECT_EQ(kozpack_reading(nul_separated, "create --null -T - -o ../nul.run", dir / "nu").status,
              0);
    EXPECT_EQ(names_in("nul.run", dir.path()), stored);

    // -C: the names of the list and the paths after it are read from the project; the list
    // itself and the output are not.
    write_file(dir / "list", listed);
    const RunResult from_folder =
        kozpack({"create", "-q", "-o", "c.run", "-C", "nu", "-T", "list", "src"}, dir.path());
    EXPECT_EQ(from_folder.status, 0) << from_folder.err;
    EXPECT_EQ(names_in("c.run", dir.path()),
              (std::vector<std::string>{"README", "src/pack/x.cpp", "src/pack/x.h", "src",
                                        "src/pack", "src/pack/x.o"}));
    // Paths given one by one (xargs) keep their folders too, so they no longer meet.
    const RunResult given = kozpack({"create", "-q", "-o", "g.run", "nu/src/pack/x.h",
                                     "nu/README", "nu/.git/refs/main"},
                                    dir.path());
    EXPECT_EQ(given.status, 0) << given.err;
    EXPECT_EQ(names_in("g.run", dir.path()),
              (std::vector<std::string>{"nu/src/pack/x.h", "nu/README", "nu/.git/refs/main"}));
    // -T - and --exclude-from - would both read standard input, which is a usage error.
    EXPECT_EQ(kozpack_reading("a\nb\n", "create -T - --exclude-from - -o x.run", dir.path()).err,
              "kozpack: the standard input can be read only once (try 'kozpack --help')\n");
}

TEST(KozpackTree, ALeadingSlashOrDotDotIsRemovedWithOneWarning) {
    TempDir dir;
    make_project(dir);
    // Run from nu/build, where ../../ leads back to dir; one warning is given per kind of prefix,
    // not per path, so three paths bring two warnings.
    const RunResult created = kozpack(
        {"create", "-q", "-o", "up.run", "../../nu/README", "../../nu/src/pack/x.h",
         dir / "nu/src/pack/x.cpp"},
        dir / "nu/build");
    EXPECT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.err,
              "kozpack: warning: removing leading '../../' from names\n"
              "kozpack: warning: removing leading '/' from names\n");
    // An absolute path is stored without its leading '/'.
    std::string absolute = (dir / "nu/src/pack/x.cpp").substr(1);
    EXPECT_EQ(names_in("up.run", dir / "nu/build"),
              (std::vector<std::string>{"nu/README", "nu/src/pack/x.h", absolute}));
}

TEST(KozpackTree, AnOddNameIsLeftOutTheArchiveFinishesAndTheStatusIsOne) {
    TempDir dir;
    fs::create_directories(dir / "tree");
    write_file(dir / "tree/back\\slash.txt", "b");
    write_file(dir / "tree/fine.txt", "f");
    // A backslash in a name would be split by the extractor, so the file is left out, and a
    // summary line plus status 1 follow.
    const RunResult lenient = kozpack({"create", "-o", "t.run", "tree"}, dir.path());
    EXPECT_EQ(lenient.status, 1);
    EXPECT_EQ(lenient.err,
              "kozpack: warning: leaving out tree/back\\slash.txt: a name the extractor would "
              "refuse or split (control byte, '\\', drive or \"..\")\n"
              "kozpack: 1 file or folder was left out for its name; --strict refuses instead\n");
    EXPECT_EQ(names_in("t.run", dir.path()), (std::vector<std::string>{"tree", "tree/fine.txt"}));
    // The archive is whole: the stub extracts it.
    RunOptions in_dir;
    in_dir.cwd = dir.path();
    // The stub, given "out/", extracts the archive there, which shows it is complete without the
    // left-out file.
    const RunResult ran = run_program(dir / "t.run", {"out/"}, in_dir);
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(read_file(dir / "out/tree/fine.txt"), "f");

    // --strict makes the same name fatal: status 2 and no output file.
    const RunResult strict = kozpack({"create", "--strict", "-o", "s.run", "tree"}, dir.path());
    EXPECT_EQ(strict.status, 2);
    EXPECT_EQ(strict.err,
              "kozpack: name the extractor would refuse or split (control byte, '\\', drive or "
              "\"..\"): tree/back\\slash.txt\n");
    EXPECT_FALSE(fs::exists(dir / "s.run"));
}

TEST(KozpackTree, BehindTheDosProgramNamesAreToldAboutAndCollisionsRefused) {
    TempDir dir;
    fs::create_directories(dir / "in/longfoldername");
    for (const char* file : {"in/toolongname.txt", "in/longfoldername/inner.txt", "in/OK.TXT"})
        write_file(dir / file, "x");
    // With --dos only names beyond 8.3 are warned about: longfoldername becomes LONGFOLD and
    // toolongname.txt TOOLONGN.TXT, while OK.TXT and inner.txt fit, giving the count 2.
    const RunResult told = kozpack({"create", "-q", "--dos", "-o", "t.exe", "in"}, dir.path());
    EXPECT_EQ(told.status, 0);
    EXPECT_EQ(told.err,
              "kozpack: warning: in\\longfoldername: DOS will write IN\\LONGFOLD\n"
              "kozpack: warning: in\\toolongname.txt: DOS will write IN\\TOOLONGN.TXT\n"
              "kozpack: warning: DOS will shorten 2 names; --dos-names gives each name an 8.3 "
              "name of its own\n");

    write_file(dir / "in/longname1.txt", "1");
    write_file(dir / "in/longname2.txt", "2");
    // longname1.txt and longname2.txt both cut down to LONGNAME.TXT, so create refuses with status
    // 2 and writes no r.exe.
    const RunResult refused = kozpack({"create", "-q", "--dos", "-o", "r.exe", "in"}, dir.path());
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("kozpack: in\\longname1.txt and in\\longname2.txt would both be "
                               "IN\\LONGNAME.TXT on DOS, which would skip the second; give "
                               "--dos-names to store 8.3 names\n"),
              std::string::npos)
        << refused.err;
    EXPECT_FALSE(fs::exists(dir / "r.exe"));

    const RunResult renamed =
        kozpack({"create", "-v", "--dos", "--dos-names", "-o", "n.exe", "in"}, dir.path());
    EXPECT_EQ(renamed.status, 0);
    EXPECT_EQ(renamed.err, "");
    EXPECT_EQ(renamed.out.substr(0, renamed.out.find("kozpack: wrote")),
              "in -> IN\n"
              "in\\OK.TXT -> IN\\OK.TXT\n"
              "in\\longfoldername -> IN\\LONGFO~1\n"
              "in\\longfoldername\\inner.txt -> IN\\LONGFO~1\\INNER.TXT\n"
              "in\\longname1.txt -> IN\\LONGNA~1.TXT\n"
              "in\\longname2.txt -> IN\\LONGNA~2.TXT\n"
              "in\\toolongname.txt -> IN\\TOOLON~1.TXT\n");
    // The long names are nowhere in the file, and no entry carries the Unix header.
    const std::string file = read_file(dir / "n.exe");
    // Neither long name is stored anywhere in the file.
    EXPECT_EQ(file.find("longname"), std::string::npos);
    EXPECT_EQ(file.find("toolong"), std::string::npos);
    EXPECT_EQ(kozpack({"list", "n.exe"}, dir.path()).out.find(" 0:0\n"), std::string::npos);
}

TEST(KozpackTree, TheUnixHeaderIsLeftOutBehindTheDosProgramUnlessAskedFor) {
    TempDir dir;
    fs::create_directories(dir / "IN");
    write_file(dir / "IN/A.TXT", "a");
    for (const char* folder : {"dos", "unix", "only"}) fs::create_directories(dir / folder);
    ASSERT_EQ(kozpack({"create", "-q", "--dos", "-o", "dos/x.exe", "IN"}, dir.path()).status, 0);
    ASSERT_EQ(kozpack({"create", "-q", "--dos", "--unix-header", "-o", "unix/x.exe", "IN"},
                      dir.path()).status, 0);
    ASSERT_EQ(kozpack({"create", "-q", "--dos", "--dos-only", "-o", "only/x.exe", "IN"},
                      dir.path()).status, 0);
    // Two entries, the folder IN and IN/A.TXT, each get one header, so --unix-header adds twice
    // its size; --dos-only gives the very bytes of plain --dos.
    const size_t header = 34;  // its size, tag, mode, time, owner, group and CRC
    const std::string dos = read_file(dir / "dos/x.exe");
    EXPECT_EQ(read_file(dir / "unix/x.exe").size(), dos.size() + 2 * header);
    EXPECT_TRUE(read_file(dir / "only/x.exe") == dos);
    // Asking for the header and refusing it in one run is a usage error.
    EXPECT_EQ(kozpack({"create", "--unix-header", "--dos-only", "-o", "x", "IN"}, dir.path()).err,
              "kozpack: give --unix-header or --dos-only, not both (try 'kozpack --help')\n");
}

}  // namespace
}  // namespace koz::test
