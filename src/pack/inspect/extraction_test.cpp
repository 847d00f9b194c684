// extraction_test.cpp - test and extract in-process: the core's fatal stop (an exception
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

// The folders one extraction made are not taken on trust by the next: here they are gone in
// between, and must be made again.
TEST(Inspect, SecondExtractionMakesTheFoldersThatTheFirstMadeAgain) {
    TempDir dir;
    const std::string archive = dir / "x.koz";
    write_bytes(archive, two_file_archive());
    for (int round = 0; round < 2; ++round) {
        test::remove_tree(dir / "out");
        std::ostringstream out;
        std::string error;
        EXPECT_EQ(extract_archive(archive, dir / "out", {}, false, false, out, error), STATUS_OK)
            << "round " << round << ": " << error << "\n" << out.str();
        EXPECT_EQ(test::read_file(dir / "out/a.txt"), "a") << "round " << round;
        EXPECT_EQ(test::read_file(dir / "out/d/b.txt"), "bb") << "round " << round;
    }
}

}  // namespace
}  // namespace koz::pack
