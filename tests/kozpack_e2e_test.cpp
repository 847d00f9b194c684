// kozpack_e2e_test.cpp - the kozpack program end to end: files of this machine and generated
// data packed at several levels, then checked by running the real stub (-t and extraction)
// and by kozpack's own test, list and extract; its refusals, usage errors and exit statuses.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "kozpack_support.h"
#include "pack/build/archive_writer.h"
#include "pack/build/create.h"
#include "pack/build/file_tree.h"
#include "pack/compress/encoder.h"

namespace koz::test {
namespace {

namespace fs = std::filesystem;

const std::string KOZPACK = KOZPACK_PATH;

RunOptions in_folder(const std::string& cwd) {
    RunOptions options;
    options.cwd = cwd;
    return options;
}

RunResult kozpack(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run_program(KOZPACK, args, in_folder(cwd));
}

// A fixed modification time, so that dates and times can be compared exactly after the round
// trip: 2021-06-15 10:20:30 local time (an even second, as the date word keeps them).
time_t fixed_time() {
    struct tm fields {};
    fields.tm_year = 121;
    fields.tm_mon = 5;
    fields.tm_mday = 15;
    fields.tm_hour = 10;
    fields.tm_min = 20;
    fields.tm_sec = 30;
    fields.tm_isdst = -1;
    return mktime(&fields);
}

void set_mtime(const std::string& path, time_t when) {
    struct timeval times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(lutimes(path.c_str(), times), 0) << path;
}

struct Lcg {
    uint32_t state;
    uint32_t next() { return state = state * 1664525u + 1013904223u; }
};

// Writes the archive `writer` holds to `path` and returns its bytes.
std::string write_archive(const std::string& path, const pack::ArchiveWriter& writer) {
    const pack::Bytes& bytes = writer.bytes();
    const std::string archive(bytes.begin(), bytes.end());
    write_file(path, archive);
    return archive;
}

std::string noise(size_t size, uint32_t seed) {
    Lcg random{seed};
    std::string out(size, 0);
    for (char& c : out) c = static_cast<char>(random.next() >> 24);
    return out;
}

// Files that stress the format, one property each.
std::map<std::string, std::string> generated_files() {
    std::map<std::string, std::string> files;
    files["empty"] = "";
    files["one-byte"] = "x";
    Lcg random{42};
    std::string text;
    const char* words[] = {"window ", "match ", "literal ", "block ", "code ",
                           "length ", "gap ",   "symbol\n", "the ",   "of "};
    while (text.size() < 400000) text += words[random.next() % 10];
    files["window-exact"] = text.substr(0, 26624);
    files["window-plus-one"] = text.substr(0, 26625);
    files["text-400k"] = text;  // blocks of many symbols
    std::string all_bytes;
    for (int round = 0; round < 64; ++round)
        for (int value = 0; value < 256; ++value) all_bytes += static_cast<char>(value);
    files["all-bytes"] = all_bytes;
    files["long-runs"] =
        std::string(100000, 'a') + std::string(70000, '\0') + std::string(300, 'b');
    files["no-repeats"] = noise(100000, 7);
    // The same 26624 bytes twice: the second copy can only match at the window's full distance.
    const std::string block = noise(26624, 9);
    files["distance-26624"] = block + block + block.substr(0, 1000);
    // A geometric spread of byte values: codes far longer than 12 bits for the rare ones.
    std::string skewed;
    for (int i = 0; i < 300000; ++i) {
        int value = 0;
        while (value < 24 && (random.next() >> 31) != 0) ++value;
        skewed += static_cast<char>('A' + value);
    }
    files["skewed"] = skewed;
    files["single-literal"] = std::string(50000, 'z');
    std::string few;  // two values only, at random: literals of one-bit codes, short matches
    for (int i = 0; i < 60000; ++i) few += (random.next() >> 31) ? 'p' : 'q';
    files["two-values"] = few;
    return files;
}

// Real files of this machine: sources, text, a program, already-compressed data.
std::vector<std::string> machine_files() {
    std::vector<std::string> found;
    const std::vector<std::string> candidates = {
        std::string(KOZ_SOURCE_DIR) + "/src/pack/build/create.cpp",
        std::string(KOZ_SOURCE_DIR) + "/src/base/format.h",
        KOZPACK,
        KOZMINI_PATH,
        "/usr/share/common-licenses/GPL-3",
        "/usr/share/doc/zip/changelog.Debian.gz",
        "/usr/share/doc/gzip/changelog.Debian.gz",
        "/bin/ls",
    };
    for (const std::string& path : candidates)
        if (fs::is_regular_file(path)) found.push_back(path);
    return found;
}

// Builds the input folder "set" in `dir`: the generated files, the machine's files, a
// subfolder, an empty folder and a read-only file, all dated fixed_time().
std::map<std::string, std::string> make_input(const TempDir& dir) {
    std::map<std::string, std::string> contents;  // relative path -> bytes
    fs::create_directories(dir / "set/real");
    fs::create_directories(dir / "set/empty-folder");
    for (const auto& [name, bytes] : generated_files()) {
        write_file(dir / ("set/" + name), bytes);
        contents["set/" + name] = bytes;
    }
    for (const std::string& path : machine_files()) {
        const std::string name = "set/real/" + fs::path(path).filename().string();
        const std::string bytes = read_file(path);
        write_file(dir / name, bytes);
        contents[name] = bytes;
    }
    write_file(dir / "set/read-only.txt", "do not change\n", 0444);
    contents["set/read-only.txt"] = "do not change\n";
    for (const auto& entry : fs::recursive_directory_iterator(dir / "set"))
        set_mtime(entry.path().string(), fixed_time());
    set_mtime(dir / "set", fixed_time());
    return contents;
}

void expect_same_tree(const TempDir& dir, const std::string& root,
                      const std::map<std::string, std::string>& contents, const std::string& what) {
    for (const auto& [name, bytes] : contents) {
        const std::string path = root + "/" + name;
        ASSERT_TRUE(fs::is_regular_file(path)) << what << ": " << path;
        EXPECT_TRUE(read_file(path) == bytes) << what << ": " << path;
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mtime, fixed_time()) << what << ": " << path;
        const bool read_only = (info.st_mode & S_IWUSR) == 0;
        EXPECT_EQ(read_only, name == "set/read-only.txt") << what << ": " << path;
    }
    EXPECT_TRUE(fs::is_directory(root + "/set/empty-folder")) << what;
    (void)dir;
}

// Entries in archive order: within each folder sorted by name, each folder before what it
// holds; that is, paths compared folder by folder.
std::vector<std::string> archive_order(std::vector<std::string> paths) {
    auto parts = [](const std::string& path) {
        std::vector<std::string> out;
        size_t start = 0;
        for (size_t slash; (slash = path.find('/', start)) != std::string::npos; start = slash + 1)
            out.push_back(path.substr(start, slash - start));
        out.push_back(path.substr(start));
        return out;
    };
    std::sort(paths.begin(), paths.end(),
              [&](const std::string& a, const std::string& b) { return parts(a) < parts(b); });
    return paths;
}

std::string backslashes(std::string path) {
    for (char& c : path) {
        if (c == '/') c = '\\';
    }
    return path;
}

// The stub's line for one sound entry: the path padded to 12 columns, a blank, the dots, OK.
std::string stub_line(const std::string& path, size_t dots) {
    std::string name = backslashes(path);
    if (name.size() < 12) name.resize(12, ' ');
    return "Extracting " + name + " " + std::string(dots, '.') + " OK\r\n";
}

// Each entry's method as `kozpack list` shows it ("folder", "stored", "lz77"), by name.
std::map<std::string, std::string> listed_methods(const std::string& listing) {
    std::map<std::string, std::string> methods;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> field;
        for (std::string word; fields >> word;) field.push_back(word);
        // size packed ratio method date time attributes crc, then the name from column 70
        if (field.size() < 9 || line.size() <= 70 ||
            field[0].find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string name = line.substr(70);
        if (name.back() == '/') name.pop_back();
        methods[name] = field[3];
    }
    return methods;
}

// What `kozpack list` shows below an entry packed from `path`: its exact time in local time
// with the zone's offset, its mode and its owner.
std::string unix_line(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return "cannot stat " + path;
    struct tm local {};
    localtime_r(&info.st_mtim.tv_sec, &local);
    char when[64], zone[16], nanoseconds[16], octal[16];
    strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    strftime(zone, sizeof zone, "%z", &local);
    snprintf(nanoseconds, sizeof nanoseconds, ".%09ld", info.st_mtim.tv_nsec);
    snprintf(octal, sizeof octal, "%04o", info.st_mode & 07777);
    std::string letters = S_ISDIR(info.st_mode) ? "d" : "-";
    const char* rwx = "rwx";
    for (int bit = 8; bit >= 0; --bit)
        letters += (info.st_mode >> bit) & 1 ? rwx[2 - bit % 3] : '-';
    return std::string(34, ' ') + when + nanoseconds + " " + zone + " " + letters + " " + octal +
           " " + std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid) + "\n";
}

