// The web build's table of commands: the run alone. The experimenter's tools
// stay native (they read and write many files and draw with PLplot); a run
// in the page or under Node is the same run as the native program's.
#include "app/commands.h"

namespace rsvp::app {

namespace {

const Command command_table[] = {run_command};

}  // namespace

std::span<const Command> commands() {
  return command_table;
}

}  // namespace rsvp::app
