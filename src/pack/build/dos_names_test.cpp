// Tests of the DOS name rules: what DOS refuses, what it writes instead, and --dos-names.
#include "pack/build/dos_names.h"

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

TEST(DosNames, WhatDosCannotCreate) {
    struct Case {
        const char* name;
        const char* problem;   // "" when DOS can create it, perhaps shortened
    } cases[] = {
        {"README.TXT", ""},
        {"readme.txt", ""},                          // DOS makes it upper case
        {"A", ""},
        {"ABCDEFGH.XYZ", ""},
        {"DOCS\\NOTES\\A.B", ""},
        {"DOCS\\", ""},                              // a folder's trailing separator
        {"NO-EXT.", ""},
        {"!#$%&'().-@^", ""},   // the punctuation DOS takes
        {"_`{}~.~", ""},
        {"ABCDEFGHI.TXT", ""},                       // shortened, not refused
        {"LONGFOLDER\\A.TXT", ""},
        {".PROFILE", ""},
        {"MY FILE", ""},                             // DOS drops the blank
        {"A.B.C", "more than one dot (A.B.C)"},
        {"DIR\\A..B", "more than one dot (A..B)"},
        {"A\\\\B", "no letters but blanks and a dot ()"},
        {".  ", "no letters but blanks and a dot (.  )"},
        {"A+B.TXT", "a character DOS refuses (A+B.TXT)"},
        {"Q?.TXT", "a character DOS refuses (Q?.TXT)"},
        {"A,B", "a character DOS refuses (A,B)"},
        {"X[1].TXT", "a character DOS refuses (X[1].TXT)"},
        {"TAB\t", "a character DOS refuses (TAB\t)"},
        {"\xc3\xa9.TXT", "a character DOS refuses (\xc3\xa9.TXT)"},
        {"SUB\\CON", "a DOS device name (CON)"},
        {"lpt1.txt", "a DOS device name (lpt1.txt)"},
        {"con ", "a DOS device name (con )"},
        {"DIR\\ LEAD", "a blank at its start ( LEAD)"},        // CON once the blank is gone
        {"COM5", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_name_problem(c.name), c.problem) << c.name;
}

// Each of these was extracted by the DOS program in DOSBox, and DOS wrote the name given.
TEST(DosNames, WhatDosWritesInstead) {
    struct Case {
        const char* name;
        const char* written;
    } cases[] = {
        {"README.TXT", "README.TXT"},
        {"Mixed.Txt", "MIXED.TXT"},
        {"toolongname.txt", "TOOLONGN.TXT"},
        {"toolongname", "TOOLONGN"},
        {"verylongbase.longext", "VERYLONG.LON"},
        {"a.text", "A.TEX"},
        {"my file.txt", "MYFILE.TXT"},
        {"sp ace.t x", "SPACE.TX"},
        {"abcdefg hij", "ABCDEFGH"},  // the blank goes before the name is cut
        {"x.ab cd", "X.ABC"},
        {"A.B ", "A.B"},
        {"noext.", "NOEXT"},
        {".profile", ".PRO"},
        {"longfoldername\\inner.txt", "LONGFOLD\\INNER.TXT"},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_written_name(c.name), c.written) << c.name;
}

TEST(DosShortNames, UniqueEightDotThreeNamesFoldersToo) {
    const std::vector<std::string> names = {
        "longname1.txt",
        "longname2.txt",
        "LONGNA~1.TXT",        // a real 8.3 name keeps its own, the made ones go round it
        "readme.txt",
        "README.TXT",          // the same name to DOS: the second gets one made
        "Long Folder",
        "Long Folder\\inner file.c",
        "Long Folder\\ok.c",
        "a.b.c",
        ".profile",
        "x[1]+y.txt",
        "aux.c",
        "src\\pack\\x.h",      // folders without entries of their own
        "Docs\\a",
        "docs\\a",             // another folder to Linux, the same to DOS
        "noext.",
    };
    const std::vector<std::string> expected = {
        "LONGNA~2.TXT",
        "LONGNA~3.TXT",
        "LONGNA~1.TXT",
        "README.TXT",
        "README~1.TXT",
        "LONGFO~1",
        "LONGFO~1\\INNERF~1.C",
        "LONGFO~1\\OK.C",
        "AB~1.C",
        "PROFIL~1",
        "X_1__Y~1.TXT",
        "AUX~1.C",
        "SRC\\PACK\\X.H",
        "DOCS\\A",
        "DOCS~1\\A",
        "NOEXT~1",
    };
    EXPECT_EQ(dos_short_names(names), expected);
    for (const std::string& name : dos_short_names(names)) {
        EXPECT_EQ(dos_name_problem(name), "") << name;
        EXPECT_EQ(dos_written_name(name), name) << name;  // DOS writes them as they are
    }
}

}  // namespace
}  // namespace koz::pack
