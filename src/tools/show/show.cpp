#include "tools/show/show.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>
#include <optional>

#include "base/diagnostic.h"
#include "base/files.h"
#include "experiment/file_digest.h"
#include "experiment/records/session_record.h"
#include "experiment/records/session_record_keys.h"
#include "experiment/records/session_record_reader.h"
#include "tools/command.h"

namespace rsvp::tools {

namespace {

using experiment::Json;
namespace key = experiment::record_key;

// A string value, or `none` for null and anything missing.
std::string text(const Json& j, const char* key, const std::string& none = "?") {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) {
    return none;
  }
  return it->is_string() ? it->get<std::string>() : it->dump();
}

std::string record_name(const std::string& given) {
  const std::string suffix = ".session.json";
  const bool is_record = given.size() >= suffix.size() &&
                         given.compare(given.size() - suffix.size(), suffix.size(), suffix) == 0;
  return is_record ? given : experiment::session_record_path(given);
}

// Where the keys came from, and where the time of day that seeded the
// shuffles: a simulated session of a batch has both from the batch's seed.
void print_keys(const Json& r, std::FILE* out) {
  namespace option = key::of_options;
  const Json& o = r.value(key::options, Json::object());
  const bool batch = o.contains(option::batch_seed);
  std::string where = "";
  if (batch) {
    where = " (derived by rsvp simulate from the batch seed " + text(o, option::batch_seed) + ")";
  } else if (r.value(key::time_of_day_given, false)) {
    where = " (given by --time-of-day)";
  }
  std::fprintf(out, "  shuffles    seeded from the time of day %s%s\n",
               text(r, key::time_of_day).c_str(), where.c_str());
  if (o.contains(option::observer) && !o[option::observer].is_null()) {
    std::fprintf(out, "  keys        a simulated participant: %s%s\n",
                 text(o, option::observer).c_str(),
                 batch ? (", batch seed " + text(o, option::batch_seed)).c_str() : "");
  } else if (o.contains(option::keys) && !o[option::keys].is_null()) {
    std::fprintf(out, "  keys        the key script %s\n", text(o, option::keys).c_str());
  }
}

void print_run(const Json& r, std::FILE* out) {
  const Json& program = r.value(key::program, Json::object());
  const Json& host = r.value(key::host, Json::object());
  std::fprintf(out, "  run         %s to %s on %s (%s %s)\n", text(r, key::started_utc).c_str(),
               text(r, key::ended_utc, "-").c_str(), text(host, key::of_host::name).c_str(),
               text(program, key::of_program::name).c_str(),
               text(program, key::of_program::version, "unknown version").c_str());
  const Json& list = r.value(key::trial_list, Json::object());
  std::fprintf(out, "  trial list  %s, %s bytes, sha256 %s\n",
               text(list, key::of_trial_list::path).c_str(),
               text(list, key::of_trial_list::bytes).c_str(),
               text(list, key::of_trial_list::sha256).c_str());
  const Json& results = r.value(key::result_file, Json::object());
  const Json& ending = r.value(key::ending, Json::object());
  std::fprintf(out, "  results     %s, %s lines", text(results, key::of_result_file::path).c_str(),
               text(ending, key::of_ending::result_lines).c_str());
  if (results.contains(key::of_result_file::backup) &&
      !results[key::of_result_file::backup].is_null()) {
    std::fprintf(out, "; the earlier file was kept as %s",
                 text(results, key::of_result_file::backup).c_str());
  }
  std::fputs("\n", out);
  std::fprintf(out, "  ended       %s", text(ending, key::of_ending::kind).c_str());
  if (ending.contains(key::of_ending::detail) && !ending[key::of_ending::detail].is_null()) {
    std::fprintf(out, ": %s", text(ending, key::of_ending::detail).c_str());
  }
  std::fprintf(out, "%s\n",
               text(ending, key::of_ending::kind) == "running"
                   ? " (no ending was recorded: the run was still going or was killed)"
                   : (" (status " + text(ending, key::of_ending::status) + ")").c_str());
  print_keys(r, out);
  const Json& d = r.value(key::display, Json::object());
  const Json& c = r.value(key::clock, Json::object());
  std::fprintf(out, "  display     %s%s, %s x %s, scale %s, %s clock%s\n",
               text(d, key::of_display::backend).c_str(),
               d.contains(key::of_display::driver) && !d[key::of_display::driver].is_null()
                   ? (" " + text(d, key::of_display::driver)).c_str()
                   : "",
               text(d, key::of_display::width).c_str(), text(d, key::of_display::height).c_str(),
               text(d, key::of_display::scale).c_str(), text(c, key::of_clock::source).c_str(),
               d.value(key::of_display::frame_locked, false) ? ", frame-locked" : "");
}

void print_blocks(const Json& r, std::FILE* out) {
  const Json blocks = r.value(key::blocks, Json::array());
  if (blocks.empty()) {
    std::fputs("  staircase   no block was finished\n", out);
    return;
  }
  std::fputs("  staircase   block  trials  lett2  lett3   c2  c3  r2  r3\n", out);
  for (const Json& b : blocks) {
    std::fprintf(out, "              %5s  %6s  %5s  %5s  %3s %3s %3s %3s\n",
                 text(b, key::of_block::block).c_str(), text(b, key::of_block::trials).c_str(),
                 text(b, key::of_block::lett2_time).c_str(),
                 text(b, key::of_block::lett3_time).c_str(), text(b, key::of_block::c2).c_str(),
                 text(b, key::of_block::c3).c_str(), text(b, key::of_block::r2).c_str(),
                 text(b, key::of_block::r3).c_str());
  }
}

void print_timing(const Json& r, std::FILE* out) {
  const Json& t = r.value(key::timing, Json::object());
  const long long outside = t.value(key::of_timing::outside_bounds, 0LL);
  std::fprintf(out,
               "  timing      %s intervals, %lld outside their bounds, largest overshoot %s us",
               text(t, key::of_timing::intervals).c_str(), outside,
               text(t, key::of_timing::largest_overshoot_us).c_str());
  if (t.contains(key::of_timing::frames_missed) && !t[key::of_timing::frames_missed].is_null()) {
    std::fprintf(out, ", %s frames missed", text(t, key::of_timing::frames_missed).c_str());
  }
  const bool missed = t.value(key::of_timing::frames_missed, Json(0)).is_number() &&
                      t.value(key::of_timing::frames_missed, 0) > 0;
  std::fprintf(out, ": %s\n", outside == 0 && !missed ? "held" : "did not hold throughout");
}

// The trial list at its recorded path must still be what the run read.
void check_trial_list(const Json& r, std::FILE* err) {
  const Json& list = r.value(key::trial_list, Json::object());
  const std::string path = text(list, key::of_trial_list::path, "");
  const std::string recorded = text(list, key::of_trial_list::sha256, "");
  if (path.empty() || recorded.empty()) {
    return;
  }
  const auto now = experiment::digest_of_file(path);
  if (!now) {
    base::sayf(err, "show", "warning: the trial list %s can no longer be read", path.c_str());
  } else if (now->sha256 != recorded) {
    base::sayf(err, "show",
               "warning: the trial list %s has changed since the run: its sha256 is now %s",
               path.c_str(), now->sha256.c_str());
  }
}

}  // namespace

int show_main(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  CLI::App app("Prints a run's session record as a short summary.", "rsvp show");
  std::string given;
  app.add_option("RESULTS", given, "the result file, or its RESULTS.session.json")
      ->required()
      ->type_name("FILE");
  if (const auto status = parse_command(app, args, out, err)) {
    return *status;
  }
  const std::string name = record_name(given);
  const base::WholeFile in = base::read_whole(name);
  if (!in.text) {
    base::sayf(err, "show", "cannot read the session record %s: %s", name.c_str(),
               in.reason().c_str());
    return 1;
  }
  try {
    const auto parsed = experiment::parse_session_record(*in.text);
    if (!parsed) {
      throw std::runtime_error(parsed.reason());
    }
    const Json& record = *parsed;
    std::fprintf(out, "%s (session record format %s)\n", name.c_str(),
                 text(record, key::format).c_str());
    print_run(record, out);
    print_blocks(record, out);
    print_timing(record, out);
    check_trial_list(record, err);
  } catch (const std::exception& e) {
    base::sayf(err, "show", "%s is not a session record: %s", name.c_str(), e.what());
    return 1;
  }
  return 0;
}

}  // namespace rsvp::tools
