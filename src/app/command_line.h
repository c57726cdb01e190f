// The command line: rsvp [options] TRIALS RESULTS.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace rsvp::app {

struct Options {
  std::string trials;
  std::string results;
  bool headless = false;
  std::string keys;      // key script for --headless; "-" is standard input
  std::string observer;  // a simulated participant's spec instead of keys; empty: none
  bool realtime = false;
  std::optional<std::time_t> time_of_day;
  std::string trace;
  std::string timing_log;
  std::string snapshots;
  bool fullscreen = false;
  int scale = 0;
  bool frame_locked = false;
  std::optional<double> refresh_hz;  // the simulated display of a headless frame-locked run
  bool no_session_record = false;    // no RESULTS.session.json
  bool quiet = false;                // no status line, no transcript on standard output
  bool help = false;
  bool version = false;
};

struct ParsedCommandLine {
  std::optional<Options> options;  // empty when the command line is wrong
  std::string error;               // then: what is wrong, followed by the usage
};

ParsedCommandLine parse_command_line(const std::vector<std::string>& args);

// The usage text, with every option.
const char* usage_text();

}  // namespace rsvp::app
