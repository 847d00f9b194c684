// Tests of header decoding, run in-process on archive files written to a temporary folder:
// field positions, the name and comment limits, the bounds of a malformed basic header, the
// extended headers, and the fatal outcomes of read_header.
#include "archive/reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "archive/crc32.h"
#include "driver/driver.h"
#include "host/dos.h"
#include "koz_test_support.h"
#include "pack/build/archive_writer.h"
#include "test_process.h"

namespace koz {
namespace {

using pack::ArchiveWriter;
using pack::Bytes;
using pack::Header;

// SetUp clears the shared run state so that entry_header, the options and the counters of an
// earlier test cannot leak into this one. It also fills the CRC table, which the header check of
// read_header needs for its "Header data error!" outcome.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_run_state();
        crc32_make_table();
    }
    // Only a positive handle is closed, and the handle is set back to 0, which is the value the
    // fixture treats as "no archive open".
    void TearDown() override {
        if (archive_handle > 0) close(archive_handle);
        archive_handle = 0;
    }
    // Writes the bytes as a file and opens it as the archive, at offset 0.
    void open_archive(const Bytes& bytes) {
        // Each call writes to the same name, so in a loop every case replaces the archive of the
        // case before it.
        std::string path = dir_ / "archive";
        test::write_file(path, std::string(bytes.begin(), bytes.end()));
        // The archive is read from offset 0, so every position() checked below is an offset into
        // exactly these bytes.
        archive_handle = dos_open_file(path.c_str(), ACCESS_READ);
        ASSERT_GT(archive_handle, 0);
    }
    // The current offset of the archive handle, used to check where read_header left the reader
    // after a header.
    off_t position() const { return lseek(archive_handle, 0, SEEK_CUR); }

    test::TempDir dir_;
};

TEST_F(ReaderTest, DecodesEveryFieldAtItsFixedPosition) {
    Header header;
    // With a fixed part of 40, bytes 28..39 are skipped and the name starts at byte 40. The header
    // size is then 40 + 13 ("DIR\\FILE.TXT" and its zero) + 10 ("a comment" and its zero) = 63.
    header.fixed_size = 40;  // fields stay at bytes 0..27; only the name moves
    header.flags = 0x01;
    header.method = 7;
    header.file_type = 3;
    header.timestamp = 0x5A2B6C1Du;
    header.compressed_size = 0x80000001u;
    header.original_size = 1234567;
    header.data_crc = 0xDEADBEEFu;
    header.attributes = 0xFF21;
    header.name = "DIR\\FILE.TXT";
    header.comment = "a comment";
    ArchiveWriter writer;
    writer.add_header(header);
    // One data byte after the header lets the test check that read_header stops exactly in front
    // of it, at size - 1.
    writer.add_bytes({0xAA});
    open_archive(writer.bytes());

    ASSERT_EQ(read_header(), 1);
    const EntryHeader& e = entry_header;
    EXPECT_EQ(e.header_size, 40 + 13 + 10);
    EXPECT_EQ(e.fixed_size, 40);
    EXPECT_EQ(e.flags, 0x01);
    EXPECT_EQ(e.method, 7);
    EXPECT_EQ(e.file_type, 3);
    EXPECT_EQ(e.timestamp, 0x5A2B6C1Du);
    // The compressed size is kept as a signed 32-bit value, so 0x80000001 reads back negative with
    // its bits unchanged.
    EXPECT_EQ(e.compressed_size, static_cast<int32_t>(0x80000001u));
    EXPECT_EQ(e.original_size, 1234567);
    EXPECT_EQ(e.data_crc, 0xDEADBEEFu);
    EXPECT_EQ(e.attributes, 0xFF21);
    // The stored header CRC is the CRC-32 of the basic header's bytes as the writer built them.
    EXPECT_EQ(e.header_crc, pack::crc32(pack::basic_header(header)));
    EXPECT_STREQ(e.name, "DIR\\FILE.TXT");
    EXPECT_STREQ(e.comment, "a comment");
    EXPECT_EQ(position(), static_cast<off_t>(writer.bytes().size() - 1));  // at the data
}

