// name_list_test.cpp - how a list splits, and a list that cannot be read.
#include "pack/build/name_list.h"

#include <gtest/gtest.h>

#include "koz_test_support.h"

namespace koz::pack {
namespace {

TEST(NameList, SplitsAtLineEndsOrNulBytesAndDropsEmptyNames) {
    struct Case {
        std::string text;
        bool null_separated;
        std::vector<std::string> names;
    };
    // Literals that hold NUL bytes carry their length, because a std::string built from a plain C
    // string stops at the first NUL. With `null_separated`, '\n' is an ordinary character of a
    // name, as "a\nb" shows.
    const Case cases[] = {
        {"a\nb/c\n", false, {"a", "b/c"}},
        {"a\n\n b \n-x", false, {"a", " b ", "-x"}},  // as they are, the last without '\n'
        {"", false, {}},
        {std::string("a\nb\0c d\0", 8), true, {"a\nb", "c d"}},
        {std::string("\0\0x", 3), true, {"x"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        split_name_list(c.text, c.null_separated, names);
        EXPECT_EQ(names, c.names) << c.text;
    }
}

TEST(NameList, ReadsAFileOrSaysWhyNot) {
    test::TempDir dir;
    test::write_file(dir / "list", "one\ntwo\n");
    // `names` starts non-empty to show that read_name_list appends to the vector and keeps what
    // was already there.
    std::vector<std::string> names{"before"};
    std::string error;
    ASSERT_TRUE(read_name_list(dir / "list", false, "file list", names, error)) << error;
    EXPECT_EQ(names, (std::vector<std::string>{"before", "one", "two"}));
    EXPECT_FALSE(read_name_list(dir / "none", false, "exclusion list", names, error));
    // The message is "cannot read", then `what`, then the path, then the system's text for the
    // failed open (here the file does not exist).
    EXPECT_EQ(error, "cannot read exclusion list " + dir / "none" + ": No such file or directory");
}

}  // namespace
}  // namespace koz::pack
