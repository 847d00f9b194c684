// given_path.h - the name a path given to create is stored under: the path as given, as tar
// and zip store it.
//
// Hosted code (the packer). Owns nothing.
#pragma once

#include <string>
#include <vector>

namespace koz::pack {

struct GivenName {
    std::vector<std::string> components;  // what is kept, top first; empty: no name of its own
    std::string removed;  // the leading part left out ("/", "../", "/a/../"), or ""
};

// Drops empty and "." components; a leading '/' and everything up to the last ".." are
// removed (they would place the entry outside the folder it is extracted into), and said in
// `removed`. "src/pack/x.h" keeps its three components; ".", "..", "/" and "a/.." keep none.
GivenName given_name(const std::string& path);

}  // namespace koz::pack
