// Names of files as the output policy reads them: a path's directory and
// last name, where its chain of symbolic links ends, an absolute name with no
// links in its directories. Nothing here writes.
#pragma once

#include <optional>
#include <string>

namespace rsvp::base {

// `path` without trailing slashes ("/" stays).
std::string trimmed(const std::string& path);

// The directory of `path` ("." for a bare name, "/" for a name in the root),
// trailing slashes left out first.
std::string parent_of(const std::string& path);

// The last name of `path`, trailing slashes left out first.
std::string base_of(const std::string& path);

// realpath(3): the absolute name with no links, or nothing when the file
// (or a directory on the way) is not there.
std::optional<std::string> real_path(const std::string& path);

// Follows the links of a path whose links end at nothing (a dangling link):
// the missing path that the last one names.
std::string end_of_links(const std::string& name);

// `path` made absolute against the working directory and lexically normal
// ("a/./b/../c" is "a/c"), following no link; nothing when the working
// directory cannot be known (it was removed).
std::optional<std::string> lexical_absolute(const std::string& path);

// An absolute path for `path` whose directories have no links, also when the
// file itself is not there (or its directory is not).
std::string absolute_of(const std::string& path);

// Where the data written to `path` go: `path` itself, or where its chain of
// symbolic links ends (also when that end is not there yet).
std::string where_links_end(const std::string& path);

// The name of a temporary file beside `path` that is renamed over it once
// whole: ".NAME.XXXXXX" in the same directory, for mkostemp.
std::string temporary_name_for(const std::string& path);

}  // namespace rsvp::base
