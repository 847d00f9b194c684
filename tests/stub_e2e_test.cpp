// End-to-end tests of the stub: each builds a self-extracting file in a temporary folder from
// the freshly built stub and an archive made by pack::ArchiveWriter, runs it as a child
// process, and checks the whole console output (CR LF line ends), the exit status and what is
// on disk afterwards.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "koz_test_support.h"
#include "pack/build/archive_writer.h"
#include "pack/compress/encoder.h"

namespace koz {
namespace {

using pack::ArchiveWriter;
using pack::Bytes;
using pack::Header;
using test::banner;
using test::RunResult;
using test::TempDir;

const char READ_ERROR[] = "\r\nCan't read file!  Damaged file?\r\n";
const char BAD_HEADER[] = "\r\nBad archive header\r\n";

// 2023-07-14 09:26:52, a time a DOS timestamp can hold exactly.
const uint32_t STAMP = pack::dos_timestamp(2023, 7, 14, 9, 26, 52);

std::string processing(const std::string& path) {
    return "Processing archive: " + path + "\r\n";
}

// One entry's line: the path padded to 12 columns, a blank, the dots, the verdict.
std::string extracting(const std::string& path, int dots, bool sound = true) {
    std::string line = "Extracting " + path;
    for (size_t column = path.size(); column < 12; ++column) line += ' ';
    line += ' ' + std::string(dots, '.') + (sound ? " OK" : " Data error!") + "\r\n";
    return line;
}

std::string summary(int count) {
    return "\r\nExtracted " + std::to_string(count) + " file(s)\r\n";
}

std::string skipped(const std::string& reason, const std::string& path) {
    return reason + "Skipped " + path + "\r\n";
}

Bytes pattern(size_t size, int seed = 1) {
    Bytes data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + seed) ^ (i >> 9));
    return data;
}

// Stray bytes in front of an archive.
Bytes prefixed(Bytes front, const Bytes& archive) {
    for (uint8_t byte : archive) front.push_back(byte);
    return front;
}

// An entry header for `data` compressed by the packer's encoder, with the given method.
Header compressed_entry(const std::string& name, const Bytes& data, uint8_t method,
                        Bytes& stream) {
    stream = pack::compress(data.data(), data.size(), pack::DEFAULT_LEVEL);
    Header header;
    header.name = name;
    header.method = method;
    header.timestamp = pack::dos_timestamp(2024, 1, 2, 3, 4, 6);
    header.attributes = ATTR_ARCHIVE;
    header.compressed_size = static_cast<uint32_t>(stream.size());
    header.original_size = static_cast<uint32_t>(data.size());
    header.data_crc = pack::crc32(data);
    return header;
}

std::string text(const Bytes& data) { return std::string(data.begin(), data.end()); }

// A folder holding the self-extracting file and a work folder to run it in.
class StubTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(mkdir(work().c_str(), 0755), 0); }

    std::string work() const { return dir_ / "work"; }
    std::string in_work(const std::string& name) const { return work() + "/" + name; }

    RunResult run(const Bytes& archive, const std::vector<std::string>& args = {},
                  size_t offset = 0, test::RunOptions options = {}) {
        sfx_ = test::write_sfx(dir_, archive, offset);
        if (options.cwd.empty()) options.cwd = work();
        RunResult result = test::run_program(sfx_, args, options);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.signal, 0);
        return result;
    }
    std::string head() const { return banner() + processing(sfx_); }

    TempDir dir_;
    std::string sfx_;
};

void expect_mtime(const std::string& path, uint32_t stamp) {
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0) << path;
    struct tm local {};
    localtime_r(&info.st_mtime, &local);
    uint32_t seen = pack::dos_timestamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                        local.tm_hour, local.tm_min, local.tm_sec);
    EXPECT_EQ(seen, stamp) << path << ": the date and time as local wall-clock time";
}

mode_t mode_of(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST(StubBinary, CarriesTheMarkerAndFitsBeforeTheLastOffset) {
    std::string image = test::read_file(KOZMINI_PATH);
    EXPECT_NE(image.find(std::string("xxxkOZaUt?", 11)), std::string::npos);  // with its zero
    EXPECT_LE(image.size(), 8999u);
}

TEST_F(StubTest, RoadOfOneRun) {
    Bytes readme = test::to_bytes("Read me.\r\n");
    Bytes notes = pattern(30000);
    ArchiveWriter writer;
    writer.add_main_header("Demo archive\n");
    writer.add_stored_file("README.TXT", readme, STAMP, ATTR_ARCHIVE);
    Header sub;
    sub.name = "DOCS/NOTES.BIN";
    sub.flags = FLAG_FORWARD_SLASHES;
    sub.timestamp = STAMP + 2;
    sub.attributes = ATTR_READ_ONLY | ATTR_ARCHIVE;
    sub.compressed_size = sub.original_size = static_cast<uint32_t>(notes.size());
    sub.data_crc = pack::crc32(notes);
    writer.add_entry(sub, notes);
    writer.add_directory("EMPTY", STAMP);
    Bytes text_data;  // compressible, and more than one window of it: one dot per full window
    for (int line = 0; text_data.size() < 60000; ++line) {
        std::string row = "line " + std::to_string(line % 97) + " of the compressed file\n";
        text_data.insert(text_data.end(), row.begin(), row.end());
    }
    Bytes stream;
    Header packed = compressed_entry("A\\B", text_data, 1, stream);
    writer.add_entry(packed, stream);
    writer.add_end_marker();

    RunResult result = run(writer.bytes(), {"OUT\\"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, head() + "Demo archive\r\n" + extracting("OUT\\README.TXT", 1) +
                              extracting("OUT\\DOCS\\NOTES.BIN", 2) + extracting("OUT\\EMPTY", 0) +
                              extracting("OUT\\A\\B", 2) + summary(4));
    EXPECT_EQ(test::read_file(in_work("OUT/A/B")), text(text_data));
    expect_mtime(in_work("OUT/A/B"), packed.timestamp);
    EXPECT_EQ(test::read_file(in_work("OUT/README.TXT")), text(readme));
    EXPECT_EQ(test::read_file(in_work("OUT/DOCS/NOTES.BIN")), text(notes));
    EXPECT_TRUE(test::is_directory(in_work("OUT/EMPTY")));
    expect_mtime(in_work("OUT/README.TXT"), STAMP);
    expect_mtime(in_work("OUT/DOCS/NOTES.BIN"), STAMP + 2);
    EXPECT_EQ(mode_of(in_work("OUT/DOCS/NOTES.BIN")) & 0222, 0u) << "read-only";
    EXPECT_NE(mode_of(in_work("OUT/README.TXT")) & 0200, 0u);
}

TEST_F(StubTest, NoArgumentsExtractsIntoTheCurrentFolder) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("A.TXT", test::to_bytes("alpha"), STAMP);
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, head() + extracting("A.TXT", 1) + summary(1));
    EXPECT_EQ(test::read_file(in_work("A.TXT")), "alpha");
}