TEST(KozpackRoundTrip, EveryLevelThroughTheStubAndKozpack) {
    TempDir dir;
    const std::map<std::string, std::string> contents = make_input(dir);
    std::vector<std::string> names = {"set", "set/real", "set/empty-folder"};
    for (const auto& [name, bytes] : contents) names.push_back(name);
    names = archive_order(names);
    const std::string offset =
        std::to_string(std::max<uintmax_t>(5000, fs::file_size(KOZMINI_PATH)));
    for (const std::string level : {"-0", "-1", "-2", "-3", "-4", "-5", "-6", "-7", "-8", "-9"}) {
        SCOPED_TRACE("level " + level);
        const std::string sfx = dir / ("sfx" + level);
        const RunResult created = kozpack({"create", level, "-o", sfx, "set"}, dir.path());
        ASSERT_EQ(created.status, 0) << created.err;
        EXPECT_EQ(created.err, "");  // no progress line: stderr is not a terminal

        // Which entries were worth compressing is the encoder's choice; the listing tells, and
        // the stub's dots follow from it: one per 26624 bytes stored, one per full window
        // decoded.
        const std::map<std::string, std::string> methods =
            listed_methods(kozpack({"list", sfx}).out);
        EXPECT_EQ(methods.size(), names.size());
        std::string stub_lines, kozpack_lines;
        for (const std::string& name : names) {
            const auto found = contents.find(name);
            const size_t size = found == contents.end() ? 0 : found->second.size();
            const auto method = methods.find(name);
            const bool stored = method != methods.end() && method->second == "stored";
            stub_lines += stub_line(name, stored ? (size + 26623) / 26624 : size / 26624);
            kozpack_lines += "    OK      " + name + "\n";
        }
        if (level == "-0") {
            for (const auto& [name, method] : methods)
                EXPECT_TRUE(method == "stored" || method == "folder") << name << " " << method;
        }
        const std::string stub_out = banner() + "Processing archive: " + sfx + "\r\n" +
                                     stub_lines + "\r\nExtracted " +
                                     std::to_string(names.size()) + " file(s)\r\n";

        const RunResult tested = run_program(sfx, {"-t"}, in_folder(dir.path()));
        EXPECT_EQ(tested.status, 0);
        EXPECT_EQ(tested.out, stub_out);

        const std::string out = dir / ("stub" + level);
        fs::create_directories(out);
        const RunResult extracted = run_program(sfx, {}, in_folder(out));
        EXPECT_EQ(extracted.status, 0);
        EXPECT_EQ(extracted.out, stub_out);
        expect_same_tree(dir, out, contents, "stub");

        const RunResult checked = kozpack({"test", sfx});
        EXPECT_EQ(checked.status, 0) << checked.err;
        EXPECT_EQ(checked.out, "Archive: " + sfx + " (self-extracting, archive at offset " +
                                   offset + ")\n" + kozpack_lines + "No errors: " +
                                   std::to_string(names.size()) + " entries tested.\n");
        EXPECT_EQ(checked.err, "");

        const RunResult unpacked = kozpack({"extract", sfx, dir / ("kozpack" + level)});
        EXPECT_EQ(unpacked.status, 0) << unpacked.err;
        expect_same_tree(dir, dir / ("kozpack" + level), contents, "kozpack extract");
    }
}

