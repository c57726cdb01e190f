// The web build's table of commands: the run alone. The experimenter's tools
// stay native (they read and write many files and draw with PLplot); a run
// in the page or under Node is the same run as the native program's.
#include "app/commands.h"
#include "app/program.h"

namespace rsvp::app {

namespace {

int run_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  return run_program(args, out, err);
}

const Command command_table[] = {
    {"run", "the experiment, as above (also when no command is named)", run_main},
};

}  // namespace

std::span<const Command> commands() {
  return command_table;
}

int run_command_line(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (!args.empty() && args[0] == "run") {
    return run_program({args.begin() + 1, args.end()}, out, err);
  }
  return run_program(args, out, err);
}

}  // namespace rsvp::app
