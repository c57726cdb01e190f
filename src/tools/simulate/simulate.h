// rsvp simulate TRIALS --observer SPEC --sessions N [--jobs J] [--seed S]
//               [--shard I/K] [-o OUT.csv] [--results DIR]
// N independent sessions of the whole protocol on the virtual clock, each with
// a simulated participant (see session/observer.h) and its own time of day and
// observer seed derived from S and its session number, run on J threads; one
// CSV row per session, in session order; a summary line on stderr.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rsvp::tools {

// `args` after the command's name. Returns the exit status: 0 when every
// session ran to its end and completed, 1 otherwise, 2 for a wrong command line.
int simulate_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace rsvp::tools
