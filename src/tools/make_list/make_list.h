// rsvp make-list [--seed N] [--design FILE] [-o FILE] [--answers FILE
// [--time-of-day SECONDS]]: writes a complete trial list that `rsvp check
// --strict` passes, the same for the same seed and design, and optionally a
// key script that answers a headless run of it correctly.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rsvp::tools {

// `args` are the arguments after "make-list". Exit status 0, 1 when the
// design cannot be used or a file cannot be written, 2 for a wrong command line.
int make_list_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace rsvp::tools
