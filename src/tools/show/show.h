// rsvp show RESULTS (or RESULTS.session.json): the session record as a short
// summary for a person: when and where the run was, which trial list and its
// digest, how it ended, the staircase after each block and the timing's
// verdict; a warning when the trial list at its recorded path no longer has
// the recorded digest.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace rsvp::tools {

// `args` after "show". Returns 0 after the summary (even with a warning), 1
// when the record cannot be read or the command line is wrong.
int show_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

}  // namespace rsvp::tools
