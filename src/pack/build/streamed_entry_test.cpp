// streamed_entry_test.cpp - large-file packing: the stream it keeps on disk is the encoder's,
// incompressible and level-0 files are stored from the file itself, the CRC covers the file,
// and the temporary file never shows in its folder.
#include "pack/build/streamed_entry.h"

#include <dirent.h>

#include <random>

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "pack/build/archive_writer.h"
#include "pack/compress/encoder.h"

namespace koz::pack {
namespace {

using test::TempDir;

// Joins the chunks that copy() hands to the callback into one vector; the callback accepts every
// chunk, and the copy as a whole must report success.
Bytes copied(const StreamedData& data) {
    Bytes out;
    EXPECT_TRUE(data.copy([&](const uint8_t* bytes, size_t size) {
        out.insert(out.end(), bytes, bytes + size);
        return true;
    }));
    return out;
}

// Lists a folder's names without "." and "..": a name is dropped only when it begins with '.'
// followed by NUL or '.', so hidden names such as ".kozpack-XXXXXX" still appear. A folder that
// cannot be opened gives an empty list.
std::vector<std::string> folder_names(const std::string& path) {
    std::vector<std::string> names;
    DIR* dir = opendir(path.c_str());
    while (dirent* entry = dir ? readdir(dir) : nullptr)
        if (entry->d_name[0] != '.' || entry->d_name[1] > '.') names.push_back(entry->d_name);
    if (dir) closedir(dir);
    return names;
}

TEST(StreamedEntry, KeepsTheStreamOrTheFileAndTheCrcOfTheFile) {
    TempDir dir;
    std::string text;
    // About 3 MB of lines that repeat with period 5000, so levels 1 and DEFAULT_LEVEL both find a
    // smaller stream.
    for (int i = 0; text.size() < 3000000; ++i)
        text += "line " + std::to_string(i % 5000) + " of text\n";
    std::mt19937 random(5);
    // 1.5 MB of pseudo-random bytes from a fixed seed: the run is repeatable, and the encoder's
    // stream is no smaller than the file, so the file is stored.
    std::string noise(1500000, 0);
    for (char& c : noise) c = static_cast<char>(random());
    struct Case {
        std::string name, content;
        int level;
        bool compressed;
    };
    const Case cases[] = {
        {"text", text, DEFAULT_LEVEL, true},
        {"text-fast", text, 1, true},
        {"noise", noise, DEFAULT_LEVEL, false},  // a stream no smaller: stored
        {"text-stored", text, 0, false},
        {"empty", "", DEFAULT_LEVEL, false},
    };
    for (const Case& c : cases) {
        // Every case rewrites the same input file, so the folder check below expects exactly that
        // one name.
        test::write_file(dir / "input", c.content);
        const Bytes content = test::to_bytes(c.content);
        StreamedEntry entry;
        std::string error;
        ASSERT_TRUE(pack_streamed(dir / "input", c.level, dir.path(), entry, error)) << error;
        EXPECT_EQ(entry.compressed, c.compressed) << c.name;
        EXPECT_EQ(entry.crc, crc32(content)) << c.name;
        EXPECT_EQ(entry.original_size, content.size()) << c.name;
        // A compressed entry must match one-shot compress() at the same level byte for byte; a
        // stored entry must be the file's own bytes.
        const Bytes expected =
            c.compressed ? compress(content.data(), content.size(), c.level) : content;
        EXPECT_EQ(entry.data.size(), expected.size()) << c.name;
        EXPECT_TRUE(copied(entry.data) == expected) << c.name;
        EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"input"}) << c.name;
    }
}

TEST(StreamedEntry, ReportsWhatCannotBeReadOrWritten) {
    TempDir dir;
    test::write_file(dir / "input", std::string(100000, 'a'));
    StreamedEntry entry;
    std::string error;
    EXPECT_FALSE(pack_streamed(dir / "missing", 6, dir.path(), entry, error));
    // A missing input and a missing temporary folder give different messages, each ending in
    // strerror's text for the failing call.
    EXPECT_EQ(error, "cannot read " + (dir / "missing") + ": No such file or directory");
    EXPECT_FALSE(pack_streamed(dir / "input", 6, dir / "no-folder", entry, error));
    EXPECT_EQ(error, "cannot create a temporary file in " + (dir / "no-folder") +
                         ": No such file or directory");
}

}  // namespace
}  // namespace koz::pack
