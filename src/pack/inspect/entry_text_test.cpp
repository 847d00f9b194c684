// entry_text_test.cpp - names shown in listings and in JSON, selection by pattern, ISO dates.
#include "pack/inspect/entry_text.h"

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

// Invalid bytes are escaped one at a time. 0xE9 and 0xC0 are not lead bytes, E2 82 is cut short,
// ED A0 80 decodes to the surrogate D800, F4 90 80 80 to 0x110000, and C2 9B is the two-byte C1
// control U+009B.
TEST(EntryText, ShownNamesKeepOneLineAndValidText) {
    struct Case {
        std::string stored, shown;
    };
    const Case cases[] = {
        {"docs\\a.txt", "docs/a.txt"},
        {"caf\xc3\xa9\\\xe2\x82\xac.txt", "caf\xc3\xa9/\xe2\x82\xac.txt"},   // é, € pass
        {"emoji\xf0\x9f\x98\x80", "emoji\xf0\x9f\x98\x80"},                 // 4-byte form
        {"two\nlines", "two\\nlines"},
        {"tab\there\rcr", "tab\\there\\rcr"},
        {"bell\x07" "del\x7f", "bell\\x07del\\x7f"},
        {"esc\x1b[31mred", "esc\\x1b[31mred"},
        {"csi\xc2\x9b" "31m", "csi\\xc2\\x9b31m"},                          // C1 control
        {"nbsp\xc2\xa0ok", "nbsp\xc2\xa0ok"},                               // U+00A0 is text
        {"latin1\xe9", "latin1\\xe9"},                                      // lone high byte
        {"cut\xe2\x82", "cut\\xe2\\x82"},                                   // sequence cut short
        {"overlong\xc0\xaf", "overlong\\xc0\\xaf"},
        {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},
        {"beyond\xf4\x90\x80\x80", "beyond\\xf4\\x90\\x80\\x80"},
        {"stray\x80", "stray\\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_name(c.stored), c.shown) << c.stored;
}

TEST(EntryText, JsonNamesAreValidJsonAndReversible) {
    struct Case {
        std::string stored, json;
    };
    const Case cases[] = {
        {"docs\\a.txt", "\"docs/a.txt\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"two\nlines\t\x01", "\"two\\nlines\\t\\u0001\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"latin1\xe9.txt", "\"latin1\\\\xe9.txt\""},
    };
    for (const Case& c : cases) EXPECT_EQ(json_name(c.stored), c.json) << c.stored;
    EXPECT_EQ(json_text("a\\b"), "\"a\\\\b\"");  // in free text a backslash is itself
}

// The pattern loses trailing slashes, then fnmatch is tried against the whole name and each parent
// folder in turn. For "include\sys\types.h" those are "include/sys/types.h", "include/sys" and
// "include", none of which starts with "sys". Inside brackets '*' is a literal.
TEST(EntryText, PatternsSelectNamesAndTheirFolders) {
    struct Case {
        std::string pattern, stored;
        bool selected;
    };
    const Case cases[] = {
        {"include/zlib.h", "include\\zlib.h", true},
        {"include\\zlib.h", "include\\zlib.h", true},  // either separator
        {"include/zlib.h", "include\\zlib.hpp", false},
        {"include", "include\\sys\\types.h", true},    // a folder selects what is in it
        {"include/", "include\\sys\\types.h", true},
        {"include", "include", true},
        {"inc", "include\\zlib.h", false},             // no partial words
        {"*.h", "include\\sys\\types.h", true},        // '*' crosses folders
        {"include/*.h", "include\\zlib.h", true},
        {"sys/?ypes.h", "include\\sys\\types.h", false},  // anchored at the start
        {"*/sys/?ypes.h", "include\\sys\\types.h", true},
        {"[a-c]*.txt", "b.txt", true},
        {"[!a-c]*.txt", "b.txt", false},
        {"[*].txt", "*.txt", true},
        {"[*].txt", "a.txt", false},
        {"*", "anything\\at\\all", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(name_selected(c.pattern, c.stored), c.selected) << c.pattern << " " << c.stored;
}

TEST(EntryText, IsoTimestamps) {
    // The DOS date keeps the year less 1980 in bits 9-15 (41 gives 2021), the month in bits 5-8
    // and the day in bits 0-4, in the high half.
    const uint32_t date = (41u << 9 | 6u << 5 | 15u) << 16;  // 2021-06-15
    // Seconds are stored halved, so the 15 in bits 0-4 prints as 30.
    const uint32_t time = 10u << 11 | 20u << 5 | 15u;        // 10:20:30
    EXPECT_EQ(iso_timestamp(date | time), "2021-06-15T10:20:30");
}

}  // namespace
}  // namespace koz::pack