TEST_F(StubTest, TargetWithAForwardSlashWorksLikeABackslash) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("A\\B.TXT", test::to_bytes("beta"), STAMP);
    writer.add_end_marker();
    RunResult result = run(writer.bytes(), {"new/"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, head() + extracting("new\\A\\B.TXT", 1) + summary(1));
    EXPECT_EQ(test::read_file(in_work("new/A/B.TXT")), "beta");
}

TEST_F(StubTest, StoredSizesAndPadding) {
    struct Case {
        std::string name;
        size_t size;
        int dots;
    } cases[] = {
        {"EMPTY", 0, 0},          // 5 characters: 7 blanks, then the one before the dots
        {"ONE.BIN", 26624, 1},    // one full piece
        {"TWO.BIN", 26625, 2},    // a full piece and one byte
        {"TWELVE_CHARS", 3, 1},   // 12 characters: no fill
        {"LONGER_THAN_12.BIN", 53248, 2},
    };
    ArchiveWriter writer;
    writer.add_main_header("");
    std::string expected;
    for (const Case& c : cases) {
        writer.add_stored_file(c.name, pattern(c.size, c.dots), STAMP);
        expected += extracting(c.name, c.dots);
    }
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, head() + expected + summary(5));
    for (const Case& c : cases) {
        EXPECT_EQ(test::read_file(in_work(c.name)), text(pattern(c.size, c.dots))) << c.name;
        expect_mtime(in_work(c.name), STAMP);
    }
}

TEST_F(StubTest, StoredCopyFollowsCompressedSizeNotOriginalSize) {
    Bytes data = test::to_bytes("0123456789");
    Header header;
    header.name.assign(1, 'F');  // g++ 12 under ASan takes `= "F"` for an overlapping copy
    header.compressed_size = 10;
    header.original_size = 99999;
    header.data_crc = pack::crc32(data);
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_entry(header, data);
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, head() + extracting("F", 1) + summary(1));
    EXPECT_EQ(test::read_file(in_work("F")), "0123456789");
}

// Every method but 0 selects the decoder; a stream stored under method 0 would be copied.
TEST_F(StubTest, EveryNonZeroMethodIsDecoded) {
    Bytes data = pattern(5000);
    ArchiveWriter writer;
    writer.add_main_header("");
    std::string expected;
    const std::pair<uint8_t, const char*> methods[] = {{1, "M1"}, {2, "M2"}, {99, "M99"},
                                                       {255, "M255"}};
    for (auto [method, name] : methods) {
        Bytes stream;
        writer.add_entry(compressed_entry(name, data, method, stream), stream);
        expected += extracting(name, 0);  // no full window: no dot
    }
    Bytes stream;
    Header as_stored = compressed_entry("STORED", data, METHOD_STORED, stream);
    as_stored.data_crc = pack::crc32(stream);
    writer.add_entry(as_stored, stream);
    expected += extracting("STORED", 1);
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, head() + expected + summary(5));
    for (const char* name : {"M1", "M2", "M99", "M255"})
        EXPECT_EQ(test::read_file(in_work(name)), text(data)) << name;
    EXPECT_EQ(test::read_file(in_work("STORED")), text(stream));
}

TEST_F(StubTest, DirectoryEntries) {
    Header method_set;  // a directory gets no data whatever its method and sizes say
    method_set.file_type = FILE_TYPE_DIRECTORY;
    method_set.method = 5;
    method_set.compressed_size = 0;
    method_set.name = "D1\\D2";
    Header wrong_crc;
    wrong_crc.file_type = FILE_TYPE_DIRECTORY;
    wrong_crc.name = "D3";
    wrong_crc.data_crc = 1;
    ASSERT_EQ(mkdir(in_work("EXISTS").c_str(), 0755), 0);
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_header(method_set);
    writer.add_directory("EXISTS", STAMP);  // an existing folder is no existing file
    writer.add_header(wrong_crc);
    writer.add_directory("HIDDEN", STAMP, ATTR_DIRECTORY | ATTR_HIDDEN | ATTR_READ_ONLY);
    writer.add_stored_file("D1\\D2\\F", test::to_bytes("f"), STAMP);
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + extracting("D1\\D2", 0) + extracting("EXISTS", 0) +
                              extracting("D3", 0, false) + extracting("HIDDEN", 0) +
                              extracting("D1\\D2\\F", 1) + summary(5) + "\r\nFound error(s)!\r\n");
    EXPECT_TRUE(test::is_directory(in_work("D1/D2")));
    EXPECT_TRUE(test::is_directory(in_work("D3")));
    // Read-only means nothing for a DOS folder's contents; this host leaves a folder writable.
    EXPECT_NE(mode_of(in_work("HIDDEN")) & 0200, 0u);
    EXPECT_EQ(test::read_file(in_work("D1/D2/F")), "f");
}

