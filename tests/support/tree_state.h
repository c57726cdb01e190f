// What a folder holds, to check that a refused command touched nothing in it
// or that a folder was moved whole.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <utility>

namespace rsvp::testing {

// Every entry under `dir` by its path below it: its inode and its contents
// (a file's bytes, "link TARGET" for a symbolic link, "other" for the rest).
using TreeState = std::map<std::string, std::pair<ino_t, std::string>>;
TreeState tree_state(const std::string& dir);

}  // namespace rsvp::testing
