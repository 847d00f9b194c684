// dos_names.h - what DOS makes of an entry's name, and 8.3 names of our own (hosted code, the
// packer).
//
// The DOS extractor hands each name to DOS as it stands. As measured in DOSBox, DOS then makes
// each component upper case, drops its blanks and cuts the part before the dot to 8 characters
// and the part after it to 3 ("toolongname.txt" becomes TOOLONGN.TXT); it refuses a component
// with more than one dot, with one of "<>|,;=[] or a byte outside ASCII, and opens a device in
// place of a file named CON, PRN, AUX, NUL, COM1..COM4 or LPT1..LPT3. A blank at a
// component's start is taken inside a folder but refused at the top. Owns no memory.
#pragma once

#include <string>
#include <vector>

namespace koz::pack {

// Why DOS cannot create the entry name `name` ('\' separated components), or the empty text
// when it can (perhaps under another name: dos_written_name). Besides what DOS refuses,
// * ? and + are refused: wildcards and the joining sign to DOS's own commands.
std::string dos_name_problem(const std::string& name);

// The name DOS writes for `name` (see above), components '\' separated.
std::string dos_written_name(const std::string& name);

// A unique 8.3 name for each of `names` (entry names in archive order, '\' separated), upper
// case, folders too: every entry in one folder gets that folder's new name. A component that
// already is an 8.3 name DOS takes as it is keeps it, upper case; any other is its first
// letters and "~N" (TOOLON~1.TXT), the lowest N free in its folder, as Windows makes them.
std::vector<std::string> dos_short_names(const std::vector<std::string>& names);

}  // namespace koz::pack