TEST_F(StubTest, AttributesBeyondTheMaskAreIgnored) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("RO", test::to_bytes("r"), STAMP, 0xFF00 | ATTR_DIRECTORY | 0x08 | ATTR_READ_ONLY);
    writer.add_stored_file("RW", test::to_bytes("w"), STAMP, 0xFF00 | ATTR_DIRECTORY | 0x08 | ATTR_SYSTEM);
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, head() + extracting("RO", 1) + extracting("RW", 1) + summary(2));
    EXPECT_EQ(mode_of(in_work("RO")) & 0222, 0u);
    EXPECT_NE(mode_of(in_work("RW")) & 0200, 0u);
    EXPECT_FALSE(test::is_directory(in_work("RW")));
    expect_mtime(in_work("RO"), STAMP);  // dated before it was made read-only
}

TEST_F(StubTest, ExistingFilesSkipOverwriteAndNoSkipCount) {
    auto archive = [] {
        ArchiveWriter writer;
        writer.add_main_header("");
        writer.add_stored_file("OLD.TXT", test::to_bytes("new content"), STAMP);
        writer.add_stored_file("FRESH.TXT", test::to_bytes("fresh"), STAMP);
        writer.add_end_marker();
        return writer.bytes();
    }();
    struct Case {
        std::vector<std::string> args;
        int status;
        bool replaced;
    } cases[] = {
        {{}, 1, false},
        {{"-n"}, 0, false},
        {{"-N"}, 0, false},
        {{"-o"}, 0, true},
        {{"-O", "-n"}, 0, true},
    };
    for (const Case& c : cases) {
        test::write_file(in_work("OLD.TXT"), "old");
        unlink(in_work("FRESH.TXT").c_str());
        RunResult result = run(archive, c.args);
        std::string label = c.args.empty() ? "no switch" : c.args[0];
        EXPECT_EQ(result.status, c.status) << label;
        std::string first = c.replaced ? extracting("OLD.TXT", 1)
                                       : skipped("File already exists. ", "OLD.TXT");
        EXPECT_EQ(result.out, head() + first + extracting("FRESH.TXT", 1) +
                                  summary(c.replaced ? 2 : 1))
            << label;
        EXPECT_EQ(test::read_file(in_work("OLD.TXT")), c.replaced ? "new content" : "old") << label;
        EXPECT_EQ(test::read_file(in_work("FRESH.TXT")), "fresh") << label;
    }
}

TEST_F(StubTest, TestModeWritesNothing) {
    test::write_file(in_work("OLD.TXT"), "old");
    ArchiveWriter writer;
    writer.add_main_header("note\n");
    writer.add_stored_file("OLD.TXT", test::to_bytes("new"), STAMP);
    writer.add_stored_file("SUB\\B.TXT", test::to_bytes("b"), STAMP);
    writer.add_directory("DIR", STAMP);
    Header bad;
    bad.name = "BAD.TXT";
    bad.compressed_size = 3;
    bad.data_crc = 12345;
    writer.add_entry(bad, test::to_bytes("bad"));
    writer.add_end_marker();
    for (const char* flag : {"-t", "-T", "-tx"}) {
        RunResult result = run(writer.bytes(), {flag, "OUT\\"});
        EXPECT_EQ(result.status, 2) << flag;
        EXPECT_EQ(result.out, head() + "note\r\n" + extracting("OLD.TXT", 1) +
                                  extracting("SUB\\B.TXT", 1) + extracting("DIR", 0) +
                                  extracting("BAD.TXT", 1, false) + summary(4) +
                                  "\r\nFound error(s)!\r\n")
            << flag;
        EXPECT_EQ(test::read_file(in_work("OLD.TXT")), "old");
        EXPECT_FALSE(test::path_exists(in_work("OUT")));
        EXPECT_FALSE(test::path_exists(in_work("SUB")));
        EXPECT_FALSE(test::path_exists(in_work("DIR")));
        EXPECT_FALSE(test::path_exists(in_work("BAD.TXT")));
    }
}

TEST_F(StubTest, QuietPrintsNothingAndKeepsTheStatus) {
    ArchiveWriter writer;
    writer.add_main_header("comment\n");
    writer.add_stored_file("A", test::to_bytes("a"), STAMP);
    writer.add_end_marker();
    RunResult result = run(writer.bytes(), {"-*"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(test::read_file(in_work("A")), "a");
    result = run(writer.bytes(), {"-*"});  // now it exists: skipped, status 1
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    result = run(writer.bytes(), {"-*", "-x"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
}

TEST_F(StubTest, BadParameter) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_end_marker();
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"-"}, {"-x"}, {"/t"}, {"OUT"}, {"A\\", "B\\"}, {"-x", "-y", "Z"}, {"-h"}, {"-q"},
             {"--"}, {"--helpx"}, {"--hel"}, {"--target"}, {"--target", ""},
             {"--target", "A", "B/"}, {"B/", "--target", "A"}, {"--list", "-x"}}) {
        RunResult result = run(writer.bytes(), args);
        EXPECT_EQ(result.status, 2) << args[0];
        EXPECT_EQ(result.out, banner() + "\r\nBad parameter\r\nTry --help\r\n") << args[0];
    }
}

