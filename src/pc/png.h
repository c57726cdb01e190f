// Saving a screen image as a PNG file (8-bit RGB), for snapshots and tests.
#pragma once

#include <cstdio>
#include <string>

#include "pc/screen.h"

namespace rsvp::pc {

// Writes `frame` through the VGA palette, whole or not at all (see
// write_png_file; an existing file is replaced only by a whole one). Throws
// std::runtime_error naming the file and the reason when it cannot be written.
void write_png(const std::string& path, const Frame& frame);
// Writes `frame` as the file `name` in the directory `dir_fd` whole or not at
// all: under a temporary name beside it, synced, then given its name, so that
// a full disk or a crash leaves the whole file or none. Without `replace`, an
// existing `name` is never replaced (EEXIST). Returns 0, or the errno of the
// failure; nothing of the new file is left then.
int write_png_file(int dir_fd, const std::string& name, const Frame& frame, bool replace);

}  // namespace rsvp::pc
