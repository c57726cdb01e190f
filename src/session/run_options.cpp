#include "session/run_options.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "clock/frame_schedule.h"
#include "experiment/records/session_record_keys.h"
#include "pc/marker.h"
#include "session/observer.h"
#include "session/session_facts.h"

namespace rsvp::session {

namespace {

using experiment::Json;
namespace option_key = experiment::record_key::of_options;

// Where a headless run's keys came from: the key script's absolute path, "-"
// for standard input, "observer" for the simulated participant.
Json keys_recorded(const RunOptions& o, const pc::DisplayInfo&) {
  if (!o.headless) {
    return nullptr;
  }
  if (!o.observer.empty()) {
    return "observer";
  }
  return o.keys == "-" ? Json("-") : absolute_path(o.keys);
}

// The simulated participant's whole spec, every key with the value it had
// (a run refuses a spec that does not parse before the record is written).
Json observer_recorded(const RunOptions& o, const pc::DisplayInfo&) {
  if (o.observer.empty()) {
    return nullptr;
  }
  try {
    return parse_observer_spec(o.observer).text();
  } catch (const std::invalid_argument&) {
    return o.observer;
  }
}

Json realtime_recorded(const RunOptions& o, const pc::DisplayInfo&) {
  return !o.headless || o.realtime;  // the window always runs on the real clock
}

Json priority_recorded(const RunOptions& o, const pc::DisplayInfo&) {
  return priority_of(o);  // asked for; the record's display says what the run had
}

bool valid_marker(const std::string& text) {
  return pc::parse_marker(text).has_value();
}

// The marker asked for: its corner, its size and whether inside, in the form
// --marker takes (where it was drawn is the record's display's).
Json marker_recorded(const RunOptions& o, const pc::DisplayInfo&) {
  const auto m = pc::parse_marker(o.marker);
  return m ? Json(m->text()) : Json(nullptr);
}

Json scale_recorded(const RunOptions&, const pc::DisplayInfo& display) {
  return display.scale;  // the factor used, chosen or the largest that fits
}

// The session record's options, in the order its readers have always seen:
// the backend, the display's options, where the keys came from, every
// output's path, the simulated participant, the priority and the marker. The
// backend, the result file and the session record are no option's.
constexpr const char* record_order[] = {
    option_key::backend,  option_key::frame_locked, option_key::refresh,
    option_key::scale,    option_key::fullscreen,   option_key::realtime,
    option_key::keys,     option_key::result_file,  option_key::session_record,
    option_key::trace,    option_key::timing_log,   option_key::snapshots,
    option_key::observer, option_key::priority,     option_key::marker,
};

const OptionRow option_rows[] = {
    {.name = "--headless",
     .help = "run without a window (keys from --keys, default standard input)",
     .flag = &RunOptions::headless},
    {.name = "--keys",
     .value = "FILE",
     .help = "headless key script: every byte is one key code; - is standard input",
     .text = &RunOptions::keys,
     .needs = {"--headless"},
     .needs_told = "--keys works with --headless only",
     .record = {.key = option_key::keys, .value = keys_recorded}},
    {.name = "--observer",
     .value = "SPEC",
     .help =
         "headless keys from a simulated participant: key=value pairs, e.g. threshold=80,seed=1",
     .text = &RunOptions::observer,
     .wrong = "needs a spec of key=value pairs",
     .needs = {"--headless"},
     .needs_told = "--observer works with --headless only",
     .excludes = "--keys",
     .excludes_told = "--observer and --keys cannot both give the keys",
     .record = {.key = option_key::observer, .value = observer_recorded}},
    {.name = "--realtime",
     .help = "headless on the real clock instead of the virtual one",
     .flag = &RunOptions::realtime,
     .needs = {"--headless"},
     .needs_told = "--realtime works with --headless only (the window always runs in real time)",
     .record = {.key = option_key::realtime, .value = realtime_recorded}},
    {.name = "--time-of-day",
     .value = "SECONDS",
     .help = "the time of day the run reads (fixes every block's shuffle)",
     .number = {.min = 0,
                .max = 0x7FFFFFFFFFFFLL,
                .set = [](RunOptions& o,
                          long long v) { o.time_of_day = static_cast<std::time_t>(v); }},
     .wrong = "needs a whole number of seconds"},
    {.name = "--trace",
     .value = "FILE",
     .help = "write one line per platform call with its tick time",
     .text = &RunOptions::trace,
     .record = {.key = option_key::trace}},
    {.name = "--timing-log",
     .value = "FILE",
     .help = "write one CSV row per timed interval with its measured times",
     .text = &RunOptions::timing_log,
     .record = {.key = option_key::timing_log}},
    {.name = "--snapshots",
     .value = "DIR",
     .help = "save the screen as DIR/NNNN.png whenever a key is awaited",
     .text = &RunOptions::snapshots,
     .record = {.key = option_key::snapshots}},
    {.name = "--fullscreen",
     .help = "borderless full-screen window",
     .flag = &RunOptions::fullscreen,
     .record = {.key = option_key::fullscreen}},
    {.name = "--scale",
     .value = "N",
     .help = "scale the 640 x 480 screen by N (default: the largest that fits)",
     .number = {.min = 1,
                .max = 16,
                .set = [](RunOptions& o, long long v) { o.scale = static_cast<int>(v); }},
     .wrong = "needs a whole number from 1 to 16",
     .record = {.key = option_key::scale, .value = scale_recorded}},
    {.name = "--frame-locked",
     .help = "show the stream as whole frames of the display, each onset at its frame",
     .flag = &RunOptions::frame_locked,
     .record = {.key = option_key::frame_locked}},
    // The rates a measured display may have: what the display step would
    // refuse later is refused here, before anything is touched.
    {.name = "--refresh",
     .value = "HZ",
     .help = "headless --frame-locked: the simulated display's rate (default 60)",
     .rate = {.min_hz = clock::slowest_hz,
              .max_hz = clock::fastest_hz,
              .to = &RunOptions::refresh_hz},
     .wrong = nullptr,
     .needs = {"--headless", "--frame-locked"},
     .needs_told =
         "--refresh works with --headless --frame-locked only (a window has its display's rate)",
     .record = {.key = option_key::refresh}},
    {.name = "--priority",
     .value = "realtime|normal",
     .help = "the presenting thread's priority: realtime (SCHED_FIFO, memory locked; the "
             "window's default) or normal (the headless default)",
     .text = &RunOptions::priority,
     .choices = {"realtime", "normal"},
     .wrong = "needs realtime or normal",
     .record = {.key = option_key::priority, .value = priority_recorded}},
    // Recorded as the session record's own "texts", with the file's language
    // and digest, and only when given.
    {.name = "--texts",
     .value = "FILE",
     .help = "the participant's texts from a texts file (rsvp make-texts; rsvp check --texts)",
     .text = &RunOptions::texts},
    {.name = "--marker",
     .value = "CORNER[,SIZE][,inside]",
     .help = "a photodiode square, white while a letter is shown: corner tl, tr, bl or br of the "
             "display, beside the screen where there is room (inside: over the screen's corner), "
             "side 8 to 120 screen pixels (default 40)",
     .text = &RunOptions::marker,
     .valid = valid_marker,
     .wrong = "needs a corner tl, tr, bl or br, optionally \",SIZE\" from 8 to 120 and "
              "\",inside\"",
     .record = {.key = option_key::marker, .value = marker_recorded}},
    {.name = "--no-session-record",
     .help = "do not write RESULTS.session.json beside the result file",
     .flag = &RunOptions::no_session_record},
    {.name = "--no-experimenter-keys",
     .help = "\"@\" and \"00\" in a response do not end the run (online sessions)",
     .flag = &RunOptions::no_experimenter_keys},
    {.name = "--quiet",
     .help = "no status line and no transcript of the text screens",
     .flag = &RunOptions::quiet},
    {.name = "--help",
     .short_name = "-h",
     .help = "show this text",
     .flag = &RunOptions::help,
     .ends_checks = true},
    {.name = "--version",
     .help = "show the program's version",
     .flag = &RunOptions::version,
     .ends_checks = true},
};

Json recorded_value(const OptionRow& row, const RunOptions& o, const pc::DisplayInfo& display) {
  if (row.record.value != nullptr) {
    return row.record.value(o, display);
  }
  if (row.flag != nullptr) {
    return o.*row.flag;
  }
  if (row.text != nullptr) {
    return absolute_path(o.*row.text);
  }
  const std::optional<double>& hz = o.*row.rate.to;
  return hz ? Json(*hz) : Json(nullptr);
}

// The value the record's options give `key`.
Json recorded_value(std::string_view key, const RunOptions& o, const pc::DisplayInfo& display) {
  if (key == option_key::backend) {
    return display.backend;
  }
  if (key == option_key::result_file) {
    return absolute_path(o.results);
  }
  if (key == option_key::session_record) {
    return absolute_path(experiment::session_record_path(o.results));
  }
  const auto row = std::find_if(
      std::begin(option_rows), std::end(option_rows),
      [key](const OptionRow& r) { return r.record.key != nullptr && key == r.record.key; });
  if (row == std::end(option_rows)) {
    throw std::logic_error("the record's option " + std::string(key) + " is no option's");
  }
  return recorded_value(*row, o, display);
}

}  // namespace

std::string priority_of(const RunOptions& o) {
  if (!o.priority.empty()) {
    return o.priority;
  }
  return o.headless ? "normal" : "realtime";
}

std::span<const OptionRow> option_table() {
  return option_rows;
}

Json recorded_options(const RunOptions& o, const pc::DisplayInfo& display) {
  Json options = Json::object();
  for (const char* key : record_order) {
    options[key] = recorded_value(key, o, display);
  }
  return options;
}

}  // namespace rsvp::session
