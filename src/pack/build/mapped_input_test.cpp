// mapped_input_test.cpp - a mapped file cut short under the reader: zeros and a mark instead of
// a bus error, on the thread that reads and on others at once.
#include "pack/build/mapped_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "koz_test_support.h"

namespace koz::pack {
namespace {

TEST(MappedInput, AFileCutUnderItsMappingReadsAsZerosAndIsMarkedChanged) {
    test::TempDir dir;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t size = 8 * page;
    const std::string content(size, 'k');
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&, i] {
            const std::string path = dir / (std::to_string(i) + ".in");
            test::write_file(path, content);
            const int fd = open(path.c_str(), O_RDWR);  // the reader's and the cutter's
            ASSERT_GE(fd, 0);
            MappedInput input(fd, size);
            ASSERT_TRUE(input.ready());
            EXPECT_EQ(input.data()[size - 1], 'k');
            EXPECT_FALSE(input.changed());
            // Cut to two and a half pages: the rest of the third page still reads from the
            // file (zeros past its end), every later page is past it.
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(2 * page + page / 2)), 0);
            size_t ks = 0, zeros = 0;
            for (size_t at = 0; at < size; ++at) (input.data()[at] == 'k' ? ks : zeros) += 1;
            EXPECT_EQ(ks, 2 * page + page / 2);
            EXPECT_EQ(zeros, size - ks);
            EXPECT_TRUE(input.changed());
            close(fd);
        });
    }
    for (std::thread& reader : readers) reader.join();

    // A mapping made afterwards in a slot used before starts unmarked.
    const std::string path = dir / "whole";
    test::write_file(path, content);
    const int fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    MappedInput input(fd, size);
    EXPECT_EQ(input.data()[size / 2], 'k');
    EXPECT_FALSE(input.changed());
    close(fd);
}

}  // namespace
}  // namespace koz::pack