TEST_F(StubTest, CrcMismatchKeepsTheFileAndEndsWithFoundErrors) {
    Header header;
    header.name = "WRONG.TXT";
    header.compressed_size = 4;
    header.data_crc = 0xBADC0DE;
    header.timestamp = STAMP;
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_entry(header, test::to_bytes("data"));
    writer.add_end_marker();
    test::write_file(in_work("WRONG.TXT"), "x");  // and a skip as well: errors win
    header.name = "SKIP";
    RunResult result = run(writer.bytes(), {"-o"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + extracting("WRONG.TXT", 1, false) + summary(1) +
                              "\r\nFound error(s)!\r\n");
    EXPECT_EQ(test::read_file(in_work("WRONG.TXT")), "data");
    expect_mtime(in_work("WRONG.TXT"), STAMP);
}

TEST_F(StubTest, SkipAndErrorTogetherEndWithFoundErrors) {
    test::write_file(in_work("EXISTS"), "x");
    Header header;
    header.name = "WRONG";
    header.compressed_size = 1;
    header.data_crc = 7;
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("EXISTS", test::to_bytes("e"), STAMP);
    writer.add_entry(header, {'w'});
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + skipped("File already exists. ", "EXISTS") +
                              extracting("WRONG", 1, false) + summary(1) + "\r\nFound error(s)!\r\n");
}

