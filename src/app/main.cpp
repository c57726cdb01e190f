// rsvp: rapid serial visual presentation of letter streams, one participant.
#include <string>
#include <vector>

#include "app/program.h"

int main(int argc, char** argv) {
  return rsvp::app::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
