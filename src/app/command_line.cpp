#include "app/command_line.h"

#include "app/commands.h"
#include "clock/frame_schedule.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

namespace rsvp::app {

namespace {

// One option of the run: its name, its value's name (none for a flag), its
// line of the usage text, and where its value goes. A value that is missing,
// empty or wrong is refused with "rsvp: NAME needs ..."; a flag given a value
// with "=" is refused too.
struct OptionRow {
  const char* name;
  const char* value;  // nullptr: a flag
  const char* help;
  bool Options::*flag = nullptr;
  std::string Options::*text = nullptr;  // a name that must not be empty
  // A whole number from `min` to `max`, told with `needs`.
  void (*set_number)(Options&, long long) = nullptr;
  long long min = 0, max = 0;
  const char* needs = "needs a name";  // nullptr: a rate's, from its bounds
  // A number from `rate_min` to `rate_max`, decimals allowed.
  std::optional<double> Options::*rate = nullptr;
  double rate_min = 0, rate_max = 0;
};

const OptionRow option_rows[] = {
    {"--headless", nullptr, "run without a window (keys from --keys, default standard input)",
     &Options::headless},
    {"--keys", "FILE", "headless key script: every byte is one key code; - is standard input",
     nullptr, &Options::keys},
    {"--observer", "SPEC",
     "headless keys from a simulated participant: key=value pairs, e.g. threshold=80,seed=1",
     nullptr, &Options::observer, nullptr, 0, 0, "needs a spec of key=value pairs"},
    {"--realtime", nullptr, "headless on the real clock instead of the virtual one",
     &Options::realtime},
    {"--time-of-day", "SECONDS", "the time of day the run reads (fixes every block's shuffle)",
     nullptr, nullptr, [](Options& o, long long v) { o.time_of_day = static_cast<std::time_t>(v); },
     0, 0x7FFFFFFFFFFFLL, "needs a whole number of seconds"},
    {"--trace", "FILE", "write one line per platform call with its tick time", nullptr,
     &Options::trace},
    {"--timing-log", "FILE", "write one CSV row per timed interval with its measured times",
     nullptr, &Options::timing_log},
    {"--snapshots", "DIR", "save the screen as DIR/NNNN.png whenever a key is awaited", nullptr,
     &Options::snapshots},
    {"--fullscreen", nullptr, "borderless full-screen window", &Options::fullscreen},
    {"--scale", "N", "scale the 640 x 480 screen by N (default: the largest that fits)", nullptr,
     nullptr, [](Options& o, long long v) { o.scale = static_cast<int>(v); }, 1, 16,
     "needs a whole number from 1 to 16"},
    {"--frame-locked", nullptr,
     "show the stream as whole frames of the display, each onset at its frame",
     &Options::frame_locked},
    {"--refresh", "HZ", "headless --frame-locked: the simulated display's rate (default 60)",
     nullptr, nullptr, nullptr, 0, 0, nullptr, &Options::refresh_hz,
     // The rates a measured display may have: what the display step would
     // refuse later is refused here, before anything is touched.
     clock::slowest_hz, clock::fastest_hz},
    {"--no-session-record", nullptr, "do not write RESULTS.session.json beside the result file",
     &Options::no_session_record},
    {"--quiet", nullptr, "no status line and no transcript of the text screens", &Options::quiet},
    {"--help", nullptr, "show this text", &Options::help},
    {"--version", nullptr, "show the program's version", &Options::version},
};

// A decimal whole number from `min` to `max`, nothing else.
bool parse_integer(const std::string& text, long long min, long long max, long long& out) {
  if (text.empty()) {
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < min || v > max) {
    return false;
  }
  out = v;
  return true;
}

// A decimal number (59.94) from `min` to `max`, nothing else.
bool parse_rate(const std::string& text, double min, double max, double& out) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || errno != 0 || *end != '\0' || !(v >= min && v <= max)) {
    return false;
  }
  out = v;
  return true;
}

// What a missing or wrong value of `row` is told: "NAME needs ...".
std::string needs_of(const OptionRow& row) {
  if (row.needs != nullptr) {
    return std::string(row.name) + " " + row.needs;
  }
  char text[80];
  std::snprintf(text, sizeof text, "%s needs a rate in Hz from %g to %g", row.name, row.rate_min,
                row.rate_max);
  return text;
}

const OptionRow* row_named(std::string_view name) {
  for (const OptionRow& row : option_rows) {
    if (name == row.name || (row.flag == &Options::help && name == "-h")) {
      return &row;
    }
  }
  return nullptr;
}

