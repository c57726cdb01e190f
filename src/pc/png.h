// Saving a screen image as a PNG file (8-bit RGB), for snapshots and tests.
#pragma once

#include <string>

#include "pc/screen.h"

namespace rsvp::pc {

// Writes `frame` through the VGA palette. Throws std::runtime_error naming
// the file when it cannot be written.
void write_png(const std::string& path, const Frame& frame);

}  // namespace rsvp::pc