TEST_F(StubTest, FileThatCannotBeCreated) {
    ASSERT_EQ(mkdir(in_work("ISDIR").c_str(), 0755), 0);
    test::write_file(in_work("AFILE"), "x");
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("ISDIR", test::to_bytes("1"), STAMP);          // a folder of that name
    writer.add_stored_file("AFILE\\INSIDE", test::to_bytes("2"), STAMP);  // a file on the path
    writer.add_stored_file("OK", test::to_bytes("3"), STAMP);
    writer.add_end_marker();
    RunResult result = run(writer.bytes(), {"-o"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + skipped("Can't open file. ", "ISDIR") +
                              skipped("Can't open file. ", "AFILE\\INSIDE") + extracting("OK", 1) +
                              summary(1) + "\r\nFound error(s)!\r\n");
    EXPECT_EQ(test::read_file(in_work("OK")), "3");
}

// The deliberate refusal: nothing is written outside the target folder.
TEST_F(StubTest, UnsafeNamesAreSkippedAsErrors) {
    const char* names[] = {"..\\UP.TXT", "../UP2.TXT", "A\\..\\..\\UP3.TXT", "A/../../UP4",
                           "\\ABS.TXT", "/ABS2.TXT", "C:DRIVE.TXT", ".."};
    ArchiveWriter writer;
    writer.add_main_header("");
    std::string expected;
    for (const char* name : names) {
        writer.add_stored_file(name, pattern(30000), STAMP);
        expected += skipped("Unsafe name. ", name);
    }
    Header slashed;  // '/' turned into '\' by the flag, then refused all the same
    slashed.name = "x/../../UP5";
    slashed.flags = FLAG_FORWARD_SLASHES;
    writer.add_header(slashed);
    expected += skipped("Unsafe name. ", "x\\..\\..\\UP5");
    writer.add_stored_file("SAFE..NAME", test::to_bytes("safe"), STAMP);
    writer.add_end_marker();

    ASSERT_EQ(mkdir(in_work("OUT").c_str(), 0755), 0);
    RunResult result = run(writer.bytes(), {"OUT\\"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + expected + extracting("OUT\\SAFE..NAME", 1) + summary(1) +
                              "\r\nFound error(s)!\r\n");
    EXPECT_EQ(test::read_file(in_work("OUT/SAFE..NAME")), "safe");
    for (const char* stray : {"UP.TXT", "UP2.TXT", "UP3.TXT", "UP4", "UP5", "C:DRIVE.TXT"}) {
        EXPECT_FALSE(test::path_exists(in_work(stray))) << stray;
        EXPECT_FALSE(test::path_exists(dir_ / stray)) << stray;
    }
    EXPECT_FALSE(test::path_exists("/ABS.TXT"));
    EXPECT_FALSE(test::path_exists("/ABS2.TXT"));

    // -t writes nothing, so it tests the same entries as usual; it also reports each one that
    // extraction refuses, so that its verdict predicts extraction's.
    std::string tested;
    for (const char* name : names)
        tested += extracting(name, 2) + skipped("Unsafe name. ", name);
    tested += extracting("x\\..\\..\\UP5", 0) + skipped("Unsafe name. ", "x\\..\\..\\UP5");
    result = run(writer.bytes(), {"-t"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + tested + extracting("SAFE..NAME", 1) + summary(1) +
                              "\r\nFound error(s)!\r\n");
}

// Control bytes in a name could clear the screen or forge an "OK" line: such a name is
// refused, and wherever a name is printed they show as '?'.
TEST_F(StubTest, ControlBytesInNamesAreRefusedAndShownAsQuestionMarks) {
    const std::string name = "EVIL\x1b[2J\r\n OK\x7f";
    const std::string shown = "EVIL?[2J?? OK?";
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file(name, test::to_bytes("evil"), STAMP);
    writer.add_stored_file("GOOD", test::to_bytes("good"), STAMP);
    writer.add_end_marker();
    const std::string tail = summary(1) + "\r\nFound error(s)!\r\n";

    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + skipped("Unsafe name. ", shown) + extracting("GOOD", 1) + tail);
    EXPECT_FALSE(test::path_exists(in_work(name)));

    result = run(writer.bytes(), {"-t"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + extracting(shown, 1) + skipped("Unsafe name. ", shown) +
                              extracting("GOOD", 1) + tail);
}

// Without a target folder a name of 512 characters or more would be cut to its first 511, and
// two such names that differ only after that would collide: it is refused as the joined
// path of the target case is, and -t says so too.
TEST_F(StubTest, NameOf512CharactersWithoutATargetIsReportedAsUncreatable) {
    const std::string folder = std::string(250, 'd');
    const std::string cut = folder + "\\" + std::string(511 - 251, 'n');
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file(cut + "1", test::to_bytes("first"), STAMP);
    writer.add_stored_file(cut + "22", test::to_bytes("second"), STAMP);
    writer.add_stored_file("AFTER", test::to_bytes("after"), STAMP);
    writer.add_end_marker();
    const std::string tail = summary(1) + "\r\nFound error(s)!\r\n";

    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + skipped("Can't open file. ", cut) +
                              skipped("Can't open file. ", cut) + extracting("AFTER", 1) + tail);
    EXPECT_FALSE(test::path_exists(in_work(folder)));

    result = run(writer.bytes(), {"-t"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + extracting(cut, 1) + skipped("Can't open file. ", cut) +
                              extracting(cut, 1) + skipped("Can't open file. ", cut) +
                              extracting("AFTER", 1) + tail);
}

// A symbolic link below the target folder that was there before the run is never gone
// through: an entry that would is refused like an unsafe name, -o replaces a link at the
// output name, and a link's target keeps its contents, mode and date. The target folder itself
// is the user's, and may be a link.
TEST_F(StubTest, LinksBelowTheTargetAreNeverFollowed) {
    const std::string outside = dir_ / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    test::write_file(outside + "/victim", "victim", 0444);
    struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (outside + "/victim").c_str(), old_times, 0), 0);
    ASSERT_EQ(symlink(outside.c_str(), in_work("todir").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/created").c_str(), in_work("dangling").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/victim").c_str(), in_work("tofile").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/victim").c_str(), in_work("tofile2").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), (dir_ / "target").c_str()), 0);

    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("todir\\evil", test::to_bytes("evil"), STAMP);
    writer.add_stored_file("todir/evil2", test::to_bytes("evil"), STAMP);
    writer.add_stored_file("dangling", test::to_bytes("dangling"), STAMP);
    writer.add_stored_file("tofile", test::to_bytes("tofile"), STAMP);
    writer.add_directory("tofile2", STAMP);
    writer.add_end_marker();
    const Bytes archive = writer.bytes();

    RunResult result = run(archive);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + skipped("Unsafe name. ", "todir\\evil") +
                              skipped("Unsafe name. ", "todir/evil2") +
                              skipped("File already exists. ", "dangling") +
                              skipped("File already exists. ", "tofile") +
                              skipped("File already exists. ", "tofile2") + summary(0) +
                              "\r\nFound error(s)!\r\n");
    EXPECT_FALSE(test::path_exists(outside + "/evil"));
    EXPECT_FALSE(test::path_exists(outside + "/evil2"));
    EXPECT_FALSE(test::path_exists(outside + "/created"));

    result = run(archive, {"-o"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + skipped("Unsafe name. ", "todir\\evil") +
                              skipped("Unsafe name. ", "todir/evil2") +
                              extracting("dangling", 1) + extracting("tofile", 1) +
                              skipped("Unsafe name. ", "tofile2") + summary(2) +
                              "\r\nFound error(s)!\r\n");
    EXPECT_FALSE(test::path_exists(outside + "/created"));
    EXPECT_EQ(test::read_file(in_work("dangling")), "dangling");
    EXPECT_EQ(test::read_file(in_work("tofile")), "tofile");
    struct stat info;
    ASSERT_EQ(lstat(in_work("tofile").c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "-o replaces the link itself";
    EXPECT_EQ(test::read_file(outside + "/victim"), "victim");
    ASSERT_EQ(stat((outside + "/victim").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(info.st_mtime, 1000000000);

    // The target folder as the user gave it: a link, followed.
    result = run(archive, {"../target/"});
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(test::read_file(outside + "/todir/evil"), "evil");
}

// The pass that gives folders their Unix mode and time after the contents walks each path
// again: a folder entry refused for a link on its way gets nothing through that link.
TEST_F(StubTest, FolderModesAreNeverSetThroughALink) {
    const std::string outside = dir_ / "outside";
    ASSERT_EQ(mkdir(outside.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((outside + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(symlink(outside.c_str(), in_work("todir").c_str()), 0);
    Header folder;
    folder.name = "todir\\sub";
    folder.file_type = FILE_TYPE_DIRECTORY;
    folder.extended = {pack::unix_meta_header(040700, 1000000000, 0, 0, 0)};
    Header made = folder;   // one that is made, so that the pass runs
    made.name = "made";
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_header(folder);
    writer.add_header(made);
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + skipped("Unsafe name. ", "todir\\sub") +
                              extracting("made", 0) + summary(1) + "\r\nFound error(s)!\r\n");
    struct stat info;
    ASSERT_EQ(stat((outside + "/sub").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_NE(info.st_mtime, 1000000000);
}

// A folder that cannot be made is reported like a file that cannot be created, never as "OK".
TEST_F(StubTest, FolderThatCannotBeMadeIsAnError) {
    test::write_file(in_work("AFILE"), "x");
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_directory("AFILE\\SUB", STAMP);
    writer.add_directory("NEW", STAMP);
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + skipped("Can't open file. ", "AFILE\\SUB") +
                              extracting("NEW", 0) + summary(1) + "\r\nFound error(s)!\r\n");
    // A target that is a file: nothing at all can be made in it.
    result = run(writer.bytes(), {"AFILE/"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + skipped("Can't open file. ", "AFILE\\AFILE\\SUB") +
                              skipped("Can't open file. ", "AFILE\\NEW") + summary(0) +
                              "\r\nFound error(s)!\r\n");
}

// Without the forward-slash flag '/' still separates for the file calls, so the folders on the
// way are made at it too.
TEST_F(StubTest, ForwardSlashesWithoutTheFlagSeparateFolders) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("c//d", test::to_bytes("cd"), STAMP);
    writer.add_stored_file("e/f\\g", test::to_bytes("efg"), STAMP);
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, head() + extracting("c//d", 1) + extracting("e/f\\g", 1) + summary(2));
    EXPECT_EQ(test::read_file(in_work("c/d")), "cd");
    EXPECT_EQ(test::read_file(in_work("e/f/g")), "efg");
}

TEST_F(StubTest, JoinedPathOf512CharactersIsReportedAsUncreatable) {
    // Components stay below the host's 255-character limit; the joined path is 511 (fits)
    // or 512 (does not).
    std::string target = std::string(200, 't') + "\\";
    std::string folder = std::string(250, 'd');
    std::string fits = folder + "\\" + std::string(511 - 201 - 251, 'f');
    std::string too_long = folder + "\\" + std::string(512 - 201 - 251, 'g');
    ASSERT_EQ(target.size() + fits.size(), 511u);
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file(fits, test::to_bytes("fits"), STAMP);
    writer.add_stored_file(too_long, pattern(40000), STAMP);
    writer.add_stored_file("AFTER", test::to_bytes("after"), STAMP);
    writer.add_end_marker();
    RunResult result = run(writer.bytes(), {target});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + extracting(target + fits, 1) +
                              skipped("Can't open file. ", too_long) +
                              extracting(target + "AFTER", 1) + summary(2) +
                              "\r\nFound error(s)!\r\n");
    std::string host_fits = fits;
    for (char& c : host_fits) if (c == '\\') c = '/';
    EXPECT_EQ(test::read_file(in_work(std::string(200, 't') + "/" + host_fits)), "fits");
}

TEST_F(StubTest, ExtendedHeadersArePassedOver) {
    Header main_header;
    main_header.comment = "with extensions\n";
    main_header.extended = {{Bytes(5, 1), 0xFFFFFFFF}};
    Header entry;
    entry.name = "E";
    Bytes data = test::to_bytes("payload");
    entry.compressed_size = entry.original_size = 7;
    entry.data_crc = pack::crc32(data);
    entry.extended = {{Bytes(300, 2), 0}, {Bytes(1, 3), 42}};
    ArchiveWriter writer;
    writer.add_header(main_header);
    writer.add_entry(entry, data);
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, head() + "with extensions\r\n" + extracting("E", 1) + summary(1));
    EXPECT_EQ(test::read_file(in_work("E")), "payload");
}

TEST_F(StubTest, EmptyArchive) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_end_marker();
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, head() + summary(0));
}

TEST_F(StubTest, ScanBoundaries) {
    ArchiveWriter good;
    good.add_main_header("found\n");
    good.add_end_marker();
    const std::string found = "found\r\n" + summary(0);

    struct Case {
        const char* what;
        Bytes archive;
        size_t offset;
        int status;
        std::string tail;  // what follows the "Processing archive: " line
    } cases[] = {
        {"at the first offset", good.bytes(), 0, 0, found},
        {"at 8999", good.bytes(), 8999, 0, found},
        {"at 9000", good.bytes(), 9000, 2, BAD_HEADER},
        {"nothing in a long file", Bytes(4000, 0), 9000, 2, BAD_HEADER},
        {"ends inside the range", Bytes(100, 0), 0, 2, READ_ERROR},
        {"stray id with a size above 2600",
         prefixed({0x60, 0xEA, 0x29, 0x0A}, good.bytes()),
         0, 0, found},
        {"stray id with a wrong CRC",
         prefixed({0x60, 0xEA, 2, 0, 'x', 'y', 1, 2, 3, 4}, good.bytes()),
         0, 0, found},
        {"zero-size candidate first",
         prefixed({0x60, 0xEA, 0, 0, 0, 0, 0, 0}, good.bytes()),
         0, 2, BAD_HEADER},
        {"first header is the end marker", {0x60, 0xEA, 0, 0, 0, 0, 0, 0}, 0, 2, BAD_HEADER},
    };
    for (const Case& c : cases) {
        RunResult result = run(c.archive, {}, c.offset);
        EXPECT_EQ(result.status, c.status) << c.what;
        EXPECT_EQ(result.out, head() + c.tail) << c.what;
    }
}

TEST_F(StubTest, DamagedHeaders) {
    ArchiveWriter writer;
    writer.add_main_header("c\n");
    writer.add_stored_file("A", test::to_bytes("a"), STAMP);
    writer.add_end_marker();
    ArchiveWriter main_only;
    main_only.add_main_header("c\n");
    Bytes entry_damaged = writer.bytes();
    entry_damaged[main_only.bytes().size() + 4 + 30] ^= 0x20;  // the entry's name
    Bytes main_damaged = writer.bytes();
    main_damaged[4 + 30] ^= 1;          // a byte of the main header's basic header
    RunResult result = run(entry_damaged);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + "c\r\n\r\nHeader data error!\r\n");
    // The scan passes the main header over and takes the entry header for it; the next read
    // lands in the entry's data.
    result = run(main_damaged);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + BAD_HEADER);
}

TEST_F(StubTest, StoredDataCutShortDeletesThePartialFile) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("DONE", test::to_bytes("done"), STAMP);
    Header header;
    header.name = "CUT.BIN";
    header.compressed_size = 100000;  // more than the archive holds
    writer.add_entry(header, pattern(60000));
    RunResult result = run(writer.bytes());
    EXPECT_EQ(result.status, 2);
    // Two full pieces, then a third that comes up short.
    EXPECT_EQ(result.out, head() + extracting("DONE", 1) + "Extracting CUT.BIN      .." +
                              READ_ERROR);
    EXPECT_FALSE(test::path_exists(in_work("CUT.BIN")));
    EXPECT_EQ(test::read_file(in_work("DONE")), "done");
}

// A size of 2^31 or more is a count beyond the archive's end: the copy runs out of data, and
// a skip moves forward past the end, so the next header cannot be read.
TEST_F(StubTest, SizesOf2To31AndMore) {
    for (uint32_t size : {0x80000000u, 0xFFFFFFFFu}) {
        Header header;
        header.name = "HUGE";
        header.compressed_size = size;
        ArchiveWriter writer;
        writer.add_main_header("");
        writer.add_entry(header, pattern(1000));
        writer.add_end_marker();
        unlink(in_work("HUGE").c_str());
        RunResult result = run(writer.bytes());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, head() + "Extracting HUGE         " + READ_ERROR);
        EXPECT_FALSE(test::path_exists(in_work("HUGE")));

        test::write_file(in_work("HUGE"), "old");
        result = run(writer.bytes());
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, head() + skipped("File already exists. ", "HUGE") + READ_ERROR);
    }
}

