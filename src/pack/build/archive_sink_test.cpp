// archive_sink_test.cpp - all bytes reach the file; the head stops at the scan's reach.
#include "pack/build/archive_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "pack/build/placement.h"

namespace koz::pack {
namespace {

using test::read_file;
using test::TempDir;

TEST(ArchiveSink, WritesEverythingAndKeepsTheHeadOnly) {
    TempDir dir;
    const int fd = open((dir / "out").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ArchiveSink sink(fd);
    Bytes first(SCAN_READ_LIMIT - 3, 'a'), second(10, 'b');
    ASSERT_TRUE(sink.put(first));
    ASSERT_TRUE(sink.put(second));
    close(fd);
    EXPECT_EQ(sink.written(), SCAN_READ_LIMIT + 7);
    ASSERT_EQ(sink.head().size(), SCAN_READ_LIMIT);
    EXPECT_EQ(std::string(sink.head().end() - 4, sink.head().end()), "abbb");
    EXPECT_EQ(read_file(dir / "out"),
              std::string(SCAN_READ_LIMIT - 3, 'a') + std::string(10, 'b'));

    ArchiveSink closed(fd);  // a write that fails says so
    EXPECT_FALSE(closed.put(second));
}

}  // namespace
}  // namespace koz::pack