// Each case is one archive: '/' turns into '\' only under FLAG_FORWARD_SLASHES. A 600-character
// name keeps 511 characters while the comment after it is still found. Names and comments at
// exactly 511 and 2047 characters are kept whole. A comment past 2047 characters is cut to 2047.
TEST_F(ReaderTest, NameAndCommentTexts) {
    struct Case {
        std::string name;
        uint8_t flags;
        std::string comment;
        std::string kept_name;
        std::string kept_comment;
    } cases[] = {
        {"A/B\\C", FLAG_FORWARD_SLASHES, "", "A\\B\\C", ""},
        {"A/B\\C", 0, "x", "A/B\\C", "x"},  // without the flag '/' stays
        {std::string(600, 'n'), 0, "after", std::string(511, 'n'), "after"},
        {std::string(511, 'm'), 0, std::string(2047, 'c'), std::string(511, 'm'),
         std::string(2047, 'c')},
        {"", 0, std::string(2100 - 31, 'c'), "", std::string(2047, 'c')},
    };
    for (const Case& c : cases) {
        Header header;
        header.name = c.name;
        header.flags = c.flags;
        header.comment = c.comment;
        ArchiveWriter writer;
        writer.add_header(header);
        open_archive(writer.bytes());
        ASSERT_EQ(read_header(), 1);
        EXPECT_EQ(std::string(entry_header.name), c.kept_name);
        EXPECT_EQ(std::string(entry_header.comment), c.kept_comment);
        close(archive_handle);
    }
}

// Basic headers that break the layout: nothing outside the header's own bytes may be taken.
TEST_F(ReaderTest, MalformedBasicHeadersStayInsideTheirBytes) {
    // A basic header of 30 zero bytes with only its fixed_size byte set. Added raw, it gets no
    // name or comment zeros from the writer, so each case decides where its texts end.
    auto fixed_part = [](uint8_t fixed_size) {
        Bytes basic(30, 0);
        basic[HDR_FIXED_SIZE] = fixed_size;
        return basic;
    };
    struct Case {
        const char* what;
        Bytes basic;
        std::string name;
        std::string comment;
    } cases[] = {
        {"name without its zero", [&] { Bytes b = fixed_part(30); b.insert(b.end(), {'A', 'B'}); return b; }(), "AB", ""},
        {"comment without its zero", [&] { Bytes b = fixed_part(30); b.insert(b.end(), {'A', 0, 'C', 'D'}); return b; }(), "A", "CD"},
        {"fixed_size at the end", [&] { Bytes b = fixed_part(32); b.insert(b.end(), {'X', 'Y'}); return b; }(), "", ""},
        {"fixed_size beyond the end", fixed_part(200), "", ""},
        {"name up to the last byte", [&] { Bytes b = fixed_part(30); b.insert(b.end(), {'N', 0}); return b; }(), "N", ""},
    };
    for (const Case& c : cases) {
        // A previous header fills the buffer with text the malformed one must not pick up.
        Header filler;
        filler.name = std::string(300, 'f');
        filler.comment = std::string(300, 'g');
        ArchiveWriter writer;
        writer.add_header(filler);
        // The CRC is computed over the malformed bytes themselves, so the header passes the data
        // check and only its layout is tested.
        writer.add_raw_header(c.basic, pack::crc32(c.basic));
        open_archive(writer.bytes());
        // The first read consumes the filler; the second one, checked below, reads the malformed
        // header.
        ASSERT_EQ(read_header(), 1);
        ASSERT_EQ(read_header(), 1) << c.what;
        EXPECT_EQ(std::string(entry_header.name), c.name) << c.what;
        EXPECT_EQ(std::string(entry_header.comment), c.comment) << c.what;
        close(archive_handle);
    }
}

TEST_F(ReaderTest, FieldsBeyondAShortHeaderReadAsZero) {
    Header full;
    full.timestamp = 0x11111111;
    full.compressed_size = 0x22222222;
    full.data_crc = 0x33333333;
    full.attributes = 0x4444;
    // fixed_size 12 and, at HDR_TIMESTAMP, the little-endian bytes of 0x12345678. Every later
    // field (compressed size at 12, data CRC at 20, attributes at 26) lies past the header's end.
    // Each must read as 0, not as the 0x2222... values the full header left in the buffer.
    Bytes short_basic = {12, 0, 0, 0, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};  // 12 bytes
    ArchiveWriter writer;
    writer.add_header(full);
    writer.add_raw_header(short_basic, pack::crc32(short_basic));
    open_archive(writer.bytes());
    ASSERT_EQ(read_header(), 1);
    ASSERT_EQ(read_header(), 1);
    EXPECT_EQ(entry_header.header_size, 12);
    EXPECT_EQ(entry_header.timestamp, 0x12345678u);
    EXPECT_EQ(entry_header.compressed_size, 0);
    EXPECT_EQ(entry_header.data_crc, 0u);
    EXPECT_EQ(entry_header.attributes, 0);
    EXPECT_STREQ(entry_header.name, "");
}

