// rsvp: rapid serial visual presentation of letter streams, one participant;
// and the experimenter's tools, each a command of its own.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/commands.h"
#include "base/diagnostic.h"

namespace {

// The last guard: an exception that reaches no handler (one thrown where
// none may be) still ends the program with one line and status 1, never by
// abort(). The run's own endings are inside run_program.
[[noreturn]] void last_guard() {
  try {
    if (const std::exception_ptr e = std::current_exception()) {
      std::rethrow_exception(e);
    }
    rsvp::base::write_diagnostic(stderr, "the run failed: it was ended without a reason\n");
  } catch (const std::exception& e) {
    rsvp::base::write_diagnostic(stderr, "the run failed: %s\n", e.what());
  } catch (...) {
    rsvp::base::write_diagnostic(stderr, "the run failed: an unknown error\n");
  }
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::set_terminate(last_guard);
  return rsvp::app::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
}
