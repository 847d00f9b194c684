// exclusion_test.cpp - which paths each kind of pattern leaves out.
#include "pack/build/exclusion.h"

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

// Each case gets a fresh Exclusions holding only its own pattern, so no case can affect another.
TEST(Exclusions, PatternsMatchTheWholePathOrAnyRunOfItsComponents) {
    struct Case {
        const char* pattern;
        const char* path;
        bool is_directory;
        bool excluded;
    };
    // is_directory only matters for a pattern with a final '/': x/build as a file is kept, but
    // x/build/file is left out because build there is a folder it lies in. The pattern "/" is
    // stripped to empty text and, like "", matches nothing.
    const Case cases[] = {
        {".git", ".git", true, true},
        {".git", "nu/.git", true, true},
        {".git", "nu/.git/config", false, true},  // given below it, as -T does
        {".git", "nu/.gitignore", false, false},
        {"build", "src/build.c", false, false},
        {"*.o", "a/b/c.o", false, true},
        {"*.o", "a/b/c.oo", false, false},
        {"src/*.h", "src/pack/x.h", false, true},  // '*' matches '/', as in tar
        {"pack/x.h", "src/pack/x.h", false, true},
        {"src/pack", "src/pack/x.h", false, true},
        {"rc/pack", "src/pack/x.h", false, false},  // whole components only
        {"?.c", "dir/a.c", false, true},
        {"[ab].c", "dir/c.c", false, false},
        {"[!ab].c", "dir/c.c", false, true},
        {"back\\\\slash", "back\\slash", false, true},  // '\' quotes, as in the shell
        {"a\\*", "a*", false, true},
        {"a\\*", "ab", false, false},
        {"./build", "x/build", true, true},
        {"/build", "build", true, true},  // a leading '/' ties it to the start
        {"/build", "x/build", true, false},
        {"/x/build", "x/build/y", false, true},
        {"build/", "x/build", true, true},  // a final '/': folders only
        {"build/", "x/build", false, false},
        {"build/", "x/build/file", false, true},
        {"/", "anything", true, false},
        {"", "anything", false, false},
    };
    // The pattern text and the path are printed when a check fails, so the failing case can be
    // told apart from the others.
    for (const Case& c : cases) {
        Exclusions exclusions;
        exclusions.add(c.pattern);
        EXPECT_EQ(exclusions.excludes(c.path, c.is_directory), c.excluded)
            << c.pattern << " on " << c.path;
    }
}

// A path is left out when any one pattern matches it; x/y.c matches neither *.o nor .git.
TEST(Exclusions, AnyOfSeveralPatterns) {
    Exclusions exclusions;
    EXPECT_TRUE(exclusions.empty());
    // With no patterns added, excludes returns false before it splits the path.
    EXPECT_FALSE(exclusions.excludes("a", false));
    exclusions.add("*.o");
    exclusions.add(".git");
    EXPECT_FALSE(exclusions.empty());
    EXPECT_TRUE(exclusions.excludes("x/.git", true));
    EXPECT_TRUE(exclusions.excludes("x/y.o", false));
    EXPECT_FALSE(exclusions.excludes("x/y.c", false));
}

}  // namespace
}  // namespace koz::pack