TEST_F(ReaderTest, ExtendedHeadersArePassedOverUntested) {
    Header header;
    header.name = "F";
    // Two extended headers whose stored CRCs do not match their data: a 1-byte one and a 700-byte
    // one. They are skipped without a check, and the reader ends at the 4 data bytes, size - 4.
    header.extended = {{Bytes(1, 0x55), 0x12345678}, {Bytes(700, 0x66), 0}};
    ArchiveWriter writer;
    writer.add_header(header);
    writer.add_bytes({'D', 'A', 'T', 'A'});
    open_archive(writer.bytes());
    ASSERT_EQ(read_header(), 1);
    EXPECT_EQ(position(), static_cast<off_t>(writer.bytes().size() - 4));
    EXPECT_STREQ(entry_header.name, "F");
}

// The tagged header is taken only whole and sound; every other form of it is passed over like
// any extended header, and the position lands on the entry's data either way.
TEST_F(ReaderTest, TaggedUnixHeaderIsTakenOnlyWhenSound) {
    const pack::ExtendedHeader sound =
        pack::unix_meta_header(0100755, -5000000001, 123456789, 1000, 2000);
    // Each variant below changes one thing and, except for bad_crc, recomputes the CRC, so that
    // only the intended defect remains. long_one has 29 bytes and short_one 27 against
    // UNIX_META_SIZE 28; other_tag changes the first tag byte.
    pack::ExtendedHeader bad_crc = sound;
    bad_crc.crc ^= 1;
    pack::ExtendedHeader long_one = sound;   // a byte more: not this header's size
    long_one.data.push_back(0);
    long_one.crc = pack::crc32(long_one.data);
    pack::ExtendedHeader short_one = sound;  // a byte less
    short_one.data.pop_back();
    short_one.crc = pack::crc32(short_one.data);
    pack::ExtendedHeader other_tag = sound;  // someone else's header of the same size
    other_tag.data[0] = 'X';
    other_tag.crc = pack::crc32(other_tag.data);
    const pack::ExtendedHeader foreign{Bytes(5, 0x77), 0};

    struct Case {
        const char* what;
        std::vector<pack::ExtendedHeader> extended;
        bool taken;
    };
    const Case cases[] = {
        {"sound", {sound}, true},
        {"sound, among others", {foreign, sound, foreign}, true},
        {"wrong CRC", {bad_crc}, false},
        {"one byte long", {long_one}, false},
        {"one byte short", {short_one}, false},
        {"other tag", {other_tag}, false},
        {"none", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Reset per case so that has_unix_meta of the previous case does not count. Within one
        // archive, the sound header of "before" checks the same carry-over between entries.
        reset_run_state();
        Header header;
        header.name = "F";
        header.extended = c.extended;
        ArchiveWriter writer;
        // A sound header before it: whatever it left must not count for the next entry.
        Header before;
        before.name = "E";
        before.extended = {sound};
        writer.add_header(before);
        writer.add_header(header);
        writer.add_bytes({'D', 'A', 'T', 'A'});
        open_archive(writer.bytes());
        ASSERT_EQ(read_header(), 1);
        ASSERT_EQ(read_header(), 1);
        EXPECT_STREQ(entry_header.name, "F");
        EXPECT_EQ(position(), static_cast<off_t>(writer.bytes().size() - 4));
        // Only the "sound" cases read 1; each other variant must leave 0, even though the entry
        // before it had the tagged header.
        EXPECT_EQ(entry_header.has_unix_meta, c.taken ? 1 : 0);
        if (c.taken) {
            const UnixMeta& meta = entry_header.unix_meta;
            EXPECT_EQ(meta.mode, 0100755u);
            EXPECT_EQ(meta.seconds, -5000000001);
            EXPECT_EQ(meta.nanoseconds, 123456789u);
            EXPECT_EQ(meta.owner, 1000u);
            EXPECT_EQ(meta.group, 2000u);
        }
        close(archive_handle);
        // Zeroed after the close so that the next case, and TearDown, do not close it a second
        // time.
        archive_handle = 0;
    }
}

TEST_F(ReaderTest, EndMarkerKeepsThePreviousHeader) {
    Header header;
    header.name = "KEPT";
    header.data_crc = 99;
    ArchiveWriter writer;
    writer.add_header(header);
    writer.add_end_marker();
    open_archive(writer.bytes());
    ASSERT_EQ(read_header(), 1);
    // An end marker makes read_header return 0 and leaves entry_header as the last entry had it.
    // The kept size is 30 + 5 ("KEPT" and its zero) + 1 (the empty comment's zero) = 36.
    EXPECT_EQ(read_header(), 0);
    EXPECT_STREQ(entry_header.name, "KEPT");
    EXPECT_EQ(entry_header.data_crc, 99u);
    EXPECT_EQ(entry_header.header_size, 30 + 5 + 1);
}

TEST_F(ReaderTest, FatalHeaders) {
    // A comment of size - 32 characters gives a basic header of exactly size bytes: 30 fixed, 1
    // for the empty name's zero, size - 32 characters, 1 for the comment's zero. sized(40) has 8
    // comment characters.
    auto sized = [](size_t size) {
        Header header;
        header.comment = std::string(size - 32, 'c');
        return pack::basic_header(header);
    };
    Bytes good = sized(40);
    struct Case {
        const char* what;
        Bytes archive;
        int status;
        const char* message;
    } cases[] = {
        {"no header id", {0x61, 0xEA, 0, 0}, 2, "Bad archive header"},
        {"size 2601", [&] { ArchiveWriter w; w.add_raw_header(sized(2601), pack::crc32(sized(2601))); return w.bytes(); }(), 2, "Bad archive header"},
        {"wrong CRC", [&] { ArchiveWriter w; w.add_raw_header(good, pack::crc32(good) ^ 1); return w.bytes(); }(), 2, "Header data error!"},
        {"cut in the size word", {0x60, 0xEA, 40}, 2, "Can't read file!  Damaged file?"},
        {"cut in the basic header", [&] { ArchiveWriter w; w.add_raw_header(good, pack::crc32(good)); Bytes b = w.bytes(); b.resize(20); return b; }(), 2, "Can't read file!  Damaged file?"},
        {"cut in the extended list", [&] { ArchiveWriter w; w.add_raw_header(good, pack::crc32(good)); Bytes b = w.bytes(); b.pop_back(); return b; }(), 2, "Can't read file!  Damaged file?"},
        {"extended header past the end", [&] { ArchiveWriter w; w.add_raw_header(good, pack::crc32(good), {{Bytes(10, 1), 0}}); Bytes b = w.bytes(); b.erase(b.end() - 8, b.end()); return b; }(), 2, "Can't read file!  Damaged file?"},
    };
    // Cases: 0x61 instead of 0x60 fails the header id. 2601 is one past MAX_HEADER_SIZE. A flipped
    // CRC bit fails the data check. The remaining archives end inside the size word, the basic
    // header or the extended headers, and end the run as a failed read.
    for (const Case& c : cases) {
        open_archive(c.archive);
        // run_captured runs read_header where a fatal end can be observed. The exit status and
        // output are recorded; the message sits between two CRLFs.
        test::Outcome outcome = test::run_captured([] { return int(read_header()); });
        EXPECT_EQ(outcome.status, c.status) << c.what;
        EXPECT_EQ(outcome.out, std::string("\r\n") + c.message + "\r\n") << c.what;
        close(archive_handle);
    }
}

TEST_F(ReaderTest, LargestHeaderIsAccepted) {
    Header header;
    // A comment of 2600 - 32 = 2568 characters makes the basic header exactly 2600 bytes. It is
    // accepted, and the comment is still cut to 2047.
    header.comment = std::string(MAX_HEADER_SIZE - 32, 'c');
    ArchiveWriter writer;
    writer.add_header(header);
    open_archive(writer.bytes());
    ASSERT_EQ(read_header(), 1);
    EXPECT_EQ(entry_header.header_size, MAX_HEADER_SIZE);
    EXPECT_EQ(std::string(entry_header.comment), std::string(2047, 'c'));
}

TEST_F(ReaderTest, AFailedReadNeverPassesTheHeaderTest) {
    // A directory opens for reading but every read of it fails.
    archive_handle = static_cast<int16_t>(open(dir_.path().c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_GT(archive_handle, 0);
    // The read of the directory fails, so read_with_crc must end the run with the read message.
    // The CRC of whatever header_buffer already holds must never be compared.
    test::Outcome outcome =
        test::run_captured([] { return int(read_with_crc(header_buffer, 10)); });
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "\r\nCan't read file!  Damaged file?\r\n");
}

}  // namespace
}  // namespace koz

