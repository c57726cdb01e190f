// rsvp-browser.js: the run of the native program in the page (index.html,
// page.js), on the browser backend: the page passes the options and the two
// files of its own file system, and hears of the end through exit().
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/commands.h"

int main(int argc, char** argv) {
  int status = 1;
  try {
    status = rsvp::app::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rsvp: the run failed: %s\n", e.what());
  }
  std::fflush(nullptr);
  std::exit(status);
}
