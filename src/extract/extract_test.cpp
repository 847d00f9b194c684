// extract_test.cpp - what extract_entry reports for each way an entry can go, and the counts
// and console line that come with it. Run in-process over an archive written by the test.
#include "extract/extract.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "archive/crc32.h"
#include "archive/reader.h"
#include "driver/driver.h"
#include "host/dos.h"
#include "koz_test_support.h"
#include "pack/build/archive_writer.h"

namespace koz {
namespace {

using pack::ArchiveWriter;
using pack::Bytes;
using pack::Header;

// One row of the table: a label, the entry's name, whether its stored CRC is spoiled, whether -t
// is on, and the expected outcome, error count, skip count and start of the printed text.
struct Case {
    const char* what;
    std::string name;
    bool corrupt_crc;
    bool test_only;
    EntryOutcome outcome;
    uint16_t errors, skips;
    const char* line;  // the start of what the entry printed
};

// SetUp works in a temporary directory holding EXISTS, which an entry must not overwrite without
// -o, and FILE, a plain file standing where an entry's folder would have to go.
class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_cwd_ = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
        test::write_file("EXISTS", "old");
        test::write_file("FILE", "a file, not a folder");
    }
    void TearDown() override {
        // Closes the archive if a run left it open before changing back to the saved directory.
        if (archive_handle > 0) dos_close_file(archive_handle);
        EXPECT_EQ(chdir(saved_cwd_), 0);
        free(saved_cwd_);
    }

    // One entry behind a main header, read up to its data; then extract_entry on it.
    EntryOutcome run(const Case& c, std::string& printed) {
        Bytes data = test::to_bytes("payload");
        Header header;
        header.name = c.name;
        header.compressed_size = header.original_size = static_cast<uint32_t>(data.size());
        // XOR with 1 flips the lowest bit of the stored CRC, so data_crc_matches fails while the
        // data itself is intact.
        header.data_crc = pack::crc32(data) ^ (c.corrupt_crc ? 1u : 0u);
        ArchiveWriter writer;
        writer.add_main_header("");
        writer.add_entry(header, data);
        writer.add_end_marker();
        test::write_file("archive", std::string(writer.bytes().begin(), writer.bytes().end()));

        reset_run_state();
        // reset_run_state does not build the CRC table, and extract_entry needs it when updating
        // running_crc.
        crc32_make_table();
        options.test_only = c.test_only;
        archive_handle = dos_open_file("archive", ACCESS_READ);
        EXPECT_GT(archive_handle, 0);
        EntryOutcome outcome = EntryOutcome::extracted;
        printed = test::capture_stdout([&] {
            // The first read_header consumes the main header and the second the entry's header,
            // which leaves the archive position at the entry's first data byte, as extract_entry
            // requires.
            read_header();
            read_header();
            outcome = extract_entry();
        });
        // Whatever became of the entry, its data is behind the archive position.
        EXPECT_EQ(read_header(), 0) << c.what;
        dos_close_file(archive_handle);
        archive_handle = 0;
        return outcome;
    }

    test::TempDir dir_;
    char* saved_cwd_ = nullptr;
};

TEST_F(ExtractTest, EachWayAnEntryCanGoHasItsOutcome) {
    const Case cases[] = {
        {"sound", "NEW", false, false, EntryOutcome::extracted, 0, 0, "Extracting NEW "},
        {"bad CRC", "BAD", true, false, EntryOutcome::data_error, 1, 0, "Extracting BAD "},
        {"bad CRC, testing", "BAD", true, true, EntryOutcome::data_error, 1, 0, "Extracting BAD "},
        {"existing", "EXISTS", false, false, EntryOutcome::skipped_existing, 0, 1,
         "File already exists. Skipped EXISTS"},
        {"existing, testing", "EXISTS", false, true, EntryOutcome::extracted, 0, 0,
         "Extracting EXISTS "},
        {"under a file", "FILE\\X", false, false, EntryOutcome::cannot_create, 1, 0,
         "Can't open file. Skipped FILE\\X"},
        {"unsafe", "..\\UP", false, false, EntryOutcome::unsafe_name, 1, 0,
         "Unsafe name. Skipped ..\\UP"},
    };
    for (const Case& c : cases) {
        std::string printed;
        EXPECT_EQ(run(c, printed), c.outcome) << c.what;
        // rfind with position 0 returns 0 only when printed starts with the expected line.
        EXPECT_EQ(printed.rfind(c.line, 0), 0u) << c.what << ": " << printed;
        EXPECT_EQ(totals.error_count, c.errors) << c.what;
        EXPECT_EQ(totals.skipped_count, c.skips) << c.what;
        // Handled entries are exactly those whose line starts with "Extracting"; refusals and
        // skips print a message first instead.
        EXPECT_EQ(was_handled(c.outcome), c.line[0] == 'E') << c.what;
    }
    // The skipped entry left the old EXISTS untouched, and -t wrote nothing over it. The sound
    // entry wrote its data to NEW.
    EXPECT_EQ(test::read_file("EXISTS"), "old");
    EXPECT_EQ(test::read_file("NEW"), "payload");
}

}  // namespace
}  // namespace koz
