// rsvp: rapid serial visual presentation of letter streams, one participant.
// `rsvp check` and `rsvp make-list` are the experimenter's tools; `rsvp run`
// and anything else run the experiment.
#include <cstdio>
#include <string>
#include <vector>

#include "app/program.h"
#include "tools/check/check.h"
#include "tools/make_list/make_list.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty()) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "check") {
      return rsvp::tools::check_main(rest, stdout, stderr);
    }
    if (args[0] == "make-list") {
      return rsvp::tools::make_list_main(rest, stdout, stderr);
    }
    if (args[0] == "run") {
      return rsvp::app::run_program(rest);
    }
  }
  return rsvp::app::run_program(args);
}