TEST(KozpackRoundTrip, SameInputGivesTheSameBytes) {
    TempDir dir;
    make_input(dir);
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    ASSERT_EQ(kozpack({"create", "-o", dir / "a/x.exe", "set"}, dir.path()).status, 0);
    ASSERT_EQ(kozpack({"create", "-o", dir / "b/x.exe", "set"}, dir.path()).status, 0);
    EXPECT_TRUE(read_file(dir / "a/x.exe") == read_file(dir / "b/x.exe"));
}

// A small archive with known contents, dated fixed_time().
void make_small_input(const TempDir& dir) {
    fs::create_directories(dir / "docs/sub");
    write_file(dir / "docs/readme.txt", std::string(1000, 'r'));
    write_file(dir / "docs/sub/data.bin", noise(300, 3));
    for (const char* name : {"docs/readme.txt", "docs/sub/data.bin", "docs/sub", "docs"})
        set_mtime(dir / name, fixed_time());
}

// A percentage as the listing rounds it.
std::string percent(uint64_t part, uint64_t whole) {
    return std::to_string((part * 100 + whole / 2) / whole) + "%";
}

TEST(KozpackList, ShowsCommentEntriesAndTotalsOfSfxAndBareArchives) {
    TempDir dir;
    make_small_input(dir);
    ASSERT_EQ(kozpack({"create", "-o", "x.exe", "--comment", "Hello", "docs"}, dir.path()).status,
              0);
    ASSERT_EQ(kozpack({"create", "--archive-only", "-o", "x.koz", "--comment", "Hello", "docs"},
                      dir.path())
                  .status,
              0);
    const std::string offset =
        std::to_string(std::max<uintmax_t>(5000, fs::file_size(KOZMINI_PATH)));
    const RunResult sfx = kozpack({"list", "x.exe"}, dir.path());
    EXPECT_EQ(sfx.status, 0) << sfx.err;
    const RunResult bare = kozpack({"list", "x.koz"}, dir.path());
    EXPECT_EQ(bare.status, 0) << bare.err;

    // The 1000 equal bytes compress at the default level; the 300 of noise are stored.
    const pack::Bytes readme(1000, 'r');
    const size_t packed = pack::compress(readme.data(), readme.size(), pack::DEFAULT_LEVEL).size();
    char readme_line[128], total_line[128], crc[16];
    snprintf(crc, sizeof crc, "%08x", pack::crc32(readme));
    snprintf(readme_line, sizeof readme_line, "      1000 %10zu %5s lz77   ", packed,
             percent(packed, 1000).c_str());
    snprintf(total_line, sizeof total_line, "      1300 %10zu %5s", packed + 300,
             percent(packed + 300, 1300).c_str());
    const std::string noise_bytes = noise(300, 3);
    char noise_crc[16];
    snprintf(noise_crc, sizeof noise_crc, "%08x",
             pack::crc32(pack::Bytes(noise_bytes.begin(), noise_bytes.end())));
    const std::string table =
        "Comment:\n"
        "Hello\n"
        "      Size     Packed Ratio Method Date       Time     Attr  CRC-32   Name\n"
        "---------- ---------- ----- ------ ---------- -------- ----- -------- ----\n"
        "         0          0     - folder 2021-06-15 10:20:30 ...D. 00000000 docs/\n" +
        unix_line(dir / "docs") + readme_line + "2021-06-15 10:20:30 ....A " + crc +
        " docs/readme.txt\n" + unix_line(dir / "docs/readme.txt") +
        "         0          0     - folder 2021-06-15 10:20:30 ...D. 00000000 docs/sub/\n" +
        unix_line(dir / "docs/sub") +
        "       300        300  100% stored 2021-06-15 10:20:30 ....A " + noise_crc +
        " docs/sub/data.bin\n" + unix_line(dir / "docs/sub/data.bin") +
        "---------- ---------- -----                                          ----\n" +
        total_line + std::string(42, ' ') + "2 files, 2 folders\n";
    EXPECT_EQ(bare.out, "Archive: x.koz\n" + table);
    EXPECT_EQ(sfx.out,
              "Archive: x.exe (self-extracting, archive at offset " + offset + ")\n" + table);
}

TEST(KozpackExtract, SkipsExistingFilesUnlessOverwriteAndWorksOnBareArchives) {
    TempDir dir;
    make_small_input(dir);
    ASSERT_EQ(kozpack({"create", "--archive-only", "-o", "x.koz", "docs"}, dir.path()).status, 0);
    fs::create_directories(dir / "out/docs");
    write_file(dir / "out/docs/readme.txt", "old");
    const RunResult skipped = kozpack({"extract", "x.koz", "out"}, dir.path());
    EXPECT_EQ(skipped.status, 1);
    EXPECT_EQ(skipped.out,
              "Archive: x.koz\n"
              "    extracted  out/docs\n"
              "    skipped    out/docs/readme.txt (exists; -o overwrites)\n"
              "    extracted  out/docs/sub\n"
              "    extracted  out/docs/sub/data.bin\n"
              "3 extracted, 1 skipped, 0 failed.\n");
    EXPECT_EQ(skipped.err, "");
    EXPECT_EQ(read_file(dir / "out/docs/readme.txt"), "old");
    EXPECT_EQ(read_file(dir / "out/docs/sub/data.bin"), noise(300, 3));

    const RunResult replaced = kozpack({"extract", "-o", "x.koz", "out"}, dir.path());
    EXPECT_EQ(replaced.status, 0) << replaced.err;
    EXPECT_EQ(replaced.out,
              "Archive: x.koz\n"
              "    extracted  out/docs\n"
              "    extracted  out/docs/readme.txt\n"
              "    extracted  out/docs/sub\n"
              "    extracted  out/docs/sub/data.bin\n"
              "4 extracted, 0 skipped, 0 failed.\n");
    EXPECT_EQ(read_file(dir / "out/docs/readme.txt"), std::string(1000, 'r'));

    // Without a folder: into the current one; -q keeps stdout empty.
    fs::create_directories(dir / "here");
    const RunResult quiet = kozpack({"extract", "-q", "../x.koz"}, dir / "here");
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_EQ(read_file(dir / "here/docs/readme.txt"), std::string(1000, 'r'));
}

