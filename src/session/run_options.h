// The run's options, one row of one table per option (option_table()): its
// name, its value's name, its line of the usage text, where its value goes and
// what a wrong one is told, which options it needs or excludes, and how the
// session record says it. The program's parser and usage text (app/), the
// record's "options" object of a run and of each of simulate's sessions, the
// README's table of options and the tests' tables all follow that table.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "experiment/records/session_record.h"
#include "pc/backend.h"

namespace rsvp::session {

struct RunOptions {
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
  std::optional<double> refresh_hz;   // the simulated display of a headless frame-locked run
  bool no_session_record = false;     // no RESULTS.session.json
  bool quiet = false;                 // no status line, no transcript on standard output
  bool no_experimenter_keys = false;  // "@" and "00" are responses like any other
  std::string marker;                 // --marker: "CORNER[,SIZE][,inside]"; empty: none
  std::string priority;               // "realtime" or "normal"; empty: priority_of() decides
  std::string texts;                  // a texts file: what the participant reads; empty: English
  bool help = false;
  bool version = false;
};

// A whole number from `min` to `max`, decimal digits only, put in place by `set`.
struct WholeNumber {
  long long min = 0, max = 0;
  void (*set)(RunOptions&, long long) = nullptr;
};

// A number of Hz from `min_hz` to `max_hz`, decimals allowed.
struct Rate {
  double min_hz = 0, max_hz = 0;
  std::optional<double> RunOptions::*to = nullptr;
};

// How the session record's "options" says an option: under `key` (its place
// among the record's options is that key's in the one list of them, in
// run_options.cpp), with `value`, or when that is null by the row's kind: a
// flag as a boolean, a name as its absolute path (null when not given), a
// rate as a number or null.
struct Recorded {
  const char* key = nullptr;  // null: the record does not say it
  experiment::Json (*value)(const RunOptions&, const pc::DisplayInfo&) = nullptr;
};

// One option. Exactly one of `flag`, `text`, `number`, `rate` says where its
// value goes. A value that is missing, empty or wrong is refused with
// "NAME " + `wrong` (a rate's from its bounds when `wrong` is null); a flag
// given a value with "=" with "NAME takes no value".
struct OptionRow {
  const char* name;
  const char* short_name = nullptr;  // e.g. "-h"
  const char* value = nullptr;       // the value's name in the usage; null: a flag
  const char* help = "";             // its line of the usage text
  bool RunOptions::*flag = nullptr;
  bool ends_checks = false;                     // a flag after which nothing else is checked
  std::string RunOptions::*text = nullptr;      // a name that must not be empty
  std::array<const char*, 2> choices = {};      // a text that must be one of these, when given
  bool (*valid)(const std::string&) = nullptr;  // a text this must accept, when given
  WholeNumber number = {};
  Rate rate = {};
  const char* wrong = "needs a name";
  std::array<const char*, 2> needs = {};  // options it works with only
  const char* needs_told = nullptr;       // the line when one of them is missing
  const char* excludes = nullptr;         // an option it cannot be given with
  const char* excludes_told = nullptr;
  Recorded record = {};
};

// The priority the run asks for: --priority's, else realtime in the window
// (a participant watches: every onset must come at its time) and normal
// headless (no one watches; a virtual clock has nothing to time).
std::string priority_of(const RunOptions& o);

// Every option, in the order of the usage text.
std::span<const OptionRow> option_table();

// The session record's "options": every recorded option of the table, the
// backend and scale the run has, and the paths of the result file and record.
experiment::Json recorded_options(const RunOptions& o, const pc::DisplayInfo& display);

}  // namespace rsvp::session
