// rsvp-browser.js: the run of the native program in the page (index.html,
// page.js), on the browser backend: the page passes the options and the two
// files of its own file system, and hears of the end through exit().
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/last_guard.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const int status = rsvp::app::guarded_main([&] { return rsvp::app::run_command_line(args); });
  std::fflush(nullptr);
  std::exit(status);
}
