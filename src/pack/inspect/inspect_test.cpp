// inspect_test.cpp - list, test and extract in-process: the core's fatal stop (an exception
// from the test process services) becomes an error line, and the core's state from one run
// does not leak into the next.
#include "pack/inspect/inspect.h"

#include <sstream>

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "pack/build/archive_writer.h"

namespace koz::pack {
namespace {

using test::TempDir;
using test::write_file;

void write_bytes(const std::string& path, const Bytes& bytes) {
    write_file(path, std::string(bytes.begin(), bytes.end()));
}

Bytes two_file_archive() {
    ArchiveWriter writer;
    writer.add_main_header("hello\n");
    writer.add_stored_file("a.txt", Bytes{'a'});
    writer.add_directory("d");
    writer.add_stored_file("d\\b.txt", Bytes{'b', 'b'});
    writer.add_end_marker();
    return writer.bytes();
}

TEST(Inspect, FatalStopsBecomeErrorLinesAndTheNextRunStartsClean) {
    TempDir dir;
    const std::string good = dir / "good.koz";
    const std::string bad = dir / "bad.koz";
    write_bytes(good, two_file_archive());
    Bytes damaged = two_file_archive();
    const size_t second = std::string(damaged.begin(), damaged.end()).find("a.txt");
    damaged[second] = 'A';  // the first entry's basic header no longer matches its CRC
    write_bytes(bad, damaged);

    for (int round = 0; round < 2; ++round) {
        std::ostringstream out;
        std::string error;
        EXPECT_EQ(test_archive(bad, false, out, error), STATUS_ERROR);
        EXPECT_EQ(error, bad + ": Header data error!");

        std::ostringstream good_out;
        error.clear();
        EXPECT_EQ(test_archive(good, false, good_out, error), STATUS_OK) << error;
        EXPECT_EQ(good_out.str(), "Archive: " + good +
                                      "\n"
                                      "    OK      a.txt\n"
                                      "    OK      d\n"
                                      "    OK      d/b.txt\n"
                                      "No errors: 3 entries tested.\n");
    }
}

TEST(Inspect, ExtractWritesThroughTheCoreAndCountsSkips) {
    TempDir dir;
    const std::string archive = dir / "x.koz";
    write_bytes(archive, two_file_archive());
    std::ostringstream out;
    std::string error;
    EXPECT_EQ(extract_archive(archive, dir / "out", {}, false, true, out, error), STATUS_OK)
        << error;
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(test::read_file(dir / "out/d/b.txt"), "bb");
    EXPECT_EQ(extract_archive(archive, dir / "out", {}, false, true, out, error), STATUS_SKIPPED);
    EXPECT_EQ(out.str(), "    skipped    " + dir / "out/a.txt" +
                             " (exists; -o overwrites)\n"
                             "    skipped    " +
                             dir / "out/d/b.txt" + " (exists; -o overwrites)\n");
}

EntryHeader entry(uint16_t method, uint16_t file_type, uint32_t packed, uint32_t original) {
    EntryHeader header{};
    header.method = method;
    header.file_type = file_type;
    header.compressed_size = static_cast<int32_t>(packed);
    header.original_size = static_cast<int32_t>(original);
    return header;
}

// The bomb mark at its edge: kozpack's best (2 GiB - 1 byte of zeros in 14852 bytes) stays
// unmarked, and so does anything up to 262144 times its data; a byte of data less marks it.
TEST(Inspect, TheBombMarkLiesAboveWhatKozpackMakes) {
    const struct {
        EntryHeader header;
        bool marked;
    } cases[] = {
        {entry(METHOD_COMPRESSED, 0, 14852, 0x7FFFFFFF), false},
        {entry(METHOD_COMPRESSED, 0, 8192, 0x7FFFFFFF), false},     // 262143.99 times
        {entry(METHOD_COMPRESSED, 0, 8191, 0x7FFFFFFF), true},
        {entry(METHOD_COMPRESSED, 0, 864, 0x7FFFFF00), true},       // a bomb as reported
        {entry(METHOD_COMPRESSED, 0, 1, MOST_HONEST_RATIO), false},
        {entry(METHOD_COMPRESSED, 0, 1, MOST_HONEST_RATIO + 1), true},
        {entry(METHOD_COMPRESSED, 0, 0, 1), true},
        {entry(METHOD_COMPRESSED, 0, 0, 0), false},
        {entry(METHOD_STORED, 0, 0, 0xFFFFFFFFu), false},           // copies what it has
        {entry(METHOD_COMPRESSED, FILE_TYPE_DIRECTORY, 0, 0xFFFFFFFFu), false},  // no data
    };
    for (const auto& c : cases)
        EXPECT_EQ(declares_beyond_honest_ratio(c.header), c.marked)
            << c.header.compressed_size << " -> " << c.header.original_size;
}

}  // namespace
}  // namespace koz::pack
