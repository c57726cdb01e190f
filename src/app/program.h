// The whole program behind main: the command line, the fonts, the clock, the
// backend and the emulated PC, then the run.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rsvp::experiment {
class RunEvents;
}

namespace rsvp::app {

// `args` without the program name. The transcript of the text screen goes to
// `out`, diagnostics to `err`. Returns the exit status.
int run_program(const std::vector<std::string>& args, std::FILE* out = stdout,
                std::FILE* err = stderr);
// The same, with `watcher` told the run's events after every watcher of the
// program's own (the page that shows the run hears each result line and
// each write of the session record).
int run_program(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                experiment::RunEvents& watcher);

}  // namespace rsvp::app
