#include "support/example_run.h"

#include <gtest/gtest.h>

#include "support/fault_process.h"
#include "support/run_fixture.h"

namespace rsvp::testing {

const std::string& example_list() {
  static const std::string list = read_file(RSVP_SOURCE_DIR "/examples/trials.txt");
  return list;
}

const std::string& example_answers() {
  static const std::string answers = read_file(RSVP_SOURCE_DIR "/examples/answers.keys");
  return answers;
}

const std::string& example_results() {
  static const std::string results = [] {
    RunFixture f;
    f.write("T", example_list());
    f.write("K", example_answers());
    const ChildRun run = run_rsvp_child(
        {"--headless", "--keys", f.path("K"), "--time-of-day", "86400", f.path("T"), f.path("R")},
        {});
    EXPECT_EQ(run.status, 0) << run.err;
    return f.read("R");
  }();
  return results;
}

}  // namespace rsvp::testing
