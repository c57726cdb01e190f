// Saving a screen image as a PNG file (8-bit RGB), for snapshots and tests.
#pragma once

#include <cstdio>
#include <string>

#include "pc/screen.h"

namespace rsvp::pc {

// Writes `frame` through the VGA palette. Throws std::runtime_error naming
// the file and the reason when it cannot be written.
void write_png(const std::string& path, const Frame& frame);
// Writes `frame` to `file`, open for writing, and flushes it; false when that
// fails, with errno saying why.
bool write_png(std::FILE* file, const Frame& frame);

}  // namespace rsvp::pc
