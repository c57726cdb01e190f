// rsvp-headless.js: the run of the native program, compiled to WebAssembly
// and run under Node, always headless:
//   node rsvp-headless.js [options] TRIALS RESULTS
// takes the native program's options (--keys, --time-of-day, --observer,
// --timing-log, --snapshots, --frame-locked, ...) and reads and writes the
// machine's files, so that its files can be compared with the native
// program's byte for byte.
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/last_guard.h"

int main(int argc, char** argv) {
  std::vector<std::string> args{"--headless"};
  args.insert(args.end(), argv + 1, argv + argc);
  return rsvp::app::guarded_main([&] { return rsvp::app::run_command_line(args); });
}
