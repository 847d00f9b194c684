// placement_test.cpp - the replayed scan against the stub's acceptance rules, and the choice
// of an archive offset behind a stub whose tail would pass the header tests.
#include "pack/build/placement.h"

#include <gtest/gtest.h>

#include "kozpack_support.h"
#include "pack/build/archive_writer.h"

namespace koz::pack {
namespace {

uint32_t load32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

using test::bytes_with_crc;

Bytes small_archive(const std::string& comment = "") {
    ArchiveWriter writer;
    writer.add_main_header(comment);
    writer.add_stored_file("a.txt", Bytes{'h', 'i'});
    writer.add_end_marker();
    return writer.bytes();
}

TEST(BytesWithCrc, GivesTheAskedCrc) {
    for (uint32_t target : {0u, 1u, 0xDEADBEEFu, 0x0029EA60u, 0xFFFFFFFFu})
        EXPECT_EQ(crc32(bytes_with_crc(target)), target);
}

TEST(HeaderPasses, FollowsTheStubsTests) {
    const Bytes archive = small_archive("note\n");
    bool ran_out = true;
    EXPECT_TRUE(header_passes(archive.data(), archive.size(), 0, &ran_out));
    EXPECT_FALSE(ran_out);

    Bytes broken = archive;
    broken[10] ^= 1;  // inside the basic header: the CRC no longer matches
    EXPECT_FALSE(header_passes(broken.data(), broken.size(), 0, &ran_out));
    EXPECT_FALSE(ran_out);

    // Id, a zero size and a zero CRC pass: the CRC of no bytes is 0.
    const Bytes empty_header = {0x60, 0xEA, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(header_passes(empty_header.data(), empty_header.size(), 0, &ran_out));

    // The size limit is 2600, checked before anything else is read.
    Bytes big(2600 + 8, 0);
    big[0] = 0x60, big[1] = 0xEA, big[2] = 2600 & 0xFF, big[3] = 2600 >> 8;
    const uint32_t crc = crc32(big.data() + 4, 2600);
    for (int i = 0; i < 4; ++i) big[2604 + i] = static_cast<uint8_t>(crc >> (8 * i));
    EXPECT_TRUE(header_passes(big.data(), big.size(), 0, &ran_out));
    big[2] = 2601 & 0xFF;
    EXPECT_FALSE(header_passes(big.data(), big.size(), 0, &ran_out));
    EXPECT_FALSE(ran_out);
}

TEST(HeaderPasses, ReportsWhereTheFileEndsUnderARead) {
    const Bytes archive = small_archive();
    bool ran_out = false;
    EXPECT_FALSE(header_passes(archive.data(), 1, 0, &ran_out));
    EXPECT_TRUE(ran_out);
    EXPECT_FALSE(header_passes(archive.data(), 3, 0, &ran_out));
    EXPECT_TRUE(ran_out);
    EXPECT_FALSE(header_passes(archive.data(), 20, 0, &ran_out));  // CRC behind the end
    EXPECT_TRUE(ran_out);
    // A word that is not the id is decided by its two bytes alone.
    const Bytes other = {0x61, 0xEA};
    EXPECT_FALSE(header_passes(other.data(), other.size(), 0, &ran_out));
    EXPECT_FALSE(ran_out);
}

TEST(ScanForArchive, TakesTheFirstPassingOffsetFrom5000To8999) {
    const Bytes archive = small_archive();
    struct Case {
        size_t offset;
        ScanOutcome outcome;
        int32_t found;
    };
    const Case cases[] = {
        {5000, ScanOutcome::found, 5000},
        {8999, ScanOutcome::found, 8999},
        {9000, ScanOutcome::not_found, 9000},
        {4999, ScanOutcome::found, -1},  // the archive's first entry header is taken instead
    };
    for (const Case& c : cases) {
        const Bytes file = make_sfx(Bytes(100, 'x'), c.offset, archive);
        const ScanResult result = scan_for_archive(file.data(), file.size());
        EXPECT_EQ(result.outcome, c.outcome) << c.offset;
        if (c.found >= 0)
            EXPECT_EQ(result.offset, c.found) << c.offset;
        else
            EXPECT_GT(result.offset, static_cast<int32_t>(c.offset)) << c.offset;
    }
    // A file that ends inside the range stops the scan as the stub's failed read does.
    const Bytes short_file(5001, 0);
    EXPECT_EQ(scan_for_archive(short_file.data(), short_file.size()).outcome, ScanOutcome::ran_out);
}

TEST(ChooseArchiveOffset, PlainStubsPutTheArchiveAtMax5000AndStubSize) {
    const Bytes archive = small_archive();
    EXPECT_EQ(choose_archive_offset(Bytes(1234, 0x90), archive.data(), archive.size()), 5000);
    EXPECT_EQ(choose_archive_offset(Bytes(6001, 0x90), archive.data(), archive.size()), 6001);
    EXPECT_EQ(choose_archive_offset(Bytes(9000, 0x90), archive.data(), archive.size()), -1);
}

TEST(ChooseArchiveOffset, MovesTheArchivePastATailThatWouldPass) {
    const Bytes archive = small_archive();
    // The tail is a header of 4 bytes whose stored CRC is the archive's first 4 bytes: behind
    // the stub as it stands, the stub would take the tail for the main header.
    Bytes stub(5000, 'x');
    const Bytes tail = {0x60, 0xEA, 4, 0};
    stub.insert(stub.end(), tail.begin(), tail.end());
    const Bytes forged = bytes_with_crc(load32(archive.data()));
    stub.insert(stub.end(), forged.begin(), forged.end());
    const Bytes as_is = make_sfx(stub, stub.size(), archive);
    ASSERT_EQ(scan_for_archive(as_is.data(), as_is.size()).offset, 5000);

    const int32_t offset = choose_archive_offset(stub, archive.data(), archive.size());
    EXPECT_EQ(offset, 5009);
    const Bytes moved = make_sfx(stub, static_cast<size_t>(offset), archive);
    const ScanResult result = scan_for_archive(moved.data(), moved.size());
    EXPECT_EQ(result.outcome, ScanOutcome::found);
    EXPECT_EQ(result.offset, 5009);
}

TEST(ChooseArchiveOffset, FailsWhenTheStubHoldsAWholePassingHeader) {
    const Bytes archive = small_archive();
    Bytes stub(6000, 'x');
    const Bytes header = {0x60, 0xEA, 0, 0, 0, 0, 0, 0};
    stub.insert(stub.end(), header.begin(), header.end());
    EXPECT_EQ(choose_archive_offset(stub, archive.data(), archive.size()), -1);
}

}  // namespace
}  // namespace koz::pack
