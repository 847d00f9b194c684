// archive_move_test.cpp - the moved file: the stub, zeros up to the new offset, the archive.
// The choice of offset is placement_test's; create_test covers place_archive's refusal.
#include "pack/build/archive_move.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "koz_test_support.h"

namespace koz::pack {
namespace {

using test::read_file;
using test::TempDir;
using test::write_file;

TEST(MoveArchive, StubPaddingThenTheArchiveFromItsOldPlace) {
    TempDir dir;
    const std::string archive(3u << 20, 'A');  // more than one copy buffer
    write_file(dir / "from", std::string(5000, 's') + archive.substr(0, 10) + "B" +
                                 archive.substr(11));
    const int from = open((dir / "from").c_str(), O_RDONLY);
    const int to = open((dir / "to").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(from, 0);
    ASSERT_GE(to, 0);
    EXPECT_TRUE(move_archive(from, to, Bytes(100, 't'), 5000, 6000, archive.size()));
    close(to);
    EXPECT_EQ(read_file(dir / "to"), std::string(100, 't') + std::string(5900, '\0') +
                                         archive.substr(0, 10) + "B" + archive.substr(11));
    // An archive longer than the file is a failed read.
    const int short_to = open((dir / "short").c_str(), O_WRONLY | O_CREAT, 0644);
    EXPECT_FALSE(move_archive(from, short_to, Bytes(), 5000, 5000, archive.size() + 1));
    close(short_to);
    close(from);
}

}  // namespace
}  // namespace koz::pack
