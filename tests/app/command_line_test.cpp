// The command line of the run, from the table of accepted and refused
// argument lists; and the commands that run before it.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "clock/frame_clock.h"
#include "clock/frame_schedule.h"
#include "clock/tick_source.h"
#include "support/command_lines.h"
#include "support/run_fixture.h"
#include "support/text.h"

namespace {

using rsvp::session::RunOptions;

std::string describe_options(const RunOptions& o) {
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
  add(o.no_session_record, "no-record");
  add(o.no_experimenter_keys, "no-experimenter-keys");
  add(o.quiet, "quiet");
  add(!o.priority.empty(), "priority=" + o.priority);
  add(!o.texts.empty(), "texts=" + o.texts);
  add(!o.marker.empty(), "marker=" + o.marker);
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

// A refused command line ends the program with the usage status (2, every
// command's) and the usage, before any file is touched; so does the same line
// after the command "run".
TEST(CommandLine, RefusedListsEndWithTheUsageStatusAndTheUsage) {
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
      EXPECT_EQ(rsvp::app::run_command_line(args, stdout, err), 2) << shown(args);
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
  for (const char* option : {"--headless",
                             "--keys FILE",
                             "--realtime",
                             "--time-of-day SECONDS",
                             "--trace FILE",
                             "--timing-log FILE",
                             "--snapshots DIR",
                             "--fullscreen",
                             "--scale N",
                             "--observer SPEC",
                             "--frame-locked",
                             "--refresh HZ",
                             "--priority realtime|normal",
                             "--marker CORNER[,SIZE]",
                             "--no-session-record",
                             "--no-experimenter-keys",
                             "--quiet",
                             "--version",
                             "--help",
                             "  --  "}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  for (const auto& command : rsvp::app::commands()) {
    EXPECT_NE(usage.find(std::string("  ") + command.name + " "), std::string::npos)
        << command.name;
  }
}

// Every option of the program's table is in the table of test lines: given in
// an accepted line, and an option with a value in a refused one too.
TEST(CommandLine, EveryOptionOfTheProgramIsInTheTestTable) {
  for (const rsvp::session::OptionRow& row : rsvp::session::option_table()) {
    SCOPED_TRACE(row.name);
    const auto names_it = [&row](const std::string& arg) {
      return arg == row.name || arg.starts_with(std::string(row.name) + "=") ||
             (row.short_name != nullptr && arg == row.short_name);
    };
    bool accepted = false, refused = false;
    for (const auto& c : rsvp::testing::command_line_cases()) {
      if (std::any_of(c.args.begin(), c.args.end(), names_it)) {
        (c.accepted ? accepted : refused) = true;
      }
    }
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(refused || row.value == nullptr);
  }
}

// The README's table of options names every option with its value, in the
// order of the usage text, and nothing else.
TEST(CommandLine, TheReadmeTableOfOptionsIsTheProgramsTable) {
  std::vector<std::string> expected;
  for (const rsvp::session::OptionRow& row : rsvp::session::option_table()) {
    expected.push_back(row.value != nullptr ? std::string(row.name) + " " + row.value : row.name);
  }
  expected.push_back("--");
  std::istringstream readme(rsvp::testing::read_file(RSVP_SOURCE_DIR "/README.md"));
  std::vector<std::string> documented;
  bool in_table = false;
  for (std::string line; std::getline(readme, line);) {
    if (line == "| Option | Meaning |") {
      in_table = true;
    } else if (in_table && line.starts_with("| `")) {
      std::string cell = line.substr(3, line.find('`', 3) - 3);
      for (std::size_t bar; (bar = cell.find("\\|")) != std::string::npos;) {
        cell.erase(bar, 1);  // a "|" in a table's cell is written "\|"
      }
      documented.push_back(cell);
    } else if (in_table && line != "|---|---|") {
      break;
    }
  }
  EXPECT_EQ(documented, expected);
}

// An option is recorded under its own name, so that a reader of the record
// finds --timing-log as "timing_log", and every option with a key is in the
// record's options.
TEST(CommandLine, AnOptionIsRecordedUnderItsName) {
  const auto parsed = rsvp::app::parse_command_line({"/no/t", "/no/r"});
  ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
  const auto recorded = rsvp::session::recorded_options(*parsed.options, {});
  for (const rsvp::session::OptionRow& row : rsvp::session::option_table()) {
    if (row.record.key == nullptr) {
      continue;
    }
    SCOPED_TRACE(row.name);
    std::string name = std::string(row.name).substr(2);
    std::replace(name.begin(), name.end(), '-', '_');
    EXPECT_EQ(row.record.key, name);
    EXPECT_TRUE(recorded.contains(row.record.key));
  }
}

// The session record's "options": what each option resolved to, the backend
// and the scale used, every file's absolute path, in the order docs/formats.md
// gives them.
TEST(CommandLine, TheSessionRecordSaysTheOptionsInItsOrder) {
  using rsvp::experiment::Json;
  rsvp::pc::DisplayInfo window;
  window.backend = "window";
  window.scale = 2;
  // "--headless /no/t /no/r": every option in its place, as each row's
  // record is but for the values the row changes.
  const Json headless = {{"backend", "headless"},
                         {"frame_locked", false},
                         {"refresh", nullptr},
                         {"scale", 1},
                         {"fullscreen", false},
                         {"realtime", false},
                         {"keys", "-"},
                         {"result_file", "/no/r"},
                         {"session_record", "/no/r.session.json"},
                         {"trace", nullptr},
                         {"timing_log", nullptr},
                         {"snapshots", nullptr},
                         {"observer", nullptr},
                         {"priority", "normal"},  // the headless default
                         {"marker", nullptr}};
  const struct {
    std::vector<std::string> args;
    rsvp::pc::DisplayInfo display;
    Json changed;
  } cases[] = {
      {{"--headless", "/no/t", "/no/r"}, {}, Json::object()},
      {{"--headless", "--keys", "/k", "--frame-locked", "--refresh", "75", "--trace", "/tr",
        "--snapshots", "/s", "/no/t", "/no/r"},
       {},
       {{"frame_locked", true},
        {"refresh", 75.0},
        {"keys", "/k"},
        {"trace", "/tr"},
        {"snapshots", "/s"}}},
      {{"--fullscreen", "--scale", "2", "--timing-log", "/tl", "--quiet", "/no/t", "/no/r"},
       window,
       {{"backend", "window"},
        {"scale", 2},
        {"fullscreen", true},
        {"realtime", true},
        {"keys", nullptr},
        {"timing_log", "/tl"},
        {"priority", "realtime"}}},  // the window's default
      {{"--headless", "--realtime", "--no-session-record", "/no/t", "/no/r"},
       {},
       {{"realtime", true}}},
      {{"--headless", "--observer", "threshold=90,seed=4", "/no/t", "/no/r"},
       {},
       {{"keys", "observer"},
        {"observer", "threshold=90,slope=3,guess=0.02,lapse=0.02,repetition=0.3,seed=4"}}},
      {{"--headless", "--realtime", "--priority", "realtime", "--marker", "br", "/no/t", "/no/r"},
       {},
       {{"realtime", true}, {"priority", "realtime"}, {"marker", "br,40"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shown(c.args));
    const auto parsed = rsvp::app::parse_command_line(c.args);
    ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
    Json options = headless;
    for (const auto& [key, value] : c.changed.items()) {
      ASSERT_TRUE(options.contains(key)) << key;
      options[key] = value;
    }
    EXPECT_EQ(rsvp::session::recorded_options(*parsed.options, c.display).dump(), options.dump());
  }
}

}  // namespace
