#include "support/soak_check.h"

#include <variant>

#include "experiment/records/result_reader.h"

namespace rsvp::testing {

// The records' strict reader says whether the lines are whole, in the run's
// order and consistent with each other; what is left is whether the exit
// status matches how far the file goes.
std::string result_file_problem(const std::string& contents, int status) {
  if (status != 0 && status != 1) {
    return "status " + std::to_string(status);
  }
  const experiment::ReadOutcome read = experiment::parse_result_text(contents, "results.txt");
  if (const auto* problem = std::get_if<experiment::ReadProblem>(&read)) {
    return experiment::describe(*problem);
  }
  const auto& session = std::get<experiment::ResultSession>(read);
  if (status == 0 && !session.complete) {
    return "a complete run with " + std::to_string(session.lines) + " lines";
  }
  return "";
}

}  // namespace rsvp::testing
