// Command lines of the run, accepted and refused: one table for every test
// that needs to know what the program makes of its arguments. Every option of
// the program's table (session::option_table()) is given in an accepted line, and
// every option with a value in a refused one too; a test says so.
#pragma once

#include <string>
#include <vector>

namespace rsvp::testing {

struct CommandLineCase {
  std::vector<std::string> args;
  // Accepted: what the options say (see describe_options in the test), or
  // "help", or "version". Refused: the message after "rsvp: ".
  std::string gives;
  bool accepted;
};

inline const std::vector<CommandLineCase>& command_line_cases() {
  static const std::vector<CommandLineCase> cases = {
      // The two files: the first two non-options; more are ignored.
      {{"t", "r"}, "t r", true},
      {{"t", "r", "extra", "more"}, "t r", true},
      {{"--headless", "t", "--fullscreen", "r"}, "t r headless keys=- fullscreen", true},
      {{"-", "r"}, "- r", true},
      {{"--headless", "--", "--scale", "-x"}, "--scale -x headless keys=-", true},
      {{"--", "t", "r", "--bogus"}, "t r", true},
      // Every option.
      {{"--headless", "--keys", "k", "--realtime", "t", "r"}, "t r headless keys=k realtime", true},
      {{"--headless", "--keys", "-", "t", "r"}, "t r headless keys=-", true},
      {{"--headless", "--observer", "threshold=60", "t", "r"},
       "t r headless observer=threshold=60",
       true},
      {{"--time-of-day", "0", "t", "r"}, "t r time=0", true},
      {{"--time-of-day", "140737488355327", "t", "r"}, "t r time=140737488355327", true},
      {{"--trace", "x", "--timing-log", "y", "--snapshots", "z", "t", "r"},
       "t r trace=x timing=y snapshots=z",
       true},
      {{"--scale", "1", "t", "r"}, "t r scale=1", true},
      {{"--scale", "16", "t", "r"}, "t r scale=16", true},
      {{"--scale", "2", "--scale", "3", "t", "r"}, "t r scale=3", true},  // the last one counts
      {{"--frame-locked", "t", "r"}, "t r frame-locked", true},
      {{"--headless", "--frame-locked", "--refresh", "59.94", "t", "r"},
       "t r headless keys=- frame-locked refresh=59.94",
       true},
      {{"--headless", "--frame-locked", "--refresh", "1000", "t", "r"},
       "t r headless keys=- frame-locked refresh=1000",
       true},
      {{"--scale=2", "--time-of-day=5", "t", "r"}, "t r time=5 scale=2", true},
      {{"--trace", "--", "t", "r"}, "t r trace=--", true},  // a value is taken as it is
      {{"--trace", "--keys=", "t", "r"}, "t r trace=--keys=", true},
      {{"--trace=x=", "t", "r"}, "t r trace=x=", true},
      {{"--", "--trace=", "r"}, "--trace= r", true},
      {{"--headless", "--frame-locked", "--refresh", "20", "t", "r"},
       "t r headless keys=- frame-locked refresh=20",
       true},
      {{"--quiet", "t", "r"}, "t r quiet", true},
      {{"--no-experimenter-keys", "t", "r"}, "t r no-experimenter-keys", true},
      {{"--priority", "normal", "t", "r"}, "t r priority=normal", true},
      {{"--texts", "de.toml", "t", "r"}, "t r texts=de.toml", true},
      {{"--marker", "br", "t", "r"}, "t r marker=br", true},
      {{"--headless", "--marker=tl,120", "t", "r"}, "t r headless keys=- marker=tl,120", true},
      {{"--headless", "--realtime", "--priority=realtime", "t", "r"},
       "t r headless keys=- realtime priority=realtime",
       true},
      {{"--no-session-record", "t", "--quiet", "r"}, "t r no-record quiet", true},
      {{"--headless", "--headless", "--quiet", "--quiet", "t", "r"},
       "t r headless keys=- quiet",
       true},
      // A value is decimal whole digits: "010" is ten, never eight.
      {{"--time-of-day", "010", "t", "r"}, "t r time=10", true},
      // Only the last value counts, so a wrong one before it is not looked at.
      {{"--scale", "0", "--scale", "3", "t", "r"}, "t r scale=3", true},
      {{"--trace=a", "--trace=b", "t", "r"}, "t r trace=b", true},
      {{"--help"}, "help", true},
      {{"-h", "t"}, "help", true},
      {{"--realtime", "--help"}, "help", true},  // the help comes before the other checks
      {{"--version"}, "version", true},
      {{"--headless", "--version", "t"}, "version", true},
      {{"--realtime", "--version"}, "version", true},  // no rule between options is looked at
      {{"--version", "--help"}, "help", true},
      // Refused.
      {{}, "two file names are needed: the trial list and the result file", false},
      {{"t"}, "two file names are needed: the trial list and the result file", false},
      {{"--headless", "--", "t"},
       "two file names are needed: the trial list and the result file",
       false},
      {{"--bogus", "t", "r"}, "unknown option --bogus", false},
      {{"t", "r", "-x"}, "unknown option -x", false},
      {{"--help", "--bogus"}, "unknown option --bogus", false},
      {{"--scale", "0", "t", "r"}, "--scale needs a whole number from 1 to 16", false},
      {{"--priority", "high", "t", "r"}, "--priority needs realtime or normal", false},
      {{"--marker", "top", "t", "r"},
       "--marker needs a corner tl, tr, bl or br, optionally \",SIZE\" from 8 to 120 and "
       "\",inside\"",
       false},
      {{"--marker", "tr,7", "t", "r"},
       "--marker needs a corner tl, tr, bl or br, optionally \",SIZE\" from 8 to 120 and "
       "\",inside\"",
       false},
      {{"--priority", "Realtime", "t", "r"}, "--priority needs realtime or normal", false},
      {{"--priority=", "t", "r"}, "--priority needs realtime or normal", false},
      {{"--scale", "17", "t", "r"}, "--scale needs a whole number from 1 to 16", false},
      {{"--scale", "2x", "t", "r"}, "--scale needs a whole number from 1 to 16", false},
      {{"--help", "--scale", "0"}, "--scale needs a whole number from 1 to 16", false},
      {{"t", "r", "--scale"}, "--scale needs a whole number from 1 to 16", false},
      {{"--time-of-day", "-1", "t", "r"}, "--time-of-day needs a whole number of seconds", false},
      {{"--time-of-day", "140737488355328", "t", "r"},
       "--time-of-day needs a whole number of seconds",
       false},
      {{"--time-of-day", "0x10", "t", "r"}, "--time-of-day needs a whole number of seconds", false},
      {{"t", "r", "--time-of-day"}, "--time-of-day needs a whole number of seconds", false},
      {{"t", "r", "--keys"}, "--keys needs a name", false},
      {{"--headless", "--keys", "", "t", "r"}, "--keys needs a name", false},
      {{"t", "r", "--trace"}, "--trace needs a name", false},
      {{"--texts=", "t", "r"}, "--texts needs a name", false},
      {{"--trace", "", "t", "r"}, "--trace needs a name", false},
      {{"t", "r", "--timing-log"}, "--timing-log needs a name", false},
      {{"t", "r", "--snapshots"}, "--snapshots needs a name", false},
      {{"--keys", "k", "t", "r"}, "--keys works with --headless only", false},
      {{"--headless", "--frame-locked", "--refresh", "0.5", "t", "r"},
       "--refresh needs a rate in Hz from 20 to 1000",
       false},
      {{"--headless", "--frame-locked", "--refresh", "60Hz", "t", "r"},
       "--refresh needs a rate in Hz from 20 to 1000",
       false},
      {{"--headless", "--frame-locked", "--refresh", "1000.5", "t", "r"},
       "--refresh needs a rate in Hz from 20 to 1000",
       false},
      {{"t", "r", "--refresh"}, "--refresh needs a rate in Hz from 20 to 1000", false},
      {{"--headless", "--refresh", "60", "t", "r"},
       "--refresh works with --headless --frame-locked only (a window has its display's rate)",
       false},
      {{"--frame-locked", "--refresh", "60", "t", "r"},
       "--refresh works with --headless --frame-locked only (a window has its display's rate)",
       false},
      {{"--observer", "seed=2", "t", "r"}, "--observer works with --headless only", false},
      {{"--headless", "--observer", "seed=2", "--keys", "k", "t", "r"},
       "--observer and --keys cannot both give the keys",
       false},
      {{"--headless", "--observer", "", "t", "r"},
       "--observer needs a spec of key=value pairs",
       false},
      {{"--realtime", "t", "r"},
       "--realtime works with --headless only (the window always runs in real time)",
       false},
      {{"--headless", "--frame-locked", "--refresh", "19.99", "t", "r"},
       "--refresh needs a rate in Hz from 20 to 1000",
       false},
      // An empty value after "=" is refused, never taken from the next argument.
      {{"--trace=", "t", "r", "r2"}, "--trace needs a name", false},
      {{"--headless", "--keys=", "t", "r"}, "--keys needs a name", false},
      {{"--timing-log=", "t", "r", "r2"}, "--timing-log needs a name", false},
      {{"--snapshots=", "t", "r", "r2"}, "--snapshots needs a name", false},
      {{"--headless", "--observer=", "seed=2", "t", "r"},
       "--observer needs a spec of key=value pairs",
       false},
      {{"--time-of-day=", "5", "t", "r"}, "--time-of-day needs a whole number of seconds", false},
      {{"--scale=", "2", "t", "r"}, "--scale needs a whole number from 1 to 16", false},
      {{"--headless", "--frame-locked", "--refresh=", "60", "t", "r"},
       "--refresh needs a rate in Hz from 20 to 1000",
       false},
      {{"t", "r", "--trace="}, "--trace needs a name", false},
      {{"--headless=", "t", "r"}, "--headless takes no value", false},
      {{"--quiet=1", "t", "r"}, "--quiet takes no value", false},
      {{"--no-experimenter-keys=1", "t", "r"}, "--no-experimenter-keys takes no value", false},
      {{"--help=", "t", "r"}, "--help takes no value", false},
      {{"--no-session-record=no", "t", "r"}, "--no-session-record takes no value", false},
      // Two faults: the first of these is told. A value missing at the end, an
      // unknown option, a wrong value (in the order of the usage), a rule
      // between options (in that order), too few files.
      {{"--bogus", "t", "r", "--scale"}, "--scale needs a whole number from 1 to 16", false},
      {{"--bogus", "--scale", "0", "t", "r"}, "unknown option --bogus", false},
      {{"--bogus", "--keys", "k", "t", "r"}, "unknown option --bogus", false},
      {{"--help", "--bogus", "--scale", "0"}, "unknown option --bogus", false},
      {{"--keys", "k", "--scale", "0", "t", "r"},
       "--scale needs a whole number from 1 to 16",
       false},
      {{"--version", "--scale", "0"}, "--scale needs a whole number from 1 to 16", false},
      {{"--scale", "3", "--scale", "0", "t", "r"},
       "--scale needs a whole number from 1 to 16",
       false},
      {{"--headless", "--keys", "k", "--observer", "", "t", "r"},
       "--observer needs a spec of key=value pairs",
       false},
      {{"--observer", "s", "--keys", "k", "t", "r"}, "--keys works with --headless only", false},
      {{"--headless", "--keys", "k", "--observer", "s", "t", "r"},
       "--observer and --keys cannot both give the keys",
       false},
      {{"--refresh", "60", "--realtime", "t", "r"},
       "--realtime works with --headless only (the window always runs in real time)",
       false},
      {{"--keys", "k", "t"}, "--keys works with --headless only", false},
  };
  return cases;
}

}  // namespace rsvp::testing