namespace koz {
namespace {

// The summary beyond the signed 16-bit range: counts print as they are up to 65535, where
// the counter stops.
TEST_F(ReaderTest, SummaryCountsPast32767) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_directory("D1");
    writer.add_directory("D2");
    writer.add_end_marker();
    // 5000 zeros put the main header at ARCHIVE_SCAN_FIRST, the first offset the scan tries.
    Bytes file(ARCHIVE_SCAN_FIRST, 0);
    file.insert(file.end(), writer.bytes().begin(), writer.bytes().end());
    std::string path = dir_ / "own.exe";
    test::write_file(path, std::string(file.begin(), file.end()));

    struct Case {
        uint16_t before;
        const char* shown;
    } cases[] = {{32766, "32768"}, {65533, "65535"}, {65534, "65535"}, {65535, "65535"}};
    for (const Case& c : cases) {
        reset_run_state();
        // process_archive reads the file named by own_path, so each run finds the archive written
        // above.
        strcpy(own_path, path.c_str());
        options.test_only = 1;  // nothing is written; both entries still count
        totals.extracted_count = c.before;
        test::Outcome outcome = test::run_captured([] { process_archive(); return 0; });
        std::string tail = std::string("\r\nExtracted ") + c.shown + " file(s)\r\n";
        ASSERT_GE(outcome.out.size(), tail.size());
        // Only the last line is compared: the summary line that ends the output.
        EXPECT_EQ(outcome.out.substr(outcome.out.size() - tail.size()), tail) << c.before;
    }
}

}  // namespace
}  // namespace koz

