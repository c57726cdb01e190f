// A command line to its command, by the build's table of commands.
#include "app/commands.h"

namespace rsvp::app {

int run_command_line(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  if (!args.empty()) {
    for (const Command& c : commands()) {
      if (args[0] == c.name) {
        return c.main({args.begin() + 1, args.end()}, out, err);
      }
    }
  }
  return run_program(args, out, err);
}

}  // namespace rsvp::app