TEST(KozpackExtract, UnsafeNamesAreNeverWritten) {
    TempDir dir;
    pack::ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("..\\evil.txt", pack::Bytes{'e'});
    writer.add_stored_file("good.txt", pack::Bytes{'g'});
    writer.add_end_marker();
    write_archive(dir / "x.koz", writer);
    fs::create_directories(dir / "out");
    const RunResult result = kozpack({"extract", "x.koz", "out"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out,
              "Archive: x.koz\n"
              "    FAILED     ../evil.txt (Unsafe name.)\n"
              "    extracted  out/good.txt\n"
              "1 extracted, 0 skipped, 1 failed.\n");
    EXPECT_EQ(result.err, "kozpack: x.koz: 1 entry could not be extracted\n");
    EXPECT_FALSE(path_exists(dir / "evil.txt"));
    EXPECT_EQ(read_file(dir / "out/good.txt"), "g");
}

TEST(KozpackTest, DamageIsReportedWithTheExtractorsReason) {
    TempDir dir;
    write_file(dir / "text", std::string(20000, 'a') + noise(100, 1) + std::string(20000, 'b'));
    write_file(dir / "plain", "stored as it is");
    ASSERT_EQ(
        kozpack({"create", "--archive-only", "-o", "good.koz", "plain", "text"}, dir.path()).status,
        0);
    const std::string good = read_file(dir / "good.koz");
    const size_t plain_at = good.find("stored as it is");
    ASSERT_NE(plain_at, std::string::npos);

    struct Case {
        const char* what;
        std::string bytes;
        std::string out;
        std::string err;
    };
    std::string data_error = good;
    data_error[plain_at] = 'S';  // stored data: the CRC no longer matches
    std::string header_error = good;
    // The entry's name, inside its basic header (the Unix header lies between it and the data).
    header_error[good.find(std::string("plain\0\0", 7))] ^= 0x01;
    const std::string truncated = good.substr(0, good.size() - 30);
    const std::string cut_in_stored = good.substr(0, plain_at + 5);
    const std::vector<Case> cases = {
        {"stored cut", cut_in_stored, "Archive: bad.koz\n",
         "kozpack: bad.koz: plain: Can't read file!  Damaged file?\n"},
        {"data", data_error,
         "Archive: bad.koz\n    FAILED  plain (CRC mismatch)\n    OK      text\n",
         "kozpack: bad.koz: 1 of 2 entries failed the test\n"},
        {"header", header_error, "Archive: bad.koz\n", "kozpack: bad.koz: Header data error!\n"},
        // The cut entry decodes short and fails its CRC; the next header read finds the end.
        {"truncated", truncated,
         "Archive: bad.koz\n    OK      plain\n    FAILED  text (CRC mismatch)\n",
         "kozpack: bad.koz: Can't read file!  Damaged file?\n"},
        {"nothing", noise(12000, 5), "",
         "kozpack: bad.koz: no archive found (neither a bare archive nor one at offsets 5000 to "
         "8999)\n"},
    };
    for (const Case& c : cases) {
        write_file(dir / "bad.koz", c.bytes);
        const RunResult result = kozpack({"test", "bad.koz"}, dir.path());
        EXPECT_EQ(result.status, 2) << c.what;
        EXPECT_EQ(result.err, c.err) << c.what;
        EXPECT_EQ(result.out, c.out) << c.what;
    }
}

// The stub's tail holds a header id, a size of 4, and 4 bytes whose CRC is the first 4 bytes
// of the archive that kozpack will write behind it: right behind the stub, the stub would take
// its own tail for the main header.
TEST(KozpackCreate, MovesTheArchivePastAStubTailThatWouldPassTheHeaderTests) {
    TempDir dir;
    write_file(dir / "file.txt", "moved along\n");
    const std::string out_name = "moved.exe";
    pack::Header main_header;
    main_header.name = out_name;
    const uint32_t first_bytes =
        0xEA60u | static_cast<uint32_t>(pack::basic_header(main_header).size()) << 16;
    const pack::Bytes forged = bytes_with_crc(first_bytes);
    ASSERT_EQ(pack::crc32(forged), first_bytes);

    std::string stub = read_file(KOZMINI_PATH);
    ASSERT_FALSE(stub.empty());
    if (stub.size() < 5000) stub.resize(5000, '\0');  // the tail must lie in the scanned range
    stub += std::string("\x60\xEA\x04\x00", 4) + std::string(forged.begin(), forged.end());
    write_file(dir / "odd-stub", stub, 0755);

    const RunResult created =
        kozpack({"create", "--stub", "odd-stub", "-o", out_name, "file.txt"}, dir.path());
    ASSERT_EQ(created.status, 0) << created.err;
    const std::string expected_offset = std::to_string(stub.size() + 1);
    EXPECT_EQ(created.out, "kozpack: wrote moved.exe: 1 file, 0 folders, 12 bytes in, " +
                               std::to_string(fs::file_size(dir / out_name)) +
                               " bytes out, archive at offset " + expected_offset + "\n");
    const std::string file = read_file(dir / out_name);
    EXPECT_EQ(file.substr(0, stub.size()), stub);
    EXPECT_EQ(file[stub.size()], '\0');
    // Neither the first copy nor the moved one is left behind under its temporary name.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_NE(entry.path().filename().string().rfind(".kozpack-", 0), 0u) << entry.path();

    fs::create_directories(dir / "out");
    const RunResult run = run_program(dir / out_name, {}, in_folder(dir / "out"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(read_file(dir / "out/file.txt"), "moved along\n");
}

TEST(KozpackCommandLine, HelpVersionUsageErrorsAndRefusals) {
    TempDir dir;
    write_file(dir / "f", "x");
    const RunResult help = kozpack({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: kozpack COMMAND", 0), 0u) << help.out;
    const RunResult version = kozpack({"--version"});
    EXPECT_EQ(version.status, 0);
    // The one version of the source tree, and the stubs built with it: Linux's and DOS's.
    std::string release = read_file(std::string(KOZ_SOURCE_DIR) + "/VERSION");
    release.erase(release.find_last_not_of("\n") + 1);
    EXPECT_EQ(version.out, "kozpack " + release + "\nbuilt-in stubs: kozmini (" +
                               std::to_string(stub_bytes().size()) + " bytes) kozmini.exe (" +
                               std::to_string(read_file(KOZMINI_EXE_PATH).size()) + " bytes)\n");

    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const std::vector<Case> cases = {
        {{}, "kozpack: no command given (try 'kozpack --help')\n"},
        {{"pack"}, "kozpack: unknown command pack (try 'kozpack --help')\n"},
        {{"create", "f"}, "kozpack: create needs -o OUT (try 'kozpack --help')\n"},
        {{"create", "-o", "out"},
         "kozpack: create needs at least one PATH (try 'kozpack --help')\n"},
        {{"create", "-x", "-o", "out", "f"}, "kozpack: unknown option -x (try 'kozpack --help')\n"},
        {{"create", "-o"}, "kozpack: option -o needs a value (try 'kozpack --help')\n"},
        {{"create", "-o", "out", "--comment", "a", "--comment-file", "f", "f"},
         "kozpack: give one comment only (try 'kozpack --help')\n"},
        {{"list"}, "kozpack: list takes one FILE (try 'kozpack --help')\n"},
        {{"extract"}, "kozpack: extract takes FILE [DIR] [NAME...] (try 'kozpack --help')\n"},
        {{"extract", "-p", "a"},
         "kozpack: extract --stdout takes FILE NAME... (try 'kozpack --help')\n"},
        {{"list", "--stdout", "a"},
         "kozpack: unknown option --stdout for list (try 'kozpack --help')\n"},
        {{"test", "--json", "a"}, "kozpack: unknown option --json for test (try 'kozpack --help')\n"},
        {{"test", "-o", "a"}, "kozpack: unknown option -o for test (try 'kozpack --help')\n"},
        {{"create", "-o", "out", "--comment", std::string(2047, 'c'), "f"},
         "kozpack: comment too long (2047 characters, at most 2046 with the line end --comment "
         "adds) (try 'kozpack --help')\n"},
        {{"create", "-o", "out", "--comment-file", "missing", "f"},
         "kozpack: cannot read comment file missing: No such file or directory\n"},
        {{"create", "-o", "out", "missing"},
         "kozpack: cannot read missing: No such file or directory\n"},
        {{"list", "missing"}, "kozpack: missing: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        const RunResult result = kozpack(c.args, dir.path());
        EXPECT_EQ(result.status, 2) << c.err;
        EXPECT_EQ(result.err, c.err);
        EXPECT_FALSE(path_exists(dir / "out")) << c.err;
    }
}

TEST(KozpackCreate, SkipsPipesWithAWarningAndTakesCommentFiles) {
    TempDir dir;
    fs::create_directories(dir / "d");
    write_file(dir / "d/real", "r");
    ASSERT_EQ(mkfifo((dir / "d/link").c_str(), 0644), 0);
    write_file(dir / "comment", "line one\nline two\n");
    const RunResult created =
        kozpack({"create", "-q", "--comment-file", "comment", "-o", "x.exe", "d"}, dir.path());
    EXPECT_EQ(created.status, 0);
    EXPECT_EQ(created.out, "");
    EXPECT_EQ(created.err, "kozpack: warning: skipping pipe d/link\n");
    fs::create_directories(dir / "out");
    const RunResult run = run_program(dir / "x.exe", {}, in_folder(dir / "out"));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, banner() + "Processing archive: " + (dir / "x.exe") +
                           "\r\nline one\r\nline two\r\n" + stub_line("d", 0) +
                           stub_line("d/real", 1) + "\r\nExtracted 2 file(s)\r\n");
    EXPECT_FALSE(path_exists(dir / "out/d/link"));

    // Packed again into the folder it packs, the earlier output is left out.
    ASSERT_EQ(kozpack({"create", "-q", "-o", "d/x.exe", "d"}, dir.path()).status, 0);
    const RunResult again = kozpack({"create", "-q", "-o", "d/x.exe", "d"}, dir.path());
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err,
              "kozpack: warning: skipping pipe d/link\n"
              "kozpack: warning: skipping the output file d/x.exe\n");
    const RunResult listed = kozpack({"list", "d/x.exe"}, dir.path());
    EXPECT_EQ(listed_methods(listed.out),
              (std::map<std::string, std::string>{{"d", "folder"}, {"d/real", "stored"}}));
}

// The DOS extractor in front: the archive behind it, read back by list, test and extract, and
// a warning for each name DOS writes otherwise or cannot create, then one line for them all.
// --stub with the .EXE warns the same way.
TEST(KozpackCreate, DosStubWarnsAboutNamesDosCannotCreate) {
    TempDir dir;
    fs::create_directories(dir / "DOCS/LONGFOLDER");
    write_file(dir / "DOCS/README.TXT", "read me");
    write_file(dir / "DOCS/LONGFOLDER/A.TXT", "a");
    write_file(dir / "DOCS/two words", "b");
    write_file(dir / "DOCS/aux.c", "c");
    const std::string warnings =
        "kozpack: warning: DOCS\\LONGFOLDER: DOS will write DOCS\\LONGFOLD\n"
        "kozpack: warning: DOCS\\aux.c: DOS cannot create this name: a DOS device name (aux.c)\n"
        "kozpack: warning: DOCS\\two words: DOS will write DOCS\\TWOWORDS\n"
        "kozpack: warning: DOS will shorten 2 names and cannot create 1; --dos-names gives "
        "each name an 8.3 name of its own\n";
    const size_t exe_size = read_file(KOZMINI_EXE_PATH).size();
    const std::string offset = std::to_string(std::max<size_t>(5000, exe_size));
    for (std::vector<std::string> stub : {std::vector<std::string>{"--dos"},
                                          std::vector<std::string>{"--stub", KOZMINI_EXE_PATH}}) {
        std::vector<std::string> args = {"create", "-o", "dos.exe", "DOCS"};
        args.insert(args.begin() + 1, stub.begin(), stub.end());
        const RunResult created = kozpack(args, dir.path());
        EXPECT_EQ(created.status, 0) << stub[0];
        EXPECT_EQ(created.err, warnings) << stub[0];
        EXPECT_EQ(created.out, "kozpack: wrote dos.exe: 4 files, 2 folders, 10 bytes in, " +
                                   std::to_string(read_file(dir / "dos.exe").size()) +
                                   " bytes out, archive at offset " + offset + "\n")
            << stub[0];
        EXPECT_EQ(read_file(dir / "dos.exe").substr(0, exe_size), read_file(KOZMINI_EXE_PATH));
    }
    const RunResult listed = kozpack({"list", "dos.exe"}, dir.path());
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out.substr(0, listed.out.find('\n') + 1),
              "Archive: dos.exe (self-extracting, archive at offset " + offset + ")\n");
    EXPECT_EQ(listed_methods(listed.out),
              (std::map<std::string, std::string>{{"DOCS", "folder"},
                                                  {"DOCS/LONGFOLDER", "folder"},
                                                  {"DOCS/LONGFOLDER/A.TXT", "stored"},
                                                  {"DOCS/README.TXT", "stored"},
                                                  {"DOCS/aux.c", "stored"},
                                                  {"DOCS/two words", "stored"}}));
    EXPECT_EQ(kozpack({"test", "-q", "dos.exe"}, dir.path()).status, 0);
    EXPECT_EQ(kozpack({"extract", "-q", "dos.exe", "out"}, dir.path()).status, 0);
    EXPECT_EQ(read_file(dir / "out/DOCS/README.TXT"), "read me");

    // Behind the Linux stub the same names pass without a word.
    const RunResult linux_stub = kozpack({"create", "-q", "-o", "linux.exe", "DOCS"}, dir.path());
    EXPECT_EQ(linux_stub.status, 0);
    EXPECT_EQ(linux_stub.err, "");
    EXPECT_EQ(kozpack({"create", "--dos", "--stub", KOZMINI_PATH, "-o", "x", "DOCS"}, dir.path())
                  .err,
              "kozpack: give --stub or --dos, not both (try 'kozpack --help')\n");
}

TEST(KozpackCreate, ProgressOnlyOnATerminalForLargeWorkAndNotWithQuiet) {
    TempDir dir;
    fs::create_directories(dir / "big");
    for (int i = 0; i < 5; ++i) write_file(dir / ("big/part" + std::to_string(i)), noise(4 << 20, i));
    const std::string shown =
        stderr_on_terminal(KOZPACK, {"create", "-0", "-o", "x.exe", "big"}, dir.path());
    // Drawn at once, then erased: blanks between carriage returns end it.
    EXPECT_EQ(shown.rfind("\rkozpack: 0.0 of 21.0 MB, 0%", 0), 0u) << shown;
    EXPECT_NE(shown.find("    \r"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), '\r') << shown;
    EXPECT_EQ(stderr_on_terminal(KOZPACK, {"create", "-q", "-0", "-o", "y.exe", "big"}, dir.path()),
              "");
    EXPECT_EQ(
        stderr_on_terminal(KOZPACK, {"create", "-0", "-o", "z.exe", "big/part0"}, dir.path()), "");
    EXPECT_TRUE(path_exists(dir / "y.exe") && path_exists(dir / "z.exe"));
}


// An entry whose output is the archive being read is refused, -o or not: it would truncate
// the file mid-read. The archive is reached under another spelling of its path too.
TEST(KozpackExtract, NeverWritesOverTheArchiveItIsReading) {
    TempDir dir;
    pack::ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("x.koz", pack::Bytes(3000, 'x'));
    writer.add_stored_file("after.txt", pack::Bytes{'a'});
    writer.add_end_marker();
    const std::string archive = write_archive(dir / "x.koz", writer);
    const RunResult result = kozpack({"extract", "-o", "x.koz", "./"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out,
              "Archive: x.koz\n"
              "    FAILED     x.koz (it is the archive being read)\n"
              "    extracted  ./after.txt\n"
              "1 extracted, 0 skipped, 1 failed.\n");
    EXPECT_EQ(result.err, "kozpack: x.koz: 1 entry could not be extracted\n");
    EXPECT_EQ(read_file(dir / "x.koz"), archive);
    EXPECT_EQ(read_file(dir / "after.txt"), "a");
}

// Names are shown with control bytes escaped, and test fails the entries extraction refuses.
TEST(KozpackTest, ListingsEscapeControlBytesAndTestPredictsRefusals) {
    TempDir dir;
    pack::ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("a\x1b[2Jb", pack::Bytes{'e'});
    writer.add_stored_file("..\\up", pack::Bytes{'u'});
    writer.add_end_marker();
    write_archive(dir / "x.koz", writer);
    RunResult result = kozpack({"list", "x.koz"}, dir.path());
    EXPECT_EQ(result.status, 0);
    // The writer's entries carry date 0, which shows as it is.
    EXPECT_EQ(result.out,
              "Archive: x.koz\n"
              "      Size     Packed Ratio Method Date       Time     Attr  CRC-32   Name\n"
              "---------- ---------- ----- ------ ---------- -------- ----- -------- ----\n"
              "         1          1  100% stored 1980-00-00 00:00:00 ....A efda7a5a a\\x1b[2Jb\n"
              "         1          1  100% stored 1980-00-00 00:00:00 ....A f26d6a3e ../up\n"
              "---------- ---------- -----                                          ----\n"
              "         2          2  100%                                          "
              "2 files, 0 folders\n");
    result = kozpack({"test", "x.koz"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out,
              "Archive: x.koz\n"
              "    FAILED  a\\x1b[2Jb (Unsafe name.)\n"
              "    FAILED  ../up (Unsafe name.)\n");
    EXPECT_EQ(result.err, "kozpack: x.koz: 2 of 2 entries failed the test\n");
}

// What create refuses with status 2 before writing: an output that is one of its inputs, and
// with --strict names that the extractor would refuse or split. The input stays as it was.
TEST(KozpackCreate, RefusesToReplaceAnInputAndNamesTheExtractorRefuses) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    write_file(dir / "c.txt", "c");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"create", "-o", "a.txt", "a.txt"},
          std::vector<std::string>{"create", "-o", "a.txt", "c.txt", "./a.txt"}}) {
        const RunResult result = kozpack(args, dir.path());
        EXPECT_EQ(result.status, 2) << args.back();
        EXPECT_EQ(result.err, "kozpack: the output a.txt is the input " + args.back() +
                                  "; refusing to replace it\n");
        EXPECT_EQ(read_file(dir / "a.txt"), "a");
    }
    struct Case {
        std::string file;   // made below tree/ (a folder) unless it is a top-level path
        bool top;
        std::string shown;  // the name in the refusal; empty: packed
    } cases[] = {
        {"back\\slash", false, "tree/back\\slash"},
        {"..\\escape", false, "tree/..\\escape"},
        {"ctl\x1b", false, "tree/ctl?"},
        {"C:top", true, "C:top"},
        {"C:top", false, ""},  // fine inside a folder
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "tree");
        fs::create_directories(dir / "tree");
        const std::string where = c.top ? dir / c.file : dir / ("tree/" + c.file);
        write_file(where, "x");
        const RunResult result =
            kozpack({"create", "--strict", "-o", "out.exe", c.top ? c.file : "tree"}, dir.path());
        EXPECT_EQ(result.status, c.shown.empty() ? 0 : 2) << c.file << result.err;
        EXPECT_EQ(result.err, c.shown.empty() ? ""
                                              : "kozpack: name the extractor would refuse or split "
                                                "(control byte, '\\', drive or \"..\"): " +
                                                    c.shown + "\n");
        fs::remove(where);
        fs::remove(dir / "out.exe");
    }
}

