// rsvp-headless.js: the run of the native program, compiled to WebAssembly
// and run under Node, always headless:
//   node rsvp-headless.js [options] TRIALS RESULTS
// takes the native program's options (--keys, --time-of-day, --observer,
// --timing-log, --snapshots, --frame-locked, ...) and reads and writes the
// machine's files, so that its files can be compared with the native
// program's byte for byte.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/commands.h"

namespace {

[[noreturn]] void last_guard() {
  try {
    if (const std::exception_ptr e = std::current_exception()) {
      std::rethrow_exception(e);
    }
    std::fputs("rsvp: the run failed: it was ended without a reason\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rsvp: the run failed: %s\n", e.what());
  } catch (...) {
    std::fputs("rsvp: the run failed: an unknown error\n", stderr);
  }
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(last_guard);
  std::vector<std::string> args{"--headless"};
  args.insert(args.end(), argv + 1, argv + argc);
  return rsvp::app::run_command_line(args);
}
