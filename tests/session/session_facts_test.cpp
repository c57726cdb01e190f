// What a session record says of a session before it starts comes from one
// place: a run of the program and a session of rsvp simulate name the same
// program, version, host, trial list, display and clock, and the version is
// the one --version prints.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "app/program.h"
#include "pc/interrupt.h"
#include "support/run_fixture.h"
#include "support/tool_run.h"
#include "tools/simulate/batch.h"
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

  // Each session's options are those of the run it is, alone, from the same
  // table of options, in the same order; then its time of day and the batch's
  // own options.
  const rsvp::tools::SessionSeeds seeds = rsvp::tools::seeds_of(1, 1);
  const auto alone = rsvp::testing::run_tool(
      rsvp::app::run_program,
      {"--headless", "--observer", simulated["options"]["observer"], "--time-of-day",
       std::to_string(seeds.time_of_day), f.path("trials.txt"), f.path("alone.txt")});
  ASSERT_EQ(alone.status, 0) << alone.err;
  Json expected = Json::parse(f.read("alone.txt.session.json"))["options"];
  expected["result_file"] = f.path("kept/session-000001.txt");
  expected["session_record"] = f.path("kept/session-000001.txt.session.json");
  expected["time_of_day"] = seeds.time_of_day;
  expected["batch_seed"] = 1;
  expected["sessions"] = 1;
  expected["shard"] = "1/1";
  EXPECT_EQ(simulated["options"].dump(), expected.dump());
  EXPECT_EQ(simulated["command_line"][1], "simulate");
  EXPECT_EQ(simulated["result_file"]["path"], f.path("kept/session-000001.txt"));
}

}  // namespace