TEST_F(StubTest, FullDiskDeletesThePartialFile) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("SMALL", test::to_bytes("small"), STAMP);
    writer.add_stored_file("BIG.BIN", pattern(200000), STAMP);
    writer.add_end_marker();
    test::RunOptions options;
    options.file_size_limit = 100000;
    RunResult result = run(writer.bytes(), {}, 0, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, head() + extracting("SMALL", 1) + "Extracting BIG.BIN      ..." +
                              "\r\nCan't write file!  Disk full?\r\n");
    EXPECT_FALSE(test::path_exists(in_work("BIG.BIN")));
    EXPECT_EQ(test::read_file(in_work("SMALL")), "small");
}

// Runs the self-extracting file with its stdout on a one-page pipe that already holds all but
// `written` bytes, so the child blocks in the write that follows its first `written` bytes of
// output until the test reads again. `while_blocked` runs at that point, whatever the load of
// the machine. Returns the child's output and sets its exit status (-1 for a signal).
std::string run_blocked(const std::string& sfx, const std::string& cwd, size_t written,
                        const std::function<void(pid_t)>& while_blocked, int& status) {
    int out[2];
    status = -1;
    if (pipe2(out, O_CLOEXEC) != 0) return "pipe failed";
    if (fcntl(out[1], F_SETPIPE_SZ, 4096) != 4096 || written >= 4096) return "no small pipe";
    std::string filler(4096 - written, '#');
    if (write(out[1], filler.data(), filler.size()) != static_cast<ssize_t>(filler.size()))
        return "filler not written";
    test::RunOptions options;
    options.cwd = cwd;
    options.stdout_handle = out[1];
    options.stderr_handle = 2;  // the stub writes none
    const pid_t child = test::start_program(sfx, {}, options).pid;
    close(out[1]);
    // Wait for the pipe to fill up; a child that ends before that is reported as it ended.
    int queued = 0;
    int wait_status = 0;
    bool ended = false;
    while (ioctl(out[0], FIONREAD, &queued) == 0 && queued < 4096) {
        if (waitpid(child, &wait_status, WNOHANG) == child) {
            ended = true;
            break;
        }
        usleep(1000);
    }
    if (!ended) while_blocked(child);
    std::string seen;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) seen.append(buffer, got);
    close(out[0]);
    if (!ended) waitpid(child, &wait_status, 0);
    if (WIFEXITED(wait_status)) status = WEXITSTATUS(wait_status);
    return seen.substr(filler.size());
}

