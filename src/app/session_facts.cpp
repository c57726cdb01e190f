/*
 * Gathers, as JSON values, what is known of a run before it starts. session_facts puts the whole
 * together from the options, the display and the measured refresh, and calls the helpers above it
 * for the host and the trial list. A path not given, a digest not obtained or a refresh not
 * measured becomes null, and a system file that cannot be read leaves its part out of the host's
 * text.
 */
#include "app/session_facts.h"

#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "app/version.h"
#include "clock/tick_source.h"
#include "experiment/file_digest.h"

namespace rsvp::app {

namespace {

using experiment::Json;

// The value of `key` in lines "key: value" or key="value" of a file.
std::string field_of(const std::string& path, const std::string& key, char separator) {
  // A file that cannot be opened gives no lines, so the result is then the empty string, as it is
  // for a missing key.
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(key, 0) != 0) {
      continue;
    }
    const auto at = line.find(separator);
    if (at == std::string::npos) {
      continue;
    }
    // Cuts at the first separator, which may be the key's own last character: PRETTY_NAME="Some
    // Linux" leaves "Some Linux" in its quotes, and the two erases strip quotes and blanks from
    // the ends.
    std::string value = line.substr(at + 1);
    value.erase(0, value.find_first_not_of(" \t\""));
    value.erase(value.find_last_not_of(" \t\"") + 1);
    return value;
  }
  return "";
}

Json host() {
  // Zeroed, so that the fields are empty strings if uname fails.
  utsname u{};
  ::uname(&u);
  std::string os = field_of("/etc/os-release", "PRETTY_NAME=", '=');
  os += (os.empty() ? "" : ", ") + std::string(u.sysname) + " " + u.release + " " + u.machine;
  std::string cpu = field_of("/proc/cpuinfo", "model name", ':');
  cpu += (cpu.empty() ? "" : ", ") + std::to_string(std::thread::hardware_concurrency()) + " CPUs";
  return {{"name", u.nodename}, {"os", os}, {"cpu", cpu}};
}

Json trial_list(const std::string& path) {
  const auto digest = experiment::digest_of_file(path);
  return {{"path", absolute_path(path)},
          {"bytes", digest ? Json(digest->bytes) : Json(nullptr)},
          {"sha256", digest ? Json(digest->sha256) : Json(nullptr)}};
}

Json options(const Options& o, const pc::DisplayInfo& display) {
  // A run with a window counts as realtime whatever o.realtime says. The key script "-" is
  // standard input, not a file name, so it is not made absolute.
  return {
      {"backend", display.backend},
      {"frame_locked", o.frame_locked},
      {"refresh", o.refresh_hz ? Json(*o.refresh_hz) : Json(nullptr)},
      {"scale", display.scale},
      {"fullscreen", o.fullscreen},
      {"realtime", !o.headless || o.realtime},
      {"keys", o.headless ? (o.keys == "-" ? Json("-") : absolute_path(o.keys)) : Json(nullptr)},
      {"result_file", absolute_path(o.results)},
      {"session_record", absolute_path(experiment::session_record_path(o.results))},
      {"trace", absolute_path(o.trace)},
      {"timing_log", absolute_path(o.timing_log)},
      {"snapshots", absolute_path(o.snapshots)}};
}

}  // namespace

Json absolute_path(const std::string& name) {
  if (name.empty()) {
    return nullptr;
  }
  std::error_code ec;
  // Works on the text of the name alone, so the file need not exist yet: "a/../b" in /home/x gives
  // /home/x/b.
  const auto path = std::filesystem::absolute(name, ec);
  return ec ? name : path.lexically_normal().string();
}

experiment::SessionFacts session_facts(const Options& o, const std::vector<std::string>& args,
                                       const pc::DisplayInfo& display,
                                       const clock::Refresh& refresh) {
  Json command_line = Json::array({"rsvp"});
  for (const std::string& a : args) {
    command_line.push_back(a);
  }
  // Only a headless run without the realtime option has the virtual clock; this agrees with
  // "realtime" in options().
  const bool virtual_clock = o.headless && !o.realtime;
  return {
      .program = {{"name", "rsvp"}, {"version", version()}},
      .command_line = command_line,
      .options = options(o, display),
      .host = host(),
      .time_of_day_given = o.time_of_day.has_value(),
      .trial_list = trial_list(o.trials),
      .result_path = absolute_path(o.results),
      .display = {{"backend", display.backend},
                  {"driver", display.driver.empty() ? Json(nullptr) : Json(display.driver)},
                  {"width", display.width_px},
                  {"height", display.height_px},
                  {"scale", display.scale},
                  {"refresh_hz", refresh.frames > 0 ? Json(refresh.hz()) : Json(nullptr)},
                  {"frame_locked", o.frame_locked}},
      .clock = {{"tick_seconds", static_cast<double>(clock::timer_divisor) /
                                     static_cast<double>(clock::timer_input_hz)},
                {"source", virtual_clock ? "virtual" : "steady"}},
  };
}

}  // namespace rsvp::app