// A file swapped for a link or a FIFO after the walk saw it is refused, not read through (nor
// waited on for ever).
TEST(KozpackCreate, AFileSwappedAfterTheWalkIsRefused) {
    TempDir dir;
    write_file(dir / "secret", "secret");
    fs::create_directories(dir / "tree");
    for (const char* swap : {"link", "fifo", "other file"}) {
        write_file(dir / "tree/f", "f");
        write_file(dir / "other", "other");
        std::vector<pack::SourceEntry> entries;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(pack::collect_entries({dir / "tree"}, entries, warnings, error)) << error;
        ASSERT_EQ(entries.size(), 2u);
        fs::remove(dir / "tree/f");
        if (std::string(swap) == "link")
            ASSERT_EQ(symlink((dir / "secret").c_str(), (dir / "tree/f").c_str()), 0);
        else if (std::string(swap) == "fifo")
            ASSERT_EQ(mkfifo((dir / "tree/f").c_str(), 0644), 0);
        else  // made before the swap, so it cannot reuse the freed inode
            fs::rename(dir / "other", dir / "tree/f");
        pack::Bytes content;
        EXPECT_FALSE(pack::read_source_file(entries[1], content, error)) << swap;
        const std::string path = dir / "tree/f";
        EXPECT_EQ(error, std::string(swap) == "link"
                             ? "cannot read " + path + ": Too many levels of symbolic links"
                             : "not the regular file it was when the folders were read: " + path)
            << swap;
        fs::remove(dir / "tree/f");
    }
}

