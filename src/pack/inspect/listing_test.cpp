// listing_test.cpp - kozpack list over a small archive: the whole table and the whole JSON
// document, folders, a comment and the bomb mark included.
#include <sstream>

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "pack/build/archive_writer.h"
#include "pack/inspect/inspect.h"

namespace koz::pack {
namespace {

using test::TempDir;

// A stored file, a folder, and a compressed entry whose 40 bytes of data declare 4 GB: more
// than they can produce.
std::string small_archive(const TempDir& dir) {
    // Builds the archive in memory through ArchiveWriter, so the test needs no packed fixture on
    // disk.
    ArchiveWriter writer;
    writer.add_main_header("notes\n");
    // Stored, so the listing's size is its packed size: 4 of 4, ratio (4*100 + 2) / 4 = 100%.
    writer.add_stored_file("a.txt", Bytes{'a', 'b', 'c', 'd'},
                           dos_timestamp(2024, 7, 1, 12, 30, 4));
    // A folder shows zero sizes, a "-" ratio, a CRC of 00000000 and a trailing slash, and counts
    // as a folder rather than a file in the totals.
    writer.add_directory("d", dos_timestamp(2024, 7, 1, 12, 0, 0));
    // A raw header lets the declared sizes and CRC be set freely, beyond anything the packer would
    // write.
    Header bomb;
    // The stored backslash is listed as "d/bomb".
    bomb.name = "d\\bomb";
    // Method 1 prints as "lz77".
    bomb.method = 1;
    bomb.timestamp = dos_timestamp(2024, 7, 1, 12, 0, 2);
    bomb.compressed_size = 40;
    // 40 bytes declaring 0xFFFFFFFF is far past the honest ratio, so the entry gets the bomb mark;
    // its ratio rounds to (4000 + 2147483647) / 4294967295 = 0%.
    bomb.original_size = 0xFFFFFFFFu;
    // List passes over the data unread, so this CRC is printed as given and never checked.
    bomb.data_crc = 0x12345678;
    // ATTR_READ_ONLY shows as "R....".
    bomb.attributes = ATTR_READ_ONLY;
    // 2024-07-01 10:30:04.5 UTC, rw-r----- for 1000:100
    bomb.extended.push_back(unix_meta_header(0100640, 1719829804, 500000000, 1000, 100));
    // The 40 zero bytes are skipped by list and never expanded.
    writer.add_entry(bomb, Bytes(40, 0));
    writer.add_end_marker();
    const std::string path = dir / "x.koz";
    test::write_file(path, std::string(writer.bytes().begin(), writer.bytes().end()));
    return path;
}

TEST(Listing, WholeTable) {
    TempDir dir;
    const std::string archive = small_archive(dir);
    std::ostringstream out;
    std::string error;
    ASSERT_EQ(list_archive(archive, ListFormat::text, out, error), STATUS_OK) << error;
    // Totals add every row: 4 + 0 + 4294967295 = 4294967299 bytes and 4 + 0 + 40 = 44 packed,
    // which rounds to 0%.
    EXPECT_EQ(out.str(),
              "Archive: " + archive +
                  "\n"
                  "Comment:\n"
                  "notes\n"
                  "      Size     Packed Ratio Method Date       Time     Attr  CRC-32   Name\n"
                  "---------- ---------- ----- ------ ---------- -------- ----- -------- ----\n"
                  "         4          4  100% stored 2024-07-01 12:30:04 ....A ed82cd11 a.txt\n"
                  "         0          0     - folder 2024-07-01 12:00:00 ...D. 00000000 d/\n"
                  "4294967295         40    0% lz77   2024-07-01 12:00:02 R.... 12345678 d/bomb"
                  "  (!) declared size beyond what kozpack makes of that much data\n"
                  "                                  2024-07-01 10:30:04.500000000 +0000"
                  " -rw-r----- 0640 1000:100\n"
                  "---------- ---------- -----                                          ----\n"
                  "4294967299         44    0%                                          "
                  "2 files, 1 folder\n");
}

TEST(Listing, WholeJson) {
    TempDir dir;
    const std::string archive = small_archive(dir);
    std::ostringstream out;
    std::string error;
    ASSERT_EQ(list_archive(archive, ListFormat::json, out, error), STATUS_OK) << error;
    // JSON keeps the folder's method as "stored" where the table says "folder", and only the third
    // entry carries "unix" and "beyond_data".
    EXPECT_EQ(out.str(),
              "{\"archive\": \"" + archive +
                  "\", \"offset\": 0, \"comment\": \"notes\\n\",\n"
                  " \"entries\": [\n"
                  "  {\"name\": \"a.txt\", \"type\": \"file\", \"size\": 4, \"packed\": 4, "
                  "\"method\": \"stored\", \"modified\": \"2024-07-01T12:30:04\", "
                  "\"attributes\": \"....A\", \"crc32\": \"ed82cd11\"},\n"
                  "  {\"name\": \"d\", \"type\": \"folder\", \"size\": 0, \"packed\": 0, "
                  "\"method\": \"stored\", \"modified\": \"2024-07-01T12:00:00\", "
                  "\"attributes\": \"...D.\", \"crc32\": \"00000000\"},\n"
                  "  {\"name\": \"d/bomb\", \"type\": \"file\", \"size\": 4294967295, "
                  "\"packed\": 40, \"method\": \"lz77\", \"modified\": \"2024-07-01T12:00:02\", "
                  "\"attributes\": \"R....\", \"crc32\": \"12345678\", \"unix\": {\"mode\": "
                  "\"0640\", \"modified\": \"2024-07-01T10:30:04.500000000Z\", \"owner\": 1000, "
                  "\"group\": 100}, \"beyond_data\": true}\n"
                  "]}\n");
}

}  // namespace
}  // namespace koz::pack