// Ctrl-C while a large stored entry is written: the child sits in the write of a progress dot
// when the interrupt comes.
TEST_F(StubTest, CtrlCWhileWritingRemovesThePartialFile) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("DONE", test::to_bytes("done"), STAMP);
    writer.add_stored_file("BIG.BIN", pattern(20 * 26624), STAMP);
    writer.add_end_marker();
    sfx_ = test::write_sfx(dir_, writer.bytes());
    std::string before_break = head() + extracting("DONE", 1) + "Extracting BIG.BIN      ...";
    int status = 0;
    std::string output = run_blocked(sfx_, work(), before_break.size(),
                                     [](pid_t child) { kill(child, SIGINT); }, status);
    EXPECT_EQ(status, 1);
    // The break is seen at the poll before the fourth dot or, when the child already sits in
    // that dot's write, at the one after it.
    EXPECT_TRUE(output == before_break + "Ctl Break!\r\n" ||
                output == before_break + ".Ctl Break!\r\n")
        << output;
    EXPECT_FALSE(test::path_exists(in_work("BIG.BIN")));
    EXPECT_EQ(test::read_file(in_work("DONE")), "done");
    expect_mtime(in_work("DONE"), STAMP);
}

// The own file is renamed while the child is held in the last byte of its banner, after it
// took its own path and before it opens it: it still reads itself, not whatever the old path
// names now.
TEST_F(StubTest, OwnFileRenamedWhileStartingIsStillRead) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_end_marker();
    sfx_ = test::write_sfx(dir_, writer.bytes());
    int status = 0;
    std::string output = run_blocked(
        sfx_, work(), banner().size() - 1,
        [&](pid_t) {
            ASSERT_EQ(rename(sfx_.c_str(), (sfx_ + ".moved").c_str()), 0);
            test::write_file(sfx_, "not the archive");
        },
        status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, banner() + processing(sfx_) + summary(0));
}

// Run by a path of 512 characters or more, the stub reads itself, not a KOZAUTO.EXE of the
// current folder, and shows its path as far as it fits.
TEST_F(StubTest, OwnPathOf512CharactersOrMore) {
    std::string deep = dir_.path();
    while (deep.size() < 600) {
        deep.append(1, '/').append(100, 'p');  // g++ 12 under ASan: no "/" + string here
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("MINE", test::to_bytes("mine"), STAMP);
    writer.add_end_marker();
    const std::string sfx = test::write_sfx(dir_, writer.bytes());
    const std::string long_path = deep + "/sfx";
    ASSERT_EQ(rename(sfx.c_str(), long_path.c_str()), 0);
    test::write_file(in_work("KOZAUTO.EXE"), "not it");
    test::RunOptions options;
    options.cwd = work();
    RunResult result = test::run_program(long_path, {}, options);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, banner() + processing(long_path.substr(0, 511)) +
                              extracting("MINE", 1) + summary(1));
    EXPECT_EQ(test::read_file(in_work("MINE")), "mine");
}

