// The command line of the run, from the table of accepted and refused
// argument lists; and the commands that run before it.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/commands.h"
#include "clock/frame_clock.h"
#include "clock/frame_schedule.h"
#include "clock/tick_source.h"
#include "support/command_lines.h"
#include "support/run_fixture.h"

namespace {

using rsvp::app::Options;

std::string describe_options(const Options& o) {
  if (o.help) {
    return "help";
  }
  if (o.version) {
    return "version";
  }
  std::string d = o.trials + " " + o.results;
  auto add = [&d](bool on, const std::string& what) { d += on ? " " + what : ""; };
  add(o.headless, "headless");
  add(!o.keys.empty(), "keys=" + o.keys);
  add(!o.observer.empty(), "observer=" + o.observer);
  add(o.realtime, "realtime");
  add(o.time_of_day.has_value(), "time=" + std::to_string(o.time_of_day.value_or(0)));
  add(!o.trace.empty(), "trace=" + o.trace);
  add(!o.timing_log.empty(), "timing=" + o.timing_log);
  add(!o.snapshots.empty(), "snapshots=" + o.snapshots);
  add(o.fullscreen, "fullscreen");
  add(o.scale != 0, "scale=" + std::to_string(o.scale));
  add(o.frame_locked, "frame-locked");
  char hz[32];
  std::snprintf(hz, sizeof hz, "refresh=%g", o.refresh_hz.value_or(0));
  add(o.refresh_hz.has_value(), hz);
  return d;
}

std::string shown(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) {
    s += "[" + a + "]";
  }
  return s;
}

TEST(CommandLine, EachArgumentListIsAcceptedOrRefusedAsTheTableSays) {
  for (const auto& c : rsvp::testing::command_line_cases()) {
    const auto parsed = rsvp::app::parse_command_line(c.args);
    if (c.accepted) {
      ASSERT_TRUE(parsed.options.has_value()) << shown(c.args) << ": " << parsed.error;
      EXPECT_EQ(describe_options(*parsed.options), c.gives) << shown(c.args);
    } else {
      EXPECT_FALSE(parsed.options.has_value()) << shown(c.args);
      EXPECT_EQ(parsed.error, "rsvp: " + c.gives + "\n" + rsvp::app::usage_text()) << shown(c.args);
    }
  }
}

// A refused command line ends the program with status 1 and the usage, before
// any file is touched; so does the same line after the command "run".
TEST(CommandLine, RefusedListsEndWithStatusOneAndTheUsage) {
  for (const auto& c : rsvp::testing::command_line_cases()) {
    if (c.accepted) {
      continue;
    }
    for (const bool as_run : {false, true}) {
      std::vector<std::string> args = c.args;
      if (as_run) {
        args.insert(args.begin(), "run");
      }
      std::FILE* err = std::tmpfile();
      EXPECT_EQ(rsvp::app::run_command_line(args, stdout, err), 1) << shown(args);
      EXPECT_EQ(rsvp::testing::read_stream(err),
                "rsvp: " + c.gives + "\n" + rsvp::app::usage_text())
          << shown(args);
      std::fclose(err);
    }
  }
}

// One rule for --refresh: a rate the option check lets through is one whose
// simulated display the display step then takes, and every rate it refuses
// that the display step would refuse too is refused before anything is touched.
TEST(CommandLine, RefreshRatesAreThoseTheDisplayStepTakes) {
  using namespace rsvp::clock;
  for (const char* rate : {"1", "19.99", "20", "20.0001", "59.94", "999.999", "1000", "1000.01"}) {
    SCOPED_TRACE(rate);
    const auto parsed = rsvp::app::parse_command_line(
        {"--headless", "--frame-locked", "--refresh", rate, "t", "r"});
    // The simulated display a run makes of the rate, as it measures it.
    VirtualTickSource ticks;
    SimulatedFrameClock frames([&ticks] { return duration_of(ticks.now()).count(); },
                               std::llround(1e9 / std::strtod(rate, nullptr)));
    const std::string problem = refresh_problem(measure_refresh(frames, ticks, {}));
    EXPECT_EQ(parsed.options.has_value(), problem.empty()) << problem << parsed.error;
  }
}

TEST(CommandLine, TheUsageNamesEveryOptionAndEveryCommand) {
  const std::string usage = rsvp::app::usage_text();
  for (const char* option :
       {"--headless", "--keys FILE", "--realtime", "--time-of-day SECONDS", "--trace FILE",
        "--timing-log FILE", "--snapshots DIR", "--fullscreen", "--scale N", "--observer SPEC",
        "--frame-locked", "--refresh HZ", "--version", "--help", "  --  "}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  for (const auto& command : rsvp::app::commands()) {
    EXPECT_NE(usage.find(std::string("  ") + command.name + " "), std::string::npos)
        << command.name;
  }
}

}  // namespace