// --comment adds a line end, so it takes 2046 characters; the message counts what was typed.
TEST(KozpackCreate, CommentLimitCountsTheTextAsGiven) {
    TempDir dir;
    write_file(dir / "a.txt", "a");
    RunResult result = kozpack(
        {"create", "-o", "out.exe", "--comment", std::string(2046, 'c'), "a.txt"}, dir.path());
    EXPECT_EQ(result.status, 0) << result.err;
    result = kozpack(
        {"create", "-o", "out.exe", "--comment", std::string(2047, 'c'), "a.txt"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "kozpack: comment too long (2047 characters, at most 2046 with the line end "
              "--comment adds) (try 'kozpack --help')\n");
}

// Past the file size limit, with SIGXFSZ at its default, create reports the failed write and
// leaves no temporary file behind.
TEST(KozpackCreate, FileSizeLimitIsAWriteErrorAndLeavesNoTemporaryFile) {
    TempDir dir;
    write_file(dir / "big.bin", noise(200000, 7));
    test::RunOptions options;
    options.cwd = dir.path();
    options.file_size_limit = 20000;
    options.file_size_signal = true;
    const RunResult result =
        test::run_program(KOZPACK, {"create", "-0", "-o", "out.exe", "big.bin"}, options);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "kozpack: cannot write out.exe: File too large\n");
    for (const auto& item : fs::directory_iterator(dir.path()))
        EXPECT_EQ(item.path().filename(), "big.bin") << "left behind: " << item.path();
}

