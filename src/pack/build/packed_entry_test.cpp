// packed_entry_test.cpp - stored or compressed, the entry's header, and a vanished file.
#include "pack/build/packed_entry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "pack/compress/encoder.h"

namespace koz::pack {
namespace {

using test::TempDir;
using test::write_file;

// This is a fixed-seed linear congruential sequence that keeps the top byte of each state. The
// bytes look random yet are the same on every run, and they give the encoder nothing to shrink.
std::string noise(size_t size) {
    std::string out(size, 0);
    uint32_t seed = 7;
    for (char& c : out) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

TEST(PackEntry, KeepsTheSmallerOfStreamAndFile) {
    TempDir dir;
    write_file(dir / "empty", "");
    write_file(dir / "text", std::string(5000, 'a'));
    write_file(dir / "noise", noise(5000));
    struct Case {
        const char* name;
        int level;
        uint8_t method;
        bool smaller;
    };
    // Each case names the method that must win. 5000 equal bytes compress, and the same file at
    // STORE_LEVEL stays stored. Noise is stored because its stream is not smaller, and the empty
    // file is stored with no data.
    const Case cases[] = {
        {"empty", DEFAULT_LEVEL, METHOD_STORED, false},
        {"text", DEFAULT_LEVEL, METHOD_COMPRESSED, true},
        {"text", STORE_LEVEL, METHOD_STORED, false},
        {"noise", DEFAULT_LEVEL, METHOD_STORED, false},
    };
    for (const Case& c : cases) {
        std::vector<SourceEntry> entries;
        std::vector<std::string> warnings;
        std::string error;
        ASSERT_TRUE(collect_entries({{c.name, dir.path()}}, entries, warnings, error)) << error;
        PackedEntry packed;
        pack_entry(entries[0], c.level, "", packed);
        EXPECT_EQ(packed.error, "") << c.name;
        EXPECT_EQ(packed.method, c.method) << c.name << " " << c.level;
        // original_size is the walked size of the file, whatever the method.
        EXPECT_EQ(packed.original_size, entries[0].size) << c.name;
        if (c.smaller)
            EXPECT_LT(packed.data.size(), entries[0].size) << c.name;
        else
            EXPECT_EQ(packed.data.size(), entries[0].size) << c.name;

        const Header header = header_for(entries[0], packed, false);
        EXPECT_EQ(header.name, c.name);
        EXPECT_EQ(header.method, c.method);
        // Here the header's compressed size is the length of packed.data, since nothing was
        // streamed.
        EXPECT_EQ(header.compressed_size, packed.data.size());
        EXPECT_EQ(header.data_crc, packed.crc);
        EXPECT_EQ(header.extended.size(), 1u);  // the Unix header ...
        EXPECT_TRUE(header_for(entries[0], packed, true).extended.empty());  // ... or none
    }
}

TEST(PackEntry, FolderHasNoDataAndAVanishedFileAnError) {
    TempDir dir;
    mkdir((dir / "folder").c_str(), 0755);
    write_file(dir / "gone", "x");
    std::vector<SourceEntry> entries;
    std::vector<std::string> warnings;
    std::string error;
    // Both entries are walked while "gone" still exists, so the later unlink leaves its entry
    // describing a file that is no longer there.
    ASSERT_TRUE(collect_entries({{"folder", dir.path()}, {"gone", dir.path()}}, entries, warnings, error));
    PackedEntry folder;
    pack_entry(entries[0], DEFAULT_LEVEL, "", folder);
    EXPECT_EQ(header_for(entries[0], folder, true).file_type, FILE_TYPE_DIRECTORY);
    EXPECT_TRUE(folder.data.empty());

    unlink((dir / "gone").c_str());
    PackedEntry gone;
    pack_entry(entries[1], DEFAULT_LEVEL, "", gone);
    // Packing a file that vanished after the walk leaves a message in packed.error.
    EXPECT_NE(gone.error, "");

    Bytes content;
    // Without a walk entry, read_whole_file opens by path, so the error is the plain
    // describe_errno form.
    EXPECT_FALSE(read_whole_file(dir / "gone", content, error));
    EXPECT_EQ(error, "cannot read " + dir / "gone" + ": No such file or directory");
}

}  // namespace
}  // namespace koz::pack
