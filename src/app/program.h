// The whole program behind main: the command line, the fonts, the clock, the
// backend and the emulated PC, then the run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rsvp::app {

// `args` without the program name. The transcript of the text screen goes to
// `out`, diagnostics to `err`. Returns the exit status.
int run_program(const std::vector<std::string>& args, std::FILE* out = stdout,
                std::FILE* err = stderr);

}  // namespace rsvp::app
