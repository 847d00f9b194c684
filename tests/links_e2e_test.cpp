// links_e2e_test.cpp - symbolic links end to end: a folder holding links packed by kozpack and
// unpacked by the real stub and by kozpack extract with every link as it was (target and
// time); existing names skipped or replaced; a link made in the run never gone through; the
// target's length limit; a damaged target; -L; the listings.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/format.h"
#include "koz_test_support.h"
#include "pack/build/archive_writer.h"

namespace koz::test {
namespace {

namespace fs = std::filesystem;
using pack::ArchiveWriter;
using pack::Header;

// Runs a program with its working directory set to `cwd`, so relative archive and folder names in
// `args` resolve inside the test's temporary folder.
RunResult run_in(const std::string& program, const std::vector<std::string>& args,
                 const std::string& cwd) {
    RunOptions options;
    options.cwd = cwd;
    return run_program(program, args, options);
}

// Runs the kozpack tool at the path given by `KOZPACK_PATH`.
RunResult kozpack(const std::vector<std::string>& args, const std::string& cwd) {
    return run_in(KOZPACK_PATH, args, cwd);
}

// Reads the link itself, not what it points to. `readlink` adds no terminating zero, so the string
// is built from the returned length. When the call fails (a regular file, a folder or a missing
// name), the marker "(not a link)" is returned, so a comparison with a target fails with a
// readable value.
std::string link_of(const std::string& path) {
    char buffer[1024];
    const ssize_t length = readlink(path.c_str(), buffer, sizeof buffer);
    return length < 0 ? "(not a link)" : std::string(buffer, static_cast<size_t>(length));
}

// Gets the link's own time with `lstat`, not its target's, in nanoseconds, or -1 when the name is
// missing. For example, 1500000001 s and 123456789 ns give 1500000001123456789.
int64_t link_time(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return -1;
    return info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

// Sets both times with `AT_SYMLINK_NOFOLLOW`, so the link is stamped even when dangling and the
// target is never touched. The fixed nanoseconds let the checks see that fractions of a second
// survive the round trip.
void make_link(const std::string& target, const std::string& path, int64_t seconds) {
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0) << path;
    const struct timespec times[2] = {{seconds, 123456789}, {seconds, 123456789}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// One link to create under app and expect back unchanged.
struct LinkCase {
    const char* name;     // below the packed folder "app"
    std::string target;
};

// Relative, absolute, to a folder, dangling, climbing out, and one long enough to be
// compressed rather than stored.
const std::vector<LinkCase> LINKS = {
    {"lib/libfoo.so", "libfoo.so.1"},
    {"abs", "/etc/passwd"},
    {"to_folder", "lib"},
    {"dangling", "nowhere/at/all"},
    {"lib/up", "../../outside"},
    {"long", std::string(400, 'a') + "/b"},
};

// Each link gets a time one second after the previous one: 1500000001 for the first LINKS entry,
// 1500000006 for the last. `expect_links` recomputes the same sequence by walking LINKS in the
// same order.
void make_app(const TempDir& dir) {
    fs::create_directories(dir / "app/lib");
    write_file(dir / "app/lib/libfoo.so.1", "library");
    int64_t seconds = 1500000000;
    for (const LinkCase& link : LINKS) make_link(link.target, dir / "app" + "/" + link.name, ++seconds);
}

// Checks every link's target and time under `root`/app against what `make_app` gave it, then
// checks that the real file the links sit beside kept its contents.
void expect_links(const std::string& root, const std::string& by) {
    SCOPED_TRACE(by);
    int64_t seconds = 1500000000;
    for (const LinkCase& link : LINKS) {
        const std::string path = root + "/app/" + link.name;
        EXPECT_EQ(link_of(path), link.target) << link.name;
        EXPECT_EQ(link_time(path), ++seconds * 1000000000LL + 123456789) << link.name;
    }
    EXPECT_EQ(read_file(root + "/app/lib/libfoo.so.1"), "library");
}

TEST(Links, ComeBackAsTheyWereThroughTheStubAndKozpack) {
    TempDir dir;
    make_app(dir);
    // An empty error stream shows that dangling, absolute and climbing links are packed without
    // any warning.
    const RunResult created = kozpack({"create", "-o", "app.run", "app"}, dir.path());
    ASSERT_EQ(created.status, 0) << created.err;
    EXPECT_EQ(created.err, "");
    const RunResult listed = kozpack({"list", "app.run"}, dir.path());
    // The long target is compressed, the others stored: both ways of the data give a link.
    EXPECT_NE(listed.out.find(" lz77   "), std::string::npos) << listed.out;

    // The stub unpacks into its working directory, so it runs inside its own empty folder.
    fs::create_directories(dir / "stub");
    const RunResult stub = run_in(dir / "app.run", {}, dir / "stub");
    EXPECT_EQ(stub.status, 0) << stub.out;
    expect_links(dir / "stub", "stub");
    // `-t` makes the stub test the archive; every link entry must pass.
    EXPECT_EQ(run_in(dir / "app.run", {"-t"}, dir.path()).status, 0);

    const RunResult unpacked = kozpack({"extract", "app.run", "kp"}, dir.path());
    EXPECT_EQ(unpacked.status, 0) << unpacked.err;
    expect_links(dir / "kp", "kozpack extract");
    // kozpack's own test of the archive must also find every entry sound.
    EXPECT_EQ(kozpack({"test", "-q", "app.run"}, dir.path()).status, 0);
}

TEST(Links, ExistingNamesAreSkippedWithoutOAndReplacedWithIt) {
    TempDir dir;
    make_app(dir);
    ASSERT_EQ(kozpack({"create", "-q", "-o", "app.run", "app"}, dir.path()).status, 0);
    // The link planted at dangling's name points at this file outside the output; replacing that
    // link must not write through it.
    write_file(dir / "victim", "untouched");
    for (const char* by : {"stub", "kozpack"}) {
        SCOPED_TRACE(by);
        // Gives each extractor its own tree: `<dir>/outstub` and `<dir>/outkozpack`.
        const std::string out = dir / "out" + by;
        fs::create_directories(out + "/app/lib");
        // A file at one link's name, a link (to a file outside) at another's.
        write_file(out + "/app/abs", "a file");
        ASSERT_EQ(symlink((dir / "victim").c_str(), (out + "/app/dangling").c_str()), 0);
        const bool stub = std::string(by) == "stub";
        const RunResult skipped = stub ? run_in(dir / "app.run", {}, out)
                                       : kozpack({"extract", "app.run", out}, dir.path());
        // Skipping existing names ends with status 1. This differs from the status 2 that the
        // other tests get for refused or damaged entries.
        EXPECT_EQ(skipped.status, 1) << skipped.out << skipped.err;
        if (stub) {
            // The stub writes archive names with backslashes and ends its lines with CRLF.
            EXPECT_NE(skipped.out.find("File already exists. Skipped app\\abs\r\n"),
                      std::string::npos)
                << skipped.out;
            EXPECT_NE(skipped.out.find("File already exists. Skipped app\\dangling\r\n"),
                      std::string::npos);
        }
        // Neither the file nor the foreign link was replaced, while a link whose name was free was
        // still made.
        EXPECT_EQ(read_file(out + "/app/abs"), "a file");
        EXPECT_EQ(link_of(out + "/app/dangling"), dir / "victim");
        EXPECT_EQ(link_of(out + "/app/to_folder"), "lib");

        // With `-o`, existing names are replaced instead of skipped.
        const RunResult replaced = stub ? run_in(dir / "app.run", {"-o"}, out)
                                        : kozpack({"extract", "-o", "app.run", out}, dir.path());
        EXPECT_EQ(replaced.status, 0) << replaced.out << replaced.err;
        // All links now match, including the two that replaced the file and the foreign link.
        expect_links(out, "-o");
        // Replacing the link at dangling swapped the link itself, so the file it pointed to is
        // unchanged.
        EXPECT_EQ(read_file(dir / "victim"), "untouched");
    }
    // A folder at a link's name stays, and the link is reported as not made.
    fs::create_directories(dir / "dirs/app/abs");
    // A file inside the folder makes it non-empty, so the folder cannot simply be removed to make
    // room.
    write_file(dir / "dirs/app/abs/kept", "kept");
    const RunResult folder = run_in(dir / "app.run", {"-o"}, dir / "dirs");
    // A folder blocking the name counts as a failure (status 2), not as a skip (status 1), even
    // with `-o`.
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.out.find("Can't open file. Skipped app\\abs\r\n"), std::string::npos)
        << folder.out;
    EXPECT_EQ(read_file(dir / "dirs/app/abs/kept"), "kept");
}

// Archives made by hand: each entry with the Unix header, a link's mode S_IFLNK.
void add(ArchiveWriter& writer, const std::string& name, const std::string& data, bool link,
         uint32_t crc_change = 0) {
    // Entries are stored, not compressed, so the data bytes are written as given; for a link they
    // are its target.
    Header header;
    header.name = name;
    const pack::Bytes bytes(data.begin(), data.end());
    header.compressed_size = header.original_size = static_cast<uint32_t>(bytes.size());
    // A nonzero `crc_change` flips bits of the checksum so it no longer matches the data; the
    // damaged case passes 1.
    header.data_crc = pack::crc32(bytes) ^ crc_change;
    header.attributes = ATTR_ARCHIVE;
    // 0120777 is the link file type with all permission bits, and 0100644 is a regular file
    // readable by all.
    header.extended.push_back(
        pack::unix_meta_header(link ? 0120777 : 0100644, 1600000000, 0, 0, 0));
    writer.add_entry(header, bytes);
}

// `fill` is a plain function pointer, so callers pass captureless lambdas and hand them any path
// through `outside`. Entries go between the main header and the end marker, and the result is the
// path of the self-extracting file.
std::string make_archive(const TempDir& dir, const std::string& file,
                         void (*fill)(ArchiveWriter&, const std::string& outside),
                         const std::string& outside) {
    ArchiveWriter writer;
    writer.add_main_header("");
    fill(writer, outside);
    writer.add_end_marker();
    return write_sfx(dir, writer.bytes(), 0, file);
}

// A link made in the run leads nowhere else: an entry behind it is refused, and nothing is
// written where it points.
TEST(Links, AnEntryThroughALinkOfTheSameRunIsRefused) {
    TempDir dir;
    // This folder must still be empty at the end, which shows nothing was written through the
    // link.
    fs::create_directories(dir / "elsewhere");
    const std::string sfx = make_archive(
        dir, "through.run",
        [](ArchiveWriter& writer, const std::string& outside) {
            // `d` is a link to a folder outside the output, and the next entry names a file
            // beneath it, using the archive's backslash separator.
            add(writer, "d", outside, true);
            add(writer, "d\\x", "written through", false);
            // A sound entry after the refused one shows that extraction goes on past a refusal.
            add(writer, "ok", "fine", false);
        },
        dir / "elsewhere");
    for (const char* by : {"stub", "kozpack"}) {
        SCOPED_TRACE(by);
        const std::string out = dir / "out" + by;
        fs::create_directories(out);
        const RunResult run = std::string(by) == "stub"
                                  ? run_in(sfx, {}, out)
                                  : kozpack({"extract", sfx, out}, dir.path());
        EXPECT_EQ(run.status, 2) << run.out << run.err;
        if (std::string(by) == "stub") {
            EXPECT_NE(run.out.find("Unsafe name. Skipped d\\x\r\n"), std::string::npos) << run.out;
        }
        // The link itself is still made; only the entry that would pass through it is refused.
        EXPECT_EQ(link_of(out + "/d"), dir / "elsewhere");
        EXPECT_EQ(read_file(out + "/ok"), "fine");
        EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    }
}

// Each case: the stub's line for the entry, and what stands at the name afterwards.
TEST(Links, TooLongAndDamagedTargetsMakeNoLink) {
    TempDir dir;
    const std::string sfx = make_archive(
        dir, "bad.run",
        [](ArchiveWriter& writer, const std::string&) {
            // One byte under `LINK_TARGET_LIMIT` is the longest target accepted; the next entry at
            // the limit is refused.
            add(writer, "longest", std::string(LINK_TARGET_LIMIT - 1, 'x'), true);
            add(writer, "too_long", std::string(LINK_TARGET_LIMIT, 'x'), true);
            add(writer, "damaged", "target", true, 1);
        },
        "");
    // Testing with `-t` reports the same two problems as unpacking does, without writing anything.
    const RunResult tested = run_in(sfx, {"-t"}, dir.path());
    EXPECT_EQ(tested.status, 2);
    EXPECT_NE(tested.out.find("Unsafe name. Skipped too_long\r\n"), std::string::npos)
        << tested.out;
    // The stub pads the name in its progress line, and the damaged entry fails its checksum.
    EXPECT_NE(tested.out.find("Extracting damaged      . Data error!"), std::string::npos)
        << tested.out;

    fs::create_directories(dir / "out");
    const RunResult run = run_in(sfx, {}, dir / "out");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.out.find("Unsafe name. Skipped too_long\r\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Extracting damaged      . Data error!"), std::string::npos) << run.out;
    EXPECT_EQ(link_of(dir / "out/longest"), std::string(LINK_TARGET_LIMIT - 1, 'x'));
    // Neither a refused target nor a damaged one leaves anything at its name.
    EXPECT_FALSE(path_exists(dir / "out/too_long"));
    EXPECT_FALSE(path_exists(dir / "out/damaged"));
}

TEST(Links, DereferenceStoresWhatTheyPointTo) {
    TempDir dir;
    fs::create_directories(dir / "app/lib");
    write_file(dir / "app/lib/libfoo.so.1", "library");
    // The links point to a file, to a folder, and back up to app from inside lib.
    ASSERT_EQ(symlink("libfoo.so.1", (dir / "app/lib/libfoo.so").c_str()), 0);
    ASSERT_EQ(symlink("lib", (dir / "app/to_folder").c_str()), 0);
    ASSERT_EQ(symlink("..", (dir / "app/lib/loop").c_str()), 0);
    // `-L` and `--dereference` are two spellings of the same option and must behave alike.
    for (const char* option : {"-L", "--dereference"}) {
        SCOPED_TRACE(option);
        const RunResult created =
            kozpack({"create", "-q", option, "-o", "app.run", "app"}, dir.path());
        // Leaving out the loop is only a warning, so creation still succeeds. The loop is met
        // twice: once in lib, and again through to_folder, which is followed into lib.
        ASSERT_EQ(created.status, 0) << created.err;
        // Followed, the loop would never end: it is left out, as tar does.
        EXPECT_EQ(created.err,
                  "kozpack: warning: skipping app/lib/loop: it leads back into a folder being "
                  "packed\n"
                  "kozpack: warning: skipping app/to_folder/loop: it leads back into a folder "
                  "being packed\n");
        const std::string out = dir / "out" + option;
        fs::create_directories(out);
        ASSERT_EQ(run_in(dir / "app.run", {}, out).status, 0);
        // Followed links come back as a regular file holding the library's contents and as a real
        // folder holding a copy of it.
        EXPECT_EQ(link_of(out + "/app/lib/libfoo.so"), "(not a link)");
        EXPECT_EQ(read_file(out + "/app/lib/libfoo.so"), "library");
        EXPECT_EQ(read_file(out + "/app/to_folder/libfoo.so.1"), "library");
        EXPECT_FALSE(path_exists(out + "/app/lib/loop"));
        // Each option's pass writes a fresh app.run.
        fs::remove(dir / "app.run");
    }
}

// Without the Unix header nothing says it is a link: a reader of the plain format makes a
// small file holding the target.
TEST(Links, WithoutTheUnixHeaderALinkIsAFileHoldingItsTarget) {
    TempDir dir;
    fs::create_directories(dir / "app");
    ASSERT_EQ(symlink("../somewhere", (dir / "app/l").c_str()), 0);
    // `--dos-only` leaves out the Unix header, so only the link's data, its target, is packed.
    ASSERT_EQ(kozpack({"create", "-q", "--dos-only", "-o", "app.run", "app"}, dir.path()).status,
              0);
    fs::create_directories(dir / "out");
    ASSERT_EQ(run_in(dir / "app.run", {}, dir / "out").status, 0);
    EXPECT_EQ(link_of(dir / "out/app/l"), "(not a link)");
    EXPECT_EQ(read_file(dir / "out/app/l"), "../somewhere");
}

TEST(Links, ListingsShowTheTarget) {
    TempDir dir;
    fs::create_directories(dir / "app");
    // The target contains a newline, to check how listings escape it.
    ASSERT_EQ(symlink("../x\ny", (dir / "app/l").c_str()), 0);
    ASSERT_EQ(kozpack({"create", "-q", "-o", "app.run", "app"}, dir.path()).status, 0);
    const RunResult listed = kozpack({"list", "app.run"}, dir.path());
    // The text listing shows the target after "->", with the newline written as a backslash and n.
    EXPECT_NE(listed.out.find(" app/l -> ../x\\ny\n"), std::string::npos) << listed.out;
    const RunResult json = kozpack({"list", "--json", "app.run"}, dir.path());
    // The size is the target's length: "../x", the newline and "y" make 6 bytes.
    EXPECT_NE(json.out.find("{\"name\": \"app/l\", \"type\": \"link\", \"size\": 6,"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("\"link\": \"../x\\ny\""), std::string::npos) << json.out;
}

}  // namespace
}  // namespace koz::test
