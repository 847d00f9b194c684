// given_path_test.cpp - the stored components and the removed head of paths as given.
#include "pack/build/given_path.h"

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

// "//usr" removes a single "/". "..b" is not "..", so it is kept. "a/.." and the paths with no
// name of their own keep nothing and report nothing removed, because removed is only set when some
// component is left.
TEST(GivenName, KeepsThePathAsGivenButItsUnsafeHead) {
    struct Case {
        const char* path;
        std::vector<std::string> components;
        const char* removed;
    };
    const Case cases[] = {
        {"src/pack/x.h", {"src", "pack", "x.h"}, ""},
        {"./src//pack/./x.h", {"src", "pack", "x.h"}, ""},
        {"dir/", {"dir"}, ""},
        {"/usr/include", {"usr", "include"}, "/"},
        {"//usr", {"usr"}, "/"},
        {"../x", {"x"}, "../"},
        {"./../../x/y", {"x", "y"}, "../../"},
        {"a/../b", {"b"}, "a/../"},
        {"/a/../b/c", {"b", "c"}, "/a/../"},
        {"a/..b", {"a", "..b"}, ""},
        {".", {}, ""},  // no name of its own
        {"..", {}, ""},
        {"/", {}, ""},
        {"a/..", {}, ""},
        {"", {}, ""},
    };
    for (const Case& c : cases) {
        const GivenName name = given_name(c.path);
        EXPECT_EQ(name.components, c.components) << c.path;
        EXPECT_EQ(name.removed, c.removed) << c.path;
    }
}

}  // namespace
}  // namespace koz::pack
