// rsvp: rapid serial visual presentation of letter streams, one participant.
#include <string>
#include <vector>

#include "experiment/program.h"

int main(int argc, char** argv) {
  return rsvp::experiment::run_program(std::vector<std::string>(argv + 1, argv + argc));
}
