// Tests of the DOS name rules the packer warns with.
#include "pack/build/dos_names.h"

#include <gtest/gtest.h>

namespace koz::pack {
namespace {

TEST(DosNames, WhatDosCanAndCannotCreate) {
    struct Case {
        const char* name;
        const char* problem;   // "" when DOS can create it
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
        {"ABCDEFGHI.TXT", "not an 8.3 name (ABCDEFGHI.TXT)"},
        {"A.TEXT", "not an 8.3 name (A.TEXT)"},
        {"A.B.C", "not an 8.3 name (A.B.C)"},
        {".PROFILE", "not an 8.3 name (.PROFILE)"},
        {"LONGFOLDER\\A.TXT", "not an 8.3 name (LONGFOLDER)"},
        {"A\\\\B", "not an 8.3 name ()"},
        {"MY FILE", "a character DOS refuses (MY FILE)"},
        {"A+B.TXT", "a character DOS refuses (A+B.TXT)"},
        {"Q?.TXT", "a character DOS refuses (Q?.TXT)"},
        {"TAB\t", "a character DOS refuses (TAB\t)"},
        {"SUB\\CON", "a DOS device name (CON)"},
        {"lpt1.txt", "a DOS device name (lpt1.txt)"},
        {"COM5", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dos_name_problem(c.name), c.problem) << c.name;
}

}  // namespace
}  // namespace koz::pack
