// kozpack_select_test.cpp - kozpack's ways into an archive beyond whole extraction: chosen
// entries by name and pattern, one entry's content on standard output, the JSON listing and
// the escaped plain listing of awkward names, and an archive read from a pipe.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "pack/build/archive_writer.h"

namespace koz::test {
namespace {

namespace fs = std::filesystem;

// Runs the built kozpack with these arguments and hands back its status, standard output and
// standard error, which every test below compares exactly.
RunResult kozpack(const std::vector<std::string>& args, const std::string& cwd = "") {
    RunOptions options;
    options.cwd = cwd;
    return run_program(KOZPACK_PATH, args, options);
}

// Gathers the regular files under root as paths relative to it, sorted so that a case's expected
// list does not depend on directory iteration order; folders are not counted, and a root that does
// not exist gives an empty list.
std::vector<std::string> files_below(const std::string& root) {
    std::vector<std::string> found;
    if (!fs::exists(root)) return found;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) found.push_back(fs::relative(entry.path(), root).string());
    std::sort(found.begin(), found.end());
    return found;
}

// inc/zlib.h, inc/sys/types.h, inc/README and docs/a.txt, packed by kozpack into t.exe.
std::string packed_tree(const TempDir& dir) {
    fs::create_directories(dir / "tree/inc/sys");
    fs::create_directories(dir / "tree/docs");
    write_file(dir / "tree/inc/zlib.h", "zlib header\n");
    write_file(dir / "tree/inc/sys/types.h", "types header\n");
    // The explicit length of 13 keeps the NUL byte after "binary"; a bare literal would end the
    // string there.
    write_file(dir / "tree/inc/README", std::string("binary\0bytes\n", 13));
    write_file(dir / "tree/docs/a.txt", std::string(5000, 'a'));
    // -C makes inc and docs relative to tree, so the stored names begin with inc/ and docs/ rather
    // than tree/.
    const RunResult made =
        kozpack({"create", "-q", "-o", dir / "t.exe", "-C", dir / "tree", "inc", "docs"});
    // EXPECT, not ASSERT, because this helper returns a value; a failed create then shows as
    // failed extractions in the caller.
    EXPECT_EQ(made.status, 0) << made.err;
    return dir / "t.exe";
}

TEST(KozpackSelect, ExtractsTheEntriesThatNamesAndPatternsChoose) {
    TempDir dir;
    const std::string archive = packed_tree(dir);
    struct Case {
        std::vector<std::string> names;
        std::vector<std::string> extracted;
        int status;
        std::string err;
    };
    // Each case gives the names after the output folder, the files expected below it, the exit
    // status and the exact standard error; in the last case "nothing*" matches no entry, so the
    // status is 2 with one message naming the archive, while inc/zlib.h is still written.
    const std::vector<Case> cases = {
        {{"inc/zlib.h"}, {"inc/zlib.h"}, 0, ""},
        {{"inc\\sys\\types.h"}, {"inc/sys/types.h"}, 0, ""},           // the stored separator
        {{"inc/sys"}, {"inc/sys/types.h"}, 0, ""},                     // a folder: its contents
        {{"*.h"}, {"inc/sys/types.h", "inc/zlib.h"}, 0, ""},           // in every folder
        {{"docs/*", "inc/R?ADME"}, {"docs/a.txt", "inc/README"}, 0, ""},
        {{"inc/zlib.h", "nothing*"}, {"inc/zlib.h"}, 2,                // the rest still comes out
         "kozpack: " + archive + ": no entry matches nothing*\n"},
    };
    // All cases share one out folder, so it is removed after each case to keep one case's files
    // out of the next comparison.
    for (const Case& c : cases) {
        const std::string out = dir / "out";
        std::vector<std::string> args = {"extract", "-q", archive, out};
        args.insert(args.end(), c.names.begin(), c.names.end());
        const RunResult run = kozpack(args);
        EXPECT_EQ(run.status, c.status) << c.names[0];
        EXPECT_EQ(run.err, c.err) << c.names[0];
        EXPECT_EQ(files_below(out), c.extracted) << c.names[0];
        fs::remove_all(out);
    }
    // The source README still holds its 13 bytes, NUL included, after all the extractions into
    // out.
    EXPECT_EQ(read_file(dir / "tree/inc/README"), std::string("binary\0bytes\n", 13));
}

TEST(KozpackSelect, StdoutGetsTheChosenFilesBytesInArchiveOrder) {
    TempDir dir;
    const std::string archive = packed_tree(dir);
    // With --stdout and one name, only that entry's bytes reach standard output, the NUL byte
    // among them.
    const RunResult one = kozpack({"extract", "--stdout", archive, "inc/README"});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, std::string("binary\0bytes\n", 13));
    // Archive order, each file once, whatever the order and overlap of the names.
    const RunResult several = kozpack({"extract", "-p", archive, "inc/zlib.h", "*.h", "docs"});
    EXPECT_EQ(several.status, 0) << several.err;
    EXPECT_TRUE(several.out == "types header\nzlib header\n" + std::string(5000, 'a'));
    // Printing to standard output must not also create the entries on disk.
    EXPECT_FALSE(fs::exists(dir / "inc"));