namespace koz {
namespace {

// The scan cases that need the archive close to offset 5000, run in-process on an own file of
// zeros and an archive, whatever the size of the built stub.
TEST_F(ReaderTest, ScanOfAnOwnFileThatStartsEarly) {
    ArchiveWriter early;
    early.add_main_header("main comment\n");  // begins before the range, ends inside it
    Header entry;
    entry.name = "E";
    entry.comment = "entry comment\n";
    Bytes data(40, 0x11);
    entry.compressed_size = 40;
    entry.data_crc = pack::crc32(data);
    early.add_entry(entry, data);
    early.add_end_marker();
    struct Case {
        const char* what;
        size_t zeros;
        Bytes archive;
        std::string tail;
    } cases[] = {
        {"5000 bytes", 5000, {}, "\r\nCan't read file!  Damaged file?\r\n"},
        {"5001 bytes", 5001, {}, "\r\nCan't read file!  Damaged file?\r\n"},
        {"archive from 4990", 4990, early.bytes(),
         "entry comment\r\n\r\nBad archive header\r\n"},
    };
    for (const Case& c : cases) {
        // The own file is the given count of zero bytes with the archive, if any, right behind
        // them.
        Bytes file(c.zeros, 0);
        file.insert(file.end(), c.archive.begin(), c.archive.end());
        std::string path = dir_ / "own.exe";
        test::write_file(path, std::string(file.begin(), file.end()));
        reset_run_state();
        strcpy(own_path, path.c_str());
        test::Outcome outcome = test::run_captured([] { process_archive(); return 0; });
        EXPECT_EQ(outcome.status, 2) << c.what;
        EXPECT_EQ(outcome.out, "Processing archive: " + path + "\r\n" + c.tail) << c.what;
    }
}

}  // namespace
}  // namespace koz
