// create_test.cpp - create_archive in-process: the bytes it writes, its refusals and their
// exact messages, and that a failure leaves nothing behind.
#include "pack/build/create.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/format.h"
#include "koz_test_support.h"
#include "pack/build/archive_writer.h"

namespace koz::pack {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

struct Created {
    bool ok;
    std::string error;
    CreateSummary summary;
};

Created create(const std::vector<InputPath>& paths, const CreateOptions& options) {
    Created result;
    // The warnings are dropped; only the result, error and summary are kept.
    std::vector<std::string> warnings;
    result.ok = create_archive(paths, options, result.summary, warnings, result.error);
    return result;
}

CreateOptions bare(const std::string& output, int level = DEFAULT_LEVEL) {
    CreateOptions options;
    options.output = output;
    options.level = level;
    // archive_only means no stub is read, and the main header starts at offset 0.
    options.archive_only = true;
    return options;
}

std::string pseudo_random(size_t size, uint32_t seed) {
    std::string out(size, 0);
    for (char& c : out) {
        // Each byte is the top byte of a linear congruential state. The data barely shrinks, so
        // the encoder should store it.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

uint32_t le32(const std::string& bytes, size_t at) {
    uint32_t value = 0;
    // Little-endian: the highest byte is taken first and shifted down as the lower ones follow.
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes[at + i]);
    return value;
}

TEST(CreateArchive, BareArchiveLayoutAndMethods) {
    TempDir dir;
    mkdir((dir / "in").c_str(), 0755);
    write_file(dir / "in/empty", "");
    write_file(dir / "in/noise", pseudo_random(5000, 7));
    write_file(dir / "in/text", std::string(5000, 'a'));
    const Created created = create({{"in", dir.path()}}, bare(dir / "out.koz"));
    ASSERT_TRUE(created.ok) << created.error;
    EXPECT_EQ(created.summary.files, 3u);
    EXPECT_EQ(created.summary.folders, 1u);
    EXPECT_EQ(created.summary.archive_offset, 0);

    const std::string archive = read_file(dir / "out.koz");
    EXPECT_EQ(created.summary.output_bytes, archive.size());
    // Walk the headers: the main header named after the output, then the entries in order.
    struct Seen {
        std::string name;
        int method, file_type;
        uint32_t packed, original;
    };
    std::vector<Seen> seen;
    size_t at = 0;
    for (;;) {
        ASSERT_EQ(static_cast<uint8_t>(archive[at]), 0x60);
        ASSERT_EQ(static_cast<uint8_t>(archive[at + 1]), 0xEA);
        // Each header is the two marker bytes, then a 16-bit little-endian size; a size of 0 is
        // the end marker.
        const size_t size =
            static_cast<uint8_t>(archive[at + 2]) | static_cast<uint8_t>(archive[at + 3]) << 8;
        if (size == 0) break;
        const size_t basic = at + 4;
        EXPECT_EQ(le32(archive, basic + size),
                  crc32(reinterpret_cast<const uint8_t*>(archive.data()) + basic, size));
        // The basic header's first byte is the length of its fixed part, after which the name
        // starts, zero-terminated.
        const uint8_t fixed = static_cast<uint8_t>(archive[basic]);
        Seen entry{std::string(archive.c_str() + basic + fixed), archive[basic + HDR_METHOD],
                   archive[basic + HDR_FILE_TYPE], le32(archive, basic + HDR_COMPRESSED_SIZE),
                   le32(archive, basic + HDR_ORIGINAL_SIZE)};
        at = basic + size + 4;
        if (!seen.empty()) {
            // An entry's one extended header: the tagged Unix header, with its CRC.
            const size_t ext_size =
                static_cast<uint8_t>(archive[at]) | static_cast<uint8_t>(archive[at + 1]) << 8;
            ASSERT_EQ(ext_size, UNIX_META_SIZE);
            EXPECT_EQ(le32(archive, at + 2), UNIX_META_TAG);
            EXPECT_EQ(le32(archive, at + 2 + UNIX_META_SIZE),
                      crc32(reinterpret_cast<const uint8_t*>(archive.data()) + at + 2,
                            UNIX_META_SIZE));
            at += 2 + UNIX_META_SIZE + HEADER_CRC_SIZE;
        }
        EXPECT_EQ(archive[at], 0);  // no further extended headers (none on the main header)
        EXPECT_EQ(archive[at + 1], 0);
        // The main header and folders carry no data, so nothing but the zero size word is skipped
        // for them.
        at += 2 + (seen.empty() || entry.file_type == FILE_TYPE_DIRECTORY ? 0 : entry.packed);
        seen.push_back(entry);
    }
    // The end marker is the two marker bytes and a zero size: 4 bytes.
    EXPECT_EQ(at + 4, archive.size());  // the end marker closes the file
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[0].name, "out.koz");
    EXPECT_EQ(seen[1].name, "in");
    EXPECT_EQ(seen[1].file_type, FILE_TYPE_DIRECTORY);
    EXPECT_EQ(seen[2].name, "in\\empty");
    EXPECT_EQ(seen[2].method, METHOD_STORED);
    EXPECT_EQ(seen[2].packed, 0u);
    EXPECT_EQ(seen[3].name, "in\\noise");  // does not shrink: stored
    EXPECT_EQ(seen[3].method, METHOD_STORED);
    EXPECT_EQ(seen[3].packed, 5000u);
    EXPECT_EQ(seen[4].name, "in\\text");
    EXPECT_EQ(seen[4].method, METHOD_COMPRESSED);
    EXPECT_LT(seen[4].packed, 200u);
    EXPECT_EQ(seen[4].original, 5000u);

    // Level 0 stores everything.
    ASSERT_TRUE(create({{"in", dir.path()}}, bare(dir / "stored.koz", STORE_LEVEL)).ok);
    // At level 0 the 5000 'a' bytes appear verbatim in the archive.
    EXPECT_NE(read_file(dir / "stored.koz").find(std::string(5000, 'a')), std::string::npos);
}

TEST(CreateArchive, SameInputSameBytesWhateverTheThreads) {
    TempDir dir;
    mkdir((dir / "in").c_str(), 0755);
    // The 40 files mix random and repeated bytes at sizes that all differ, so that work is split
    // unevenly across the threads.
    for (int i = 0; i < 40; ++i)
        write_file(dir / ("in/f" + std::to_string(i)),
                   pseudo_random(3000 + 977 * i, i) + std::string(2000 + 50 * i, 'q'));
    mkdir((dir / "a").c_str(), 0755);
    mkdir((dir / "b").c_str(), 0755);
    // Both outputs are called "out" in different folders because the main header carries the
    // output's file name (out.koz above). Different names would give different bytes.
    CreateOptions one = bare(dir / "a/out");
    one.threads = 1;
    CreateOptions two = bare(dir / "b/out");
    two.threads = 2;
    ASSERT_TRUE(create({{"in", dir.path()}}, one).ok);
    ASSERT_TRUE(create({{"in", dir.path()}}, two).ok);
    // Writing again over an existing output must give the same bytes as the first run.
    ASSERT_TRUE(create({{"in", dir.path()}}, two).ok);  // over an existing output
    EXPECT_EQ(read_file(dir / "a/out"), read_file(dir / "b/out"));
}

TEST(CreateArchive, SelfExtractingFilePlacementAndMode) {
    TempDir dir;
    write_file(dir / "f", "content");
    write_file(dir / "small-stub", std::string(100, 's'));
    write_file(dir / "large-stub", std::string(6543, 's'));
    for (const auto& [stub, offset] :
         {std::pair<std::string, int32_t>{"small-stub", 5000}, {"large-stub", 6543}}) {
        CreateOptions options;
        options.output = dir / "sfx";
        options.stub_path = dir / stub;
        const Created created = create({{"f", dir.path()}}, options);
        ASSERT_TRUE(created.ok) << created.error;
        EXPECT_EQ(created.summary.archive_offset, offset);
        const std::string file = read_file(dir / "sfx");
        EXPECT_EQ(file.substr(0, 100), std::string(100, 's'));
        // The byte just before the archive is padding for the short stub and the stub's own last
        // byte for the long one.
        EXPECT_EQ(file[offset - 1], offset == 5000 ? '\0' : 's');  // zeros pad a short stub
        EXPECT_EQ(static_cast<uint8_t>(file[offset]), 0x60);
        EXPECT_EQ(static_cast<uint8_t>(file[offset + 1]), 0xEA);
        struct stat info {};
        ASSERT_EQ(stat((dir / "sfx").c_str(), &info), 0);
        // In these cases the self-extracting file gets the owner's execute bit and the bare
        // archive does not.
        EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    }
    ASSERT_TRUE(create({{"f", dir.path()}}, bare(dir / "bare")).ok);
    struct stat info {};
    ASSERT_EQ(stat((dir / "bare").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & S_IXUSR, 0u);
}

TEST(CreateArchive, RefusalsLeaveNothingBehind) {
    TempDir dir;
    write_file(dir / "f", "content");
    write_file(dir / "huge-stub", std::string(9000, 's'));
    // The tail is a whole header that passes the stub's tests at offset 8000, before any
    // offset the archive could take.
    std::string trapped(8000, 's');
    // The length is given explicitly because the literal holds zero bytes.
    trapped += std::string("\x60\xEA\0\0\0\0\0\0", 8);
    write_file(dir / "trapped-stub", trapped);
    write_file(dir / "existing", "keep me");

    struct Case {
        const char* what;
        CreateOptions options;
        std::vector<InputPath> paths;
        std::string error;
    };
    auto with = [&](auto change) {
        // Each case starts from a bare archive aimed at "existing", which holds "keep me". That
        // file must be unchanged after every refusal.
        CreateOptions options = bare(dir / "existing");
        change(options);
        return options;
    };
    const std::vector<Case> cases = {
        {"comment",
         with([](CreateOptions& o) { o.comment = std::string(2048, 'c'); }),
         {dir / "f"},
         "comment too long (2048 characters, at most 2047)"},
        {"zero",
         with([](CreateOptions& o) { o.comment = std::string("a\0b", 3); }),
         {dir / "f"},
         "comment contains a zero byte"},
        {"level",
         with([](CreateOptions& o) { o.level = 10; }),
         {dir / "f"},
         "level must be 0 to 9"},
        {"missing",
         bare(dir / "existing"),
         {dir / "nothing"},
         "cannot read " + dir / "nothing" + ": No such file or directory"},
        {"huge stub",
         with([&](CreateOptions& o) {
             o.archive_only = false;
             o.stub_path = dir / "huge-stub";
         }),
         {dir / "f"},
         "stub " + dir / "huge-stub" + " is 9000 bytes; the archive must start by offset 8999"},
        {"no stub",
         with([&](CreateOptions& o) {
             o.archive_only = false;
             o.stub_path = dir / "no-stub";
         }),
         {dir / "f"},
         "stub: cannot read " + dir / "no-stub" + ": No such file or directory"},
        {"trapped",
         with([&](CreateOptions& o) {
             o.archive_only = false;
             o.stub_path = dir / "trapped-stub";
         }),
         {dir / "f"},
         "no offset from 5000 to 8999 lets the stub find the archive behind stub " +
             dir / "trapped-stub"},
    };
    for (const Case& c : cases) {
        const Created created = create(c.paths, c.options);
        EXPECT_FALSE(created.ok) << c.what;
        EXPECT_EQ(created.error, c.error) << c.what;
        // A refusal must leave an existing output exactly as it was.
        EXPECT_EQ(read_file(dir / "existing"), "keep me") << c.what;
    }
    // Only the inputs and the untouched output remain: no temporary file is left.
    size_t count = 0;
    // The files left are f, huge-stub, trapped-stub and existing: 4 in all.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) (void)entry, ++count;
    EXPECT_EQ(count, 4u);

    // This runs after the count so that "ok" is not counted. A comment of 2047 characters is the
    // longest accepted.
    CreateOptions longest = bare(dir / "ok");
    longest.comment = std::string(2047, 'c');
    EXPECT_TRUE(create({{"f", dir.path()}}, longest).ok);
}

TEST(CreateArchive, LongestOutputNameAndCommentStillFit) {
    // Entry names stop at 511 characters and comments at 2047, so through create the largest
    // header is the main one: 30 + 255 + 1 + 2047 + 1 = 2334 bytes.
    TempDir dir;
    write_file(dir / "f", "x");
    // Only the output's file name goes into the main header, not its folder, so 255 'n' characters
    // gives the 255 in the sum.
    CreateOptions options = bare(dir / std::string(255, 'n'));
    options.comment = std::string(2047, 'c');
    const Created created = create({{"f", dir.path()}}, options);
    EXPECT_TRUE(created.ok) << created.error;
}

}  // namespace
}  // namespace koz::pack
