// create_checks_test.cpp - the header limit, the one line for clamped dates, and that DOS
// names are judged only behind a DOS program.
#include "pack/build/create_checks.h"

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

TEST(HeaderFits, RefusesABasicHeaderOver2600Bytes) {
    Header header;
    header.name = std::string(511, 'n');
    header.comment = std::string(2058, 'c');  // 30 + 512 + 2059 = 2601
    std::string error;
    EXPECT_FALSE(header_fits(header, error));
    EXPECT_EQ(error, "header too large (2601 bytes, at most 2600): " + header.name);
    header.comment.pop_back();
    error.clear();
    EXPECT_TRUE(header_fits(header, error));
    EXPECT_EQ(error, "");
}

SourceEntry entry(const std::string& name, bool clamped) {
    SourceEntry source{};
    source.name = name;
    source.path = "in/" + name;
    source.date_clamped = clamped;
    return source;
}

TEST(WarnOfClampedDates, OneLineNamingTheFirst) {
    struct Case {
        std::vector<bool> clamped;
        bool dos_only;
        std::string line;  // empty: no line
    };
    const std::string head = " outside 1980-01-01..2107-12-31 and got the nearest DOS date";
    const Case cases[] = {
        {{false, false}, false, ""},
        {{false, true}, true, "1 date lies" + head + " (first: in/b)"},
        {{true, true}, false,
         "2 dates lie" + head + " (first: in/a); the exact times are kept in the Unix header"},
    };
    for (const Case& c : cases) {
        std::vector<SourceEntry> entries;
        for (size_t i = 0; i < c.clamped.size(); ++i)
            entries.push_back(entry(std::string(1, static_cast<char>('a' + i)), c.clamped[i]));
        std::vector<std::string> warnings;
        warn_of_clamped_dates(entries, c.dos_only, warnings);
        EXPECT_EQ(warnings, c.line.empty() ? std::vector<std::string>{}
                                           : std::vector<std::string>{c.line});
    }
}

TEST(WarnAboutDosNames, OnlyBehindAnMzProgram) {
    const std::vector<SourceEntry> entries = {entry("fine.txt", false),
                                              entry("toolongname.txt", false)};
    std::vector<std::string> warnings;
    warn_about_dos_names(Bytes{'\x7f', 'E', 'L', 'F'}, entries, warnings);
    EXPECT_TRUE(warnings.empty());
    warn_about_dos_names(Bytes{'M', 'Z'}, entries, warnings);
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "toolongname.txt: DOS cannot create this name: not an 8.3 name "
                            "(toolongname.txt)"});
}

}  // namespace
}  // namespace koz::pack
