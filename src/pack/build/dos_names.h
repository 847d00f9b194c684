// dos_names.h - whether DOS can create an entry's name (hosted code, the packer).
//
// The DOS extractor hands each name to DOS as it stands: a component that is not 8.3, that has
// a character DOS refuses, or that names a device cannot become the file it names there. The
// packer warns about such names when it puts the DOS extractor in front. Owns no memory.
#pragma once

#include <string>

namespace koz::pack {

// Why DOS cannot create the entry name `name` ('\' separated components), or the empty text
// when it can. Lower-case letters are fine: DOS makes them upper case.
std::string dos_name_problem(const std::string& name);

}  // namespace koz::pack
