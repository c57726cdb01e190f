// Whether a result file is consistent with the exit status of its run: whole
// lines only; blocks in order, each with its positions from 0 and serial
// numbers from the block's first; a counter line exactly where a block was
// completed, with the counts its lines give; 162 lines after a complete run.
#pragma once

#include <string>

namespace rsvp::testing {

// "" when consistent, else what is wrong (with the line number).
std::string result_file_problem(const std::string& contents, int status);

}  // namespace rsvp::testing