    // Stored, so the byte flipped is the content's: the bytes still come, the error after.
    const RunResult stored =
        kozpack({"create", "-q", "-0", "-o", dir / "s.exe", "-C", dir / "tree/inc", "zlib.h"});
    ASSERT_EQ(stored.status, 0) << stored.err;
    std::string bytes = read_file(dir / "s.exe");
    // Turning the first byte of the last occurrence into 'Z' keeps the size but breaks the CRC:
    // the damaged bytes are still printed, then the status is 2 and the mismatch is reported after
    // them.
    const size_t at = bytes.rfind("zlib header");
    bytes[at] = 'Z';
    write_file(dir / "s.exe", bytes, 0755);
    const RunResult damaged = kozpack({"extract", "-p", dir / "s.exe", "zlib.h"});
    EXPECT_EQ(damaged.status, 2);
    EXPECT_EQ(damaged.out, "Zlib header\n");
    EXPECT_EQ(damaged.err, "kozpack: " + (dir / "s.exe") + ": zlib.h: CRC mismatch\n");
}

// Names that would break a line or a terminal, or that are no UTF-8, in both listings.
TEST(KozpackList, JsonAndPlainListingsKeepAwkwardNamesIntact) {
    TempDir dir;
    // The timestamp comes back in the listing as 2021-06-15T10:20:30.
    const uint32_t when = pack::dos_timestamp(2021, 6, 15, 10, 20, 30);
    pack::ArchiveWriter writer;
    // A comment holding a quote and a newline must appear in JSON as \" and \n.
    writer.add_main_header("say \"hi\"\n", "", when);
    writer.add_directory("d\xc3\xa9j\xc3\xa0", when);
    // The backslash separator is listed as '/', and the newline inside the name is escaped as \n,
    // in both listings.
    writer.add_stored_file("d\xc3\xa9j\xc3\xa0\\two\nlines", pack::Bytes{'x'}, when);
    writer.add_stored_file("latin1-\xe9\x1b[31m", pack::Bytes{}, when, ATTR_READ_ONLY);
    writer.add_end_marker();
    const std::string archive = dir / "odd.koz";
    // Only the archive bytes are written, with no stub before them, so the listing reports offset
    // 0.
    write_file(archive, std::string(writer.bytes().begin(), writer.bytes().end()));

    const RunResult json = kozpack({"list", "--json", archive});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out,
              "{\"archive\": \"" + archive +
                  "\", \"offset\": 0, \"comment\": \"say \\\"hi\\\"\\n\",\n"
              " \"entries\": [\n"
              "  {\"name\": \"d\xc3\xa9j\xc3\xa0\", \"type\": \"folder\", \"size\": 0, "
              "\"packed\": 0, \"method\": \"stored\", \"modified\": \"2021-06-15T10:20:30\", "
              "\"attributes\": \"...D.\", \"crc32\": \"00000000\"},\n"
              "  {\"name\": \"d\xc3\xa9j\xc3\xa0/two\\nlines\", \"type\": \"file\", \"size\": 1, "
              "\"packed\": 1, \"method\": \"stored\", \"modified\": \"2021-06-15T10:20:30\", "
              "\"attributes\": \"....A\", \"crc32\": \"8cdc1683\"},\n"
              "  {\"name\": \"latin1-\\\\xe9\\u001b[31m\", \"type\": \"file\", \"size\": 0, "
              "\"packed\": 0, \"method\": \"stored\", \"modified\": \"2021-06-15T10:20:30\", "
              "\"attributes\": \"R....\", \"crc32\": \"00000000\"}\n"
              "]}\n");

    const RunResult plain = kozpack({"list", archive});
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.out.find(" d\xc3\xa9j\xc3\xa0/two\\nlines\n"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find(" latin1-\\xe9\\x1b[31m\n"), std::string::npos) << plain.out;
    // No raw ESC byte reaches the plain listing, only its \x1b escape.
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
}

TEST(KozpackList, ReadsAnArchiveFromAPipe) {
    TempDir dir;
    const std::string archive = packed_tree(dir);
    const RunResult direct = kozpack({"list", archive});
    ASSERT_EQ(direct.status, 0) << direct.err;
    // Drops the heading line, which names the archive and so differs when the archive comes from a
    // pipe; the rest must match exactly.
    const std::string listing = direct.out.substr(direct.out.find('\n'));  // past the heading
    const std::string kozpack_path = KOZPACK_PATH;
    // "-" and /dev/stdin both name standard input, fed here through cat so kozpack reads a pipe,
    // which it cannot seek; the paths go in as $1 to $3 so the script needs no quoting.
    for (const std::string& file : {std::string("-"), std::string("/dev/stdin")}) {
        const RunResult piped = run_program("/bin/sh", {"-c", "cat \"$1\" | \"$2\" list \"$3\"",
                                                        "sh", archive, kozpack_path, file});
        EXPECT_EQ(piped.status, 0) << piped.err;
        // Even from a pipe, the heading still finds the archive behind the stub and gives its
        // offset.
        EXPECT_EQ(piped.out, "Archive: " + file + " (self-extracting, archive at offset " +
                                 std::to_string(first_archive_offset()) + ")" + listing);
    }
    // Extraction to standard output works from a pipe as well as listing does.
    const RunResult out = run_program(
        "/bin/sh",
        {"-c", "cat \"$1\" | \"$2\" extract -p - inc/zlib.h", "sh", archive, kozpack_path});
    EXPECT_EQ(out.out, "zlib header\n") << out.err;
}

}  // namespace
}  // namespace koz::test