// Started with SIGHUP ignored (nohup), create keeps it ignored: hang-ups sent all through the
// run do not end it.
TEST(KozpackCreate, AnIgnoredHangUpStaysIgnored) {
    TempDir dir;
    write_file(dir / "big.bin", noise(4 << 20, 3));
    test::RunOptions options;
    options.cwd = dir.path();
    options.ignored_signals = {SIGHUP};
    const test::StartedProgram child =
        test::start_program(KOZPACK, {"create", "-q", "-o", "out.exe", "big.bin"}, options);
    // Until the child has set SIGHUP to ignored (its SigIgn mask shows it), a hang-up would
    // only test the start-up of the test helper.
    const std::string proc_status = "/proc/" + std::to_string(child.pid) + "/status";
    for (;;) {
        const std::string text = read_file(proc_status);
        const size_t at = text.find("SigIgn:\t");
        if (at != std::string::npos && std::stoull(text.substr(at + 8, 16), nullptr, 16) & 1)
            break;
        usleep(200);
    }
    int status = 0;
    while (waitpid(child.pid, &status, WNOHANG) == 0) {
        kill(child.pid, SIGHUP);
        usleep(2000);
    }
    for (int handle : {child.out, child.err})
        if (handle >= 0) close(handle);
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(path_exists(dir / "out.exe"));
}

