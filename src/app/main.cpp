// rsvp: rapid serial visual presentation of letter streams, one participant;
// and the experimenter's tools, each a command of its own.
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/last_guard.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return rsvp::app::guarded_main([&] { return rsvp::app::run_command_line(args); });
}