// An option written NAME= with nothing after the "=", or a flag written with
// "=": CLI11 would take the next argument as the empty value (so that
// `--trace= T R` wrote a trace into the trial list), or read the flag's value
// as a boolean. Scans the arguments as CLI11 does: the argument after a value
// option written apart is its value, whatever it looks like; "--" ends the options.
std::optional<std::string> refused_equals(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      return std::nullopt;
    }
    const std::size_t equals = arg.find('=');
    const OptionRow* row = row_named(std::string_view(arg).substr(0, equals));
    if (row == nullptr) {
      continue;
    }
    if (equals == std::string::npos) {
      i += row->value != nullptr ? 1 : 0;  // its value, taken as it is
    } else if (row->value == nullptr) {
      return std::string(row->name) + " takes no value";
    } else if (equals + 1 == arg.size()) {
      return needs_of(*row);
    }
  }
  return std::nullopt;
}

ParsedCommandLine wrong(const std::string& what) {
  return {std::nullopt, "rsvp: " + what + "\n" + usage_text()};
}

std::string make_usage_text() {
  std::string text = "usage: rsvp [options] TRIALS RESULTS\n";
  auto line = [&text](std::string left, const char* help) {
    left.resize(std::max<std::size_t>(left.size() + 2, 23), ' ');
    text += "  " + left + help + "\n";
  };
  for (const OptionRow& row : option_rows) {
    line(row.value ? std::string(row.name) + " " + row.value : row.name, row.help);
  }
  line("--", "end of the options");
  text += "commands: rsvp COMMAND ARGS...\n";
  for (const Command& c : commands()) {
    line(c.name, c.summary);
  }
  return text;
}

// Moves the values CLI11 gathered into `o`; the first wrong one is told.
std::optional<std::string> take_values(const CLI::App& cli, std::span<const std::string> values,
                                       Options& o) {
  for (std::size_t i = 0; i < std::size(option_rows); ++i) {
    const OptionRow& row = option_rows[i];
    if (cli.count(row.name) == 0) {
      continue;
    }
    if (row.flag != nullptr) {
      o.*row.flag = true;
      continue;
    }
    long long n = 0;
    double rate = 0;
    if (row.text != nullptr && !values[i].empty()) {
      o.*row.text = values[i];
    } else if (row.set_number != nullptr && parse_integer(values[i], row.min, row.max, n)) {
      row.set_number(o, n);
    } else if (row.rate != nullptr && parse_rate(values[i], row.rate_min, row.rate_max, rate)) {
      o.*row.rate = rate;
    } else {
      return needs_of(row);
    }
  }
  return std::nullopt;
}

// What CLI11 refused, in the program's words: an unknown option, or an option
// whose value is missing (the last argument).
std::string refusal(const CLI::App& cli, const CLI::ParseError& e) {
  if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
    for (const std::string& arg : cli.remaining()) {
      if (arg != "--") {
        return "unknown option " + arg;
      }
    }
  }
  const std::string what = e.what();
  for (const OptionRow& row : option_rows) {
    if (what.starts_with(std::string(row.name) + ":")) {
      return needs_of(row);
    }
  }
  return what;
}

}  // namespace

const char* usage_text() {
  static const std::string text = make_usage_text();
  return text.c_str();
}

ParsedCommandLine parse_command_line(const std::vector<std::string>& args) {
  CLI::App cli;
  cli.set_help_flag();  // --help is one of the rows, so that it comes after the other checks
  std::vector<std::string> values(std::size(option_rows));
  for (std::size_t i = 0; i < std::size(option_rows); ++i) {
    const OptionRow& row = option_rows[i];
    const std::string names = row.flag == &Options::help ? "-h,--help" : row.name;
    if (row.value == nullptr) {
      cli.add_flag(names);
    } else {
      cli.add_option(names, values[i])->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    }
  }
  std::vector<std::string> files;
  cli.add_option("files", files);
  if (const auto bad = refused_equals(args)) {
    return wrong(*bad);
  }
  try {
    cli.parse(std::vector<std::string>(args.rbegin(), args.rend()));
  } catch (const CLI::ParseError& e) {
    return wrong(refusal(cli, e));
  }
  Options o;
  if (const auto bad = take_values(cli, values, o)) {
    return wrong(*bad);
  }
  if (o.help || o.version) {
    return {o, ""};
  }
  if (!o.keys.empty() && !o.headless) {
    return wrong("--keys works with --headless only");
  }
  if (!o.observer.empty() && !o.headless) {
    return wrong("--observer works with --headless only");
  }
  if (!o.observer.empty() && !o.keys.empty()) {
    return wrong("--observer and --keys cannot both give the keys");
  }
  if (o.realtime && !o.headless) {
    return wrong("--realtime works with --headless only (the window always runs in real time)");
  }
  if (o.refresh_hz && !(o.headless && o.frame_locked)) {
    return wrong(
        "--refresh works with --headless --frame-locked only (a window has its display's rate)");
  }
  if (files.size() < 2) {
    return wrong("two file names are needed: the trial list and the result file");
  }
  o.trials = files[0];
  o.results = files[1];
  if (o.headless && o.keys.empty() && o.observer.empty()) {
    o.keys.assign(1, '-');  // standard input
  }
  return {o, ""};
}

}  // namespace rsvp::app