// A bomb: no data, a declared size of 2^31 - 1, which zero-bit codes would fill. list marks
// it, test fails it without decoding it, and extract refuses it under a size limit. Data that
// really compresses that well is not marked.
TEST(KozpackTest, DeclaredSizesBeyondWhatTheDataCanProduce) {
    TempDir dir;
    const pack::Bytes zeros(1 << 20, 0);
    const pack::Bytes packed = pack::compress(zeros.data(), zeros.size(), pack::DEFAULT_LEVEL);
    pack::Header sound;
    sound.name = "zeros.bin";
    sound.method = METHOD_COMPRESSED;
    sound.compressed_size = static_cast<uint32_t>(packed.size());
    sound.original_size = static_cast<uint32_t>(zeros.size());
    sound.data_crc = pack::crc32(zeros);
    pack::Header bomb;
    bomb.name = "bomb.bin";
    bomb.method = METHOD_COMPRESSED;
    bomb.original_size = 0x7FFFFFFF;
    pack::ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_entry(sound, packed);
    writer.add_header(bomb);
    writer.add_stored_file("small.txt", pack::Bytes{'s'});
    writer.add_end_marker();
    write_archive(dir / "x.koz", writer);

    char sound_line[128], total_line[128];
    snprintf(sound_line, sizeof sound_line,
             "   1048576 %10zu %5s lz77   1980-00-00 00:00:00 ..... %08x", packed.size(),
             percent(packed.size(), zeros.size()).c_str(), pack::crc32(zeros));
    snprintf(total_line, sizeof total_line, "2148532224 %10zu %5s", packed.size() + 1,
             percent(packed.size() + 1, 2148532224u).c_str());
    RunResult result = kozpack({"list", "x.koz"}, dir.path());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "Archive: x.koz\n"
              "      Size     Packed Ratio Method Date       Time     Attr  CRC-32   Name\n"
              "---------- ---------- ----- ------ ---------- -------- ----- -------- ----\n" +
                  std::string(sound_line) + " zeros.bin\n"
                  "2147483647          0    0% lz77   1980-00-00 00:00:00 ..... 00000000 bomb.bin"
                  "  (!) declared size beyond what kozpack makes of that much data\n"
                  "         1          1  100% stored 1980-00-00 00:00:00 ....A 1b0ecf0b "
                  "small.txt\n"
                  "---------- ---------- -----                                          ----\n" +
                  total_line + std::string(42, ' ') + "3 files, 0 folders\n");

    result = kozpack({"test", "x.koz"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out,
              "Archive: x.koz\n"
              "    OK      zeros.bin\n"
              "    FAILED  bomb.bin (declared size beyond what kozpack makes of that much "
              "data)\n"
              "    OK      small.txt\n");
    EXPECT_EQ(result.err, "kozpack: x.koz: 1 of 3 entries failed the test\n");

    fs::create_directories(dir / "out");
    result = kozpack({"extract", "--max-size", "1M", "x.koz", "out"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out,
              "Archive: x.koz\n"
              "    extracted  out/zeros.bin\n"
              "    FAILED     bomb.bin (larger than the size limit)\n"
              "    extracted  out/small.txt\n"
              "2 extracted, 0 skipped, 1 failed.\n");
    EXPECT_EQ(result.err, "kozpack: x.koz: 1 entry could not be extracted\n");
    EXPECT_FALSE(path_exists(dir / "out/bomb.bin"));
    EXPECT_EQ(read_file(dir / "out/zeros.bin"), std::string(zeros.begin(), zeros.end()));
    EXPECT_EQ(read_file(dir / "out/small.txt"), "s");
    result = kozpack({"extract", "--max-size", "1M", "-p", "x.koz", "bomb.bin"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "kozpack: x.koz: bomb.bin: larger than the size limit\n");
    for (const char* bad : {"0", "-5", "12X", "M"}) {
        result = kozpack({"extract", "--max-size", bad, "x.koz", "out"}, dir.path());
        EXPECT_EQ(result.status, 2) << bad;
        EXPECT_EQ(result.err, std::string("kozpack: bad size ") + bad +
                                  " (bytes, or a number with K, M or G) (try 'kozpack --help')\n");
    }
}

// After a main header whose CRC fails, the scan takes the first entry's header for the main
// header, and that entry is never extracted; kozpack test says so instead of "No errors".
TEST(KozpackTest, ADamagedMainHeaderIsReported) {
    TempDir dir;
    pack::ArchiveWriter writer;
    writer.add_main_header("comment\n");
    const size_t main_size = writer.bytes().size();
    writer.add_directory("lost", 0);
    writer.add_stored_file("kept.txt", pack::Bytes{'k'});
    writer.add_end_marker();
    pack::Bytes archive = writer.bytes();
    archive[main_size - 8] ^= 0x01;   // inside the comment: the main header's CRC fails
    test::write_sfx(dir, archive, 0, "x.exe");
    const RunResult result = kozpack({"test", "x.exe"}, dir.path());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err,
              "kozpack: x.exe: the header taken for the main header is an entry's (file type 3): "
              "the main header is damaged and that entry was not tested\n");
    // The offset is where the header taken for the main header starts.
    EXPECT_EQ(result.out, "Archive: x.exe (self-extracting, archive at offset " +
                              std::to_string(first_archive_offset() + main_size) +
                              ")\n    OK      kept.txt\n");
}

}  // namespace
}  // namespace koz::test
