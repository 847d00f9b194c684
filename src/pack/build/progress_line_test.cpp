// progress_line_test.cpp - when a line is shown, what it says, and that it is erased.
#include "pack/build/progress_line.h"

#include <stdlib.h>

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

TEST(ProgressWanted, OnATerminalNotQuietForLongWork) {
    struct Case {
        bool terminal, quiet;
        uint64_t total;
        bool wanted;
    };
    const Case cases[] = {
        {true, false, PROGRESS_MIN_BYTES, true},
        {true, false, PROGRESS_MIN_BYTES - 1, false},
        {false, false, 1ull << 40, false},
        {true, true, 1ull << 40, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_wanted(c.terminal, c.quiet, c.total), c.wanted)
            << c.terminal << c.quiet << " " << c.total;
}

TEST(ProgressText, DoneOfTotalRateAndTimeLeft) {
    struct Case {
        uint64_t done, total;
        double seconds;
        const char* text;
    };
    const Case cases[] = {
        {0, 1073741824, 0.0, "kozpack: 0.0 of 1073.7 MB, 0%"},
        {100000000, 1073741824, 0.5, "kozpack: 100.0 of 1073.7 MB, 9%"},  // no rate yet
        {0, 1073741824, 3.0, "kozpack: 0.0 of 1073.7 MB, 0%"},           // nor with nothing done
        {500000000, 1073741824, 10.0, "kozpack: 500.0 of 1073.7 MB, 46%, 50.0 MB/s, 11 s left"},
        {10000000, 1000000000, 1.0, "kozpack: 10.0 of 1000.0 MB, 1%, 10.0 MB/s, 1:39 left"},
        {1000000, 100000000000, 1.0,
         "kozpack: 0.0 of 100.0 GB, 0%, 1.0 MB/s, 27:46:39 left"},
        {1073741824, 1073741824, 20.0, "kozpack: 1073.7 of 1073.7 MB, 100%, 53.7 MB/s"},
        {2000, 1000, 2.0, "kozpack: 0.0 of 0.0 MB, 100%, 0.0 MB/s"},     // never beyond the total
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_text(c.done, c.total, c.seconds), c.text) << c.done << " " << c.seconds;
}

// What a ProgressLine writes from its start to its end, with `added` bytes added at once.
std::string drawn(bool shown, uint64_t total, uint64_t added) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    {
        ProgressLine line(shown, total, out);
        line.add(added);
    }
    fclose(out);
    std::string result(text, size);
    free(text);
    return result;
}

TEST(ProgressLine, AsksItsSampleWhenItHasOne) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    {
        ProgressLine line(true, 100000000, out, [] { return uint64_t{25000000}; });
        line.add(1);  // not counted: the sample tells
    }
    fclose(out);
    const std::string drawn(text, size);
    free(text);
    EXPECT_EQ(drawn.rfind("\rkozpack: 25.0 of 100.0 MB, 25%", 0), 0u) << drawn;
}

TEST(ProgressLine, OtherLinesGoAboveIt) {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    {
        ProgressLine line(true, 100000000, out, [] { return uint64_t{0}; });
        line.above([&] { fputs("entry\n", out); });
    }
    fclose(out);
    const std::string drawn(text, size);
    free(text);
    // The other line never runs on from the progress text: it comes first, or after the
    // text was blanked out. The line is drawn again below it and erased at the end.
    const std::string shown = "\rkozpack: 0.0 of 100.0 MB, 0%";
    // "\r", blanks over the text, "\r".
    std::string blank(shown.size() + 1, ' ');
    blank.front() = blank.back() = '\r';
    const size_t entry = drawn.find("entry\n");
    ASSERT_NE(entry, std::string::npos) << drawn;
    EXPECT_TRUE(entry == 0 || drawn.compare(entry - blank.size(), blank.size(), blank) == 0)
        << drawn;
    EXPECT_EQ(drawn.compare(entry + 6, shown.size(), shown), 0) << drawn;
    EXPECT_EQ(drawn.substr(drawn.size() - blank.size()), blank);
}

TEST(ProgressLine, DrawnAtOnceAndErasedAtTheEnd) {
    EXPECT_EQ(drawn(false, 100u << 20, 0), "");
    const std::string text = drawn(true, 100u << 20, 0);
    // The first line comes at once; any later one is the same width or wider, and the
    // erasing blanks cover the widest.
    const std::string first = "\rkozpack: 0.0 of 104.9 MB, 0%";
    ASSERT_EQ(text.rfind(first, 0), 0u) << text;
    const size_t erase = text.rfind('\r', text.size() - 2);
    const std::string blanks = text.substr(erase + 1, text.size() - erase - 2);
    EXPECT_EQ(blanks, std::string(blanks.size(), ' '));
    EXPECT_GE(blanks.size(), first.size() - 1);
    EXPECT_EQ(text.back(), '\r');
}

}  // namespace
}  // namespace koz::pack