// The Linux build's long options: a request (--help, --version, --list) replaces the run; a
// bad parameter still wins over each of them.
TEST_F(StubTest, HelpAndVersionPrintOnlyThemselves) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("A", test::to_bytes("a"), STAMP);
    writer.add_end_marker();
    RunResult help = run(writer.bytes(), {"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"-t", "-o", "-n", "-*", "TARGET/", "--target DIR", "--list",
                               "--quiet", "--help", "--version"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    EXPECT_EQ(help.out.find("KOZMINI"), std::string::npos) << "no banner";
    RunResult version = run(writer.bytes(), {"--version", "-t"});
    EXPECT_EQ(version.status, 0);
    std::string expected = test::read_file(KOZ_SOURCE_DIR "/VERSION");
    expected.erase(expected.find_last_not_of("\n") + 1);
    EXPECT_EQ(version.out, "kozmini " + expected + "\r\n");
    // --help outranks --version and --list, whatever their order.
    EXPECT_EQ(run(writer.bytes(), {"--list", "--help", "--version"}).out, help.out);
    EXPECT_FALSE(test::path_exists(in_work("A")));
}

TEST_F(StubTest, ListShowsSizeDateTimeAndNameOfEveryEntry) {
    ArchiveWriter writer;
    writer.add_main_header("not shown\n");
    writer.add_directory("DOCS", pack::dos_timestamp(1999, 12, 31, 23, 59, 58));
    writer.add_stored_file("DOCS\\READ ME.TXT", pattern(30000), STAMP);
    Bytes stream;
    Header packed = compressed_entry("a\x01" "b", pattern(70000, 3), 1, stream);
    writer.add_entry(packed, stream);
    writer.add_end_marker();
    RunResult result = run(writer.bytes(), {"--list"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "      Size Date       Time  Name\r\n"
              "         0 1999-12-31 23:59 DOCS/\r\n"
              "     30000 2023-07-14 09:26 DOCS/READ ME.TXT\r\n"
              "     70000 2024-01-02 03:04 a?b\r\n"
              "    100000                  3 entries\r\n");
    EXPECT_FALSE(test::path_exists(in_work("DOCS")));
    // A damaged archive stops the listing as it stops extraction.
    Bytes damaged = writer.bytes();
    const std::string name = "a\x01" "b";
    damaged[std::search(damaged.begin(), damaged.end(), name.begin(), name.end()) -
            damaged.begin()] ^= 0x20;
    RunResult bad = run(damaged, {"--list"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out.substr(bad.out.size() - 22), "\r\nHeader data error!\r\n");
    EXPECT_NE(bad.out.find("DOCS/READ ME.TXT\r\n"), std::string::npos);
}

TEST_F(StubTest, TargetOptionTakesAFolderWithOrWithoutSeparator) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("S\\F", test::to_bytes("f"), STAMP);
    writer.add_end_marker();
    for (std::string target : {"plain", "slash/", "back\\", "deep/er"}) {
        RunResult result = run(writer.bytes(), {"--target", target, "-o"});
        std::string shown = target;
        for (char& c : shown)
            if (c == '/') c = '\\';
        if (shown.back() != '\\') shown += '\\';
        EXPECT_EQ(result.status, 0) << target;
        EXPECT_EQ(result.out, head() + extracting(shown + "S\\F", 1) + summary(1)) << target;
        std::string folder = target;
        for (char& c : folder)
            if (c == '\\') c = '/';
        EXPECT_EQ(test::read_file(in_work(folder + "/S/F")), "f") << target;
    }
}

// --quiet keeps the lines that report a fault and moves them to standard error; the status is
// the run's own.
TEST_F(StubTest, QuietOptionPrintsOnlyErrorsOnStandardError) {
    Header header;
    header.name = "WRONG";
    header.timestamp = STAMP;
    Bytes data = test::to_bytes("data");
    header.compressed_size = header.original_size = 4;
    header.data_crc = pack::crc32(data) ^ 1;
    ArchiveWriter writer;
    writer.add_main_header("comment\n");
    writer.add_stored_file("A", test::to_bytes("a"), STAMP);
    writer.add_end_marker();
    ArchiveWriter damaged;
    damaged.add_main_header("");
    damaged.add_entry(header, data);
    damaged.add_end_marker();
    sfx_ = test::write_sfx(dir_, writer.bytes());
    test::RunOptions options;
    options.cwd = work();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    } cases[] = {
        {{"--quiet"}, 0, ""},
        {{"--quiet"}, 1, "File already exists. Skipped A\r\n"},
        {{"--quiet", "-n"}, 0, "File already exists. Skipped A\r\n"},
        {{"--quiet", "-*"}, 1, ""},
        {{"--quiet", "-x"}, 2, "\r\nBad parameter\r\nTry --help\r\n"},
    };
    for (const Case& c : cases) {
        RunResult result = test::run_program(sfx_, c.args, options);
        EXPECT_EQ(result.status, c.status) << c.args.size();
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
    EXPECT_EQ(test::read_file(in_work("A")), "a");
    sfx_ = test::write_sfx(dir_, damaged.bytes());
    RunResult result = test::run_program(sfx_, {"--quiet", "-t"}, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "WRONG Data error!\r\n\r\nFound error(s)!\r\n");
}

}  // namespace
}  // namespace koz
