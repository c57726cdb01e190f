// What a session record says of a session before it starts comes from one
// place: a run of the program and a session of rsvp simulate name the same
// program, version, host, trial list, display and clock, and the version is
// the one --version prints.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/program.h"
#include "pc/interrupt.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/simulate/simulate.h"

namespace {

using Json = nlohmann::ordered_json;
using rsvp::testing::RunFixture;

const std::string examples = RSVP_SOURCE_DIR "/examples/";

TEST(SessionFacts, ASimulatedSessionSaysOfItsHostAndProgramWhatARunSays) {
  RunFixture f;
  ASSERT_EQ(f.run(rsvp::testing::read_file(examples + "trials.txt"),
                  rsvp::testing::read_file(examples + "answers.keys"), 86400),
            0)
      << f.diagnostics();
  rsvp::pc::clear_interrupt();
  const auto batch = rsvp::testing::run_tool(
      rsvp::tools::simulate_main, {f.path("trials.txt"), "--observer", "threshold=60", "--sessions",
                                   "1", "--results", f.path("kept"), "-o", f.path("out.csv")});
  ASSERT_EQ(batch.status, 0) << batch.err;
  const Json run = Json::parse(f.read("results.txt.session.json"));
  const Json simulated = Json::parse(f.read("kept/session-000001.txt.session.json"));

  for (const char* key : {"program", "host", "trial_list", "display", "clock"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(simulated[key], run[key]);
  }
  const auto version = rsvp::testing::run_tool(rsvp::app::run_program, {"--version"});
  EXPECT_EQ(version.out, "rsvp " + run["program"]["version"].get<std::string>() + "\n");

  // The batch's own options, each session's seeds and files among them.
  std::vector<std::string> keys;
  for (const auto& [key, value] : simulated["options"].items()) {
    keys.push_back(key);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"backend", "frame_locked", "realtime", "keys",
                                            "batch_seed", "sessions", "shard", "observer",
                                            "time_of_day", "result_file", "session_record"}));
  EXPECT_EQ(simulated["command_line"][1], "simulate");
  EXPECT_EQ(simulated["result_file"]["path"], f.path("kept/session-000001.txt"));
}

}  // namespace
