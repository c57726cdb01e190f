// Whether a result file is consistent with the exit status of its run: a
// result file the records' strict reader takes (whole lines in the run's
// order, counter lines that count their blocks, scores and durations as the
// run gives them), and all of it after a run that ended with status 0.
#pragma once

#include <string>

namespace rsvp::testing {

// "" when consistent, else what is wrong (with the line number).
std::string result_file_problem(const std::string& contents, int status);

}  // namespace rsvp::testing
