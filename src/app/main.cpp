// rsvp: rapid serial visual presentation of letter streams, one participant;
// and the experimenter's tools, each a command of its own.
#include <string>
#include <vector>

#include "app/commands.h"

int main(int argc, char** argv) {
  return rsvp::app::run_command_line(std::vector<std::string>(argv + 1, argv + argc));
}
