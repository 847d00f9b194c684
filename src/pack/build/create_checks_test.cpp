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
    // Exactly 2600 bytes is accepted, so the limit is inclusive.
    EXPECT_TRUE(header_fits(header, error));
    EXPECT_EQ(error, "");
}

SourceEntry entry(const std::string& name, bool clamped) {
    SourceEntry source{};
    source.name = name;
    // The path differs from the name by "in/", which shows that the dates line names the path.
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
    // No clamped date gives no line. One clamped date names the second entry, and dos_only drops
    // the Unix-header clause. Two give the plural and the first entry.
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

SourceEntry named(const std::string& name, bool is_directory = false) {
    SourceEntry source = entry(name, false);
    source.is_directory = is_directory;
    return source;
}

TEST(IsDosProgram, AnMzHeader) {
    EXPECT_TRUE(is_dos_program(Bytes{'M', 'Z', 0}));
    // An ELF header is not MZ, and a lone 'M' is too short.
    EXPECT_FALSE(is_dos_program(Bytes{'\x7f', 'E', 'L', 'F'}));
    EXPECT_FALSE(is_dos_program(Bytes{'M'}));
}

// Shortened are longfolder, longname.text and toolongfolder (3); refused are aux.c and bad,name
// (2). The src folder is fine as it is. toolongfolder is reported at x.h, its first entry, and not
// again at y.h.
TEST(CheckDosNames, OneLinePerNameDosChangesOrRefusesAndTheirCounts) {
    const std::vector<SourceEntry> entries = {
        named("docs", true),
        named("docs\\readme.txt"),               // upper case only: nothing to say
        named("docs\\longfolder", true),
        named("docs\\longfolder\\a.txt"),       // its folder's line covers it
        named("docs\\longfolder\\longname.text"),
        named("docs\\aux.c"),
        named("docs\\bad,name", true),
        named("docs\\bad,name\\inside.txt"),    // hidden by its folder's refusal
        named("src\\toolongfolder\\x.h"),       // a folder without an entry of its own
        named("src\\toolongfolder\\y.h"),
    };
    CreateSummary summary;
    std::vector<std::string> warnings;
    std::string error;
    ASSERT_TRUE(check_dos_names(entries, summary, warnings, error)) << error;
    const std::vector<std::string> expected = {
        "docs\\longfolder: DOS will write DOCS\\LONGFOLD",
        "docs\\longfolder\\longname.text: DOS will write DOCS\\LONGFOLD\\LONGNAME.TEX",
        "docs\\aux.c: DOS cannot create this name: a DOS device name (aux.c)",
        "docs\\bad,name: DOS cannot create this name: a character DOS refuses (bad,name)",
        "src\\toolongfolder: DOS will write SRC\\TOOLONGF",
    };
    EXPECT_EQ(warnings, expected);
    EXPECT_EQ(summary.dos_shortened, 3u);
    EXPECT_EQ(summary.dos_refused, 2u);
}

TEST(CheckDosNames, TwoFilesThatDosMakesOneAreRefused) {
    struct Case {
        std::vector<SourceEntry> entries;
        std::string error;  // "" when accepted
    };
    const std::string hint = " on DOS, which would skip the second; give --dos-names to store "
                             "8.3 names";
    // A case difference alone still collides. A folder and a file collide with each other. Files
    // inside two long folders collide through the folder part. Two folders merge, and b meets
    // nothing there. Names DOS refuses are never compared.
    const Case cases[] = {
        {{named("longname1.txt"), named("longname2.txt")},
         "longname1.txt and longname2.txt would both be LONGNAME.TXT" + hint},
        {{named("README.TXT"), named("Readme.txt")},
         "README.TXT and Readme.txt would both be README.TXT" + hint},
        {{named("longfolder1", true), named("longfolder2")},
         "longfolder1 and longfolder2 would both be LONGFOLD" + hint},
        {{named("longfolder1\\a"), named("longfolder2\\a")},
         "longfolder1\\a and longfolder2\\a would both be LONGFOLD\\A" + hint},
        // Two folders become one; what lies in them does not meet.
        {{named("longfolder1", true), named("longfolder2", true), named("longfolder2\\b")}, ""},
        // A name DOS cannot create meets nothing.
        {{named("a,b"), named("a,b ")}, ""},
    };
    for (const Case& c : cases) {
        CreateSummary summary;
        std::vector<std::string> warnings;
        std::string error;
        EXPECT_EQ(check_dos_names(c.entries, summary, warnings, error), c.error.empty());
        EXPECT_EQ(error, c.error);
    }
}

TEST(UseDosShortNames, RenamesAndKeepsTheLongName) {
    std::vector<SourceEntry> entries = {named("A.TXT"), named("longername.txt")};
    use_dos_short_names(entries);
    EXPECT_EQ(entries[0].name, "A.TXT");
    // A name already in 8.3 form is left alone, with long_name still empty.
    EXPECT_EQ(entries[0].long_name, "");
    EXPECT_EQ(entries[1].name, "LONGER~1.TXT");
    EXPECT_EQ(entries[1].long_name, "longername.txt");
}

}  // namespace
}  // namespace koz::pack
