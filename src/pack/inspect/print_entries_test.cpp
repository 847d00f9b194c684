// print_entries_test.cpp - the content of the selected files, in archive order, through the
// core's data move and CRC test; a mismatch is reported after its bytes went out.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "koz_test_support.h"
#include "pack/build/archive_writer.h"
#include "pack/inspect/inspect.h"

namespace koz::pack {
namespace {

using test::TempDir;

Bytes archive_with(const Bytes& b_data) {
    ArchiveWriter writer;
    writer.add_main_header("");
    writer.add_stored_file("a.txt", Bytes{'a'});
    writer.add_directory("d");
    writer.add_stored_file("d\\b.txt", b_data);
    writer.add_end_marker();
    return writer.bytes();
}

struct Printed {
    int status;
    std::string content;
    std::string error;
};

Printed print_to_file(const TempDir& dir, const Bytes& archive,
                      const std::vector<std::string>& names) {
    const std::string path = dir / "x.koz";
    test::write_file(path, std::string(archive.begin(), archive.end()));
    const std::string out_path = dir / "printed";
    const int fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Printed printed;
    printed.status = print_entries(path, names, fd, printed.error);
    close(fd);
    printed.content = test::read_file(out_path);
    return printed;
}

TEST(PrintEntries, SelectedFilesInArchiveOrder) {
    TempDir dir;
    const struct {
        std::vector<std::string> names;
        std::string content;
    } cases[] = {
        {{}, "abb"},
        {{"d"}, "bb"},                  // a folder selects the files in it
        {{"d/b.txt", "a.txt"}, "abb"},  // archive order, not the order of the names
    };
    for (const auto& c : cases) {
        const Printed printed = print_to_file(dir, archive_with({'b', 'b'}), c.names);
        EXPECT_EQ(printed.status, STATUS_OK) << printed.error;
        EXPECT_EQ(printed.content, c.content);
    }
}

// The stored CRC is that of "bb"; the data says "bx": the bytes go out, then the error.
TEST(PrintEntries, CrcMismatchIsReportedAfterTheBytes) {
    TempDir dir;
    Bytes archive = archive_with({'b', 'b'});
    const size_t at = std::string(archive.begin(), archive.end()).rfind("bb");
    archive[at + 1] = 'x';
    const Printed printed = print_to_file(dir, archive, {});
    EXPECT_EQ(printed.status, STATUS_ERROR);
    EXPECT_EQ(printed.content, "abx");
    EXPECT_EQ(printed.error, dir / "x.koz" + ": d/b.txt: CRC mismatch");
}

}  // namespace
}  // namespace koz::pack
