// One complete run, from installing the clock to removing it: the two files,
// the general instructions, the six blocks with their pauses, the closing
// message. Every way out after start_clock goes through one ordered ending.
#pragma once

#include <cstdio>
#include <string>

#include "experiment/run_state.h"
#include "pc/pc.h"

namespace rsvp::experiment {

// Returns the exit status: 0 after a complete run, 1 after a failure or an
// abort. Diagnostics for the experimenter go to `diagnostics` (stderr). With
// `result_lines`, the result lines are appended there and no file is opened
// for them.
int run_experiment(pc::Pc& pc, const std::string& trials_name, const std::string& results_name,
                   RunState& state, std::FILE* diagnostics = stderr,
                   std::string* result_lines = nullptr);

}  // namespace rsvp::experiment
