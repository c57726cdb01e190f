#include "session/session_facts.h"

#include <sys/utsname.h>

#include <fstream>
#include <thread>
#include <utility>

#include "base/path_names.h"
#include "clock/tick_source.h"
#include "experiment/file_digest.h"
#include "experiment/records/session_record_keys.h"
#include "pc/marker.h"
#include "session/version.h"

namespace rsvp::session {

namespace {

using experiment::Json;

// The value of `key` in lines "key: value" or key="value" of a file.
std::string field_of(const std::string& path, const std::string& key, char separator) {
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) {
      continue;
    }
    const auto at = line.find(separator);
    if (at == std::string::npos) {
      continue;
    }
    std::string value = line.substr(at + 1);
    value.erase(0, value.find_first_not_of(" \t\""));
    value.erase(value.find_last_not_of(" \t\"") + 1);
    return value;
  }
  return "";
}

Json host() {
  utsname u{};
  ::uname(&u);
  std::string os = field_of("/etc/os-release", "PRETTY_NAME=", '=');
  os += (os.empty() ? "" : ", ") + std::string(u.sysname) + " " + u.release + " " + u.machine;
  std::string cpu = field_of("/proc/cpuinfo", "model name", ':');
  cpu += (cpu.empty() ? "" : ", ") + std::to_string(std::thread::hardware_concurrency()) + " CPUs";
  namespace key = experiment::record_key::of_host;
  return {{key::name, u.nodename}, {key::os, os}, {key::cpu, cpu}};
}

Json trial_list(const std::string& path) {
  const auto digest = experiment::digest_of_file(path);
  namespace key = experiment::record_key::of_trial_list;
  return {{key::path, absolute_path(path)},
          {key::bytes, digest ? Json(digest->bytes) : Json(nullptr)},
          {key::sha256, digest ? Json(digest->sha256) : Json(nullptr)}};
}

}  // namespace

SessionDescription describe_run(const RunOptions& o, std::vector<std::string> command_line,
                                const pc::DisplayInfo& display) {
  SessionDescription d;
  d.command_line = std::move(command_line);
  d.display = display;
  if (const auto m = pc::parse_marker(o.marker); m && !d.display.marker) {
    // Over the screen's corner, the image centred on the display.
    const int s = d.display.scale;
    d.display.marker = pc::MarkerPlace{
        false, pc::square_inside(*m, s, (d.display.width_px - pc::screen_width * s) / 2,
                                 (d.display.height_px - pc::screen_height * s) / 2)};
  }
  d.options = recorded_options(o, d.display);
  d.trials = o.trials;
  d.time_of_day_given = o.time_of_day.has_value();
  d.results = o.results;
  d.frame_locked = o.frame_locked;
  d.virtual_clock = o.headless && !o.realtime;
  return d;
}

Json absolute_path(const std::string& name) {
  if (name.empty()) {
    return nullptr;
  }
  return base::lexical_absolute(name).value_or(name);
}

// The display's own frame clock, or a headless run's simulated one (measured
// at start, so it has a refresh); null without one.
Json frame_clock_name(const SessionDescription& session) {
  if (!session.display.frame_clock.empty()) {
    return session.display.frame_clock;
  }
  if (session.display.backend == "headless" && session.refresh.frames > 0) {
    return "simulated";
  }
  return nullptr;
}

experiment::SessionFacts session_facts(const SessionDescription& session) {
  Json command_line = Json::array();
  for (const std::string& a : session.command_line) {
    command_line.push_back(a);
  }
  namespace program_key = experiment::record_key::of_program;
  namespace display_key = experiment::record_key::of_display;
  namespace clock_key = experiment::record_key::of_clock;
  const pc::DisplayInfo& display = session.display;
  const clock::Refresh& refresh = session.refresh;
  experiment::SessionFacts facts{
      .program = {{program_key::name, "rsvp"}, {program_key::version, version()}},
      .command_line = command_line,
      .options = session.options,
      .host = host(),
      .time_of_day_given = session.time_of_day_given,
      .trial_list = trial_list(session.trials),
      .result_path = absolute_path(session.results),
      .display = {{display_key::backend, display.backend},
                  {display_key::driver,
                   display.driver.empty() ? Json(nullptr) : Json(display.driver)},
                  {display_key::width, display.width_px},
                  {display_key::height, display.height_px},
                  {display_key::scale, display.scale},
                  {display_key::refresh_hz,
                   refresh.frames > 0 ? Json(refresh.hz()) : Json(nullptr)},
                  {display_key::frame_locked, session.frame_locked},
                  {display_key::priority, session.realtime_priority ? "realtime" : "normal"},
                  {display_key::memory_locked, session.memory_locked}},
      .clock = {{clock_key::tick_seconds, static_cast<double>(clock::timer_divisor) /
                                              static_cast<double>(clock::timer_input_hz)},
                {clock_key::source, session.virtual_clock ? "virtual" : "steady"}},
      .texts = nullptr,
  };
  if (session.texts != nullptr) {
    namespace texts_key = experiment::record_key::of_texts;
    facts.texts = {{texts_key::path, absolute_path(session.texts->path)},
                   {texts_key::language, session.texts->language},
                   {texts_key::sha256, session.texts->sha256}};
  }
  facts.clock[clock_key::frame_clock] = frame_clock_name(session);
  if (!display.frame_clock_flags.empty()) {
    Json flags = Json::object();
    for (const auto& [name, on] : display.frame_clock_flags) {
      flags[name] = on;
    }
    flags["frames"] = display.frame_clock_frames;
    facts.clock[clock_key::frame_clock_flags] = flags;
  }
  if (display.marker) {
    facts.display[display_key::marker] = display.marker->outside ? "outside" : "inside";
    facts.display[display_key::marker_x_px] = display.marker->square.x;
    facts.display[display_key::marker_y_px] = display.marker->square.y;
    facts.display[display_key::marker_side_px] = display.marker->square.w;
  }
  if (!display.user_agent.empty()) {
    facts.display[display_key::user_agent] = display.user_agent;
    facts.display[display_key::timer_resolution_us] = display.timer_resolution_us;
  }
  return facts;
}

}  // namespace rsvp::session
